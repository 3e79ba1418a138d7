// An option given with an empty value is given: it is refused with the option's own message and
// exit status 2, as any value the option cannot take is, never taken as the option left out.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "support/tool_run.h"

namespace {

using vtptest::ScratchDir;
using vtptest::ToolRun;

struct EmptyValue {
  const char* what;
  const char* args;     // the empty value last, as ''
  const char* message;  // how stderr begins
};

void PrintTo(const EmptyValue& row, std::ostream* os) {
  *os << row.what;
}

class ToolEmptyValue : public ::testing::TestWithParam<EmptyValue> {};

TEST_P(ToolEmptyValue, IsRefusedWithTheOptionsMessage) {
  const EmptyValue& c = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("t.csv", "0,900\n500,250\n");
  ASSERT_EQ(vtptest::run_tool(dir, "h264 -q -o call.264").status, 0);
  const ToolRun r = vtptest::run_tool(dir, c.args);
  EXPECT_EQ(r.status, 2) << c.args << "\n" << r.out << r.err;
  EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.args << "\n" << r.err;
  EXPECT_EQ(r.out, "") << c.args;
  // Nothing is written for a refused value.
  EXPECT_FALSE(dir.exists("plot.svg")) << c.args;
}

INSTANTIATE_TEST_SUITE_P(
    Options, ToolEmptyValue,
    ::testing::Values(
        EmptyValue{"size", "h264 -q --size ''", "vtparamgen h264: --size: expected WxH"},
        EmptyValue{"profile", "h264 -q --profile ''",
                   "vtparamgen h264: --profile: expected baseline, main or high, got ''"},
        EmptyValue{"driver_profile", "h264 -q --driver-profile ''",
                   "vtparamgen h264: --driver-profile: expected the driver's profile value"},
        EmptyValue{"level", "h264 -q --level ''",
                   "vtparamgen h264: --level: expected a level name of H.264"},
        EmptyValue{"hevc_level", "hevc -q --level ''",
                   "vtparamgen hevc: --level: expected a level name of HEVC"},
        EmptyValue{"driver_level", "hevc -q --driver-level ''",
                   "vtparamgen hevc: --driver-level: expected the driver's level value"},
        EmptyValue{"format", "h264 -q --format ''",
                   "vtparamgen h264: --format: expected hex, annexb, base64, json, sdp or avcc"},
        EmptyValue{"inspect_pt", "inspect call.264 --pt ''",
                   "vtparamgen inspect: --pt: expected an RTP payload type, 0 to 127"},
        EmptyValue{"inspect_against_level", "inspect call.264 --against h264 -q --level ''",
                   "vtparamgen inspect: --level: expected a level name of H.264"},
        EmptyValue{"props", "adapt h264 -q --props ''",
                   "vtparamgen adapt: --props: expected a file name, got ''"},
        EmptyValue{"ladder_svg", "ladder -q --svg ''",
                   "vtparamgen ladder: --svg: expected a file name, got ''"},
        EmptyValue{"replay_csv", "replay -q t.csv --svg plot.svg --csv ''",
                   "vtparamgen replay: --csv: expected a file name, got ''"},
        EmptyValue{"replay_svg", "replay -q t.csv --svg ''",
                   "vtparamgen replay: --svg: expected a file name, got ''"}),
    vtptest::WhatName());

}  // namespace
