// The checker's H.264 rules, one hand-made unit each, put to the checker, to FFmpeg's
// trace_headers and to two decoders (FFmpeg's, in-process, and OpenH264). Each row states the
// clause the checker cites and what each other judge does with the unit: a judge that takes a
// unit the standard forbids is stated, not hidden.
#include <gtest/gtest.h>

#include "conformance/inspect_judges.h"
#include "far_end/h264_decoders.h"

namespace {

using namespace inspect_judges;  // the rows, their judges and with( )
using vtptest::units::concat;
using vtptest::units::h264_pps;
using vtptest::units::h264_sps;
using vtptest::units::Values;

// FFmpeg's decoder refuses by the errors and warnings it logs; OpenH264's by the errors it returns
// or logs.
Row row(const char* what, const Values& sps, const Values& pps, const char* clause,
        const char* element, Judge trace, Judge ffmpeg, Judge openh264) {
  return {what, concat({h264_sps(sps), h264_pps(pps)}), clause, element, trace, ffmpeg, openh264};
}

class H264Rule : public ::testing::TestWithParam<Row> {};

TEST_P(H264Rule, EachJudgeAsStated) {
  const Row& r = GetParam();
  const inspect_judges::Checked c = inspect_judges::check(vtptool::StreamCodec::kH264, r.stream);
  inspect_judges::expect_checker(c, r.clause, r.element, r.gst_refuses);

  std::string said;
  const Judge trace = inspect_judges::ffmpeg_trace_judge("h264", r.stream, &said);
  // Parameter sets alone give no picture: "no frame!" and the failed packet that goes with it
  // are what every row, conforming or not, gets; any other message is the decoder's word.
  const far_end::Decoded ff = far_end::decode_with_ffmpeg({r.stream});
  bool complained = false;
  for (const auto* lines : {&ff.errors, &ff.warnings}) {
    for (const std::string& m : *lines) {
      complained = complained || (m.find("no frame!") == std::string::npos &&
                                  m.find("avcodec_send_packet failed") == std::string::npos);
    }
  }
  const far_end::Decoded oh = far_end::decode_with_openh264({r.stream});
  const std::string got = inspect_judges::verdicts(
      trace, complained ? kRefuses : kTakes, "OpenH264", oh.errors.empty() ? kTakes : kRefuses);
  const std::string want = inspect_judges::verdicts(r.trace, r.ffmpeg, "OpenH264", r.decoder);
  EXPECT_EQ(got, want) << said << ff.report() << oh.report();
}

const Values kVui = {{"vui_parameters_present_flag", 1}};

INSTANTIATE_TEST_SUITE_P(
    Rules, H264Rule,
    ::testing::Values(
        row("conforming_baseline", {}, {}, "", "", kTakes, kTakes, kTakes),
        row("conforming_high_vui", {{"profile_idc", 100}, {"vui_parameters_present_flag", 1}},
            {{"entropy_coding_mode_flag", 1}, {"transform_8x8_mode_flag", 1}}, "", "", kTakes,
            kTakes, kTakes),
        // NAL unit header and RBSP (7.4.1, 7.3.2.11)
        row("forbidden_zero_bit", {{"nal_header", 0xe7}}, {}, "7.4.1", "forbidden_zero_bit",
            kRefuses, kRefuses, kRefuses),
        row("nal_ref_idc_0_for_an_sps", {{"nal_header", 0x07}}, {}, "7.4.1", "nal_ref_idc", kTakes,
            kTakes, kTakes),
        row("bytes_after_the_trailing_bits", {{"extra_bytes", 2}}, {}, "7.3.2.11",
            "bytes after rbsp_trailing_bits( )", kTakes, kTakes, kTakes),
        row("no_rbsp_stop_one_bit", with(kVui, {{"no_trailing_bits", 1}}), {}, "7.3.2.11",
            "rbsp_stop_one_bit", kRefuses, kRefuses, kTakes),
        // SPS ranges (7.4.2.1.1)
        row("reserved_zero_2bits", {{"reserved_zero_2bits", 2}}, {}, "7.4.2.1.1",
            "reserved_zero_2bits", kRefuses, kTakes, kTakes),
        row("seq_parameter_set_id_32", {{"seq_parameter_set_id", 32}},
            {{"seq_parameter_set_id", 32}}, "7.4.2", "seq_parameter_set_id", kRefuses, kTakes,
            kRefuses),
        row("chroma_format_idc_4", {{"profile_idc", 244}, {"chroma_format_idc", 4}}, {},
            "7.4.2.1.1", "chroma_format_idc", kRefuses, kRefuses, kRefuses),
        row("bit_depth_luma_minus8_7", {{"profile_idc", 244}, {"bit_depth_luma_minus8", 7}}, {},
            "7.4.2.1.1", "bit_depth_luma_minus8", kRefuses, kRefuses, kRefuses),
        row("delta_scale_200",
            {{"profile_idc", 100}, {"seq_scaling_matrix_present_flag", 1}, {"delta_scale", 200}},
            {}, "7.4.2.1.1.1", "scaling_list(0).delta_scale[0]", kRefuses, kRefuses, kRefuses),
        row("log2_max_frame_num_minus4_13", {{"log2_max_frame_num_minus4", 13}}, {}, "7.4.2.1.1",
            "log2_max_frame_num_minus4", kRefuses, kRefuses, kRefuses),
        row("pic_order_cnt_type_3", {{"pic_order_cnt_type", 3}}, {}, "7.4.2.1.1",
            "pic_order_cnt_type", kRefuses, kRefuses, kRefuses),
        row("log2_max_pic_order_cnt_lsb_minus4_13",
            {{"pic_order_cnt_type", 0}, {"log2_max_pic_order_cnt_lsb_minus4", 13}}, {}, "7.4.2.1.1",
            "log2_max_pic_order_cnt_lsb_minus4", kRefuses, kRefuses, kRefuses),
        row("max_num_ref_frames_17", {{"max_num_ref_frames", 17}}, {}, "7.4.2.1.1, A.3.1 item h",
            "max_num_ref_frames", kRefuses, kRefuses, kRefuses),
        row("crop_outside_the_picture",
            {{"frame_cropping_flag", 1}, {"frame_crop_right_offset", 400}}, {}, "7.4.2.1.1",
            "frame_crop_right_offset", kTakes, kRefuses, kRefuses),
        row("crop_outside_the_picture_vertically",
            {{"frame_cropping_flag", 1},
             {"frame_crop_top_offset", 120},
             {"frame_crop_bottom_offset", 120}},
            {}, "7.4.2.1.1", "frame_crop_top_offset", kTakes, kRefuses, kTakes),
        row("fields_without_direct_8x8_inference",
            {{"profile_idc", 77},
             {"level_idc", 21},
             {"frame_mbs_only_flag", 0},
             {"pic_width_in_mbs_minus1", 21},
             {"pic_height_in_map_units_minus1", 8},
             {"direct_8x8_inference_flag", 0}},
            {}, "7.4.2.1.1", "direct_8x8_inference_flag", kTakes, kTakes, kRefuses),
        // VUI and HRD (E.2.1, E.2.2)
        row("aspect_ratio_idc_17",
            with(kVui, {{"aspect_ratio_info_present_flag", 1}, {"aspect_ratio_idc", 17}}), {},
            "E.2.1", "aspect_ratio_idc", kTakes, kRefuses, kTakes),
        row("aspect_ratio_idc_254",
            with(kVui, {{"aspect_ratio_info_present_flag", 1}, {"aspect_ratio_idc", 254}}), {},
            "E.2.1", "aspect_ratio_idc", kTakes, kRefuses, kTakes),
        row("conforming_aspect_ratio_idc_16",
            with(kVui, {{"aspect_ratio_info_present_flag", 1}, {"aspect_ratio_idc", 16}}), {}, "",
            "", kTakes, kTakes, kTakes),
        row("max_num_reorder_frames_above_max_dec_frame_buffering",
            with(kVui, {{"max_num_reorder_frames", 2}, {"max_dec_frame_buffering", 1}}), {},
            "E.2.1", "max_num_reorder_frames", kTakes, kTakes, kTakes),
        row("max_dec_frame_buffering_below_max_num_ref_frames",
            with(kVui, {{"max_num_ref_frames", 2}, {"max_dec_frame_buffering", 1}}), {}, "E.2.1",
            "max_dec_frame_buffering", kTakes, kTakes, kTakes),
        row("log2_max_mv_length_horizontal_17", with(kVui, {{"log2_max_mv_length_horizontal", 17}}),
            {}, "E.2.1", "log2_max_mv_length_horizontal", kRefuses, kTakes, kTakes),
        row("max_bytes_per_pic_denom_17", with(kVui, {{"max_bytes_per_pic_denom", 17}}), {},
            "E.2.1", "max_bytes_per_pic_denom", kRefuses, kTakes, kTakes),
        row("time_scale_0", with(kVui, {{"timing_info_present_flag", 1}, {"time_scale", 0}}), {},
            "E.2.1", "time_scale", kRefuses, kRefuses, kTakes),
        row("cpb_cnt_minus1_32",
            with(kVui, {{"nal_hrd_parameters_present_flag", 1}, {"nal_hrd.cpb_cnt_minus1", 32}}),
            {}, "E.2.2", "nal_hrd.cpb_cnt_minus1", kRefuses, kTakes, kTakes),
        row("low_delay_with_two_cpbs",
            with(kVui, {{"nal_hrd_parameters_present_flag", 1},
                        {"nal_hrd.cpb_cnt_minus1", 1},
                        {"nal_hrd.bit_rate_value_minus1[1]", 19999},
                        {"low_delay_hrd_flag", 1}}),
            {}, "E.2.2", "nal_hrd.cpb_cnt_minus1", kTakes, kTakes, kRefuses),
        // PPS ranges (7.4.2.2) and references
        row("pps_of_an_absent_sps", {}, {{"seq_parameter_set_id", 1}}, "7.4.2.2",
            "seq_parameter_set_id", kRefuses, kRefuses, kTakes),
        row("pic_init_qp_minus26_-27", {}, {{"pic_init_qp_minus26", -27}}, "7.4.2.2",
            "pic_init_qp_minus26", kRefuses, kTakes, kRefuses),
        row("chroma_qp_index_offset_13", {}, {{"chroma_qp_index_offset", 13}}, "7.4.2.2",
            "chroma_qp_index_offset", kRefuses, kTakes, kRefuses),
        row("num_ref_idx_l0_default_active_minus1_32", {},
            {{"num_ref_idx_l0_default_active_minus1", 32}}, "7.4.2.2",
            "num_ref_idx_l0_default_active_minus1", kRefuses, kRefuses, kRefuses),
        row("weighted_bipred_idc_3", {{"profile_idc", 77}}, {{"weighted_bipred_idc", 3}}, "7.4.2.2",
            "weighted_bipred_idc", kRefuses, kTakes, kTakes),
        // What the constraint flags promise and reserve (7.4.2.1.1)
        row("constraint_set3_flag_outside_level_1b",
            {{"profile_idc", 77}, {"constraint_set3_flag", 1}}, {}, "7.4.2.1.1",
            "constraint_set3_flag", kTakes, kTakes, kTakes),
        row("constraint_set4_flag_in_baseline", {{"constraint_set4_flag", 1}}, {}, "7.4.2.1.1",
            "constraint_set4_flag", kTakes, kTakes, kTakes),
        row("constraint_set4_flag_with_fields",
            {{"profile_idc", 77},
             {"level_idc", 30},
             {"constraint_set4_flag", 1},
             {"frame_mbs_only_flag", 0},
             {"pic_height_in_map_units_minus1", 14}},
            {}, "7.4.2.1.1", "frame_mbs_only_flag", kTakes, kTakes, kRefuses),
        row("constraint_set0_flag_of_main_with_cabac",
            {{"profile_idc", 77}, {"constraint_set0_flag", 1}, {"constraint_set1_flag", 1}},
            {{"entropy_coding_mode_flag", 1}}, "A.2.1", "entropy_coding_mode_flag", kTakes, kTakes,
            kTakes),
        row("constraint_set3_flag_of_high_with_references",
            {{"profile_idc", 100},
             {"level_idc", 9},
             {"constraint_set3_flag", 1},
             {"pic_width_in_mbs_minus1", 10},
             {"pic_height_in_map_units_minus1", 8}},
            {}, "A.2.8", "max_num_ref_frames", kTakes, kTakes, kTakes),
        // Profiles (A.2)
        row("baseline_with_cabac", {}, {{"entropy_coding_mode_flag", 1}}, "A.2.1",
            "entropy_coding_mode_flag", kTakes, kTakes, kTakes),
        row("baseline_with_weighted_prediction", {{"constraint_set1_flag", 0}},
            {{"weighted_pred_flag", 1}}, "A.2.1", "weighted_pred_flag", kTakes, kTakes, kTakes),
        row("baseline_with_field_coding",
            {{"constraint_set1_flag", 0},
             {"level_idc", 30},
             {"frame_mbs_only_flag", 0},
             {"pic_height_in_map_units_minus1", 14}},
            {}, "A.2.1", "frame_mbs_only_flag", kTakes, kTakes, kRefuses),
        row("baseline_with_the_high_pps_fields", {{"constraint_set1_flag", 0}},
            {{"transform_8x8_mode_flag", 0}}, "A.2.1", "transform_8x8_mode_flag", kTakes, kTakes,
            kTakes),
        row("constrained_baseline_with_slice_groups", {}, {{"num_slice_groups_minus1", 1}}, "A.2.2",
            "num_slice_groups_minus1", kTakes, kRefuses, kTakes),
        row("main_with_slice_groups", {{"profile_idc", 77}}, {{"num_slice_groups_minus1", 1}},
            "A.2.2", "num_slice_groups_minus1", kTakes, kRefuses, kTakes),
        row("main_with_the_high_pps_fields", {{"profile_idc", 77}},
            {{"transform_8x8_mode_flag", 1}}, "A.2.2", "transform_8x8_mode_flag", kTakes, kTakes,
            kTakes),
        row("main_with_redundant_pictures", {{"profile_idc", 77}},
            {{"redundant_pic_cnt_present_flag", 1}}, "A.2.2", "redundant_pic_cnt_present_flag",
            kTakes, kTakes, kTakes),
        row("high_with_10_bits", {{"profile_idc", 100}, {"bit_depth_luma_minus8", 2}}, {}, "A.2.4",
            "bit_depth_luma_minus8", kTakes, kRefuses, kRefuses),
        row("high_with_4_2_2", {{"profile_idc", 100}, {"chroma_format_idc", 2}}, {}, "A.2.4",
            "chroma_format_idc", kTakes, kTakes, kRefuses),
        // Levels (A.3)
        row("level_1b_spelled_9_in_baseline",
            {{"level_idc", 9},
             {"pic_width_in_mbs_minus1", 10},
             {"pic_height_in_map_units_minus1", 8}},
            {}, "A.3.1", "level_idc", kTakes, kTakes, kTakes),
        row("level_idc_14", {{"level_idc", 14}}, {}, "A.3.1", "level_idc", kTakes, kTakes,
            kRefuses),
        row("frame_larger_than_MaxFS",
            {{"level_idc", 30},
             {"pic_width_in_mbs_minus1", 79},
             {"pic_height_in_map_units_minus1", 44}},
            {}, "A.3.1 item e", "PicWidthInMbs", kTakes, kTakes, kTakes),
        row("width_beyond_sqrt_8_MaxFS",
            {{"level_idc", 30},
             {"pic_width_in_mbs_minus1", 113},
             {"pic_height_in_map_units_minus1", 13}},
            {}, "A.3.1 item f", "PicWidthInMbs", kTakes, kTakes, kTakes),
        row("height_beyond_sqrt_8_MaxFS",
            {{"level_idc", 30},
             {"pic_width_in_mbs_minus1", 13},
             {"pic_height_in_map_units_minus1", 113}},
            {}, "A.3.1 item g", "FrameHeightInMbs", kTakes, kTakes, kTakes),
        row("max_dec_frame_buffering_above_MaxDpbFrames",
            with(kVui, {{"level_idc", 10},
                        {"pic_width_in_mbs_minus1", 10},
                        {"pic_height_in_map_units_minus1", 8},
                        {"max_dec_frame_buffering", 5}}),
            {}, "A.3.1 item h", "max_dec_frame_buffering", kTakes, kTakes, kTakes),
        row("nal_hrd_bit_rate_above_the_level",
            with(kVui, {{"level_idc", 30},
                        {"nal_hrd_parameters_present_flag", 1},
                        {"nal_hrd.bit_rate_value_minus1[0]", 199999}}),
            {}, "A.3.1 item j", "BitRate[ 0 ]", kTakes, kTakes, kTakes),
        row("fields_at_level_4_2_in_main",
            {{"profile_idc", 77},
             {"level_idc", 42},
             {"frame_mbs_only_flag", 0},
             {"pic_height_in_map_units_minus1", 14}},
            {}, "A.3.3 item d", "frame_mbs_only_flag", kTakes, kTakes, kRefuses),
        // A pic_init_qp_minus26 that only the wider range of a 10-bit SPS admits (QpBdOffsetY 12).
        row("pic_init_qp_minus26_-30_at_10_bits",
            {{"profile_idc", 110}, {"bit_depth_luma_minus8", 2}, {"bit_depth_chroma_minus8", 2}},
            {{"pic_init_qp_minus26", -30}}, "", "", kTakes, kTakes, kRefuses)),
    vtptest::WhatName());

}  // namespace
