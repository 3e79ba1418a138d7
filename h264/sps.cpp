// seq_parameter_set_rbsp() of H.264, as one Annex B NAL unit. Decided from the profile, the level
// and the picture size; every other field is a constant: id 0, 16-bit frame_num, POC type 0 with
// 16-bit LSBs, one reference frame, progressive frames only.
#include <string.h>

#include "bitstream/bit_string.h"
#include "bitstream/bit_writer.h"
#include "bitstream/coded_size.h"
#include "bitstream/emulation_prevention.h"
#include "h264/profile_level.h"
#include "h264/sps_parts.h"
#include "platform/parameter_set_log.h"
#include "vtparamgen.h"

namespace vtpg::h264 {
namespace {

// Start code, then nal_unit_header: forbidden_zero_bit 0, nal_ref_idc 3, nal_unit_type 7 (SPS).
constexpr uint8_t kSpsNalPrefix[] = {0x00, 0x00, 0x00, 0x01, 0x67};
constexpr uint32_t kNalHeaderEnd = sizeof kSpsNalPrefix;

struct SpsProfileLevel {
  uint8_t profile_idc;
  uint8_t constraint_flags;
  uint8_t level_idc;
  bool high_fields;
};

// Profile and level of the SPS, with the log lines of unsupported values in their order: three
// profile lines, the level line, the fourth profile line.
SpsProfileLevel decide_profile_level(uint32_t profile, uint32_t level) {
  const ProfileRow* row = find_profile(profile);
  if (row == nullptr) {
    log_unsupported_profile(profile);
    log_unsupported_profile(profile);
    log_unsupported_profile(profile);
    row = &kProfileDefault;
  }
  uint8_t level_idc = find_level_idc(level, profile);
  if (level_idc == 0) {
    log_unsupported_level(level);
    level_idc = kLevelIdcDefault;
  }
  if (row == &kProfileDefault) log_unsupported_profile(profile);

  uint8_t flags = row->constraint_flags;
  if (level == kLevel1b) flags |= kConstraintSet3Flag;
  return {row->profile_idc, flags, level_idc, row->high_fields};
}

// seq_parameter_set_id up to gaps_in_frame_num_value_allowed_flag: fixed for each profile class.
constexpr BitString sps_fixed_fields(bool high_fields) {
  BitString b;
  b.ue(0);  // seq_parameter_set_id
  if (high_fields) {
    b.ue(1);    // chroma_format_idc: 4:2:0
    b.ue(0);    // bit_depth_luma_minus8
    b.ue(0);    // bit_depth_chroma_minus8
    b.flag(0);  // qpprime_y_zero_transform_bypass_flag
    b.flag(0);  // seq_scaling_matrix_present_flag
  }
  b.ue(12);   // log2_max_frame_num_minus4
  b.ue(0);    // pic_order_cnt_type
  b.ue(12);   // log2_max_pic_order_cnt_lsb_minus4
  b.ue(1);    // max_num_ref_frames
  b.flag(0);  // gaps_in_frame_num_value_allowed_flag
  return b;
}

constexpr BitString kSpsFixedFields[] = {sps_fixed_fields(false), sps_fixed_fields(true)};

// frame_mbs_only_flag and direct_8x8_inference_flag.
constexpr BitString kSpsFrameFlags = [] {
  BitString b;
  b.flag(1);  // frame_mbs_only_flag: progressive frames only
  b.flag(1);  // direct_8x8_inference_flag
  return b;
}();

// pic_width_in_mbs_minus1 and pic_height_in_map_units_minus1 code the exact macroblock count of
// every dimension; an empty dimension is coded as one macroblock.
uint32_t mbs_minus1(uint32_t samples) {
  const uint32_t mbs = blocks_of_16(samples);
  return mbs == 0 ? 0 : mbs - 1;
}

}  // namespace
}  // namespace vtpg::h264

// (flatten: the cropping and VUI parts run in this writer's registers.)
__attribute__((flatten)) int H264_EncodeSPS_SW(__VENC_DRV_H264_VIDEO_PROFILE_T profile,
                                               __VENC_DRV_VIDEO_LEVEL_T level, unsigned int width,
                                               unsigned int height, unsigned int swap,
                                               __VENC_DRV_PARAM_BS_BUF_T* bs, int* size) {
  using namespace vtpg::h264;
  uint8_t* const nal = bs->buffer;
  const vtpg::CodedSize pic = vtpg::coded_size(width, height, swap);
  const SpsProfileLevel pl = decide_profile_level(profile, level);

  memcpy(nal, kSpsNalPrefix, sizeof kSpsNalPrefix);
  vtpg::BitWriter bw(nal, kNalHeaderEnd * 8);
  vtpg::BitString head;
  head.u(8, pl.profile_idc);       // profile_idc
  head.u(8, pl.constraint_flags);  // constraint_set0_flag .. set5_flag, reserved_zero_2bits
  head.u(8, pl.level_idc);         // level_idc
  bw.put(head);
  // seq_parameter_set_id .. gaps_in_frame_num_value_allowed_flag
  bw.put(kSpsFixedFields[pl.high_fields]);
  bw.ue(mbs_minus1(pic.width));   // pic_width_in_mbs_minus1
  bw.ue(mbs_minus1(pic.height));  // pic_height_in_map_units_minus1
  bw.put(kSpsFrameFlags);         // frame_mbs_only_flag, direct_8x8_inference_flag
  const bool log_info = info_lines_wanted();
  // frame_cropping_flag, frame_crop_*_offset; vui_parameters_present_flag, vui_parameters()
  write_frame_cropping(bw, width, height, swap, log_info);
  write_vui(bw, log_info);
  bw.rbsp_stop_one_bit();
  const uint32_t bits = bw.flush();

  // The RBSP becomes the NAL unit's payload: escape 00 00 0x, which large sizes can produce.
  const uint32_t rbsp_end = (bits + 7) / 8;
  *size = static_cast<int>(vtpg::insert_emulation_prevention(nal, rbsp_end, kNalHeaderEnd));
  return 1;
}
