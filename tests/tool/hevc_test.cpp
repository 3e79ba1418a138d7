// vtparamgen hevc, run as a person runs it: its units as hex text and into an Annex B file.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "support/tool_run.h"

namespace {

using vtptest::run_tool;
using vtptest::ScratchDir;
using vtptest::ToolRun;

TEST(ToolOutput, HevcHexAndAnnexBFile) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun r = run_tool(dir, "hevc -q --size 1280x720");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("VPS (28 bytes): 00 00 00 01 40 01"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SPS (36 bytes): 00 00 00 01 42 01 01 01 60 00 00 03 00 00 03 00 00 03 00 "
                       "00 03 00 5d a0 02 80 80 2d 1f e5 ad 24 94 92 ec 80"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("PPS (11 bytes): 00 00 00 01 44 01 c1 73 c0 ec 21"), std::string::npos);

  const ToolRun f = run_tool(dir, "hevc -q --level 4.1 --size 1080x1920 --swap -o call.265");
  ASSERT_EQ(f.status, 0) << f.err;
  const std::string bytes = dir.read("call.265");
  ASSERT_EQ(bytes.size(), 28u + 36u + 11u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[25]), 0x7b);  // the VPS carries level 4.1
}

}  // namespace
