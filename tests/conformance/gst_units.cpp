#define GST_USE_UNSTABLE_API 1
#include "gst_units.h"

#include <gst/codecparsers/gsth264parser.h>
#include <gst/codecparsers/gsth265parser.h>
#include <gst/gst.h>

#include <cstring>
#include <memory>

#include "common/h264_facts.h"
#include "common/hevc_facts.h"
#include "common/level_names.h"
#include "inspect/read.h"
#include "inspect/syntax.h"
#include "vtparamgen.h"
#include "vtparamgen_host.h"

namespace conformance {
namespace {

using namespace vtptool;  // the facts of the standards (common/*_facts.h)
using vtptool::InputUnit;
using vtptool::StreamCodec;

// The codecparsers' warnings while one unit is parsed: they say why a unit was refused.
struct ParserMessages {
  std::string text;
};

void collect_message(GstDebugCategory* category, GstDebugLevel level, const gchar*, const gchar*,
                     gint, GObject*, GstDebugMessage* message, gpointer data) {
  if (level > GST_LEVEL_WARNING) return;
  if (std::strncmp(gst_debug_category_get_name(category), "codecparsers", 12) != 0) return;
  auto* m = static_cast<ParserMessages*>(data);
  const gchar* text = gst_debug_message_get(message);
  if (text == nullptr || m->text.size() > 400) return;
  if (!m->text.empty()) m->text += "; ";
  m->text += text;
}

// GStreamer set up once per process, its messages routed to the collector and nowhere else.
ParserMessages& gst_messages() {
  static ParserMessages messages;
  static const bool ready = [] {
    gst_init(nullptr, nullptr);
    // (The names in parentheses call the functions, not their macros, which compare a function
    // pointer with a void pointer.)
    (gst_debug_remove_log_function)(gst_debug_log_default);
    (gst_debug_add_log_function)(collect_message, &messages, nullptr);
    gst_debug_set_threshold_from_string("codecparsers*:2", TRUE);
    return true;
  }();
  (void)ready;
  return messages;
}

const char* result_name(int r) {
  switch (r) {
    case 0:
      return "OK";
    case 1:
      return "BROKEN_DATA";
    case 2:
      return "BROKEN_LINK";
    case 3:
      return "ERROR";
    case 4:
      return "NO_NAL";
    case 5:
      return "NO_NAL_END";
    default:
      return "unknown result";
  }
}

// GStreamer 1.22 reads each hrd_parameters( ) of a VPS after the first into a structure on its
// stack that it has not cleared: what it reads then depends on what that memory held (the same
// unit is read or refused from one call to the next), and cpb_cnt_minus1 taken from it can run
// the sub-layer loop past its arrays and overrun the stack. Such a VPS is read by the checker
// alone.
constexpr int64_t kGstMaxVpsHrdParameters = 1;

int64_t vps_num_hrd_parameters(const std::vector<uint8_t>& nal) {
  std::vector<checks::Issue> ignored;
  checks::Syntax syntax;
  checks::Reader reader(checks::rbsp_of(nal, 2, "7.4.2", &ignored), &syntax, &ignored);
  checks::read_hevc_vps(reader);
  return syntax.value_or("vps_num_hrd_parameters", 0);
}

std::string refusal(int result) {
  std::string why = std::string("GStreamer: ") + result_name(result);
  const std::string& said = gst_messages().text;
  if (!said.empty()) why += " (" + said + ")";
  return why;
}

// A PPS refused by the parser; one whose SPS it has not been given says so.
std::string pps_refusal(int result, bool broken_link) {
  std::string why = refusal(result);
  if (broken_link) why += ": the SPS it refers to is not in the input before it";
  return why;
}

// A unit's entry before GStreamer reads it: where it stands and its bytes, with no parser
// message collected yet.
GstUnit unit_entry(const InputUnit& iu) {
  GstUnit u;
  u.offset = iu.offset;
  u.nal = iu.nal;
  gst_messages().text.clear();
  return u;
}

// The NAL unit after a four-byte start code, as the parsers' identify calls take it.
std::vector<uint8_t> after_start_code(const std::vector<uint8_t>& nal) {
  std::vector<uint8_t> framed;
  framed.reserve(nal.size() + 4);
  framed.assign({0, 0, 0, 1});
  framed.insert(framed.end(), nal.begin(), nal.end());
  return framed;
}

// What the parse of a parameter set came to: `list` enters what the parser read into the unit,
// or the unit says why the parser refused it (`broken_link`: a PPS whose SPS it lacks).
template <typename List>
void parse_outcome(GstUnit& u, bool parsed, int result, List list, bool broken_link = false) {
  if (parsed) {
    u.ok = true;
    list();
  } else {
    u.error = pps_refusal(result, broken_link);
  }
}

class FieldList {
 public:
  explicit FieldList(std::vector<GstField>* out) : out_(out) {}
  void add(const std::string& name, int64_t value) { out_->push_back({name, value}); }

