// seq_parameter_set_rbsp() of H.264, as one Annex B NAL unit. Decided from the profile, the level
// and the picture size; every other field is a constant: id 0, 16-bit frame_num, POC type 0 with
// 16-bit LSBs, one reference frame, progressive frames only.
#include <string.h>

#include "bitstream/bit_run.h"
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
  uint8_t unsupported;  // kBadProfile, kBadLevel: the values are logged, then written as defaults
};
constexpr uint8_t kBadProfile = 1;
constexpr uint8_t kBadLevel = 2;

// Profile and level of the SPS from the tables: unsupported values are written as High and
// level 3.1; level 1b sets constraint_set3_flag in every profile.
constexpr SpsProfileLevel profile_level(uint32_t profile, uint32_t level) {
  const ProfileRow row = profile_row(profile);
  uint8_t level_idc = find_level_idc(level, profile);
  uint8_t unsupported = 0;
  if (profile_unsupported(profile)) unsupported |= kBadProfile;
  if (level_idc == 0) {
    level_idc = kLevelIdcDefault;
    unsupported |= kBadLevel;
  }
  uint8_t flags = row.constraint_flags;
  if (level == kLevel1b) flags = static_cast<uint8_t>(flags | kConstraintSet3Flag);
  return {row.profile_idc, flags, level_idc, row.high_fields, unsupported};
}

// Every profile value up to High's and every level value below 16, decided at compile time.
constexpr uint32_t kTabledProfiles = kProfileHigh + 1, kTabledLevels = 16;
struct ProfileLevelTable {
  SpsProfileLevel entry[kTabledProfiles][kTabledLevels];
};
constexpr ProfileLevelTable kProfileLevels = [] {
  ProfileLevelTable t{};
  for (uint32_t p = 0; p < kTabledProfiles; ++p) {
    for (uint32_t l = 0; l < kTabledLevels; ++l) t.entry[p][l] = profile_level(p, l);
  }
  return t;
}();

// The log lines of unsupported values, in their order: three profile lines, the level line, the
// fourth profile line.
__attribute__((noinline, cold)) void log_unsupported(uint32_t profile, uint32_t level,
                                                     uint8_t unsupported) {
  const bool bad_profile = (unsupported & kBadProfile) != 0;
  if (bad_profile) {
    log_unsupported_profile(profile);
    log_unsupported_profile(profile);
    log_unsupported_profile(profile);
  }
  if ((unsupported & kBadLevel) != 0) log_unsupported_level(level);
  if (bad_profile) log_unsupported_profile(profile);
}

