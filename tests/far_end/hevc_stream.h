// The HEVC stand-in encoder of the far-end suite: it plays the phone's hardware encoder, writing
// the slices that follow the library's VPS, SPS and PPS for a call. It reads every coding choice
// it depends on from those units (picture size, CTB and coding block sizes, transform sizes,
// POC LSB length, the short-term reference set, SAO and temporal MVP switches, PPS defaults), so
// a change in a parameter set changes the slices as a real encoder's would.
//
// The stream: an IDR picture of intra coding units with no residual (every sample is the
// mid-grey that intra prediction gives without neighbours), then TRAIL_R pictures of skipped
// coding units referring to the picture before through the SPS's short-term reference set.
#ifndef VTPARAMGEN_TESTS_FAR_END_HEVC_STREAM_H_
#define VTPARAMGEN_TESTS_FAR_END_HEVC_STREAM_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace far_end {

using Bytes = std::vector<uint8_t>;

// The SPS fields the slices depend on, as a decoder reads them.
struct HevcSps {
  uint32_t general_level_idc = 0;
  uint32_t chroma_format_idc = 0;
  uint32_t pic_width_in_luma_samples = 0;
  uint32_t pic_height_in_luma_samples = 0;
  uint32_t conf_win_left_offset = 0, conf_win_right_offset = 0;
  uint32_t conf_win_top_offset = 0, conf_win_bottom_offset = 0;
  uint32_t bit_depth_luma = 0, bit_depth_chroma = 0;
  uint32_t log2_max_pic_order_cnt_lsb = 0;
  uint32_t sps_max_dec_pic_buffering = 0;
  uint32_t log2_min_cb_size = 0, log2_ctb_size = 0;
  uint32_t log2_min_tb_size = 0, log2_max_tb_size = 0;
  uint32_t max_transform_hierarchy_depth_inter = 0, max_transform_hierarchy_depth_intra = 0;
  bool amp_enabled_flag = false;
  bool sample_adaptive_offset_enabled_flag = false;
  bool pcm_enabled_flag = false;
  uint32_t num_short_term_ref_pic_sets = 0;
  // st_ref_pic_set(0), the set the TRAIL_R pictures name.
  uint32_t num_negative_pics = 0, num_positive_pics = 0;
  std::vector<uint32_t> delta_poc_s0;  // positive distances to the earlier pictures
  std::vector<bool> used_by_curr_pic_s0;
  bool long_term_ref_pics_present_flag = false;
  bool sps_temporal_mvp_enabled_flag = false;
  bool strong_intra_smoothing_enabled_flag = false;
  bool vui_parameters_present_flag = false;

  // The output picture: the coded size minus the conformance window (4:2:0: two luma samples a
  // unit).
  uint32_t output_width() const;
  uint32_t output_height() const;
};

struct HevcPps {
  bool dependent_slice_segments_enabled_flag = false;
  bool output_flag_present_flag = false;
  uint32_t num_extra_slice_header_bits = 0;
  bool cabac_init_present_flag = false;
  uint32_t num_ref_idx_l0_default_active = 0;
  int32_t init_qp = 0;
  bool cu_qp_delta_enabled_flag = false;
  bool pps_slice_chroma_qp_offsets_present_flag = false;
  bool weighted_pred_flag = false;
  bool transquant_bypass_enabled_flag = false;
  bool tiles_enabled_flag = false;
  bool entropy_coding_sync_enabled_flag = false;
  bool pps_loop_filter_across_slices_enabled_flag = false;
  bool deblocking_filter_override_enabled_flag = false;
  bool pps_deblocking_filter_disabled_flag = false;
  bool lists_modification_present_flag = false;
  uint32_t log2_parallel_merge_level = 0;
  bool slice_segment_header_extension_present_flag = false;
};

// Parses one Annex B unit (start code, NAL unit header, escaped RBSP) as a decoder would. A unit
// the stand-in cannot follow (an SPS with scaling lists, PCM, long-term references, a VUI; a PPS
// with tiles, wavefronts or weighted prediction) yields false and says why in `why`.
bool parse_sps(const Bytes& unit, HevcSps& sps, std::string& why);
bool parse_pps(const Bytes& unit, HevcPps& pps, std::string& why);

// The three parameter sets of a call, straight from the library.
struct HevcParameterSets {
  Bytes vps, sps, pps;
};
HevcParameterSets library_parameter_sets(uint32_t level, uint32_t width, uint32_t height,
                                         uint32_t swap);

struct HevcStreamOptions {
  uint32_t pictures = 6;
  // An IDR picture every idr_period pictures (0: the first only), as the phone's encoder sends
  // one when the far end asks for a key frame; the parameter sets go before each.
  uint32_t idr_period = 3;
  // slice_qp_delta of the pictures in turn, starting at position qp_start: the contexts are
  // initialised at each slice's QP, and a wrong initial state only shows where the QP makes it
  // differ from the right one, so the streams of a sweep cover the list between them.
  std::vector<int32_t> slice_qp_delta = {0, -4, 6, 11, -12, 19, -26, 25};
  uint32_t qp_start = 0;
};

// A stream as access units, one picture each: VPS, SPS, PPS and the slice of an IDR picture, or
// the slice of a TRAIL_R picture. Each is an Annex B byte string.
struct HevcStream {
  std::vector<Bytes> access_units;
  uint32_t width = 0, height = 0;  // every output picture's size
  Bytes joined() const;
};

// Writes the stream for the parameter sets; false (with `why`) when the parameter sets ask for
// something the stand-in does not write.
bool encode_hevc_stream(const HevcParameterSets& ps, const HevcStreamOptions& options,
                        HevcStream& stream, std::string& why);

// The NAL unit type (bits 1 to 6 of the header) of an Annex B unit with a four-byte start code.
inline uint32_t nal_unit_type(const Bytes& unit) {
  return unit.size() > 4 ? (unit[4] >> 1) & 0x3Fu : 64u;
}

}  // namespace far_end

#endif  // VTPARAMGEN_TESTS_FAR_END_HEVC_STREAM_H_