 private:
  std::vector<GstField>* out_;
};

std::string idx(const char* name, unsigned i) {
  return std::string(name) + "[" + std::to_string(i) + "]";
}

void add_number(std::vector<GstDerived>* d, const std::string& name, int64_t v) {
  d->push_back({name, std::to_string(v), true});
}

void add_text(std::vector<GstDerived>* d, const std::string& name, const std::string& v) {
  d->push_back({name, v, false});
}

// A scaling list as the parser holds it (after the fall-back and prediction rules), its
// coefficients in coded order, separated by spaces.
template <typename T>
std::string list_text(const T* values, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += std::to_string(static_cast<int>(values[i]));
  }
  return out;
}

// "WxH", or why there is no picture: a cropping window (conformance window) outside the coded
// picture leaves none, which the checker reports.
std::string picture_size(int w, int h) {
  if (w <= 0 || h <= 0) return "none: the cropping window lies outside the coded picture";
  return std::to_string(w) + "x" + std::to_string(h);
}

// ---- H.264 --------------------------------------------------------------------------------

const char* h264_nal_kind(unsigned type) {
  return h264_nal_unit_type_name(type);
}

unsigned constraint_flags(const GstH264SPS& s) {
  return (s.constraint_set0_flag ? 0x80u : 0u) | (s.constraint_set1_flag ? 0x40u : 0u) |
         (s.constraint_set2_flag ? 0x20u : 0u) | (s.constraint_set3_flag ? 0x10u : 0u) |
         (s.constraint_set4_flag ? 0x08u : 0u) | (s.constraint_set5_flag ? 0x04u : 0u);
}

std::string h264_profile_name(const GstH264SPS& s) {
  const H264Profile p = h264_profile(s.profile_idc, constraint_flags(s));
  return p != H264Profile::kUnknown ? vtptool::h264_profile_name(p)
                                    : "unknown (" + std::to_string(s.profile_idc) + ")";
}

std::string h264_level_name(const GstH264SPS& s) {
  // Table A-1 only: 255 is no level 25.5.
  const H264LevelRow* level =
      h264_stated_level(s.profile_idc, s.constraint_set3_flag != 0, s.level_idc);
  return level != nullptr ? level->name : "unknown (" + std::to_string(s.level_idc) + ")";
}

// The start of vui_parameters( ), up to the chroma sample location: the same syntax elements
// in H.264 and HEVC, which GStreamer's two VUI structs name alike. Only the colour matrix is
// named differently: matrix_coefficients in H.264, matrix_coeffs in HEVC.
template <typename Vui>
void vui_picture_fields(FieldList& f, const Vui& v, const char* matrix_name) {
  f.add("aspect_ratio_info_present_flag", v.aspect_ratio_info_present_flag);
  if (v.aspect_ratio_info_present_flag) {
    f.add("aspect_ratio_idc", v.aspect_ratio_idc);
    if (v.aspect_ratio_idc == 255) {
      f.add("sar_width", v.sar_width);
      f.add("sar_height", v.sar_height);
    }
  }
  f.add("overscan_info_present_flag", v.overscan_info_present_flag);
  if (v.overscan_info_present_flag) f.add("overscan_appropriate_flag", v.overscan_appropriate_flag);
  f.add("video_signal_type_present_flag", v.video_signal_type_present_flag);
  if (v.video_signal_type_present_flag) {
    f.add("video_format", v.video_format);
    f.add("video_full_range_flag", v.video_full_range_flag);
    f.add("colour_description_present_flag", v.colour_description_present_flag);
    if (v.colour_description_present_flag) {
      f.add("colour_primaries", v.colour_primaries);
      f.add("transfer_characteristics", v.transfer_characteristics);
      f.add(matrix_name, v.matrix_coefficients);
    }
  }
  f.add("chroma_loc_info_present_flag", v.chroma_loc_info_present_flag);
  if (v.chroma_loc_info_present_flag) {
    f.add("chroma_sample_loc_type_top_field", v.chroma_sample_loc_type_top_field);
    f.add("chroma_sample_loc_type_bottom_field", v.chroma_sample_loc_type_bottom_field);
  }
}

void h264_hrd(FieldList& f, const std::string& p, const GstH264HRDParams& h) {
  f.add(p + "cpb_cnt_minus1", h.cpb_cnt_minus1);
  f.add(p + "bit_rate_scale", h.bit_rate_scale);
  f.add(p + "cpb_size_scale", h.cpb_size_scale);
  for (unsigned i = 0; i <= h.cpb_cnt_minus1 && i < 32; ++i) {
    f.add(p + idx("bit_rate_value_minus1", i), h.bit_rate_value_minus1[i]);
    f.add(p + idx("cpb_size_value_minus1", i), h.cpb_size_value_minus1[i]);
    f.add(p + idx("cbr_flag", i), h.cbr_flag[i]);
  }
  f.add(p + "initial_cpb_removal_delay_length_minus1", h.initial_cpb_removal_delay_length_minus1);
  f.add(p + "cpb_removal_delay_length_minus1", h.cpb_removal_delay_length_minus1);
  f.add(p + "dpb_output_delay_length_minus1", h.dpb_output_delay_length_minus1);
  f.add(p + "time_offset_length", h.time_offset_length);
}

// Log lines of the library's calls made while alive are dropped: inspect prints what it read.
class QuietLibrary {
 public:
  QuietLibrary() { vtparamgen_host_set_log_hook(&QuietLibrary::drop, nullptr); }
  ~QuietLibrary() { vtparamgen_host_set_log_hook(nullptr, nullptr); }
  QuietLibrary(const QuietLibrary&) = delete;
  QuietLibrary& operator=(const QuietLibrary&) = delete;

