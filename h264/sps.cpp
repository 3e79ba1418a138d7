// seq_parameter_set_rbsp() of H.264, as one Annex B NAL unit. Decided from the profile, the level
// and the picture size; every other field is a constant: id 0, 16-bit frame_num, POC type 0 with
// 16-bit LSBs, one reference frame, progressive frames only.
//
// The syntax is written once, by seq_parameter_set_rbsp() below, over any bit sink. Run at
// compile time it makes the units of the call sizes and the ready tails of the other sizes, and
// the checks that no emulation_prevention_three_byte can be needed in them; run at run time it
// composes the picture size codes of the other sizes, and writes sides of more than 1024
// macroblocks through the bit writer with the escape.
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

// Start code, then nal_unit_header(): forbidden_zero_bit 0, nal_ref_idc 3, nal_unit_type 7 (SPS).
constexpr uint8_t kSpsNalPrefix[] = {0x00, 0x00, 0x00, 0x01, 0x67};
constexpr uint32_t kNalHeaderEnd = sizeof kSpsNalPrefix;

template <class Out>
constexpr Out nal_prefix() {
  Out out{};
  for (uint8_t b : kSpsNalPrefix) out.u(8, b);
  return out;
}

// What varies in the SPS of a call, decided before anything is written: the profile and level
// (SpsProfileLevel), then with the picture size the whole (Sps).
struct SpsProfileLevel {
  uint8_t profile_idc;
  uint8_t constraint_flags;
  uint8_t level_idc;
  bool high_fields;     // chroma_format_idc .. seq_scaling_matrix_present_flag are present
  uint8_t unsupported;  // kBadProfile, kBadLevel: the values are logged, then written as defaults
  uint64_t bytes0to7;   // kSpsNalPrefix and the three fields, as profile_and_level() lays them
};
constexpr uint8_t kBadProfile = 1;
constexpr uint8_t kBadLevel = 2;

struct Sps {
  SpsProfileLevel pl;
  uint32_t pic_width_in_mbs_minus1;
  uint32_t pic_height_in_map_units_minus1;
  uint32_t crop_right;   // u4ImageCropRight: columns below the next multiple of 16
  uint32_t crop_bottom;  // u4ImageCropBottom: rows below the next multiple of 16
};

// seq_parameter_set_rbsp() (7.3.2.1.1, 7.3.2.11): the one writer of the unit, over any bit sink
// Out (u(n, value), ue(v), flag(), put() of a BitString). It comes in four runs of elements, so
// that each path can take a run from where it is ready: the profile and level, the fields fixed
// for each profile class, the picture size, and the rest.
template <class Out>
constexpr void profile_and_level(Out& out, const SpsProfileLevel& pl) {
  out.u(8, pl.profile_idc);       // profile_idc
  out.u(8, pl.constraint_flags);  // constraint_set0_flag .. set5_flag, reserved_zero_2bits
  out.u(8, pl.level_idc);         // level_idc
}

template <class Out>
constexpr void class_fields(Out& out, const Sps& sps) {
  out.ue(0);  // seq_parameter_set_id
  if (sps.pl.high_fields) {
    out.ue(1);    // chroma_format_idc: 4:2:0
    out.ue(0);    // bit_depth_luma_minus8
    out.ue(0);    // bit_depth_chroma_minus8
    out.flag(0);  // qpprime_y_zero_transform_bypass_flag
    out.flag(0);  // seq_scaling_matrix_present_flag
  }
  out.ue(12);   // log2_max_frame_num_minus4: 16-bit frame_num
  out.ue(0);    // pic_order_cnt_type
  out.ue(12);   // log2_max_pic_order_cnt_lsb_minus4: 16-bit LSBs
  out.ue(1);    // max_num_ref_frames
  out.flag(0);  // gaps_in_frame_num_value_allowed_flag
}

template <class Out>
constexpr void picture_size(Out& out, const Sps& sps) {
  out.ue(sps.pic_width_in_mbs_minus1);         // pic_width_in_mbs_minus1
  out.ue(sps.pic_height_in_map_units_minus1);  // pic_height_in_map_units_minus1
}

