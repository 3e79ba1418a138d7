// H.264 profile and level tables: the driver's enumeration values to profile_idc, the
// constraint flags of the SPS, and level_idc.
#ifndef VTPARAMGEN_H264_PROFILE_LEVEL_H_
#define VTPARAMGEN_H264_PROFILE_LEVEL_H_

#include <stdint.h>

namespace vtpg::h264 {

inline constexpr uint32_t kProfileBaseline = 1;
inline constexpr uint32_t kProfileMain = 4;
inline constexpr uint32_t kProfileHigh = 16;
inline constexpr uint32_t kLevel1b = 3;

struct ProfileRow {
  uint32_t value;  // driver enumeration value
  uint8_t profile_idc;
  uint8_t constraint_flags;  // constraint_set0_flag .. constraint_set5_flag, reserved_zero_2bits
  bool high_fields;          // chroma_format_idc .. seq_scaling_matrix_present_flag are present
};

inline constexpr ProfileRow kProfiles[] = {
    // in the order find_profile() gives them
    {kProfileBaseline, 66, 0xc0, false},  // constraint_set0_flag, constraint_set1_flag
    {kProfileMain, 77, 0x40, false},      // constraint_set1_flag
    {kProfileHigh, 100, 0x0c, true},      // constraint_set4_flag, constraint_set5_flag
};
// Main leaves constraint_set0_flag at 0: set, it would promise the Baseline constraints
// (A.2.1), which its CABAC picture parameter set breaks, and profile-level-id 4dc0.. reads as
// Constrained Baseline in offer and answer (RFC 6184, Table 5), so a far end would set up a
// Constrained Baseline decoder for CABAC slices. 4d40.. is Main.

// Unsupported profile values are written as High.
inline constexpr ProfileRow kProfileDefault = {0, 100, 0x0c, true};

// constraint_set3_flag marks level 1b where level_idc 11 alone would read as level 1.1.
inline constexpr uint8_t kConstraintSet3Flag = 0x10;

// nullptr for an unsupported profile value. The supported values are one bit test away; their
// rows stand in the order of the values (1 >> 2 = 0, 4 >> 2 = 1, then High).
inline constexpr uint32_t kSupportedProfiles =
    1u << kProfileBaseline | 1u << kProfileMain | 1u << kProfileHigh;
constexpr const ProfileRow* find_profile(uint32_t profile) {
  if (profile > kProfileHigh || ((kSupportedProfiles >> profile) & 1u) == 0) return nullptr;
  return &kProfiles[profile == kProfileHigh ? 2 : profile >> 2];
}

// find_profile() as a value, for the compile-time tables of the SPS writer: whether the value is
// unsupported, and the row (kProfileDefault for an unsupported value) as a copy. No pointer is
// compared with null there: a compiler that checks pointers for null (GCC's -fsanitize=null)
// cannot fold a table address compared with null in a constant expression.
constexpr bool profile_unsupported(uint32_t profile) {
  return profile > kProfileHigh || ((kSupportedProfiles >> profile) & 1u) == 0;
}
constexpr ProfileRow profile_row(uint32_t profile) {
  return profile_unsupported(profile) ? kProfileDefault
                                      : kProfiles[profile == kProfileHigh ? 2 : profile >> 2];
}

// level_idc of the level values 2 (level 1) to 14 (level 4.1).
inline constexpr uint8_t kLevelIdc[] = {10, 11, 11, 12, 13, 20, 21, 22, 30, 31, 32, 40, 41};
inline constexpr uint32_t kFirstLevel = 2;
inline constexpr uint8_t kLevelIdcDefault = 31;  // level 3.1
inline constexpr uint8_t kLevelIdc1bHigh = 9;

// level_idc, or 0 for an unsupported level value. Level 1b depends on the profile value: 9 in
// High, 11 otherwise (with constraint_set3_flag in the SPS).
constexpr uint8_t find_level_idc(uint32_t level, uint32_t profile) {
  if (level < kFirstLevel || level - kFirstLevel >= sizeof kLevelIdc) return 0;
  if (level == kLevel1b && profile == kProfileHigh) return kLevelIdc1bHigh;
  return kLevelIdc[level - kFirstLevel];
}

}  // namespace vtpg::h264

#endif  // VTPARAMGEN_H264_PROFILE_LEVEL_H_
