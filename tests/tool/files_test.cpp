// vtparamgen's outputs and inputs (tools/common/files.cpp), run as a person runs it: an output that
// cannot be written is exit 2 naming it, a file written in part is removed, an input that cannot
// be read whole is exit 2, and summaries stay off standard output.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "support/tool_run.h"

namespace {

using vtptest::run_shell;
using vtptest::run_tool;
using vtptest::ScratchDir;
using vtptest::ToolRun;
using vtptest::trace_path;

std::string real_path(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) != nullptr ? buf : path;
}

// A file of the library's own Annex B units for inspect to read.
void write_units(const ScratchDir& dir, const char* name) {
  ASSERT_EQ(run_tool(dir, std::string("h264 -q -o ") + name).status, 0);
}

// ---- Outputs -------------------------------------------------------------------------------

struct FailedOutput {
  const char* what;
  const char* script;   // run with standard output wherever the script sends it
  const char* message;  // what stderr must name
};

void PrintTo(const FailedOutput& row, std::ostream* os) {
  *os << row.what;
}

class ToolOutputFailure : public ::testing::TestWithParam<FailedOutput> {};

// Every command flushes and checks what it wrote: exit 2 (trouble, never inspect's verdict 1)
// with the output named, never 0.
TEST_P(ToolOutputFailure, IsExitTwoNamingTheOutput) {
  const FailedOutput& c = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  write_units(dir, "unit.264");
  dir.write("t.csv", "0,900\n500,250\n1000,80\n");
  const ToolRun r = run_shell(dir, c.script);
  EXPECT_EQ(r.status, 2) << c.script << "\n" << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << c.script << "\n" << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ToolOutputFailure,
    ::testing::Values(
        FailedOutput{"h264", "\"$T\" h264 -q >/dev/full",
                     "vtparamgen h264: cannot write standard output: No space left on device"},
        FailedOutput{"hevc_json", "\"$T\" hevc -q --format json >/dev/full",
                     "vtparamgen hevc: cannot write standard output"},
        FailedOutput{"h264_o_file", "\"$T\" h264 -q -o /dev/full",
                     "vtparamgen h264: cannot write -o /dev/full: No space left on device"},
        FailedOutput{"adapt", "\"$T\" adapt h264 -q >/dev/full",
                     "vtparamgen adapt: cannot write standard output"},
        FailedOutput{"ladder", "\"$T\" ladder -q >/dev/full",
                     "vtparamgen ladder: cannot write standard output"},
        FailedOutput{"ladder_table", "\"$T\" ladder -q --table >/dev/full",
                     "vtparamgen ladder: cannot write standard output"},
        FailedOutput{"ladder_svg", "\"$T\" ladder -q --svg /dev/full",
                     "vtparamgen ladder: cannot write --svg /dev/full"},
        FailedOutput{"replay", "\"$T\" replay -q t.csv >/dev/full",
                     "vtparamgen replay: cannot write standard output"},
        FailedOutput{"replay_csv", "\"$T\" replay -q t.csv --csv /dev/full",
                     "vtparamgen replay: cannot write --csv /dev/full"},
        FailedOutput{"replay_svg", "\"$T\" replay -q t.csv --svg /dev/full",
                     "vtparamgen replay: cannot write --svg /dev/full"},
        FailedOutput{"inspect_text", "\"$T\" inspect unit.264 >/dev/full",
                     "vtparamgen inspect: cannot write standard output"},
        FailedOutput{"inspect_json", "\"$T\" inspect --format json unit.264 >/dev/full",
                     "vtparamgen inspect: cannot write standard output"},
        FailedOutput{"inspect_against", "\"$T\" inspect unit.264 --against h264 -q >/dev/full",
                     "vtparamgen inspect: cannot write standard output"},
        FailedOutput{"version", "\"$T\" --version >/dev/full",
                     "vtparamgen: cannot write standard output"}),
    vtptest::WhatName());

