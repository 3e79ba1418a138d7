#include "splice/differences.h"

#include <optional>
#include <set>
#include <utility>

namespace vtptool::splice {
namespace {

using checks::Syntax;

struct Rule {
  Effect effect;
  const char* what;
};

// H.264: the elements of the SPS and PPS that the slice header (7.3.3), the slice data (7.3.4,
// 7.3.5) or the decoding process (clause 8) read. Every other element (the VUI but its reorder
// bounds, the HRD, level_idc, the constraint flags) leaves the slices as they are.
const std::map<std::string, Rule>& h264_rules() {
  static const std::map<std::string, Rule> kRules = {
      {"seq_parameter_set_id",
       {Effect::kSyntax, "the slices' PPS names another SPS: the slices activate no SPS"}},
      {"chroma_format_idc",
       {Effect::kSyntax, "the chroma format sets the residual syntax of every macroblock"}},
      {"separate_colour_plane_flag", {Effect::kSyntax, "colour_plane_id is in every slice header"}},
      {"bit_depth_luma_minus8",
       {Effect::kSyntax, "the bit depth sets the QP range and the PCM sample widths"}},
      {"bit_depth_chroma_minus8",
       {Effect::kSyntax, "the bit depth sets the QP range and the PCM sample widths"}},
      {"qpprime_y_zero_transform_bypass_flag",
       {Effect::kDecoding, "macroblocks of QP'Y 0 bypass the transform, or do not"}},
      {"seq_scaling_matrix_present_flag",
       {Effect::kDecoding, "the scaling matrices dequantize every residual"}},
      {"seq_scaling_list_present_flag",
       {Effect::kDecoding, "the scaling matrices dequantize every residual"}},
      {"scaling_list", {Effect::kDecoding, "the scaling matrices dequantize every residual"}},
      {"log2_max_frame_num_minus4",
       {Effect::kSyntax,
        "frame_num is another width in the slice header: every slice header is "
        "misread"}},
      {"pic_order_cnt_type",
       {Effect::kSyntax,
        "the picture order count elements of the slice header differ (type 0 "
        "carries pic_order_cnt_lsb, type 1 delta_pic_order_cnt, type 2 "
        "nothing): every slice header is misread"}},
      {"log2_max_pic_order_cnt_lsb_minus4",
       {Effect::kSyntax,
        "pic_order_cnt_lsb is another width in the slice header: every slice "
        "header is misread"}},
      {"delta_pic_order_always_zero_flag",
       {Effect::kSyntax, "delta_pic_order_cnt[ ] is in the slice header, or not"}},
      {"offset_for_non_ref_pic", {Effect::kDecoding, "the pictures' order counts differ"}},
      {"offset_for_top_to_bottom_field", {Effect::kDecoding, "the pictures' order counts differ"}},
      {"num_ref_frames_in_pic_order_cnt_cycle",
       {Effect::kDecoding, "the pictures' order counts differ"}},
      {"offset_for_ref_frame", {Effect::kDecoding, "the pictures' order counts differ"}},
      {"max_num_ref_frames",
       {Effect::kDecoding,
        "the sliding window keeps another number of reference frames (8.2.5.3): "
        "a slice that refers to more frames than the library's SPS keeps "
        "refers to pictures the decoder no longer has"}},
      {"gaps_in_frame_num_value_allowed_flag",
       {Effect::kDecoding, "a gap in frame_num is a loss, or frames to infer (8.2.5.2)"}},
      {"pic_width_in_mbs_minus1",
       {Effect::kSyntax,
        "the picture size sets first_mb_in_slice and every macroblock's "
        "neighbours: the slices do not fit the picture"}},
      {"pic_height_in_map_units_minus1",
       {Effect::kSyntax,
        "the picture size sets first_mb_in_slice and every macroblock's "
        "neighbours: the slices do not fit the picture"}},
      {"frame_mbs_only_flag", {Effect::kSyntax, "field_pic_flag is in the slice header, or not"}},
      {"mb_adaptive_frame_field_flag",
       {Effect::kSyntax, "mb_field_decoding_flag is in the slice data, or not"}},
      {"direct_8x8_inference_flag",
       {Effect::kDecoding,
        "B direct and skipped macroblocks derive their motion vectors otherwise"}},
      {"frame_cropping_flag", {Effect::kDecoding, "the decoders output another picture size"}},
      {"frame_crop_left_offset", {Effect::kDecoding, "the decoders output another picture size"}},
      {"frame_crop_right_offset", {Effect::kDecoding, "the decoders output another picture size"}},
      {"frame_crop_top_offset", {Effect::kDecoding, "the decoders output another picture size"}},
      {"frame_crop_bottom_offset", {Effect::kDecoding, "the decoders output another picture size"}},
      {"max_num_reorder_frames",
       {Effect::kDecoding,
        "a decoder outputs pictures sooner or later: with fewer than the "
        "slices reorder, pictures come out before the ones that precede them"}},
      {"max_dec_frame_buffering",
       {Effect::kDecoding, "the decoder's picture buffer holds another number of frames"}},
      // PPS
      {"num_ref_idx_l0_default_active_minus1",
       {Effect::kSyntax,
        "slices that do not override it take another number of list 0 "
        "references: ref_idx_l0 is misread"}},
      {"num_ref_idx_l1_default_active_minus1",
       {Effect::kSyntax,
        "slices that do not override it take another number of list 1 "
        "references: ref_idx_l1 is misread"}},
      {"pic_parameter_set_id",
       {Effect::kSyntax,
        "the slices name a PPS id the library's units do not have: no slice "
        "activates them"}},
      {"entropy_coding_mode_flag",
       {Effect::kSyntax,
        "the slice data is CAVLC under one and CABAC under the other: every "
        "slice is misread"}},
      {"bottom_field_pic_order_in_frame_present_flag",
       {Effect::kSyntax, "delta_pic_order_cnt_bottom is in the slice header, or not"}},
      {"num_slice_groups_minus1", {Effect::kSyntax, "the slice groups map macroblocks otherwise"}},
      {"slice_group_map_type", {Effect::kSyntax, "the slice groups map macroblocks otherwise"}},
      {"weighted_pred_flag",
       {Effect::kSyntax, "pred_weight_table( ) is in the P slice headers, or not"}},
      {"weighted_bipred_idc",
       {Effect::kSyntax,
        "pred_weight_table( ) is in the B slice headers, or not, or the weights "
        "are implicit"}},
      {"pic_init_qp_minus26",
       {Effect::kDecoding,
        "SliceQPY = 26 + pic_init_qp_minus26 + slice_qp_delta: every slice is "
        "dequantized with another QP"}},
      {"pic_init_qs_minus26", {Effect::kNone, "used by SP and SI slices only"}},
      {"chroma_qp_index_offset", {Effect::kDecoding, "the chroma QP of every macroblock differs"}},
      {"second_chroma_qp_index_offset",
       {Effect::kDecoding, "the Cr QP of every macroblock differs"}},
      {"deblocking_filter_control_present_flag",
       {Effect::kSyntax,
        "disable_deblocking_filter_idc and its offsets are in the slice header, "
        "or not: every slice header is misread"}},
      {"constrained_intra_pred_flag",
       {Effect::kDecoding, "intra prediction from inter macroblocks is allowed, or not"}},
      {"redundant_pic_cnt_present_flag",
       {Effect::kSyntax, "redundant_pic_cnt is in the slice header, or not"}},
      {"transform_8x8_mode_flag",
       {Effect::kSyntax,
        "transform_size_8x8_flag is in the macroblock layer, or not: the slice "
        "data is misread"}},
      {"pic_scaling_matrix_present_flag",
       {Effect::kDecoding, "the scaling matrices dequantize every residual"}},
      {"pic_scaling_list_present_flag",
       {Effect::kDecoding, "the scaling matrices dequantize every residual"}},
  };
  return kRules;
}

// HEVC: the elements the slice segment header (7.3.6), the slice segment data (7.3.8) or the
// decoding process read.
const std::map<std::string, Rule>& hevc_rules() {
  static const std::map<std::string, Rule> kRules = {
      {"sps_seq_parameter_set_id",
       {Effect::kSyntax, "the slices' PPS names another SPS: the slices activate no SPS"}},
      {"pps_seq_parameter_set_id",
       {Effect::kSyntax, "the PPS names another SPS than the library's"}},
      {"pps_pic_parameter_set_id",
       {Effect::kSyntax,
        "the slices name a PPS id the library's units do not have: no slice "
        "activates them"}},
      {"chroma_format_idc", {Effect::kSyntax, "the chroma format sets the slice data's syntax"}},
      {"separate_colour_plane_flag", {Effect::kSyntax, "colour_plane_id is in every slice header"}},
      {"pic_width_in_luma_samples",
       {Effect::kSyntax,
        "the picture size sets slice_segment_address and the CTBs of every "
        "slice: the slices do not fit the picture"}},
      {"pic_height_in_luma_samples",
       {Effect::kSyntax,
        "the picture size sets slice_segment_address and the CTBs of every "
        "slice: the slices do not fit the picture"}},
      {"conformance_window_flag", {Effect::kDecoding, "the decoders output another picture size"}},
      {"conf_win_left_offset", {Effect::kDecoding, "the decoders output another picture size"}},
      {"conf_win_right_offset", {Effect::kDecoding, "the decoders output another picture size"}},
      {"conf_win_top_offset", {Effect::kDecoding, "the decoders output another picture size"}},
      {"conf_win_bottom_offset", {Effect::kDecoding, "the decoders output another picture size"}},
      {"bit_depth_luma_minus8", {Effect::kSyntax, "the bit depth sets the slice data's syntax"}},
      {"bit_depth_chroma_minus8", {Effect::kSyntax, "the bit depth sets the slice data's syntax"}},
      {"log2_max_pic_order_cnt_lsb_minus4",
       {Effect::kSyntax,
        "slice_pic_order_cnt_lsb is another width in the slice header: every "
        "slice header is misread"}},
      {"sps_max_dec_pic_buffering_minus1",
       {Effect::kDecoding, "the decoder's picture buffer holds another number of pictures"}},
      {"sps_max_num_reorder_pics",
       {Effect::kDecoding,
        "a decoder outputs pictures sooner or later: with fewer than the "
        "slices reorder, pictures come out before the ones that precede them"}},
      {"sps_max_latency_increase_plus1",
       {Effect::kDecoding, "a decoder outputs pictures sooner or later"}},
      {"log2_min_luma_coding_block_size_minus3",
       {Effect::kSyntax,
        "the coding block sizes set the coding quadtree of the slice data: every "
        "slice is misread"}},
      {"log2_diff_max_min_luma_coding_block_size",
       {Effect::kSyntax,
        "the CTB size sets slice_segment_address and the coding quadtree: every "
        "slice is misread"}},
      {"log2_min_luma_transform_block_size_minus2",
       {Effect::kSyntax,
        "the transform block sizes set the transform tree of the slice data: "
        "every slice is misread"}},
      {"log2_diff_max_min_luma_transform_block_size",
       {Effect::kSyntax,
        "the transform block sizes set the transform tree of the slice data: "
        "every slice is misread"}},
      {"max_transform_hierarchy_depth_inter",
       {Effect::kSyntax, "the transform tree depth sets split_transform_flag in the slice data"}},
      {"max_transform_hierarchy_depth_intra",
       {Effect::kSyntax, "the transform tree depth sets split_transform_flag in the slice data"}},
      {"scaling_list_enabled_flag",
       {Effect::kDecoding, "the scaling lists dequantize every residual"}},
      {"sps_scaling_list_data_present_flag",
       {Effect::kDecoding, "the scaling lists dequantize every residual"}},
      {"amp_enabled_flag",
       {Effect::kSyntax, "asymmetric partitions set part_mode's binarization in the slice data"}},
      {"sample_adaptive_offset_enabled_flag",
       {Effect::kSyntax,
        "slice_sao_luma_flag and slice_sao_chroma_flag are in the slice header, "
        "and SAO syntax in the slice data, or not"}},
      {"pcm_enabled_flag", {Effect::kSyntax, "pcm_flag is in the slice data, or not"}},
      {"pcm_sample_bit_depth_luma_minus1", {Effect::kSyntax, "the PCM sample widths"}},
      {"pcm_sample_bit_depth_chroma_minus1", {Effect::kSyntax, "the PCM sample widths"}},
      {"log2_min_pcm_luma_coding_block_size_minus3",
       {Effect::kSyntax, "the PCM block sizes set pcm_flag's presence"}},
      {"log2_diff_max_min_pcm_luma_coding_block_size",
       {Effect::kSyntax, "the PCM block sizes set pcm_flag's presence"}},
      {"pcm_loop_filter_disabled_flag", {Effect::kDecoding, "PCM samples are filtered, or not"}},
      {"num_short_term_ref_pic_sets",
       {Effect::kSyntax,
        "short_term_ref_pic_set_idx and st_ref_pic_set( ) of the slice headers "
        "are read against the SPS's sets: the reference picture sets differ"}},
      {"st_ref_pic_set",
       {Effect::kSyntax,
        "a slice that names the SPS's set by short_term_ref_pic_set_idx refers "
        "to other pictures, and a set predicted from it reads otherwise"}},
      {"long_term_ref_pics_present_flag",
       {Effect::kSyntax, "the long-term picture elements are in the slice header, or not"}},
      {"num_long_term_ref_pics_sps", {Effect::kSyntax, "num_long_term_sps and lt_idx_sps"}},
      {"lt_ref_pic_poc_lsb_sps", {Effect::kDecoding, "the long-term pictures referred to"}},
      {"used_by_curr_pic_lt_sps_flag", {Effect::kDecoding, "the long-term pictures referred to"}},
      {"sps_temporal_mvp_enabled_flag",
       {Effect::kSyntax,
        "slice_temporal_mvp_enabled_flag and the collocated picture are in the "
        "slice header, or not: every slice header is misread"}},
      {"strong_intra_smoothing_enabled_flag",
       {Effect::kDecoding, "32x32 intra prediction smooths its reference samples otherwise"}},
      // PPS
      {"dependent_slice_segments_enabled_flag",
       {Effect::kSyntax, "dependent_slice_segment_flag is in the slice header, or not"}},
      {"output_flag_present_flag", {Effect::kSyntax, "pic_output_flag is in the slice header"}},
      {"num_extra_slice_header_bits",
       {Effect::kSyntax,
        "slice_reserved_flag[ ] takes another number of bits of every slice "
        "header"}},
      {"sign_data_hiding_enabled_flag",
       {Effect::kSyntax,
        "sign_data_hiding sets which coefficient signs are in the slice data: "
        "the residuals are misread"}},
      {"cabac_init_present_flag", {Effect::kSyntax, "cabac_init_flag is in the slice header"}},
      {"num_ref_idx_l0_default_active_minus1",
       {Effect::kSyntax,
        "slices that do not override it take another number of list 0 "
        "references: ref_idx_l0 is misread"}},
      {"num_ref_idx_l1_default_active_minus1",
       {Effect::kSyntax,
        "slices that do not override it take another number of list 1 "
        "references: ref_idx_l1 is misread"}},
      {"init_qp_minus26",
       {Effect::kDecoding,
        "SliceQpY = 26 + init_qp_minus26 + slice_qp_delta: every slice is "
        "dequantized with another QP"}},
      {"constrained_intra_pred_flag",
       {Effect::kDecoding, "intra prediction from inter blocks is allowed, or not"}},
      {"transform_skip_enabled_flag",
       {Effect::kSyntax, "transform_skip_flag is in the slice data, or not"}},
      {"cu_qp_delta_enabled_flag",
       {Effect::kSyntax, "cu_qp_delta_abs is in the slice data, or not"}},
      {"diff_cu_qp_delta_depth", {Effect::kSyntax, "where cu_qp_delta_abs is in the slice data"}},
      {"pps_cb_qp_offset", {Effect::kDecoding, "the Cb QP of every block differs"}},
      {"pps_cr_qp_offset", {Effect::kDecoding, "the Cr QP of every block differs"}},
      {"pps_slice_chroma_qp_offsets_present_flag",
       {Effect::kSyntax, "slice_cb_qp_offset and slice_cr_qp_offset are in the slice header"}},
      {"weighted_pred_flag",
       {Effect::kSyntax, "pred_weight_table( ) is in the P slice headers, or not"}},
      {"weighted_bipred_flag",
       {Effect::kSyntax, "pred_weight_table( ) is in the B slice headers, or not"}},
      {"transquant_bypass_enabled_flag",
       {Effect::kSyntax, "cu_transquant_bypass_flag is in the slice data, or not"}},
      {"tiles_enabled_flag",
       {Effect::kSyntax, "the tiles set the CTB order and the entry points of every slice"}},
      {"entropy_coding_sync_enabled_flag",
       {Effect::kSyntax,
        "wavefront entry points are in the slice header, and CABAC is "
        "synchronized per CTB row, or not"}},
      {"num_tile_columns_minus1", {Effect::kSyntax, "the tiles set the CTB order"}},
      {"num_tile_rows_minus1", {Effect::kSyntax, "the tiles set the CTB order"}},
      {"uniform_spacing_flag", {Effect::kSyntax, "the tiles set the CTB order"}},
      {"column_width_minus1", {Effect::kSyntax, "the tiles set the CTB order"}},
      {"row_height_minus1", {Effect::kSyntax, "the tiles set the CTB order"}},
      {"loop_filter_across_tiles_enabled_flag",
       {Effect::kDecoding, "the in-loop filters cross tile edges, or not"}},
      {"pps_loop_filter_across_slices_enabled_flag",
       {Effect::kSyntax,
        "slice_loop_filter_across_slices_enabled_flag is in the slice header, "
        "or not"}},
      {"deblocking_filter_control_present_flag",
       {Effect::kSyntax,
        "deblocking_filter_override_flag and its fields are in the slice "
        "header, or not"}},
      {"deblocking_filter_override_enabled_flag",
       {Effect::kSyntax, "deblocking_filter_override_flag is in the slice header, or not"}},
      {"pps_deblocking_filter_disabled_flag",
       {Effect::kSyntax,
        "the slices are deblocked, or not, and "
        "slice_loop_filter_across_slices_enabled_flag's presence follows it"}},
      {"pps_beta_offset_div2", {Effect::kDecoding, "the deblocking filter's strength differs"}},
      {"pps_tc_offset_div2", {Effect::kDecoding, "the deblocking filter's strength differs"}},
      {"pps_scaling_list_data_present_flag",
       {Effect::kDecoding, "the scaling lists dequantize every residual"}},
      {"lists_modification_present_flag",
       {Effect::kSyntax, "ref_pic_lists_modification( ) is in the slice header, or not"}},
      {"log2_parallel_merge_level_minus2",
       {Effect::kDecoding, "the merge candidates of every prediction unit differ"}},
      {"slice_segment_header_extension_present_flag",
       {Effect::kSyntax, "slice_segment_header_extension_length is in the slice header, or not"}},
      {"pps_extension_present_flag",
       {Effect::kSyntax, "the PPS extensions set tools of the slice data"}},
      {"sps_extension_present_flag",
       {Effect::kSyntax, "the SPS extensions set tools of the slice data"}},
  };
  return kRules;
}

// The value an absent element is inferred to have (H.264 7.4.2.1.1, 7.4.2.2; H.265 7.4.3.2.1,
// 7.4.3.3.1), for the elements whose absence means a value the slices are read with.
std::optional<int64_t> value_of(StreamCodec codec, const Syntax& s, const std::string& name) {
  if (const auto v = s.get(name)) return v;
  static const std::map<std::string, int64_t> kH264 = {
      {"chroma_format_idc", 1},
      {"separate_colour_plane_flag", 0},
      {"bit_depth_luma_minus8", 0},
      {"bit_depth_chroma_minus8", 0},
      {"qpprime_y_zero_transform_bypass_flag", 0},
      {"seq_scaling_matrix_present_flag", 0},
      {"mb_adaptive_frame_field_flag", 0},
      {"frame_crop_left_offset", 0},
      {"frame_crop_right_offset", 0},
      {"frame_crop_top_offset", 0},
      {"frame_crop_bottom_offset", 0},
      {"transform_8x8_mode_flag", 0},
      {"pic_scaling_matrix_present_flag", 0},
  };
  static const std::map<std::string, int64_t> kHevc = {
      {"separate_colour_plane_flag", 0},
      {"conf_win_left_offset", 0},
      {"conf_win_right_offset", 0},
      {"conf_win_top_offset", 0},
      {"conf_win_bottom_offset", 0},
      {"pcm_enabled_flag", 0},
      {"deblocking_filter_override_enabled_flag", 0},
      {"pps_deblocking_filter_disabled_flag", 0},
      {"pps_beta_offset_div2", 0},
      {"pps_tc_offset_div2", 0},
      {"num_tile_columns_minus1", 0},
      {"num_tile_rows_minus1", 0},
      {"uniform_spacing_flag", 1},
      {"loop_filter_across_tiles_enabled_flag", 1},
      {"diff_cu_qp_delta_depth", 0},
  };
  if (codec == StreamCodec::kH264 && name == "second_chroma_qp_index_offset") {
    return s.get("chroma_qp_index_offset");
  }
  const auto& table = codec == StreamCodec::kH264 ? kH264 : kHevc;
  const auto it = table.find(name);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

std::string value_text(const Syntax& s, const std::string& name) {
  const auto v = s.get(name);
  return v ? std::to_string(*v) : std::string("absent");
}

// The words a difference is told in, with its values where they make it plain.
std::string what_it_does(StreamCodec codec, const std::string& element, const Syntax& enc,
                         const Syntax& lib, const Rule& rule) {
  const bool h264 = codec == StreamCodec::kH264;
  if (element == "log2_max_frame_num_minus4") {
    return "frame_num is " + std::to_string(enc.value_or(element, 0) + 4) +
           " bits in the slices and the library's SPS reads " +
           std::to_string(lib.value_or(element, 0) + 4) + ": every slice header is misread";
  }
  if (element == "log2_max_pic_order_cnt_lsb_minus4") {
    if (!enc.has(element)) {
      return "the slices carry no pic_order_cnt_lsb and the library's SPS reads " +
             std::to_string(lib.value_or(element, 0) + 4) +
             " bits of it: every slice header is "
             "misread";
    }
    if (!lib.has(element)) {
      return std::string(h264 ? "pic_order_cnt_lsb" : "slice_pic_order_cnt_lsb") + " is " +
             std::to_string(enc.value_or(element, 0) + 4) +
             " bits in the slices and the library's SPS reads none: every slice header is "
             "misread";
    }
    return std::string(h264 ? "pic_order_cnt_lsb" : "slice_pic_order_cnt_lsb") + " is " +
           std::to_string(enc.value_or(element, 0) + 4) +
           " bits in the slices and the library's SPS reads " +
           std::to_string(lib.value_or(element, 0) + 4) + ": every slice header is misread";
  }
  if (element == "pic_order_cnt_type") {
    auto carries = [](int64_t t) {
      return t == 0   ? std::string("pic_order_cnt_lsb")
             : t == 1 ? std::string("delta_pic_order_cnt[ ]")
                      : std::string("no picture order count element");
    };
    return "the slices carry " + carries(enc.value_or(element, 0)) +
           " and the library's SPS reads " + carries(lib.value_or(element, 0)) +
           ": every slice header is misread";
  }
  if (element == "entropy_coding_mode_flag") {
    return std::string("the slice data is ") + (enc.value_or(element, 0) != 0 ? "CABAC" : "CAVLC") +
           " and the library's PPS reads " + (lib.value_or(element, 0) != 0 ? "CABAC" : "CAVLC") +
           ": every slice is misread";
  }
  return rule.what;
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
  const std::map<std::string, Rule>& rules =
      codec == StreamCodec::kH264 ? h264_rules() : hevc_rules();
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
      if (value_of(codec, enc, name) == value_of(codec, lib, name)) continue;
      Difference d{kind, name, value_text(enc, name), value_text(lib, name), Effect::kNone, ""};
      const auto r = kind == "VPS" ? rules.end() : rules.find(rule_name(name));
      if (r != rules.end()) {
        d.effect = r->second.effect;
        d.what = what_it_does(codec, name, enc, lib, r->second);
      }
      // A default the slices do not take touches nothing.
      if (name == "num_ref_idx_l0_default_active_minus1" && use.inter_on_default_l0 == 0) {
        d.effect = Effect::kNone;
        d.what = "every P and B slice sets num_ref_idx_l0_active_minus1 itself";
      } else if (name == "num_ref_idx_l0_default_active_minus1") {
        d.effect = Effect::kSyntax;
        d.what = std::to_string(use.inter_on_default_l0) +
                 " P and B slices take the default: ref_idx_l0 and the slices' lists are "
                 "misread";
      }
      if (name == "num_ref_idx_l1_default_active_minus1" && use.b_on_default_l1 == 0) {
        d.effect = Effect::kNone;
        d.what = use.b_slices == 0 ? "the stream has no B slices"
                                   : "every B slice sets num_ref_idx_l1_active_minus1 itself";
      } else if (name == "num_ref_idx_l1_default_active_minus1") {
        d.effect = Effect::kSyntax;
        d.what = std::to_string(use.b_on_default_l1) +
                 " B slices take the default: ref_idx_l1 and the slices' lists are misread";
      }
      if ((name == "weighted_bipred_idc" || name == "weighted_bipred_flag") && use.b_slices == 0) {
        d.effect = Effect::kNone;
        d.what = "the stream has no B slices";
      }
      if (name == "pic_init_qs_minus26" && use.sp_si_slices != 0) {
        d.effect = Effect::kDecoding;
        d.what = "QSY of the SP and SI slices differs";
      }
      // A larger picture buffer or reorder bound than the encoder's only delays the output.
      const std::string base = rule_name(name);
      if ((base == "max_num_reorder_frames" || base == "max_dec_frame_buffering" ||
           base == "sps_max_num_reorder_pics" || base == "sps_max_dec_pic_buffering_minus1" ||
           base == "sps_max_latency_increase_plus1") &&
          enc.has(name) && lib.has(name) &&
          (base == "sps_max_latency_increase_plus1"
               ? lib.value_or(name, 0) == 0 ||
                     (enc.value_or(name, 0) != 0 && lib.value_or(name, 0) >= enc.value_or(name, 0))
               : lib.value_or(name, 0) >= enc.value_or(name, 0))) {
        d.effect = Effect::kNone;
        d.what = "the library's bound is at least the encoder's: pictures come out no sooner";
      }
      // The flag alone: the offsets, inferred 0 where absent, are compared on their own.
      if (name == "frame_cropping_flag" || name == "conformance_window_flag") {
        d.effect = Effect::kNone;
        d.what = "the window's offsets are compared on their own (0 where the flag is 0)";
      }
      if (name == "direct_8x8_inference_flag" && use.b_slices == 0) {
        d.effect = Effect::kNone;
        d.what = "the stream has no B slices";
      }
      if (codec == StreamCodec::kH264 && name == "max_num_ref_frames" &&
          lib.value_or(name, 0) >= enc.value_or(name, 0)) {
        d.effect = Effect::kNone;
        d.what = "the library's SPS keeps at least as many reference frames";
      }
      out.push_back(std::move(d));
    }
  }
  return out;
}

}  // namespace vtptool::splice
