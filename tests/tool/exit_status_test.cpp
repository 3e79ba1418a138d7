// Exit statuses as diff, cmp and grep give them, for every command: 0 yes, 1 the verdict is no
// (inspect: does not conform, or differs under --against), 2 trouble (a bad argument, an input
// that cannot be read, an output that could not be written, a warning under --strict). Trouble
// is never read as a verdict: inspect's "does not conform" and a lost output differ.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/test_support.h"
#include "support/tool_run.h"

namespace {

using vtptest::ScratchDir;
using vtptest::ToolRun;

struct Exit {
  const char* what;
  const char* script;  // sh, the tool as "$T", in a folder holding the files below
  int status;
};

void PrintTo(const Exit& row, std::ostream* os) {
  *os << row.what;
}

// The library's Baseline 3.1 VGA SPS and PPS, and the same SPS with level_idc 31 (1f) planted
// as 10 (0a), which level 1 does not admit for 640x480 (MaxFS 99).
const char kUnits[] =
    "00 00 00 01 67 42 c0 1f 8d 8d 40 50 1e d3 50 50 20 20 78 44 22 9c 00 00 00 01 68 ca 43 c8";
const char kNonconforming[] =
    "00 00 00 01 67 42 c0 0a 8d 8d 40 50 1e d3 50 50 20 20 78 44 22 9c 00 00 00 01 68 ca 43 c8";

std::string bytes(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 3) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

class ToolExitStatus : public ::testing::TestWithParam<Exit> {};

TEST_P(ToolExitStatus, IsZeroYesOneNoTwoTrouble) {
  const Exit& c = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("call.264", bytes(kUnits));
  dir.write("level1.264", bytes(kNonconforming));
  dir.write("t.csv", "0,900\n500,250\n1000,80\n");
  const ToolRun r = vtptest::run_shell(dir, c.script);
  EXPECT_EQ(r.status, c.status) << c.script << "\n" << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ToolExitStatus,
    ::testing::Values(
        // 0: yes.
        Exit{"h264_written", "\"$T\" h264 -q", 0},
        Exit{"inspect_conforms", "\"$T\" inspect call.264", 0},
        Exit{"inspect_matches", "\"$T\" inspect call.264 --against h264 -q", 0},
        // 1: the verdict is no.
        Exit{"inspect_does_not_conform", "\"$T\" inspect level1.264", 1},
        Exit{"inspect_differs", "\"$T\" inspect call.264 --against h264 --level 3 -q", 1},
        // 2: trouble. An output that could not be written first: never 1, which inspect gives
        // for "does not conform".
        Exit{"h264_stdout_full", "\"$T\" h264 -q >/dev/full", 2},
        Exit{"h264_o_full", "\"$T\" h264 -q -o /dev/full", 2},
        Exit{"hevc_json_full", "\"$T\" hevc -q --format json >/dev/full", 2},
        Exit{"adapt_full", "\"$T\" adapt h264 -q >/dev/full", 2},
        Exit{"ladder_full", "\"$T\" ladder -q >/dev/full", 2},
        Exit{"ladder_svg_full", "\"$T\" ladder -q --svg /dev/full", 2},
        Exit{"replay_full", "\"$T\" replay -q t.csv >/dev/full", 2},
        Exit{"replay_csv_full", "\"$T\" replay -q t.csv --csv /dev/full", 2},
        Exit{"inspect_full", "\"$T\" inspect call.264 >/dev/full", 2},
        Exit{"inspect_nonconforming_full", "\"$T\" inspect level1.264 >/dev/full", 2},
        Exit{"inspect_against_full", "\"$T\" inspect call.264 --against h264 -q >/dev/full", 2},
        Exit{"help_full", "\"$T\" --help >/dev/full", 2},
        Exit{"version_full", "\"$T\" h264 --version >/dev/full", 2},
        // A bad argument, an input that cannot be read, a warning under --strict.
        Exit{"bad_argument", "\"$T\" h264 --level 9", 2}, Exit{"unknown_command", "\"$T\" h265", 2},
        Exit{"unreadable_input", "\"$T\" inspect absent.264", 2},
        Exit{"unreadable_trace", "\"$T\" replay absent.csv", 2},
        Exit{"strict_warning", "\"$T\" h264 -q --strict --driver-level 15", 2},
        Exit{"inspect_strict_warning",
             "\"$T\" inspect call.264 --against h264 --driver-level 15 --strict", 2}),
    vtptest::WhatName());

// The table is stated once in --help: on the tool's page, with each status, and not again
// under every command.
TEST(ToolExitStatus, TableStandsOnceInHelp) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun top = vtptest::run_tool(dir, "--help");
  ASSERT_EQ(top.status, 0) << top.err;
  for (const char* line :
       {"\n  0  yes", "\n  1  no: the verdict is no (inspect: some unit does not conform",
        "\n  2  trouble: a bad argument, an input that cannot be read, an output that could not "
        "be written, a warning under --strict"}) {
    EXPECT_NE(top.out.find(line), std::string::npos) << line << "\n" << top.out;
  }
  for (const char* cmd : {"h264", "hevc", "adapt", "ladder", "replay"}) {
    const ToolRun r = vtptest::run_tool(dir, std::string(cmd) + " --help");
    ASSERT_EQ(r.status, 0) << cmd << ": " << r.err;
    EXPECT_EQ(r.out.find("  2  trouble"), std::string::npos) << cmd << "\n" << r.out;
    EXPECT_NE(r.out.find("vtparamgen --help"), std::string::npos) << cmd << "\n" << r.out;
  }
}

}  // namespace
