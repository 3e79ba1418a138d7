// Hostile inputs: every unsupported enumeration value, extreme picture sizes with both swap
// flags, bit cursors at every offset, odd property texts and null size outputs. Each has a
// defined result and the documented log lines; run under the sanitizers, none may trip them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "support/test_support.h"
#include "support/unit_expect.h"

namespace {

using namespace vtptest;

const unsigned kProfiles[] = {0, 1, 2, 4, 16, 17, 66, 100, 0xFFFFFFFFu};
const unsigned kLevels[] = {0, 1, 2, 3, 11, 14, 15, 16, 22, 23, 0xFFFFFFFFu};
const unsigned kSizes[] = {0,     1,     15,      16,      17,          16384,
                           65520, 65521, 1048560, 1048561, 0xFFFFFFF0u, 0xFFFFFFFFu};

bool h264_profile_ok(unsigned p) {
  return p == 1 || p == 4 || p == 16;
}
bool h264_level_ok(unsigned l) {
  return l >= 2 && l <= 14;
}
bool hevc_level_ok(unsigned l) {
  for (unsigned v : {2u, 7u, 8u, 10u, 11u, 13u, 14u, 16u, 17u, 22u}) {
    if (v == l) return true;
  }
  return false;
}

size_t count(const std::vector<LogLine>& lines, const LogLine& l) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), l));
}

TEST(HostileInput, WritersOnEveryEnumAndExtremeSize) {
  LogCapture log;
  for (unsigned p : kProfiles) {
    for (unsigned l : kLevels) {
      for (unsigned w : kSizes) {
        for (unsigned h : kSizes) {
          for (unsigned swap : {0u, 1u}) {
            Bytes first;
            for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
              OutBuffer out(fill);
              int size = -1;
              ASSERT_EQ(H264_EncodeSPS_SW(static_cast<__VENC_DRV_H264_VIDEO_PROFILE_T>(p),
                                          static_cast<__VENC_DRV_VIDEO_LEVEL_T>(l), w, h, swap,
                                          &out.bs, &size),
                        1);
              ASSERT_GE(size, 20);
              ASSERT_LE(size, VTPARAMGEN_H264_SPS_MAX_SIZE);
              ASSERT_TRUE(out.untouched_from(size, fill));
              if (first.empty()) first = out.head(size);
              ASSERT_EQ(out.head(size), first);
            }
            const auto lines = log.take();
            // Two calls: four profile lines and one level line each, then crop and VUI.
            ASSERT_EQ(count(lines, profile_unsupported(p)), h264_profile_ok(p) ? 0u : 8u);
            ASSERT_EQ(count(lines, level_unsupported(l)), h264_level_ok(l) ? 0u : 2u);
            ASSERT_EQ(count(lines, vui_default()), 2u);
            ASSERT_EQ(lines.size(),
                      (h264_profile_ok(p) ? 0u : 8u) + (h264_level_ok(l) ? 0u : 2u) + 4u);
          }
        }
      }
    }
  }
  for (unsigned l : kLevels) {
    for (unsigned w : kSizes) {
      for (unsigned h : kSizes) {
        for (unsigned swap : {0u, 1u}) {
          OutBuffer out(0x5A);
          int size = -1;
          ASSERT_EQ(HEVC_EncodeSPS_SW(static_cast<__VENC_DRV_VIDEO_LEVEL_T>(l), w, h, swap, &out.bs,
                                      &size),
                    1);
          ASSERT_GE(size, 31);
          ASSERT_LE(size, VTPARAMGEN_HEVC_SPS_MAX_SIZE);
          ASSERT_TRUE(out.untouched_from(size, 0x5A));
          const auto lines = log.take();
          ASSERT_EQ(lines.size(), hevc_level_ok(l) ? 1u : 2u);
          ASSERT_EQ(lines[0].prio, 4);  // the info line comes first
          if (!hevc_level_ok(l)) {
            ASSERT_EQ(lines[1], level_unsupported(l));
          }
        }
      }
    }
  }
}

