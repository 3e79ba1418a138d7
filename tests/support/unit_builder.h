// Hand-made parameter sets for the checker's tests: H.264 SPS and PPS, HEVC VPS, SPS and PPS,
// written element by element in the order of the standards' syntax tables from defaults that
// conform (a VGA call at level 3.1), with any element replaced by name. A row of a test names
// only what it breaks. The writers cover the syntax the rows use, not every branch.
#ifndef VTPARAMGEN_TESTS_SUPPORT_UNIT_BUILDER_H_
#define VTPARAMGEN_TESTS_SUPPORT_UNIT_BUILDER_H_

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vtptest::units {

using Bytes = std::vector<uint8_t>;
// Element name -> value. Besides syntax elements, a few keys shape the NAL unit itself:
// "nal_header" (the first header byte, or the 16-bit HEVC header), "extra_bytes" (that many
// 0x5a bytes after rbsp_trailing_bits( )), "no_trailing_bits" (1: the RBSP ends after its last
// element), "no_escape" (1: no emulation_prevention_three_byte inserted).
using Values = std::map<std::string, int64_t>;

class Bits {
 public:
  void u(unsigned n, uint64_t v) {
    for (unsigned i = n; i-- > 0;) bit(static_cast<unsigned>((v >> i) & 1u));
  }
  void flag(int64_t v) { bit(v != 0 ? 1u : 0u); }
  void ue(uint64_t v) {
    unsigned len = 0;
    while (((v + 1) >> len) > 1) ++len;
    u(len, 0);
    u(len + 1, v + 1);
  }
  void se(int64_t v) {
    ue(v > 0 ? static_cast<uint64_t>(2 * v - 1) : static_cast<uint64_t>(-2 * v));
  }
  void trailing() {
    bit(1);
    while (count_ % 8 != 0) bit(0);
  }
  void pad() {
    while (count_ % 8 != 0) bit(0);
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  void bit(unsigned b) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() = static_cast<uint8_t>(bytes_.back() | (0x80u >> (count_ % 8)));
    ++count_;
  }
  Bytes bytes_;
  size_t count_ = 0;
};

// An element's value: the row's, else the default.
class Elements {
 public:
  explicit Elements(const Values& v) : v_(v) {}
  int64_t operator()(const std::string& name, int64_t fallback) const {
    const auto it = v_.find(name);
    return it == v_.end() ? fallback : it->second;
  }
  bool has(const std::string& name) const { return v_.count(name) != 0; }

 private:
  const Values& v_;
};

// Start code, header, and the RBSP with emulation_prevention_three_byte where it needs one.
inline Bytes annexb(const Bytes& header, const Bytes& rbsp, const Values& values) {
  const Elements e(values);
  // Sized first and written in place: GCC 12 takes an insert after the four bytes of the start
  // code for a write past them (-Warray-bounds) where it inlines this into a loop.
  Bytes out(4 + header.size());
  out[3] = 1;
  std::copy(header.begin(), header.end(), out.begin() + 4);
  size_t zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3 && e("no_escape", 0) == 0) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  for (int64_t i = 0; i < e("extra_bytes", 0); ++i) out.push_back(0x5a);
  return out;
}

inline void finish(Bits& b, const Values& values) {
  if (Elements(values)("no_trailing_bits", 0) == 1) {
    b.pad();
  } else {
    b.trailing();
  }
}

// aspect_ratio_info_present_flag and what follows it, alike in H.264 and HEVC (Table E-1).
inline void aspect_ratio_info(Bits& b, const Elements& e) {
  const int64_t present = e("aspect_ratio_info_present_flag", 0);
  b.flag(present);
  if (!present) return;
  const int64_t idc = e("aspect_ratio_idc", 1);
  b.u(8, static_cast<uint64_t>(idc));
  if (idc == 255) {
    b.u(16, static_cast<uint64_t>(e("sar_width", 1)));
    b.u(16, static_cast<uint64_t>(e("sar_height", 1)));
  }
}