 private:
  static void drop(int, const char*, const char*, void*) {}
};

// The scaling lists of an SPS or a PPS that carries them (seq_/pic_scaling_matrix_present_flag
// 1): Flat_4x4_16 and the rest as the fall-back rules of Table 7-2 leave them when a list is
// not in the unit. The 8x8 lists exist for the 4:2:0 and 4:2:2 luma (two) or all three
// 4:4:4 colour components (six), with transform_8x8_mode_flag in a PPS.
template <typename ParameterSet>
void h264_scaling_lists(const ParameterSet& ps, unsigned chroma_format_idc, bool with_8x8,
                        std::vector<GstDerived>* d) {
  for (unsigned i = 0; i < 6; ++i) {
    add_text(d, idx("ScalingList4x4", i) + " (coded order)",
             list_text(ps.scaling_lists_4x4[i], 16));
  }
  if (!with_8x8) return;
  for (unsigned i = 0; i < (chroma_format_idc == 3 ? 6u : 2u); ++i) {
    add_text(d, idx("ScalingList8x8", i) + " (coded order)",
             list_text(ps.scaling_lists_8x8[i], 64));
  }
}

void h264_sps(const GstH264SPS& s, GstUnit* u) {
  FieldList f(&u->fields);
  f.add("profile_idc", s.profile_idc);
  f.add("constraint_set0_flag", s.constraint_set0_flag);
  f.add("constraint_set1_flag", s.constraint_set1_flag);
  f.add("constraint_set2_flag", s.constraint_set2_flag);
  f.add("constraint_set3_flag", s.constraint_set3_flag);
  f.add("constraint_set4_flag", s.constraint_set4_flag);
  f.add("constraint_set5_flag", s.constraint_set5_flag);
  f.add("level_idc", s.level_idc);
  f.add("seq_parameter_set_id", s.id);
  if (h264_sps_has_chroma_format_idc(s.profile_idc)) {
    f.add("chroma_format_idc", s.chroma_format_idc);
    if (s.chroma_format_idc == 3) f.add("separate_colour_plane_flag", s.separate_colour_plane_flag);
    f.add("bit_depth_luma_minus8", s.bit_depth_luma_minus8);
    f.add("bit_depth_chroma_minus8", s.bit_depth_chroma_minus8);
    f.add("qpprime_y_zero_transform_bypass_flag", s.qpprime_y_zero_transform_bypass_flag);
    f.add("seq_scaling_matrix_present_flag", s.scaling_matrix_present_flag);
  }
  f.add("log2_max_frame_num_minus4", s.log2_max_frame_num_minus4);
  f.add("pic_order_cnt_type", s.pic_order_cnt_type);
  if (s.pic_order_cnt_type == 0) {
    f.add("log2_max_pic_order_cnt_lsb_minus4", s.log2_max_pic_order_cnt_lsb_minus4);
  } else if (s.pic_order_cnt_type == 1) {
    f.add("delta_pic_order_always_zero_flag", s.delta_pic_order_always_zero_flag);
    f.add("offset_for_non_ref_pic", s.offset_for_non_ref_pic);
    f.add("offset_for_top_to_bottom_field", s.offset_for_top_to_bottom_field);
    f.add("num_ref_frames_in_pic_order_cnt_cycle", s.num_ref_frames_in_pic_order_cnt_cycle);
    for (unsigned i = 0; i < s.num_ref_frames_in_pic_order_cnt_cycle && i < 255; ++i) {
      f.add(idx("offset_for_ref_frame", i), s.offset_for_ref_frame[i]);
    }
  }
  f.add("max_num_ref_frames", s.num_ref_frames);
  f.add("gaps_in_frame_num_value_allowed_flag", s.gaps_in_frame_num_value_allowed_flag);
  f.add("pic_width_in_mbs_minus1", s.pic_width_in_mbs_minus1);
  f.add("pic_height_in_map_units_minus1", s.pic_height_in_map_units_minus1);
  f.add("frame_mbs_only_flag", s.frame_mbs_only_flag);
  if (!s.frame_mbs_only_flag) f.add("mb_adaptive_frame_field_flag", s.mb_adaptive_frame_field_flag);
  f.add("direct_8x8_inference_flag", s.direct_8x8_inference_flag);
  f.add("frame_cropping_flag", s.frame_cropping_flag);
  if (s.frame_cropping_flag) {
    f.add("frame_crop_left_offset", s.frame_crop_left_offset);
    f.add("frame_crop_right_offset", s.frame_crop_right_offset);
    f.add("frame_crop_top_offset", s.frame_crop_top_offset);
    f.add("frame_crop_bottom_offset", s.frame_crop_bottom_offset);
  }
  f.add("vui_parameters_present_flag", s.vui_parameters_present_flag);
  const GstH264VUIParams& v = s.vui_parameters;
  if (s.vui_parameters_present_flag) {
    vui_picture_fields(f, v, "matrix_coefficients");
    f.add("timing_info_present_flag", v.timing_info_present_flag);
    if (v.timing_info_present_flag) {
      f.add("num_units_in_tick", v.num_units_in_tick);
      f.add("time_scale", v.time_scale);
      f.add("fixed_frame_rate_flag", v.fixed_frame_rate_flag);
    }
    f.add("nal_hrd_parameters_present_flag", v.nal_hrd_parameters_present_flag);
    if (v.nal_hrd_parameters_present_flag) h264_hrd(f, "nal_hrd.", v.nal_hrd_parameters);
    f.add("vcl_hrd_parameters_present_flag", v.vcl_hrd_parameters_present_flag);
    if (v.vcl_hrd_parameters_present_flag) h264_hrd(f, "vcl_hrd.", v.vcl_hrd_parameters);
    if (v.nal_hrd_parameters_present_flag || v.vcl_hrd_parameters_present_flag) {
      f.add("low_delay_hrd_flag", v.low_delay_hrd_flag);
    }
    f.add("pic_struct_present_flag", v.pic_struct_present_flag);
    f.add("bitstream_restriction_flag", v.bitstream_restriction_flag);
    if (v.bitstream_restriction_flag) {
      f.add("motion_vectors_over_pic_boundaries_flag", v.motion_vectors_over_pic_boundaries_flag);
      f.add("max_bytes_per_pic_denom", v.max_bytes_per_pic_denom);
      f.add("max_bits_per_mb_denom", v.max_bits_per_mb_denom);
      f.add("log2_max_mv_length_horizontal", v.log2_max_mv_length_horizontal);
      f.add("log2_max_mv_length_vertical", v.log2_max_mv_length_vertical);
      f.add("max_num_reorder_frames", v.num_reorder_frames);
      f.add("max_dec_frame_buffering", v.max_dec_frame_buffering);
    }
  }

  std::vector<GstDerived>* d = &u->derived;
  add_text(d, "profile", h264_profile_name(s));
  add_text(d, "level", h264_level_name(s));
  add_text(d, "coded size", std::to_string(s.width) + "x" + std::to_string(s.height));
  const int w = s.frame_cropping_flag ? s.crop_rect_width : s.width;
  const int h = s.frame_cropping_flag ? s.crop_rect_height : s.height;
  add_text(d, "picture size", picture_size(w, h));
  if (s.scaling_matrix_present_flag) h264_scaling_lists(s, s.chroma_format_idc, true, d);
  if (s.vui_parameters_present_flag && v.timing_info_present_flag && v.num_units_in_tick != 0) {
    // time_scale / (2 * num_units_in_tick) frames per second for frame coding (E.2.1).
    char fps[32];
    std::snprintf(fps, sizeof fps, "%.3f",
                  static_cast<double>(v.time_scale) / (2.0 * v.num_units_in_tick));
    add_text(d, "frame rate (VUI timing)", fps);
  }
  unsigned dpb = 0;
  {
    QuietLibrary quiet;
    dpb = H264_GetVencDpbSize(s.level_idc, static_cast<unsigned>(w), static_cast<unsigned>(h));
  }
  add_number(d, "DPB frames (library, H264_GetVencDpbSize)", dpb);
}

void h264_pps(const GstH264PPS& p, GstUnit* u) {
  FieldList f(&u->fields);
  f.add("pic_parameter_set_id", p.id);
  f.add("seq_parameter_set_id", p.sequence != nullptr ? p.sequence->id : -1);
  f.add("entropy_coding_mode_flag", p.entropy_coding_mode_flag);
  f.add("bottom_field_pic_order_in_frame_present_flag", p.pic_order_present_flag);
  f.add("num_slice_groups_minus1", p.num_slice_groups_minus1);
  if (p.num_slice_groups_minus1 > 0) f.add("slice_group_map_type", p.slice_group_map_type);
  f.add("num_ref_idx_l0_default_active_minus1", p.num_ref_idx_l0_active_minus1);
  f.add("num_ref_idx_l1_default_active_minus1", p.num_ref_idx_l1_active_minus1);
  f.add("weighted_pred_flag", p.weighted_pred_flag);
  f.add("weighted_bipred_idc", p.weighted_bipred_idc);
  f.add("pic_init_qp_minus26", p.pic_init_qp_minus26);
  f.add("pic_init_qs_minus26", p.pic_init_qs_minus26);
  f.add("chroma_qp_index_offset", p.chroma_qp_index_offset);
  f.add("deblocking_filter_control_present_flag", p.deblocking_filter_control_present_flag);
  f.add("constrained_intra_pred_flag", p.constrained_intra_pred_flag);
  f.add("redundant_pic_cnt_present_flag", p.redundant_pic_cnt_present_flag);
  // A PPS that ends here has these three as 0, 0 and chroma_qp_index_offset (7.4.2.2); they are
  // shown with those values then.
  f.add("transform_8x8_mode_flag", p.transform_8x8_mode_flag);
  f.add("pic_scaling_matrix_present_flag", p.pic_scaling_matrix_present_flag);
  f.add("second_chroma_qp_index_offset", static_cast<int8_t>(p.second_chroma_qp_index_offset));
  std::vector<GstDerived>* d = &u->derived;
  add_text(d, "entropy coding", p.entropy_coding_mode_flag ? "CABAC" : "CAVLC");
  if (p.pic_scaling_matrix_present_flag) {
    h264_scaling_lists(p, p.sequence != nullptr ? p.sequence->chroma_format_idc : 1,
                       p.transform_8x8_mode_flag != 0, d);
  }
}

void parse_h264(GstH264NalParser* parser, const std::vector<InputUnit>& in,
                std::vector<GstUnit>* out) {
  for (const InputUnit& iu : in) {
    GstUnit u = unit_entry(iu);
    if (iu.nal.empty()) {
      u.kind = "empty";
      u.error = "empty NAL unit (two start codes in a row)";
      out->push_back(std::move(u));
      continue;
    }
    u.nal_unit_type = iu.nal[0] & 0x1fu;
    u.kind = h264_nal_kind(u.nal_unit_type);
    const std::vector<uint8_t> framed = after_start_code(iu.nal);
    GstH264NalUnit nalu;
    std::memset(&nalu, 0, sizeof nalu);
    int r = gst_h264_parser_identify_nalu_unchecked(parser, framed.data(), 0, framed.size(), &nalu);
    if (r != GST_H264_PARSER_OK) {
      u.error = refusal(r);
      out->push_back(std::move(u));
      continue;
    }
    if (u.nal_unit_type == GST_H264_NAL_SPS) {
      u.parameter_set = true;
      GstH264SPS sps;
      std::memset(&sps, 0, sizeof sps);
      r = gst_h264_parser_parse_sps(parser, &nalu, &sps);
      parse_outcome(u, r == GST_H264_PARSER_OK, r, [&] { h264_sps(sps, &u); });
      gst_h264_sps_clear(&sps);
    } else if (u.nal_unit_type == GST_H264_NAL_PPS) {
      u.parameter_set = true;
      GstH264PPS pps;
      std::memset(&pps, 0, sizeof pps);
      r = gst_h264_parser_parse_pps(parser, &nalu, &pps);
      parse_outcome(
          u, r == GST_H264_PARSER_OK, r, [&] { h264_pps(pps, &u); },
          r == GST_H264_PARSER_BROKEN_LINK);
      gst_h264_pps_clear(&pps);
    } else {
      u.ok = true;  // identified; not a parameter set, listed and skipped
    }
    out->push_back(std::move(u));
  }
}

// ---- HEVC ---------------------------------------------------------------------------------

std::string hevc_nal_kind(unsigned type) {
  return hevc_nal_unit_type_name(type);
}

std::string hevc_profile_name(const GstH265ProfileTierLevel& p) {
  uint32_t compat = 0;
  for (unsigned j = 0; j < 32; ++j)
    compat = (compat << 1) | (p.profile_compatibility_flag[j] ? 1u : 0u);
  const std::string name = vtptool::hevc_profile_name(p.profile_idc, compat);
  return name.rfind("general_profile_idc", 0) == 0
             ? "unknown (" + std::to_string(p.profile_idc) + ")"
             : name;
}

std::string hevc_level_name(unsigned level_idc) {
  // general_level_idc is 30 times the level number (A.4.1), for the levels of Table A.8 only.
  const LevelLimit* level = hevc_level(level_idc);
  return level != nullptr ? level->name : "unknown (" + std::to_string(level_idc) + ")";
}

void hevc_ptl(FieldList& f, const GstH265ProfileTierLevel& p, unsigned max_sub_layers_minus1) {
  f.add("general_profile_space", p.profile_space);
  f.add("general_tier_flag", p.tier_flag);
  f.add("general_profile_idc", p.profile_idc);
  int64_t compat = 0;
  for (unsigned j = 0; j < 32; ++j) {
    compat = (compat << 1) | (p.profile_compatibility_flag[j] ? 1 : 0);
    f.add(idx("general_profile_compatibility_flag", j), p.profile_compatibility_flag[j]);
  }
  f.add("general_progressive_source_flag", p.progressive_source_flag);
  f.add("general_interlaced_source_flag", p.interlaced_source_flag);
  f.add("general_non_packed_constraint_flag", p.non_packed_constraint_flag);
  f.add("general_frame_only_constraint_flag", p.frame_only_constraint_flag);
  if (p.profile_idc >= 4 || (compat & 0x0FFFFFFF) != 0) {
    f.add("general_max_12bit_constraint_flag", p.max_12bit_constraint_flag);
    f.add("general_max_10bit_constraint_flag", p.max_10bit_constraint_flag);
    f.add("general_max_8bit_constraint_flag", p.max_8bit_constraint_flag);
    f.add("general_max_422chroma_constraint_flag", p.max_422chroma_constraint_flag);
    f.add("general_max_420chroma_constraint_flag", p.max_420chroma_constraint_flag);
    f.add("general_max_monochrome_constraint_flag", p.max_monochrome_constraint_flag);
    f.add("general_intra_constraint_flag", p.intra_constraint_flag);
    f.add("general_one_picture_only_constraint_flag", p.one_picture_only_constraint_flag);
    f.add("general_lower_bit_rate_constraint_flag", p.lower_bit_rate_constraint_flag);
  }
  f.add("general_level_idc", p.level_idc);
  for (unsigned i = 0; i < max_sub_layers_minus1 && i < 6; ++i) {
    f.add(idx("sub_layer_profile_present_flag", i), p.sub_layer_profile_present_flag[i]);
    f.add(idx("sub_layer_level_present_flag", i), p.sub_layer_level_present_flag[i]);
    if (p.sub_layer_profile_present_flag[i]) {
      f.add(idx("sub_layer_profile_idc", i), p.sub_layer_profile_idc[i]);
    }
    if (p.sub_layer_level_present_flag[i])
      f.add(idx("sub_layer_level_idc", i), p.sub_layer_level_idc[i]);
  }
}

// The sub-layer ordering info of a VPS or an SPS (syntax elements prefixed vps_ or sps_):
// every sub-layer's values when sub_layer_ordering_info_present_flag is set, else the highest's.
template <typename ParameterSet>
void hevc_sub_layer_ordering(FieldList& f, const std::string& prefix, const ParameterSet& s) {
  f.add(prefix + "sub_layer_ordering_info_present_flag", s.sub_layer_ordering_info_present_flag);
  const unsigned top = s.max_sub_layers_minus1 < GST_H265_MAX_SUB_LAYERS
                           ? s.max_sub_layers_minus1
                           : GST_H265_MAX_SUB_LAYERS - 1;
  for (unsigned i = s.sub_layer_ordering_info_present_flag ? 0 : top; i <= top; ++i) {
    f.add(prefix + idx("max_dec_pic_buffering_minus1", i), s.max_dec_pic_buffering_minus1[i]);
    f.add(prefix + idx("max_num_reorder_pics", i), s.max_num_reorder_pics[i]);
    f.add(prefix + idx("max_latency_increase_plus1", i), s.max_latency_increase_plus1[i]);
  }
}

void hevc_ptl_names(const GstH265ProfileTierLevel& p, std::vector<GstDerived>* d) {
  add_text(d, "profile", hevc_profile_name(p));
  add_text(d, "tier", hevc_tier_name(p.tier_flag));
  add_text(d, "level", hevc_level_name(p.level_idc));
}

void hevc_vps(const GstH265VPS& v, GstUnit* u) {
  FieldList f(&u->fields);
  f.add("vps_video_parameter_set_id", v.id);
  f.add("vps_base_layer_internal_flag", v.base_layer_internal_flag);
  f.add("vps_base_layer_available_flag", v.base_layer_available_flag);
  f.add("vps_max_layers_minus1", v.max_layers_minus1);
  f.add("vps_max_sub_layers_minus1", v.max_sub_layers_minus1);
  f.add("vps_temporal_id_nesting_flag", v.temporal_id_nesting_flag);
  hevc_ptl(f, v.profile_tier_level, v.max_sub_layers_minus1);
  hevc_sub_layer_ordering(f, "vps_", v);
  f.add("vps_max_layer_id", v.max_layer_id);
  f.add("vps_num_layer_sets_minus1", v.num_layer_sets_minus1);
  f.add("vps_timing_info_present_flag", v.timing_info_present_flag);
  if (v.timing_info_present_flag) {
    f.add("vps_num_units_in_tick", v.num_units_in_tick);
    f.add("vps_time_scale", v.time_scale);
    f.add("vps_poc_proportional_to_timing_flag", v.poc_proportional_to_timing_flag);
    if (v.poc_proportional_to_timing_flag) {
      f.add("vps_num_ticks_poc_diff_one_minus1", v.num_ticks_poc_diff_one_minus1);
    }
    f.add("vps_num_hrd_parameters", v.num_hrd_parameters);
  }
  f.add("vps_extension_flag", v.vps_extension);
  hevc_ptl_names(v.profile_tier_level, &u->derived);
}

// scaling_list_data( ) as the parser holds it: ScalingList[ sizeId ][ matrixId ] after the
// prediction from reference lists and default lists (7.4.5), in coded (up-right diagonal)
// order, with the DC coefficients of the 16x16 and 32x32 lists.
void hevc_scaling_lists(const GstH265ScalingList& l, std::vector<GstDerived>* d) {
  for (unsigned m = 0; m < 6; ++m) {
    add_text(d, "ScalingList[0][" + std::to_string(m) + "] (coded order)",
             list_text(l.scaling_lists_4x4[m], 16));
  }
  for (unsigned m = 0; m < 6; ++m) {
    add_text(d, "ScalingList[1][" + std::to_string(m) + "] (coded order)",
             list_text(l.scaling_lists_8x8[m], 64));
  }
  for (unsigned m = 0; m < 6; ++m) {
    add_text(d, "ScalingList[2][" + std::to_string(m) + "] (coded order)",
             list_text(l.scaling_lists_16x16[m], 64));
    add_number(d, "scaling_list_dc_coef_minus8[0][" + std::to_string(m) + "]",
               l.scaling_list_dc_coef_minus8_16x16[m]);
  }
  for (unsigned k = 0; k < 2; ++k) {
    const std::string m = std::to_string(k * 3);
    add_text(d, "ScalingList[3][" + m + "] (coded order)", list_text(l.scaling_lists_32x32[k], 64));
    add_number(d, "scaling_list_dc_coef_minus8[1][" + m + "]",
               l.scaling_list_dc_coef_minus8_32x32[k]);
  }
}

void hevc_sub_layer_hrd(FieldList& f, const std::string& p, const GstH265SubLayerHRDParams& s,
                        unsigned cpb_cnt, bool sub_pic) {
  for (unsigned i = 0; i < cpb_cnt && i < 32; ++i) {
    f.add(p + idx("bit_rate_value_minus1", i), s.bit_rate_value_minus1[i]);
    f.add(p + idx("cpb_size_value_minus1", i), s.cpb_size_value_minus1[i]);
    if (sub_pic) {
      f.add(p + idx("cpb_size_du_value_minus1", i), s.cpb_size_du_value_minus1[i]);
      f.add(p + idx("bit_rate_du_value_minus1", i), s.bit_rate_du_value_minus1[i]);
    }
    f.add(p + idx("cbr_flag", i), s.cbr_flag[i]);
  }
}

// hrd_parameters( 1, sps_max_sub_layers_minus1 ) of the VUI (E.2.2). GStreamer keeps one
// sub_layer_hrd_parameters( ) per sub-layer: with both NAL and VCL HRD parameters present it
// holds the VCL ones, which are listed, and the NAL ones are not.
void hevc_hrd(FieldList& f, const GstH265HRDParams& h, unsigned max_sub_layers_minus1,
              std::vector<GstDerived>* d) {
  f.add("nal_hrd_parameters_present_flag", h.nal_hrd_parameters_present_flag);
  f.add("vcl_hrd_parameters_present_flag", h.vcl_hrd_parameters_present_flag);
  const bool nal = h.nal_hrd_parameters_present_flag, vcl = h.vcl_hrd_parameters_present_flag;
  const bool sub_pic = (nal || vcl) && h.sub_pic_hrd_params_present_flag;
  if (nal || vcl) {
    f.add("sub_pic_hrd_params_present_flag", h.sub_pic_hrd_params_present_flag);
    if (sub_pic) {
      f.add("tick_divisor_minus2", h.tick_divisor_minus2);
      f.add("du_cpb_removal_delay_increment_length_minus1",
            h.du_cpb_removal_delay_increment_length_minus1);
      f.add("sub_pic_cpb_params_in_pic_timing_sei_flag",
            h.sub_pic_cpb_params_in_pic_timing_sei_flag);
      f.add("dpb_output_delay_du_length_minus1", h.dpb_output_delay_du_length_minus1);
    }
    f.add("bit_rate_scale", h.bit_rate_scale);
    f.add("cpb_size_scale", h.cpb_size_scale);
    if (sub_pic) f.add("cpb_size_du_scale", h.cpb_size_du_scale);
    f.add("initial_cpb_removal_delay_length_minus1", h.initial_cpb_removal_delay_length_minus1);
    f.add("au_cpb_removal_delay_length_minus1", h.au_cpb_removal_delay_length_minus1);
    f.add("dpb_output_delay_length_minus1", h.dpb_output_delay_length_minus1);
  }
  for (unsigned i = 0; i <= max_sub_layers_minus1 && i < 7; ++i) {
    f.add(idx("fixed_pic_rate_general_flag", i), h.fixed_pic_rate_general_flag[i]);
    if (!h.fixed_pic_rate_general_flag[i]) {
      f.add(idx("fixed_pic_rate_within_cvs_flag", i), h.fixed_pic_rate_within_cvs_flag[i]);
    }
    if (h.fixed_pic_rate_within_cvs_flag[i]) {
      f.add(idx("elemental_duration_in_tc_minus1", i), h.elemental_duration_in_tc_minus1[i]);
    } else {
      f.add(idx("low_delay_hrd_flag", i), h.low_delay_hrd_flag[i]);
    }
    if (!h.low_delay_hrd_flag[i]) f.add(idx("cpb_cnt_minus1", i), h.cpb_cnt_minus1[i]);
    const std::string layer = "_sub_layer_hrd(" + std::to_string(i) + ").";
    if (nal || vcl) {
      hevc_sub_layer_hrd(f, (vcl ? "vcl" : "nal") + layer, h.sublayer_hrd_params[i],
                         h.cpb_cnt_minus1[i] + 1u, sub_pic);
    }
  }
  if (nal && vcl) {
    add_text(d, "HRD (parser)",
             "NAL and VCL HRD parameters both present; GStreamer keeps the VCL "
             "sub_layer_hrd_parameters( ) only");
  }
}

void hevc_sps(const GstH265SPS& s, GstUnit* u) {
  FieldList f(&u->fields);
  f.add("sps_video_parameter_set_id", s.vps_id);
  f.add("sps_max_sub_layers_minus1", s.max_sub_layers_minus1);
  f.add("sps_temporal_id_nesting_flag", s.temporal_id_nesting_flag);
  hevc_ptl(f, s.profile_tier_level, s.max_sub_layers_minus1);
  f.add("sps_seq_parameter_set_id", s.id);
  f.add("chroma_format_idc", s.chroma_format_idc);
  if (s.chroma_format_idc == 3) f.add("separate_colour_plane_flag", s.separate_colour_plane_flag);
  f.add("pic_width_in_luma_samples", s.pic_width_in_luma_samples);
  f.add("pic_height_in_luma_samples", s.pic_height_in_luma_samples);
  f.add("conformance_window_flag", s.conformance_window_flag);
  if (s.conformance_window_flag) {
    f.add("conf_win_left_offset", s.conf_win_left_offset);
    f.add("conf_win_right_offset", s.conf_win_right_offset);
    f.add("conf_win_top_offset", s.conf_win_top_offset);
    f.add("conf_win_bottom_offset", s.conf_win_bottom_offset);
  }
  f.add("bit_depth_luma_minus8", s.bit_depth_luma_minus8);
  f.add("bit_depth_chroma_minus8", s.bit_depth_chroma_minus8);
  f.add("log2_max_pic_order_cnt_lsb_minus4", s.log2_max_pic_order_cnt_lsb_minus4);
  hevc_sub_layer_ordering(f, "sps_", s);
  f.add("log2_min_luma_coding_block_size_minus3", s.log2_min_luma_coding_block_size_minus3);
  f.add("log2_diff_max_min_luma_coding_block_size", s.log2_diff_max_min_luma_coding_block_size);
  f.add("log2_min_luma_transform_block_size_minus2", s.log2_min_transform_block_size_minus2);
  f.add("log2_diff_max_min_luma_transform_block_size", s.log2_diff_max_min_transform_block_size);
  f.add("max_transform_hierarchy_depth_inter", s.max_transform_hierarchy_depth_inter);
  f.add("max_transform_hierarchy_depth_intra", s.max_transform_hierarchy_depth_intra);
  f.add("scaling_list_enabled_flag", s.scaling_list_enabled_flag);
  if (s.scaling_list_enabled_flag) {
    f.add("sps_scaling_list_data_present_flag", s.scaling_list_data_present_flag);
  }
  f.add("amp_enabled_flag", s.amp_enabled_flag);
  f.add("sample_adaptive_offset_enabled_flag", s.sample_adaptive_offset_enabled_flag);
  f.add("pcm_enabled_flag", s.pcm_enabled_flag);
  if (s.pcm_enabled_flag) {
    f.add("pcm_sample_bit_depth_luma_minus1", s.pcm_sample_bit_depth_luma_minus1);
    f.add("pcm_sample_bit_depth_chroma_minus1", s.pcm_sample_bit_depth_chroma_minus1);
    f.add("log2_min_pcm_luma_coding_block_size_minus3",
          s.log2_min_pcm_luma_coding_block_size_minus3);
    f.add("log2_diff_max_min_pcm_luma_coding_block_size",
          s.log2_diff_max_min_pcm_luma_coding_block_size);
    f.add("pcm_loop_filter_disabled_flag", s.pcm_loop_filter_disabled_flag);
  }
  f.add("num_short_term_ref_pic_sets", s.num_short_term_ref_pic_sets);
  for (unsigned i = 0; i < s.num_short_term_ref_pic_sets && i < 64; ++i) {
    const GstH265ShortTermRefPicSet& r = s.short_term_ref_pic_set[i];
    const std::string p = "st_ref_pic_set(" + std::to_string(i) + ").";
    if (i > 0) f.add(p + "inter_ref_pic_set_prediction_flag", r.inter_ref_pic_set_prediction_flag);
    if (i > 0 && r.inter_ref_pic_set_prediction_flag) {
      f.add(p + "delta_rps_sign", r.delta_rps_sign);
      f.add(p + "abs_delta_rps_minus1", r.abs_delta_rps_minus1);
      continue;
    }
    // The parser keeps DeltaPocS0/S1 (7-61, 7-62); the coded deltas follow from them.
    f.add(p + "num_negative_pics", r.NumNegativePics);
    f.add(p + "num_positive_pics", r.NumPositivePics);
    int32_t prev = 0;
    for (unsigned j = 0; j < r.NumNegativePics && j < 16; ++j) {
      f.add(p + idx("delta_poc_s0_minus1", j), int64_t{prev} - r.DeltaPocS0[j] - 1);
      f.add(p + idx("used_by_curr_pic_s0_flag", j), r.UsedByCurrPicS0[j]);
      prev = r.DeltaPocS0[j];
    }
    prev = 0;
    for (unsigned j = 0; j < r.NumPositivePics && j < 16; ++j) {
      f.add(p + idx("delta_poc_s1_minus1", j), int64_t{r.DeltaPocS1[j]} - prev - 1);
      f.add(p + idx("used_by_curr_pic_s1_flag", j), r.UsedByCurrPicS1[j]);
      prev = r.DeltaPocS1[j];
    }
  }
  f.add("long_term_ref_pics_present_flag", s.long_term_ref_pics_present_flag);
  if (s.long_term_ref_pics_present_flag) {
    f.add("num_long_term_ref_pics_sps", s.num_long_term_ref_pics_sps);
    for (unsigned i = 0; i < s.num_long_term_ref_pics_sps && i < 32; ++i) {
      f.add(idx("lt_ref_pic_poc_lsb_sps", i), s.lt_ref_pic_poc_lsb_sps[i]);
      f.add(idx("used_by_curr_pic_lt_sps_flag", i), s.used_by_curr_pic_lt_sps_flag[i]);
    }
  }
  f.add("sps_temporal_mvp_enabled_flag", s.temporal_mvp_enabled_flag);
  f.add("strong_intra_smoothing_enabled_flag", s.strong_intra_smoothing_enabled_flag);
  f.add("vui_parameters_present_flag", s.vui_parameters_present_flag);
  const GstH265VUIParams& v = s.vui_params;
  if (s.vui_parameters_present_flag) {
    vui_picture_fields(f, v, "matrix_coeffs");
    f.add("neutral_chroma_indication_flag", v.neutral_chroma_indication_flag);
    f.add("field_seq_flag", v.field_seq_flag);
    f.add("frame_field_info_present_flag", v.frame_field_info_present_flag);
    f.add("default_display_window_flag", v.default_display_window_flag);
    if (v.default_display_window_flag) {
      f.add("def_disp_win_left_offset", v.def_disp_win_left_offset);
      f.add("def_disp_win_right_offset", v.def_disp_win_right_offset);
      f.add("def_disp_win_top_offset", v.def_disp_win_top_offset);
      f.add("def_disp_win_bottom_offset", v.def_disp_win_bottom_offset);
    }
    f.add("vui_timing_info_present_flag", v.timing_info_present_flag);
    if (v.timing_info_present_flag) {
      f.add("vui_num_units_in_tick", v.num_units_in_tick);
      f.add("vui_time_scale", v.time_scale);
      f.add("vui_poc_proportional_to_timing_flag", v.poc_proportional_to_timing_flag);
      if (v.poc_proportional_to_timing_flag) {
        f.add("vui_num_ticks_poc_diff_one_minus1", v.num_ticks_poc_diff_one_minus1);
      }
      f.add("vui_hrd_parameters_present_flag", v.hrd_parameters_present_flag);
      if (v.hrd_parameters_present_flag) {
        hevc_hrd(f, v.hrd_params, s.max_sub_layers_minus1, &u->derived);
      }
    }
    f.add("bitstream_restriction_flag", v.bitstream_restriction_flag);
    if (v.bitstream_restriction_flag) {
      f.add("tiles_fixed_structure_flag", v.tiles_fixed_structure_flag);
      f.add("motion_vectors_over_pic_boundaries_flag", v.motion_vectors_over_pic_boundaries_flag);
      f.add("restricted_ref_pic_lists_flag", v.restricted_ref_pic_lists_flag);
      f.add("min_spatial_segmentation_idc", v.min_spatial_segmentation_idc);
      f.add("max_bytes_per_pic_denom", v.max_bytes_per_pic_denom);
      f.add("max_bits_per_min_cu_denom", v.max_bits_per_min_cu_denom);
      f.add("log2_max_mv_length_horizontal", v.log2_max_mv_length_horizontal);
      f.add("log2_max_mv_length_vertical", v.log2_max_mv_length_vertical);
    }
  }
  f.add("sps_extension_present_flag", s.sps_extension_flag);
  if (s.sps_extension_flag) {
    f.add("sps_range_extension_flag", s.sps_range_extension_flag);
    f.add("sps_multilayer_extension_flag", s.sps_multilayer_extension_flag);
    f.add("sps_3d_extension_flag", s.sps_3d_extension_flag);
    f.add("sps_scc_extension_flag", s.sps_scc_extension_flag);
    f.add("sps_extension_4bits", s.sps_extension_4bits);
  }

  std::vector<GstDerived>* d = &u->derived;
  hevc_ptl_names(s.profile_tier_level, d);
  add_text(d, "coded size",
           std::to_string(s.pic_width_in_luma_samples) + "x" +
               std::to_string(s.pic_height_in_luma_samples));
  const int w = s.conformance_window_flag ? s.crop_rect_width : s.width;
  const int h = s.conformance_window_flag ? s.crop_rect_height : s.height;
  add_text(d, "picture size", picture_size(w, h));
  if (s.scaling_list_enabled_flag && s.scaling_list_data_present_flag) {
    hevc_scaling_lists(s.scaling_list, d);
  } else if (s.scaling_list_enabled_flag) {
    add_text(d, "scaling lists", "the default lists (7.4.5), unless a PPS carries its own");
  }
  if (s.vui_parameters_present_flag && v.timing_info_present_flag && v.num_units_in_tick != 0) {
    char fps[32];
    std::snprintf(fps, sizeof fps, "%.3f",
                  static_cast<double>(v.time_scale) / static_cast<double>(v.num_units_in_tick));
    add_text(d, "frame rate (VUI timing)", fps);
  }
}

void hevc_pps(const GstH265PPS& p, GstUnit* u) {
  FieldList f(&u->fields);
  f.add("pps_pic_parameter_set_id", p.id);
  f.add("pps_seq_parameter_set_id", p.sps_id);
  f.add("dependent_slice_segments_enabled_flag", p.dependent_slice_segments_enabled_flag);
  f.add("output_flag_present_flag", p.output_flag_present_flag);
  f.add("num_extra_slice_header_bits", p.num_extra_slice_header_bits);
  f.add("sign_data_hiding_enabled_flag", p.sign_data_hiding_enabled_flag);
  f.add("cabac_init_present_flag", p.cabac_init_present_flag);
  f.add("num_ref_idx_l0_default_active_minus1", p.num_ref_idx_l0_default_active_minus1);
  f.add("num_ref_idx_l1_default_active_minus1", p.num_ref_idx_l1_default_active_minus1);
  f.add("init_qp_minus26", p.init_qp_minus26);
  f.add("constrained_intra_pred_flag", p.constrained_intra_pred_flag);
  f.add("transform_skip_enabled_flag", p.transform_skip_enabled_flag);
  f.add("cu_qp_delta_enabled_flag", p.cu_qp_delta_enabled_flag);
  if (p.cu_qp_delta_enabled_flag) f.add("diff_cu_qp_delta_depth", p.diff_cu_qp_delta_depth);
  f.add("pps_cb_qp_offset", p.cb_qp_offset);
  f.add("pps_cr_qp_offset", p.cr_qp_offset);
  f.add("pps_slice_chroma_qp_offsets_present_flag", p.slice_chroma_qp_offsets_present_flag);
  f.add("weighted_pred_flag", p.weighted_pred_flag);
  f.add("weighted_bipred_flag", p.weighted_bipred_flag);
  f.add("transquant_bypass_enabled_flag", p.transquant_bypass_enabled_flag);
  f.add("tiles_enabled_flag", p.tiles_enabled_flag);
  f.add("entropy_coding_sync_enabled_flag", p.entropy_coding_sync_enabled_flag);
  if (p.tiles_enabled_flag) {
    f.add("num_tile_columns_minus1", p.num_tile_columns_minus1);
    f.add("num_tile_rows_minus1", p.num_tile_rows_minus1);
    f.add("uniform_spacing_flag", p.uniform_spacing_flag);
    if (!p.uniform_spacing_flag) {
      for (unsigned i = 0; i < p.num_tile_columns_minus1 && i < 20; ++i) {
        f.add(idx("column_width_minus1", i), p.column_width_minus1[i]);
      }
      for (unsigned i = 0; i < p.num_tile_rows_minus1 && i < 22; ++i) {
        f.add(idx("row_height_minus1", i), p.row_height_minus1[i]);
      }
    }
    f.add("loop_filter_across_tiles_enabled_flag", p.loop_filter_across_tiles_enabled_flag);
  }
  f.add("pps_loop_filter_across_slices_enabled_flag", p.loop_filter_across_slices_enabled_flag);
  f.add("deblocking_filter_control_present_flag", p.deblocking_filter_control_present_flag);
  if (p.deblocking_filter_control_present_flag) {
    f.add("deblocking_filter_override_enabled_flag", p.deblocking_filter_override_enabled_flag);
    f.add("pps_deblocking_filter_disabled_flag", p.deblocking_filter_disabled_flag);
    if (!p.deblocking_filter_disabled_flag) {
      f.add("pps_beta_offset_div2", p.beta_offset_div2);
      f.add("pps_tc_offset_div2", p.tc_offset_div2);
    }
  }
  f.add("pps_scaling_list_data_present_flag", p.scaling_list_data_present_flag);
  if (p.scaling_list_data_present_flag) hevc_scaling_lists(p.scaling_list, &u->derived);
  f.add("lists_modification_present_flag", p.lists_modification_present_flag);
  f.add("log2_parallel_merge_level_minus2", p.log2_parallel_merge_level_minus2);
  f.add("slice_segment_header_extension_present_flag",
        p.slice_segment_header_extension_present_flag);
  f.add("pps_extension_present_flag", p.pps_extension_flag);
  if (p.pps_extension_flag) {
    f.add("pps_range_extension_flag", p.pps_range_extension_flag);
    f.add("pps_multilayer_extension_flag", p.pps_multilayer_extension_flag);
    f.add("pps_3d_extension_flag", p.pps_3d_extension_flag);
    f.add("pps_scc_extension_flag", p.pps_scc_extension_flag);
    f.add("pps_extension_4bits", p.pps_extension_4bits);
  }
}

void parse_hevc(GstH265Parser* parser, const std::vector<InputUnit>& in,
                std::vector<GstUnit>* out) {
  for (const InputUnit& iu : in) {
    GstUnit u = unit_entry(iu);
    if (iu.nal.size() < 2) {
      u.kind = iu.nal.empty() ? "empty" : "truncated";
      u.error = iu.nal.empty() ? "empty NAL unit (two start codes in a row)"
                               : "a NAL unit of 1 byte: the HEVC NAL unit header has 2";
      out->push_back(std::move(u));
      continue;
    }
    u.nal_unit_type = (iu.nal[0] >> 1) & 0x3fu;
    u.kind = hevc_nal_kind(u.nal_unit_type);
    const std::vector<uint8_t> framed = after_start_code(iu.nal);
    GstH265NalUnit nalu;
    std::memset(&nalu, 0, sizeof nalu);
    int r = gst_h265_parser_identify_nalu_unchecked(parser, framed.data(), 0, framed.size(), &nalu);
    if (r != GST_H265_PARSER_OK) {
      u.error = refusal(r);
      out->push_back(std::move(u));
      continue;
    }
    if (u.nal_unit_type == GST_H265_NAL_VPS) {
      u.parameter_set = true;
      const int64_t hrds = vps_num_hrd_parameters(iu.nal);
      if (hrds > kGstMaxVpsHrdParameters) {
        u.error = "GStreamer is not given a VPS with vps_num_hrd_parameters " +
                  std::to_string(hrds) +
                  ": GStreamer 1.22 reads every hrd_parameters( ) after the first from memory it "
                  "has not cleared";
        out->push_back(std::move(u));
        continue;
      }
      GstH265VPS vps;
      std::memset(&vps, 0, sizeof vps);
      r = gst_h265_parser_parse_vps(parser, &nalu, &vps);
      parse_outcome(u, r == GST_H265_PARSER_OK, r, [&] { hevc_vps(vps, &u); });
    } else if (u.nal_unit_type == GST_H265_NAL_SPS) {
      u.parameter_set = true;
      auto sps = std::make_unique<GstH265SPS>();
      std::memset(sps.get(), 0, sizeof *sps);
      r = gst_h265_parser_parse_sps(parser, &nalu, sps.get(), TRUE);
      parse_outcome(u, r == GST_H265_PARSER_OK, r, [&] { hevc_sps(*sps, &u); });
    } else if (u.nal_unit_type == GST_H265_NAL_PPS) {
      u.parameter_set = true;
      auto pps = std::make_unique<GstH265PPS>();
      std::memset(pps.get(), 0, sizeof *pps);
      r = gst_h265_parser_parse_pps(parser, &nalu, pps.get());
      parse_outcome(
          u, r == GST_H265_PARSER_OK, r, [&] { hevc_pps(*pps, &u); },
          r == GST_H265_PARSER_BROKEN_LINK);
    } else {
      u.ok = true;
    }
    out->push_back(std::move(u));
  }
}

}  // namespace

std::vector<GstUnit> gst_read_units(StreamCodec codec, const std::vector<InputUnit>& units) {
  gst_messages();
  std::vector<GstUnit> out;
  if (codec == StreamCodec::kH264) {
    GstH264NalParser* parser = gst_h264_nal_parser_new();
    parse_h264(parser, units, &out);
    gst_h264_nal_parser_free(parser);
  } else if (codec == StreamCodec::kHevc) {
    GstH265Parser* parser = gst_h265_parser_new();
    parse_hevc(parser, units, &out);
    gst_h265_parser_free(parser);
  }
  return out;
}

}  // namespace conformance