// A file that cannot be written whole is not left behind looking whole: with the file size
// limited to one block, the write fails (EFBIG once SIGXFSZ is ignored) and the file is removed.
TEST(ToolOutput, AFileWrittenInPartIsRemoved) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    std::string args, file;
  };
  const Case cases[] = {
      {"ladder -q --step 1000 --svg out.svg", "out.svg"},
      {"replay -q '" + trace_path("step_down_up.csv") + "' --csv out.csv", "out.csv"},
      {"hevc -q --format json -o out.json", "out.json"},
  };
  for (const Case& c : cases) {
    const ToolRun r = run_shell(dir, "trap '' XFSZ; ulimit -f 1; \"$T\" " + c.args);
    EXPECT_EQ(r.status, 2) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << c.args << ": " << r.err;
    EXPECT_FALSE(dir.exists(c.file)) << c.args << ": a partial file was left";
  }
}

// ---- Inputs --------------------------------------------------------------------------------

// The files read with a disk error after some bytes (tests/support/read_fault.cpp). GCC's
// address sanitizer is a shared runtime that insists on coming first among the program's
// libraries, which a preloaded library goes before: its check is turned off.
std::string with_read_fault(const std::string& path, size_t after) {
  return "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" "
         "LD_PRELOAD='" +
         std::string(VTPARAMGEN_READ_FAULT_PATH) + "' VTPARAMGEN_TEST_READ_FAULT='" +
         real_path(path) + "' VTPARAMGEN_TEST_READ_FAULT_AFTER=" + std::to_string(after);
}

// A read error in the middle of an input is an error, not a shorter input.
TEST(ToolInput, AReadErrorMidFileIsExitTwoAndNothingOfItIsUsed) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string trace = "time_ms,kbps\n";
  for (unsigned i = 0; i < 26004; ++i) trace += std::to_string(i * 100) + ",900\n";
  dir.write("long.csv", trace);
  const ToolRun whole = run_tool(dir, "replay -q long.csv");
  ASSERT_EQ(whole.status, 0) << whole.err;  // the file itself is a good trace
  const ToolRun r = run_tool(dir, "replay long.csv", with_read_fault(dir.file("long.csv"), 70000));
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("vtparamgen replay: TRACE: cannot read 'long.csv': Input/output error"),
            std::string::npos)
      << r.err;

  // The property store's reads: --props and the seed file alike.
  std::string props;
  for (int i = 0; i < 4000; ++i) props += "vendor.test.p" + std::to_string(i) + "=1\n";
  dir.write("many.props", props);
  const std::string fault = with_read_fault(dir.file("many.props"), 30000);
  for (const auto& [args, env, message] :
       {std::tuple<std::string, std::string, std::string>{
            "adapt h264 -q --props many.props", fault,
            "vtparamgen adapt: --props: cannot read many.props: Input/output error"},
        {"adapt h264 -q", fault + " VTPARAMGEN_PROPERTY_FILE=many.props",
         "vtparamgen adapt: VTPARAMGEN_PROPERTY_FILE: cannot read many.props: Input/output "
         "error"}}) {
    const ToolRun p = run_tool(dir, args, env);
    EXPECT_EQ(p.status, 2) << args << ": " << p.err;
    EXPECT_EQ(p.out, "") << args;
    EXPECT_NE(p.err.find(message), std::string::npos) << args << ": " << p.err;
  }
}

TEST(ToolOutput, SummariesStayOffStandardOutput) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("t.csv", "0,900\n500,80\n");
  for (const char* args : {"h264 -o a.264", "replay t.csv --csv s.csv", "replay t.csv --svg s.svg",
                           "ladder --svg l.svg"}) {
    const ToolRun r = run_tool(dir, args);
    EXPECT_EQ(r.status, 0) << args << ": " << r.err;
    EXPECT_EQ(r.out, "") << args;
    const ToolRun q = run_tool(dir, std::string(args) + " -q");
    EXPECT_EQ(q.out, "") << args << " -q";
    EXPECT_EQ(q.err, "") << args << " -q";
  }
}

}  // namespace
