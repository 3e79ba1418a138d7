// What vtparamgen says against what it does: one rule for numbers, warnings that name what the
// library then answers, suggestions for misspelt options, the replay's trace reader and plot,
// plot titles that fit, summaries kept off standard output, SDP lines, level names, JSON that
// is the same on every run, and the picture the tool reports as the library's units carry it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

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

struct Said {
  const char* what;
  const char* args;
  int status;
  const char* err;  // what stderr must hold
};

void PrintTo(const Said& row, std::ostream* os) {
  *os << row.what;
}

class ToolSays : public ::testing::TestWithParam<Said> {};

TEST_P(ToolSays, WhatItDoes) {
  const Said& c = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun r = run_tool(dir, c.args);
  EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
  EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << "\nstderr: " << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Options, ToolSays,
    ::testing::Values(
        Said{"misspelt_option", "h264 --sise 640x480", 2,
             "vtparamgen h264: --sise is not an option of h264; did you mean --size?\n"},
        Said{"misspelt_option_with_value", "adapt h264 --bitrat=5", 2,
             "--bitrat is not an option of adapt; did you mean --bitrate?"},
        Said{"misspelt_short_option", "ladder --tabel", 2, "did you mean --table?"},
        Said{"a_word_of_no_option", "h264 640x480", 2,
             "vtparamgen h264: unexpected argument '640x480'"},
        Said{"payload_type_range_matches_the_warning", "h264 -q --format sdp --payload-type 35", 0,
             "--payload-type 35 is not a dynamic payload type (96 to 127)"},
        Said{"payload_type_refused_above_127", "h264 --format sdp --payload-type 0x80", 2,
             "expected an RTP payload type, 0 to 127"}),
    vtptest::WhatName());

// ---- replay's trace reader and plot --------------------------------------------------------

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

// ---- Plot titles, summaries, SDP, levels, JSON --------------------------------------------

// Each title line fits between the plot's left edge and the canvas's right edge at its font size
// (sans-serif: at most about 0.6 em a character for the title's text).
TEST(ToolLadder, SvgTitleFitsTheCanvasWithSixOverrides) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun r = run_tool(dir,
                             "ladder --svg t.svg --prop vendor.venc.adaptiveRes.tunning=1 "
                             "--prop vendor.venc.adaptiveRes.minQVGARate=100 --prop "
                             "vendor.venc.adaptiveRes.minVGARate=300 "
                             "--prop vendor.venc.adaptiveRes.VGA10fpsRate=350 --prop "
                             "vendor.venc.adaptiveRes.VGA15fpsRate=450 "
                             "--prop vendor.venc.adaptiveRes.VGA20fpsRate=560 --prop "
                             "vendor.venc.adaptiveRes.VGA25fpsRate=670");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "") << "the summary goes to stderr";
  EXPECT_NE(r.err.find("vtparamgen ladder: wrote t.svg ("), std::string::npos) << r.err;
  const std::string svg = dir.read("t.svg");
  const std::regex width_re("<svg [^>]*width=\"([0-9.]+)\"");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(svg, m, width_re));
  const double width = std::stod(m[1].str());
  const std::regex title_re(
      "<text x=\"([0-9.]+)\" y=\"[0-9.]+\" font-size=\"(1[25])\">([^<]*)</text>");
  size_t lines = 0;
  std::string all;
  for (std::sregex_iterator it(svg.begin(), svg.end(), title_re), end; it != end; ++it) {
    const double x = std::stod((*it)[1].str()), font = std::stod((*it)[2].str());
    const std::string text = (*it)[3].str();
    EXPECT_LE(x + 0.6 * font * static_cast<double>(text.size()), width) << text;
    all += text + " ";
    ++lines;
  }
  EXPECT_GE(lines, 4u);
  for (const char* o :
       {"minQVGARate 100 kbit/s", "minVGARate 300 kbit/s", "VGA10fpsRate 350 kbit/s",
        "VGA15fpsRate 450 kbit/s", "VGA20fpsRate 560 kbit/s", "VGA25fpsRate 670 kbit/s"}) {
    EXPECT_NE(all.find(o), std::string::npos) << o << " missing from the title: " << all;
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

// The library's H.264 SPS with level_idc 255, which names no level (Table A-1).
TEST(ToolInspect, ALevelIdcOfNoLevelIsShownAsTheNumber) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("u.hex", "00 00 00 01 67 42 c0 ff 8d 8d 40 50 1e d3 50 50 20 20 78 44 22 9c\n");
  const ToolRun r = run_tool(dir, "inspect --format json u.hex");
  // Read, and not conforming: 255 is no level of Table A-1.
  ASSERT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("\"conforms\": false"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"level_idc\": 255"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"level\": \"unknown (255)\""), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("25.5"), std::string::npos) << r.out;
}

