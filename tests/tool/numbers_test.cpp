// Numbers as a person writes them on the command line (tools/common/numbers.cpp): one rule, decimal
// or hex after 0x, for every numeric option of every command, named the same way in every message.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "support/tool_run.h"

namespace {

using vtptest::run_tool;
using vtptest::ScratchDir;
using vtptest::ToolRun;

// ---- Numbers -------------------------------------------------------------------------------

struct SameNumber {
  const char* what;
  const char* decimal;
  const char* hex;
};

void PrintTo(const SameNumber& row, std::ostream* os) {
  *os << row.what;
}

class ToolNumbers : public ::testing::TestWithParam<SameNumber> {};

// Every numeric option takes decimal and hex after 0x alike: the same run either way.
TEST_P(ToolNumbers, HexAfter0xIsTheSameNumberForEveryOption) {
  const SameNumber& c = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun d = run_tool(dir, c.decimal), h = run_tool(dir, c.hex);
  ASSERT_EQ(d.status, 0) << c.decimal << ": " << d.err;
  EXPECT_EQ(h.status, 0) << c.hex << ": " << h.err;
  EXPECT_EQ(h.out, d.out) << c.hex;
  EXPECT_FALSE(d.out.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Options, ToolNumbers,
    ::testing::Values(
        SameNumber{"payload_type", "h264 -q --format sdp --payload-type 96",
                   "h264 -q --format sdp --payload-type 0x60"},
        SameNumber{"driver_level", "h264 -q --driver-level 11", "h264 -q --driver-level 0xB"},
        SameNumber{"driver_profile", "h264 -q --driver-profile 16",
                   "h264 -q --driver-profile 0x10"},
        SameNumber{"bitrate", "adapt h264 -q --bitrate 500000", "adapt h264 -q --bitrate 0x7a120"},
        SameNumber{"min_bitrate", "adapt h264 -q --ladder none --min-bitrate 300000",
                   "adapt h264 -q --ladder none --min-bitrate 0x493E0"},
        SameNumber{"target_fps", "adapt h264 -q --resolution-change 0 --target-fps 30",
                   "adapt h264 -q --resolution-change 0 --target-fps 0x1e"},
        SameNumber{"resolution_change", "adapt h264 -q --bitrate 100000 --resolution-change 2",
                   "adapt h264 -q --bitrate 100000 --resolution-change 0x2"},
        SameNumber{"ladder_mode", "adapt h264 -q --ladder 1 --current 320x240",
                   "adapt h264 -q --ladder 0x1 --current 320x240"},
        SameNumber{"sweep", "ladder -q --from 1000 --to 100000 --step 5000",
                   "ladder -q --from 0x3e8 --to 0x186A0 --step 0x1388"}),
    vtptest::WhatName());

// And every numeric option says so when it refuses a value.
TEST(ToolNumbers, EveryNumericOptionNamesTheSameRule) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  for (const char* option :
       {"h264 --payload-type", "h264 --driver-level", "h264 --driver-profile",
        "adapt h264 --bitrate", "adapt h264 --min-bitrate", "adapt h264 --target-fps",
        "adapt h264 --resolution-change", "adapt h264 --ladder", "ladder --from", "ladder --to",
        "ladder --step"}) {
    const ToolRun r = run_tool(dir, std::string(option) + " 12g");
    EXPECT_EQ(r.status, 2) << option;
    const std::string name = std::string(option).substr(std::string(option).rfind(' ') + 1);
    EXPECT_NE(r.err.find(name + ": expected "), std::string::npos) << option << ": " << r.err;
    EXPECT_NE(r.err.find("decimal, or hex after 0x"), std::string::npos) << option << ": " << r.err;
    EXPECT_NE(r.err.find("got '12g'"), std::string::npos) << option << ": " << r.err;
  }
}

}  // namespace
