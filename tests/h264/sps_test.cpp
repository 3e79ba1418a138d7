// H.264 sequence parameter set: golden units, log lines, buffer rules, emulation prevention and
// the largest picture sizes.
#include <gtest/gtest.h>

#include <random>

#include "support/nal_checks.h"
#include "support/test_support.h"

namespace {

using namespace vtptest;

struct SpsCase {
  unsigned profile, level, a3, a4, swap;
  const char* bytes;
};

Bytes write_sps(const SpsCase& c, uint8_t fill = 0xAA, int* size_out = nullptr) {
  OutBuffer out(fill);
  int size = -12345;
  EXPECT_EQ(H264_EncodeSPS_SW(static_cast<__VENC_DRV_H264_VIDEO_PROFILE_T>(c.profile),
                              static_cast<__VENC_DRV_VIDEO_LEVEL_T>(c.level), c.a3, c.a4, c.swap,
                              &out.bs, &size),
            1);
  EXPECT_GT(size, 0);
  EXPECT_LE(size, VTPARAMGEN_H264_SPS_MAX_SIZE);
  EXPECT_TRUE(out.untouched_from(size, fill)) << "wrote past the unit";
  if (size_out) *size_out = size;
  return out.head(size);
}

// A row prints and is named by its arguments: "(1, 11, 640, 480, 0)",
// "profile1_level11_640x480_swap0".
void PrintTo(const SpsCase& c, std::ostream* os) {
  *os << "(" << c.profile << ", " << c.level << ", " << c.a3 << ", " << c.a4 << ", " << c.swap
      << ")";
}
std::string sps_name(const testing::TestParamInfo<SpsCase>& info) {
  const SpsCase& c = info.param;
  return format("profile%u_level%u_%ux%u_swap%u", c.profile, c.level, c.a3, c.a4, c.swap);
}

class SpsGolden : public testing::TestWithParam<SpsCase> {};

TEST_P(SpsGolden, BytesSizeAndIndependenceFromBuffer) {
  const SpsCase& c = GetParam();
  const Bytes expected = hex(c.bytes);
  LogCapture log;  // keep stderr quiet
  EXPECT_EQ(to_hex(write_sps(c, 0x00)), to_hex(expected));
  EXPECT_EQ(to_hex(write_sps(c, 0xFF)), to_hex(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpsGolden,
    testing::Values(
        SpsCase{1, 11, 640, 480, 0,
                "00 00 00 01 67 42 c0 1f 8d 8d 40 50 1e d3 50 50 20 20 78 44 22 9c"},
        SpsCase{4, 11, 640, 480, 0,
                "00 00 00 01 67 4d 40 1f 8d 8d 40 50 1e d3 50 50 20 20 78 44 22 9c"},
        SpsCase{16, 11, 640, 480, 0,
                "00 00 00 01 67 64 0c 1f ac 1b 1a 80 a0 3d a6 a0 a0 40 40 f0 88 45 38"},
        SpsCase{1, 11, 640, 480, 1,
                "00 00 00 01 67 42 c0 1f 8d 8d 40 f0 28 d3 50 50 20 20 78 44 22 9c"},
        SpsCase{1, 3, 176, 144, 0,
                "00 00 00 01 67 42 d0 0b 8d 8d 41 62 74 d4 14 08 08 1e 11 08 a7"},
        SpsCase{4, 3, 176, 144, 0,
                "00 00 00 01 67 4d 50 0b 8d 8d 41 62 74 d4 14 08 08 1e 11 08 a7"},
        SpsCase{16, 3, 176, 144, 0,
                "00 00 00 01 67 64 1c 09 ac 1b 1a 82 c4 e9 a8 28 10 10 3c 22 11 4e"},
        SpsCase{2, 3, 176, 144, 0,
                "00 00 00 01 67 64 1c 0b ac 1b 1a 82 c4 e9 a8 28 10 10 3c 22 11 4e"},
        SpsCase{1, 2, 176, 144, 0,
                "00 00 00 01 67 42 c0 0a 8d 8d 41 62 74 d4 14 08 08 1e 11 08 a7"},
        SpsCase{16, 13, 1920, 1080, 0,
                "00 00 00 01 67 64 0c 28 ac 1b 1a 80 78 02 27 e5 9a 82 81 01 03 c2 21 14 e0"},
        SpsCase{1, 11, 320, 180, 0,
                "00 00 00 01 67 42 c0 1f 8d 8d 40 a0 cf cf 35 05 02 02 07 84 42 29 c0"},
        SpsCase{1, 11, 1280, 720, 0,
                "00 00 00 01 67 42 c0 1f 8d 8d 40 28 02 dd 35 05 02 02 07 84 42 29 c0"},
        SpsCase{1, 11, 0, 480, 0, "00 00 00 01 67 42 c0 1f 8d 8d 48 7b 4d 41 40 80 81 e1 10 8a 70"},
        SpsCase{1, 11, 16384, 16384, 0,
                "00 00 00 01 67 42 c0 1f 8d 8d 40 02 00 00 10 03 4d 41 40 80 81 e1 10 8a 70"},
        // Equivalences: swapped arguments, swap flags other than 1, width 0 as 16, and
        // unsupported levels as level value 11.
        SpsCase{1, 11, 480, 640, 1,
                "00 00 00 01 67 42 c0 1f 8d 8d 40 50 1e d3 50 50 20 20 78 44 22 9c"},
        SpsCase{1, 11, 640, 480, 2,
                "00 00 00 01 67 42 c0 1f 8d 8d 40 50 1e d3 50 50 20 20 78 44 22 9c"},
        SpsCase{1, 11, 16, 480, 0,
                "00 00 00 01 67 42 c0 1f 8d 8d 48 7b 4d 41 40 80 81 e1 10 8a 70"},
        SpsCase{2, 11, 640, 480, 0,
                "00 00 00 01 67 64 0c 1f ac 1b 1a 80 a0 3d a6 a0 a0 40 40 f0 88 45 38"},
        SpsCase{1, 0, 640, 480, 0,
                "00 00 00 01 67 42 c0 1f 8d 8d 40 50 1e d3 50 50 20 20 78 44 22 9c"},
        SpsCase{1, 15, 640, 480, 0,
                "00 00 00 01 67 42 c0 1f 8d 8d 40 50 1e d3 50 50 20 20 78 44 22 9c"}),
    sps_name);

TEST(SpsLog, UnsupportedProfileFourTimesAroundTheLevelLine) {
  LogCapture log;
  int size;
  OutBuffer out;
  H264_EncodeSPS_SW(static_cast<__VENC_DRV_H264_VIDEO_PROFILE_T>(2),
                    static_cast<__VENC_DRV_VIDEO_LEVEL_T>(15), 1920, 1080, 0, &out.bs, &size);
  const std::vector<LogLine> expected = {
      profile_unsupported(2), profile_unsupported(2), profile_unsupported(2), level_unsupported(15),
      profile_unsupported(2), crop_bottom(8),         vui_default()};
  EXPECT_EQ(log.take(), expected);
}

TEST(SpsLog, SupportedValuesLogOnlyCropAndVui) {
  LogCapture log;
  int size;
  OutBuffer out;
  H264_EncodeSPS_SW(VENC_DRV_H264_VIDEO_PROFILE_HIGH, VENC_DRV_VIDEO_LEVEL_3_1, 320, 180, 0,
                    &out.bs, &size);
  EXPECT_EQ(log.take(), (std::vector<LogLine>{crop_bottom(12), vui_default()}));
  H264_EncodeSPS_SW(VENC_DRV_H264_VIDEO_PROFILE_BASELINE, static_cast<__VENC_DRV_VIDEO_LEVEL_T>(1),
                    640, 480, 0, &out.bs, &size);
  EXPECT_EQ(log.take(),
            (std::vector<LogLine>{level_unsupported(1), crop_bottom(0), vui_default()}));
}

TEST(SpsBuffer, SizeIsOverwrittenAndReturnIsOne) {
  LogCapture log;
  OutBuffer out;
  for (int before : {0, 22, 1000, -1}) {
    int size = before;
    EXPECT_EQ(H264_EncodeSPS_SW(VENC_DRV_H264_VIDEO_PROFILE_BASELINE, VENC_DRV_VIDEO_LEVEL_3_1, 640,
                                480, 0, &out.bs, &size),
              1);
    EXPECT_EQ(size, 22);
  }
}

bool has_zero_pair_pattern(const Bytes& unit) {
  return !zero_pairs(unit, 5).empty();
}
bool breaks_nal_rules(const Bytes& unit) {
  return !valid_escapes(unit);
}

// Drops every emulation_prevention_three_byte (an 03 after 00 00).
Bytes unescape(const Bytes& unit) {
  Bytes out;
  int zeros = 0;
  for (size_t i = 0; i < unit.size(); ++i) {
    if (i >= 5 && zeros >= 2 && unit[i] == 3) {
      zeros = 0;
      continue;
    }
    out.push_back(unit[i]);
    zeros = unit[i] == 0 ? zeros + 1 : 0;
  }
  return out;
}

TEST(SpsEmulationPrevention, NoneNeededUpTo16384PerSide) {
  LogCapture log;
  OutBuffer out;
  int size;
  for (unsigned profile : {1u, 16u}) {
    for (unsigned d = 0; d <= 16384; ++d) {
      for (unsigned partner : {1u, 16u, 480u, 1088u, 16383u, 16384u}) {
        for (int order = 0; order < 2; ++order) {
          H264_EncodeSPS_SW(static_cast<__VENC_DRV_H264_VIDEO_PROFILE_T>(profile),
                            VENC_DRV_VIDEO_LEVEL_3_1, order ? partner : d, order ? d : partner, 0,
                            &out.bs, &size);
          const Bytes unit = out.head(size);
          ASSERT_FALSE(has_zero_pair_pattern(unit)) << d << " " << partner;
          ASSERT_LE(size, 28);
        }
      }
    }
    log.take();
  }
}

TEST(SpsEmulationPrevention, EscapesZeroRunsOfLargerSizes) {
  LogCapture log;
  struct Case {
    unsigned w, h;
    const char* raw;  // the unescaped bytes that must appear in the unit
    int escapes;
  };
  const Case cases[] = {{32753, 32753, "40 01 00 00 02 00 3c", 1},
                        {16369, 262129, "40 02 00 00 01", 1}};
  for (const Case& c : cases) {
    int size;
    const Bytes unit = write_sps({1, 11, c.w, c.h, 0, ""}, 0xAA, &size);
    EXPECT_FALSE(breaks_nal_rules(unit)) << to_hex(unit);
    EXPECT_TRUE(has_zero_pair_pattern(unit));  // the escape itself
    const Bytes raw = unescape(unit);
    EXPECT_EQ(static_cast<int>(raw.size()), size - c.escapes);
    EXPECT_NE(to_hex(raw).find(c.raw), std::string::npos) << to_hex(raw);
  }
  // 32752 x 32752, one macroblock less per side, needs no escape and keeps the plain rule.
  int size;
  const Bytes plain = write_sps({1, 11, 32752, 32752, 0, ""}, 0xAA, &size);
  EXPECT_EQ(to_hex(plain),
            "00 00 00 01 67 42 c0 1f 8d 8d 40 03 ff 80 1f ff 4d 41 40 80 81 e1 10 8a 70");
}

TEST(SpsLargeSizes, ExactMacroblockCountsWithinTheMaximumSize) {
  LogCapture log;
  // 65536 and more macroblocks per side: the ue(v) codes carry the exact counts, the unit stays
  // within its maximum and nothing is written past it.
  struct Case {
    unsigned w, h;
  };
  for (const Case c : {Case{1048576, 480}, Case{2097152, 2097152}, Case{0xFFFFFFF0u, 0xFFFFFFF0u},
                       Case{0xFFFFFFFFu, 0xFFFFFFFFu}, Case{2147483633u, 4294967281u}}) {
    for (unsigned profile : {1u, 16u}) {
      int size;
      const Bytes unit = write_sps({profile, 11, c.w, c.h, 0, ""}, 0x00, &size);
      EXPECT_FALSE(breaks_nal_rules(unit)) << c.w << "x" << c.h;
      // The stop bit is the last 1 bit of the unit.
      EXPECT_NE(unit.back(), 0);
    }
  }
  // 2147483633 x 4294967281 in High reaches the largest unit: 37 RBSP bytes and 5 escapes.
  int size;
  write_sps({16, 11, 2147483633u, 4294967281u, 0, ""}, 0x00, &size);
  EXPECT_EQ(size, VTPARAMGEN_H264_SPS_MAX_SIZE);

  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const unsigned w = static_cast<unsigned>(rng()) >> (rng() % 32);
    const unsigned h = static_cast<unsigned>(rng()) >> (rng() % 32);
    const Bytes unit =
        write_sps({rng() % 2 ? 1u : 16u, 11, w, h, static_cast<unsigned>(rng() % 3), ""},
                  static_cast<uint8_t>(rng()));
    ASSERT_FALSE(breaks_nal_rules(unit)) << w << "x" << h;
    if (i % 1000 == 0) log.take();
  }
}

}  // namespace
