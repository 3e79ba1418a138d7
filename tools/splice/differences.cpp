#include "splice/differences.h"

#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <utility>

namespace vtptool::splice {
namespace {

using checks::Syntax;

// The units an element lives in.
enum Unit : unsigned { kSps = 1u, kPps = 2u, kSpsPps = kSps | kPps };

constexpr int64_t kNotInferred = INT64_MIN;

// A difference as a row's function sees it: the element's full name (with its indices), the
// encoder's unit and the library's of one kind, and what the encoder's slices use.
struct Seen {
  const std::string& name;
  const Syntax& enc;
  const Syntax& lib;
  const SliceUse& use;
};

struct Told {
  Effect effect;
  std::string what;
};

// One element that the slices' syntax or their decoding depends on, and what a difference in it
// does to them: the row's effect and words, unless its function tells them from the values or
// from what the slices use (nullopt: the row's own).
struct Row {
  const char* name;  // as the syntax table names it; an indexed element by its name alone
  unsigned unit;     // Unit
  Effect effect;
  const char* what;                 // nullptr where the function always tells
  int64_t inferred = kNotInferred;  // the value of the element where absent (7.4.2.1.1, 7.4.2.2;
                                    // H.265 7.4.3.2.1, 7.4.3.3.1), where the slices read one
  std::optional<Told> (*tell)(const Seen&) = nullptr;
};

std::string plus4(const Syntax& s, const std::string& name) {
  return std::to_string(s.value_or(name, 0) + 4);
}

// ---- The effects that depend on the values or on what the slices use ----------------------------

std::optional<Told> frame_num_width(const Seen& s) {
  return Told{Effect::kSyntax, "frame_num is " + plus4(s.enc, s.name) +
                                   " bits in the slices and the library's SPS reads " +
                                   plus4(s.lib, s.name) + ": every slice header is misread"};
}

Told lsb_width(const Seen& s, const char* lsb) {
  if (!s.enc.has(s.name)) {
    return {Effect::kSyntax, "the slices carry no pic_order_cnt_lsb and the library's SPS reads " +
                                 plus4(s.lib, s.name) +
                                 " bits of it: every slice header is misread"};
  }
  return {Effect::kSyntax, std::string(lsb) + " is " + plus4(s.enc, s.name) +
                               " bits in the slices and the library's SPS reads " +
                               (s.lib.has(s.name) ? plus4(s.lib, s.name) : std::string("none")) +
                               ": every slice header is misread"};
}
std::optional<Told> h264_lsb_width(const Seen& s) {
  return lsb_width(s, "pic_order_cnt_lsb");
}
std::optional<Told> hevc_lsb_width(const Seen& s) {
  return lsb_width(s, "slice_pic_order_cnt_lsb");
}

std::optional<Told> order_count_elements(const Seen& s) {
  auto carries = [](int64_t t) {
    return t == 0   ? std::string("pic_order_cnt_lsb")
           : t == 1 ? std::string("delta_pic_order_cnt[ ]")
                    : std::string("no picture order count element");
  };
  return Told{Effect::kSyntax, "the slices carry " + carries(s.enc.value_or(s.name, 0)) +
                                   " and the library's SPS reads " +
                                   carries(s.lib.value_or(s.name, 0)) +
                                   ": every slice header is misread"};
}

std::optional<Told> entropy_coding(const Seen& s) {
  auto coding = [&](const Syntax& u) { return u.value_or(s.name, 0) != 0 ? "CABAC" : "CAVLC"; };
  return Told{Effect::kSyntax, std::string("the slice data is ") + coding(s.enc) +
                                   " and the library's PPS reads " + coding(s.lib) +
                                   ": every slice is misread"};
}

// A default the slices do not take touches nothing.
std::optional<Told> default_l0(const Seen& s) {
  if (s.use.inter_on_default_l0 == 0) {
    return Told{Effect::kNone, "every P and B slice sets num_ref_idx_l0_active_minus1 itself"};
  }
  return Told{Effect::kSyntax,
              std::to_string(s.use.inter_on_default_l0) +
                  " P and B slices take the default: ref_idx_l0 and the slices' lists are misread"};
}
std::optional<Told> default_l1(const Seen& s) {
  if (s.use.b_on_default_l1 == 0) {
    return Told{Effect::kNone, s.use.b_slices == 0
                                   ? "the stream has no B slices"
                                   : "every B slice sets num_ref_idx_l1_active_minus1 itself"};
  }
  return Told{Effect::kSyntax,
              std::to_string(s.use.b_on_default_l1) +
                  " B slices take the default: ref_idx_l1 and the slices' lists are misread"};
}

std::optional<Told> with_b_slices(const Seen& s) {
  if (s.use.b_slices != 0) return std::nullopt;
  return Told{Effect::kNone, "the stream has no B slices"};
}

std::optional<Told> with_sp_si_slices(const Seen& s) {
  if (s.use.sp_si_slices == 0) return std::nullopt;
  return Told{Effect::kDecoding, "QSY of the SP and SI slices differs"};
}

// A larger picture buffer or reorder bound than the encoder's only delays the output.
std::optional<Told> bound_at_least(const Seen& s, bool at_least) {
  if (!s.enc.has(s.name) || !s.lib.has(s.name) || !at_least) return std::nullopt;
  return Told{Effect::kNone,
              "the library's bound is at least the encoder's: pictures come out no sooner"};
}
std::optional<Told> buffer_bound(const Seen& s) {
  return bound_at_least(s, s.lib.value_or(s.name, 0) >= s.enc.value_or(s.name, 0));
}
// sps_max_latency_increase_plus1 0 is no bound.
std::optional<Told> latency_bound(const Seen& s) {
  const int64_t enc = s.enc.value_or(s.name, 0), lib = s.lib.value_or(s.name, 0);
  return bound_at_least(s, lib == 0 || (enc != 0 && lib >= enc));
}

std::optional<Told> reference_frames(const Seen& s) {
  if (s.lib.value_or(s.name, 0) < s.enc.value_or(s.name, 0)) return std::nullopt;
  return Told{Effect::kNone, "the library's SPS keeps at least as many reference frames"};
}

// Words that several elements share.
constexpr const char* kOutputSize = "the decoders output another picture size";
constexpr const char* kScalingMatrices = "the scaling matrices dequantize every residual";
constexpr const char* kScalingLists = "the scaling lists dequantize every residual";
constexpr const char* kTileOrder = "the tiles set the CTB order";
constexpr const char* kOrderCounts = "the pictures' order counts differ";
constexpr const char* kWindowFlag =
    "the window's offsets are compared on their own (0 where the flag is 0)";
constexpr const char* kMbPictureSize =
    "the picture size sets first_mb_in_slice and every macroblock's neighbours: the slices do not "
    "fit the picture";
constexpr const char* kCtbPictureSize =
    "the picture size sets slice_segment_address and the CTBs of every slice: the slices do not "
    "fit the picture";
constexpr const char* kReorder =
    "a decoder outputs pictures sooner or later: with fewer than the slices reorder, pictures come "
    "out before the ones that precede them";
constexpr const char* kTransformSizes =
    "the transform block sizes set the transform tree of the slice data: every slice is misread";
constexpr const char* kNoSps = "the slices' PPS names another SPS: the slices activate no SPS";
constexpr const char* kNoPps =
    "the slices name a PPS id the library's units do not have: no slice activates them";

// ---- The elements ------------------------------------------------------------------------------

// H.264: the elements of the SPS and PPS that the slice header (7.3.3), the slice data (7.3.4,
// 7.3.5) or the decoding process (clause 8) read. Every other element (the VUI but its reorder
// bounds, the HRD, level_idc, the constraint flags) leaves the slices as they are.
constexpr Row kH264[] = {
    {"seq_parameter_set_id", kSpsPps, Effect::kSyntax, kNoSps},
    {"chroma_format_idc", kSps, Effect::kSyntax,
     "the chroma format sets the residual syntax of every macroblock", 1},
    {"separate_colour_plane_flag", kSps, Effect::kSyntax,
     "colour_plane_id is in every slice header", 0},
    {"bit_depth_luma_minus8", kSps, Effect::kSyntax,
     "the bit depth sets the QP range and the PCM sample widths", 0},
    {"bit_depth_chroma_minus8", kSps, Effect::kSyntax,
     "the bit depth sets the QP range and the PCM sample widths", 0},
    {"qpprime_y_zero_transform_bypass_flag", kSps, Effect::kDecoding,
     "macroblocks of QP'Y 0 bypass the transform, or do not", 0},
    {"seq_scaling_matrix_present_flag", kSps, Effect::kDecoding, kScalingMatrices, 0},
    {"seq_scaling_list_present_flag", kSps, Effect::kDecoding, kScalingMatrices},
    {"scaling_list", kSpsPps, Effect::kDecoding, kScalingMatrices},
    {"log2_max_frame_num_minus4", kSps, Effect::kSyntax, nullptr, kNotInferred, frame_num_width},
    {"pic_order_cnt_type", kSps, Effect::kSyntax, nullptr, kNotInferred, order_count_elements},
    {"log2_max_pic_order_cnt_lsb_minus4", kSps, Effect::kSyntax, nullptr, kNotInferred,
     h264_lsb_width},
    {"delta_pic_order_always_zero_flag", kSps, Effect::kSyntax,
     "delta_pic_order_cnt[ ] is in the slice header, or not"},
    {"offset_for_non_ref_pic", kSps, Effect::kDecoding, kOrderCounts},
    {"offset_for_top_to_bottom_field", kSps, Effect::kDecoding, kOrderCounts},
    {"num_ref_frames_in_pic_order_cnt_cycle", kSps, Effect::kDecoding, kOrderCounts},
    {"offset_for_ref_frame", kSps, Effect::kDecoding, kOrderCounts},
    {"max_num_ref_frames", kSps, Effect::kDecoding,
     "the sliding window keeps another number of reference frames (8.2.5.3): a slice that refers "
     "to more frames than the library's SPS keeps refers to pictures the decoder no longer has",
     kNotInferred, reference_frames},
    {"gaps_in_frame_num_value_allowed_flag", kSps, Effect::kDecoding,
     "a gap in frame_num is a loss, or frames to infer (8.2.5.2)"},
    {"pic_width_in_mbs_minus1", kSps, Effect::kSyntax, kMbPictureSize},
    {"pic_height_in_map_units_minus1", kSps, Effect::kSyntax, kMbPictureSize},
    {"frame_mbs_only_flag", kSps, Effect::kSyntax, "field_pic_flag is in the slice header, or not"},
    {"mb_adaptive_frame_field_flag", kSps, Effect::kSyntax,
     "mb_field_decoding_flag is in the slice data, or not", 0},
    {"direct_8x8_inference_flag", kSps, Effect::kDecoding,
     "B direct and skipped macroblocks derive their motion vectors otherwise", kNotInferred,
     with_b_slices},
    {"frame_cropping_flag", kSps, Effect::kNone, kWindowFlag},
    {"frame_crop_left_offset", kSps, Effect::kDecoding, kOutputSize, 0},
    {"frame_crop_right_offset", kSps, Effect::kDecoding, kOutputSize, 0},
    {"frame_crop_top_offset", kSps, Effect::kDecoding, kOutputSize, 0},
    {"frame_crop_bottom_offset", kSps, Effect::kDecoding, kOutputSize, 0},
    {"max_num_reorder_frames", kSps, Effect::kDecoding, kReorder, kNotInferred, buffer_bound},
    {"max_dec_frame_buffering", kSps, Effect::kDecoding,
     "the decoder's picture buffer holds another number of frames", kNotInferred, buffer_bound},
    // PPS
    {"num_ref_idx_l0_default_active_minus1", kPps, Effect::kSyntax, nullptr, kNotInferred,
     default_l0},
    {"num_ref_idx_l1_default_active_minus1", kPps, Effect::kSyntax, nullptr, kNotInferred,
     default_l1},
    {"pic_parameter_set_id", kPps, Effect::kSyntax, kNoPps},
    {"entropy_coding_mode_flag", kPps, Effect::kSyntax, nullptr, kNotInferred, entropy_coding},
    {"bottom_field_pic_order_in_frame_present_flag", kPps, Effect::kSyntax,
     "delta_pic_order_cnt_bottom is in the slice header, or not"},
    {"num_slice_groups_minus1", kPps, Effect::kSyntax,
     "the slice groups map macroblocks otherwise"},
    {"slice_group_map_type", kPps, Effect::kSyntax, "the slice groups map macroblocks otherwise"},
    {"weighted_pred_flag", kPps, Effect::kSyntax,
     "pred_weight_table( ) is in the P slice headers, or not"},
    {"weighted_bipred_idc", kPps, Effect::kSyntax,
     "pred_weight_table( ) is in the B slice headers, or not, or the weights are implicit",
     kNotInferred, with_b_slices},
    {"pic_init_qp_minus26", kPps, Effect::kDecoding,
     "SliceQPY = 26 + pic_init_qp_minus26 + slice_qp_delta: every slice is dequantized with "
     "another QP"},
    {"pic_init_qs_minus26", kPps, Effect::kNone, "used by SP and SI slices only", kNotInferred,
     with_sp_si_slices},
    {"chroma_qp_index_offset", kPps, Effect::kDecoding,
     "the chroma QP of every macroblock differs"},
    {"second_chroma_qp_index_offset", kPps, Effect::kDecoding,
     "the Cr QP of every macroblock differs"},
    {"deblocking_filter_control_present_flag", kPps, Effect::kSyntax,
     "disable_deblocking_filter_idc and its offsets are in the slice header, or not: every slice "
     "header is misread"},
    {"constrained_intra_pred_flag", kPps, Effect::kDecoding,
     "intra prediction from inter macroblocks is allowed, or not"},
    {"redundant_pic_cnt_present_flag", kPps, Effect::kSyntax,
     "redundant_pic_cnt is in the slice header, or not"},
    {"transform_8x8_mode_flag", kPps, Effect::kSyntax,
     "transform_size_8x8_flag is in the macroblock layer, or not: the slice data is misread", 0},
    {"pic_scaling_matrix_present_flag", kPps, Effect::kDecoding, kScalingMatrices, 0},
    {"pic_scaling_list_present_flag", kPps, Effect::kDecoding, kScalingMatrices},
};

// HEVC: the elements the slice segment header (7.3.6), the slice segment data (7.3.8) or the
// decoding process read.
constexpr Row kHevc[] = {
    {"sps_seq_parameter_set_id", kSps, Effect::kSyntax, kNoSps},
    {"pps_seq_parameter_set_id", kPps, Effect::kSyntax,
     "the PPS names another SPS than the library's"},
    {"pps_pic_parameter_set_id", kPps, Effect::kSyntax, kNoPps},
    {"chroma_format_idc", kSps, Effect::kSyntax, "the chroma format sets the slice data's syntax"},
    {"separate_colour_plane_flag", kSps, Effect::kSyntax,
     "colour_plane_id is in every slice header", 0},
    {"pic_width_in_luma_samples", kSps, Effect::kSyntax, kCtbPictureSize},
    {"pic_height_in_luma_samples", kSps, Effect::kSyntax, kCtbPictureSize},
    {"conformance_window_flag", kSps, Effect::kNone, kWindowFlag},
    {"conf_win_left_offset", kSps, Effect::kDecoding, kOutputSize, 0},
    {"conf_win_right_offset", kSps, Effect::kDecoding, kOutputSize, 0},
    {"conf_win_top_offset", kSps, Effect::kDecoding, kOutputSize, 0},
    {"conf_win_bottom_offset", kSps, Effect::kDecoding, kOutputSize, 0},
    {"bit_depth_luma_minus8", kSps, Effect::kSyntax, "the bit depth sets the slice data's syntax"},
    {"bit_depth_chroma_minus8", kSps, Effect::kSyntax,
     "the bit depth sets the slice data's syntax"},
    {"log2_max_pic_order_cnt_lsb_minus4", kSps, Effect::kSyntax, nullptr, kNotInferred,
     hevc_lsb_width},
    {"sps_max_dec_pic_buffering_minus1", kSps, Effect::kDecoding,
     "the decoder's picture buffer holds another number of pictures", kNotInferred, buffer_bound},
    {"sps_max_num_reorder_pics", kSps, Effect::kDecoding, kReorder, kNotInferred, buffer_bound},
    {"sps_max_latency_increase_plus1", kSps, Effect::kDecoding,
     "a decoder outputs pictures sooner or later", kNotInferred, latency_bound},
    {"log2_min_luma_coding_block_size_minus3", kSps, Effect::kSyntax,
     "the coding block sizes set the coding quadtree of the slice data: every slice is misread"},
    {"log2_diff_max_min_luma_coding_block_size", kSps, Effect::kSyntax,
     "the CTB size sets slice_segment_address and the coding quadtree: every slice is misread"},
    {"log2_min_luma_transform_block_size_minus2", kSps, Effect::kSyntax, kTransformSizes},
    {"log2_diff_max_min_luma_transform_block_size", kSps, Effect::kSyntax, kTransformSizes},
    {"max_transform_hierarchy_depth_inter", kSps, Effect::kSyntax,
     "the transform tree depth sets split_transform_flag in the slice data"},
    {"max_transform_hierarchy_depth_intra", kSps, Effect::kSyntax,
     "the transform tree depth sets split_transform_flag in the slice data"},
    {"scaling_list_enabled_flag", kSps, Effect::kDecoding, kScalingLists},
    {"sps_scaling_list_data_present_flag", kSps, Effect::kDecoding, kScalingLists},
    {"amp_enabled_flag", kSps, Effect::kSyntax,
     "asymmetric partitions set part_mode's binarization in the slice data"},
    {"sample_adaptive_offset_enabled_flag", kSps, Effect::kSyntax,
     "slice_sao_luma_flag and slice_sao_chroma_flag are in the slice header, and SAO syntax in the "
     "slice data, or not"},
    {"pcm_enabled_flag", kSps, Effect::kSyntax, "pcm_flag is in the slice data, or not", 0},
    {"pcm_sample_bit_depth_luma_minus1", kSps, Effect::kSyntax, "the PCM sample widths"},
    {"pcm_sample_bit_depth_chroma_minus1", kSps, Effect::kSyntax, "the PCM sample widths"},
    {"log2_min_pcm_luma_coding_block_size_minus3", kSps, Effect::kSyntax,
     "the PCM block sizes set pcm_flag's presence"},
    {"log2_diff_max_min_pcm_luma_coding_block_size", kSps, Effect::kSyntax,
     "the PCM block sizes set pcm_flag's presence"},
    {"pcm_loop_filter_disabled_flag", kSps, Effect::kDecoding, "PCM samples are filtered, or not"},
    {"num_short_term_ref_pic_sets", kSps, Effect::kSyntax,
     "short_term_ref_pic_set_idx and st_ref_pic_set( ) of the slice headers are read against the "
     "SPS's sets: the reference picture sets differ"},
    {"st_ref_pic_set", kSps, Effect::kSyntax,
     "a slice that names the SPS's set by short_term_ref_pic_set_idx refers to other pictures, and "
     "a set predicted from it reads otherwise"},
    {"long_term_ref_pics_present_flag", kSps, Effect::kSyntax,
     "the long-term picture elements are in the slice header, or not"},
    {"num_long_term_ref_pics_sps", kSps, Effect::kSyntax, "num_long_term_sps and lt_idx_sps"},
    {"lt_ref_pic_poc_lsb_sps", kSps, Effect::kDecoding, "the long-term pictures referred to"},
    {"used_by_curr_pic_lt_sps_flag", kSps, Effect::kDecoding, "the long-term pictures referred to"},
    {"sps_temporal_mvp_enabled_flag", kSps, Effect::kSyntax,
     "slice_temporal_mvp_enabled_flag and the collocated picture are in the slice header, or not: "
     "every slice header is misread"},
    {"strong_intra_smoothing_enabled_flag", kSps, Effect::kDecoding,
     "32x32 intra prediction smooths its reference samples otherwise"},
    // PPS
    {"dependent_slice_segments_enabled_flag", kPps, Effect::kSyntax,
     "dependent_slice_segment_flag is in the slice header, or not"},
    {"output_flag_present_flag", kPps, Effect::kSyntax, "pic_output_flag is in the slice header"},
    {"num_extra_slice_header_bits", kPps, Effect::kSyntax,
     "slice_reserved_flag[ ] takes another number of bits of every slice header"},
    {"sign_data_hiding_enabled_flag", kPps, Effect::kSyntax,
     "sign_data_hiding sets which coefficient signs are in the slice data: the residuals are "
     "misread"},
    {"cabac_init_present_flag", kPps, Effect::kSyntax, "cabac_init_flag is in the slice header"},
    {"num_ref_idx_l0_default_active_minus1", kPps, Effect::kSyntax, nullptr, kNotInferred,
     default_l0},
    {"num_ref_idx_l1_default_active_minus1", kPps, Effect::kSyntax, nullptr, kNotInferred,
     default_l1},
    {"init_qp_minus26", kPps, Effect::kDecoding,
     "SliceQpY = 26 + init_qp_minus26 + slice_qp_delta: every slice is dequantized with another "
     "QP"},
    {"constrained_intra_pred_flag", kPps, Effect::kDecoding,
     "intra prediction from inter blocks is allowed, or not"},
    {"transform_skip_enabled_flag", kPps, Effect::kSyntax,
     "transform_skip_flag is in the slice data, or not"},
    {"cu_qp_delta_enabled_flag", kPps, Effect::kSyntax,
     "cu_qp_delta_abs is in the slice data, or not"},
    {"diff_cu_qp_delta_depth", kPps, Effect::kSyntax, "where cu_qp_delta_abs is in the slice data",
     0},
    {"pps_cb_qp_offset", kPps, Effect::kDecoding, "the Cb QP of every block differs"},
    {"pps_cr_qp_offset", kPps, Effect::kDecoding, "the Cr QP of every block differs"},
    {"pps_slice_chroma_qp_offsets_present_flag", kPps, Effect::kSyntax,
     "slice_cb_qp_offset and slice_cr_qp_offset are in the slice header"},
    {"weighted_pred_flag", kPps, Effect::kSyntax,
     "pred_weight_table( ) is in the P slice headers, or not"},
    {"weighted_bipred_flag", kPps, Effect::kSyntax,
     "pred_weight_table( ) is in the B slice headers, or not", kNotInferred, with_b_slices},
    {"transquant_bypass_enabled_flag", kPps, Effect::kSyntax,
     "cu_transquant_bypass_flag is in the slice data, or not"},
    {"tiles_enabled_flag", kPps, Effect::kSyntax,
     "the tiles set the CTB order and the entry points of every slice"},
    {"entropy_coding_sync_enabled_flag", kPps, Effect::kSyntax,
     "wavefront entry points are in the slice header, and CABAC is synchronized per CTB row, or "
     "not"},
    {"num_tile_columns_minus1", kPps, Effect::kSyntax, kTileOrder, 0},
    {"num_tile_rows_minus1", kPps, Effect::kSyntax, kTileOrder, 0},
    {"uniform_spacing_flag", kPps, Effect::kSyntax, kTileOrder, 1},
    {"column_width_minus1", kPps, Effect::kSyntax, kTileOrder},
    {"row_height_minus1", kPps, Effect::kSyntax, kTileOrder},
    {"loop_filter_across_tiles_enabled_flag", kPps, Effect::kDecoding,
     "the in-loop filters cross tile edges, or not", 1},
    {"pps_loop_filter_across_slices_enabled_flag", kPps, Effect::kSyntax,
     "slice_loop_filter_across_slices_enabled_flag is in the slice header, or not"},
    {"deblocking_filter_control_present_flag", kPps, Effect::kSyntax,
     "deblocking_filter_override_flag and its fields are in the slice header, or not"},
    {"deblocking_filter_override_enabled_flag", kPps, Effect::kSyntax,
     "deblocking_filter_override_flag is in the slice header, or not", 0},
    {"pps_deblocking_filter_disabled_flag", kPps, Effect::kSyntax,
     "the slices are deblocked, or not, and slice_loop_filter_across_slices_enabled_flag's "
     "presence follows it",
     0},
    {"pps_beta_offset_div2", kPps, Effect::kDecoding, "the deblocking filter's strength differs",
     0},
    {"pps_tc_offset_div2", kPps, Effect::kDecoding, "the deblocking filter's strength differs", 0},
    {"pps_scaling_list_data_present_flag", kPps, Effect::kDecoding, kScalingLists},
    {"lists_modification_present_flag", kPps, Effect::kSyntax,
     "ref_pic_lists_modification( ) is in the slice header, or not"},
    {"log2_parallel_merge_level_minus2", kPps, Effect::kDecoding,
     "the merge candidates of every prediction unit differ"},
    {"slice_segment_header_extension_present_flag", kPps, Effect::kSyntax,
     "slice_segment_header_extension_length is in the slice header, or not"},
    {"pps_extension_present_flag", kPps, Effect::kSyntax,
     "the PPS extensions set tools of the slice data"},
    {"sps_extension_present_flag", kSps, Effect::kSyntax,
     "the SPS extensions set tools of the slice data"},
};

const Row* row_of(StreamCodec codec, unsigned unit, const std::string& base) {
  const bool h264 = codec == StreamCodec::kH264;
  const Row* const begin = h264 ? std::begin(kH264) : std::begin(kHevc);
  const Row* const end = h264 ? std::end(kH264) : std::end(kHevc);
  for (const Row* r = begin; r != end; ++r) {
    if ((r->unit & unit) != 0 && base == r->name) return r;
  }
  return nullptr;
}

// The value an element has, or is inferred to have where absent, for the elements whose
// absence means a value the slices are read with.
std::optional<int64_t> value_of(StreamCodec codec, const Syntax& s, const std::string& name,
                                const Row* row) {
  if (const auto v = s.get(name)) return v;
  if (codec == StreamCodec::kH264 && name == "second_chroma_qp_index_offset") {
    return s.get("chroma_qp_index_offset");  // 7.4.2.2
  }
  if (row == nullptr || row->inferred == kNotInferred || name != row->name) return std::nullopt;
  return row->inferred;
}

std::string value_text(const Syntax& s, const std::string& name) {
  const auto v = s.get(name);
  return v ? std::to_string(*v) : std::string("absent");
}

}  // namespace

// The name a rule is found under: "st_ref_pic_set(2).num_negative_pics" under "st_ref_pic_set",
// "sps_max_dec_pic_buffering_minus1[0]" under "sps_max_dec_pic_buffering_minus1".
std::string rule_name(const std::string& element) {
  std::string s = element;
  const size_t paren = s.find('(');
  const size_t dot = s.find('.');
  if (paren != std::string::npos && dot != std::string::npos && paren < dot) {
    return s.substr(0, paren);
  }
  if (dot != std::string::npos) return "";  // an HRD's elements: none touch the slices
  const size_t bracket = s.find('[');
  if (bracket != std::string::npos) s.erase(bracket);
  return s;
}

const char* effect_name(Effect e) {
  return e == Effect::kSyntax     ? "misreads the slices"
         : e == Effect::kDecoding ? "changes the pictures"
                                  : "no effect on the slices";
}

std::vector<Difference> differences(StreamCodec codec, const std::map<std::string, Syntax>& encoder,
                                    const std::map<std::string, Syntax>& library,
                                    const SliceUse& use) {
  std::vector<Difference> out;
  static const Syntax kEmpty;
  const std::vector<std::string> kinds = codec == StreamCodec::kH264
                                             ? std::vector<std::string>{"SPS", "PPS"}
                                             : std::vector<std::string>{"VPS", "SPS", "PPS"};
  for (const std::string& kind : kinds) {
    const auto e = encoder.find(kind);
    const auto l = library.find(kind);
    const Syntax& enc = e == encoder.end() ? kEmpty : e->second;
    const Syntax& lib = l == library.end() ? kEmpty : l->second;
    // No element of the VPS touches the slices.
    const unsigned unit = kind == "SPS" ? kSps : kind == "PPS" ? kPps : 0u;
    // The library's elements in their order, then the encoder's that the library has not.
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const auto el : lib.elements) {
      if (seen.insert(std::string(el.name)).second) names.emplace_back(el.name);
    }
    for (const auto el : enc.elements) {
      if (seen.insert(std::string(el.name)).second) names.emplace_back(el.name);
    }
    for (const std::string& name : names) {
      const Row* row = row_of(codec, unit, rule_name(name));
      if (value_of(codec, enc, name, row) == value_of(codec, lib, name, row)) continue;
      Difference d{kind, name, value_text(enc, name), value_text(lib, name), Effect::kNone, ""};
      if (row != nullptr) {
        d.effect = row->effect;
        d.what = row->what != nullptr ? row->what : "";
        if (row->tell != nullptr) {
          if (std::optional<Told> t = row->tell(Seen{name, enc, lib, use})) {
            d.effect = t->effect;
            d.what = std::move(t->what);
          }
        }
      }
      out.push_back(std::move(d));
    }
  }
  return out;
}

}  // namespace vtptool::splice
