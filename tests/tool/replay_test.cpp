// vtparamgen replay, run as a person runs it: the decisions over a trace are those that single
// `adapt` calls give step by step, with the decided size fed back; the summary, the trace
// reader's refusals and the plot's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/tool_run.h"

namespace {

using vtptest::run_program;
using vtptest::run_tool;
using vtptest::ScratchDir;
using vtptest::ToolRun;
using vtptest::trace_path;

struct Row {
  std::string time_ms, kbps;
  unsigned frame_rate = 0, width = 0, height = 0, size_changed = 0;
  int result = 0;
};

std::vector<Row> csv_rows(const std::string& out) {
  std::vector<Row> rows;
  std::istringstream in(out);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "time_ms,kbps,frame_rate,width,height,size_changed,result");
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    Row r;
    std::istringstream l(line);
    std::string cell;
    std::vector<std::string> cells;
    while (std::getline(l, cell, ',')) cells.push_back(cell);
    if (cells.size() != 7) {
      ADD_FAILURE() << "bad row " << line;
      continue;
    }
    r.time_ms = cells[0];
    r.kbps = cells[1];
    r.frame_rate = static_cast<unsigned>(std::stoul(cells[2]));
    r.width = static_cast<unsigned>(std::stoul(cells[3]));
    r.height = static_cast<unsigned>(std::stoul(cells[4]));
    r.size_changed = static_cast<unsigned>(std::stoul(cells[5]));
    r.result = std::stoi(cells[6]);
    rows.push_back(r);
  }
  return rows;
}

// kbps with up to three decimals -> bits per second, as text.
std::string bps(const std::string& kbps) {
  const size_t dot = kbps.find('.');
  std::string frac = dot == std::string::npos ? "" : kbps.substr(dot + 1);
  while (frac.size() < 3) frac += '0';
  const unsigned long v = std::stoul(kbps.substr(0, dot)) * 1000 + std::stoul(frac);
  return std::to_string(v);
}

struct ReplayRun {
  const char* what;
  const char* trace;
  const char* codec;
  const char* start;
  const char* options;  // adapt options shared by both commands
};

// A row prints as its name in test names and failure messages.
void PrintTo(const ReplayRun& row, std::ostream* os) {
  *os << row.what;
}

class ReplayMatchesAdapt : public ::testing::TestWithParam<ReplayRun> {};

TEST_P(ReplayMatchesAdapt, StepByStep) {
  const ReplayRun& p = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun r = run_tool(dir, std::string("replay '") + trace_path(p.trace) + "' --codec " +
                                      p.codec + " --current " + p.start + " " + p.options);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<Row> rows = csv_rows(r.out);
  ASSERT_GT(rows.size(), 40u);
  std::string current = p.start;
  size_t changes = 0, rate_changes = 0;
  uint64_t last_switch = 0, shortest = UINT64_MAX;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    if (i > 0 && row.frame_rate != rows[i - 1].frame_rate) ++rate_changes;
    const ToolRun a = run_tool(dir, std::string("adapt ") + p.codec + " --bitrate " +
                                        bps(row.kbps) + " --current " + current + " " + p.options);
    ASSERT_EQ(a.status, 0) << a.out << a.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(a.out, m, std::regex("frame rate: ([0-9]+)"))) << a.out;
    EXPECT_EQ(std::to_string(row.frame_rate), m[1].str()) << p.what << " at " << row.time_ms;
    std::string decided = current;
    if (std::regex_search(a.out, m, std::regex("picture size: ([0-9]+x[0-9]+)")) &&
        m[1].str() != "0x0") {
      decided = m[1].str();
    }
    ASSERT_TRUE(std::regex_search(a.out, m, std::regex("result: (-?[0-9]+)"))) << a.out;
    EXPECT_EQ(std::to_string(row.result), m[1].str()) << p.what << " at " << row.time_ms;
    const std::string shown = std::to_string(row.width) + "x" + std::to_string(row.height);
    EXPECT_EQ(shown, decided) << p.what << " at " << row.time_ms;
    EXPECT_EQ(row.size_changed, decided != current ? 1u : 0u) << p.what << " at " << row.time_ms;
    if (decided != current) {
      const uint64_t t = std::stoull(row.time_ms);
      if (changes > 0) shortest = std::min(shortest, t - last_switch);
      last_switch = t;
      ++changes;
    }
    current = decided;
  }
  // The summary (on stderr) counts the same switches and frame-rate changes; the shortest time
  // between two switches needs two of them; an HEVC call keeps its size.
  if (std::string(p.codec) == "hevc") {
    EXPECT_EQ(changes, 0u);
    EXPECT_NE(r.err.find("throughout (HEVC keeps its size)"), std::string::npos) << r.err;
  } else {
    char shortest_text[32] = "none";
    if (changes >= 2) {
      std::snprintf(shortest_text, sizeof shortest_text, "%llu.%03llu s",
                    static_cast<unsigned long long>(shortest / 1000),
                    static_cast<unsigned long long>(shortest % 1000));
    }
    EXPECT_NE(r.err.find("size switches: " + std::to_string(changes) +
                         ", shortest time between two: " + shortest_text + "\n"),
              std::string::npos)
        << r.err;
  }
  EXPECT_NE(r.err.find("frame-rate changes: " + std::to_string(rate_changes) + ","),
            std::string::npos)
      << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Traces, ReplayMatchesAdapt,
    ::testing::Values(
        ReplayRun{"step_vga", "step_down_up.csv", "h264", "640x480",
                  "--ladder vga --resolution-change 2"},
        ReplayRun{"oscillation_vga", "oscillation_vga_bound.csv", "h264", "640x480",
                  "--ladder vga --resolution-change 1"},
        ReplayRun{"ramp_vga_tuned", "slow_ramp.csv", "h264", "640x480",
                  "--ladder vga --resolution-change 2 --prop vendor.venc.adaptiveRes.tunning=1 "
                  "--prop vendor.venc.adaptiveRes.VGA15fpsRate=500"},
        ReplayRun{"ramp_qvga", "slow_ramp.csv", "h264", "320x240",
                  "--ladder qvga --resolution-change 2"},
        ReplayRun{"step_hevc", "step_down_up.csv", "hevc", "1280x720", "--target-fps 30"},
        ReplayRun{"oscillation_no_resolution_change", "oscillation_vga_bound.csv", "h264",
                  "640x480", "--resolution-change 0 --target-fps 20"}),
    vtptest::WhatName());