// ---- H.264 -----------------------------------------------------------------------------------

inline void h264_hrd(Bits& b, const Elements& e, const std::string& p) {
  const int64_t cnt = e(p + "cpb_cnt_minus1", 0);
  b.ue(static_cast<uint64_t>(cnt));
  b.u(4, static_cast<uint64_t>(e(p + "bit_rate_scale", 0)));
  b.u(4, static_cast<uint64_t>(e(p + "cpb_size_scale", 0)));
  for (int64_t i = 0; i <= cnt && i < 40; ++i) {
    const std::string n = "[" + std::to_string(i) + "]";
    b.ue(static_cast<uint64_t>(e(p + "bit_rate_value_minus1" + n, 9999)));   // 640 kbit/s
    b.ue(static_cast<uint64_t>(e(p + "cpb_size_value_minus1" + n, 39999)));  // 640 kbit
    b.flag(e(p + "cbr_flag" + n, 0));
  }
  b.u(5, 23);
  b.u(5, 23);
  b.u(5, 23);
  b.u(5, 24);
}

// Defaults: Constrained Baseline, level 3.1, 640x480, one reference frame, no VUI.
inline Bytes h264_sps(const Values& values = {}) {
  const Elements e(values);
  Bits b;
  const int64_t profile_idc = e("profile_idc", 66);
  b.u(8, static_cast<uint64_t>(profile_idc));
  const int64_t default_flags[6] = {profile_idc == 66, profile_idc == 66, 0, 0, 0, 0};
  for (int i = 0; i < 6; ++i) {
    b.flag(e("constraint_set" + std::to_string(i) + "_flag", default_flags[i]));
  }
  b.u(2, static_cast<uint64_t>(e("reserved_zero_2bits", 0)));
  b.u(8, static_cast<uint64_t>(e("level_idc", 31)));
  b.ue(static_cast<uint64_t>(e("seq_parameter_set_id", 0)));
  if (profile_idc == 100 || profile_idc == 110 || profile_idc == 122 || profile_idc == 244 ||
      profile_idc == 44) {
    const int64_t chroma = e("chroma_format_idc", 1);
    b.ue(static_cast<uint64_t>(chroma));
    if (chroma == 3) b.flag(e("separate_colour_plane_flag", 0));
    b.ue(static_cast<uint64_t>(e("bit_depth_luma_minus8", 0)));
    b.ue(static_cast<uint64_t>(e("bit_depth_chroma_minus8", 0)));
    b.flag(e("qpprime_y_zero_transform_bypass_flag", 0));
    const int64_t matrix = e("seq_scaling_matrix_present_flag", 0);
    b.flag(matrix);
    if (matrix) {
      // List 0 carries one delta_scale (the row's "delta_scale", default 5) and then ends
      // (a next delta that brings the scale to 0); the other lists fall back.
      for (int i = 0; i < (chroma != 3 ? 8 : 12); ++i) {
        b.flag(i == 0);
        if (i == 0) {
          const int64_t d = e("delta_scale", 5);
          b.se(d);
          b.se(-(((8 + d) % 256 + 256) % 256));
        }
      }
    }
  }
  b.ue(static_cast<uint64_t>(e("log2_max_frame_num_minus4", 0)));
  const int64_t poc_type = e("pic_order_cnt_type", 2);
  b.ue(static_cast<uint64_t>(poc_type));
  if (poc_type == 0) b.ue(static_cast<uint64_t>(e("log2_max_pic_order_cnt_lsb_minus4", 2)));
  if (poc_type == 1) {
    b.flag(e("delta_pic_order_always_zero_flag", 0));
    b.se(e("offset_for_non_ref_pic", 0));
    b.se(e("offset_for_top_to_bottom_field", 0));
    const int64_t cycle = e("num_ref_frames_in_pic_order_cnt_cycle", 1);
    b.ue(static_cast<uint64_t>(cycle));
    for (int64_t i = 0; i < cycle; ++i) {
      b.se(e("offset_for_ref_frame[" + std::to_string(i) + "]", 2));
    }
  }
  b.ue(static_cast<uint64_t>(e("max_num_ref_frames", 1)));
  b.flag(e("gaps_in_frame_num_value_allowed_flag", 0));
  b.ue(static_cast<uint64_t>(e("pic_width_in_mbs_minus1", 39)));
  b.ue(static_cast<uint64_t>(e("pic_height_in_map_units_minus1", 29)));
  const int64_t frame_mbs_only = e("frame_mbs_only_flag", 1);
  b.flag(frame_mbs_only);
  if (!frame_mbs_only) b.flag(e("mb_adaptive_frame_field_flag", 0));
  b.flag(e("direct_8x8_inference_flag", 1));
  const int64_t crop = e("frame_cropping_flag", 0);
  b.flag(crop);
  if (crop) {
    for (const char* n : {"frame_crop_left_offset", "frame_crop_right_offset",
                          "frame_crop_top_offset", "frame_crop_bottom_offset"}) {
      b.ue(static_cast<uint64_t>(e(n, 0)));
    }
  }
  const int64_t vui = e("vui_parameters_present_flag", 0);
  b.flag(vui);
  if (vui) {
    aspect_ratio_info(b, e);
    b.flag(0);  // overscan_info_present_flag
    b.flag(0);  // video_signal_type_present_flag
    b.flag(0);  // chroma_loc_info_present_flag
    const int64_t timing = e("timing_info_present_flag", 0);
    b.flag(timing);
    if (timing) {
      b.u(32, static_cast<uint64_t>(e("num_units_in_tick", 1)));
      b.u(32, static_cast<uint64_t>(e("time_scale", 60)));
      b.flag(e("fixed_frame_rate_flag", 0));
    }
    const int64_t nal_hrd = e("nal_hrd_parameters_present_flag", 0);
    b.flag(nal_hrd);
    if (nal_hrd) h264_hrd(b, e, "nal_hrd.");
    b.flag(0);  // vcl_hrd_parameters_present_flag
    if (nal_hrd) b.flag(e("low_delay_hrd_flag", 0));
    b.flag(0);  // pic_struct_present_flag
    const int64_t restriction = e("bitstream_restriction_flag", 1);
    b.flag(restriction);
    if (restriction) {
      b.flag(1);  // motion_vectors_over_pic_boundaries_flag
      b.ue(static_cast<uint64_t>(e("max_bytes_per_pic_denom", 0)));
      b.ue(static_cast<uint64_t>(e("max_bits_per_mb_denom", 0)));
      b.ue(static_cast<uint64_t>(e("log2_max_mv_length_horizontal", 15)));
      b.ue(static_cast<uint64_t>(e("log2_max_mv_length_vertical", 15)));
      b.ue(static_cast<uint64_t>(e("max_num_reorder_frames", 0)));
      b.ue(static_cast<uint64_t>(e("max_dec_frame_buffering", 1)));
    }
  }
  finish(b, values);
  return annexb({static_cast<uint8_t>(e("nal_header", 0x67))}, b.bytes(), values);
}

