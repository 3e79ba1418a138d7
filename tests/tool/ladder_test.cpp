// vtparamgen ladder, run as a person runs it: the --table thresholds are where the library's
// decision changes, and the --svg plot's labels and title.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/tool_run.h"

namespace {

using vtptest::run_tool;
using vtptest::ScratchDir;
using vtptest::ToolRun;

struct Band {
  uint64_t offered;
  std::string frame_rate, size;
};

std::vector<Band> table_bands(const std::string& out) {
  std::vector<Band> bands;
  std::istringstream lines(out);
  std::string line;
  bool rows = false;
  while (std::getline(lines, line)) {
    if (line.rfind("offered_from,", 0) == 0) {
      rows = true;
      continue;
    }
    if (!rows) continue;
    std::istringstream f(line);
    std::string offered, scaled, fps, size;
    std::getline(f, offered, ',');
    std::getline(f, scaled, ',');
    std::getline(f, fps, ',');
    std::getline(f, size, ',');
    bands.push_back({std::stoull(offered), fps, size});
  }
  return bands;
}

// The thresholds --table prints are where the library's decision changes: at each band's first
// offered bitrate `adapt` gives the band's answer, one bit/s below it the answer before.
TEST(ToolLadder, TableThresholdsAreWhereTheDecisionChanges) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const char* setups[] = {
      "h264",
      "h264 --resolution-change 1 --prop persist.vendor.vt.bitrate_ratio=65",
      "h264 --ladder qvga --current 320x240 --prop vendor.venc.adaptiveRes.tunning=1 "
      "--prop vendor.venc.adaptiveRes.QVGA15fpsRate=200",
      "h264 --current 320x240 --prop vendor.venc.adaptiveRes.tunning=1 "
      "--prop vendor.venc.adaptiveRes.maxQVGARate=450 --prop "
      "vendor.venc.adaptiveRes.minQVGARate=100",
      "h264 --current 160x120",
      "h264 --resolution-change 0 --target-fps 20",
      "h264 --ladder none --target-fps 15 --min-bitrate 450000",
      "hevc --target-fps 30 --prop vendor.zav.vcodeccap.minfsp=20",
  };
  for (const char* setup : setups) {
    const std::string s(setup);
    const std::string codec = s.substr(0, 4), rest = s.substr(4);
    const ToolRun t = run_tool(dir, "ladder --table --codec " + codec + rest);
    ASSERT_EQ(t.status, 0) << setup << ": " << t.err;
    const std::vector<Band> bands = table_bands(t.out);
    ASSERT_GE(bands.size(), 2u) << setup << ": " << t.out;
    for (size_t i = 0; i < bands.size(); ++i) {
      const Band& b = bands[i];
      auto answer = [&](uint64_t bitrate) {
        return run_tool(dir, "adapt " + codec + rest + " --bitrate " + std::to_string(bitrate)).out;
      };
      const std::string at = answer(b.offered);
      EXPECT_NE(at.find("frame rate: " + b.frame_rate + "\n"), std::string::npos)
          << setup << " at " << b.offered << ":\n"
          << at << "table:\n"
          << t.out;
      if (codec == "h264" && b.size != "unchanged") {
        EXPECT_NE(at.find("picture size: " + b.size + "\n"), std::string::npos)
            << setup << " at " << b.offered << ":\n"
            << at;
      }
      if (i > 0) {
        const std::string below = answer(b.offered - 1);
        const Band& p = bands[i - 1];
        EXPECT_NE(below.find("frame rate: " + p.frame_rate + "\n"), std::string::npos)
            << setup << " at " << b.offered - 1 << ":\n"
            << below << "table:\n"
            << t.out;
        if (codec == "h264" && p.size != "unchanged") {
          EXPECT_NE(below.find("picture size: " + p.size + "\n"), std::string::npos)
              << setup << " at " << b.offered - 1 << ":\n"
              << below;
        }
      }
    }
  }
}

TEST(ToolLadder, TableNamesThePropertyThatMovesEachStep) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun t = run_tool(dir,
                             "ladder --table --prop vendor.venc.adaptiveRes.tunning=1 "
                             "--prop vendor.venc.adaptiveRes.VGA15fpsRate=500 "
                             "--prop persist.vendor.vt.bitrate_ratio=50");
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_NE(t.out.find("bitrate ratio 50 %, minimum frame rate 10 fps, tuning on, "
                       "VGA15fpsRate 500000"),
            std::string::npos)
      << t.out;
  // Row 4 (20 fps) starts where VGA15fpsRate ends it: 500000 scaled, 1000000 offered at 50 %.
  EXPECT_NE(t.out.find("1000000,500000,20,640x480,row 4, from VGA15fpsRate 500000 (override)"),
            std::string::npos)
      << t.out;
  EXPECT_NE(t.out.find("from VGA10fpsRate 341000 (built-in)"), std::string::npos) << t.out;
}

