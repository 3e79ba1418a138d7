// The vtparamgen command-line tool, run as a person runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "support/test_support.h"

namespace {

using vtptest::temp_path;

struct ToolRun {
  int status;
  std::string out;
};

// Runs the tool with `args` (shell words); stdout and stderr together.
ToolRun run_tool(const std::string& args) {
  const std::string cmd = std::string("'") + VTPARAMGEN_TOOL_PATH + "' " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ToolRun r{-1, ""};
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool exists(const std::string& path) {
  return std::ifstream(path).good();
}

TEST(ToolH264, PrintsBothUnitsOnDefaults) {
  const ToolRun r = run_tool("h264 --size 640x480");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("SPS (22 bytes): 00 00 00 01 67 42 c0 1f 8d 8d 40 50 1e d3 50 50 20 20 78 "
                       "44 22 9c"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("PPS (8 bytes): 00 00 00 01 68 ca 43 c8"), std::string::npos) << r.out;
}

TEST(ToolH264, WritesOneAnnexBFile) {
  const std::string path = temp_path("tool_h264.264");
  std::remove(path.c_str());
  const ToolRun r =
      run_tool("h264 --profile high --level 4 --size 1920x1080 --swap -o '" + path + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  const vtptest::Bytes expected = vtptest::hex(
      "00 00 00 01 67 64 0c 28 ac 1b 1a 80 78 02 27 e5 9a 82 81 01 03 c2 21 14 e0"
      "00 00 00 01 68 ea 43 cb");
  EXPECT_EQ(read_file(path), std::string(expected.begin(), expected.end()));
}

TEST(ToolH264, BadArgumentsExitWith2AndWriteNothing) {
  const std::string path = temp_path("tool_bad.264");
  for (const char* bad : {"--size 640", "--size 640x-1", "--size 99999999999x1", "--profile foo",
                          "--level 9.9", "--level -3", "--frobnicate", "--size"}) {
    std::remove(path.c_str());
    const ToolRun r = run_tool(std::string("h264 ") + bad + " -o '" + path + "'");
    EXPECT_EQ(r.status, 2) << bad << ": " << r.out;
    EXPECT_NE(r.out.find("vtparamgen"), std::string::npos) << bad << ": " << r.out;
    EXPECT_FALSE(exists(path)) << bad;
  }
  EXPECT_EQ(run_tool("").status, 2);
  EXPECT_EQ(run_tool("h264 --help").status, 0);
}

TEST(ToolHevc, HexAndAnnexBFile) {
  const ToolRun r = run_tool("hevc --size 1280x720");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("VPS (28 bytes): 00 00 00 01 40 01"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SPS (36 bytes): 00 00 00 01 42 01 01 01 60 00 00 03 00 00 03 00 00 03 00 "
                       "00 03 00 5d a0 02 80 80 2d 1f e5 ad 24 94 92 ec 80"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("PPS (11 bytes): 00 00 00 01 44 01 c1 73 c0 ec 21"), std::string::npos);

  const std::string path = temp_path("tool.265");
  std::remove(path.c_str());
  const ToolRun f = run_tool("hevc --level 4.1 --size 1080x1920 --swap -o '" + path + "'");
  ASSERT_EQ(f.status, 0) << f.out;
  const std::string bytes = read_file(path);
  ASSERT_EQ(bytes.size(), 28u + 36u + 11u);
  // The VPS carries level 4.1; the SPS is the 1080x1920 picture.
  EXPECT_EQ(static_cast<uint8_t>(bytes[25]), 0x7b);

  for (const char* bad : {"--level 1b", "--level 7.7", "--size 1x", "--size x1", "--size 1x1x1"}) {
    std::remove(path.c_str());
    const ToolRun b = run_tool(std::string("hevc ") + bad + " -o '" + path + "'");
    EXPECT_EQ(b.status, 2) << bad << ": " << b.out;
    EXPECT_FALSE(exists(path)) << bad;
  }
}

TEST(ToolAdapt, DecisionAndLogLinesWithProperties) {
  const ToolRun r = run_tool(
      "adapt h264 --bitrate 575000 --ladder vga --current 640x480 --resolution-change 1 "
      "--prop vendor.venc.adaptiveRes.tunning=1 --prop vendor.venc.adaptiveRes.VGA15fpsRate=500 "
      "--prop vendor.zav.vcodeccap.minfsp=12");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            "frame rate: 15\npicture size: 640x480\nresult: 0\nlog lines: 1\n"
            "  I/[VT]EncodeCap: getAdaptativeFrameRateInfo, min_frame_rate: 12\n");

  const std::string props = temp_path("tool.props");
  {
    std::ofstream f(props);
    f << "persist.vendor.vt.bitrate_ratio=100\n";
  }
  const ToolRun h = run_tool("adapt hevc --bitrate 300000 --props '" + props + "'");
  ASSERT_EQ(h.status, 0) << h.out;
  EXPECT_EQ(h.out, "frame rate: 30\nresult: 0\nlog lines: 0\n");

  const ToolRun m = run_tool("adapt h264 --bitrate 1 --min-bitrate none --target-fps 20");
  EXPECT_NE(m.out.find("result: -1"), std::string::npos) << m.out;

  for (const char* bad : {"adapt", "adapt vp9", "adapt h264 --bitrate x", "adapt h264 --prop foo",
                          "adapt h264 --props /nonexistent/file", "adapt h264 --current 640",
                          "adapt h264 --ladder sideways", "ladder --step 0",
                          "ladder --from 10 --to 5", "ladder --codec av1"}) {
    const ToolRun b = run_tool(bad);
    EXPECT_EQ(b.status, 2) << bad << ": " << b.out;
  }
}

TEST(ToolLadder, SweepsTheVgaLadderOnItsDefaults) {
  const ToolRun r = run_tool("ladder");
  ASSERT_EQ(r.status, 0) << r.out;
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

  const std::string svg = temp_path("ladder.svg");
  std::remove(svg.c_str());
  const ToolRun s = run_tool("ladder --ladder qvga --current 320x240 --svg '" + svg + "'");
  ASSERT_EQ(s.status, 0) << s.out;
  const std::string doc = read_file(svg);
  EXPECT_EQ(doc.rfind("<svg", 0), 0u);
  EXPECT_NE(doc.find("</svg>"), std::string::npos);
  EXPECT_NE(doc.find("stroke-dasharray"), std::string::npos);  // the bounds are marked
}

}  // namespace