// Defaults: CAVLC, no slice groups, ending after redundant_pic_cnt_present_flag unless the row
// names transform_8x8_mode_flag.
inline Bytes h264_pps(const Values& values = {}) {
  const Elements e(values);
  Bits b;
  b.ue(static_cast<uint64_t>(e("pic_parameter_set_id", 0)));
  b.ue(static_cast<uint64_t>(e("seq_parameter_set_id", 0)));
  b.flag(e("entropy_coding_mode_flag", 0));
  b.flag(e("bottom_field_pic_order_in_frame_present_flag", 0));
  const int64_t groups = e("num_slice_groups_minus1", 0);
  b.ue(static_cast<uint64_t>(groups));
  if (groups > 0) {
    b.ue(0);  // slice_group_map_type: interleaved
    for (int64_t i = 0; i <= groups; ++i) b.ue(static_cast<uint64_t>(e("run_length_minus1", 0)));
  }
  b.ue(static_cast<uint64_t>(e("num_ref_idx_l0_default_active_minus1", 0)));
  b.ue(static_cast<uint64_t>(e("num_ref_idx_l1_default_active_minus1", 0)));
  b.flag(e("weighted_pred_flag", 0));
  b.u(2, static_cast<uint64_t>(e("weighted_bipred_idc", 0)));
  b.se(e("pic_init_qp_minus26", 0));
  b.se(e("pic_init_qs_minus26", 0));
  b.se(e("chroma_qp_index_offset", 0));
  b.flag(e("deblocking_filter_control_present_flag", 1));
  b.flag(e("constrained_intra_pred_flag", 0));
  b.flag(e("redundant_pic_cnt_present_flag", 0));
  if (e.has("transform_8x8_mode_flag")) {
    b.flag(e("transform_8x8_mode_flag", 0));
    b.flag(0);  // pic_scaling_matrix_present_flag
    b.se(e("second_chroma_qp_index_offset", 0));
  }
  finish(b, values);
  return annexb({static_cast<uint8_t>(e("nal_header", 0x68))}, b.bytes(), values);
}

