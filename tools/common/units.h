// The library's parameter sets of a call, and what a decoder reads from its SPS: the tool shows
// the coded picture, the cropping and the level as the library's own units carry them, read back
// from the written bytes, so that nothing it says about them rests on arithmetic of its own.
#ifndef VTPARAMGEN_TOOLS_COMMON_UNITS_H_
#define VTPARAMGEN_TOOLS_COMMON_UNITS_H_

#include <cstdint>
#include <vector>

#include "common/codec.h"

namespace vtptool {

// One parameter set as the writer wrote it: an Annex B unit.
struct Unit {
  const char* name;                  // VPS, SPS, PPS
  std::vector<unsigned char> bytes;  // start code, NAL unit header, payload

  // The NAL unit without its four-byte start code, as SDP and the MP4 records carry it.
  std::vector<unsigned char> nal() const {
    return std::vector<unsigned char>(bytes.begin() + 4, bytes.end());
  }
};

// The writers' arguments: driver profile (H.264) and level values, the two picture dimensions
// and the swap flag, as the glue passes them.
struct WriterArgs {
  Codec codec;
  uint32_t profile;
  uint32_t level;
  uint32_t first, second, swap_flag;
};

// H.264: SPS, PPS; HEVC: VPS, SPS, PPS. The writers log as they always do.
std::vector<Unit> write_library_units(const WriterArgs& args);
// The unit of that name (every codec writes an SPS and a PPS).
const Unit& unit_named(const std::vector<Unit>& units, const char* name);

// The fields of an SPS that say what a far end decodes (H.264 7.3.2.1.1, H.265 7.3.2.2).
struct SpsView {
  bool ok = false;  // the unit read to its frame cropping / conformance window
  // H.264 profile_idc, the byte of constraint_set0_flag .. reserved_zero_2bits, level_idc; HEVC
  // general_profile_space, general_tier_flag, general_profile_idc, the compatibility flags and
  // general_level_idc.
  uint32_t profile_idc = 0;
  uint32_t constraint_flags = 0;
  uint32_t profile_space = 0, tier_flag = 0, profile_compatibility_flags = 0;
  uint32_t level_idc = 0;
  bool level_1b = false;  // H.264: level_idc 11 with constraint_set3_flag outside the High family
  // HEVC: the 12 bytes general_profile_space .. general_level_idc without emulation prevention.
  std::vector<unsigned char> profile_tier_level;
  // The coded picture: H.264 (pic_width_in_mbs_minus1 + 1) * 16 by the map units' height; HEVC
  // pic_width_in_luma_samples by pic_height_in_luma_samples.
  uint64_t coded_width = 0, coded_height = 0;
  // After frame cropping / the conformance window: what a decoder outputs.
  uint64_t cropped_width = 0, cropped_height = 0;
};

SpsView read_sps(Codec codec, const Unit& sps);

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_COMMON_UNITS_H_