TEST(ReplaySummary, StepDownAndBack) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun r =
      run_tool(dir, "replay '" + trace_path("step_down_up.csv") + "' --csv steps.csv");
  ASSERT_EQ(r.status, 0) << r.err;
  // 900 kbit/s for 10 s, 250 for 10 s (320x240), 80 for 10 s (160x120), 900 again: down twice,
  // straight back to 640x480 once.
  EXPECT_NE(r.err.find("steps: 81 over 40.000 s, starting at 640x480"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("size switches: 3, shortest time between two: 10.000 s"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("time at 160x120: 10.000 s (25.0%)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("time at 320x240: 10.000 s (25.0%)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("time at 640x480: 20.000 s (50.0%)"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "") << "CSV went to the file, the summary to stderr";
  const std::vector<Row> rows = csv_rows(dir.read("steps.csv"));
  ASSERT_EQ(rows.size(), 81u);
  EXPECT_EQ(rows[20].time_ms, "10000");
  EXPECT_EQ(rows[20].width, 320u);
  EXPECT_EQ(rows[20].size_changed, 1u);
  EXPECT_EQ(rows[60].width, 640u);
  EXPECT_EQ(rows[60].frame_rate, 10u) << "the first step back at 640x480 runs at 10 fps";
  EXPECT_EQ(rows[61].frame_rate, 30u);
}

struct BadTrace {
  const char* what;
  const char* text;
  const char* message;
};

void PrintTo(const BadTrace& row, std::ostream* os) {
  *os << row.what;
}

class ReplayRefusesTrace : public ::testing::TestWithParam<BadTrace> {};

TEST_P(ReplayRefusesTrace, NamingTheLine) {
  const BadTrace& b = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("t.csv", b.text);
  const ToolRun r = run_tool(dir, "replay t.csv");
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.err.find(b.message), std::string::npos) << b.what << ": " << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Traces, ReplayRefusesTrace,
    ::testing::Values(
        BadTrace{"wrong_header", "time,rate\n0,100\n", "line 1: the header must be time_ms,kbps"},
        BadTrace{"time_goes_back", "0,100\n500,100\n# note\n400,90\n",
                 "line 4: time_ms 400 does not come after 500"},
        BadTrace{"too_many_decimals", "time_ms,kbps\n0,100.0001\n", "line 2: kbps"},
        BadTrace{"kbps_too_large", "0,4294967.296\n", "line 1: kbps"},
        BadTrace{"negative", "0,-5\n", "line 1: kbps"},
        BadTrace{"three_columns", "0,100,5\n", "line 1: expected time_ms,kbps"},
        BadTrace{"no_points", "time_ms,kbps\n\n# nothing\n", "holds no time_ms,kbps line"},
        BadTrace{"time_repeats", "0,100\n0,90\n", "line 2: time_ms"}),
    vtptest::WhatName());

TEST(ReplayTrace, AcceptsCommentsLeadingZerosAndDecimals) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("t.csv", "# a call\r\ntime_ms,kbps\r\n0,0900\r\n 1000 , 250.5 \r\n\r\n2000,0.001\r\n");
  const ToolRun r = run_tool(dir, "replay t.csv");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Row> rows = csv_rows(r.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].kbps, "900");
  EXPECT_EQ(rows[1].kbps, "250.500");
  EXPECT_EQ(rows[2].kbps, "0.001");
}

