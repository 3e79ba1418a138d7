// What the writers must put in each field of the H.264 and HEVC units, from the request alone:
// the model the conformance suite and the fuzzers compare the parsers' read-back with.
#ifndef VTPARAMGEN_TESTS_SUPPORT_UNIT_EXPECT_H_
#define VTPARAMGEN_TESTS_SUPPORT_UNIT_EXPECT_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vtptest {

using Fields = std::map<std::string, int64_t>;

// --- H.264 -----------------------------------------------------------------------------------

inline uint64_t h264_mbs(uint32_t samples) {
  return samples == 0 ? 1 : (uint64_t{samples} + 15) / 16;
}
// Rows and columns below the next multiple of 16 (0 samples code as 16).
inline uint32_t h264_pad(uint32_t samples) {
  return static_cast<uint32_t>(h264_mbs(samples) * 16 - (samples == 0 ? 16 : samples));
}

inline bool h264_profile_supported(uint32_t p) {
  return p == 1 || p == 4 || p == 16;
}
inline uint32_t h264_profile_idc(uint32_t p) {
  return p == 1 ? 66 : p == 4 ? 77 : 100;
}
inline bool h264_level_supported(uint32_t l) {
  return l >= 2 && l <= 14;
}
// Levels 1, 1b, 1.1 ... 4.1; 1b is level_idc 11 with constraint_set3_flag, or 9 when the
// driver's profile value is High (not an unsupported value that defaults to High).
inline uint32_t h264_level_idc(uint32_t level, uint32_t profile) {
  static const uint32_t kIdc[] = {10, 11, 11, 12, 13, 20, 21, 22, 30, 31, 32, 40, 41};
  if (!h264_level_supported(level)) return 31;
  if (level == 3 && profile == 16) return 9;
  return kIdc[level - 2];
}

struct H264Expect {
  Fields sps, pps;
  // Fields a syntax reader must not find: the High-profile tail of a Main PPS.
  std::vector<std::string> pps_absent;
  int64_t display_width, display_height;
};

