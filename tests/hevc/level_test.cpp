// HEVC level mapping: the driver's level values to general_level_idc, the default and its log
// line, checked at compile time over the writers' own lookup.
#include "hevc/level.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using namespace vtptest;

// The writers' level lookup, run by the compiler over every value from 0 to well past the table
// and over the largest: the supported values give their general_level_idc, every other 0, and a
// read outside the table is no constant expression, which stops the build here.
constexpr uint32_t kHevcLevels[][2] = {{2, 30},   {7, 60},   {8, 63},   {10, 90},  {11, 93},
                                       {13, 120}, {14, 123}, {16, 150}, {17, 153}, {22, 180}};
static_assert([] {
  for (uint32_t v = 0; v <= 64; ++v) {
    uint32_t expected = 0;
    for (const auto& l : kHevcLevels) expected = l[0] == v ? l[1] : expected;
    if (vtpg::hevc::find_general_level_idc(v) != expected) return false;
  }
  return vtpg::hevc::find_general_level_idc(0xFFFFFFFFu) == 0;
}());

TEST(HevcLevel, TableDefaultAndLogLine) {
  LogCapture log;
  struct Case {
    unsigned level, idc;
  };
  for (const Case c : {Case{2, 30}, Case{7, 60}, Case{8, 63}, Case{10, 90}, Case{11, 93},
                       Case{13, 120}, Case{14, 123}, Case{16, 150}, Case{17, 153}, Case{22, 180}}) {
    EXPECT_EQ(HEVC_GetGeneralLevel_idc(c.level), c.idc) << c.level;
  }
  EXPECT_TRUE(log.take().empty());
  for (unsigned v : {0u, 1u, 3u, 4u, 5u, 6u, 9u, 12u, 15u, 18u, 21u, 23u, 0xFFFFFFFFu}) {
    EXPECT_EQ(HEVC_GetGeneralLevel_idc(v), 93u) << v;
    EXPECT_EQ(log.take(), std::vector<LogLine>{level_unsupported(v)});
  }
}

}  // namespace
