// The levels of the standards by their numbers: the name of a level_idc (H.264 Table A-1) or a
// general_level_idc (H.265 Table A.8), and the picture-size limits of each level. A number that
// names no level of the table has no name: it is shown as the number itself, never as a level
// made up from its digits.
#ifndef VTPARAMGEN_TOOLS_COMMON_LEVEL_NAMES_H_
#define VTPARAMGEN_TOOLS_COMMON_LEVEL_NAMES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>

namespace vtptool {

// H.264 Table A-1, with the frame_mbs_only_flag and direct_8x8_inference_flag columns of Tables
// Level 1b is level_idc 11 with constraint_set3_flag (outside the High profiles), or
// 9; it is listed under 9. The one table of the tool: the checker's level rules and the call
// warnings both read it.
struct H264LevelRow {
  const char* name;
  int64_t level_idc;    // ten times the level number; level 1b: 9
  int64_t max_fs;       // MaxFS, macroblocks
  int64_t max_dpb_mbs;  // MaxDpbMbs, macroblocks
  int64_t max_br;       // MaxBR, in 1000 bits/s (VCL, Baseline to Extended)
  int64_t max_cpb;      // MaxCPB, in 1000 bits
  bool frame_mbs_only;  // Table: frame_mbs_only_flag equal to 1 at this level
  bool direct_8x8;      // Table A-4: direct_8x8_inference_flag equal to 1 at this level
};
inline constexpr H264LevelRow kH264LevelTable[] = {
    {"1", 10, 99, 396, 64, 175, true, false},
    {"1b", 9, 99, 396, 128, 350, true, false},
    {"1.1", 11, 396, 900, 192, 500, true, false},
    {"1.2", 12, 396, 2376, 384, 1000, true, false},
    {"1.3", 13, 396, 2376, 768, 2000, true, false},
    {"2", 20, 396, 2376, 2000, 2000, true, false},
    {"2.1", 21, 792, 4752, 4000, 4000, false, false},
    {"2.2", 22, 1620, 8100, 4000, 4000, false, false},
    {"3", 30, 1620, 8100, 10000, 10000, false, true},
    {"3.1", 31, 3600, 18000, 14000, 14000, false, true},
    {"3.2", 32, 5120, 20480, 20000, 20000, false, true},
    {"4", 40, 8192, 32768, 20000, 25000, false, true},
    {"4.1", 41, 8192, 32768, 50000, 62500, false, true},
    {"4.2", 42, 8704, 34816, 50000, 62500, true, true},
    {"5", 50, 22080, 110400, 135000, 135000, true, true},
    {"5.1", 51, 36864, 184320, 240000, 240000, true, true},
    {"5.2", 52, 36864, 184320, 240000, 240000, true, true},
    {"6", 60, 139264, 696320, 240000, 240000, true, true},
    {"6.1", 61, 139264, 696320, 480000, 480000, true, true},
    {"6.2", 62, 139264, 696320, 800000, 800000, true, true},
};

// H.265 Table A.8: general_level_idc is 30 times the level number.
struct HevcLevelRow {
  int64_t level_idc;
  const char* name;
  int64_t max_luma_ps;  // MaxLumaPs, samples
  int64_t max_tile_rows, max_tile_cols;
};
inline constexpr HevcLevelRow kHevcLevelTable[] = {
    {30, "1", 36864, 1, 1},         {60, "2", 122880, 1, 1},      {63, "2.1", 245760, 1, 1},
    {90, "3", 552960, 2, 2},        {93, "3.1", 983040, 3, 3},    {120, "4", 2228224, 5, 5},
    {123, "4.1", 2228224, 5, 5},    {150, "5", 8912896, 11, 10},  {153, "5.1", 8912896, 11, 10},
    {156, "5.2", 8912896, 11, 10},  {180, "6", 35651584, 22, 20}, {183, "6.1", 35651584, 22, 20},
    {186, "6.2", 35651584, 22, 20},
};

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