// The units of a request: profile and level as the driver passes them, width and height as
// meant (after the swap flag).
inline H264Expect h264_expect(uint32_t profile, uint32_t level, uint32_t w, uint32_t h) {
  H264Expect e;
  const bool baseline_or_main = profile == 1 || profile == 4;
  const uint32_t pad_w = h264_pad(w), pad_h = h264_pad(h);
  e.sps = {
      {"profile_idc", h264_profile_idc(profile)},
      {"constraint_set0_flag", profile == 1},
      {"constraint_set1_flag", baseline_or_main},
      {"constraint_set2_flag", 0},
      {"constraint_set3_flag", level == 3},
      {"constraint_set4_flag", !baseline_or_main},
      {"constraint_set5_flag", !baseline_or_main},
      {"level_idc", h264_level_idc(level, profile)},
      {"seq_parameter_set_id", 0},
      {"log2_max_frame_num_minus4", 12},
      {"pic_order_cnt_type", 0},
      {"log2_max_pic_order_cnt_lsb_minus4", 12},
      {"max_num_ref_frames", 1},
      {"gaps_in_frame_num_allowed_flag", 0},
      {"pic_width_in_mbs_minus1", static_cast<int64_t>(h264_mbs(w) - 1)},
      {"pic_height_in_map_units_minus1", static_cast<int64_t>(h264_mbs(h) - 1)},
      {"frame_mbs_only_flag", 1},
      {"direct_8x8_inference_flag", 1},
      {"frame_cropping_flag", pad_w != 0 || pad_h != 0},
      // The VUI: BT.601 colour, no timing, bitstream restrictions for one reordered frame.
      {"vui_parameters_present_flag", 1},
      {"aspect_ratio_info_present_flag", 0},
      {"overscan_info_present_flag", 0},
      {"video_signal_type_present_flag", 1},
      {"video_format", 5},
      {"video_full_range_flag", 0},
      {"colour_description_present_flag", 1},
      {"colour_primaries", 5},
      {"transfer_characteristics", 2},
      {"matrix_coefficients", 2},
      {"chroma_loc_info_present_flag", 0},
      {"timing_info_present_flag", 0},
      {"nal_hrd_parameters_present_flag", 0},
      {"vcl_hrd_parameters_present_flag", 0},
      {"pic_struct_present_flag", 0},
      {"bitstream_restriction_flag", 1},
      {"motion_vectors_over_pic_boundaries_flag", 1},
      {"max_bytes_per_pic_denom", 0},
      {"max_bits_per_mb_denom", 0},
      {"log2_max_mv_length_horizontal", 16},
      {"log2_max_mv_length_vertical", 16},
      {"max_num_reorder_frames", 1},
      {"max_dec_frame_buffering", 2},
  };
  if (!baseline_or_main) {
    e.sps["chroma_format_idc"] = 1;
    e.sps["bit_depth_luma_minus8"] = 0;
    e.sps["bit_depth_chroma_minus8"] = 0;
  }
  if (pad_w != 0 || pad_h != 0) {
    e.sps["frame_crop_left_offset"] = 0;
    e.sps["frame_crop_right_offset"] = static_cast<int64_t>(pad_w / 2);
    e.sps["frame_crop_top_offset"] = 0;
    e.sps["frame_crop_bottom_offset"] = static_cast<int64_t>(pad_h / 2);
  }
  // An odd dimension is announced one sample larger (crop units of two); 0 codes as 16.
  e.display_width = w == 0 ? 16 : int64_t{w} + (w & 1);
  e.display_height = h == 0 ? 16 : int64_t{h} + (h & 1);

  const bool cabac = profile != 1;
  e.pps = {
      {"pic_parameter_set_id", 0},
      {"seq_parameter_set_id", 0},
      {"entropy_coding_mode_flag", cabac},
      {"bottom_field_pic_order_in_frame_present_flag", 0},
      {"num_slice_groups_minus1", 0},
      {"num_ref_idx_l0_default_active_minus1", 1},
      {"num_ref_idx_l1_default_active_minus1", 1},
      {"weighted_pred_flag", 0},
      {"weighted_bipred_idc", 0},
      {"pic_init_qp_minus26", 0},
      {"pic_init_qs_minus26", 0},
      {"chroma_qp_index_offset", 0},
      {"deblocking_filter_control_present_flag", 1},
      {"constrained_intra_pred_flag", 0},
      {"redundant_pic_cnt_present_flag", 0},
  };
  if (cabac && profile != 4) {
    // High and every unsupported value (written as High).
    e.pps["transform_8x8_mode_flag"] = 1;
    e.pps["pic_scaling_matrix_present_flag"] = 0;
    e.pps["second_chroma_qp_index_offset"] = 0;
  } else if (cabac) {
    // Main: the unit ends after redundant_pic_cnt_present_flag (see the Main test below).
    e.pps_absent = {"transform_8x8_mode_flag", "pic_scaling_matrix_present_flag",
                    "second_chroma_qp_index_offset"};
  }
  return e;
}

// --- HEVC ------------------------------------------------------------------------------------

inline uint32_t hevc_level_idc(uint32_t level) {
  static const std::pair<uint32_t, uint32_t> kLevels[] = {
      {2, 30},   {7, 60},   {8, 63},   {10, 90},  {11, 93},
      {13, 120}, {14, 123}, {16, 150}, {17, 153}, {22, 180}};
  for (const auto& l : kLevels) {
    if (l.first == level) return l.second;
  }
  return 93;
}
// The coded dimension (whole 16-sample blocks, at most 65520) and its conformance-window offset
// in units of two samples.
inline uint32_t hevc_coded(uint32_t d) {
  return d > 65520 ? 65520 : static_cast<uint32_t>((uint64_t{d} + 15) / 16 * 16);
}
inline uint32_t hevc_offset(uint32_t d) {
  return d > 65520 ? 0 : (hevc_coded(d) - d) / 2;
}
// FFmpeg's and GStreamer's HEVC parsers both read coded sizes from 1 to 16888 samples (the
// largest any level allows); the writer codes 0 as 0 and 16881 and more as 16896 or more.
inline bool hevc_parsers_read(uint32_t w, uint32_t h) {
  return hevc_coded(w) >= 1 && hevc_coded(w) <= 16888 && hevc_coded(h) >= 1 &&
         hevc_coded(h) <= 16888;
}

struct HevcExpect {
  Fields vps, sps, pps;
  int64_t display_width, display_height;
};