// ---- HEVC ------------------------------------------------------------------------------------

// profile_tier_level( 1, 0 ): Main (compatible with Main 10), Main tier, level 3.1 by default.
inline void hevc_ptl(Bits& b, const Elements& e) {
  b.u(2, static_cast<uint64_t>(e("general_profile_space", 0)));
  b.flag(e("general_tier_flag", 0));
  const int64_t idc = e("general_profile_idc", 1);
  b.u(5, static_cast<uint64_t>(idc));
  for (int j = 0; j < 32; ++j) {
    const int64_t fallback = (idc == 1 && (j == 1 || j == 2)) || j == idc;
    b.flag(e("general_profile_compatibility_flag[" + std::to_string(j) + "]", fallback));
  }
  b.flag(1);  // general_progressive_source_flag
  b.flag(0);  // general_interlaced_source_flag
  b.flag(0);  // general_non_packed_constraint_flag
  b.flag(1);  // general_frame_only_constraint_flag
  if (idc >= 4) {
    for (const char* n :
         {"general_max_12bit_constraint_flag", "general_max_10bit_constraint_flag",
          "general_max_8bit_constraint_flag", "general_max_422chroma_constraint_flag",
          "general_max_420chroma_constraint_flag", "general_max_monochrome_constraint_flag",
          "general_intra_constraint_flag", "general_one_picture_only_constraint_flag",
          "general_lower_bit_rate_constraint_flag"}) {
      b.flag(e(n, 0));
    }
    b.u(34, 0);
  } else {
    b.u(43, 0);
  }
  b.flag(0);  // general_inbld_flag / general_reserved_zero_bit
  b.u(8, static_cast<uint64_t>(e("general_level_idc", 93)));
}

// hrd_parameters( 1, 0 ) of an SPS's VUI: a NAL HRD (and a VCL HRD when asked) of one CPB, a
// fixed picture rate; 640 kbit/s and a 640 kbit CPB by default.
inline void hevc_hrd(Bits& b, const Elements& e) {
  const int64_t nal = e("nal_hrd_parameters_present_flag", 1);
  const int64_t vcl = e("vcl_hrd_parameters_present_flag", 0);
  b.flag(nal);
  b.flag(vcl);
  if (nal || vcl) {
    b.flag(0);  // sub_pic_hrd_params_present_flag
    b.u(4, static_cast<uint64_t>(e("bit_rate_scale", 0)));
    b.u(4, static_cast<uint64_t>(e("cpb_size_scale", 0)));
    b.u(5, 23);  // initial_cpb_removal_delay_length_minus1
    b.u(5, 23);  // au_cpb_removal_delay_length_minus1
    b.u(5, 23);  // dpb_output_delay_length_minus1
  }
  b.flag(1);  // fixed_pic_rate_general_flag[ 0 ]
  b.ue(0);    // elemental_duration_in_tc_minus1[ 0 ]
  b.ue(0);    // cpb_cnt_minus1[ 0 ]
  for (const char* p : {"nal_sub_layer_hrd(0).", "vcl_sub_layer_hrd(0)."}) {
    if ((p[0] == 'n' && !nal) || (p[0] == 'v' && !vcl)) continue;
    b.ue(static_cast<uint64_t>(e(std::string(p) + "bit_rate_value_minus1[0]", 9999)));
    b.ue(static_cast<uint64_t>(e(std::string(p) + "cpb_size_value_minus1[0]", 39999)));
    b.flag(0);  // cbr_flag[ 0 ]
  }
}

