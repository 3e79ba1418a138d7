// H.264 profile, level and DPB-size mapping, with their log lines.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using namespace vtptest;

TEST(H264GetProfile, MapsSupportedValuesAndDefaultsToHigh) {
  LogCapture log;
  EXPECT_EQ(H264_GetProfile(1), 66u);
  EXPECT_EQ(H264_GetProfile(4), 77u);
  EXPECT_EQ(H264_GetProfile(16), 100u);
  EXPECT_TRUE(log.take().empty());
  for (unsigned v : {0u, 2u, 66u, 0xFFFFFFFFu}) {
    EXPECT_EQ(H264_GetProfile(v), 100u) << v;
    EXPECT_EQ(log.take(), std::vector<LogLine>{profile_unsupported(v)});
  }
}

TEST(H264GetLevel, MapsLevelValuesAndDefaultsTo31) {
  LogCapture log;
  struct Case {
    unsigned level, profile, level_idc;
  };
  const Case supported[] = {{3, 1, 11},  {3, 4, 11},  {3, 16, 9},   {3, 2, 11},
                            {2, 1, 10},  {4, 1, 11},  {9, 1, 22},   {10, 16, 30},
                            {11, 1, 31}, {12, 1, 32}, {13, 16, 40}, {14, 1, 41}};
  for (const Case& c : supported) {
    EXPECT_EQ(H264_GetLevel(c.level, c.profile), c.level_idc) << c.level << "/" << c.profile;
  }
  EXPECT_TRUE(log.take().empty());
  for (unsigned v : {0u, 1u, 15u, 16u, 22u, 0xFFFFFFFFu}) {
    EXPECT_EQ(H264_GetLevel(v, 16), 31u) << v;
    EXPECT_EQ(log.take(), std::vector<LogLine>{level_unsupported(v)});
  }
}

TEST(H264GetVencDpbSize, FramesOfTheLevelsDpbClampedTo16) {
  struct Case {
    unsigned level_idc, width, height, frames;
  };
  const Case cases[] = {
      {31, 640, 480, 15},
      {31, 1280, 720, 5},
      {32, 1280, 720, 5},
      {32, 640, 480, 16},  // 7,864,320 bytes hold 17 frames of 460,800 (level 3.1: 15)
      {40, 1920, 1080, 4},
      {41, 1920, 1080, 4},
      {42, 1920, 1080, 4},
      {50, 1920, 1080, 13},
      {51, 3840, 2160, 5},
      {9, 176, 144, 4},
      {11, 176, 144, 9},
      {30, 176, 144, 16},    // 81 clamped
      {10, 1920, 1080, 16},  // no frame fits
      {31, 0, 480, 16},
      {0, 640, 480, 16},
      {14, 640, 480, 16},
      {52, 640, 480, 16},
      // Unlisted level_idc take level 5.1's 70,778,880 bytes (not 5.0's: 13 and 3 frames).
      {52, 1920, 1080, 16},  // 22 frames, clamped
      {0, 3840, 2160, 5},
      // The frame size is taken modulo 2^32: 65536 x 65536 x 3 wraps to 0 (an empty frame).
      {31, 65536, 65536, 16},
      // 0xFFFFFFFF x 0xFFFFFFFF x 3 / 2 wraps to 1 byte: more than 16 frames fit.
      {31, 0xFFFFFFFFu, 0xFFFFFFFFu, 16},
  };
  LogCapture log;
  for (const Case& c : cases) {
    EXPECT_EQ(H264_GetVencDpbSize(c.level_idc, c.width, c.height), c.frames)
        << c.level_idc << " " << c.width << "x" << c.height;
    const LogLine expected{4, kVcodecCap,
                           format("[genParameterSets] VENC DpbSize (%d)!!\n", int(c.frames))};
    EXPECT_EQ(log.take(), std::vector<LogLine>{expected});
  }
}

}  // namespace
