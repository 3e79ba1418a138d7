// The checker's HEVC rules, one hand-made unit each, put to the checker, to FFmpeg's
// trace_headers and to two decoders (FFmpeg's, in-process, and libde265). Each row states the
// clause the checker cites and what each other judge does with the units: a judge that takes
// a unit the standard forbids is stated, not hidden.
#include <gtest/gtest.h>

#include "conformance/inspect_judges.h"
#include "far_end/hevc_decoders.h"

namespace {

using namespace inspect_judges;  // the rows, their judges and with( )
using vtptest::units::concat;
using vtptest::units::hevc_pps;
using vtptest::units::hevc_sps;
using vtptest::units::hevc_vps;
using vtptest::units::Values;

// A VPS, SPS and PPS; the VPS's profile_tier_level follows the SPS's unless the row sets it.
Row row(const char* what, const Values& vps, const Values& sps, const Values& pps,
        const char* clause, const char* element, Judge trace, Judge ffmpeg, Judge libde265) {
  Values v = vps;
  for (const char* n : {"general_profile_idc", "general_level_idc", "general_tier_flag"}) {
    if (sps.count(n) != 0 && v.count(n) == 0) v[n] = sps.at(n);
  }
  return {
      what,    concat({hevc_vps(v), hevc_sps(sps), hevc_pps(pps)}), clause, element, trace, ffmpeg,
      libde265};
}

class HevcRule : public ::testing::TestWithParam<Row> {};

TEST_P(HevcRule, EachJudgeAsStated) {
  const Row& r = GetParam();
  const inspect_judges::Checked c = inspect_judges::check(vtptool::StreamCodec::kHevc, r.stream);
  inspect_judges::expect_checker(c, r.clause, r.element, r.gst_refuses, r.also);

  std::string said;
  const Judge trace = inspect_judges::ffmpeg_trace_judge("hevc", r.stream, &said);
  // Without a slice the decoders only read the parameter sets; every message is their word.
  const far_end::DecodeResult ff = far_end::decode_hevc(far_end::HevcDecoder::kFfmpeg, {r.stream});
  const far_end::DecodeResult de =
      far_end::decode_hevc(far_end::HevcDecoder::kLibde265, {r.stream});
  for (const auto& m : ff.messages) said += m + "\n";
  for (const auto& m : de.messages) said += m + "\n";
  const std::string got =
      inspect_judges::verdicts(trace, ff.messages.empty() ? kTakes : kRefuses, "libde265",
                               de.messages.empty() ? kTakes : kRefuses);
  const std::string want = inspect_judges::verdicts(r.trace, r.ffmpeg, "libde265", r.decoder);
  EXPECT_EQ(got, want) << said;
}

const Values kNone = {};
const Values kVui = {{"vui_parameters_present_flag", 1}};
// Main by general_profile_compatibility_flag[ 1 ] alone, general_profile_idc 0.
const Values kMainByFlag = {{"general_profile_idc", 0},
                            {"general_profile_compatibility_flag[0]", 0},
                            {"general_profile_compatibility_flag[1]", 1}};
const Values kNoProfile = {{"general_profile_idc", 0},
                           {"general_profile_compatibility_flag[0]", 0}};
// A NAL HRD of one CPB in the SPS's VUI: 640 kbit/s, a 640 kbit CPB.
const Values kHrd = {{"vui_parameters_present_flag", 1},
                     {"vui_timing_info_present_flag", 1},
                     {"vui_hrd_parameters_present_flag", 1}};

INSTANTIATE_TEST_SUITE_P(
    Rules, HevcRule,
    ::testing::Values(
        row("conforming_main", kNone, kNone, kNone, "", "", kTakes, kTakes, kTakes),
        row("conforming_main_with_vui_and_tiles", kNone,
            {{"vui_parameters_present_flag", 1},
             {"pic_width_in_luma_samples", 1280},
             {"pic_height_in_luma_samples", 720}},
            {{"tiles_enabled_flag", 1}}, "", "", kTakes, kTakes, kTakes),
        // NAL unit header and RBSP (7.4.2, 7.3.2.11)
        row("forbidden_zero_bit", kNone, {{"nal_header", 0xc201}}, kNone, "7.4.2.2",
            "forbidden_zero_bit", kRefuses, kRefuses, kTakes),
        row("nuh_temporal_id_plus1_0", kNone, {{"nal_header", 0x4200}}, kNone, "7.4.2.2",
            "nuh_temporal_id_plus1", kRefuses, kRefuses, kRefuses),
        row("temporal_id_of_an_sps", kNone, {{"nal_header", 0x4202}}, kNone, "7.4.2.2",
            "TemporalId", kTakes, kTakes, kTakes),
        row("bytes_after_the_trailing_bits", kNone, {{"extra_bytes", 2}}, kNone, "7.3.2.11",
            "bytes after rbsp_trailing_bits( )", kTakes, kTakes, kTakes),
        // VPS (7.4.3.1)
        row("vps_reserved_0xffff_16bits", {{"vps_reserved_0xffff_16bits", 0xfffe}}, kNone, kNone,
            "7.4.3.1", "vps_reserved_0xffff_16bits", kRefuses, kRefuses, kTakes),
        row("vps_max_sub_layers_minus1_7", {{"vps_max_sub_layers_minus1", 7}}, kNone, kNone,
            "7.4.3.1", "vps_max_sub_layers_minus1", kRefuses, kRefuses, kRefuses),
        // SPS ranges and sizes (7.4.3.2.1)
        row("sps_seq_parameter_set_id_16", kNone, {{"sps_seq_parameter_set_id", 16}},
            {{"pps_seq_parameter_set_id", 16}}, "7.4.3", "sps_seq_parameter_set_id", kRefuses,
            kRefuses, kRefuses),
        row("chroma_format_idc_4", kNone, {{"chroma_format_idc", 4}}, kNone, "7.4.3.2.1",
            "chroma_format_idc", kRefuses, kRefuses, kRefuses),
        row("bit_depth_luma_minus8_9", kNone, {{"bit_depth_luma_minus8", 9}}, kNone, "7.4.3.2.1",
            "bit_depth_luma_minus8", kRefuses, kRefuses, kRefuses),
        row("log2_max_pic_order_cnt_lsb_minus4_13", kNone,
            {{"log2_max_pic_order_cnt_lsb_minus4", 13}}, kNone, "7.4.3.2.1",
            "log2_max_pic_order_cnt_lsb_minus4", kRefuses, kRefuses, kRefuses),
        row("width_not_a_multiple_of_MinCbSizeY", kNone, {{"pic_width_in_luma_samples", 644}},
            kNone, "7.4.3.2.1", "pic_width_in_luma_samples", kRefuses, kRefuses, kRefuses),
        row("conformance_window_outside_the_picture", kNone,
            {{"conformance_window_flag", 1}, {"conf_win_right_offset", 320}}, kNone, "7.4.3.2.1",
            "conf_win_right_offset", kTakes, kRefuses, kTakes),
        row("sps_max_num_reorder_pics_above_the_dpb", kNone, {{"sps_max_num_reorder_pics[0]", 2}},
            kNone, "7.4.3.2.1", "sps_max_num_reorder_pics[0]", kRefuses, kRefuses, kTakes),
        // The SPS's value at most its VPS's: the VPS's breaks the same limit (7.4.3.1).
        and_also(row("dpb_larger_than_MaxDpbSize", {{"vps_max_dec_pic_buffering_minus1[0]", 6}},
                     {{"pic_width_in_luma_samples", 1280},
                      {"pic_height_in_luma_samples", 720},
                      {"sps_max_dec_pic_buffering_minus1[0]", 6}},
                     kNone, "7.4.3.2.1, A.4", "sps_max_dec_pic_buffering_minus1[0]", kTakes, kTakes,
                     kTakes),
                 "7.4.3.1, A.4"),
        row("vps_dpb_larger_than_MaxDpbSize", {{"vps_max_dec_pic_buffering_minus1[0]", 6}},
            {{"pic_width_in_luma_samples", 1280}, {"pic_height_in_luma_samples", 720}}, kNone,
            "7.4.3.1, A.4", "VPS vps_max_dec_pic_buffering_minus1[0]", kTakes, kTakes, kTakes),
        row("sps_dpb_larger_than_its_vps", kNone, {{"sps_max_dec_pic_buffering_minus1[0]", 2}},
            kNone, "7.4.3.2.1", "SPS sps_max_dec_pic_buffering_minus1[0]", kTakes, kTakes, kTakes),
        row("min_transform_block_as_large_as_min_coding_block", kNone,
            {{"log2_min_luma_transform_block_size_minus2", 1}}, kNone, "7.4.3.2.1",
            "log2_min_luma_transform_block_size_minus2", kRefuses, kRefuses, kRefuses),
        row("sps_temporal_id_nesting_flag_0_with_one_sub_layer", kNone,
            {{"sps_temporal_id_nesting_flag", 0}}, kNone, "7.4.3.2.1",
            "sps_temporal_id_nesting_flag", kRefuses, kTakes, kTakes),
        row("more_negative_pictures_than_the_dpb", kNone,
            {{"st_ref_pic_set(0).num_negative_pics", 2}}, kNone, "7.4.8",
            "st_ref_pic_set(0).num_negative_pics", kTakes, kTakes, kTakes),
        // VUI (E.3.1)
        row("log2_max_mv_length_horizontal_16", kNone,
            {{"vui_parameters_present_flag", 1}, {"log2_max_mv_length_horizontal", 16}}, kNone,
            "E.3.1", "log2_max_mv_length_horizontal", kTakes, kTakes, kRefuses),
        row("min_spatial_segmentation_idc_4096", kNone,
            {{"vui_parameters_present_flag", 1}, {"min_spatial_segmentation_idc", 4096}}, kNone,
            "E.3.1", "min_spatial_segmentation_idc", kRefuses, kTakes, kRefuses),
        // PPS (7.4.3.3.1) and references
        row("init_qp_minus26_-27", kNone, kNone, {{"init_qp_minus26", -27}}, "7.4.3.3.1",
            "init_qp_minus26", kRefuses, kTakes, kTakes),
        row("pps_cb_qp_offset_13", kNone, kNone, {{"pps_cb_qp_offset", 13}}, "7.4.3.3.1",
            "pps_cb_qp_offset", kRefuses, kRefuses, kTakes),
        row("num_ref_idx_l0_default_active_minus1_15", kNone, kNone,
            {{"num_ref_idx_l0_default_active_minus1", 15}}, "7.4.3.3.1",
            "num_ref_idx_l0_default_active_minus1", kRefuses, kTakes, kTakes),
        row("log2_parallel_merge_level_beyond_the_ctb", kNone, kNone,
            {{"log2_parallel_merge_level_minus2", 4}}, "7.4.3.3.1",
            "log2_parallel_merge_level_minus2", kRefuses, kTakes, kRefuses),
        row("pps_of_an_absent_sps", kNone, kNone, {{"pps_seq_parameter_set_id", 1}}, "7.4.3.3.1",
            "pps_seq_parameter_set_id", kRefuses, kRefuses, kRefuses),
        Row{"sps_of_an_absent_vps",
            concat({hevc_sps({{"sps_video_parameter_set_id", 1}}), hevc_pps()}), "7.4.3.2.1",
            "sps_video_parameter_set_id", kTakes, kRefuses, kTakes},
        row("vps_and_sps_disagree_on_the_level", {{"general_level_idc", 90}}, kNone, kNone, "7.4.4",
            "SPS general_level_idc", kTakes, kTakes, kTakes),
        // Profiles (A.3)
        row("ctb_of_128", kNone, {{"log2_diff_max_min_luma_coding_block_size", 4}}, kNone, "A.3.2",
            "CtbLog2SizeY", kRefuses, kRefuses, kRefuses),
        row("ctb_of_8", kNone,
            {{"log2_diff_max_min_luma_coding_block_size", 0},
             {"log2_diff_max_min_luma_transform_block_size", 1},
             {"max_transform_hierarchy_depth_inter", 0},
             {"max_transform_hierarchy_depth_intra", 0}},
            kNone, "A.3.2", "CtbLog2SizeY", kTakes, kRefuses, kTakes),
        row("main_with_10_bits", kNone,
            {{"bit_depth_luma_minus8", 2}, {"bit_depth_chroma_minus8", 2}}, kNone, "A.3.2",
            "bit_depth_luma_minus8", kTakes, kTakes, kTakes),
        row("main_with_4_2_2", kNone, {{"chroma_format_idc", 2}}, kNone, "A.3.",
            "chroma_format_idc", kTakes, kTakes, kTakes),
        row("main_tile_narrower_than_256", kNone, kNone,
            {{"tiles_enabled_flag", 1}, {"num_tile_columns_minus1", 2}}, "A.3.2",
            "ColumnWidthInLumaSamples[0]", kTakes, kTakes, kTakes),
        row("range_extensions_8_bits_promised_with_10", kNone,
            {{"general_profile_idc", 4},
             {"general_max_12bit_constraint_flag", 1},
             {"general_max_10bit_constraint_flag", 1},
             {"general_max_8bit_constraint_flag", 1},
             {"general_max_422chroma_constraint_flag", 1},
             {"general_max_420chroma_constraint_flag", 1},
             {"general_lower_bit_rate_constraint_flag", 1},
             {"bit_depth_luma_minus8", 2},
             {"bit_depth_chroma_minus8", 2}},
            kNone, "A.3.5", "bit_depth_luma_minus8", kTakes, kTakes, kTakes),
        // A profile named by a compatibility flag alone holds the SPS to its limits (Main:
        // 4:2:0, 8 bits), and some profile must be named (7.4.4).
        row("main_by_its_compatibility_flag_alone_with_4_2_2", kMainByFlag,
            with(kMainByFlag, {{"chroma_format_idc", 2}}), kNone, "A.3.2", "chroma_format_idc",
            kTakes, kRefuses, kTakes),
        row("main_by_its_compatibility_flag_alone_with_10_bits", kMainByFlag,
            with(kMainByFlag, {{"bit_depth_luma_minus8", 2}, {"bit_depth_chroma_minus8", 2}}),
            kNone, "A.3.2", "bit_depth_luma_minus8", kTakes, kRefuses, kTakes),
        row("general_profile_idc_0_and_no_compatibility_flag", kNoProfile, kNoProfile, kNone,
            "7.4.4", "general_profile_idc", kTakes, kRefuses, kTakes),
        row("general_profile_idc_12", {{"general_profile_idc", 12}}, {{"general_profile_idc", 12}},
            kNone, "7.4.4", "general_profile_idc", kTakes, kRefuses, kTakes),
        // Levels (A.4)
        row("high_tier_below_level_4", kNone, {{"general_tier_flag", 1}}, kNone, "A.4.1, Table A.8",
            "general_tier_flag", kTakes, kTakes, kTakes),
        row("conforming_main_with_hrd", kNone, kHrd, kNone, "", "", kTakes, kTakes, kTakes),
        row("nal_hrd_bit_rate_above_the_level", kNone,
            with(kHrd, {{"nal_sub_layer_hrd(0).bit_rate_value_minus1[0]", 200000}}), kNone, "A.4.2",
            "nal_sub_layer_hrd(0).BitRate[0]", kTakes, kTakes, kTakes),
        row("vcl_hrd_cpb_size_above_the_level", kNone,
            with(kHrd, {{"nal_hrd_parameters_present_flag", 0},
                        {"vcl_hrd_parameters_present_flag", 1},
                        {"vcl_sub_layer_hrd(0).cpb_size_value_minus1[0]", 700000}}),
            kNone, "A.4.2", "vcl_sub_layer_hrd(0).CpbSize[0]", kTakes, kTakes, kTakes),
        row("aspect_ratio_idc_17", kNone,
            {{"vui_parameters_present_flag", 1},
             {"aspect_ratio_info_present_flag", 1},
             {"aspect_ratio_idc", 17}},
            kNone, "E.3.1", "aspect_ratio_idc", kTakes, kRefuses, kTakes),
        row("general_level_idc_100", kNone, {{"general_level_idc", 100}}, kNone, "A.4.1",
            "general_level_idc", kTakes, kTakes, kTakes),
        row("picture_larger_than_MaxLumaPs", kNone,
            {{"pic_width_in_luma_samples", 1920}, {"pic_height_in_luma_samples", 1080}}, kNone,
            "A.4.1 item a", "PicSizeInSamplesY", kTakes, kTakes, kTakes),
        row("width_beyond_sqrt_8_MaxLumaPs", kNone,
            {{"pic_width_in_luma_samples", 2816}, {"pic_height_in_luma_samples", 64}}, kNone,
            "A.4.1 item b", "pic_width_in_luma_samples", kTakes, kTakes, kTakes),
        row("height_beyond_sqrt_8_MaxLumaPs", kNone,
            {{"pic_width_in_luma_samples", 64}, {"pic_height_in_luma_samples", 2816}}, kNone,
            "A.4.1 item c", "pic_height_in_luma_samples", kTakes, kTakes, kTakes),
        row("more_tile_columns_than_the_level", kNone,
            {{"pic_width_in_luma_samples", 1280}, {"pic_height_in_luma_samples", 720}},
            {{"tiles_enabled_flag", 1}, {"num_tile_columns_minus1", 3}}, "A.4.1",
            "num_tile_columns_minus1", kTakes, kTakes, kTakes),
        // 16-bit samples: the standard allows bit_depth_luma_minus8 up to 8 (here in the Main
        // 4:4:4 16 Intra profile of the range extensions); GStreamer reads at most 6.
        Row{"bit_depth_luma_minus8_8",
            concat({hevc_vps({{"general_profile_idc", 4}, {"general_intra_constraint_flag", 1}}),
                    hevc_sps({{"general_profile_idc", 4},
                              {"general_intra_constraint_flag", 1},
                              {"bit_depth_luma_minus8", 8},
                              {"bit_depth_chroma_minus8", 8}}),
                    hevc_pps()}),
            "", "", kTakes, kRefuses, kTakes, true}),
    vtptest::WhatName());

}  // namespace