// The cropping and the VUI are those the companion writers append (h264/sps_parts.h).
template <class Out>
constexpr void frame_and_vui(Out& out, const Sps& sps) {
  out.flag(1);                                            // frame_mbs_only_flag
  out.flag(1);                                            // direct_8x8_inference_flag
  out.put(crop_fields(sps.crop_right, sps.crop_bottom));  // frame_cropping_flag, frame_crop_*
  out.put(kVuiSignalType);   // vui_parameters_present_flag, vui_parameters() .. matrix_coefficients
  out.put(kVuiRestriction);  // chroma_loc_info_present_flag .. max_dec_frame_buffering
  out.flag(1);               // rbsp_stop_one_bit
}

template <class Out>
constexpr void seq_parameter_set_rbsp(Out& out, const Sps& sps) {
  profile_and_level(out, sps.pl);
  class_fields(out, sps);
  picture_size(out, sps);
  frame_and_vui(out, sps);
}

// --- Deciding ----------------------------------------------------------------------------------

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
  SpsProfileLevel pl = {row.profile_idc, flags, level_idc, row.high_fields, unsupported, 0};
  BitString bytes0to7 = nal_prefix<BitString>();
  profile_and_level(bytes0to7, pl);
  pl.bytes0to7 = bytes0to7.bits();
  return pl;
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

// pic_width_in_mbs_minus1 + 1 and pic_height_in_map_units_minus1 + 1: the exact macroblock
// count of every dimension; an empty dimension is coded as one macroblock.
constexpr uint32_t coded_mbs(uint32_t samples) {
  const uint32_t mbs = blocks_of_16(samples);
  return mbs == 0 ? 1 : mbs;
}

constexpr Sps decide_sps(const SpsProfileLevel& pl, CodedSize pic) {
  return {pl, coded_mbs(pic.width) - 1u, coded_mbs(pic.height) - 1u, pad_to_16(pic.width),
          pad_to_16(pic.height)};
}

// --- Writing -----------------------------------------------------------------------------------

// The whole unit, at compile time.
constexpr UnitBits sps_unit(const Sps& sps) {
  UnitBits b = nal_prefix<UnitBits>();
  seq_parameter_set_rbsp(b, sps);
  return b;
}

// A decided profile and level of each profile class, for the units made at compile time (every
// path stores bytes 0 to 7 from the profile and level decided for the call), and the crop
// amounts that stand for a crop code: 0 for no crop, else 1 + 8 * frame_crop_right_offset +
// frame_crop_bottom_offset.
constexpr SpsProfileLevel kClassProfileLevel[] = {kProfileLevels.entry[kProfileBaseline][11],
                                                  kProfileLevels.entry[kProfileHigh][11]};
static_assert(!kClassProfileLevel[0].high_fields && kClassProfileLevel[1].high_fields);
constexpr uint32_t kCropCodes = 1 + 8 * 8;
constexpr uint32_t crop_code(uint32_t right, uint32_t bottom) {
  return (right | bottom) == 0 ? 0 : 1u + (right / 2u) * 8u + bottom / 2u;
}
constexpr CodedSize crop_of_code(uint32_t code) {
  return code == 0 ? CodedSize{0, 0}
                   : CodedSize{2u * ((code - 1u) / 8u) + 1u, 2u * ((code - 1u) % 8u)};
}
static_assert([] {
  for (uint32_t r = 0; r < 16; ++r) {
    for (uint32_t b = 0; b < 16; ++b) {
      const CodedSize c = crop_of_code(crop_code(r, b));
      const BitString coded = crop_fields(r, b), stands = crop_fields(c.width, c.height);
      if (coded.bits() != stands.bits() || coded.size() != stands.size()) return false;
    }
  }
  return true;
}());  // each code's amounts give the fields of every crop with that code

// Sides of up to 1024 macroblocks (16384 samples) are written without looking for 00 00 0x: the
// checks below show that none can stand in them.
constexpr uint32_t kMaxUnescapedMbs = 1024;

// The SPS of each call size from byte 8 on, for each profile class, as the words at 8, at size -
// 16 and at size - 8 that together hold bytes 8 .. size - 1. The one at size - 16 may reach back
// before byte 8: it is stored first, and bytes 0 to 7 after it.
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
      const UnitBits b = sps_unit(decide_sps(kClassProfileLevel[high], kCallSizes[i]));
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