// H.264 Table A-1: MaxDpbMbs of each level_idc (level 1b's 9 has level 1's; the 11 that Baseline
// and Main write for 1b has level 1.1's); every other level_idc takes level 5.1's.
uint64_t max_dpb_mbs(unsigned level_idc) {
  switch (level_idc) {
    case 9:
    case 10:
      return 396;
    case 11:
      return 900;
    case 12:
    case 13:
    case 20:
      return 2376;
    case 21:
      return 4752;
    case 22:
    case 30:
      return 8100;
    case 31:
      return 18000;
    case 32:
      return 20480;
    case 40:
    case 41:
      return 32768;
    case 42:
      return 34816;
    case 50:
      return 110400;
    default:
      return 184320;
  }
}

// Frames of width x height (8-bit 4:2:0, 384 bytes a macroblock, the frame size in bytes taken
// modulo 2^32) that the DPB holds, 16 when none or more than 16 fit.
unsigned dpb_frames(unsigned level_idc, unsigned w, unsigned h) {
  const uint64_t frame = (uint64_t{w} * h * 3 & 0xFFFFFFFFu) / 2;
  const uint64_t frames = frame == 0 ? 0 : max_dpb_mbs(level_idc) * 384 / frame;
  return frames == 0 || frames > 16 ? 16u : static_cast<unsigned>(frames);
}

TEST(HostileInput, MappingsOnEveryEnum) {
  LogCapture log;
  // Every level value of either codec and those around them, and the extremes.
  std::vector<unsigned> levels = {0xFFFFFFFEu, 0xFFFFFFFFu};
  for (unsigned l = 0; l <= 32; ++l) levels.push_back(l);
  for (unsigned p : kProfiles) {
    EXPECT_EQ(H264_GetProfile(p), h264_profile_idc(p)) << p;
    for (unsigned l : levels) {
      EXPECT_EQ(H264_GetLevel(l, p), h264_level_idc(l, p)) << l << " " << p;
    }
  }
  for (unsigned l : levels) {
    EXPECT_EQ(HEVC_GetGeneralLevel_idc(l), hevc_level_idc(l)) << l;
  }
  // Every level_idc of the table, unlisted ones around them, and the extremes.
  const unsigned level_idcs[] = {0,  1,  8,  9,  10, 11, 12, 13, 14, 20, 21,  22,
                                 30, 31, 32, 40, 41, 42, 50, 51, 52, 60, 255, 0xFFFFFFFFu};
  const unsigned sizes[] = {0,    1,    176,  352,  480,   640,   720,
                            1080, 1280, 1920, 3840, 16384, 65536, 0xFFFFFFFFu};
  for (unsigned idc : level_idcs) {
    for (unsigned w : sizes) {
      for (unsigned h : sizes) {
        EXPECT_EQ(H264_GetVencDpbSize(idc, w, h), dpb_frames(idc, w, h))
            << idc << " " << w << "x" << h;
      }
    }
  }
  log.take();
}

