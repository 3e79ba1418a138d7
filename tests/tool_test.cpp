// The vtparamgen command-line tool, run as a person runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "support/test_support.h"

namespace {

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

bool exists(const std::string& path) { return std::ifstream(path).good(); }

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
  const std::string path = testing::TempDir() + "tool_h264.264";
  std::remove(path.c_str());
  const ToolRun r = run_tool("h264 --profile high --level 4 --size 1920x1080 --swap -o '" + path + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  const vtptest::Bytes expected = vtptest::hex(
      "00 00 00 01 67 64 0c 28 ac 1b 1a 80 78 02 27 e5 9a 82 81 01 03 c2 21 14 e0"
      "00 00 00 01 68 ea 43 cb");
  EXPECT_EQ(read_file(path), std::string(expected.begin(), expected.end()));
}

TEST(ToolH264, BadArgumentsExitWith2AndWriteNothing) {
  const std::string path = testing::TempDir() + "tool_bad.264";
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

  const std::string path = testing::TempDir() + "tool.265";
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

}  // namespace