SpsProfileLevel decide_profile_level(uint32_t profile, uint32_t level) {
  const SpsProfileLevel pl = profile < kTabledProfiles && level < kTabledLevels
                                 ? kProfileLevels.entry[profile][level]
                                 : profile_level(profile, level);
  if (__builtin_expect(pl.unsupported != 0, 0)) log_unsupported(profile, level, pl.unsupported);
  return pl;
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

// pic_width_in_mbs_minus1 + 1 and pic_height_in_map_units_minus1 + 1: the exact macroblock
// count of every dimension; an empty dimension is coded as one macroblock.
constexpr uint32_t coded_mbs(uint32_t samples) {
  const uint32_t mbs = blocks_of_16(samples);
  return mbs == 0 ? 1 : mbs;
}

// Up to 1024 macroblocks (16384 samples) per side, no 00 00 0x (x <= 3) can stand in the unit,
// so it is stored without looking for one. Such a pattern at a byte boundary takes 22 zero bits
// in a row; the longest run from byte 5 on is 20, between the marker bit of the width code and
// the marker bit of the height code (at most 10 trailing zero bits of the one, 10 leading zero
// bits of the other). The fixed fields, the crop offsets and the VUI hold shorter runs, and each
// part ends or begins with a 1 bit where it meets the size codes. The unit tests go through every
// pair of macroblock counts it covers.
constexpr uint32_t kMaxUnescapedMbs = 1024;

// Bytes 0 to 7: the start code, nal_unit_header() and three zero bytes where profile_idc, the
// constraint flags and level_idc go.
constexpr uint64_t kSpsWord0 = [] {
  uint64_t w = 0;
  for (uint8_t b : kSpsNalPrefix) w = (w << 8) | b;
  return w << 24;
}();

// frame_cropping_flag and the crop offsets of a crop code: 0 for no crop, else 1 + 8 *
// frame_crop_right_offset + frame_crop_bottom_offset.
constexpr uint32_t kCropCodes = 1 + 8 * 8;
constexpr uint32_t crop_code(uint32_t right, uint32_t bottom) {
  return (right | bottom) == 0 ? 0 : 1u + (right / 2u) * 8u + bottom / 2u;
}

// Everything after pic_height_in_map_units_minus1, for each crop code: frame_mbs_only_flag,
// direct_8x8_inference_flag, the frame cropping, vui_parameters_present_flag with the VUI, and
// rbsp_stop_one_bit (70 to 86 bits), ready for each bit position in the byte where it starts.
constexpr UnitBits sps_tail(uint32_t code) {
  // Crop amounts in samples that give this code.
  const uint32_t right = code == 0 ? 0 : 2u * ((code - 1u) / 8u) + 1u;
  const uint32_t bottom = code == 0 ? 0 : 2u * ((code - 1u) % 8u);
  UnitBits r;
  r.put(kSpsFrameFlags);              // frame_mbs_only_flag, direct_8x8_inference_flag
  r.put(crop_fields(right, bottom));  // frame_cropping_flag, frame_crop_*_offset
  r.put(kVuiSignalType);              // vui_parameters_present_flag .. matrix_coefficients
  r.put(kVuiRestriction);             // chroma_loc_info_present_flag .. max_dec_frame_buffering
  r.u(1, 1);                          // rbsp_stop_one_bit
  return r;
}

struct SpsTails {
  ReadyTail tail[kCropCodes][8];
};
constexpr SpsTails kSpsTails = [] {
  SpsTails t{};
  for (uint32_t code = 0; code < kCropCodes; ++code) {
    const UnitBits tail = sps_tail(code);
    for (uint32_t k = 0; k < 8; ++k) t.tail[code][k] = ready_tail(tail, k);
  }
  return t;
}();

// The SPS of each call size from byte 8 on, for each profile class (the High one with the first
// byte of its fixed fields), as the words at 8, at size - 16 and at size - 8 that together hold
// bytes 8 .. size - 1. The one at size - 16 may reach back before byte 8: it is stored first, and
// bytes 0 to 7 after it.
struct ReadyUnit {
  uint64_t at8, back16, back8;
  uint32_t size;
};
struct ReadyUnits {
  ReadyUnit unit[2][kCallSizeCount];
};
constexpr ReadyUnits kReadyUnits = [] {
  ReadyUnits t{};
  for (uint32_t high = 0; high < 2; ++high) {
    for (uint32_t i = 0; i < kCallSizeCount; ++i) {
      const CodedSize pic = kCallSizes[i];
      UnitBits b;
      b.size = 64;  // after level_idc
      // seq_parameter_set_id .. gaps_in_frame_num_value_allowed_flag
      b.put(kSpsFixedFields[high]);
      BitString sizes;
      sizes.ue(coded_mbs(pic.width) - 1u);   // pic_width_in_mbs_minus1
      sizes.ue(coded_mbs(pic.height) - 1u);  // pic_height_in_map_units_minus1
      b.put(sizes);
      b.put(sps_tail(crop_code(pad_to_16(pic.width), pad_to_16(pic.height))));
      const uint32_t size = b.byte_size();
      t.unit[high][i] = {b.word(8), b.word(size - 16), b.word(size - 8), size};
    }
  }
  return t;
}();
static_assert([] {
  for (const auto& cls : kReadyUnits.unit) {
    for (const ReadyUnit& u : cls) {
      if (u.size < 16 || u.size > 32) return false;  // the three words cover bytes 8 .. size - 1
    }
  }
  return true;
}());

// The fixed fields of the High class begin with a whole byte (seq_parameter_set_id,
// chroma_format_idc, both bit depths, qpprime_y_zero_transform_bypass_flag and
// seq_scaling_matrix_present_flag); after it, and after seq_parameter_set_id in the other class,
// both classes go on with the same 19 bits, log2_max_frame_num_minus4 ..
// gaps_in_frame_num_value_allowed_flag.
constexpr uint32_t kCommonBits = kSpsFixedFields[false].size() - 1u;
static_assert(kSpsFixedFields[true].size() == 8 + kCommonBits);
static_assert((kSpsFixedFields[true].bits() & ((1u << kCommonBits) - 1u)) ==
              (kSpsFixedFields[false].bits() & ((1u << kCommonBits) - 1u)));
constexpr uint64_t kHighLeadByte = kSpsFixedFields[true].bits() >> kCommonBits;
constexpr uint32_t kCommonFields =
    static_cast<uint32_t>(kSpsFixedFields[false].bits()) & ((1u << kCommonBits) - 1u);

// Sides of more than 1024 macroblocks: the same fields through the bit writer, then an
// emulation_prevention_three_byte wherever 00 00 0x (x <= 3) would stand. Returns the size.
__attribute__((noinline)) uint32_t write_escaped(uint8_t* nal, SpsProfileLevel pl, uint32_t mbs_w,
                                                 uint32_t mbs_h, uint32_t right, uint32_t bottom) {
  memcpy(nal, kSpsNalPrefix, sizeof kSpsNalPrefix);
  BitWriter bw(nal, kNalHeaderEnd * 8);
  vtpg::BitString head;
  head.u(8, pl.profile_idc);       // profile_idc
  head.u(8, pl.constraint_flags);  // constraint_set0_flag .. set5_flag, reserved_zero_2bits
  head.u(8, pl.level_idc);         // level_idc
  bw.put(head);
  // seq_parameter_set_id .. gaps_in_frame_num_value_allowed_flag
  bw.put(kSpsFixedFields[pl.high_fields]);
  bw.ue(mbs_w - 1u);                   // pic_width_in_mbs_minus1
  bw.ue(mbs_h - 1u);                   // pic_height_in_map_units_minus1
  bw.put(kSpsFrameFlags);              // frame_mbs_only_flag, direct_8x8_inference_flag
  bw.put(crop_fields(right, bottom));  // frame_cropping_flag, frame_crop_*_offset
  bw.put(kVuiSignalType);              // vui_parameters_present_flag, vui_parameters()
  bw.put(kVuiRestriction);
  bw.rbsp_stop_one_bit();
  const uint32_t rbsp_end = (bw.flush() + 7) / 8;
  return insert_emulation_prevention(nal, rbsp_end, kNalHeaderEnd);
}

}  // namespace
}  // namespace vtpg::h264

