// The HEVC video, sequence and picture parameter sets as the checker reads them: the syntax of
// 7.3.2.1, 7.3.2.2, 7.3.2.3, profile_tier_level( ) (7.3.3), scaling_list_data( ) (7.3.4),
// st_ref_pic_set( ) (7.3.7), vui_parameters( ) and hrd_parameters( ) (E.2), one element a line,
// each with the range its semantics (7.4.3 to 7.4.8, E.3) give it. Ranges that need the level
// (the DPB sizes) or another unit beyond the one a PPS refers to are in hevc_rules.cpp and
// hevc_annex_a.cpp.
#include <cstdint>
#include <string>
#include <vector>

#include "inspect/read.h"
#include "inspect/st_ref_pic_set.h"
#include "inspect/vui_picture.h"

namespace vtptool::checks {
namespace {

constexpr char kVps[] = "7.4.3.1";
constexpr char kSps[] = "7.4.3.2.1";
constexpr char kPps[] = "7.4.3.3.1";
constexpr char kPpsRange[] = "7.4.3.3.2";
constexpr char kPtl[] = "7.4.4";
constexpr char kScaling[] = "7.4.5";
constexpr char kStRps[] = "7.4.8";
constexpr char kVui[] = "E.3.1";
constexpr char kHrd[] = "E.3.2";
constexpr char kSubLayerHrd[] = "E.3.3";
constexpr int64_t kMax32 = 4294967294;  // 2^32 - 2

Range derived(int64_t lo, int64_t hi, const char* clause, std::string text,
              std::vector<Element> from, Next next = Next::kGoOn) {
  Range r = range(lo, hi, clause, next);
  r.bounds_text = std::move(text);
  r.from = std::move(from);
  return r;
}

// The 43 + 1 bits after the four source flags of a profile, laid out by the profile they name
// (7.3.3): general_* or sub_layer_*[i].
void ptl_profile_flags(Reader& r, const std::string& pre, const std::string& post, int64_t idc,
                       const std::vector<bool>& compat) {
  auto names = [&](std::initializer_list<int64_t> profiles) {
    for (int64_t p : profiles) {
      if (idc == p || compat[static_cast<size_t>(p)]) return true;
    }
    return false;
  };
  auto f = [&](const char* name) { r.flag(pre + name + post); };
  if (names({4, 5, 6, 7, 8, 9, 10, 11})) {
    for (const char* name :
         {"max_12bit_constraint_flag", "max_10bit_constraint_flag", "max_8bit_constraint_flag",
          "max_422chroma_constraint_flag", "max_420chroma_constraint_flag",
          "max_monochrome_constraint_flag", "intra_constraint_flag",
          "one_picture_only_constraint_flag", "lower_bit_rate_constraint_flag"}) {
      f(name);
    }
    if (names({5, 9, 10, 11})) {
      f("max_14bit_constraint_flag");
      r.u(pre + "reserved_zero_33bits" + post, 33);
    } else {
      r.u(pre + "reserved_zero_34bits" + post, 34);
    }
  } else if (names({2})) {
    r.u(pre + "reserved_zero_7bits" + post, 7);
    f("one_picture_only_constraint_flag");
    r.u(pre + "reserved_zero_35bits" + post, 35);
  } else {
    r.u(pre + "reserved_zero_43bits" + post, 43);
  }
  if (names({1, 2, 3, 4, 5, 9, 11})) {
    f("inbld_flag");
  } else {
    f("reserved_zero_bit");
  }
}

// The profile part of profile_tier_level( ): 88 bits.
void ptl_profile(Reader& r, const std::string& pre, const std::string& post) {
  r.u(pre + "profile_space" + post, 2, range(0, 0, kPtl));
  r.flag(pre + "tier_flag" + post);
  const auto idc = static_cast<int64_t>(r.u(pre + "profile_idc" + post, 5));
  std::vector<bool> compat(32);
  for (unsigned j = 0; j < 32; ++j) {
    compat[j] = r.flag(at(pre + "profile_compatibility_flag" + post, j));
  }
  r.flag(pre + "progressive_source_flag" + post);
  r.flag(pre + "interlaced_source_flag" + post);
  r.flag(pre + "non_packed_constraint_flag" + post);
  r.flag(pre + "frame_only_constraint_flag" + post);
  ptl_profile_flags(r, pre, post, idc, compat);
}

void profile_tier_level(Reader& r, uint64_t max_sub_layers_minus1) {
  ptl_profile(r, "general_", "");
  r.u("general_level_idc", 8);
  std::vector<bool> profile_present(8), level_present(8);
  for (uint64_t i = 0; i < max_sub_layers_minus1; ++i) {
    profile_present[i] = r.flag(at("sub_layer_profile_present_flag", i));
    level_present[i] = r.flag(at("sub_layer_level_present_flag", i));
  }
  if (max_sub_layers_minus1 > 0) {
    for (uint64_t i = max_sub_layers_minus1; i < 8; ++i) {
      r.u(at("reserved_zero_2bits", i), 2, range(0, 0, kPtl));
    }
  }
  for (uint64_t i = 0; i < max_sub_layers_minus1 && r.ok(); ++i) {
    const std::string post = "[" + std::to_string(i) + "]";
    if (profile_present[i]) ptl_profile(r, "sub_layer_", post);
    if (level_present[i]) r.u("sub_layer_level_idc" + post, 8);
  }
}

void scaling_list_data(Reader& r, const std::string& p) {
  for (unsigned size_id = 0; size_id < 4 && r.ok(); ++size_id) {
    for (unsigned matrix_id = 0; matrix_id < 6 && r.ok(); matrix_id += size_id == 3 ? 3 : 1) {
      const std::string ij = "[" + std::to_string(size_id) + "][" + std::to_string(matrix_id) + "]";
      if (!r.flag(p + "scaling_list_pred_mode_flag" + ij)) {
        const int64_t max = size_id == 3 ? matrix_id / 3 : matrix_id;
        r.ue(p + "scaling_list_pred_matrix_id_delta" + ij,
             derived(0, max, kScaling, "0 to matrixId / ( sizeId == 3 ? 3 : 1 )", {}));
        continue;
      }
      const unsigned coefs = size_id == 0 ? 16 : 64;
      if (size_id > 1) {
        r.se(p + "scaling_list_dc_coef_minus8[" + std::to_string(size_id - 2) + "][" +
                 std::to_string(matrix_id) + "]",
             range(-7, 247, kScaling));
      }
      for (unsigned i = 0; i < coefs && r.ok(); ++i) {
        r.se(p + "scaling_list_delta_coef" + ij + "[" + std::to_string(i) + "]",
             range(-128, 127, kScaling));
      }
    }
  }
}

void sub_layer_hrd_parameters(Reader& r, const std::string& p, uint64_t cpb_cnt, bool sub_pic) {
  for (uint64_t i = 0; i < cpb_cnt && r.ok(); ++i) {
    r.ue(at(p + "bit_rate_value_minus1", i), range(0, kMax32, kSubLayerHrd));
    r.ue(at(p + "cpb_size_value_minus1", i), range(0, kMax32, kSubLayerHrd));
    if (sub_pic) {
      r.ue(at(p + "cpb_size_du_value_minus1", i), range(0, kMax32, kSubLayerHrd));
      r.ue(at(p + "bit_rate_du_value_minus1", i), range(0, kMax32, kSubLayerHrd));
    }
    r.flag(at(p + "cbr_flag", i));
  }
}

void hrd_parameters(Reader& r, const std::string& p, bool common_inf,
                    uint64_t max_sub_layers_minus1) {
  bool nal = false, vcl = false, sub_pic = false;
  if (common_inf) {
    nal = r.flag(p + "nal_hrd_parameters_present_flag");
    vcl = r.flag(p + "vcl_hrd_parameters_present_flag");
    if (nal || vcl) {
      sub_pic = r.flag(p + "sub_pic_hrd_params_present_flag");
      if (sub_pic) {
        r.u(p + "tick_divisor_minus2", 8);
        r.u(p + "du_cpb_removal_delay_increment_length_minus1", 5);
        r.flag(p + "sub_pic_cpb_params_in_pic_timing_sei_flag");
        r.u(p + "dpb_output_delay_du_length_minus1", 5);
      }
      r.u(p + "bit_rate_scale", 4);
      r.u(p + "cpb_size_scale", 4);
      if (sub_pic) r.u(p + "cpb_size_du_scale", 4);
      r.u(p + "initial_cpb_removal_delay_length_minus1", 5);
      r.u(p + "au_cpb_removal_delay_length_minus1", 5);
      r.u(p + "dpb_output_delay_length_minus1", 5);
    }
  }
  for (uint64_t i = 0; i <= max_sub_layers_minus1 && r.ok(); ++i) {
    const bool general = r.flag(at(p + "fixed_pic_rate_general_flag", i));
    // fixed_pic_rate_within_cvs_flag is inferred to be 1 when fixed_pic_rate_general_flag is.
    const bool within_cvs = general ? true : r.flag(at(p + "fixed_pic_rate_within_cvs_flag", i));
    bool low_delay = false;
    if (within_cvs) {
      r.ue(at(p + "elemental_duration_in_tc_minus1", i), range(0, 2047, kHrd));
    } else {
      low_delay = r.flag(at(p + "low_delay_hrd_flag", i));
    }
    uint64_t cpb_cnt_minus1 = 0;
    if (!low_delay)
      cpb_cnt_minus1 = r.ue(at(p + "cpb_cnt_minus1", i), range(0, 31, kHrd, Next::kStop));
    const std::string layer = "(" + std::to_string(i) + ").";
    if (nal)
      sub_layer_hrd_parameters(r, p + "nal_sub_layer_hrd" + layer, cpb_cnt_minus1 + 1, sub_pic);
    if (vcl)
      sub_layer_hrd_parameters(r, p + "vcl_sub_layer_hrd" + layer, cpb_cnt_minus1 + 1, sub_pic);
  }
}

void vui_parameters(Reader& r, uint64_t max_sub_layers_minus1) {
  vui_picture_elements(r, kVui, "Table E.1", "matrix_coeffs");
  r.flag("neutral_chroma_indication_flag");
  r.flag("field_seq_flag");
  r.flag("frame_field_info_present_flag");
  if (r.flag("default_display_window_flag")) {
    r.ue("def_disp_win_left_offset");
    r.ue("def_disp_win_right_offset");
    r.ue("def_disp_win_top_offset");
    r.ue("def_disp_win_bottom_offset");
  }
  if (r.flag("vui_timing_info_present_flag")) {
    r.u("vui_num_units_in_tick", 32, range(1, 4294967295, kVui));
    r.u("vui_time_scale", 32, range(1, 4294967295, kVui));
    if (r.flag("vui_poc_proportional_to_timing_flag")) {
      r.ue("vui_num_ticks_poc_diff_one_minus1", range(0, kMax32, kVui));
    }
    if (r.flag("vui_hrd_parameters_present_flag")) {
      hrd_parameters(r, "", true, max_sub_layers_minus1);
    }
  }
  if (r.flag("bitstream_restriction_flag")) {
    r.flag("tiles_fixed_structure_flag");
    r.flag("motion_vectors_over_pic_boundaries_flag");
    r.flag("restricted_ref_pic_lists_flag");
    r.ue("min_spatial_segmentation_idc", range(0, 4095, kVui));
    r.ue("max_bytes_per_pic_denom", range(0, 16, kVui));
    r.ue("max_bits_per_min_cu_denom", range(0, 16, kVui));
    r.ue("log2_max_mv_length_horizontal", range(0, 15, kVui));
    r.ue("log2_max_mv_length_vertical", range(0, 15, kVui));
  }
}

// st_ref_pic_set( stRpsIdx ) of an SPS; `sets` holds the DeltaPocS0 and DeltaPocS1 of the
// sets before (7-61, 7-62), for the sets predicted from them.
void st_ref_pic_set(Reader& r, uint64_t idx, int64_t max_dec_pic_buffering_minus1,
                    std::vector<ShortTermRps>* sets) {
  const std::string p = "st_ref_pic_set(" + std::to_string(idx) + ").";
  ShortTermRps out;
  const bool inter = idx != 0 && r.flag(p + "inter_ref_pic_set_prediction_flag");
  if (inter) {
    // In an SPS the set is predicted from the one before it (delta_idx_minus1 is 0).
    const ShortTermRps& ref = (*sets)[idx - 1];
    const bool sign = r.flag(p + "delta_rps_sign");
    const auto abs_minus1 =
        static_cast<int64_t>(r.ue(p + "abs_delta_rps_minus1", range(0, 32767, kStRps)));
    const int64_t delta_rps = (1 - 2 * static_cast<int64_t>(sign)) * (abs_minus1 + 1);
    const size_t n = ref.s0.size() + ref.s1.size();
    std::vector<bool> used(n + 1), use_delta(n + 1, true);
    for (size_t j = 0; j <= n && r.ok(); ++j) {
      used[j] = r.flag(at(p + "used_by_curr_pic_flag", j));
      if (!used[j]) use_delta[j] = r.flag(at(p + "use_delta_flag", j));
    }
    if (!r.ok()) return;
    out = predicted_st_ref_pic_set(ref, delta_rps, used, use_delta);  // 7-61, 7-62
    const auto total = static_cast<int64_t>(out.s0.size() + out.s1.size());
    if (total > max_dec_pic_buffering_minus1) {
      r.issue({{p + "NumNegativePics", static_cast<int64_t>(out.s0.size())},
               {p + "NumPositivePics", static_cast<int64_t>(out.s1.size())},
               {"sps_max_dec_pic_buffering_minus1[ sps_max_sub_layers_minus1 ]",
                max_dec_pic_buffering_minus1}},
              "the predicted set shall hold no more pictures than "
              "sps_max_dec_pic_buffering_minus1[ sps_max_sub_layers_minus1 ]",
              kStRps);
    }
  } else {
    const std::vector<Element> dpb = {
        {"sps_max_dec_pic_buffering_minus1[ sps_max_sub_layers_minus1 ]",
         max_dec_pic_buffering_minus1}};
    const auto neg = static_cast<int64_t>(
        r.ue(p + "num_negative_pics",
             derived(0, max_dec_pic_buffering_minus1, kStRps,
                     "0 to sps_max_dec_pic_buffering_minus1[ sps_max_sub_layers_minus1 ]", dpb,
                     Next::kStop)));
    std::vector<Element> from = dpb;
    from.push_back({p + "num_negative_pics", neg});
    const auto pos = static_cast<int64_t>(
        r.ue(p + "num_positive_pics",
             derived(0, max_dec_pic_buffering_minus1 - neg, kStRps,
                     "0 to sps_max_dec_pic_buffering_minus1[ sps_max_sub_layers_minus1 ] - "
                     "num_negative_pics",
                     from, Next::kStop)));
    int64_t poc = 0;
    for (int64_t i = 0; i < neg && r.ok(); ++i) {
      poc -= static_cast<int64_t>(r.ue(at(p + "delta_poc_s0_minus1", static_cast<uint64_t>(i)),
                                       range(0, 32767, kStRps))) +
             1;
      out.s0.push_back(poc);
      out.used0.push_back(r.flag(at(p + "used_by_curr_pic_s0_flag", static_cast<uint64_t>(i))));
    }
    poc = 0;
    for (int64_t i = 0; i < pos && r.ok(); ++i) {
      poc += static_cast<int64_t>(r.ue(at(p + "delta_poc_s1_minus1", static_cast<uint64_t>(i)),
                                       range(0, 32767, kStRps))) +
             1;
      out.s1.push_back(poc);
      out.used1.push_back(r.flag(at(p + "used_by_curr_pic_s1_flag", static_cast<uint64_t>(i))));
    }
  }
  sets->push_back(std::move(out));
}

// Sub-layer ordering info of a VPS or SPS (prefix vps_ or sps_): each value within its range,
// and none smaller than the sub-layer's below it.
void sub_layer_ordering(Reader& r, const std::string& pre, uint64_t max_sub_layers_minus1,
                        const char* clause) {
  const bool all = r.flag(pre + "sub_layer_ordering_info_present_flag");
  int64_t prev_dpb = -1, prev_reorder = -1;
  for (uint64_t i = all ? 0 : max_sub_layers_minus1; i <= max_sub_layers_minus1 && r.ok(); ++i) {
    const std::string dpb_name = at(pre + "max_dec_pic_buffering_minus1", i);
    const auto dpb = static_cast<int64_t>(r.ue(dpb_name));
    const std::string reorder_name = at(pre + "max_num_reorder_pics", i);
    const auto reorder = static_cast<int64_t>(
        r.ue(reorder_name, derived(0, dpb, clause, "0 to " + dpb_name, {{dpb_name, dpb}})));
    r.ue(at(pre + "max_latency_increase_plus1", i), range(0, kMax32, clause));
    if (!r.ok()) break;
    if (prev_dpb > dpb) {
      r.issue({{dpb_name, dpb}, {at(pre + "max_dec_pic_buffering_minus1", i - 1), prev_dpb}},
              pre + "max_dec_pic_buffering_minus1[ i ] shall be greater than or equal to " + pre +
                  "max_dec_pic_buffering_minus1[ i - 1 ]",
              clause);
    }
    if (prev_reorder > reorder) {
      r.issue({{reorder_name, reorder}, {at(pre + "max_num_reorder_pics", i - 1), prev_reorder}},
              pre + "max_num_reorder_pics[ i ] shall be greater than or equal to " + pre +
                  "max_num_reorder_pics[ i - 1 ]",
              clause);
    }
    prev_dpb = dpb;
    prev_reorder = reorder;
  }
}

}  // namespace

void read_hevc_vps(Reader& r) {
  r.u("vps_video_parameter_set_id", 4);
  r.flag("vps_base_layer_internal_flag");
  r.flag("vps_base_layer_available_flag");
  r.u("vps_max_layers_minus1", 6, range(0, 62, kVps));
  const uint64_t sub_layers = r.u("vps_max_sub_layers_minus1", 3, range(0, 6, kVps, Next::kStop));
  if (!r.flag("vps_temporal_id_nesting_flag") && r.ok() && sub_layers == 0) {
    r.issue({{"vps_temporal_id_nesting_flag", 0}, {"vps_max_sub_layers_minus1", 0}},
            "when vps_max_sub_layers_minus1 is 0, vps_temporal_id_nesting_flag shall be 1", kVps);
  }
  r.u("vps_reserved_0xffff_16bits", 16, range(0xFFFF, 0xFFFF, kVps));
  profile_tier_level(r, sub_layers);
  sub_layer_ordering(r, "vps_", sub_layers, kVps);
  const uint64_t max_layer_id = r.u("vps_max_layer_id", 6, range(0, 62, kVps));
  const uint64_t layer_sets = r.ue("vps_num_layer_sets_minus1", range(0, 1023, kVps, Next::kStop));
  if (r.room_for(layer_sets * (max_layer_id + 1), 1, "layer_id_included_flag")) {
    for (uint64_t i = 1; i <= layer_sets && r.ok(); ++i) {
      for (uint64_t j = 0; j <= max_layer_id; ++j) r.flag(at("layer_id_included_flag", i, j));
    }
  }
  if (r.flag("vps_timing_info_present_flag")) {
    r.u("vps_num_units_in_tick", 32, range(1, 4294967295, kVps));
    r.u("vps_time_scale", 32, range(1, 4294967295, kVps));
    if (r.flag("vps_poc_proportional_to_timing_flag")) {
      r.ue("vps_num_ticks_poc_diff_one_minus1", range(0, kMax32, kVps));
    }
    const uint64_t hrds = r.ue(
        "vps_num_hrd_parameters",
        derived(0, static_cast<int64_t>(layer_sets) + 1, kVps, "0 to vps_num_layer_sets_minus1 + 1",
                {{"vps_num_layer_sets_minus1", static_cast<int64_t>(layer_sets)}}, Next::kStop));
    for (uint64_t i = 0; i < hrds && r.ok(); ++i) {
      r.ue(at("hrd_layer_set_idx", i),
           derived(0, static_cast<int64_t>(layer_sets), kVps, "0 to vps_num_layer_sets_minus1",
                   {{"vps_num_layer_sets_minus1", static_cast<int64_t>(layer_sets)}}));
      const bool cprms = i == 0 || r.flag(at("cprms_present_flag", i));
      hrd_parameters(r, "hrd_parameters(" + std::to_string(i) + ").", cprms, sub_layers);
    }
  }
  if (r.flag("vps_extension_flag")) {
    r.not_followed("vps_extension( )");
    return;
  }
  r.trailing_bits("7.3.2.11");
}

void read_hevc_sps(Reader& r) {
  r.u("sps_video_parameter_set_id", 4);
  const uint64_t sub_layers = r.u("sps_max_sub_layers_minus1", 3, range(0, 6, kSps, Next::kStop));
  if (!r.flag("sps_temporal_id_nesting_flag") && r.ok() && sub_layers == 0) {
    r.issue({{"sps_temporal_id_nesting_flag", 0}, {"sps_max_sub_layers_minus1", 0}},
            "when sps_max_sub_layers_minus1 is 0, sps_temporal_id_nesting_flag shall be 1", kSps);
  }
  profile_tier_level(r, sub_layers);
  r.ue("sps_seq_parameter_set_id", range(0, 15, kSps));
  const uint64_t chroma_format_idc = r.ue("chroma_format_idc", range(0, 3, kSps));
  if (chroma_format_idc == 3) r.flag("separate_colour_plane_flag");
  r.ue("pic_width_in_luma_samples");
  r.ue("pic_height_in_luma_samples");
  if (r.flag("conformance_window_flag")) {
    r.ue("conf_win_left_offset");
    r.ue("conf_win_right_offset");
    r.ue("conf_win_top_offset");
    r.ue("conf_win_bottom_offset");
  }
  const auto luma_minus8 = static_cast<int64_t>(r.ue("bit_depth_luma_minus8", range(0, 8, kSps)));
  const auto chroma_minus8 =
      static_cast<int64_t>(r.ue("bit_depth_chroma_minus8", range(0, 8, kSps)));
  const uint64_t poc_lsb_minus4 =
      r.ue("log2_max_pic_order_cnt_lsb_minus4", range(0, 12, kSps, Next::kStop));
  sub_layer_ordering(r, "sps_", sub_layers, kSps);
  struct {
    int64_t min_cb, ctb;  // MinCbLog2SizeY and CtbLog2SizeY
  } b{};
  b.min_cb = static_cast<int64_t>(r.ue("log2_min_luma_coding_block_size_minus3")) + 3;
  b.ctb = b.min_cb + static_cast<int64_t>(r.ue("log2_diff_max_min_luma_coding_block_size"));
  const std::vector<Element> cb = {{"MinCbLog2SizeY", b.min_cb}, {"CtbLog2SizeY", b.ctb}};
  // MinTbLog2SizeY < MinCbLog2SizeY; MaxTbLog2SizeY <= Min( CtbLog2SizeY, 5 ).
  const int64_t min_tb =
      static_cast<int64_t>(r.ue("log2_min_luma_transform_block_size_minus2",
                                derived(0, b.min_cb - 3, kSps,
                                        "0 to MinCbLog2SizeY - 3 (MinTbLog2SizeY less than "
                                        "MinCbLog2SizeY)",
                                        cb))) +
      2;
  const int64_t ctb5 = b.ctb < 5 ? b.ctb : 5;
  r.ue("log2_diff_max_min_luma_transform_block_size",
       derived(0, ctb5 - min_tb, kSps,
               "0 to Min( CtbLog2SizeY, 5 ) - MinTbLog2SizeY (MaxTbLog2SizeY at most "
               "Min( CtbLog2SizeY, 5 ))",
               {{"CtbLog2SizeY", b.ctb}, {"MinTbLog2SizeY", min_tb}}));
  for (const char* name :
       {"max_transform_hierarchy_depth_inter", "max_transform_hierarchy_depth_intra"}) {
    r.ue(name, derived(0, b.ctb - min_tb, kSps, "0 to CtbLog2SizeY - MinTbLog2SizeY",
                       {{"CtbLog2SizeY", b.ctb}, {"MinTbLog2SizeY", min_tb}}));
  }
  if (r.flag("scaling_list_enabled_flag")) {
    if (r.flag("sps_scaling_list_data_present_flag")) scaling_list_data(r, "");
  }
  r.flag("amp_enabled_flag");
  r.flag("sample_adaptive_offset_enabled_flag");
  if (r.flag("pcm_enabled_flag")) {
    r.u("pcm_sample_bit_depth_luma_minus1", 4,
        derived(0, luma_minus8 + 7, kSps, "0 to BitDepthY - 1 (PcmBitDepthY at most BitDepthY)",
                {{"BitDepthY", luma_minus8 + 8}}));
    r.u("pcm_sample_bit_depth_chroma_minus1", 4,
        derived(0, chroma_minus8 + 7, kSps, "0 to BitDepthC - 1 (PcmBitDepthC at most BitDepthC)",
                {{"BitDepthC", chroma_minus8 + 8}}));
    const int64_t min_cb5 = b.min_cb < 5 ? b.min_cb : 5;
    const int64_t log2_min_ipcm =
        static_cast<int64_t>(r.ue("log2_min_pcm_luma_coding_block_size_minus3",
                                  derived(min_cb5 - 3, ctb5 - 3, kSps,
                                          "Min( MinCbLog2SizeY, 5 ) - 3 to Min( CtbLog2SizeY, 5 ) "
                                          "- 3",
                                          cb))) +
        3;
    r.ue("log2_diff_max_min_pcm_luma_coding_block_size",
         derived(0, ctb5 - log2_min_ipcm, kSps, "0 to Min( CtbLog2SizeY, 5 ) - Log2MinIpcmCbSizeY",
                 {{"CtbLog2SizeY", b.ctb}, {"Log2MinIpcmCbSizeY", log2_min_ipcm}}));
    r.flag("pcm_loop_filter_disabled_flag");
  }
  const uint64_t sets = r.ue("num_short_term_ref_pic_sets", range(0, 64, kSps, Next::kStop));
  // st_ref_pic_set( ) counts its pictures against the highest sub-layer's DPB size.
  const int64_t dpb_minus1 =
      r.syntax().value_or(at("sps_max_dec_pic_buffering_minus1", sub_layers), 0);
  std::vector<ShortTermRps> done;
  for (uint64_t i = 0; i < sets && r.ok(); ++i) st_ref_pic_set(r, i, dpb_minus1, &done);
  if (r.flag("long_term_ref_pics_present_flag")) {
    const uint64_t lt = r.ue("num_long_term_ref_pics_sps", range(0, 32, kSps, Next::kStop));
    for (uint64_t i = 0; i < lt && r.ok(); ++i) {
      r.u(at("lt_ref_pic_poc_lsb_sps", i), static_cast<unsigned>(poc_lsb_minus4 + 4));
      r.flag(at("used_by_curr_pic_lt_sps_flag", i));
    }
  }
  r.flag("sps_temporal_mvp_enabled_flag");
  r.flag("strong_intra_smoothing_enabled_flag");
  if (r.flag("vui_parameters_present_flag")) vui_parameters(r, sub_layers);
  if (r.flag("sps_extension_present_flag")) {
    const bool range_ext = r.flag("sps_range_extension_flag");
    const bool multilayer = r.flag("sps_multilayer_extension_flag");
    const bool ext_3d = r.flag("sps_3d_extension_flag");
    const bool scc = r.flag("sps_scc_extension_flag");
    const bool more = r.u("sps_extension_4bits", 4) != 0;
    if (range_ext) {
      for (const char* name :
           {"transform_skip_rotation_enabled_flag", "transform_skip_context_enabled_flag",
            "implicit_rdpcm_enabled_flag", "explicit_rdpcm_enabled_flag",
            "extended_precision_processing_flag", "intra_smoothing_disabled_flag",
            "high_precision_offsets_enabled_flag", "persistent_rice_adaptation_enabled_flag",
            "cabac_bypass_alignment_enabled_flag"}) {
        r.flag(name);
      }
    }
    if (multilayer) r.flag("inter_view_mv_vert_constraint_flag");
    if (ext_3d) {
      r.not_followed("sps_3d_extension( )");
      return;
    }
    if (scc) {
      r.not_followed("sps_scc_extension( )");
      return;
    }
    if (more) {
      while (r.more_rbsp_data()) r.skip_bits(1);  // sps_extension_data_flag
    }
  }
  r.trailing_bits("7.3.2.11");
}

void read_hevc_pps(Reader& r, const Syntax* sps) {
  r.ue("pps_pic_parameter_set_id", range(0, 63, kPps));
  r.ue("pps_seq_parameter_set_id", range(0, 15, kPps));
  r.flag("dependent_slice_segments_enabled_flag");
  r.flag("output_flag_present_flag");
  r.u("num_extra_slice_header_bits", 3);
  r.flag("sign_data_hiding_enabled_flag");
  r.flag("cabac_init_present_flag");
  r.ue("num_ref_idx_l0_default_active_minus1", range(0, 14, kPps));
  r.ue("num_ref_idx_l1_default_active_minus1", range(0, 14, kPps));
  // What the SPS fixes: QpBdOffsetY, the CTB size and the picture size in CTBs.
  const int64_t luma_minus8 = sps ? sps->value_or("bit_depth_luma_minus8", 0) : 0;
  const int64_t chroma_minus8 = sps ? sps->value_or("bit_depth_chroma_minus8", 0) : 0;
  const int64_t min_cb = sps ? sps->value_or("log2_min_luma_coding_block_size_minus3", 0) + 3 : 3;
  const int64_t diff_cb = sps ? sps->value_or("log2_diff_max_min_luma_coding_block_size", 0) : 0;
  const int64_t ctb = min_cb + diff_cb;
  const bool sizes_known = sps && sps->has("pic_width_in_luma_samples") &&
                           sps->has("log2_diff_max_min_luma_coding_block_size") && ctb < 16;
  int64_t width_ctbs = -1, height_ctbs = -1;
  if (sizes_known) {
    const int64_t ctb_size = int64_t{1} << ctb;
    width_ctbs = (*sps->get("pic_width_in_luma_samples") + ctb_size - 1) / ctb_size;
    height_ctbs = (sps->value_or("pic_height_in_luma_samples", 0) + ctb_size - 1) / ctb_size;
  }
  r.se("init_qp_minus26", derived(-(26 + 6 * luma_minus8), 25, kPps, "-(26 + QpBdOffsetY) to +25",
                                  {{"QpBdOffsetY", 6 * luma_minus8}}));
  r.flag("constrained_intra_pred_flag");
  const bool transform_skip = r.flag("transform_skip_enabled_flag");
  if (r.flag("cu_qp_delta_enabled_flag")) {
    if (sps) {
      r.ue("diff_cu_qp_delta_depth",
           derived(0, diff_cb, kPps, "0 to log2_diff_max_min_luma_coding_block_size",
                   {{"log2_diff_max_min_luma_coding_block_size", diff_cb}}));
    } else {
      r.ue("diff_cu_qp_delta_depth");
    }
  }
  r.se("pps_cb_qp_offset", range(-12, 12, kPps));
  r.se("pps_cr_qp_offset", range(-12, 12, kPps));
  r.flag("pps_slice_chroma_qp_offsets_present_flag");
  r.flag("weighted_pred_flag");
  r.flag("weighted_bipred_flag");
  r.flag("transquant_bypass_enabled_flag");
  const bool tiles = r.flag("tiles_enabled_flag");
  r.flag("entropy_coding_sync_enabled_flag");
  if (tiles) {
    uint64_t cols = 0, rows = 0;
    if (sizes_known) {
      cols = r.ue("num_tile_columns_minus1",
                  derived(0, width_ctbs - 1, kPps, "0 to PicWidthInCtbsY - 1",
                          {{"PicWidthInCtbsY", width_ctbs}}, Next::kStop));
      rows = r.ue("num_tile_rows_minus1",
                  derived(0, height_ctbs - 1, kPps, "0 to PicHeightInCtbsY - 1",
                          {{"PicHeightInCtbsY", height_ctbs}}, Next::kStop));
    } else {
      cols = r.ue("num_tile_columns_minus1");
      rows = r.ue("num_tile_rows_minus1");
    }
    if (r.ok() && cols == 0 && rows == 0) {
      r.issue({{"num_tile_columns_minus1", 0}, {"num_tile_rows_minus1", 0}},
              "when tiles_enabled_flag is 1, num_tile_columns_minus1 and num_tile_rows_minus1 "
              "shall not both be 0",
              kPps);
    }
    if (!r.flag("uniform_spacing_flag") && r.room_for(cols + rows, 1, "the tile sizes")) {
      int64_t sum = 0;
      for (uint64_t i = 0; i < cols && r.ok(); ++i) {
        sum += static_cast<int64_t>(r.ue(at("column_width_minus1", i))) + 1;
      }
      if (r.ok() && sizes_known && sum >= width_ctbs) {
        r.issue({{"sum of column_width_minus1[ i ] + 1", sum}, {"PicWidthInCtbsY", width_ctbs}},
                "the tile columns given shall leave at least one CTB column for the last", kPps);
      }
      sum = 0;
      for (uint64_t i = 0; i < rows && r.ok(); ++i) {
        sum += static_cast<int64_t>(r.ue(at("row_height_minus1", i))) + 1;
      }
      if (r.ok() && sizes_known && sum >= height_ctbs) {
        r.issue({{"sum of row_height_minus1[ i ] + 1", sum}, {"PicHeightInCtbsY", height_ctbs}},
                "the tile rows given shall leave at least one CTB row for the last", kPps);
      }
    }
    r.flag("loop_filter_across_tiles_enabled_flag");
  }
  r.flag("pps_loop_filter_across_slices_enabled_flag");
  if (r.flag("deblocking_filter_control_present_flag")) {
    r.flag("deblocking_filter_override_enabled_flag");
    if (!r.flag("pps_deblocking_filter_disabled_flag")) {
      r.se("pps_beta_offset_div2", range(-6, 6, kPps));
      r.se("pps_tc_offset_div2", range(-6, 6, kPps));
    }
  }
  if (r.flag("pps_scaling_list_data_present_flag")) scaling_list_data(r, "");
  r.flag("lists_modification_present_flag");
  if (sps) {
    r.ue("log2_parallel_merge_level_minus2",
         derived(0, ctb - 2, kPps, "0 to CtbLog2SizeY - 2", {{"CtbLog2SizeY", ctb}}));
  } else {
    r.ue("log2_parallel_merge_level_minus2");
  }
  r.flag("slice_segment_header_extension_present_flag");
  if (r.flag("pps_extension_present_flag")) {
    const bool range_ext = r.flag("pps_range_extension_flag");
    const bool multilayer = r.flag("pps_multilayer_extension_flag");
    const bool ext_3d = r.flag("pps_3d_extension_flag");
    const bool scc = r.flag("pps_scc_extension_flag");
    const bool more = r.u("pps_extension_4bits", 4) != 0;
    if (range_ext) {
      if (transform_skip) r.ue("log2_max_transform_skip_block_size_minus2");
      r.flag("cross_component_prediction_enabled_flag");
      if (r.flag("chroma_qp_offset_list_enabled_flag")) {
        r.ue("diff_cu_chroma_qp_offset_depth");
        const uint64_t len =
            r.ue("chroma_qp_offset_list_len_minus1", range(0, 5, kPpsRange, Next::kStop));
        for (uint64_t i = 0; i <= len && r.ok(); ++i) {
          r.se(at("cb_qp_offset_list", i), range(-12, 12, kPpsRange));
          r.se(at("cr_qp_offset_list", i), range(-12, 12, kPpsRange));
        }
      }
      const int64_t luma_max = luma_minus8 + 8 > 10 ? luma_minus8 - 2 : 0;
      const int64_t chroma_max = chroma_minus8 + 8 > 10 ? chroma_minus8 - 2 : 0;
      r.ue("log2_sao_offset_scale_luma",
           derived(0, luma_max, kPpsRange, "0 to Max( 0, BitDepthY - 10 )",
                   {{"BitDepthY", luma_minus8 + 8}}));
      r.ue("log2_sao_offset_scale_chroma",
           derived(0, chroma_max, kPpsRange, "0 to Max( 0, BitDepthC - 10 )",
                   {{"BitDepthC", chroma_minus8 + 8}}));
    }
    if (multilayer) {
      r.not_followed("pps_multilayer_extension( )");
      return;
    }
    if (ext_3d) {
      r.not_followed("pps_3d_extension( )");
      return;
    }
    if (scc) {
      r.not_followed("pps_scc_extension( )");
      return;
    }
    if (more) {
      while (r.more_rbsp_data()) r.skip_bits(1);  // pps_extension_data_flag
    }
  }
  r.trailing_bits("7.3.2.11");
}

}  // namespace vtptool::checks
