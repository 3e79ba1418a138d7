// H.264 picture parameter set: one fixed unit per entropy coder, and the log line of a profile
// the writer does not support.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using namespace vtptest;

TEST(Pps, FixedUnitPerEntropyCoder) {
  LogCapture log;
  struct Case {
    unsigned profile;
    const char* bytes;
    bool logs;
  };
  const Case cases[] = {
      {1, "00 00 00 01 68 ca 43 c8", false},  {4, "00 00 00 01 68 ea 43 c8", false},
      {16, "00 00 00 01 68 ea 43 cb", false}, {2, "00 00 00 01 68 ea 43 cb", true},
      {0, "00 00 00 01 68 ea 43 cb", true},   {66, "00 00 00 01 68 ea 43 cb", true},
      {100, "00 00 00 01 68 ea 43 cb", true}};
  for (const Case& c : cases) {
    for (uint8_t fill : {uint8_t{0}, uint8_t{0xFF}}) {
      OutBuffer out(fill);
      int size = 99;
      EXPECT_EQ(H264_EncodePPS_SW(static_cast<__VENC_DRV_H264_VIDEO_PROFILE_T>(c.profile), &out.bs,
                                  &size),
                1);
      EXPECT_EQ(size, VTPARAMGEN_H264_PPS_SIZE);
      EXPECT_EQ(to_hex(out.head(size)), c.bytes) << c.profile;
      EXPECT_TRUE(out.untouched_from(size, fill));
      const auto lines = log.take();
      if (c.logs) {
        EXPECT_EQ(lines, std::vector<LogLine>{profile_unsupported(c.profile)});
      } else {
        EXPECT_TRUE(lines.empty());
      }
    }
  }
}

}  // namespace