TEST(HostileInput, BitCursorsAtEveryOffset) {
  LogCapture log;
  for (int cursor0 = 0; cursor0 < 128; ++cursor0) {
    for (int length = 0; length <= 32; ++length) {
      Bytes buf(24, 0);
      int cursor = cursor0;
      enc_putbits(buf.data(), &cursor, -1, length);  // all ones of the field
      ASSERT_EQ(cursor, cursor0 + length);
      int ones = 0;
      for (uint8_t b : buf) ones += __builtin_popcount(b);
      ASSERT_EQ(ones, length) << cursor0 << " " << length;
    }
    Bytes buf(32, 0);
    int cursor = cursor0;
    H264_EncodeSPS_SW_Crop(0xFFFFFFFFu, 1, 1, buf.data(), &cursor);
    const int crop_end = cursor;
    H264_EncodeSPS_SW_VUI(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, buf.data(), &cursor);
    ASSERT_EQ(cursor, crop_end + 66);
    for (size_t i = static_cast<size_t>(cursor + 7) / 8; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0);
  }
  for (int bad : {-1, -7, -8, INT_MIN, INT_MAX, INT_MAX - 1}) {
    Bytes buf(8, 0x33);
    int cursor = bad;
    enc_putbits(buf.data(), &cursor, 1, 8);
    H264_EncodeSPS_SW_Crop(17, 17, 0, buf.data(), &cursor);
    H264_EncodeSPS_SW_VUI(0, 0, 0, buf.data(), &cursor);
    EXPECT_EQ(cursor, bad);
    EXPECT_EQ(buf, Bytes(8, 0x33));
  }
  log.take();
}

struct PropertyCase {
  const char* text;
  int as_number;  // what the library reads from it
};

TEST(HostileInput, PropertyTexts) {
  const std::string digits91(91, '9');
  const PropertyCase cases[] = {
      {"", 0},
      {"   ", 0},
      {"\t\n", 0},
      {"\v\f\r40", 40},  // vertical tab, form feed and carriage return are white space too
      {"-5", -5},
      {"+7", 7},
      {"  12abc", 12},
      {"abc12", 0},
      {"99999999999999999999", INT_MAX},
      {"-99999999999999999999", INT_MIN},
      {digits91.c_str(), INT_MAX},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"-2147483648", INT_MIN},
      {"0x10", 0},
      {"1e3", 1},
  };
  for (const PropertyCase& c : cases) {
    CleanProperties clean;
    // Minimum frame rate: a positive number applies (and is logged), anything else means 10.
    vtparamgen_host_property_set("vendor.zav.vcodeccap.minfsp", c.text);
    LogCapture log;
    unsigned out_bitrate, fps = 0;
    EXPECT_EQ(getHEVCAdaptativeEncodeInfo(1000000, &out_bitrate, 300000, 30, &fps), 0);
    const unsigned expected_min = c.as_number > 0 ? static_cast<unsigned>(c.as_number) : 10u;
    EXPECT_EQ(fps, std::max(30u, expected_min)) << "'" << c.text << "'";
    const auto lines = log.take();
    EXPECT_EQ(lines.size(), c.as_number > 0 ? 1u : 0u) << "'" << c.text << "'";

    // Bitrate ratio: a positive number applies, saturating the scaled bitrate; else 80.
    vtparamgen_host_property_unset("vendor.zav.vcodeccap.minfsp");
    vtparamgen_host_property_set("persist.vendor.vt.bitrate_ratio", c.text);
    fps = 0;
    unsigned h = 0, w = 0;
    EXPECT_EQ(getH264AdaptativeEncodeInfo(0xFFFFFFFFu, &out_bitrate, 300000, 30, &fps, 1, 0, 480,
                                          640, &h, &w),
              0);
    EXPECT_EQ(fps, 30u) << "'" << c.text << "'";  // every ratio reaches the top row here
    EXPECT_EQ(w, 640u);

    // Tuning switch: any non-zero number, negative ones too, turns the overrides on.
    vtparamgen_host_property_unset("persist.vendor.vt.bitrate_ratio");
    vtparamgen_host_property_set("vendor.venc.adaptiveRes.tunning", c.text);
    vtparamgen_host_property_set("vendor.venc.adaptiveRes.VGA15fpsRate", "500");
    PropertyTrace trace;
    getH264AdaptativeEncodeInfo(575000, &out_bitrate, 300000, 30, &fps, 1, 0, 480, 640, &h, &w);
    EXPECT_EQ(trace.take().size(), c.as_number != 0 ? 15u : 3u) << "'" << c.text << "'";
    EXPECT_EQ(fps, c.as_number != 0 ? 15u : 20u) << "'" << c.text << "'";

    // Low-power switch: the same rule.
    vtparamgen_host_property_set("vendor.vcodecap.config.lowpower", c.text);
    vtparamgen_host_set_event_file("/nonexistent/vtparamgen/event_notify");
    EXPECT_EQ(SetcEncodeconfig(0, 1), c.as_number != 0 ? 0 : -1) << "'" << c.text << "'";
    vtparamgen_host_set_event_file(nullptr);
  }
}