// Other sizes: the unit is bytes 0 to 7, then a head of at most 64 bits composed at run time from
// byte `at` on (the fixed fields there and both size codes), then a ready tail: the rest, from
// frame_mbs_only_flag on, for the crop code, made ready for each of the 8 bit positions the
// head can end on. High's fixed fields are 27 bits after level_idc, too many beside two size
// codes of 21 bits: its head begins at byte 9, and byte 8 (`lead`) is stored with bytes 1 to 8.
struct SpsHead {
  BitString fields;  // the fixed fields from byte `at` on
  uint32_t at;
  uint8_t lead;  // byte 8, when `at` is 9
};
constexpr SpsHead sps_head(bool high) {
  UnitBits fixed = nal_prefix<UnitBits>();
  const Sps sps = decide_sps(kClassProfileLevel[high], {16, 16});
  profile_and_level(fixed, sps.pl);
  class_fields(fixed, sps);
  // The longest size codes: ue(v) grows with v.
  BitString longest;
  picture_size(longest, decide_sps(sps.pl, {16 * kMaxUnescapedMbs, 16 * kMaxUnescapedMbs}));
  uint32_t at = 8;
  while (fixed.size - 8u * at + longest.size() > 64) ++at;
  BitString fields;
  for (uint32_t i = 8u * at; i < fixed.size; ++i) {
    fields.u(1, (uint32_t{fixed.bytes[i / 8]} >> (7u - i % 8u)) & 1u);
  }
  return {fields, at, at > 8 ? fixed.bytes[8] : uint8_t{0}};
}
constexpr SpsHead kSpsHeads[] = {sps_head(false), sps_head(true)};
static_assert(kSpsHeads[0].at == 8 && kSpsHeads[1].at == 9);  // the two ways the writer stores
static_assert(kSpsHeads[1].fields.size() > 0);  // byte 8 is wholly High's fixed fields

struct SpsTails {
  ReadyTail tail[kCropCodes][8];
};
constexpr SpsTails kSpsTails = [] {
  SpsTails t{};
  for (uint32_t code = 0; code < kCropCodes; ++code) {
    const CodedSize crop = crop_of_code(code);
    UnitBits tail;
    frame_and_vui(tail, Sps{{}, 0, 0, crop.width, crop.height});
    for (uint32_t k = 0; k < 8; ++k) t.tail[code][k] = ready_tail(tail, k);
  }
  return t;
}();

// Sides of more than 1024 macroblocks: the fields through the bit writer, then an
// emulation_prevention_three_byte wherever 00 00 0x (x <= 3) would stand. Returns the size.
__attribute__((noinline, cold)) uint32_t write_escaped(uint8_t* nal, const Sps& sps) {
  memcpy(nal, kSpsNalPrefix, sizeof kSpsNalPrefix);
  BitWriter bw(nal, kNalHeaderEnd * 8);
  seq_parameter_set_rbsp(bw, sps);
  const uint32_t rbsp_end = (bw.flush() + 7) / 8;
  return insert_emulation_prevention(nal, rbsp_end, kNalHeaderEnd);
}

// --- No emulation_prevention_three_byte is needed where none is looked for ---------------------
// Inside the unit 00 00 may not be followed by 00 to 03 (7.4.1).

// Bytes 5 to 7 are never 00, whatever profile and level are asked for (every value the writer can
// decide is in the table; out of it, profile values are unsupported and level values unsupported
// or 1b, as inside it), so no 00 00 begins before byte 8, and from byte 8 on the units of a class
// are alike whatever the profile and level.
static_assert([] {
  for (const auto& row : kProfileLevels.entry) {
    for (const SpsProfileLevel& pl : row) {
      if (pl.profile_idc == 0 || pl.constraint_flags == 0 || pl.level_idc == 0) return false;
    }
  }
  return true;
}());

// Every ready unit, byte by byte.
constexpr bool has_emulation(const UnitBits& u) {
  const uint32_t n = u.byte_size();
  for (uint32_t i = kNalHeaderEnd; i + 2 < n; ++i) {
    if (u.bytes[i] == 0 && u.bytes[i + 1] == 0 && u.bytes[i + 2] <= 3) return true;
  }
  return u.bytes[n - 1] == 0;
}
static_assert([] {
  for (uint32_t high = 0; high < 2; ++high) {
    for (const CodedSize& pic : kCallSizes) {
      if (has_emulation(sps_unit(decide_sps(kClassProfileLevel[high], pic)))) return false;
    }
  }
  return true;
}());

