// The H.264 slice header as the checker reads it: the syntax of 7.3.3 with
// ref_pic_list_modification( ) (7.3.3.1), pred_weight_table( ) (7.3.3.2) and
// dec_ref_pic_marking( ) (7.3.3.3), one element a line, each with the range its semantics
// (7.4.3 to 7.4.3.3) give it, under the SPS and PPS the slice activates; then the
// cabac_alignment_one_bit of a CABAC slice (7.3.4). The rules across slices (frame_num gaps,
// pictures) are in slices.cpp.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "inspect/rules.h"
#include "inspect/slices.h"

namespace vtptool::checks {
namespace {

constexpr char kSlice[] = "7.4.3";
constexpr char kModification[] = "7.4.3.1";
constexpr char kWeights[] = "7.4.3.2";
constexpr char kMarking[] = "7.4.3.3";
constexpr char kSliceData[] = "7.4.4";
constexpr int64_t kMax32 = 4294967294;

bool is_p(uint64_t t) {
  return t % 5 == 0;
}
bool is_b(uint64_t t) {
  return t % 5 == 1;
}
bool is_i(uint64_t t) {
  return t % 5 == 2;
}
bool is_sp(uint64_t t) {
  return t % 5 == 3;
}
bool is_si(uint64_t t) {
  return t % 5 == 4;
}

// ref_pic_list_modification( ) of list `x` (0 or 1).
void modification(Reader& r, unsigned x, int64_t max_pic_num) {
  const std::string l = "l" + std::to_string(x);
  if (!r.flag("ref_pic_list_modification_flag_" + l)) return;
  const std::string idc_name = l + ".modification_of_pic_nums_idc";
  for (uint64_t i = 0; r.ok(); ++i) {
    // At most num_ref_idx_lX_active_minus1 + 1 modifications and the end: 33 in all.
    const uint64_t idc = r.ue(sub(idc_name, i), range(0, 5, kModification, Next::kStop));
    if (idc == 0 || idc == 1) {
      r.ue(sub(l + ".abs_diff_pic_num_minus1", i), range(0, max_pic_num - 1, kModification));
    } else if (idc == 2) {
      r.ue(sub(l + ".long_term_pic_num", i));
    } else if (idc == 4 || idc == 5) {
      r.ue(sub(l + ".abs_diff_view_idx_minus1", i));
    }
    if (idc == 3) break;
    if (i == 32) {
      r.issue({{at(l + ".modification_of_pic_nums_idc", i), static_cast<int64_t>(idc)}},
              "at most num_ref_idx_l" + std::to_string(x) +
                  "_active_minus1 + 1 modifications precede the modification_of_pic_nums_idc "
                  "equal to 3 that ends them",
              kModification);
      r.not_followed("ref_pic_list_modification( ) beyond 33 entries");
      return;
    }
  }
}

void weights(Reader& r, unsigned x, int64_t refs, int64_t chroma_array_type) {
  const bool l1 = x != 0;
  const char* luma_flag = l1 ? "luma_weight_l1_flag" : "luma_weight_l0_flag";
  const char* luma_weight = l1 ? "luma_weight_l1" : "luma_weight_l0";
  const char* luma_offset = l1 ? "luma_offset_l1" : "luma_offset_l0";
  const char* chroma_flag = l1 ? "chroma_weight_l1_flag" : "chroma_weight_l0_flag";
  const char* chroma_weight = l1 ? "chroma_weight_l1" : "chroma_weight_l0";
  const char* chroma_offset = l1 ? "chroma_offset_l1" : "chroma_offset_l0";
  for (int64_t i = 0; i < refs && r.ok(); ++i) {
    const auto u = static_cast<uint64_t>(i);
    if (r.flag(sub(luma_flag, u))) {
      r.se(sub(luma_weight, u), range(-128, 127, kWeights));
      r.se(sub(luma_offset, u), range(-128, 127, kWeights));
    }
    if (chroma_array_type != 0 && r.flag(sub(chroma_flag, u))) {
      for (uint64_t j = 0; j < 2; ++j) {
        r.se(sub(chroma_weight, u, j), range(-128, 127, kWeights));
        r.se(sub(chroma_offset, u, j), range(-128, 127, kWeights));
      }
    }
  }
}

void pred_weight_table(Reader& r, uint64_t slice_type, int64_t l0, int64_t l1,
                       int64_t chroma_array_type) {
  r.ue("luma_log2_weight_denom", range(0, 7, kWeights));
  if (chroma_array_type != 0) r.ue("chroma_log2_weight_denom", range(0, 7, kWeights));
  weights(r, 0, l0, chroma_array_type);
  if (is_b(slice_type)) weights(r, 1, l1, chroma_array_type);
}

void dec_ref_pic_marking(Reader& r, bool idr, int64_t max_pic_num) {
  if (idr) {
    r.flag("no_output_of_prior_pics_flag");
    r.flag("long_term_reference_flag");
    return;
  }
  if (!r.flag("adaptive_ref_pic_marking_mode_flag")) return;
  for (uint64_t i = 0; r.ok(); ++i) {
    const uint64_t op =
        r.ue(sub("memory_management_control_operation", i), range(0, 6, kMarking, Next::kStop));
    if (op == 1 || op == 3) {
      r.ue(sub("difference_of_pic_nums_minus1", i), range(0, max_pic_num - 1, kMarking));
    }
    if (op == 2) r.ue(sub("long_term_pic_num", i));
    if (op == 3 || op == 6) r.ue(sub("long_term_frame_idx", i), range(0, 15, kMarking));
    if (op == 4) r.ue(sub("max_long_term_frame_idx_plus1", i), range(0, 16, kMarking));
    if (op == 0) break;
    if (i == 66) {
      r.not_followed("dec_ref_pic_marking( ) beyond 66 operations");
      return;
    }
  }
}

// The slice types a profile allows (A.2): Baseline and Constrained High code I and P slices
// only; Main and the High profiles no SP or SI slices; Extended every type.
void profile_slice_types(Reader& r, const H264SliceSets& v, uint64_t slice_type) {
  const int64_t profile = v.profile_idc;
  const bool set4 = v.constraint_set4_flag != 0;
  const bool set5 = v.constraint_set5_flag != 0;
  const std::vector<Element> e = {{"slice_type", static_cast<int64_t>(slice_type)},
                                  {"profile_idc", profile}};
  if (profile == 66 && !is_i(slice_type) && !is_p(slice_type)) {
    r.issue(e, "a Baseline profile stream has I and P slices only", "A.2.1");
  } else if (profile == 100 && set4 && set5 && !is_i(slice_type) && !is_p(slice_type)) {
    std::vector<Element> e2 = e;
    e2.push_back({"constraint_set4_flag", 1});
    e2.push_back({"constraint_set5_flag", 1});
    r.issue(e2, "a Constrained High profile stream has I and P slices only", "A.2.4.2");
  } else if (profile != 88 && (is_sp(slice_type) || is_si(slice_type))) {
    r.issue(e, "SP and SI slices occur in the Extended profile only", "A.2");
  }
}

}  // namespace

H264SliceSets h264_slice_sets(const Syntax& sps, const Syntax& pps) {
  H264SliceSets v;
  v.profile_idc = sps.value_or("profile_idc", 0);
  v.constraint_set4_flag = sps.value_or("constraint_set4_flag", 0);
  v.constraint_set5_flag = sps.value_or("constraint_set5_flag", 0);
  v.pic_width_in_mbs_minus1 = sps.value_or("pic_width_in_mbs_minus1", 0);
  v.frame_mbs_only_flag = sps.value_or("frame_mbs_only_flag", 1);
  v.pic_height_in_map_units_minus1 = sps.value_or("pic_height_in_map_units_minus1", 0);
  v.separate_colour_plane_flag = sps.value_or("separate_colour_plane_flag", 0);
  v.chroma_format_idc = sps.value_or("chroma_format_idc", 1);
  v.log2_max_frame_num_minus4 = sps.value_or("log2_max_frame_num_minus4", 0);
  v.mb_adaptive_frame_field_flag = sps.value_or("mb_adaptive_frame_field_flag", 0);
  v.pic_order_cnt_type = sps.value_or("pic_order_cnt_type", 0);
  v.log2_max_pic_order_cnt_lsb_minus4 = sps.value_or("log2_max_pic_order_cnt_lsb_minus4", 0);
  v.delta_pic_order_always_zero_flag = sps.value_or("delta_pic_order_always_zero_flag", 0);
  v.bit_depth_luma_minus8 = sps.value_or("bit_depth_luma_minus8", 0);
  v.gaps_in_frame_num_value_allowed_flag = sps.value_or("gaps_in_frame_num_value_allowed_flag", 0);
  v.offset_for_non_ref_pic = sps.value_or("offset_for_non_ref_pic", 0);
  v.offset_for_top_to_bottom_field = sps.value_or("offset_for_top_to_bottom_field", 0);
  v.bottom_field_pic_order_in_frame_present_flag =
      pps.value_or("bottom_field_pic_order_in_frame_present_flag", 0);
  v.redundant_pic_cnt_present_flag = pps.value_or("redundant_pic_cnt_present_flag", 0);
  v.num_ref_idx_l0_default_active_minus1 = pps.value_or("num_ref_idx_l0_default_active_minus1", 0);
  v.num_ref_idx_l1_default_active_minus1 = pps.value_or("num_ref_idx_l1_default_active_minus1", 0);
  v.weighted_pred_flag = pps.value_or("weighted_pred_flag", 0);
  v.weighted_bipred_idc = pps.value_or("weighted_bipred_idc", 0);
  v.entropy_coding_mode_flag = pps.value_or("entropy_coding_mode_flag", 0);
  v.pic_init_qp_minus26 = pps.value_or("pic_init_qp_minus26", 0);
  v.pic_init_qs_minus26 = pps.value_or("pic_init_qs_minus26", 0);
  v.deblocking_filter_control_present_flag =
      pps.value_or("deblocking_filter_control_present_flag", 0);
  v.slice_group_map_type = pps.value_or("slice_group_map_type", 0);
  v.num_slice_groups_minus1 = pps.value_or("num_slice_groups_minus1", 0);
  v.slice_group_change_rate_minus1 = pps.value_or("slice_group_change_rate_minus1", 0);
  return v;
}

void read_h264_slice_header(Reader& r, const SliceContext& c) {
  H264SliceSets own;
  if (c.h264 == nullptr) own = h264_slice_sets(*c.sps, *c.pps);
  const H264SliceSets& v = c.h264 != nullptr ? *c.h264 : own;
  const bool idr = c.nal_unit_type == 5;
  const int64_t width_mbs = v.pic_width_in_mbs_minus1 + 1;
  const bool frame_mbs_only = v.frame_mbs_only_flag != 0;
  const int64_t frame_height_mbs =
      (frame_mbs_only ? 1 : 2) * (v.pic_height_in_map_units_minus1 + 1);
  const int64_t chroma_array_type = v.separate_colour_plane_flag != 0 ? 0 : v.chroma_format_idc;
  const int64_t max_frame_num = int64_t{1} << (v.log2_max_frame_num_minus4 + 4);

  const uint64_t first_mb = r.ue("first_mb_in_slice", range(0, kMax32, kSlice));
  const uint64_t slice_type = r.ue("slice_type", range(0, 9, kSlice, Next::kStop));
  r.ue("pic_parameter_set_id", range(0, 255, kSlice));
  if (!r.ok()) return;
  if (idr && !is_i(slice_type) && !is_si(slice_type)) {
    r.issue({{"slice_type", static_cast<int64_t>(slice_type)},
             {"nal_unit_type", static_cast<int64_t>(c.nal_unit_type)}},
            "the slices of an IDR picture are I or SI slices", kSlice);
  }
  profile_slice_types(r, v, slice_type);
  if (v.separate_colour_plane_flag != 0) {
    r.u("colour_plane_id", 2, range(0, 2, kSlice));
  }
  const auto frame_num = static_cast<int64_t>(
      r.u("frame_num", static_cast<unsigned>(v.log2_max_frame_num_minus4 + 4)));
  if (r.ok() && idr && frame_num != 0) {
    r.issue({{"frame_num", frame_num}, {"nal_unit_type", 5}},
            "frame_num of an IDR picture shall be 0", kSlice);
  }
  bool field = false;
  if (!frame_mbs_only) {
    field = r.flag("field_pic_flag");
    if (field) r.flag("bottom_field_flag");
  }
  // PicSizeInMbs (7-22, 7-26) and the MBAFF addressing of first_mb_in_slice (7.4.3).
  const bool mbaff = v.mb_adaptive_frame_field_flag != 0 && !field;
  const int64_t pic_size_mbs = width_mbs * (frame_height_mbs / (field ? 2 : 1));
  const int64_t first_limit = mbaff ? pic_size_mbs / 2 : pic_size_mbs;
  if (r.ok() && static_cast<int64_t>(first_mb) >= first_limit) {
    r.issue({{"first_mb_in_slice", static_cast<int64_t>(first_mb)},
             {"PicSizeInMbs", pic_size_mbs},
             {"MbaffFrameFlag", mbaff ? 1 : 0}},
            mbaff ? "first_mb_in_slice * 2 shall be less than PicSizeInMbs: the slice begins "
                    "inside the picture"
                  : "first_mb_in_slice shall be less than PicSizeInMbs: the slice begins inside "
                    "the picture",
            kSlice);
  }
  if (idr) r.ue("idr_pic_id", range(0, 65535, kSlice));
  const bool bottom_present = v.bottom_field_pic_order_in_frame_present_flag != 0;
  const int64_t poc_type = v.pic_order_cnt_type;
  if (poc_type == 0) {
    const int64_t max_lsb = int64_t{1} << (v.log2_max_pic_order_cnt_lsb_minus4 + 4);
    Range lsb = range(0, max_lsb - 1, kSlice);
    lsb.bounds_text = "0 to MaxPicOrderCntLsb - 1";
    lsb.from = {{"MaxPicOrderCntLsb", max_lsb}};
    r.u("pic_order_cnt_lsb", static_cast<unsigned>(v.log2_max_pic_order_cnt_lsb_minus4 + 4), lsb);
    if (bottom_present && !field) {
      r.se("delta_pic_order_cnt_bottom", range(-2147483647, 2147483647, kSlice));
    }
  }
  if (poc_type == 1 && v.delta_pic_order_always_zero_flag == 0) {
    r.se(sub("delta_pic_order_cnt", 0), range(-2147483647, 2147483647, kSlice));
    if (bottom_present && !field) {
      r.se(sub("delta_pic_order_cnt", 1), range(-2147483647, 2147483647, kSlice));
    }
  }
  if (v.redundant_pic_cnt_present_flag != 0) {
    r.ue("redundant_pic_cnt", range(0, 127, kSlice));
  }
  if (is_b(slice_type)) r.flag("direct_spatial_mv_pred_flag");
  // The active reference counts: the PPS defaults unless overridden; 0 to 15 for a frame, 0 to
  // 31 for a field (7.4.3).
  int64_t l0 = v.num_ref_idx_l0_default_active_minus1 + 1;
  int64_t l1 = v.num_ref_idx_l1_default_active_minus1 + 1;
  const int64_t max_minus1 = field ? 31 : 15;
  if (is_p(slice_type) || is_sp(slice_type) || is_b(slice_type)) {
    if (r.flag("num_ref_idx_active_override_flag")) {
      l0 = static_cast<int64_t>(
               r.ue("num_ref_idx_l0_active_minus1", range(0, max_minus1, kSlice, Next::kStop))) +
           1;
      if (is_b(slice_type)) {
        l1 = static_cast<int64_t>(
                 r.ue("num_ref_idx_l1_active_minus1", range(0, max_minus1, kSlice, Next::kStop))) +
             1;
      }
    } else if (r.ok()) {
      // The defaults must fit this slice as well.
      for (const auto& [name, minus1, applies] :
           {std::tuple<const char*, int64_t, bool>{"num_ref_idx_l0_default_active_minus1", l0 - 1,
                                                   true},
            std::tuple<const char*, int64_t, bool>{"num_ref_idx_l1_default_active_minus1", l1 - 1,
                                                   is_b(slice_type)}}) {
        if (applies && minus1 > max_minus1) {
          r.issue({{name, minus1}, {"field_pic_flag", field ? 1 : 0}},
                  std::string("without num_ref_idx_active_override_flag the slice takes ") + name +
                      ", which shall be 0 to " + std::to_string(max_minus1) + " here",
                  kSlice);
        }
      }
    }
  }
  if (!is_p(slice_type) && !is_sp(slice_type) && !is_b(slice_type)) l0 = l1 = 0;
  if (!is_b(slice_type)) l1 = 0;
  // MaxPicNum (7.4.3): MaxFrameNum for a frame, twice it for a field.
  const int64_t max_pic_num = field ? 2 * max_frame_num : max_frame_num;
  if (!is_i(slice_type) && !is_si(slice_type) && r.ok()) {
    modification(r, 0, max_pic_num);
    if (is_b(slice_type)) modification(r, 1, max_pic_num);
  }
  const bool weighted = (v.weighted_pred_flag != 0 && (is_p(slice_type) || is_sp(slice_type))) ||
                        (v.weighted_bipred_idc == 1 && is_b(slice_type));
  if (weighted && r.ok()) pred_weight_table(r, slice_type, l0, l1, chroma_array_type);
  if (c.nal_ref_idc != 0 && r.ok()) dec_ref_pic_marking(r, idr, max_pic_num);
  const bool cabac = v.entropy_coding_mode_flag != 0;
  if (cabac && !is_i(slice_type) && !is_si(slice_type)) {
    r.ue("cabac_init_idc", range(0, 2, kSlice));
  }
  const int64_t qp_bd_offset = 6 * v.bit_depth_luma_minus8;
  const int64_t qp_delta = r.se("slice_qp_delta", range(-87, 77, kSlice));
  const int64_t slice_qp = 26 + v.pic_init_qp_minus26 + qp_delta;
  if (r.ok() && (slice_qp < -qp_bd_offset || slice_qp > 51)) {
    r.issue({{"SliceQPY", slice_qp},
             {"pic_init_qp_minus26", v.pic_init_qp_minus26},
             {"slice_qp_delta", qp_delta},
             {"QpBdOffsetY", qp_bd_offset}},
            "SliceQPY = 26 + pic_init_qp_minus26 + slice_qp_delta shall be in the range of "
            "-QpBdOffsetY to +51, inclusive",
            kSlice);
  }
  if (is_sp(slice_type) || is_si(slice_type)) {
    if (is_sp(slice_type)) r.flag("sp_for_switch_flag");
    const int64_t qs_delta = r.se("slice_qs_delta", range(-51, 51, kSlice));
    const int64_t qs = 26 + v.pic_init_qs_minus26 + qs_delta;
    if (r.ok() && (qs < 0 || qs > 51)) {
      r.issue({{"QSY", qs}}, "QSY shall be in the range of 0 to 51, inclusive", kSlice);
    }
  }
  if (v.deblocking_filter_control_present_flag != 0) {
    if (r.ue("disable_deblocking_filter_idc", range(0, 2, kSlice)) != 1) {
      r.se("slice_alpha_c0_offset_div2", range(-6, 6, kSlice));
      r.se("slice_beta_offset_div2", range(-6, 6, kSlice));
    }
  }
  const int64_t map_type = v.slice_group_map_type;
  if (v.num_slice_groups_minus1 > 0 && map_type >= 3 && map_type <= 5) {
    // Ceil( Log2( PicSizeInMapUnits / SliceGroupChangeRate + 1 ) ) bits (7-35).
    const int64_t map_units = width_mbs * (v.pic_height_in_map_units_minus1 + 1);
    const int64_t rate = v.slice_group_change_rate_minus1 + 1;
    const int64_t units = map_units / rate + (map_units % rate != 0 ? 1 : 0);
    r.u("slice_group_change_cycle", ceil_log2(units + 1), range(0, units, kSlice));
  }
  if (!r.ok()) return;
  // The slice data follows: CABAC slice data begins byte-aligned after cabac_alignment_one_bit
  // equal to 1 (7.3.4, 7.4.4); in either entropy coding at least one macroblock follows.
  if (cabac) {
    int64_t zeros = 0;
    const size_t at_bit = r.position();
    while (r.position() % 8 != 0 && r.position() < r.size()) zeros += r.skip_bits(1) == 0 ? 1 : 0;
    if (zeros != 0) {
      r.issue({{"cabac_alignment_one_bit equal to 0", zeros},
               {"bit position after slice_header( )", static_cast<int64_t>(at_bit)}},
              "every cabac_alignment_one_bit shall be 1: the header did not end where the slice "
              "data begins (an element read with another width than it was written with)",
              kSliceData);
    }
  }
  if (!r.more_rbsp_data()) {
    r.issue({{"bit position after slice_header( )", static_cast<int64_t>(r.position())},
             {"bits in the RBSP", static_cast<int64_t>(r.size())}},
            "slice_data( ) holds at least one macroblock: nothing is left of the slice after its "
            "header",
            "7.3.4");
  }
}

}  // namespace vtptool::checks