inline Bytes hevc_header(const Elements& e, unsigned type) {
  const int64_t h = e("nal_header", static_cast<int64_t>((type << 9) | 1));
  return {static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h & 0xff)};
}

inline Bytes hevc_vps(const Values& values = {}) {
  const Elements e(values);
  Bits b;
  b.u(4, static_cast<uint64_t>(e("vps_video_parameter_set_id", 0)));
  b.flag(1);  // vps_base_layer_internal_flag
  b.flag(1);  // vps_base_layer_available_flag
  b.u(6, 0);  // vps_max_layers_minus1
  b.u(3, static_cast<uint64_t>(e("vps_max_sub_layers_minus1", 0)));
  b.flag(e("vps_temporal_id_nesting_flag", 1));
  b.u(16, static_cast<uint64_t>(e("vps_reserved_0xffff_16bits", 0xffff)));
  hevc_ptl(b, e);
  b.flag(1);  // vps_sub_layer_ordering_info_present_flag
  b.ue(static_cast<uint64_t>(e("vps_max_dec_pic_buffering_minus1[0]", 1)));
  b.ue(static_cast<uint64_t>(e("vps_max_num_reorder_pics[0]", 0)));
  b.ue(0);    // vps_max_latency_increase_plus1[0]
  b.u(6, 0);  // vps_max_layer_id
  const int64_t layer_sets = e("vps_num_layer_sets_minus1", 0);
  b.ue(static_cast<uint64_t>(layer_sets));
  for (int64_t i = 1; i <= layer_sets; ++i) b.flag(1);  // layer_id_included_flag[ i ][ 0 ]
  const int64_t timing = e("vps_timing_info_present_flag", 0);
  b.flag(timing);
  if (timing) {
    b.u(32, static_cast<uint64_t>(e("vps_num_units_in_tick", 1)));
    b.u(32, static_cast<uint64_t>(e("vps_time_scale", 30)));
    b.flag(0);  // vps_poc_proportional_to_timing_flag
    const int64_t hrds = e("vps_num_hrd_parameters", 0);
    b.ue(static_cast<uint64_t>(hrds));
    for (int64_t i = 0; i < hrds; ++i) {
      b.ue(static_cast<uint64_t>(i));  // hrd_layer_set_idx[ i ]
      const bool cprms = i == 0 || e("cprms_present_flag", 0) != 0;
      if (i > 0) b.flag(cprms);
      // hrd_parameters( cprms_present_flag[ i ], 0 ): no NAL or VCL HRD, a fixed picture rate.
      if (cprms) {
        b.flag(0);  // nal_hrd_parameters_present_flag
        b.flag(0);  // vcl_hrd_parameters_present_flag
      }
      b.flag(1);  // fixed_pic_rate_general_flag[ 0 ]
      b.ue(0);    // elemental_duration_in_tc_minus1[ 0 ]
      b.ue(0);    // cpb_cnt_minus1[ 0 ]
    }
  }
  b.flag(0);  // vps_extension_flag
  finish(b, values);
  return annexb(hevc_header(e, 32), b.bytes(), values);
}