// Every composed unit, by its zero runs: 00 00 0x at a byte boundary is 22 zero bits in a row.
// A unit is its class's fixed fields, the two size codes and the tail of its crop, each holding a
// 1 bit, so its longest zero run is the longest inside a part or across a meeting of two parts
// (the trailing run of the one and the leading run of the other). Of the size codes of 1 to 1024
// macroblocks, that of 1024 has the longest leading, trailing and inner runs (checked below), so
// for each class and crop the unit of 1024 x 1024 macroblocks has the longest zero run of all.
struct ZeroRuns {
  uint32_t leading, trailing, longest;
};
constexpr ZeroRuns zero_runs(const uint8_t* bytes, uint32_t from, uint32_t to) {
  ZeroRuns z{0, 0, 0};
  bool one_seen = false;
  for (uint32_t i = from; i < to; ++i) {
    if (((uint32_t{bytes[i / 8]} >> (7u - i % 8u)) & 1u) != 0) {
      one_seen = true;
      z.trailing = 0;
      continue;
    }
    ++z.trailing;
    if (!one_seen) z.leading = z.trailing;
    if (z.trailing > z.longest) z.longest = z.trailing;
  }
  return z;
}
static_assert([] {
  auto runs_of_code = [](uint32_t mbs) {
    UnitBits code;
    code.ue(mbs - 1u);
    return zero_runs(code.bytes, 0, code.size);
  };
  const ZeroRuns most = runs_of_code(kMaxUnescapedMbs);
  for (uint32_t mbs = 1; mbs <= kMaxUnescapedMbs; ++mbs) {
    const ZeroRuns z = runs_of_code(mbs);
    if (z.leading > most.leading || z.trailing > most.trailing || z.longest > most.longest) {
      return false;
    }
  }
  return true;
}());
static_assert([] {
  for (uint32_t high = 0; high < 2; ++high) {
    for (uint32_t code = 0; code < kCropCodes; ++code) {
      const CodedSize crop = crop_of_code(code);
      const CodedSize pic = {16 * kMaxUnescapedMbs - crop.width,
                             16 * kMaxUnescapedMbs - crop.height};
      const UnitBits u = sps_unit(decide_sps(kClassProfileLevel[high], pic));
      if (zero_runs(u.bytes, 64, u.size).longest >= 22) return false;
    }
  }
  return true;
}());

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
  const uint64_t word0 = pl.bytes0to7;
  uint8_t* const nal = bs->buffer;

  const uint32_t ready = vtpg::call_size_index(pic);
  if (__builtin_expect(ready < vtpg::kCallSizeCount, 1)) {
    const ReadyUnit& u = kReadyUnits.unit[pl.high_fields][ready];
    vtpg::store_be64(nal + u.size - 16, u.back16);
    vtpg::store_be64(nal + 8, u.at8);
    vtpg::store_be64(nal + u.size - 8, u.back8);
    vtpg::store_be64(nal, word0);
    *size = static_cast<int>(u.size);
    return 1;
  }

  const Sps sps = decide_sps(pl, pic);
  if (sps.pic_width_in_mbs_minus1 >= kMaxUnescapedMbs ||
      sps.pic_height_in_map_units_minus1 >= kMaxUnescapedMbs) {
    *size = static_cast<int>(write_escaped(nal, sps));
    return 1;
  }
  const SpsHead& fixed = kSpsHeads[pl.high_fields];
  vtpg::store_be64(nal, word0);
  if (fixed.at == 9) vtpg::store_be64(nal + 1, word0 << 8 | fixed.lead);
  vtpg::BitString head = fixed.fields;
  picture_size(head, sps);
  const uint32_t p = head.size();
  const vtpg::ReadyTail& tail = kSpsTails.tail[crop_code(sps.crop_right, sps.crop_bottom)][p % 8];
  *size = static_cast<int>(
      fixed.at + vtpg::store_head_tail(nal + fixed.at, head.bits() << (64u - p), p, tail));
  return 1;
}