// The units of a request: width and height as meant (after the swap flag).
inline HevcExpect hevc_expect(uint32_t level, uint32_t w, uint32_t h) {
  Fields ptl = {{"general_profile_space", 0},
                {"general_tier_flag", 0},
                {"general_profile_idc", 1},
                {"general_progressive_source_flag", 0},
                {"general_interlaced_source_flag", 0},
                {"general_non_packed_constraint_flag", 0},
                {"general_frame_only_constraint_flag", 0},
                {"general_level_idc", hevc_level_idc(level)}};
  for (int i = 0; i < 32; ++i) {
    ptl["general_profile_compatibility_flag[" + std::to_string(i) + "]"] = (i == 1 || i == 2);
  }
  HevcExpect e;
  e.vps = ptl;
  e.vps.insert({{"vps_video_parameter_set_id", 0},
                {"vps_base_layer_internal_flag", 1},
                {"vps_base_layer_available_flag", 1},
                {"vps_max_layers_minus1", 0},
                {"vps_max_sub_layers_minus1", 0},
                {"vps_temporal_id_nesting_flag", 1},
                {"vps_sub_layer_ordering_info_present_flag", 1},
                {"vps_max_dec_pic_buffering_minus1[0]", 1},
                {"vps_max_num_reorder_pics[0]", 0},
                {"vps_max_latency_increase_plus1[0]", 0},
                {"vps_max_layer_id", 0},
                {"vps_num_layer_sets_minus1", 0},
                {"vps_timing_info_present_flag", 0}});
  e.sps = ptl;
  e.sps.insert({{"sps_video_parameter_set_id", 0},
                {"sps_temporal_id_nesting_flag", 1},
                {"sps_seq_parameter_set_id", 0},
                {"chroma_format_idc", 1},
                {"pic_width_in_luma_samples", hevc_coded(w)},
                {"pic_height_in_luma_samples", hevc_coded(h)},
                {"conformance_window_flag", 1},
                {"conf_win_left_offset", 0},
                {"conf_win_right_offset", hevc_offset(w)},
                {"conf_win_top_offset", 0},
                {"conf_win_bottom_offset", hevc_offset(h)},
                {"bit_depth_luma_minus8", 0},
                {"bit_depth_chroma_minus8", 0},
                {"log2_max_pic_order_cnt_lsb_minus4", 4},
                {"sps_max_dec_pic_buffering_minus1[0]", 1},
                {"sps_max_num_reorder_pics[0]", 0},
                {"sps_max_latency_increase_plus1[0]", 0},
                {"log2_min_luma_coding_block_size_minus3", 1},
                {"log2_diff_max_min_luma_coding_block_size", 1},
                {"log2_min_luma_transform_block_size_minus2", 1},
                {"log2_diff_max_min_luma_transform_block_size", 1},
                {"max_transform_hierarchy_depth_inter", 1},
                {"max_transform_hierarchy_depth_intra", 0},
                {"scaling_list_enabled_flag", 0},
                {"amp_enabled_flag", 0},
                {"sample_adaptive_offset_enabled_flag", 1},
                {"pcm_enabled_flag", 0},
                {"num_short_term_ref_pic_sets", 1},
                {"num_negative_pics", 1},
                {"num_positive_pics", 0},
                {"long_term_ref_pics_present_flag", 0},
                {"sps_temporal_mvp_enabled_flag", 1},
                {"strong_intra_smoothing_enabled_flag", 1},
                {"vui_parameters_present_flag", 0},
                {"sps_extension_present_flag", 0}});
  e.pps = {{"pps_pic_parameter_set_id", 0},
           {"pps_seq_parameter_set_id", 0},
           {"dependent_slice_segments_enabled_flag", 0},
           {"output_flag_present_flag", 0},
           {"num_extra_slice_header_bits", 0},
           {"sign_data_hiding_enabled_flag", 1},
           {"cabac_init_present_flag", 0},
           {"init_qp_minus26", 0},
           {"constrained_intra_pred_flag", 0},
           {"transform_skip_enabled_flag", 0},
           {"cu_qp_delta_enabled_flag", 1},
           {"diff_cu_qp_delta_depth", 0},
           {"pps_cb_qp_offset", 0},
           {"pps_cr_qp_offset", 0},
           {"weighted_pred_flag", 0},
           {"weighted_bipred_flag", 0},
           {"tiles_enabled_flag", 0},
           {"entropy_coding_sync_enabled_flag", 0},
           {"pps_loop_filter_across_slices_enabled_flag", 1},
           {"deblocking_filter_control_present_flag", 1},
           {"deblocking_filter_override_enabled_flag", 1},
           {"pps_deblocking_filter_disabled_flag", 0},
           {"log2_parallel_merge_level_minus2", 3}};
  e.display_width = int64_t{w} + (w & 1);
  e.display_height = int64_t{h} + (h & 1);
  return e;
}

}  // namespace vtptest

#endif  // VTPARAMGEN_TESTS_SUPPORT_UNIT_EXPECT_H_
