// HEVC sequence parameter set: golden units, log lines, every dimension and random sizes.
#include <gtest/gtest.h>

#include <random>

#include "support/bit_model.h"
#include "support/test_support.h"
#include "support/unit_expect.h"

namespace {

using namespace vtptest;

const std::string kSpsPrefix = "00 00 00 01 42 01 01 01 60 00 00 03 00 00 03 00 00 03 00 00 03 00";

LogLine sps_info(unsigned w, unsigned h, unsigned bw, unsigned bh) {
  return {4, kVcodecCap,
          format("[genParameterSets][HEVC_EncodeSPS_SW] u4Width(%d), u4Height(%d), "
                 "u4BufWidth(%d), u4BufHeight(%d)",
                 int(w), int(h), int(bw), int(bh))};
}

struct HevcSpsCase {
  unsigned level, a2, a3, swap;
  const char* level_byte;
  const char* tail;  // the bytes after the 23-byte prefix
  unsigned log_w, log_h, log_bw, log_bh;
  bool unsupported_level = false;
};

// A row prints and is named by its arguments: "(11, 1280, 720, 0)", "level11_1280x720_swap0".
void PrintTo(const HevcSpsCase& c, std::ostream* os) {
  *os << "(" << c.level << ", " << c.a2 << ", " << c.a3 << ", " << c.swap << ")";
}
std::string hevc_sps_name(const testing::TestParamInfo<HevcSpsCase>& info) {
  const HevcSpsCase& c = info.param;
  return format("level%u_%ux%u_swap%u", c.level, c.a2, c.a3, c.swap);
}

class HevcSpsGolden : public testing::TestWithParam<HevcSpsCase> {};

TEST_P(HevcSpsGolden, BytesSizeAndLogLine) {
  const HevcSpsCase& c = GetParam();
  const std::string expected = kSpsPrefix + " " + c.level_byte + " " + c.tail;
  LogCapture log;
  for (uint8_t fill : {uint8_t{0}, uint8_t{0xFF}}) {
    OutBuffer out(fill);
    int size = 1000;
    EXPECT_EQ(HEVC_EncodeSPS_SW(static_cast<__VENC_DRV_VIDEO_LEVEL_T>(c.level), c.a2, c.a3, c.swap,
                                &out.bs, &size),
              1);
    EXPECT_EQ(to_hex(out.head(size)), expected);
    EXPECT_TRUE(out.untouched_from(size, fill));
    std::vector<LogLine> lines = {sps_info(c.log_w, c.log_h, c.log_bw, c.log_bh)};
    if (c.unsupported_level) lines.push_back(level_unsupported(c.level));
    EXPECT_EQ(log.take(), lines);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HevcSpsGolden,
    testing::Values(
        HevcSpsCase{11, 1280, 720, 0, "5d", "a0 02 80 80 2d 1f e5 ad 24 94 92 ec 80", 1280, 720,
                    1280, 720},
        HevcSpsCase{11, 640, 480, 0, "5d", "a0 05 02 01 e1 fe 5a d2 49 49 2e c8", 640, 480, 640,
                    480},
        HevcSpsCase{11, 320, 240, 0, "5d", "a0 0a 08 0f 1f e5 ad 24 94 92 ec 80", 320, 240, 320,
                    240},
        HevcSpsCase{14, 1920, 1080, 0, "7b", "a0 03 c0 80 11 07 cb 96 b4 92 52 4b b2", 1920, 1080,
                    1920, 1088},
        HevcSpsCase{16, 1920, 1080, 0, "96", "a0 03 c0 80 11 07 cb 96 b4 92 52 4b b2", 1920, 1080,
                    1920, 1088},
        HevcSpsCase{11, 720, 1280, 1, "5d", "a0 02 80 80 2d 1f e5 ad 24 94 92 ec 80", 1280, 720,
                    1280, 720},
        HevcSpsCase{11, 1280, 720, 1, "5d", "a0 05 a2 00 50 1f e5 ad 24 94 92 ec 80", 720, 1280,
                    720, 1280},
        HevcSpsCase{11, 1280, 720, 2, "5d", "a0 02 80 80 2d 1f e5 ad 24 94 92 ec 80", 1280, 720,
                    1280, 720},
        HevcSpsCase{11, 1278, 718, 0, "5d", "a0 02 80 80 2d 1d 56 5a d2 49 49 2e c8", 1278, 718,
                    1280, 720},
        HevcSpsCase{11, 1279, 719, 0, "5d", "a0 02 80 80 2d 1f e5 ad 24 94 92 ec 80", 1279, 719,
                    1280, 720},
        HevcSpsCase{11, 1270, 710, 0, "5d", "a0 02 80 80 2d 1c d3 65 ad 24 94 92 ec 80", 1270, 710,
                    1280, 720},
        HevcSpsCase{3, 176, 144, 0, "5d", "a0 16 20 24 7f 96 b4 92 52 4b b2", 176, 144, 176, 144,
                    true},
        HevcSpsCase{11, 0, 0, 0, "5d", "af f9 6b 49 25 24 bb 20", 0, 0, 0, 0},
        // The largest sizes coded as asked: 65520 (38 bytes) and 65505 with both offsets 7 (40).
        HevcSpsCase{11, 65520, 65520, 0, "5d", "a0 00 1f fe 20 00 3f fc 7f 96 b4 92 52 4b b2",
                    65520, 65520, 65520, 65520},
        HevcSpsCase{11, 65505, 65505, 0, "5d", "a0 00 1f fe 20 00 3f fc 71 11 19 6b 49 25 24 bb 20",
                    65505, 65505, 65520, 65520},
        // Above 65520 a dimension is coded as 65520 with no crop on that side.
        HevcSpsCase{11, 65521, 65535, 0, "5d", "a0 00 1f fe 20 00 3f fc 7f 96 b4 92 52 4b b2",
                    65521, 65535, 65520, 65520},
        HevcSpsCase{11, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, "5d",
                    "a0 00 1f fe 20 00 3f fc 7f 96 b4 92 52 4b b2", 0xFFFFFFFFu, 0xFFFFFFFFu, 65520,
                    65520}),
    hevc_sps_name);

// The SPS of a level value and a picture (after the swap flag) from the syntax of HEVC 7.3.2.2,
// written field by field, bit by bit: dimensions above 65520 coded as 65520 without cropping.
Bytes model_sps(unsigned level, unsigned w, unsigned h) {
  static const Bytes prefix = hex(kSpsPrefix);
  BitModel m(prefix);
  m.u(8, hevc_level_idc(level));  // general_level_idc
  m.ue(0);                        // sps_seq_parameter_set_id
  m.ue(1);                        // chroma_format_idc: 4:2:0
  m.ue(hevc_coded(w));            // pic_width_in_luma_samples
  m.ue(hevc_coded(h));            // pic_height_in_luma_samples
  m.flag(1);                      // conformance_window_flag
  m.ue(0);                        // conf_win_left_offset
  m.ue(hevc_offset(w));           // conf_win_right_offset
  m.ue(0);                        // conf_win_top_offset
  m.ue(hevc_offset(h));           // conf_win_bottom_offset
  m.ue(0);                        // bit_depth_luma_minus8
  m.ue(0);                        // bit_depth_chroma_minus8
  m.ue(4);                        // log2_max_pic_order_cnt_lsb_minus4
  m.flag(1);                      // sps_sub_layer_ordering_info_present_flag
  m.ue(1);                        // sps_max_dec_pic_buffering_minus1[0]
  m.ue(0);                        // sps_max_num_reorder_pics[0]
  m.ue(0);                        // sps_max_latency_increase_plus1[0]
  m.ue(1);                        // log2_min_luma_coding_block_size_minus3
  m.ue(1);                        // log2_diff_max_min_luma_coding_block_size
  m.ue(1);                        // log2_min_luma_transform_block_size_minus2
  m.ue(1);                        // log2_diff_max_min_luma_transform_block_size
  m.ue(1);                        // max_transform_hierarchy_depth_inter
  m.ue(0);                        // max_transform_hierarchy_depth_intra
  m.flag(0);                      // scaling_list_enabled_flag
  m.flag(0);                      // amp_enabled_flag
  m.flag(1);                      // sample_adaptive_offset_enabled_flag
  m.flag(0);                      // pcm_enabled_flag
  m.ue(1);                        // num_short_term_ref_pic_sets
  m.ue(1);                        // st_ref_pic_set(0): num_negative_pics
  m.ue(0);                        //   num_positive_pics
  m.ue(0);                        //   delta_poc_s0_minus1[0]
  m.flag(1);                      //   used_by_curr_pic_s0_flag[0]
  m.flag(0);                      // long_term_ref_pics_present_flag
  m.flag(1);                      // sps_temporal_mvp_enabled_flag
  m.flag(1);                      // strong_intra_smoothing_enabled_flag
  m.flag(0);                      // vui_parameters_present_flag
  m.flag(0);                      // sps_extension_present_flag
  return m.trailing_bits();
}

// No 00 00 0x (x <= 3) in the bit-coded part, which starts at byte 23: the four
// emulation_prevention_three_bytes of the unit all stand in the fixed prefix.
bool zero_pair_after_prefix(const uint8_t* unit, int size) {
  for (int i = 22; i + 2 < size; ++i) {
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] <= 3) return true;
  }
  return false;
}