int H264_EncodeSPS_SW(__VENC_DRV_H264_VIDEO_PROFILE_T profile, __VENC_DRV_VIDEO_LEVEL_T level,
                      unsigned int width, unsigned int height, unsigned int swap,
                      __VENC_DRV_PARAM_BS_BUF_T* bs, int* size) {
  using namespace vtpg::h264;
  const bool log_info = info_lines_wanted();
  const vtpg::CodedSize pic = vtpg::coded_size(width, height, swap);
  const SpsProfileLevel pl = decide_profile_level(profile, level);  // after any error line
  // The info lines of the cropping and VUI parts, in that order.
  if (log_info) {
    log_crop_bottom(vtpg::pad_to_16(pic.height));
    log_vui_default();
  }
  // Start code, nal_unit_header(), profile_idc, constraint_set0_flag .. reserved_zero_2bits,
  // level_idc: one word.
  const uint64_t word0 = kSpsWord0 | uint64_t{pl.profile_idc} << 16 |
                         uint64_t{pl.constraint_flags} << 8 | pl.level_idc;
  uint8_t* const nal = bs->buffer;

  const uint32_t ready = vtpg::call_size_index(pic);
  if (ready < vtpg::kCallSizeCount) {
    const ReadyUnit& u = kReadyUnits.unit[pl.high_fields][ready];
    vtpg::store_be64(nal + u.size - 16, u.back16);
    vtpg::store_be64(nal + 8, u.at8);
    vtpg::store_be64(nal + u.size - 8, u.back8);
    vtpg::store_be64(nal, word0);
    *size = static_cast<int>(u.size);
    return 1;
  }

  const uint32_t u4ImageCropRight = vtpg::pad_to_16(pic.width);
  const uint32_t u4ImageCropBottom = vtpg::pad_to_16(pic.height);
  const uint32_t mbs_w = coded_mbs(pic.width);
  const uint32_t mbs_h = coded_mbs(pic.height);
  if (mbs_w > kMaxUnescapedMbs || mbs_h > kMaxUnescapedMbs) {
    *size =
        static_cast<int>(write_escaped(nal, pl, mbs_w, mbs_h, u4ImageCropRight, u4ImageCropBottom));
    return 1;
  }
  vtpg::store_be64(nal, word0);
  uint32_t at = 8;
  if (pl.high_fields) {
    // The first byte of the High class's fixed fields: bytes 1 to 8 as one word.
    vtpg::store_be64(nal + 1, word0 << 8 | kHighLeadByte);
    at = 9;
  }
  // seq_parameter_set_id (in the other class) .. gaps_in_frame_num_value_allowed_flag, then the
  // two size codes: at most 62 bits.
  vtpg::BitString head;
  head.u(kCommonBits + (pl.high_fields ? 0u : 1u),
         pl.high_fields ? kCommonFields : static_cast<uint32_t>(kSpsFixedFields[false].bits()));
  head.ue(mbs_w - 1u);  // pic_width_in_mbs_minus1
  head.ue(mbs_h - 1u);  // pic_height_in_map_units_minus1
  const uint32_t p = head.size();
  const vtpg::ReadyTail& tail =
      kSpsTails.tail[crop_code(u4ImageCropRight, u4ImageCropBottom)][p % 8];
  *size = static_cast<int>(at + vtpg::store_head_tail(nal + at, head.bits() << (64u - p), p, tail));
  return 1;
}
