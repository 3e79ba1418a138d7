// The levels of the standards by their numbers: the name of a level_idc (H.264 Table A-1) or a
// general_level_idc (H.265 Table A.8), and the picture-size limits of each level. A number that
// names no level of the table has no name: it is shown as the number itself, never as a level
// made up from its digits.
#ifndef VTPARAMGEN_TOOLS_COMMON_LEVEL_NAMES_H_
#define VTPARAMGEN_TOOLS_COMMON_LEVEL_NAMES_H_

#include <cstdint>
#include <optional>
#include <string>

namespace vtptool {

struct LevelLimit {
  const char* name;
  uint32_t level_idc;
  uint64_t max;  // H.264: MaxFS in macroblocks; HEVC: MaxLumaPs in luma samples
};

// H.264 Table A-1. Level 1b is level_idc 11 with constraint_set3_flag (outside the High
// profiles), or 9; it is listed under 9.
inline constexpr LevelLimit kH264Levels[] = {
    {"1", 10, 99},      {"1b", 9, 99},     {"1.1", 11, 396},    {"1.2", 12, 396},
    {"1.3", 13, 396},   {"2", 20, 396},    {"2.1", 21, 792},    {"2.2", 22, 1620},
    {"3", 30, 1620},    {"3.1", 31, 3600}, {"3.2", 32, 5120},   {"4", 40, 8192},
    {"4.1", 41, 8192},  {"4.2", 42, 8704}, {"5", 50, 22080},    {"5.1", 51, 36864},
    {"5.2", 52, 36864}, {"6", 60, 139264}, {"6.1", 61, 139264}, {"6.2", 62, 139264},
};

// H.265 Table A.8: general_level_idc is 30 times the level number.
inline constexpr LevelLimit kHevcLevels[] = {
    {"1", 30, 36864},       {"2", 60, 122880},     {"2.1", 63, 245760},   {"3", 90, 552960},
    {"3.1", 93, 983040},    {"4", 120, 2228224},   {"4.1", 123, 2228224}, {"5", 150, 8912896},
    {"5.1", 153, 8912896},  {"5.2", 156, 8912896}, {"6", 180, 35651584},  {"6.1", 183, 35651584},
    {"6.2", 186, 35651584},
};

// The H.264 level of a level_idc; `level_1b` when the unit marks level 1b (level_idc 11 with
// constraint_set3_flag outside the High profiles). Nothing for a level_idc of no level.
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