TEST(HevcSps, EveryDimensionNeedsNoEscapeAndFits40Bytes) {
  LogCapture log;
  OutBuffer out(0x00);
  int size;
  for (unsigned d = 0; d <= 65536; ++d) {
    for (unsigned partner : {0u, 1u, 720u, 65505u}) {
      for (int order = 0; order < 2; ++order) {
        const unsigned w = order ? partner : d, h = order ? d : partner;
        HEVC_EncodeSPS_SW(VENC_DRV_VIDEO_LEVEL_3_1, w, h, 0, &out.bs, &size);
        ASSERT_LE(size, VTPARAMGEN_HEVC_SPS_MAX_SIZE);
        ASSERT_GE(size, 31);
        ASSERT_FALSE(zero_pair_after_prefix(out.bytes.data(), size)) << d << " " << partner;
        const Bytes want = model_sps(11, w, h);
        ASSERT_TRUE(out.head(size) == want)
            << w << "x" << h << ": " << to_hex(out.head(size)) << ", not " << to_hex(want);
      }
    }
    if (d % 4096 == 0) log.take();
  }
}

TEST(HevcSps, RandomSizesStayWithin40BytesAndWriteNothingPast) {
  LogCapture log;
  std::mt19937 rng(3);
  for (int i = 0; i < 50000; ++i) {
    const uint8_t fill = static_cast<uint8_t>(rng());
    OutBuffer out(fill);
    int size;
    const unsigned w = static_cast<unsigned>(rng());
    const unsigned h = static_cast<unsigned>(rng()) >> (rng() % 32);
    const unsigned level = static_cast<unsigned>(rng() % 24),
                   swap = static_cast<unsigned>(rng() % 3);
    HEVC_EncodeSPS_SW(static_cast<__VENC_DRV_VIDEO_LEVEL_T>(level), w, h, swap, &out.bs, &size);
    ASSERT_LE(size, VTPARAMGEN_HEVC_SPS_MAX_SIZE);
    ASSERT_TRUE(out.untouched_from(size, fill)) << w << "x" << h;
    ASSERT_NE(out.bytes[static_cast<size_t>(size - 1)], 0);  // the stop bit ends the unit
    // Swap flag 1: the second argument is the width.
    const Bytes want = swap == 1 ? model_sps(level, h, w) : model_sps(level, w, h);
    ASSERT_TRUE(out.head(size) == want)
        << "level " << level << ", " << w << "x" << h << ", swap " << swap << ": "
        << to_hex(out.head(size)) << ", not " << to_hex(want);
    if (i % 1000 == 0) log.take();
  }
}

}  // namespace
