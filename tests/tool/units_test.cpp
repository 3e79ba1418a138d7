// The picture the parameter-set commands report (tools/common/units.h): coded_size and
// cropped_size as the library's own SPS carries them.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/test_support.h"
#include "support/tool_run.h"

namespace {

using vtptest::run_tool;
using vtptest::ScratchDir;
using vtptest::ToolRun;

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
