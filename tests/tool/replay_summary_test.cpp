// replay's outputs: the CSV alone on standard output or in --csv FILE, the summary on stderr
// as plain lines; a summary that is the only output on the terminal is an output like any other
// (losing it is exit 2); the plot's time axis; the sample plots under tools/traces/ are what
// the tool draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "support/tool_run.h"

namespace {

using vtptest::ScratchDir;
using vtptest::ToolRun;

const char kTrace[] = "0,900\n500,250\n1000,80\n";

TEST(ReplaySummary, GoesToStderrAsPlainLinesAndTheCsvAlone) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("t.csv", kTrace);
  for (const char* args : {"replay t.csv", "replay t.csv --csv out.csv", "replay t.csv --csv -",
                           "replay t.csv --svg out.svg"}) {
    const ToolRun r = vtptest::run_tool(dir, args);
    ASSERT_EQ(r.status, 0) << args << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("steps: 3 over 1.000 s, starting at 640x480\n", 0), 0u) << args << "\n"
                                                                                  << r.err;
    EXPECT_EQ(r.err.find('#'), std::string::npos) << args << "\n" << r.err;
    EXPECT_EQ(r.out.find("steps:"), std::string::npos) << args << "\n" << r.out;
    const std::string csv =
        std::string(args).find("out.csv") != std::string::npos ? dir.read("out.csv") : r.out;
    if (std::string(args).find("--svg") == std::string::npos) {
      EXPECT_EQ(csv.rfind("time_ms,kbps,frame_rate,width,height,size_changed,result\n", 0), 0u)
          << args << "\n"
          << csv;
      EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4) << args << "\n" << csv;
    } else {
      EXPECT_EQ(r.out, "") << args;
    }
  }
}

// Standard error that cannot be written: trouble when the summary is all the run shows, a lost
// note when the CSV goes to standard output beside it.
TEST(ReplaySummary, ALostSummaryIsExitTwoWhenItIsTheOnlyOutputShown) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("t.csv", kTrace);
  struct Case {
    const char* args;
    int status;
  };
  for (const Case& c : {Case{"replay t.csv --svg out.svg 2>/dev/full", 2},
                        Case{"replay t.csv --csv out.csv 2>/dev/full", 2},
                        Case{"replay -q t.csv --csv out.csv 2>/dev/full", 0},
                        Case{"replay t.csv 2>/dev/full", 0}}) {
    dir.write(".script", "exec " + vtptest::tool_command() + " " + c.args + "\n");
    const ToolRun r = vtptest::run_program(dir, "/bin/sh", ".script");
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
  }
}

// The time axis starts at "0", never "-0", for traces that start at 0 and elsewhere.
TEST(ReplayPlot, TimeTicksCarryNoNegativeZero) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("t.csv", kTrace);
  dir.write("late.csv", "5000,900\n9000,80\n");
  for (const char* trace : {"t.csv", "late.csv"}) {
    const ToolRun r = vtptest::run_tool(dir, std::string("replay -q ") + trace + " --svg out.svg");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = dir.read("out.svg");
    const std::regex tick("class=\"time-tick\">([^<]*)<");
    int ticks = 0;
    for (auto m = std::sregex_iterator(svg.begin(), svg.end(), tick); m != std::sregex_iterator();
         ++m) {
      ++ticks;
      EXPECT_NE((*m)[1].str().front(), '-') << trace << ": tick " << (*m)[1].str();
    }
    EXPECT_GT(ticks, 2) << trace;
    if (std::string(trace) == "t.csv") {
      EXPECT_NE(svg.find("class=\"time-tick\">0<"), std::string::npos) << svg;
    }
  }
}

// Every sample plot of tools/traces/ is what `vtparamgen replay tools/traces/NAME.csv --svg
// NAME.svg` writes, run from the project's root, byte for byte.
TEST(ReplayPlot, SamplePlotsAreWhatTheToolDraws) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::filesystem::path traces = std::filesystem::path(VTPARAMGEN_SOURCE_DIR) / "tools";
  std::filesystem::create_symlink(traces, dir.file("tools"));
  int samples = 0;
  for (const auto& e : std::filesystem::directory_iterator(traces / "traces")) {
    if (e.path().extension() != ".svg") continue;
    ++samples;
    const std::string name = e.path().stem().string();
    ASSERT_TRUE(std::filesystem::exists(traces / "traces" / (name + ".csv")))
        << name << ".svg has no trace " << name << ".csv beside it";
    const ToolRun r =
        vtptest::run_tool(dir, "replay -q tools/traces/" + name + ".csv --svg out.svg");
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string sample(std::istreambuf_iterator<char>(in), {});
    EXPECT_TRUE(sample == dir.read("out.svg"))
        << "tools/traces/" << name << ".svg is not what the tool draws; write it again with "
        << "vtparamgen replay tools/traces/" << name << ".csv --svg tools/traces/" << name
        << ".svg";
  }
  EXPECT_GT(samples, 0) << "no sample plot under tools/traces/";
}

}  // namespace