TEST(ReplayPlot, StaysSmallForALongTraceAndLabelsItsAxes) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // Two hours, one point every 50 ms, bitrate swinging across the size bounds every second.
  std::string t = "time_ms,kbps\n";
  for (unsigned i = 0; i < 144000; ++i) {
    t += std::to_string(i * 50) + "," + std::to_string((i / 20) % 2 ? 900 : 60 + i % 300) + "\n";
  }
  dir.write("long.csv", t);
  ToolRun r = run_tool(dir, "replay long.csv --svg long.svg");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = dir.read("long.svg");
  EXPECT_LT(svg.size(), 100u * 1024) << "bytes";
  for (const char* title : {"offered bitrate (kbit/s)", "decided frame rate (frames/s)",
                            "decided picture size (width x height, pixels)", "time (s)"}) {
    EXPECT_NE(svg.find(title), std::string::npos) << title;
  }
  EXPECT_NE(r.err.find("size switches: "), std::string::npos) << r.err;

  r = run_tool(dir, "replay long.csv --codec hevc --svg hevc.svg");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string hevc = dir.read("hevc.svg");
  EXPECT_EQ(hevc.find("picture size"), std::string::npos) << "HEVC keeps its size: no panel";
  EXPECT_NE(hevc.find("HEVC replay"), std::string::npos);
}

// ---- The trace reader and the plot -----------------------------------------------------------

TEST(ToolReplay, TraceReaderTakesABomAndNamesWhatIsWrong) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("bom.csv", "\xEF\xBB\xBFtime_ms,kbps\r\n0,900\r\n500,250\r\n");
  const ToolRun b = run_tool(dir, "replay -q bom.csv");
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_NE(b.out.find("\n500,250,"), std::string::npos) << b.out;

  dir.write("neg.csv", "-500,900\n0,900\n");
  const ToolRun n = run_tool(dir, "replay neg.csv");
  EXPECT_EQ(n.status, 2);
  EXPECT_NE(n.err.find("line 1: time_ms: expected a whole number of milliseconds, 0 or more, got "
                       "'-500'"),
            std::string::npos)
      << n.err;

  // A column of bit/s read as kbit/s would be 900 Mbit/s: said, and refused under --strict.
  dir.write("bps.csv", "0,900000\n500,250000\n1000,0\n");
  const ToolRun w = run_tool(dir, "replay -q bps.csv");
  EXPECT_EQ(w.status, 0);
  EXPECT_NE(w.err.find("every non-zero kbps value of the trace is 10000 or more (250000 to 900000 "
                       "kbit/s): is the column in bit/s?"),
            std::string::npos)
      << w.err;
  EXPECT_EQ(run_tool(dir, "replay -q --strict bps.csv").status, 2);
  dir.write("kbps.csv", "0,900\n500,12000\n");
  EXPECT_EQ(run_tool(dir, "replay -q kbps.csv").err, "");
}

// The values of the SVG elements of a class, in document order.
std::vector<std::string> class_texts(const std::string& svg, const std::string& cls) {
  std::vector<std::string> out;
  const std::string key = "class=\"" + cls + "\">";
  for (size_t at = svg.find(key); at != std::string::npos; at = svg.find(key, at + 1)) {
    const size_t from = at + key.size();
    out.push_back(svg.substr(from, svg.find('<', from) - from));
  }
  return out;
}

TEST(ToolReplay, PlotTicksTheTracesClockAndCountsItsSwitchMarkers) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // From 5 s on, a size switch every 100 ms for 300 s: far more switches than marker room.
  std::string t = "time_ms,kbps\n";
  for (unsigned i = 0; i < 3000; ++i)
    t += std::to_string(5000 + i * 100) + (i % 2 ? ",900\n" : ",80\n");
  dir.write("t.csv", t);
  const ToolRun r = run_tool(dir, "replay t.csv --svg t.svg");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = dir.read("t.svg");
  const std::vector<std::string> ticks = class_texts(svg, "time-tick");
  ASSERT_GE(ticks.size(), 3u) << svg.substr(0, 400);
  const double step = std::atof(ticks[1].c_str()) - std::atof(ticks[0].c_str());
  ASSERT_GT(step, 0);
  for (const std::string& tick : ticks) {
    const double v = std::atof(tick.c_str());
    EXPECT_NEAR(v / step, static_cast<double>(static_cast<long>(v / step + 0.5)), 1e-6)
        << tick << " is not a multiple of the tick step " << step;
    EXPECT_GE(v, 5.0);
  }
  std::smatch switches, legend;
  ASSERT_TRUE(std::regex_search(r.err, switches, std::regex("size switches: ([0-9]+),"))) << r.err;
  const std::vector<std::string> legends = class_texts(svg, "switch-legend");
  ASSERT_EQ(legends.size(), 1u);
  ASSERT_TRUE(std::regex_search(legends[0], legend,
                                std::regex("\\(([0-9]+) markers for ([0-9]+) switches")))
      << legends[0];
  EXPECT_EQ(legend[2].str(), switches[1].str());
  // The markers drawn: one dashed move per panel and marker.
  const size_t path = svg.find("stroke-dasharray");
  const size_t d = svg.rfind("d=\"", path);
  const std::string markers = svg.substr(d, path - d);
  const size_t moves = static_cast<size_t>(std::count(markers.begin(), markers.end(), 'M'));
  EXPECT_EQ(moves, 3 * std::stoul(legend[1].str()));
  EXPECT_LT(std::stoul(legend[1].str()), std::stoul(legend[2].str()));
}

}  // namespace