TEST(ToolLadder, SweepsTheVgaLadderOnItsDefaults) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun r = run_tool(dir, "ladder");
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(lines, line)) rows.push_back(line);
  ASSERT_EQ(rows.size(), 202u);  // header and 0 to 1 Mbps in steps of 5000
  EXPECT_EQ(rows[0], "bitrate,frame_rate,width,height,result");
  EXPECT_EQ(rows[1], "0,10,160,120,0");
  // 360000 offered scales to 288000: 640x480 from there on.
  EXPECT_EQ(rows[72], "355000,10,320,240,0");
  EXPECT_EQ(rows[73], "360000,10,640,480,0");
  EXPECT_EQ(rows[201], "1000000,30,640,480,0");
}

// Labels of the change markers in an SVG: (x, y, text) of each red text element.
struct Label {
  double x, y;
  std::string text;
};

std::vector<Label> marker_labels(const std::string& svg) {
  std::vector<Label> out;
  for (size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at + 1)) {
    const size_t end = svg.find("</text>", at);
    const std::string el = svg.substr(at, end - at);
    if (el.find("fill=\"#c33\"") == std::string::npos ||
        el.find("text-anchor=\"middle\"") == std::string::npos) {
      continue;
    }
    auto attr = [&](const char* name) {
      const size_t p = el.find(std::string(" ") + name + "=\"");
      return std::atof(el.c_str() + p + std::strlen(name) + 3);
    };
    out.push_back({attr("x"), attr("y"), el.substr(el.find('>') + 1)});
  }
  return out;
}

TEST(ToolLadder, SvgLabelsNeverOverlapAndTheFileStaysSmall) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // Five changes within 3 kbit/s of each other, swept a million steps.
  const ToolRun r =
      run_tool(dir,
               "ladder --step 1 --svg close.svg --prop vendor.venc.adaptiveRes.tunning=1 "
               "--prop vendor.venc.adaptiveRes.minQVGARate=287 "
               "--prop vendor.venc.adaptiveRes.VGA10fpsRate=289 "
               "--prop vendor.venc.adaptiveRes.VGA15fpsRate=290 "
               "--prop vendor.venc.adaptiveRes.VGA20fpsRate=291");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = dir.read("close.svg");
  EXPECT_LT(svg.size(), 100000u);
  const std::vector<Label> labels = marker_labels(svg);
  ASSERT_GE(labels.size(), 3u) << svg;
  for (size_t i = 0; i < labels.size(); ++i) {
    for (size_t j = i + 1; j < labels.size(); ++j) {
      if (labels[i].y != labels[j].y) continue;
      // Font size 10: a character is at most 6 units wide.
      const double half_i = 3.0 * labels[i].text.size(), half_j = 3.0 * labels[j].text.size();
      EXPECT_GE(std::abs(labels[i].x - labels[j].x), half_i + half_j)
          << labels[i].text << " and " << labels[j].text << " overlap";
    }
  }
  // Every change keeps its marker; the labels left out are counted.
  size_t markers = 0;
  for (size_t at = svg.find("stroke-dasharray"); at != std::string::npos;
       at = svg.find("stroke-dasharray", at + 1)) {
    ++markers;
  }
  EXPECT_EQ(markers, 6u);
  EXPECT_NE(svg.find("left out"), std::string::npos);
  // The plot is drawn from the change points: two paths of a few segments, not a million.
  EXPECT_LT(std::count(svg.begin(), svg.end(), 'H'), 40);
}

// The text of an SVG's text elements in document order, one space between them (a title broken
// into lines reads as one).
std::string svg_text(const std::string& svg) {
  std::string out;
  for (size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at + 1)) {
    const size_t from = svg.find('>', at) + 1;
    out += (out.empty() ? "" : " ") + svg.substr(from, svg.find("</text>", from) - from);
  }
  return out;
}

TEST(ToolLadder, SvgTitleCarriesEveryInputInTheAxisUnits) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun r = run_tool(
      dir,
      "ladder --svg t.svg --min-bitrate 300500 --target-fps 20 --ladder qvga --current 320x240 "
      "--resolution-change 1 --from 1000 --to 901000 --step 2500 "
      "--prop persist.vendor.vt.bitrate_ratio=90 --prop vendor.zav.vcodeccap.minfsp=12 "
      "--prop vendor.venc.adaptiveRes.tunning=1 --prop vendor.venc.adaptiveRes.QVGA15fpsRate=200");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = dir.read("t.svg");
  const std::string text = svg_text(svg);
  for (const char* part :
       {"H.264 adaptation, QVGA ladder, current 320x240, resolution change 1",
        "min bitrate 300.5 kbit/s, target 20 fps, bitrate ratio 90 %, minimum frame rate 12 fps; "
        "offered 1 to 901 kbit/s in steps of 2.5 kbit/s",
        "tuning on: QVGA15fpsRate 200 kbit/s", "offered bitrate (kbit/s)", "picture size"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }

  // HEVC has no picture size to plot.
  const ToolRun h = run_tool(dir, "ladder --codec hevc --svg h.svg");
  ASSERT_EQ(h.status, 0) << h.err;
  const std::string hs = dir.read("h.svg");
  EXPECT_EQ(hs.find("picture size"), std::string::npos);
  EXPECT_EQ(hs.find("640x480"), std::string::npos);
  EXPECT_NE(hs.find("HEVC adaptation"), std::string::npos);
}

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

}  // namespace
