// adapt, ladder and replay warn about a target frame rate that the frame-rate step-down does not
// step with what the library does for the arguments given, found by running the decision, not
// with a rule of thumb: the frame rates a warning states are the ones the command prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/tool_run.h"

namespace {

using vtptest::ScratchDir;
using vtptest::ToolRun;

struct Target {
  const char* what;
  const char* args;
  bool reads_target;  // the decision changes with the target (else the warning says it does not)
};

void PrintTo(const Target& row, std::ostream* os) {
  *os << row.what;
}

// "10 fps" or "10 to 30 fps" from the warning, as the lowest and highest frame rate it states.
bool stated_rates(const std::string& warning, unsigned* lo, unsigned* hi) {
  std::smatch m;
  if (!std::regex_search(warning, m, std::regex(R"(gives? (\d+)(?: to (\d+))? fps)"))) return false;
  *lo = static_cast<unsigned>(std::stoul(m[1]));
  *hi = m[2].matched ? static_cast<unsigned>(std::stoul(m[2])) : *lo;
  return true;
}

// The frame rates a run printed: adapt's "frame rate: N", ladder's and replay's CSV column.
std::vector<unsigned> printed_rates(const std::string& out) {
  std::vector<unsigned> rates;
  std::smatch m;
  if (std::regex_search(out, m, std::regex(R"(frame rate: (\d+))"))) {
    rates.push_back(static_cast<unsigned>(std::stoul(m[1])));
    return rates;
  }
  std::istringstream in(out);
  std::string line;
  std::getline(in, line);
  // ladder: bitrate,frame_rate,...; replay: time_ms,kbps,frame_rate,...
  const int column = line.rfind("time_ms", 0) == 0 ? 2 : 1;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string cell;
    for (int i = 0; i <= column; ++i) std::getline(row, cell, ',');
    rates.push_back(static_cast<unsigned>(std::stoul(cell)));
  }
  return rates;
}

class ToolTargetWarning : public ::testing::TestWithParam<Target> {};

TEST_P(ToolTargetWarning, StatesWhatTheCommandPrints) {
  const Target& c = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("t.csv", "0,900\n2000,250\n4000,80\n6000,900\n8000,900\n");
  const ToolRun r = vtptest::run_tool(dir, std::string(c.args) + " -q");
  ASSERT_EQ(r.status, 0) << c.args << "\n" << r.err;
  const std::vector<unsigned> printed = printed_rates(r.out);
  ASSERT_FALSE(printed.empty()) << c.args << "\n" << r.out;
  const auto [lo, hi] = std::minmax_element(printed.begin(), printed.end());
  unsigned said_lo = 0, said_hi = 0;
  ASSERT_TRUE(stated_rates(r.err, &said_lo, &said_hi)) << c.args << "\n" << r.err;
  EXPECT_EQ(said_lo, *lo) << c.args << "\n" << r.err;
  EXPECT_EQ(said_hi, *hi) << c.args << "\n" << r.err;
  EXPECT_EQ(r.err.find("no target changes") == std::string::npos, c.reads_target) << c.args << "\n"
                                                                                  << r.err;
  EXPECT_NE(r.err.find("it steps 10, 15, 20 and 30 fps"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ToolTargetWarning,
    ::testing::Values(
        // The VGA ladder walk sets the frame rate of a 640x480 call: 15 fps at 500000 bit/s,
        // whatever the target.
        Target{"h264_ladder", "adapt h264 --target-fps 25", false},
        Target{"h264_none_with_a_minimum", "adapt h264 --target-fps none", false},
        // The step-down reads it: 10 fps, raised to a minimum frame rate of 15 where one is set.
        Target{"h264_step_down", "adapt h264 --target-fps 25 --resolution-change 0", true},
        Target{"h264_step_down_minimum",
               "adapt h264 --target-fps 25 --resolution-change 0 "
               "--prop vendor.zav.vcodeccap.minfsp=15",
               true},
        Target{"hevc", "adapt hevc --target-fps 24 --bitrate 2000000", true},
        Target{"hevc_minimum", "adapt hevc --target-fps 60 --prop vendor.zav.vcodeccap.minfsp=20",
               true},
        Target{"ladder_walk", "ladder --target-fps 25", false},
        Target{"ladder_frame_rate_only", "ladder --target-fps 25 --ladder none", true},
        Target{"replay_walk", "replay t.csv --target-fps 24", false},
        Target{"replay_step_down", "replay t.csv --target-fps 24 --resolution-change 0", true}),
    vtptest::WhatName());

// A target that the step-down steps, and H.264 without a minimum bitrate (the target is then
// the answer as it stands), draw no warning.
TEST(ToolTargetWarning, NoneForATargetTheDecisionTakes) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  for (const char* args :
       {"adapt h264 --target-fps 20 --resolution-change 0", "adapt hevc --target-fps 15",
        "adapt h264 --target-fps 25 --min-bitrate none"}) {
    const ToolRun r = vtptest::run_tool(dir, std::string(args) + " -q");
    EXPECT_EQ(r.status, 0) << args;
    EXPECT_EQ(r.err.find("--target-fps"), std::string::npos) << args << "\n" << r.err;
  }
}

}  // namespace
