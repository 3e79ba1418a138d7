// HEVC video parameter set: fixed bytes but the level.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using namespace vtptest;

const std::string kVpsHead =
    "00 00 00 01 40 01 0c 01 ff ff 01 60 00 00 03 00 00 03 00 00 03 00 00 03 00";

TEST(HevcVps, FixedBytesButTheLevel) {
  LogCapture log;
  struct Case {
    unsigned level;
    const char* level_byte;
    bool logs;
  };
  for (const Case c : {Case{11, "5d", false}, Case{2, "1e", false}, Case{14, "7b", false},
                       Case{22, "b4", false}, Case{3, "5d", true}, Case{12, "5d", true},
                       Case{23, "5d", true}, Case{0xFFFFFFFFu, "5d", true}}) {
    for (uint8_t fill : {uint8_t{0}, uint8_t{0xFF}}) {
      OutBuffer out(fill);
      int size = 7;
      EXPECT_EQ(HEVC_EncodeVPS_SW(static_cast<__VENC_DRV_VIDEO_LEVEL_T>(c.level), &out.bs, &size),
                1);
      EXPECT_EQ(size, VTPARAMGEN_HEVC_VPS_SIZE);
      EXPECT_EQ(to_hex(out.head(size)), kVpsHead + " " + c.level_byte + " ac 09");
      EXPECT_TRUE(out.untouched_from(size, fill));
      const auto lines = log.take();
      EXPECT_EQ(lines,
                c.logs ? std::vector<LogLine>{level_unsupported(c.level)} : std::vector<LogLine>{});
    }
  }
}

}  // namespace
