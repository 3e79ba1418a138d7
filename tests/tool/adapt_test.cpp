// vtparamgen adapt, run as a person runs it: the decision and the library's log lines with
// properties, and the warnings about a current size that name what the library then answers.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/test_support.h"
#include "support/tool_run.h"

namespace {

using vtptest::run_tool;
using vtptest::ScratchDir;
using vtptest::ToolRun;

TEST(ToolAdapt, DecisionAndLogLinesWithProperties) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun r = run_tool(
      dir,
      "adapt h264 --bitrate 575000 --ladder vga --current 640x480 --resolution-change 1 "
      "--prop vendor.venc.adaptiveRes.tunning=1 --prop vendor.venc.adaptiveRes.VGA15fpsRate=500 "
      "--prop vendor.zav.vcodeccap.minfsp=12");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "frame rate: 15\npicture size: 640x480\nresult: 0\nlog lines: 1\n"
            "  I/[VT]EncodeCap: getAdaptativeFrameRateInfo, min_frame_rate: 12\n");
  EXPECT_EQ(r.err, "");

  dir.write("tool.props", "persist.vendor.vt.bitrate_ratio=100\n");
  const ToolRun h = run_tool(dir, "adapt hevc --bitrate 300000 --props tool.props");
  ASSERT_EQ(h.status, 0) << h.err;
  EXPECT_EQ(h.out, "frame rate: 30\nresult: 0\nlog lines: 0\n");

  // The same file through the environment.
  const ToolRun e =
      run_tool(dir, "adapt hevc --bitrate 300000", "VTPARAMGEN_PROPERTY_FILE=tool.props");
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.out, h.out);

  const ToolRun m = run_tool(dir, "adapt h264 --bitrate 1 --min-bitrate none --target-fps 20");
  EXPECT_NE(m.out.find("result: -1"), std::string::npos) << m.out;
  EXPECT_EQ(m.err, "");
}

// ---- Messages that say what the library does ----------------------------------------------

// A current size the ladder mode does not recognise: the warning says which size the library
// answers, and that is the size printed.
TEST(ToolMessages, UnrecognisedCurrentSizesWarnOfTheSizeTheLibraryAnswers) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  for (const char* args :
       {"adapt h264 --current 1280x720", "adapt h264 --current 641x480",
        "adapt h264 --current 176x144", "adapt h264 --current 0x0",
        "adapt h264 --ladder qvga --current 640x480", "adapt h264 --ladder qvga --current 1x1"}) {
    const ToolRun r = run_tool(dir, std::string(args) + " -q");
    ASSERT_EQ(r.status, 0) << args << ": " << r.err;
    std::smatch said, printed;
    ASSERT_TRUE(std::regex_search(r.err, said, std::regex("answers ([0-9]+x[0-9]+)"))) << r.err;
    ASSERT_TRUE(std::regex_search(r.out, printed, std::regex("picture size: ([0-9]+x[0-9]+)")))
        << r.out;
    EXPECT_EQ(said[1].str(), printed[1].str()) << args;
  }
}

// HEVC never reads the current size: adapt says it is ignored; replay, which shows the call's
// size on every row, says the call keeps it.
TEST(ToolMessages, HevcCurrentSizeIsIgnoredByAdaptAndKeptByReplay) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun a = run_tool(dir, "adapt hevc -q --current 320x240");
  EXPECT_NE(a.err.find("--current is ignored for HEVC"), std::string::npos) << a.err;
  dir.write("t.csv", "0,900\n500,100\n");
  const ToolRun r = run_tool(dir, "replay t.csv --codec hevc --current 320x240");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("ignored"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--current 320x240 does not enter the HEVC decision"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("at 320x240 throughout (HEVC keeps its size)"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("\n500,100,10,320,240,0,0\n"), std::string::npos) << r.out;
}

}  // namespace