// Defaults: Main, level 3.1, 640x480, 32x32 CTBs of 8x8 coding blocks, one short-term set of
// one picture before, no VUI.
inline Bytes hevc_sps(const Values& values = {}) {
  const Elements e(values);
  Bits b;
  b.u(4, static_cast<uint64_t>(e("sps_video_parameter_set_id", 0)));
  b.u(3, 0);  // sps_max_sub_layers_minus1
  b.flag(e("sps_temporal_id_nesting_flag", 1));
  hevc_ptl(b, e);
  b.ue(static_cast<uint64_t>(e("sps_seq_parameter_set_id", 0)));
  const int64_t chroma = e("chroma_format_idc", 1);
  b.ue(static_cast<uint64_t>(chroma));
  if (chroma == 3) b.flag(0);  // separate_colour_plane_flag
  b.ue(static_cast<uint64_t>(e("pic_width_in_luma_samples", 640)));
  b.ue(static_cast<uint64_t>(e("pic_height_in_luma_samples", 480)));
  const int64_t window = e("conformance_window_flag", 0);
  b.flag(window);
  if (window) {
    for (const char* n : {"conf_win_left_offset", "conf_win_right_offset", "conf_win_top_offset",
                          "conf_win_bottom_offset"}) {
      b.ue(static_cast<uint64_t>(e(n, 0)));
    }
  }
  b.ue(static_cast<uint64_t>(e("bit_depth_luma_minus8", 0)));
  b.ue(static_cast<uint64_t>(e("bit_depth_chroma_minus8", 0)));
  b.ue(static_cast<uint64_t>(e("log2_max_pic_order_cnt_lsb_minus4", 4)));
  b.flag(1);  // sps_sub_layer_ordering_info_present_flag
  b.ue(static_cast<uint64_t>(e("sps_max_dec_pic_buffering_minus1[0]", 1)));
  b.ue(static_cast<uint64_t>(e("sps_max_num_reorder_pics[0]", 0)));
  b.ue(0);  // sps_max_latency_increase_plus1[0]
  b.ue(static_cast<uint64_t>(e("log2_min_luma_coding_block_size_minus3", 0)));
  b.ue(static_cast<uint64_t>(e("log2_diff_max_min_luma_coding_block_size", 2)));
  b.ue(static_cast<uint64_t>(e("log2_min_luma_transform_block_size_minus2", 0)));
  b.ue(static_cast<uint64_t>(e("log2_diff_max_min_luma_transform_block_size", 3)));
  b.ue(static_cast<uint64_t>(e("max_transform_hierarchy_depth_inter", 1)));
  b.ue(static_cast<uint64_t>(e("max_transform_hierarchy_depth_intra", 1)));
  b.flag(0);  // scaling_list_enabled_flag
  b.flag(0);  // amp_enabled_flag
  b.flag(0);  // sample_adaptive_offset_enabled_flag
  b.flag(0);  // pcm_enabled_flag
  b.ue(1);    // num_short_term_ref_pic_sets
  b.ue(static_cast<uint64_t>(e("st_ref_pic_set(0).num_negative_pics", 1)));
  b.ue(0);  // num_positive_pics
  for (int64_t i = 0; i < e("st_ref_pic_set(0).num_negative_pics", 1) && i < 64; ++i) {
    b.ue(0);    // delta_poc_s0_minus1
    b.flag(1);  // used_by_curr_pic_s0_flag
  }
  b.flag(0);  // long_term_ref_pics_present_flag
  b.flag(0);  // sps_temporal_mvp_enabled_flag
  b.flag(0);  // strong_intra_smoothing_enabled_flag
  const int64_t vui = e("vui_parameters_present_flag", 0);
  b.flag(vui);
  if (vui) {
    aspect_ratio_info(b, e);
    for (int i = 0; i < 7; ++i) b.flag(0);  // overscan .. default display window flags
    const int64_t timing = e("vui_timing_info_present_flag", 0);
    b.flag(timing);
    if (timing) {
      b.u(32, static_cast<uint64_t>(e("vui_num_units_in_tick", 1)));
      b.u(32, static_cast<uint64_t>(e("vui_time_scale", 30)));
      b.flag(0);  // vui_poc_proportional_to_timing_flag
      const int64_t hrd = e("vui_hrd_parameters_present_flag", 0);
      b.flag(hrd);
      if (hrd) hevc_hrd(b, e);
    }
    b.flag(1);  // bitstream_restriction_flag
    b.flag(0);  // tiles_fixed_structure_flag
    b.flag(1);  // motion_vectors_over_pic_boundaries_flag
    b.flag(0);  // restricted_ref_pic_lists_flag
    b.ue(static_cast<uint64_t>(e("min_spatial_segmentation_idc", 0)));
    b.ue(0);  // max_bytes_per_pic_denom
    b.ue(0);  // max_bits_per_min_cu_denom
    b.ue(static_cast<uint64_t>(e("log2_max_mv_length_horizontal", 15)));
    b.ue(static_cast<uint64_t>(e("log2_max_mv_length_vertical", 15)));
  }
  b.flag(0);  // sps_extension_present_flag
  finish(b, values);
  return annexb(hevc_header(e, 33), b.bytes(), values);
}

