// Hostile inputs: every unsupported enumeration value, extreme picture sizes with both swap
// flags, bit cursors at every offset, odd property texts and null size outputs. Each has a
// defined result and the documented log lines; run under the sanitizers, none may trip them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "support/test_support.h"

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

TEST(HostileInput, MappingsOnEveryEnum) {
  LogCapture log;
  for (unsigned p : kProfiles) {
    EXPECT_EQ(H264_GetProfile(p), p == 1 ? 66u : p == 4 ? 77u : 100u);
    for (unsigned l : kLevels) {
      const unsigned idc = H264_GetLevel(l, p);
      if (!h264_level_ok(l)) {
        EXPECT_EQ(idc, 31u);
      }
    }
  }
  for (unsigned l : kLevels) {
    const unsigned idc = HEVC_GetGeneralLevel_idc(l);
    if (!hevc_level_ok(l)) {
      EXPECT_EQ(idc, 93u);
    }
    for (unsigned w : kSizes) {
      for (unsigned h : kSizes) {
        const unsigned frames = H264_GetVencDpbSize(l, w, h);
        EXPECT_GE(frames, 1u);
        EXPECT_LE(frames, 16u);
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

TEST(HostileInput, NullSizeOutputsAndExtremeBitrates) {
  CleanProperties clean;
  LogCapture log;
  for (unsigned bitrate : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    for (unsigned min : {0u, 1u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
      for (unsigned target : {0u, 5u, 10u, 15u, 20u, 30u, 0xFFFFFFFFu}) {
        for (int which = 0; which < 3; ++which) {
          unsigned out_bitrate = 0, fps = 0, h = 1, w = 1;
          const int r =
              getH264AdaptativeEncodeInfo(bitrate, &out_bitrate, min, target, &fps, 2, 0, 480, 640,
                                          which == 1 ? nullptr : &h, which == 2 ? nullptr : &w);
          EXPECT_EQ(r, min == 0xFFFFFFFFu ? -1 : 0);
          if (which == 1) {
            EXPECT_EQ(w, 0u);
          }
          if (which == 2) {
            EXPECT_EQ(h, 0u);
          }
          if (which != 0 && min != 0xFFFFFFFFu) {
            // The step-down with the scaled bitrate, raised to 10.
            unsigned step;
            getAdaptativeEncodeInfo(static_cast<unsigned>(uint64_t{bitrate} * 80 / 100), min,
                                    target, &step);
            EXPECT_EQ(fps, std::max(step, 10u));
          }
        }
      }
    }
  }
  log.take();
}

}  // namespace
