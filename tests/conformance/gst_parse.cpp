#define GST_USE_UNSTABLE_API 1
#include "gst_parse.h"

#include <gst/codecparsers/gsth264parser.h>
#include <gst/codecparsers/gsth265parser.h>
#include <gst/gst.h>

#include <atomic>
#include <cstring>

namespace conformance {
namespace {

std::atomic<int> g_warnings{0};

void count_warnings(GstDebugCategory* category, GstDebugLevel level, const gchar*, const gchar*,
                    gint, GObject*, GstDebugMessage*, gpointer) {
  if (level <= GST_LEVEL_WARNING &&
      std::strncmp(gst_debug_category_get_name(category), "codecparsers", 12) == 0) {
    ++g_warnings;
  }
}

// The codecparsers' identify step over the whole of `unit`: whether it found a NAL unit there.
bool identified(GstH264NalParser* parser, const std::vector<uint8_t>& unit, GstH264NalUnit* nalu) {
  return gst_h264_parser_identify_nalu_unchecked(parser, unit.data(), 0, unit.size(), nalu) ==
         GST_H264_PARSER_OK;
}

bool identified(GstH265Parser* parser, const std::vector<uint8_t>& unit, GstH265NalUnit* nalu) {
  return gst_h265_parser_identify_nalu_unchecked(parser, unit.data(), 0, unit.size(), nalu) ==
         GST_H265_PARSER_OK;
}

}  // namespace

void gst_setup() {
  static bool done = false;
  if (done) return;
  done = true;
  gst_init(nullptr, nullptr);
  // (The names in parentheses call the functions, not their macros, which compare a function
  // pointer with a void pointer.)
  (gst_debug_remove_log_function)(gst_debug_log_default);
  (gst_debug_add_log_function)(count_warnings, nullptr, nullptr);
  gst_debug_set_threshold_from_string("codecparsers*:2", TRUE);
}

Parsed gst_parse_h264(const std::vector<uint8_t>& sps_unit, const std::vector<uint8_t>& pps_unit) {
  Parsed out;
  const int before = g_warnings.load();
  GstH264NalParser* parser = gst_h264_nal_parser_new();
  GstH264NalUnit nalu;
  GstH264SPS sps;
  std::memset(&sps, 0, sizeof sps);
  bool ok = identified(parser, sps_unit, &nalu) &&
            gst_h264_parser_parse_sps(parser, &nalu, &sps) == GST_H264_PARSER_OK;
  auto& f = out.fields;
  if (ok) {
    f["profile_idc"] = sps.profile_idc;
    f["constraint_set0_flag"] = sps.constraint_set0_flag;
    f["constraint_set1_flag"] = sps.constraint_set1_flag;
    f["constraint_set2_flag"] = sps.constraint_set2_flag;
    f["constraint_set3_flag"] = sps.constraint_set3_flag;
    f["constraint_set4_flag"] = sps.constraint_set4_flag;
    f["constraint_set5_flag"] = sps.constraint_set5_flag;
    f["level_idc"] = sps.level_idc;
    f["seq_parameter_set_id"] = sps.id;
    f["chroma_format_idc"] = sps.chroma_format_idc;
    f["bit_depth_luma_minus8"] = sps.bit_depth_luma_minus8;
    f["bit_depth_chroma_minus8"] = sps.bit_depth_chroma_minus8;
    f["log2_max_frame_num_minus4"] = sps.log2_max_frame_num_minus4;
    f["pic_order_cnt_type"] = sps.pic_order_cnt_type;
    f["log2_max_pic_order_cnt_lsb_minus4"] = sps.log2_max_pic_order_cnt_lsb_minus4;
    f["max_num_ref_frames"] = sps.num_ref_frames;
    f["gaps_in_frame_num_allowed_flag"] = sps.gaps_in_frame_num_value_allowed_flag;
    f["pic_width_in_mbs_minus1"] = sps.pic_width_in_mbs_minus1;
    f["pic_height_in_map_units_minus1"] = sps.pic_height_in_map_units_minus1;
    f["frame_mbs_only_flag"] = sps.frame_mbs_only_flag;
    f["direct_8x8_inference_flag"] = sps.direct_8x8_inference_flag;
    f["frame_cropping_flag"] = sps.frame_cropping_flag;
    if (sps.frame_cropping_flag) {
      f["frame_crop_left_offset"] = sps.frame_crop_left_offset;
      f["frame_crop_right_offset"] = sps.frame_crop_right_offset;
      f["frame_crop_top_offset"] = sps.frame_crop_top_offset;
      f["frame_crop_bottom_offset"] = sps.frame_crop_bottom_offset;
    }
    f["vui_parameters_present_flag"] = sps.vui_parameters_present_flag;
    const GstH264VUIParams& v = sps.vui_parameters;
    f["aspect_ratio_info_present_flag"] = v.aspect_ratio_info_present_flag;
    f["overscan_info_present_flag"] = v.overscan_info_present_flag;
    f["video_signal_type_present_flag"] = v.video_signal_type_present_flag;
    f["video_format"] = v.video_format;
    f["video_full_range_flag"] = v.video_full_range_flag;
    f["colour_description_present_flag"] = v.colour_description_present_flag;
    f["colour_primaries"] = v.colour_primaries;
    f["transfer_characteristics"] = v.transfer_characteristics;
    f["matrix_coefficients"] = v.matrix_coefficients;
    f["chroma_loc_info_present_flag"] = v.chroma_loc_info_present_flag;
    f["timing_info_present_flag"] = v.timing_info_present_flag;
    f["nal_hrd_parameters_present_flag"] = v.nal_hrd_parameters_present_flag;
    f["vcl_hrd_parameters_present_flag"] = v.vcl_hrd_parameters_present_flag;
    f["pic_struct_present_flag"] = v.pic_struct_present_flag;
    f["bitstream_restriction_flag"] = v.bitstream_restriction_flag;
    f["motion_vectors_over_pic_boundaries_flag"] = v.motion_vectors_over_pic_boundaries_flag;
    f["max_bytes_per_pic_denom"] = v.max_bytes_per_pic_denom;
    f["max_bits_per_mb_denom"] = v.max_bits_per_mb_denom;
    f["log2_max_mv_length_horizontal"] = v.log2_max_mv_length_horizontal;
    f["log2_max_mv_length_vertical"] = v.log2_max_mv_length_vertical;
    f["max_num_reorder_frames"] = v.num_reorder_frames;
    f["max_dec_frame_buffering"] = v.max_dec_frame_buffering;
    out.display_width = sps.frame_cropping_flag ? sps.crop_rect_width : sps.width;
    out.display_height = sps.frame_cropping_flag ? sps.crop_rect_height : sps.height;
  }
  if (ok && !pps_unit.empty()) {
    GstH264PPS pps;
    std::memset(&pps, 0, sizeof pps);
    ok = identified(parser, pps_unit, &nalu) &&
         gst_h264_parser_parse_pps(parser, &nalu, &pps) == GST_H264_PARSER_OK;
    if (ok) {
      f["pic_parameter_set_id"] = pps.id;
      f["entropy_coding_mode_flag"] = pps.entropy_coding_mode_flag;
      f["bottom_field_pic_order_in_frame_present_flag"] = pps.pic_order_present_flag;
      f["num_slice_groups_minus1"] = pps.num_slice_groups_minus1;
      f["num_ref_idx_l0_default_active_minus1"] = pps.num_ref_idx_l0_active_minus1;
      f["num_ref_idx_l1_default_active_minus1"] = pps.num_ref_idx_l1_active_minus1;
      f["weighted_pred_flag"] = pps.weighted_pred_flag;
      f["weighted_bipred_idc"] = pps.weighted_bipred_idc;
      f["pic_init_qp_minus26"] = pps.pic_init_qp_minus26;
      f["pic_init_qs_minus26"] = pps.pic_init_qs_minus26;
      f["chroma_qp_index_offset"] = pps.chroma_qp_index_offset;
      f["deblocking_filter_control_present_flag"] = pps.deblocking_filter_control_present_flag;
      f["constrained_intra_pred_flag"] = pps.constrained_intra_pred_flag;
      f["redundant_pic_cnt_present_flag"] = pps.redundant_pic_cnt_present_flag;
      f["transform_8x8_mode_flag"] = pps.transform_8x8_mode_flag;
      f["pic_scaling_matrix_present_flag"] = pps.pic_scaling_matrix_present_flag;
      f["second_chroma_qp_index_offset"] = pps.second_chroma_qp_index_offset;
      gst_h264_pps_clear(&pps);
    }
  }
  gst_h264_sps_clear(&sps);
  gst_h264_nal_parser_free(parser);
  out.ok = ok;
  out.warnings = g_warnings.load() - before;
  return out;
}

namespace {

void ptl_fields(const GstH265ProfileTierLevel& p, std::map<std::string, int64_t>& f) {
  f["general_profile_space"] = p.profile_space;
  f["general_tier_flag"] = p.tier_flag;
  f["general_profile_idc"] = p.profile_idc;
  for (int i = 0; i < 32; ++i) {
    f["general_profile_compatibility_flag[" + std::to_string(i) + "]"] =
        p.profile_compatibility_flag[i];
  }
  f["general_progressive_source_flag"] = p.progressive_source_flag;
  f["general_interlaced_source_flag"] = p.interlaced_source_flag;
  f["general_non_packed_constraint_flag"] = p.non_packed_constraint_flag;
  f["general_frame_only_constraint_flag"] = p.frame_only_constraint_flag;
  f["general_level_idc"] = p.level_idc;
}

}  // namespace

Parsed gst_parse_hevc(const std::vector<uint8_t>& vps_unit, const std::vector<uint8_t>& sps_unit,
                      const std::vector<uint8_t>& pps_unit) {
  Parsed out;
  const int before = g_warnings.load();
  GstH265Parser* parser = gst_h265_parser_new();
  GstH265NalUnit nalu;
  auto& f = out.fields;
  bool ok = true;
  if (!vps_unit.empty()) {
    GstH265VPS vps;
    std::memset(&vps, 0, sizeof vps);
    ok = identified(parser, vps_unit, &nalu) &&
         gst_h265_parser_parse_vps(parser, &nalu, &vps) == GST_H265_PARSER_OK;
    if (ok) {
      f["vps_video_parameter_set_id"] = vps.id;
      f["vps_base_layer_internal_flag"] = vps.base_layer_internal_flag;
      f["vps_base_layer_available_flag"] = vps.base_layer_available_flag;
      f["vps_max_layers_minus1"] = vps.max_layers_minus1;
      f["vps_max_sub_layers_minus1"] = vps.max_sub_layers_minus1;
      f["vps_temporal_id_nesting_flag"] = vps.temporal_id_nesting_flag;
      f["vps_sub_layer_ordering_info_present_flag"] = vps.sub_layer_ordering_info_present_flag;
      f["vps_max_dec_pic_buffering_minus1[0]"] = vps.max_dec_pic_buffering_minus1[0];
      f["vps_max_num_reorder_pics[0]"] = vps.max_num_reorder_pics[0];
      f["vps_max_latency_increase_plus1[0]"] = vps.max_latency_increase_plus1[0];
      f["vps_max_layer_id"] = vps.max_layer_id;
      f["vps_num_layer_sets_minus1"] = vps.num_layer_sets_minus1;
      f["vps_timing_info_present_flag"] = vps.timing_info_present_flag;
      ptl_fields(vps.profile_tier_level, f);
    }
  }
  if (ok && !sps_unit.empty()) {
    GstH265SPS sps;
    std::memset(&sps, 0, sizeof sps);
    ok = identified(parser, sps_unit, &nalu) &&
         gst_h265_parser_parse_sps(parser, &nalu, &sps, TRUE) == GST_H265_PARSER_OK;
    if (ok) {
      f["sps_video_parameter_set_id"] = sps.vps_id;
      f["sps_seq_parameter_set_id"] = sps.id;
      f["sps_temporal_id_nesting_flag"] = sps.temporal_id_nesting_flag;
      ptl_fields(sps.profile_tier_level, f);
      f["chroma_format_idc"] = sps.chroma_format_idc;
      f["pic_width_in_luma_samples"] = sps.pic_width_in_luma_samples;
      f["pic_height_in_luma_samples"] = sps.pic_height_in_luma_samples;
      f["conformance_window_flag"] = sps.conformance_window_flag;
      f["conf_win_left_offset"] = sps.conf_win_left_offset;
      f["conf_win_right_offset"] = sps.conf_win_right_offset;
      f["conf_win_top_offset"] = sps.conf_win_top_offset;
      f["conf_win_bottom_offset"] = sps.conf_win_bottom_offset;
      f["bit_depth_luma_minus8"] = sps.bit_depth_luma_minus8;
      f["bit_depth_chroma_minus8"] = sps.bit_depth_chroma_minus8;
      f["log2_max_pic_order_cnt_lsb_minus4"] = sps.log2_max_pic_order_cnt_lsb_minus4;
      f["sps_max_dec_pic_buffering_minus1[0]"] = sps.max_dec_pic_buffering_minus1[0];
      f["sps_max_num_reorder_pics[0]"] = sps.max_num_reorder_pics[0];
      f["sps_max_latency_increase_plus1[0]"] = sps.max_latency_increase_plus1[0];
      f["log2_min_luma_coding_block_size_minus3"] = sps.log2_min_luma_coding_block_size_minus3;
      f["log2_diff_max_min_luma_coding_block_size"] = sps.log2_diff_max_min_luma_coding_block_size;
      f["log2_min_luma_transform_block_size_minus2"] = sps.log2_min_transform_block_size_minus2;
      f["log2_diff_max_min_luma_transform_block_size"] = sps.log2_diff_max_min_transform_block_size;
      f["max_transform_hierarchy_depth_inter"] = sps.max_transform_hierarchy_depth_inter;
      f["max_transform_hierarchy_depth_intra"] = sps.max_transform_hierarchy_depth_intra;
      f["scaling_list_enabled_flag"] = sps.scaling_list_enabled_flag;
      f["amp_enabled_flag"] = sps.amp_enabled_flag;
      f["sample_adaptive_offset_enabled_flag"] = sps.sample_adaptive_offset_enabled_flag;
      f["pcm_enabled_flag"] = sps.pcm_enabled_flag;
      f["num_short_term_ref_pic_sets"] = sps.num_short_term_ref_pic_sets;
      f["num_negative_pics"] = sps.short_term_ref_pic_set[0].NumNegativePics;
      f["num_positive_pics"] = sps.short_term_ref_pic_set[0].NumPositivePics;
      f["long_term_ref_pics_present_flag"] = sps.long_term_ref_pics_present_flag;
      f["sps_temporal_mvp_enabled_flag"] = sps.temporal_mvp_enabled_flag;
      f["strong_intra_smoothing_enabled_flag"] = sps.strong_intra_smoothing_enabled_flag;
      f["vui_parameters_present_flag"] = sps.vui_parameters_present_flag;
      f["sps_extension_present_flag"] = sps.sps_extension_flag;
      out.display_width = sps.conformance_window_flag ? sps.crop_rect_width : sps.width;
      out.display_height = sps.conformance_window_flag ? sps.crop_rect_height : sps.height;
    }
  }
  if (ok && !pps_unit.empty()) {
    GstH265PPS pps;
    std::memset(&pps, 0, sizeof pps);
    ok = identified(parser, pps_unit, &nalu) &&
         gst_h265_parser_parse_pps(parser, &nalu, &pps) == GST_H265_PARSER_OK;
    if (ok) {
      f["pps_pic_parameter_set_id"] = pps.id;
      f["pps_seq_parameter_set_id"] = pps.sps_id;
      f["dependent_slice_segments_enabled_flag"] = pps.dependent_slice_segments_enabled_flag;
      f["output_flag_present_flag"] = pps.output_flag_present_flag;
      f["num_extra_slice_header_bits"] = pps.num_extra_slice_header_bits;
      f["sign_data_hiding_enabled_flag"] = pps.sign_data_hiding_enabled_flag;
      f["cabac_init_present_flag"] = pps.cabac_init_present_flag;
      f["init_qp_minus26"] = pps.init_qp_minus26;
      f["constrained_intra_pred_flag"] = pps.constrained_intra_pred_flag;
      f["transform_skip_enabled_flag"] = pps.transform_skip_enabled_flag;
      f["cu_qp_delta_enabled_flag"] = pps.cu_qp_delta_enabled_flag;
      f["diff_cu_qp_delta_depth"] = pps.diff_cu_qp_delta_depth;
      f["pps_cb_qp_offset"] = pps.cb_qp_offset;
      f["pps_cr_qp_offset"] = pps.cr_qp_offset;
      f["weighted_pred_flag"] = pps.weighted_pred_flag;
      f["weighted_bipred_flag"] = pps.weighted_bipred_flag;
      f["tiles_enabled_flag"] = pps.tiles_enabled_flag;
      f["entropy_coding_sync_enabled_flag"] = pps.entropy_coding_sync_enabled_flag;
      f["pps_loop_filter_across_slices_enabled_flag"] = pps.loop_filter_across_slices_enabled_flag;
      f["deblocking_filter_control_present_flag"] = pps.deblocking_filter_control_present_flag;
      f["deblocking_filter_override_enabled_flag"] = pps.deblocking_filter_override_enabled_flag;
      f["pps_deblocking_filter_disabled_flag"] = pps.deblocking_filter_disabled_flag;
      f["log2_parallel_merge_level_minus2"] = pps.log2_parallel_merge_level_minus2;
    }
  }
  gst_h265_parser_free(parser);
  out.ok = ok;
  out.warnings = g_warnings.load() - before;
  return out;
}

}  // namespace conformance
