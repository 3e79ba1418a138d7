// The levels of both standards side by side, as the call commands show them: the name of a
// level_idc (H.264 Table A-1) or a general_level_idc (H.265 Table A.8) and the picture-size limit
// of each level, taken from the one table of each standard (h264_facts.h, hevc_facts.h). A
// number that names no level of the table has no name: it is shown as the number itself, never
// as a level made up from its digits.
#ifndef VTPARAMGEN_TOOLS_COMMON_LEVEL_NAMES_H_
#define VTPARAMGEN_TOOLS_COMMON_LEVEL_NAMES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>

#include "common/h264_facts.h"
#include "common/hevc_facts.h"

namespace vtptool {

// A level's name, number and picture-size limit, for either codec.
struct LevelLimit {
  const char* name;
  uint32_t level_idc;
  uint64_t max;  // H.264: MaxFS in macroblocks; HEVC: MaxLumaPs in luma samples
};

inline constexpr auto kH264Levels = [] {
  std::array<LevelLimit, std::size(kH264LevelTable)> out{};
  for (size_t i = 0; i < out.size(); ++i) {
    const H264LevelRow& r = kH264LevelTable[i];
    out[i] = {r.name, static_cast<uint32_t>(r.level_idc), static_cast<uint64_t>(r.max_fs)};
  }
  return out;
}();

inline constexpr auto kHevcLevels = [] {
  std::array<LevelLimit, std::size(kHevcLevelTable)> out{};
  for (size_t i = 0; i < out.size(); ++i) {
    const HevcLevelRow& r = kHevcLevelTable[i];
    out[i] = {r.name, static_cast<uint32_t>(r.level_idc), static_cast<uint64_t>(r.max_luma_ps)};
  }
  return out;
}();

// The H.264 level of a level_idc; `level_1b` when the unit states level 1b (h264_level_1b( )).
// Nothing for a level_idc of no level.
inline const LevelLimit* h264_level(uint32_t level_idc, bool level_1b) {
  if (level_1b && level_idc == 11) level_idc = 9;
  for (const LevelLimit& l : kH264Levels) {
    if (l.level_idc == level_idc) return &l;
  }
  return nullptr;
}

inline const LevelLimit* hevc_level(uint32_t general_level_idc) {
  for (const LevelLimit& l : kHevcLevels) {
    if (l.level_idc == general_level_idc) return &l;
  }
  return nullptr;
}

// "3.1", "1b"; "level_idc 255" for a number of no level.
inline std::string h264_level_name(uint32_t level_idc, bool level_1b) {
  const LevelLimit* l = h264_level(level_idc, level_1b);
  return l != nullptr ? l->name : "level_idc " + std::to_string(level_idc);
}

// "3.1"; "general_level_idc 255" for a number of no level.
inline std::string hevc_level_name(uint32_t general_level_idc) {
  const LevelLimit* l = hevc_level(general_level_idc);
  return l != nullptr ? l->name : "general_level_idc " + std::to_string(general_level_idc);
}

// floor(sqrt(v)), for the side limits sqrt(8 * MaxFS) and sqrt(8 * MaxLumaPs).
inline uint64_t isqrt(uint64_t v) {
  uint64_t r = 0;
  for (uint64_t bit = uint64_t{1} << 31; bit != 0; bit >>= 1) {
    if ((r + bit) * (r + bit) <= v) r += bit;
  }
  return r;
}

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_COMMON_LEVEL_NAMES_H_