inline Bytes hevc_pps(const Values& values = {}) {
  const Elements e(values);
  Bits b;
  b.ue(static_cast<uint64_t>(e("pps_pic_parameter_set_id", 0)));
  b.ue(static_cast<uint64_t>(e("pps_seq_parameter_set_id", 0)));
  b.flag(0);  // dependent_slice_segments_enabled_flag
  b.flag(0);  // output_flag_present_flag
  b.u(3, 0);  // num_extra_slice_header_bits
  b.flag(0);  // sign_data_hiding_enabled_flag
  b.flag(0);  // cabac_init_present_flag
  b.ue(static_cast<uint64_t>(e("num_ref_idx_l0_default_active_minus1", 0)));
  b.ue(static_cast<uint64_t>(e("num_ref_idx_l1_default_active_minus1", 0)));
  b.se(e("init_qp_minus26", 0));
  b.flag(0);  // constrained_intra_pred_flag
  b.flag(0);  // transform_skip_enabled_flag
  const int64_t cu_qp_delta = e("cu_qp_delta_enabled_flag", 0);
  b.flag(cu_qp_delta);
  if (cu_qp_delta) b.ue(static_cast<uint64_t>(e("diff_cu_qp_delta_depth", 0)));
  b.se(e("pps_cb_qp_offset", 0));
  b.se(e("pps_cr_qp_offset", 0));
  b.flag(0);  // pps_slice_chroma_qp_offsets_present_flag
  b.flag(0);  // weighted_pred_flag
  b.flag(0);  // weighted_bipred_flag
  b.flag(0);  // transquant_bypass_enabled_flag
  const int64_t tiles = e("tiles_enabled_flag", 0);
  b.flag(tiles);
  b.flag(0);  // entropy_coding_sync_enabled_flag
  if (tiles) {
    b.ue(static_cast<uint64_t>(e("num_tile_columns_minus1", 1)));
    b.ue(static_cast<uint64_t>(e("num_tile_rows_minus1", 0)));
    b.flag(1);  // uniform_spacing_flag
    b.flag(1);  // loop_filter_across_tiles_enabled_flag
  }
  b.flag(0);  // pps_loop_filter_across_slices_enabled_flag
  b.flag(0);  // deblocking_filter_control_present_flag
  b.flag(0);  // pps_scaling_list_data_present_flag
  b.flag(0);  // lists_modification_present_flag
  b.ue(static_cast<uint64_t>(e("log2_parallel_merge_level_minus2", 0)));
  b.flag(0);  // slice_segment_header_extension_present_flag
  b.flag(0);  // pps_extension_present_flag
  finish(b, values);
  return annexb(hevc_header(e, 34), b.bytes(), values);
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace vtptest::units

#endif  // VTPARAMGEN_TESTS_SUPPORT_UNIT_BUILDER_H_
