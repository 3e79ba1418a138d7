// The two parts of the H.264 SPS that have writers of their own: frame cropping and the VUI.
// Their syntax elements are assembled here at compile time, so that the exported companion
// writers append them at a BitWriter and the SPS writer puts the same runs in its one writing of
// the syntax (h264/sps.cpp), from which its ready units and tails are made.
#ifndef VTPARAMGEN_H264_SPS_PARTS_H_
#define VTPARAMGEN_H264_SPS_PARTS_H_

#include <stdint.h>

#include "bitstream/bit_string.h"
#include "bitstream/bit_writer.h"
#include "platform/platform.h"

namespace vtpg::h264 {

// frame_cropping_flag and the four offsets of a crop of `right` and `bottom` samples (0 to 15).
// With chroma_format_idc 1 and frame_mbs_only_flag 1, CropUnitX = CropUnitY = 2: the offsets
// count pairs of columns and rows, and an odd remainder is lost.
constexpr BitString crop_fields(uint32_t right, uint32_t bottom) {
  BitString b;
  const bool frame_cropping_flag = right != 0 || bottom != 0;
  b.flag(frame_cropping_flag);
  if (frame_cropping_flag) {
    b.ue(0);           // frame_crop_left_offset
    b.ue(right / 2);   // frame_crop_right_offset, in units of two columns
    b.ue(0);           // frame_crop_top_offset
    b.ue(bottom / 2);  // frame_crop_bottom_offset, in units of two rows
  }
  return b;
}

// vui_parameters_present_flag up to matrix_coefficients: 33 bits.
inline constexpr BitString kVuiSignalType = [] {
  BitString b;
  b.flag(1);  // vui_parameters_present_flag
  b.flag(0);  // aspect_ratio_info_present_flag
  b.flag(0);  // overscan_info_present_flag
  b.flag(1);  // video_signal_type_present_flag
  b.u(3, 5);  //   video_format: unspecified
  b.flag(0);  //   video_full_range_flag: limited range
  b.flag(1);  //   colour_description_present_flag
  b.u(8, 5);  //     colour_primaries: BT.601 625-line (BT.470 System B, G)
  b.u(8, 2);  //     transfer_characteristics: unspecified
  b.u(8, 2);  //     matrix_coefficients: unspecified
  return b;
}();

// chroma_loc_info_present_flag up to max_dec_frame_buffering: 33 bits.
inline constexpr BitString kVuiRestriction = [] {
  BitString b;
  b.flag(0);  // chroma_loc_info_present_flag
  b.flag(0);  // timing_info_present_flag
  b.flag(0);  // nal_hrd_parameters_present_flag
  b.flag(0);  // vcl_hrd_parameters_present_flag (so no low_delay_hrd_flag)
  b.flag(0);  // pic_struct_present_flag
  b.flag(1);  // bitstream_restriction_flag
  b.flag(1);  //   motion_vectors_over_pic_boundaries_flag
  b.ue(0);    //   max_bytes_per_pic_denom: no limit
  b.ue(0);    //   max_bits_per_mb_denom: no limit
  b.ue(16);   //   log2_max_mv_length_horizontal
  b.ue(16);   //   log2_max_mv_length_vertical
  b.ue(1);    //   max_num_reorder_frames
  b.ue(2);    //   max_dec_frame_buffering
  return b;
}();

// frame_cropping_flag and, when set, frame_crop_{left,right,top,bottom}_offset (1 to 17 bits);
// logs the bottom crop when `log_info` (the info lines of "[VT]VcodecCap" are wanted).
void write_frame_cropping(BitWriter& bw, uint32_t first, uint32_t second, uint32_t swap,
                          bool log_info);

// vui_parameters_present_flag and vui_parameters() (66 bits); logs the colour default when
// `log_info`.
void write_vui(BitWriter& bw, bool log_info);

// Whether the info lines of the SPS writers are wanted: asked once per call, so that a silenced
// log costs one question.
inline bool info_lines_wanted() {
  return platform::log_enabled(platform::kLogInfo, platform::kTagVcodecCap);
}

// The info line of the cropping part: the rows cropped at the bottom, before halving.
inline void log_crop_bottom(uint32_t u4ImageCropBottom) {
  __android_log_print(platform::kLogInfo, platform::kTagVcodecCap,
                      "[genParameterSets][tid: %d] H264_EncodeSPS u4ImageCropBottom %d\n",
                      platform::thread_id(), static_cast<int>(u4ImageCropBottom));
}

// The info line of the VUI part.
inline void log_vui_default() {
  __android_log_print(platform::kLogInfo, platform::kTagVcodecCap,
                      "[genParameterSets] H264_EncodeSPS_SW_VUI default BT601\n");
}

// Whether an exported companion writer may start at `cursor` and append `bits` bits.
inline bool cursor_usable(int cursor, int bits) {
  return cursor >= 0 && cursor <= INT32_MAX - bits;
}

}  // namespace vtpg::h264

#endif  // VTPARAMGEN_H264_SPS_PARTS_H_
