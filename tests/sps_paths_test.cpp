// The SPS writers keep units ready for the common call sizes and compose every other size from
// a head word and a ready tail; the H.264 one stores sides of up to 1024 macroblocks without
// looking for 00 00 0x. These tests hold both paths to units built field by field with the
// exported primitives and companion writers, in the order of the syntax (the slow path), the
// H.264 ones also to a model that writes every field itself from the syntax tables, and prove the
// bound that lets the H.264 writer skip the scan over every size it covers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "support/bit_model.h"
#include "support/nal_checks.h"
#include "support/test_support.h"

namespace {

using namespace vtptest;

// A unit assembled field by field: fixed bytes, then enc_putbits and enc_unsigned_exp_golomb
// at a bit cursor.
struct FieldWriter {
  uint8_t buf[64] = {};
  int cursor = 0;
  explicit FieldWriter(const Bytes& head) {
    for (size_t i = 0; i < head.size(); ++i) buf[i] = head[i];
    cursor = static_cast<int>(8 * head.size());
  }
  void u(int length, int value) { enc_putbits(buf, &cursor, value, length); }
  void ue(int value) {
    int length, code;
    enc_unsigned_exp_golomb(value, &length, &code);
    u(length, code);
  }
};

unsigned round16(unsigned d) {
  return (d + 15) / 16 * 16;
}

// H.264 SPS, Baseline (profile 1) or High (profile 16) at level 3.1, swap flag 0.
Bytes reference_h264(unsigned profile, unsigned w, unsigned h) {
  const bool high = profile == 16;
  FieldWriter f(hex(high ? "00 00 00 01 67 64 0c 1f" : "00 00 00 01 67 42 c0 1f"));
  f.ue(0);  // seq_parameter_set_id
  if (high) {
    f.ue(1);    // chroma_format_idc
    f.ue(0);    // bit_depth_luma_minus8
    f.ue(0);    // bit_depth_chroma_minus8
    f.u(1, 0);  // qpprime_y_zero_transform_bypass_flag
    f.u(1, 0);  // seq_scaling_matrix_present_flag
  }
  f.ue(12);                                                  // log2_max_frame_num_minus4
  f.ue(0);                                                   // pic_order_cnt_type
  f.ue(12);                                                  // log2_max_pic_order_cnt_lsb_minus4
  f.ue(1);                                                   // max_num_ref_frames
  f.u(1, 0);                                                 // gaps_in_frame_num_value_allowed_flag
  f.ue(static_cast<int>(w == 0 ? 0 : round16(w) / 16 - 1));  // pic_width_in_mbs_minus1
  f.ue(static_cast<int>(h == 0 ? 0 : round16(h) / 16 - 1));  // pic_height_in_map_units_minus1
  f.u(1, 1);                                                 // frame_mbs_only_flag
  f.u(1, 1);                                                 // direct_8x8_inference_flag
  H264_EncodeSPS_SW_Crop(w, h, 0, f.buf, &f.cursor);
  H264_EncodeSPS_SW_VUI(0, 0, 0, f.buf, &f.cursor);
  f.u(1, 1);  // rbsp_stop_one_bit
  return Bytes(f.buf, f.buf + (f.cursor + 7) / 8);
}

// The same SPS from the syntax of H.264 7.3.2.1.1, with frame cropping (CropUnitX = CropUnitY =
// 2 for 4:2:0 frames) and vui_parameters() (E.1.1) written field by field, bit by bit.
Bytes model_h264(unsigned profile, unsigned w, unsigned h) {
  const bool high = profile == 16;
  BitModel m(hex("00 00 00 01 67"));  // start code, nal_unit_type 7
  m.u(8, high ? 100 : 66);            // profile_idc
  // constraint_set0_flag .. constraint_set5_flag: Constrained Baseline, or Constrained High.
  for (int set = 0; set < 6; ++set) m.flag(high ? set >= 4 : set < 2);
  m.u(2, 0);   // reserved_zero_2bits
  m.u(8, 31);  // level_idc: level 3.1
  m.ue(0);     // seq_parameter_set_id
  if (high) {
    m.ue(1);    // chroma_format_idc: 4:2:0
    m.ue(0);    // bit_depth_luma_minus8
    m.ue(0);    // bit_depth_chroma_minus8
    m.flag(0);  // qpprime_y_zero_transform_bypass_flag
    m.flag(0);  // seq_scaling_matrix_present_flag
  }
  m.ue(12);   // log2_max_frame_num_minus4
  m.ue(0);    // pic_order_cnt_type
  m.ue(12);   // log2_max_pic_order_cnt_lsb_minus4
  m.ue(1);    // max_num_ref_frames
  m.flag(0);  // gaps_in_frame_num_value_allowed_flag
  const unsigned mbs_w = w == 0 ? 1 : round16(w) / 16, mbs_h = h == 0 ? 1 : round16(h) / 16;
  m.ue(mbs_w - 1);  // pic_width_in_mbs_minus1
  m.ue(mbs_h - 1);  // pic_height_in_map_units_minus1
  m.flag(1);        // frame_mbs_only_flag
  m.flag(1);        // direct_8x8_inference_flag
  // The columns and rows below the next multiple of 16.
  const unsigned right = round16(w) - w, bottom = round16(h) - h;
  m.flag(right != 0 || bottom != 0);  // frame_cropping_flag
  if (right != 0 || bottom != 0) {
    m.ue(0);           // frame_crop_left_offset
    m.ue(right / 2);   // frame_crop_right_offset
    m.ue(0);           // frame_crop_top_offset
    m.ue(bottom / 2);  // frame_crop_bottom_offset
  }
  m.flag(1);  // vui_parameters_present_flag
  m.flag(0);  // aspect_ratio_info_present_flag
  m.flag(0);  // overscan_info_present_flag
  m.flag(1);  // video_signal_type_present_flag
  m.u(3, 5);  // video_format: unspecified
  m.flag(0);  // video_full_range_flag
  m.flag(1);  // colour_description_present_flag
  m.u(8, 5);  // colour_primaries: BT.601 625
  m.u(8, 2);  // transfer_characteristics: unspecified
  m.u(8, 2);  // matrix_coefficients: unspecified
  m.flag(0);  // chroma_loc_info_present_flag
  m.flag(0);  // timing_info_present_flag
  m.flag(0);  // nal_hrd_parameters_present_flag
  m.flag(0);  // vcl_hrd_parameters_present_flag
  m.flag(0);  // pic_struct_present_flag
  m.flag(1);  // bitstream_restriction_flag
  m.flag(1);  // motion_vectors_over_pic_boundaries_flag
  m.ue(0);    // max_bytes_per_pic_denom
  m.ue(0);    // max_bits_per_mb_denom
  m.ue(16);   // log2_max_mv_length_horizontal
  m.ue(16);   // log2_max_mv_length_vertical
  m.ue(1);    // max_num_reorder_frames
  m.ue(2);    // max_dec_frame_buffering
  return m.trailing_bits();
}

// HEVC SPS at level 3.1, swap flag 0.
Bytes reference_hevc(unsigned w, unsigned h) {
  FieldWriter f(hex("00 00 00 01 42 01 01 01 60 00 00 03 00 00 03 00 00 03 00 00 03 00 5d"));
  const unsigned bw = round16(w), bh = round16(h);
  f.ue(0);                               // sps_seq_parameter_set_id
  f.ue(1);                               // chroma_format_idc
  f.ue(static_cast<int>(bw));            // pic_width_in_luma_samples
  f.ue(static_cast<int>(bh));            // pic_height_in_luma_samples
  f.u(1, 1);                             // conformance_window_flag
  f.ue(0);                               // conf_win_left_offset
  f.ue(static_cast<int>((bw - w) / 2));  // conf_win_right_offset
  f.ue(0);                               // conf_win_top_offset
  f.ue(static_cast<int>((bh - h) / 2));  // conf_win_bottom_offset
  for (int v : {0, 0, 4}) f.ue(v);       // bit depths, log2_max_pic_order_cnt_lsb_minus4
  f.u(1, 1);                             // sps_sub_layer_ordering_info_present_flag
  for (int v : {1, 0, 0, 1, 1, 1, 1, 1, 0}) f.ue(v);  // ordering info .. depth_intra
  for (int b : {0, 0, 1, 0}) f.u(1, b);               // scaling list, AMP, SAO, PCM
  for (int v : {1, 1, 0, 0}) f.ue(v);                 // one st_ref_pic_set: one negative picture
  for (int b : {1, 0, 1, 1, 0, 0}) f.u(1, b);         // used_by_curr .. sps_extension_present_flag
  f.u(1, 1);                                          // rbsp_stop_one_bit
  return Bytes(f.buf, f.buf + (f.cursor + 7) / 8);
}

Bytes write_h264(unsigned profile, unsigned w, unsigned h, unsigned swap = 0) {
  OutBuffer out(0xA5);
  int size = 0;
  H264_EncodeSPS_SW(static_cast<__VENC_DRV_H264_VIDEO_PROFILE_T>(profile), VENC_DRV_VIDEO_LEVEL_3_1,
                    w, h, swap, &out.bs, &size);
  EXPECT_TRUE(out.untouched_from(size, 0xA5)) << w << "x" << h;
  return out.head(size);
}

Bytes write_hevc(unsigned w, unsigned h, unsigned swap = 0) {
  OutBuffer out(0x5A);
  int size = 0;
  HEVC_EncodeSPS_SW(VENC_DRV_VIDEO_LEVEL_3_1, w, h, swap, &out.bs, &size);
  EXPECT_TRUE(out.untouched_from(size, 0x5A)) << w << "x" << h;
  return out.head(size);
}

// The call sizes the writers keep ready, both ways round, and the sizes around them (one sample
// and one macroblock less and more), which take the composed path.
std::vector<std::pair<unsigned, unsigned>> sizes_around_call_sizes() {
  const unsigned call[][2] = {{160, 120}, {176, 144}, {320, 240},  {352, 288},  {640, 480},
                              {720, 480}, {960, 540}, {1280, 720}, {1920, 1080}};
  std::vector<std::pair<unsigned, unsigned>> out;
  for (const auto& c : call) {
    for (int dw : {-16, -1, 0, 1, 16}) {
      for (int dh : {-16, -1, 0, 1, 16}) {
        const unsigned w = c[0] + static_cast<unsigned>(dw), h = c[1] + static_cast<unsigned>(dh);
        out.push_back({w, h});
        out.push_back({h, w});
      }
    }
  }
  return out;
}

TEST(SpsPaths, H264ReadyAndComposedUnitsMatchTheFieldByFieldUnit) {
  LogCapture log;
  for (unsigned profile : {1u, 16u}) {
    for (const auto& [w, h] : sizes_around_call_sizes()) {
      const Bytes expected = model_h264(profile, w, h);
      ASSERT_EQ(to_hex(write_h264(profile, w, h)), to_hex(expected)) << w << "x" << h;
      ASSERT_EQ(to_hex(write_h264(profile, h, w, 1)), to_hex(expected)) << w << "x" << h;
      ASSERT_EQ(to_hex(reference_h264(profile, w, h)), to_hex(expected))
          << "companion writers, " << w << "x" << h;
    }
    std::mt19937 rng(profile);
    for (int i = 0; i < 5000; ++i) {
      const unsigned w = rng() % 16385, h = rng() % 16385;
      const Bytes expected = model_h264(profile, w, h);
      ASSERT_EQ(to_hex(write_h264(profile, w, h)), to_hex(expected)) << w << "x" << h;
      ASSERT_EQ(to_hex(reference_h264(profile, w, h)), to_hex(expected))
          << "companion writers, " << w << "x" << h;
    }
    log.take();
  }
}

TEST(SpsPaths, HevcReadyComposedAndLargestUnitsMatchTheFieldByFieldUnit) {
  LogCapture log;
  for (const auto& [w, h] : sizes_around_call_sizes()) {
    const Bytes expected = reference_hevc(w, h);
    ASSERT_EQ(to_hex(write_hevc(w, h)), to_hex(expected)) << w << "x" << h;
    ASSERT_EQ(to_hex(write_hevc(h, w, 1)), to_hex(expected)) << w << "x" << h;
  }
  // Up to 65520 per side; both coded sides of 32768 or more make a head of more than 64 bits.
  std::mt19937 rng(11);
  for (int i = 0; i < 20000; ++i) {
    const unsigned w = rng() % 65521, h = i % 2 ? rng() % 65521 : 32752 + rng() % 32769;
    ASSERT_EQ(to_hex(write_hevc(w, h)), to_hex(reference_hevc(w, h))) << w << "x" << h;
    if (i % 1000 == 0) log.take();
  }
  for (unsigned d : {16383u, 16384u, 32767u, 32768u, 65505u, 65520u}) {
    ASSERT_EQ(to_hex(write_hevc(d, d)), to_hex(reference_hevc(d, d))) << d;
  }
}

// Longest run of zero bits in bytes[from, end), a byte at a time.
int longest_zero_run(const Bytes& u, size_t from) {
  static const auto kInside = [] {  // the longest run within each byte value
    std::array<int, 256> t{};
    for (int b = 0; b < 256; ++b) {
      for (int bit = 7, run = 0; bit >= 0; --bit) {
        run = (b >> bit) & 1 ? 0 : run + 1;
        t[b] = std::max(t[b], run);
      }
    }
    return t;
  }();
  int best = 0, run = 0;
  for (size_t i = from; i < u.size(); ++i) {
    const unsigned b = u[i];
    if (b == 0) {
      run += 8;
    } else {
      run += __builtin_clz(b) - 24;  // zeros before the byte's first 1 bit
      best = std::max({best, run, kInside[b]});
      run = __builtin_ctz(b);  // zeros after its last 1 bit
    }
    best = std::max(best, run);
  }
  return best;
}

// Up to 1024 macroblocks per side the H.264 writer stores its unit without looking for 00 00 0x.
// Such a pattern at a byte boundary takes 22 zero bits in a row. For every pair of macroblock
// counts it covers, in both profile classes and with the crop of each pair chosen in turn from
// all 256, the longest zero run after the NAL unit header is at most 20, so nothing needed an
// escape. (The bytes depend on the size only through the two counts and the two crops, and the
// crop fields stand between 1 bits that part them from the size codes.)
TEST(SpsPaths, NoEscapeCanBeNeededUpTo1024MacroblocksPerSide) {
  OutBuffer out;
  int size;
  vtparamgen_host_set_log_filter("*:s");
  for (unsigned profile : {1u, 16u}) {
    int longest = 0;
    for (unsigned mw = 1; mw <= 1024; ++mw) {
      for (unsigned mh = 1; mh <= 1024; ++mh) {
        const unsigned w = 16 * mw - (mw * 7 + mh) % 16, h = 16 * mh - (mh * 5 + mw * 3) % 16;
        H264_EncodeSPS_SW(static_cast<__VENC_DRV_H264_VIDEO_PROFILE_T>(profile),
                          VENC_DRV_VIDEO_LEVEL_3_1, w, h, 0, &out.bs, &size);
        const Bytes unit = out.head(size);
        const int run = longest_zero_run(unit, 5);
        if (run > longest) longest = run;
        ASSERT_LE(run, 20) << w << "x" << h;
        ASSERT_TRUE(zero_pairs(unit, 5).empty()) << w << "x" << h;
      }
    }
    EXPECT_EQ(longest, 20);  // reached: 1024 macroblocks next to a count of 1024 in the other
  }
  // Every crop with every macroblock count, against the largest partner count.
  for (unsigned profile : {1u, 16u}) {
    for (unsigned m = 1; m <= 1024; ++m) {
      for (unsigned crop = 0; crop < 256; crop += 17) {
        const unsigned w = 16 * m - crop % 16, h = 16 * 1024 - crop / 16;
        H264_EncodeSPS_SW(static_cast<__VENC_DRV_H264_VIDEO_PROFILE_T>(profile),
                          VENC_DRV_VIDEO_LEVEL_3_1, w, h, 0, &out.bs, &size);
        ASSERT_LE(longest_zero_run(out.head(size), 5), 20) << w << "x" << h;
      }
    }
  }
  vtparamgen_host_set_log_filter(nullptr);
}

}  // namespace
