// HEVC picture parameter set: one fixed unit.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using namespace vtptest;

TEST(HevcPps, FixedUnit) {
  LogCapture log;
  for (uint8_t fill : {uint8_t{0}, uint8_t{0xFF}}) {
    OutBuffer out(fill);
    int size = -1;
    EXPECT_EQ(HEVC_EncodePPS_SW(&out.bs, &size), 1);
    EXPECT_EQ(size, VTPARAMGEN_HEVC_PPS_SIZE);
    EXPECT_EQ(to_hex(out.head(size)), "00 00 00 01 44 01 c1 73 c0 ec 21");
    EXPECT_TRUE(out.untouched_from(size, fill));
  }
  EXPECT_TRUE(log.take().empty());
}

}  // namespace