// The frame-rate step-down: from the target, the frame rate drops to the first listed step whose
// threshold, share/target of the minimum bitrate in whole bits per second, is above the bitrate.
// floor(min * share / target) > bitrate exactly when min * share >= (bitrate + 1) * target.
unsigned step_down(uint64_t bitrate, uint64_t min, unsigned target) {
  struct Step {
    unsigned share, frame_rate;
  };
  struct Rule {
    unsigned target;
    Step steps[4];  // a share of 0 ends the list
  };
  static const Rule kRules[] = {{10, {{5, 5}}},
                                {15, {{5, 5}, {10, 10}}},
                                {20, {{13, 10}, {15, 15}}},
                                {30, {{10, 10}, {15, 15}, {20, 20}, {25, 25}}}};
  for (const Rule& rule : kRules) {
    if (rule.target != target) continue;
    if (bitrate >= min) return target;
    for (const Step& s : rule.steps) {
      if (s.share != 0 && min * s.share >= (bitrate + 1) * target) return s.frame_rate;
    }
    return target;
  }
  return 10;  // no other target is stepped
}

TEST(HostileInput, NullSizeOutputsAndExtremeBitrates) {
  CleanProperties clean;
  LogCapture log;
  for (unsigned bitrate : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    // 80 percent of the bitrate (it fits 32 bits), the bitrate the step-down and the ladder see.
    const uint64_t scaled = uint64_t{bitrate} * 80 / 100;
    for (unsigned min : {0u, 1u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
      for (unsigned target : {0u, 5u, 10u, 15u, 20u, 30u, 0xFFFFFFFFu}) {
        for (int which = 0; which < 3; ++which) {
          unsigned out_bitrate = 0, fps = 0, h = 1, w = 1;
          const int r =
              getH264AdaptativeEncodeInfo(bitrate, &out_bitrate, min, target, &fps, 2, 0, 480, 640,
                                          which == 1 ? nullptr : &h, which == 2 ? nullptr : &w);
          const std::string where = std::to_string(bitrate) + " " + std::to_string(min) + " " +
                                    std::to_string(target) + " " + std::to_string(which);
          EXPECT_EQ(out_bitrate, bitrate) << where;
          if (min == 0xFFFFFFFFu) {
            // No minimum bitrate: the target as given (10 for none), not raised; no size.
            EXPECT_EQ(r, -1) << where;
            EXPECT_EQ(fps, target == 0xFFFFFFFFu ? 10u : target) << where;
            if (which != 1) {
              EXPECT_EQ(h, 0u) << where;
            }
            if (which != 2) {
              EXPECT_EQ(w, 0u) << where;
            }
            continue;
          }
          EXPECT_EQ(r, 0) << where;
          if (which == 0) {
            // The VGA ladder from row 0: 160x120 at 10 below 90000, 640x480 at 30 from 661000.
            const bool low = scaled < 90000;
            EXPECT_EQ(fps, low ? 10u : 30u) << where;
            EXPECT_EQ(h, low ? 120u : 480u) << where;
            EXPECT_EQ(w, low ? 160u : 640u) << where;
          } else {
            // A size output missing: the step-down with the scaled bitrate, raised to 10; the
            // other output 0.
            EXPECT_EQ(fps, std::max(step_down(scaled, min, target), 10u)) << where;
            EXPECT_EQ(which == 1 ? w : h, 0u) << where;
          }
        }
      }
    }
  }
  log.take();
}

}  // namespace