TEST(ToolOutput, JsonIsTheSameOnEveryRun) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // An unsupported level: the error lines carry the writer's thread id.
  const ToolRun a = run_tool(dir, "h264 -q --format json --driver-level 15");
  const ToolRun b = run_tool(dir, "h264 -q --format json --driver-level 15");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out, b.out);
  EXPECT_NE(a.out.find("[genParameterSets][tid: *] level 15 unsupported"), std::string::npos)
      << a.out;
}

// ---- The picture as the library's units carry it -------------------------------------------

struct Picture {
  const char* what;
  const char* args;
  const char* coded;    // "W H" of coded_size
  const char* cropped;  // "W H" of cropped_size
};

void PrintTo(const Picture& row, std::ostream* os) {
  *os << row.what;
}

class ToolPicture : public ::testing::TestWithParam<Picture> {};

// coded_size and cropped_size are what a decoder reads in the SPS: whole macroblocks or the
// minimum coding block of 16, less the frame cropping or conformance window in pairs of samples
// (4:2:0); HEVC sides above what the SPS codes are coded at the SPS's largest, without cropping.
TEST_P(ToolPicture, IsTheOneTheSpsCarries) {
  const Picture& c = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun r = run_tool(dir, std::string(c.args) + " -q --format json");
  ASSERT_EQ(r.status, 0) << r.err;
  std::smatch coded, cropped;
  ASSERT_TRUE(std::regex_search(
      r.out, coded, std::regex("\"coded_size\": \\{\"width\": ([0-9]+), \"height\": ([0-9]+)")));
  ASSERT_TRUE(std::regex_search(
      r.out, cropped,
      std::regex("\"cropped_size\": \\{\"width\": ([0-9]+), \"height\": ([0-9]+)")));
  EXPECT_EQ(coded[1].str() + " " + coded[2].str(), c.coded);
  EXPECT_EQ(cropped[1].str() + " " + cropped[2].str(), c.cropped);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ToolPicture,
    ::testing::Values(
        Picture{"h264_vga", "h264 --size 640x480", "640 480", "640 480"},
        Picture{"h264_zero", "h264 --size 0x0", "16 16", "16 16"},
        Picture{"h264_odd", "h264 --size 641x481", "656 496", "642 482"},
        Picture{"h264_swapped", "h264 --size 1080x1920 --swap", "1088 1920", "1080 1920"},
        Picture{"h264_largest", "h264 --size 4294967295x1", "4294967296 16", "4294967296 2"},
        Picture{"hevc_720p", "hevc --size 1280x720", "1280 720", "1280 720"},
        Picture{"hevc_odd", "hevc --size 1281x721", "1296 736", "1282 722"},
        Picture{"hevc_zero_width", "hevc --size 0x480", "0 480", "0 480"},
        Picture{"hevc_above_the_largest_code", "hevc --size 70000x65521", "65520 65520",
                "65520 65520"}),
    vtptest::WhatName());

}  // namespace
