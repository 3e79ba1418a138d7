// The far-end suite's stand-in H.264 encoder: given the SPS and PPS a call writes, it writes the
// slices that follow them, as the phone's hardware encoder would, and the pictures a decoder must
// then output. Test code only.
//
// Two contents:
//  - kPcmThenSkipped: an IDR picture whose macroblocks are all I_PCM with a position-dependent
//    sample pattern, then P pictures whose macroblocks are all P_Skip (each output picture equals
//    the first);
//  - kIntra4x4: one IDR picture of I_NxN macroblocks (every 4x4 block on its most probable mode,
//    intra_chroma_pred_mode DC, coded_block_pattern 0) with I_PCM macroblocks among them, so the
//    predictions that reach from the PCM samples make the picture non-flat.
// CAVLC or CABAC as the PPS's entropy_coding_mode_flag says.
#ifndef VTPARAMGEN_TESTS_FAR_END_H264_STREAM_H_
#define VTPARAMGEN_TESTS_FAR_END_H264_STREAM_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace far_end {

// The SPS fields the slices depend on, read back from the library's unit.
struct H264Sps {
  uint32_t profile_idc = 0;
  uint32_t constraint_flags = 0;  // the byte after profile_idc
  uint32_t level_idc = 0;
  uint32_t chroma_format_idc = 1;
  uint32_t log2_max_frame_num = 0;
  uint32_t pic_order_cnt_type = 0;
  uint32_t log2_max_pic_order_cnt_lsb = 0;
  uint32_t max_num_ref_frames = 0;
  uint32_t width_mbs = 0;
  uint32_t height_mbs = 0;
  bool frame_mbs_only_flag = false;
  uint32_t crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;  // in pairs of samples
};

// The PPS fields the slices depend on.
struct H264Pps {
  bool entropy_coding_mode_flag = false;
  bool bottom_field_pic_order_in_frame_present_flag = false;
  uint32_t num_ref_idx_l0_default_active_minus1 = 0;
  bool weighted_pred_flag = false;
  int32_t pic_init_qp_minus26 = 0;
  bool deblocking_filter_control_present_flag = false;
  bool redundant_pic_cnt_present_flag = false;
  bool has_high_profile_fields = false;  // transform_8x8_mode_flag and what follows are present
  bool transform_8x8_mode_flag = false;
};

// Parses an Annex B SPS / PPS unit (start code included). Returns false, with the reason in
// `why`, for a unit the stand-in cannot follow (field values it does not code for).
bool parse_h264_sps(const std::vector<uint8_t>& unit, H264Sps& sps, std::string& why);
bool parse_h264_pps(const std::vector<uint8_t>& unit, H264Pps& pps, std::string& why);

// 8-bit 4:2:0 picture as a decoder outputs it: the cropped size, planes without padding.
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> y, u, v;
};

enum class H264Content { kPcmThenSkipped, kIntra4x4 };

// Whether I_NxN macroblocks carry transform_size_8x8_flag: as an encoder of the SPS's profile
// writes them (only a High-profile encoder, and only when the PPS sets transform_8x8_mode_flag),
// or whenever the PPS carries transform_8x8_mode_flag = 1, whatever the profile.
enum class TransformSizeFlag { kAsTheProfileDoes, kWheneverThePpsSetsIt };

struct H264StreamOptions {
  H264Content content = H264Content::kPcmThenSkipped;
  uint32_t p_pictures = 2;  // kPcmThenSkipped only
  TransformSizeFlag transform_size_flag = TransformSizeFlag::kAsTheProfileDoes;
  // P slices override the PPS's default number of active reference indices with the one
  // reference frame of the SPS; false leaves the PPS default standing (a stream a careful
  // encoder does not write, kept to show what decoders make of it).
  bool override_num_ref_idx = true;
};

struct H264Stream {
  // One access unit per picture, Annex B; the first carries the SPS and PPS.
  std::vector<std::vector<uint8_t>> access_units;
  std::vector<Picture> expected;  // in output order
};

// Writes the stream for the call's SPS and PPS units. Fails (returns false, `why` set) when the
// parameter sets are not ones the stand-in follows.
bool write_h264_stream(const std::vector<uint8_t>& sps_unit, const std::vector<uint8_t>& pps_unit,
                       const H264StreamOptions& options, H264Stream& stream, std::string& why);

// Human-readable first difference between two pictures, empty when they are equal.
std::string picture_difference(const Picture& expected, const Picture& got);

}  // namespace far_end

#endif  // VTPARAMGEN_TESTS_FAR_END_H264_STREAM_H_
