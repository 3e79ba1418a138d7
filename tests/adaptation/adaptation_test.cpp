// Rate adaptation: the frame-rate step-down, the H.264 ladders and limits, the HEVC entry point,
// their properties and log lines, and the capability queries.
#include <gtest/gtest.h>

#include <map>

#include "support/test_support.h"

namespace {

using namespace vtptest;

constexpr unsigned kNone = 0xFFFFFFFFu;

TEST(StepDown, Thresholds) {
  struct Case {
    unsigned bitrate, min, target, fps;
  };
  const Case cases[] = {
      // minBitrate 300000, every threshold edge.
      {99999, 300000, 30, 10},
      {100000, 300000, 30, 15},
      {149999, 300000, 30, 15},
      {150000, 300000, 30, 20},
      {199999, 300000, 30, 20},
      {200000, 300000, 30, 25},
      {249999, 300000, 30, 25},
      {250000, 300000, 30, 30},
      {299999, 300000, 30, 30},
      {300000, 300000, 30, 30},
      {150000, 300000, 20, 10},
      {194999, 300000, 20, 10},
      {195000, 300000, 20, 15},
      {224999, 300000, 20, 15},
      {225000, 300000, 20, 20},
      {300000, 300000, 20, 20},
      {99999, 300000, 15, 5},
      {100000, 300000, 15, 10},
      {199999, 300000, 15, 10},
      {200000, 300000, 15, 15},
      {300000, 300000, 15, 15},
      {0, 300000, 10, 5},
      {149999, 300000, 10, 5},
      {150000, 300000, 10, 10},
      {400000, 300000, 10, 10},
      // Unsupported targets.
      {500000, 300000, 25, 10},
      {0, 300000, 25, 10},
      {500000, 300000, 0, 10},
      {0, 300000, 9, 10},
      {500000, 300000, 31, 10},
      {0, 300000, 60, 10},
      {0, 0, 0xFFFFFFFFu, 10},
      // Truncation: thresholds 2, 3, 4, 5 for minBitrate 7.
      {1, 7, 30, 10},
      {2, 7, 30, 15},
      {3, 7, 30, 20},
      {4, 7, 30, 25},
      {5, 7, 30, 30},
      {6, 7, 30, 30},
      {7, 7, 30, 30},
      {0, 0, 30, 30},
      {0, 1, 30, 30},
      {0, 0, 10, 10},
      {0, 1, 10, 10},
      {0, 2, 10, 5},
      // Exact thresholds beyond 32-bit products: 200e6 * 25 / 30 = 166666666 > 150e6.
      {150000000, 200000000, 30, 25},
      {166666666, 200000000, 30, 30},
      {3579139411u, 0xFFFFFFFFu, 30, 25},
      {3579139412u, 0xFFFFFFFFu, 30, 30},
      {2147483646u, 0xFFFFFFFFu, 10, 5},
      {2147483647u, 0xFFFFFFFFu, 10, 10},
      {2791728740u, 0xFFFFFFFFu, 20, 10},
      {2791728741u, 0xFFFFFFFFu, 20, 15},
  };
  for (const Case& c : cases) {
    unsigned out = 12345;
    EXPECT_EQ(getAdaptativeEncodeInfo(c.bitrate, c.min, c.target, &out), 0);
    EXPECT_EQ(out, c.fps) << c.bitrate << " " << c.min << " " << c.target;
  }
}

// Properties for one test, on a clean store.
struct Props {
  Props() = default;
  explicit Props(const std::map<std::string, std::string>& values) {
    for (const auto& kv : values) vtparamgen_host_property_set(kv.first.c_str(), kv.second.c_str());
  }
  CleanProperties clean;
};

struct H264Case {
  const char* what;
  std::map<std::string, std::string> props;
  unsigned bitrate, min, target, change, ladder, cur_h, cur_w;
  unsigned fps, out_h, out_w;
  int result = 0;
  unsigned fps_on_entry = 0;
};

struct H264Answer {
  int result;
  unsigned fps, out_h, out_w, out_bitrate;
};

H264Answer call_h264(unsigned bitrate, unsigned min, unsigned target, unsigned change,
                     unsigned ladder, unsigned cur_h, unsigned cur_w, unsigned fps_on_entry = 0,
                     bool with_h = true, bool with_w = true) {
  H264Answer a{0, fps_on_entry, 777, 777, 777};
  a.result = getH264AdaptativeEncodeInfo(bitrate, &a.out_bitrate, min, target, &a.fps, change,
                                         ladder, cur_h, cur_w, with_h ? &a.out_h : nullptr,
                                         with_w ? &a.out_w : nullptr);
  return a;
}

// The tuning switch on, with the overrides named by their last name part.
std::map<std::string, std::string> tuned(
    std::initializer_list<std::pair<const char*, const char*>> overrides) {
  std::map<std::string, std::string> props = {{"vendor.venc.adaptiveRes.tunning", "1"}};
  for (const auto& o : overrides)
    props[std::string("vendor.venc.adaptiveRes.") + o.first] = o.second;
  return props;
}

const std::map<std::string, std::string> kTuneVga15 = tuned({{"VGA15fpsRate", "500"}});

// A row prints as its name.
void PrintTo(const H264Case& c, std::ostream* os) {
  *os << c.what;
}

class H264Adaptation : public testing::TestWithParam<H264Case> {};

TEST_P(H264Adaptation, Decides) {
  const H264Case& c = GetParam();
  Props props(c.props);
  LogCapture log;
  const H264Answer a =
      call_h264(c.bitrate, c.min, c.target, c.change, c.ladder, c.cur_h, c.cur_w, c.fps_on_entry);
  EXPECT_EQ(a.result, c.result) << c.what;
  EXPECT_EQ(a.fps, c.fps) << c.what;
  EXPECT_EQ(a.out_h, c.out_h) << c.what;
  EXPECT_EQ(a.out_w, c.out_w) << c.what;
  EXPECT_EQ(a.out_bitrate, c.bitrate) << c.what;
}

// clang-format off
// Built-in values, minBitrate 300000, target 30 unless the row says otherwise.
INSTANTIATE_TEST_SUITE_P(
    Table, H264Adaptation,
    testing::Values(
        // VGA-ladder mode, current 640x480, resolutionChange 1: the walk starts at row 1.
        H264Case{"vga 500000", {}, 500000, 300000, 30, 1, 0, 480, 640, 15, 480, 640},
        H264Case{"vga 426249", {}, 426249, 300000, 30, 1, 0, 480, 640, 10, 480, 640},
        H264Case{"vga 426250", {}, 426250, 300000, 30, 1, 0, 480, 640, 15, 480, 640},
        H264Case{"vga 826249", {}, 826249, 300000, 30, 1, 0, 480, 640, 25, 480, 640},
        H264Case{"vga 826250", {}, 826250, 300000, 30, 1, 0, 480, 640, 30, 480, 640},
        H264Case{"vga 359999", {}, 359999, 300000, 30, 1, 0, 480, 640, 10, 240, 320},
        H264Case{"vga 360000", {}, 360000, 300000, 30, 1, 0, 480, 640, 10, 480, 640},
        H264Case{"vga 100000 change 1", {}, 100000, 300000, 30, 1, 0, 480, 640, 10, 240, 320},
        H264Case{"vga 100000 change 2", {}, 100000, 300000, 30, 2, 0, 480, 640, 10, 120, 160},
        H264Case{"vga 0 change 2", {}, 0, 300000, 30, 2, 0, 480, 640, 10, 120, 160},
        H264Case{"vga 100000 change 3", {}, 100000, 300000, 30, 3, 0, 480, 640, 10, 120, 160},
        // The ladder answers, not the target: 30 for a target of 15, or a missing target.
        H264Case{"vga target 15", {}, 875000, 300000, 15, 1, 0, 480, 640, 30, 480, 640},
        H264Case{"qvga target 15", {}, 875000, 300000, 15, 1, 1, 240, 320, 30, 240, 320},
        H264Case{"vga min fffffffe", {}, 875000, 0xFFFFFFFEu, 15, 1, 0, 480, 640, 30, 480, 640},
        H264Case{"vga no target", {}, 875000, 300000, kNone, 1, 0, 480, 640, 30, 480, 640},
        // VGA-ladder mode from 320x240 and 160x120: the limits, at 10 frames per second.
        H264Case{"qvga stays", {}, 480000, 300000, 30, 1, 0, 240, 320, 10, 240, 320},
        H264Case{"qvga up", {}, 480002, 300000, 30, 1, 0, 240, 320, 10, 480, 640},
        H264Case{"qvga down", {}, 112499, 300000, 30, 2, 0, 240, 320, 10, 120, 160},
        H264Case{"qvga not down", {}, 112500, 300000, 30, 2, 0, 240, 320, 10, 240, 320},
        H264Case{"qvga down needs 2", {}, 112499, 300000, 30, 3, 0, 240, 320, 10, 240, 320},
        H264Case{"qqvga stays", {}, 150000, 300000, 30, 1, 0, 120, 160, 10, 120, 160},
        H264Case{"qqvga to qvga", {}, 150002, 300000, 30, 1, 0, 120, 160, 10, 240, 320},
        H264Case{"qqvga to vga", {}, 480002, 300000, 30, 1, 0, 120, 160, 10, 480, 640},
        // QVGA-ladder mode.
        H264Case{"qvgal 250000", {}, 250000, 300000, 30, 1, 1, 240, 320, 10, 240, 320},
        H264Case{"qvgal 359999", {}, 359999, 300000, 30, 1, 1, 240, 320, 10, 240, 320},
        H264Case{"qvgal 360000", {}, 360000, 300000, 30, 1, 1, 240, 320, 25, 240, 320},
        H264Case{"qvgal 413750", {}, 413750, 300000, 30, 1, 1, 240, 320, 30, 240, 320},
        H264Case{"qvgal 100000 change 2", {}, 100000, 300000, 30, 2, 1, 240, 320, 10, 120, 160},
        H264Case{"qvgal qqvga up", {}, 150002, 300000, 30, 1, 1, 120, 160, 10, 240, 320},
        // Scaled to exactly maxQQVGARate (120000): 160x120 moves up only above it.
        H264Case{"qvgal qqvga at max", {}, 150000, 300000, 30, 1, 1, 120, 160, 10, 120, 160},
        H264Case{"qvgal never vga", {}, 625000, 300000, 30, 1, 1, 120, 160, 10, 240, 320},
        // QVGA-ladder mode at a size it does not know: the step-down with the bitrate as
        // received (200000 of 300000 at target 30 gives 25), at 320x240; not the entry value.
        H264Case{"qvgal 640x480", {}, 500000, 300000, 30, 1, 1, 480, 640, 30, 240, 320},
        H264Case{"qvgal unknown", {}, 200000, 300000, 30, 1, 1, 1080, 1920, 25, 240, 320, 0, 13},
        // Frame rate only.
        H264Case{"ladder 2", {}, 200000, 300000, 30, 1, 2, 480, 640, 25, 0, 0},
        H264Case{"ladder 3", {}, 200000, 300000, 15, 1, 3, 480, 640, 15, 0, 0},
        H264Case{"change 0", {}, 200000, 300000, 30, 0, 0, 480, 640, 20, 0, 0},
        H264Case{"change 0 target 15", {}, 200000, 300000, 15, 0, 0, 480, 640, 10, 0, 0},
        // VGA-ladder mode at an unknown size: the step-down with 200000 as received.
        H264Case{"vga unknown", {}, 200000, 300000, 30, 1, 0, 640, 480, 25, 240, 320},
        // Missing minimum bitrate.
        H264Case{"no min", {}, 200000, kNone, 20, 1, 0, 480, 640, 20, 0, 0, -1},
        H264Case{"no min target 5", {}, 200000, kNone, 5, 1, 0, 480, 640, 5, 0, 0, -1},
        H264Case{"no min no target",
                 {{"vendor.zav.vcodeccap.minfsp", "15"}},
                 200000, kNone, kNone, 1, 0, 480, 640, 15, 0, 0, -1},
        // Minimum frame rate and the final clamp.
        H264Case{"minfps 15", {{"vendor.zav.vcodeccap.minfsp", "15"}}, 200000, 300000, 30, 1, 0,
                 240, 320, 15, 240, 320},
        H264Case{"minfps 5", {{"vendor.zav.vcodeccap.minfsp", "5"}}, 200000, 300000, 30, 1, 0, 240,
                 320, 10, 240, 320},
        H264Case{"minfps 40", {{"vendor.zav.vcodeccap.minfsp", "40"}}, 826250, 300000, 30, 1, 0,
                 480, 640, 40, 480, 640},
        H264Case{"minfps negative", {{"vendor.zav.vcodeccap.minfsp", "-20"}}, 200000, 300000, 30,
                 1, 0, 240, 320, 10, 240, 320},
        // Bitrate ratio.
        H264Case{"ratio 0", {{"persist.vendor.vt.bitrate_ratio", "0"}}, 500000, 300000, 30, 1, 0,
                 480, 640, 15, 480, 640},
        H264Case{"ratio text", {{"persist.vendor.vt.bitrate_ratio", "abc"}}, 500000, 300000, 30,
                 1, 0, 480, 640, 15, 480, 640},
        H264Case{"ratio 50", {{"persist.vendor.vt.bitrate_ratio", "50"}}, 800000, 300000, 30, 1,
                 0, 480, 640, 15, 480, 640},
        H264Case{"ratio spaces", {{"persist.vendor.vt.bitrate_ratio", " \t 50x"}}, 800000, 300000,
                 30, 1, 0, 480, 640, 15, 480, 640},
        H264Case{"ratio negative", {{"persist.vendor.vt.bitrate_ratio", "-50"}}, 500000, 300000,
                 30, 1, 0, 480, 640, 15, 480, 640},
        // A huge ratio saturates the scaled bitrate; the walk still ends on the last row.
        H264Case{"ratio huge", {{"persist.vendor.vt.bitrate_ratio", "99999999999"}}, 0xFFFFFFFFu,
                 300000, 30, 1, 0, 480, 640, 30, 480, 640},
        H264Case{"ratio huge qvga", {{"persist.vendor.vt.bitrate_ratio", "2147483647"}},
                 0xFFFFFFFFu, 300000, 30, 1, 1, 240, 320, 30, 240, 320},
        // Tuning.
        H264Case{"tuned vga15", kTuneVga15, 575000, 300000, 30, 1, 0, 480, 640, 15, 480, 640},
        H264Case{"untuned vga15", {{"vendor.venc.adaptiveRes.VGA15fpsRate", "500"}}, 575000,
                 300000, 30, 1, 0, 480, 640, 20, 480, 640},
        H264Case{"tuning 0",
                 {{"vendor.venc.adaptiveRes.tunning", "0"},
                  {"vendor.venc.adaptiveRes.VGA15fpsRate", "500"}},
                 575000, 300000, 30, 1, 0, 480, 640, 20, 480, 640},
        H264Case{"tuning negative",
                 {{"vendor.venc.adaptiveRes.tunning", "-1"},
                  {"vendor.venc.adaptiveRes.VGA15fpsRate", "500"}},
                 575000, 300000, 30, 1, 0, 480, 640, 15, 480, 640},
        H264Case{"override negative",
                 tuned({{"VGA15fpsRate", "-500"}}),
                 575000, 300000, 30, 1, 0, 480, 640, 20, 480, 640},
        // An override beyond 32 bits of bits per second saturates at 0xFFFFFFFF.
        H264Case{"override huge",
                 tuned({{"VGA25fpsRate", "4294968"}}),
                 900000, 300000, 30, 1, 0, 480, 640, 25, 480, 640},
        H264Case{"tuned qvga15 a",
                 tuned({{"QVGA15fpsRate", "200"}}),
                 262500, 300000, 30, 1, 1, 240, 320, 15, 240, 320},
        H264Case{"tuned qvga15 b",
                 tuned({{"QVGA15fpsRate", "200"}}),
                 312500, 300000, 30, 1, 1, 240, 320, 20, 240, 320},
        H264Case{"untuned qvga", {}, 262500, 300000, 30, 1, 1, 240, 320, 10, 240, 320},
        H264Case{"tuned minqvga vga from qvga",
                 tuned({{"minQVGARate", "150"}}),
                 150000, 300000, 30, 2, 0, 240, 320, 10, 120, 160},
        H264Case{"tuned minqvga vga from vga",
                 tuned({{"minQVGARate", "150"}}),
                 150000, 300000, 30, 2, 0, 480, 640, 10, 120, 160},
        H264Case{"tuned minqvga qvga ladder",
                 tuned({{"minQVGARate", "150"}}),
                 150000, 300000, 30, 2, 1, 240, 320, 10, 240, 320},
        H264Case{"tuned qvga10",
                 tuned({{"QVGA10fpsRate", "150"}}),
                 150000, 300000, 30, 2, 1, 240, 320, 10, 120, 160},
        H264Case{"tuned maxqvga",
                 tuned({{"maxQVGARate", "200"}}),
                 300000, 300000, 30, 1, 0, 240, 320, 10, 480, 640},
        H264Case{"tuned maxqqvga",
                 tuned({{"maxQQVGARate", "200"}}),
                 200000, 300000, 30, 1, 0, 120, 160, 10, 120, 160},
        H264Case{"tuned minvga",
                 tuned({{"minVGARate", "100"}}),
                 150000, 300000, 30, 1, 0, 480, 640, 10, 480, 640},
        H264Case{"tuned vga10",
                 tuned({{"VGA10fpsRate", "300"}}),
                 400000, 300000, 30, 1, 0, 480, 640, 15, 480, 640},
        H264Case{"tuned vga20",
                 tuned({{"VGA20fpsRate", "500"}}),
                 650000, 300000, 30, 1, 0, 480, 640, 25, 480, 640},
        H264Case{"tuned qvga20",
                 tuned({{"QVGA15fpsRate", "100"}, {"QVGA20fpsRate", "150"}}),
                 200000, 300000, 30, 1, 1, 240, 320, 20, 240, 320},
        H264Case{"tuned qvga25",
                 tuned({{"QVGA15fpsRate", "100"}, {"QVGA20fpsRate", "150"}, {"QVGA25fpsRate", "200"}}),
                 300000, 300000, 30, 1, 1, 240, 320, 25, 240, 320}),
    WhatName());
// clang-format on

TEST(H264AdaptationOutputs, NullSizeOutputsTakeTheStepDown) {
  Props props;
  unsigned out_bitrate, fps = 0, h = 9, w = 9;
  EXPECT_EQ(getH264AdaptativeEncodeInfo(200000, &out_bitrate, 300000, 30, &fps, 1, 0, 480, 640, &h,
                                        nullptr),
            0);
  EXPECT_EQ(fps, 20u);  // the scaled 160000
  EXPECT_EQ(h, 0u);
  fps = 0;
  EXPECT_EQ(getH264AdaptativeEncodeInfo(200000, &out_bitrate, 300000, 30, &fps, 1, 0, 480, 640,
                                        nullptr, &w),
            0);
  EXPECT_EQ(fps, 20u);
  EXPECT_EQ(w, 0u);
  EXPECT_EQ(getH264AdaptativeEncodeInfo(200000, &out_bitrate, 300000, 30, &fps, 1, 0, 480, 640,
                                        nullptr, nullptr),
            0);
}

const std::vector<std::string> kBaseReads = {"vendor.venc.adaptiveRes.tunning",
                                             "persist.vendor.vt.bitrate_ratio",
                                             "vendor.zav.vcodeccap.minfsp"};

std::vector<std::string> tuned_reads() {
  std::vector<std::string> r = kBaseReads;
  for (const char* n : {"minQVGARate", "minVGARate", "VGA10fpsRate", "VGA15fpsRate", "VGA20fpsRate",
                        "VGA25fpsRate", "maxQVGARate", "maxQQVGARate", "QVGA10fpsRate",
                        "QVGA15fpsRate", "QVGA20fpsRate", "QVGA25fpsRate"}) {
    r.push_back(std::string("vendor.venc.adaptiveRes.") + n);
  }
  return r;
}

TEST(H264AdaptationProperties, ReadsInOrderOncePerCall) {
  {
    Props props;
    PropertyTrace trace;
    call_h264(500000, 300000, 30, 1, 0, 480, 640);
    EXPECT_EQ(trace.take(), kBaseReads);
    call_h264(500000, kNone, 30, 1, 0, 480, 640);  // the missing-minimum path reads no more
    EXPECT_EQ(trace.take(), kBaseReads);
  }
  {
    Props props(std::map<std::string, std::string>{{"vendor.venc.adaptiveRes.tunning", "1"}});
    PropertyTrace trace;
    call_h264(500000, 300000, 30, 0, 2, 480, 640);  // read whatever the path
    EXPECT_EQ(trace.take(), tuned_reads());
    call_h264(500000, kNone, 30, 1, 0, 480, 640);
    EXPECT_EQ(trace.take(), kBaseReads);
  }
  {
    // A property change takes effect on the next call.
    Props props;
    EXPECT_EQ(call_h264(575000, 300000, 30, 1, 0, 480, 640).fps, 20u);
    for (const auto& kv : kTuneVga15)
      vtparamgen_host_property_set(kv.first.c_str(), kv.second.c_str());
    EXPECT_EQ(call_h264(575000, 300000, 30, 1, 0, 480, 640).fps, 15u);
  }
}

TEST(H264AdaptationLog, Lines) {
  {
    Props props;
    LogCapture log;
    call_h264(500000, 300000, 30, 1, 0, 480, 640);
    EXPECT_TRUE(log.take().empty());
    call_h264(200000, 300000, 30, 1, 0, 640, 480);
    EXPECT_EQ(log.take(),
              (std::vector<LogLine>{
                  {6, kEncodeCap,
                   "[getAdaptativeFrameRateInfo] unexpected current resolution 640, 480"}}));
    call_h264(200000, 300000, 30, 1, 1, 480, 640);  // QVGA-ladder mode: no line
    EXPECT_TRUE(log.take().empty());
    call_h264(200000, kNone, 20, 1, 0, 480, 640);
    EXPECT_EQ(log.take(),
              (std::vector<LogLine>{{4, kEncodeCap,
                                     "[getAdaptativeFrameRateInfo] Can't found min bitrate info, "
                                     "target framerate: 20"}}));
  }
  {
    Props props(std::map<std::string, std::string>{{"vendor.zav.vcodeccap.minfsp", "15"}});
    LogCapture log;
    call_h264(200000, kNone, kNone, 1, 0, 480, 640);
    EXPECT_EQ(log.take(),
              (std::vector<LogLine>{
                  {4, kEncodeCap, "getAdaptativeFrameRateInfo, min_frame_rate: 15"},
                  {4, kEncodeCap,
                   "[getAdaptativeFrameRateInfo] Can't found min bitrate info, target framerate: "
                   "15"}}));
  }
}

TEST(HevcAdaptation, FrameRateOnly) {
  struct Case {
    std::map<std::string, std::string> props;
    unsigned bitrate, min, target, fps;
    std::vector<LogLine> lines;
  };
  const LogLine min5{4, kEncodeCap, "getAdaptativeFrameRateInfo, min_frame_rate: 5"};
  const LogLine min20{4, kEncodeCap, "getAdaptativeFrameRateInfo, min_frame_rate: 20"};
  const Case cases[] = {
      {{}, 500000, 300000, 30, 30, {}},
      {{}, 300000, 300000, 30, 25, {}},
      {{{"persist.vendor.vt.bitrate_ratio", "100"}}, 300000, 300000, 30, 30, {}},
      {{{"persist.vendor.vt.bitrate_ratio", "0"}}, 300000, 300000, 30, 25, {}},
      {{{"persist.vendor.vt.bitrate_ratio", "-100"}}, 300000, 300000, 30, 25, {}},
      {{}, 200000, 300000, 30, 20, {}},
      {{}, 200000, 300000, 25, 10, {}},
      {{}, 200000, kNone, 30, 10, {}},
      {{}, 100000, 300000, 15, 10, {}},
      {{{"vendor.zav.vcodeccap.minfsp", "5"}}, 100000, 300000, 15, 5, {min5}},
      {{{"vendor.zav.vcodeccap.minfsp", "20"}}, 100000, 300000, 15, 20, {min20}},
      {{{"persist.vendor.vt.bitrate_ratio", "4294967295"}}, 0xFFFFFFFFu, kNone, 30, 30, {}},
  };
  for (const Case& c : cases) {
    Props props(c.props);
    LogCapture log;
    PropertyTrace trace;
    unsigned out_bitrate = 1, fps = 0;
    EXPECT_EQ(getHEVCAdaptativeEncodeInfo(c.bitrate, &out_bitrate, c.min, c.target, &fps), 0);
    EXPECT_EQ(fps, c.fps) << c.bitrate << " " << c.min << " " << c.target;
    EXPECT_EQ(out_bitrate, c.bitrate);
    EXPECT_EQ(log.take(), c.lines);
    EXPECT_EQ(trace.take(), (std::vector<std::string>{"persist.vendor.vt.bitrate_ratio",
                                                      "vendor.zav.vcodeccap.minfsp"}));
  }
}

TEST(Capabilities, Constants) {
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(getH264ResolutionChangeCapabiltiy(), 1);
    EXPECT_EQ(getHEVCResolutionChangeCapabiltiy(), 0);
    EXPECT_EQ(getH264AdaptiveDropFrameCapabiltiy(), 1);
    EXPECT_EQ(getHEVCAdaptiveDropFrameCapabiltiy(), 0);
  }
}

}  // namespace
