// HEVC level table: the driver's level enumeration to general_level_idc (30 times the level).
#ifndef VTPARAMGEN_HEVC_LEVEL_H_
#define VTPARAMGEN_HEVC_LEVEL_H_

#include <stdint.h>

namespace vtpg::hevc {

inline constexpr uint32_t kFirstLevel = 2;
// Indexed by level value - 2; 0 marks the positions HEVC has no level for (the H.264 levels 1b,
// 1.1, 1.2, 1.3, 2.2 and 3.2, and the driver values 15, 18 to 21).
inline constexpr uint8_t kGeneralLevelIdc[] = {
    30,              // 2: level 1
    0,   0,   0, 0,  // 3 to 6
    60,  63,         // 7: level 2, 8: level 2.1
    0,               // 9
    90,  93,         // 10: level 3, 11: level 3.1
    0,               // 12
    120, 123,        // 13: level 4, 14: level 4.1
    0,               // 15
    150, 153,        // 16: level 5, 17: level 5.1
    0,   0,   0, 0,  // 18 to 21
    180,             // 22: level 6
};
inline constexpr uint8_t kGeneralLevelIdcDefault = 93;  // level 3.1

// general_level_idc of a supported level value, 0 for any other. constexpr, so that a test can
// have the compiler run it over every value: a read outside the table stops the build.
constexpr uint8_t find_general_level_idc(uint32_t level) {
  if (level < kFirstLevel || level - kFirstLevel >= sizeof kGeneralLevelIdc) return 0;
  return kGeneralLevelIdc[level - kFirstLevel];
}

// The mapping with its error line and default, as the writers apply it.
uint8_t general_level_idc(uint32_t level);

}  // namespace vtpg::hevc

#endif  // VTPARAMGEN_HEVC_LEVEL_H_
