// Every parameter set the library writes, parsed back by two independent parsers: FFmpeg's
// coded-bitstream layer (through its trace_headers filter) and GStreamer's codecparsers. Each
// unit's fields must read back as the writers document them, and the two parsers must agree.
//
// Where a parser refuses a unit by a limit of its own or of the levels, the unit is an expected
// rejection, asserted as such:
//   - FFmpeg (H.264): pic_width_in_mbs_minus1 and pic_height_in_map_units_minus1 at most 1055,
//     so at most 16896 samples per side.
//   - GStreamer (H.264): the coded width and height must fit a gint (at most 2^31 - 16).
//   - Both (HEVC): pic_width/height_in_luma_samples from 1 to 16888 (the largest any level
//     allows); the writer codes a dimension of 0 as 0 and 16881 and more as 16896 or more.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ffmpeg_trace.h"
#include "gst_parse.h"
#include "support/nal_checks.h"
#include "support/test_support.h"
#include "vtparamgen.h"
#include "vtparamgen_host.h"

namespace {

using conformance::Parsed;
using conformance::TracedUnit;
using Fields = std::map<std::string, int64_t>;
using Bytes = std::vector<uint8_t>;

const std::string kFfmpeg = VTPARAMGEN_FFMPEG;

// Files of this process go into its own temporary folder, removed when the process ends.
using vtptest::temp_path;

void write_file(const std::string& path, const std::vector<const Bytes*>& units) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const Bytes* u : units)
    out.write(reinterpret_cast<const char*>(u->data()), static_cast<std::streamsize>(u->size()));
}

// Fields of `expected` that `parsed` lacks or holds with another value.
std::string mismatches(const Fields& expected, const Fields& parsed) {
  std::string out;
  for (const auto& kv : expected) {
    const auto it = parsed.find(kv.first);
    if (it == parsed.end()) {
      out += " " + kv.first + " missing;";
    } else if (it->second != kv.second) {
      out += " " + kv.first + "=" + std::to_string(it->second) + " (want " +
             std::to_string(kv.second) + ");";
    }
  }
  return out;
}

// The two parsers must agree on every field both of them report.
std::string disagreements(const Fields& gst, const Fields& ffmpeg) {
  std::string out;
  for (const auto& kv : gst) {
    const auto it = ffmpeg.find(kv.first);
    if (it != ffmpeg.end() && it->second != kv.second) {
      out += " " + kv.first + " gst " + std::to_string(kv.second) + " ffmpeg " +
             std::to_string(it->second) + ";";
    }
  }
  return out;
}

using vtptest::valid_escapes;
using vtptest::zero_pairs;

// FFmpeg runs at a time: its HEVC runs take about 0.5 GB each.
unsigned jobs() {
  const unsigned n = std::thread::hardware_concurrency();
  return n < 2 ? 1 : n > 4 ? 4 : n;
}

struct Silence {
  Silence() { vtparamgen_host_set_log_filter("*:s"); }
  ~Silence() { vtparamgen_host_set_log_filter(nullptr); }
};

class Conformance : public testing::Test {
 protected:
  static void SetUpTestSuite() { conformance::gst_setup(); }
  Silence silence_;
};

// ------------------------------------------------------------------------------------------
// H.264
// ------------------------------------------------------------------------------------------

struct H264Request {
  uint32_t profile, level, a3, a4, swap;
  uint32_t width() const { return swap == 1 ? a4 : a3; }
  uint32_t height() const { return swap == 1 ? a3 : a4; }
};

uint64_t mbs(uint32_t samples) {
  return samples == 0 ? 1 : (uint64_t{samples} + 15) / 16;
}

// What the writers document for a request.
struct H264Expect {
  Fields sps, pps;
  // Fields a syntax reader must not find: the High-profile tail of a Main PPS.
  std::vector<std::string> pps_absent;
  int64_t display_width, display_height;
};

H264Expect h264_expect(const H264Request& r) {
  H264Expect e;
  const bool baseline_or_main = r.profile == 1 || r.profile == 4;
  const int level_table[] = {10, 11, 11, 12, 13, 20, 21, 22, 30, 31, 32, 40, 41};
  int level_idc = 31;
  if (r.level >= 2 && r.level <= 14) level_idc = level_table[r.level - 2];
  if (r.level == 3 && r.profile == 16) level_idc = 9;
  const uint32_t w = r.width(), h = r.height();
  const uint64_t pad_w = mbs(w) * 16 - (w == 0 ? 16 : w);
  const uint64_t pad_h = mbs(h) * 16 - (h == 0 ? 16 : h);
  e.sps = {
      {"profile_idc", r.profile == 1   ? 66
                      : r.profile == 4 ? 77
                                       : 100},
      {"constraint_set0_flag", baseline_or_main},
      {"constraint_set1_flag", baseline_or_main},
      {"constraint_set2_flag", 0},
      {"constraint_set3_flag", r.level == 3},
      {"constraint_set4_flag", !baseline_or_main},
      {"constraint_set5_flag", !baseline_or_main},
      {"level_idc", level_idc},
      {"seq_parameter_set_id", 0},
      {"log2_max_frame_num_minus4", 12},
      {"pic_order_cnt_type", 0},
      {"log2_max_pic_order_cnt_lsb_minus4", 12},
      {"max_num_ref_frames", 1},
      {"gaps_in_frame_num_allowed_flag", 0},
      {"pic_width_in_mbs_minus1", static_cast<int64_t>(mbs(w) - 1)},
      {"pic_height_in_map_units_minus1", static_cast<int64_t>(mbs(h) - 1)},
      {"frame_mbs_only_flag", 1},
      {"direct_8x8_inference_flag", 1},
      {"frame_cropping_flag", pad_w != 0 || pad_h != 0},
      {"vui_parameters_present_flag", 1},
      {"aspect_ratio_info_present_flag", 0},
      {"overscan_info_present_flag", 0},
      {"video_signal_type_present_flag", 1},
      {"video_format", 5},
      {"video_full_range_flag", 0},
      {"colour_description_present_flag", 1},
      {"colour_primaries", 5},
      {"transfer_characteristics", 2},
      {"matrix_coefficients", 2},
      {"chroma_loc_info_present_flag", 0},
      {"timing_info_present_flag", 0},
      {"nal_hrd_parameters_present_flag", 0},
      {"vcl_hrd_parameters_present_flag", 0},
      {"pic_struct_present_flag", 0},
      {"bitstream_restriction_flag", 1},
      {"motion_vectors_over_pic_boundaries_flag", 1},
      {"max_bytes_per_pic_denom", 0},
      {"max_bits_per_mb_denom", 0},
      {"log2_max_mv_length_horizontal", 16},
      {"log2_max_mv_length_vertical", 16},
      {"max_num_reorder_frames", 1},
      {"max_dec_frame_buffering", 2},
  };
  if (!baseline_or_main) {
    e.sps["chroma_format_idc"] = 1;
    e.sps["bit_depth_luma_minus8"] = 0;
    e.sps["bit_depth_chroma_minus8"] = 0;
  }
  if (pad_w != 0 || pad_h != 0) {
    e.sps["frame_crop_left_offset"] = 0;
    e.sps["frame_crop_right_offset"] = static_cast<int64_t>(pad_w / 2);
    e.sps["frame_crop_top_offset"] = 0;
    e.sps["frame_crop_bottom_offset"] = static_cast<int64_t>(pad_h / 2);
  }
  // An odd dimension is announced one sample larger (crop units of two); 0 codes as 16.
  e.display_width = w == 0 ? 16 : int64_t{w} + (w & 1);
  e.display_height = h == 0 ? 16 : int64_t{h} + (h & 1);

  const bool cabac = r.profile != 1;
  e.pps = {
      {"pic_parameter_set_id", 0},
      {"seq_parameter_set_id", 0},
      {"entropy_coding_mode_flag", cabac},
      {"bottom_field_pic_order_in_frame_present_flag", 0},
      {"num_slice_groups_minus1", 0},
      {"num_ref_idx_l0_default_active_minus1", 1},
      {"num_ref_idx_l1_default_active_minus1", 1},
      {"weighted_pred_flag", 0},
      {"weighted_bipred_idc", 0},
      {"pic_init_qp_minus26", 0},
      {"pic_init_qs_minus26", 0},
      {"chroma_qp_index_offset", 0},
      {"deblocking_filter_control_present_flag", 1},
      {"constrained_intra_pred_flag", 0},
      {"redundant_pic_cnt_present_flag", 0},
  };
  if (cabac && r.profile != 4) {
    // High and every unsupported value (written as High).
    e.pps["transform_8x8_mode_flag"] = 1;
    e.pps["pic_scaling_matrix_present_flag"] = 0;
    e.pps["second_chroma_qp_index_offset"] = 0;
  } else if (cabac) {
    // Main: the unit ends after redundant_pic_cnt_present_flag (see the Main test below).
    e.pps_absent = {"transform_8x8_mode_flag", "pic_scaling_matrix_present_flag",
                    "second_chroma_qp_index_offset"};
  }
  return e;
}

struct H264Unit {
  H264Request r;
  Bytes sps, pps;
};

H264Unit h264_write(const H264Request& r) {
  H264Unit u{r, Bytes(VTPARAMGEN_H264_SPS_MAX_SIZE), Bytes(VTPARAMGEN_H264_PPS_SIZE)};
  __VENC_DRV_PARAM_BS_BUF_T bs{};
  int size = 0;
  bs.buffer = u.sps.data();
  H264_EncodeSPS_SW(static_cast<__VENC_DRV_H264_VIDEO_PROFILE_T>(r.profile),
                    static_cast<__VENC_DRV_VIDEO_LEVEL_T>(r.level), r.a3, r.a4, r.swap, &bs, &size);
  u.sps.resize(static_cast<size_t>(size));
  bs.buffer = u.pps.data();
  H264_EncodePPS_SW(static_cast<__VENC_DRV_H264_VIDEO_PROFILE_T>(r.profile), &bs, &size);
  u.pps.resize(static_cast<size_t>(size));
  return u;
}

bool ffmpeg_accepts_h264(const H264Request& r) {
  return mbs(r.width()) <= 1056 && mbs(r.height()) <= 1056;
}
// GStreamer computes the coded width and height in 32 bits: up to 2^31 - 16 it reads them,
// from 2^31 to 2^32 - 16 it refuses the SPS ("invalid width/height"), and at 2^28 macroblocks
// (a side of 0xFFFFFFF1 or more) the product wraps to 0 and it reads a wrong size without a
// complaint.
enum class GstH264 { kReads, kRefuses, kWrapsSilently };
GstH264 gst_h264_reading(const H264Request& r) {
  const uint64_t w = mbs(r.width()) * 16, h = mbs(r.height()) * 16;
  if (w >= (uint64_t{1} << 32) || h >= (uint64_t{1} << 32)) return GstH264::kWrapsSilently;
  if (w > 0x7FFFFFFF || h > 0x7FFFFFFF) return GstH264::kRefuses;
  return GstH264::kReads;
}
bool gst_accepts_h264(const H264Request& r) {
  return gst_h264_reading(r) == GstH264::kReads;
}

std::string describe(const H264Request& r) {
  return "h264 profile " + std::to_string(r.profile) + " level " + std::to_string(r.level) + " " +
         std::to_string(r.a3) + "," + std::to_string(r.a4) + " swap " + std::to_string(r.swap);
}

// The requests: every profile value x every level value at a few sizes; every width and every
// height from 1 to 2048 against fixed partners (profile, level and swap flag rotating); 16384;
// a seeded random sample up to FFmpeg's limit; and sizes beyond each parser's limit.
std::vector<H264Request> h264_requests() {
  const uint32_t profiles[] = {1, 4, 16, 0, 2, 66, 0xFFFFFFFFu};
  std::vector<uint32_t> levels;
  for (uint32_t l = 0; l <= 16; ++l) levels.push_back(l);
  levels.push_back(0xFFFFFFFFu);
  std::vector<std::pair<uint32_t, uint32_t>> combos;
  for (uint32_t p : profiles) {
    for (uint32_t l : levels) combos.emplace_back(p, l);
  }
  std::vector<H264Request> out;
  auto add = [&](uint32_t p, uint32_t l, uint32_t w, uint32_t h, uint32_t swap) {
    // With swap flag 1 the glue passes (height, width).
    out.push_back(swap == 1 ? H264Request{p, l, h, w, 1} : H264Request{p, l, w, h, swap});
  };
  const std::pair<uint32_t, uint32_t> sizes[] = {{176, 144}, {640, 480},    {1920, 1080},
                                                 {641, 481}, {1, 1},        {16384, 16384},
                                                 {320, 180}, {16896, 16896}};
  for (const auto& c : combos) {
    for (const auto& s : sizes) add(c.first, c.second, s.first, s.second, 0);
  }
  size_t i = 0;
  for (uint32_t d = 1; d <= 2048; ++d) {
    for (uint32_t partner : {1u, 480u, 2048u}) {
      for (int order = 0; order < 2; ++order, ++i) {
        const auto& c = combos[i % combos.size()];
        add(c.first, c.second, order ? partner : d, order ? d : partner,
            static_cast<uint32_t>(i % 3));  // swap flags 0, 1 and 2
      }
    }
  }
  std::mt19937 rng(5);
  for (int k = 0; k < 1500; ++k) {
    const auto& c = combos[rng() % combos.size()];
    add(c.first, c.second, 1 + static_cast<uint32_t>(rng() % 16896),
        1 + static_cast<uint32_t>(rng() % 16896), static_cast<uint32_t>(rng() % 2));
  }
  return out;
}

// Sizes beyond a parser's limit.
std::vector<H264Request> h264_beyond_limits() {
  return {{1, 11, 16897, 480, 0},
          {16, 11, 480, 16897, 0},
          {16, 11, 32753, 32753, 0},
          {1, 11, 16369, 262129, 0},
          {1, 11, 1048576, 480, 0},
          {16, 13, 2097152, 2097152, 0},
          {16, 11, 2147483632u, 16, 0},
          {16, 11, 2147483633u, 16, 0},
          {1, 11, 0xFFFFFFF0u, 0xFFFFFFF0u, 0},
          {16, 11, 0xFFFFFFFFu, 0xFFFFFFFFu, 0},
          {4, 3, 480, 4294967281u, 1}};
}

void check_h264_bytes(const H264Unit& u) {
  if (u.r.width() <= 16384 && u.r.height() <= 16384) {
    EXPECT_TRUE(zero_pairs(u.sps).empty()) << describe(u.r);
  } else {
    EXPECT_TRUE(valid_escapes(u.sps)) << describe(u.r);
  }
  EXPECT_TRUE(zero_pairs(u.pps).empty());
}

void check_h264_gst(const H264Unit& u, const H264Expect& e, const Parsed& g) {
  ASSERT_TRUE(g.ok) << describe(u.r);
  EXPECT_EQ(g.warnings, 0) << describe(u.r);
  EXPECT_EQ(mismatches(e.sps, g.fields), "") << describe(u.r);
  EXPECT_EQ(mismatches(e.pps, g.fields), "") << describe(u.r);
  // GStreamer fills the fields a PPS lacks with their inferred values.
  if (!e.pps_absent.empty()) {
    EXPECT_EQ(g.fields.at("transform_8x8_mode_flag"), 0) << describe(u.r);
  }
  EXPECT_EQ(g.display_width, e.display_width) << describe(u.r);
  EXPECT_EQ(g.display_height, e.display_height) << describe(u.r);
}

TEST_F(Conformance, H264BothParsersReadWhatWasWritten) {
  const auto t0 = std::chrono::steady_clock::now();
  const std::vector<H264Request> requests = h264_requests();
  std::vector<H264Unit> units;
  units.reserve(requests.size());
  for (const H264Request& r : requests) units.push_back(h264_write(r));

  // GStreamer, in-process, every unit.
  std::vector<Parsed> gst(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const H264Unit& u = units[i];
    check_h264_bytes(u);
    gst[i] = conformance::gst_parse_h264(u.sps, u.pps);
    ASSERT_TRUE(gst_accepts_h264(u.r));
    check_h264_gst(u, h264_expect(u.r), gst[i]);
  }

  // FFmpeg, many units per run.
  std::vector<std::vector<const Bytes*>> groups;
  for (const H264Unit& u : units) {
    ASSERT_TRUE(ffmpeg_accepts_h264(u.r)) << describe(u.r);
    groups.push_back({&u.sps, &u.pps});
  }
  const H264Unit sentinel = h264_write({1, 11, 640, 480, 0});
  std::string error;
  const auto traced = conformance::ffmpeg_trace_groups(
      kFfmpeg, "h264", temp_path(""), groups, {&sentinel.sps, &sentinel.pps}, 2000, jobs(), &error);
  ASSERT_EQ(error, "");
  for (size_t i = 0; i < units.size(); ++i) {
    const TracedUnit& sps = traced[i][0];
    const TracedUnit& pps = traced[i][1];
    ASSERT_EQ(sps.kind, "Sequence Parameter Set");
    ASSERT_EQ(pps.kind, "Picture Parameter Set");
    const H264Expect e = h264_expect(units[i].r);
    EXPECT_EQ(mismatches(e.sps, sps.fields), "") << describe(units[i].r);
    EXPECT_EQ(mismatches(e.pps, pps.fields), "") << describe(units[i].r);
    for (const std::string& name : e.pps_absent) {
      EXPECT_EQ(pps.fields.count(name), 0u) << name << " in " << describe(units[i].r);
    }
    // Picture size after cropping, from the traced fields (CropUnitX = CropUnitY = 2).
    const int64_t crop = sps["frame_cropping_flag"];
    const int64_t width =
        (sps["pic_width_in_mbs_minus1"] + 1) * 16 -
        (crop ? 2 * (sps["frame_crop_left_offset"] + sps["frame_crop_right_offset"]) : 0);
    const int64_t height =
        (sps["pic_height_in_map_units_minus1"] + 1) * 16 -
        (crop ? 2 * (sps["frame_crop_top_offset"] + sps["frame_crop_bottom_offset"]) : 0);
    EXPECT_EQ(width, e.display_width) << describe(units[i].r);
    EXPECT_EQ(height, e.display_height) << describe(units[i].r);
    EXPECT_EQ(disagreements(gst[i].fields, sps.fields), "") << describe(units[i].r);
    EXPECT_EQ(disagreements(gst[i].fields, pps.fields), "") << describe(units[i].r);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("H.264: %zu SPS+PPS pairs checked by GStreamer and by FFmpeg in %.1f s\n",
              units.size(), seconds);
}

TEST_F(Conformance, H264BeyondEachParsersLimit) {
  int ffmpeg_rejections = 0, gst_rejections = 0, gst_wraps = 0;
  for (const H264Request& r : h264_beyond_limits()) {
    const H264Unit u = h264_write(r);
    check_h264_bytes(u);
    const Parsed g = conformance::gst_parse_h264(u.sps, u.pps);
    switch (gst_h264_reading(r)) {
      case GstH264::kReads:
        check_h264_gst(u, h264_expect(r), g);
        break;
      case GstH264::kRefuses:
        EXPECT_FALSE(g.ok) << "GStreamer was expected to refuse " << describe(r);
        ++gst_rejections;
        break;
      case GstH264::kWrapsSilently:
        EXPECT_TRUE(g.ok) << describe(r);
        EXPECT_TRUE(g.display_width != h264_expect(r).display_width ||
                    g.display_height != h264_expect(r).display_height)
            << describe(r);
        ++gst_wraps;
        break;
    }
    const std::string path = temp_path("conformance_one.264");
    write_file(path, {&u.sps, &u.pps});
    const conformance::Trace t = conformance::ffmpeg_trace(kFfmpeg, "h264", path);
    if (ffmpeg_accepts_h264(r)) {
      EXPECT_TRUE(t.problems.empty()) << describe(r);
      EXPECT_EQ(t.units.size(), 2u) << describe(r);
    } else {
      // FFmpeg's coded-bitstream layer refuses more than 1056 macroblocks per side.
      EXPECT_FALSE(t.problems.empty()) << "FFmpeg was expected to refuse " << describe(r);
      ++ffmpeg_rejections;
    }
    std::remove(path.c_str());
  }
  std::printf(
      "H.264 beyond the limits: %d refused by FFmpeg, %d refused and %d misread by GStreamer, as "
      "expected\n",
      ffmpeg_rejections, gst_rejections, gst_wraps);
}

// Runs FFmpeg's H.264 decoder on a file at debug log level and returns what it printed.
std::string decoder_log(const std::string& path) {
  const std::string cmd = "'" + kFfmpeg + "' -hide_banner -nostdin -loglevel debug -f h264 -i '" +
                          path + "' -f null - 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n;
  while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p) pclose(p);
  return out;
}

// Main (profile value 4) is written with constraint_set0_flag and a CABAC PPS that ends after
// redundant_pic_cnt_present_flag, as Main's syntax does. A Main PPS that carried the High-profile
// fields (transform_8x8_mode_flag 1 and the two after it), as the CABAC PPS once did for Main
// too, is read by FFmpeg's decoder only up to them for such an SPS ("Current profile doesn't
// provide more RBSP data in PPS, skipping"), while other decoders read them (the far-end suite
// shows both). The unit written now leaves nothing to skip.
TEST_F(Conformance, H264MainProfilePpsAsFfmpegsDecoderReadsIt) {
  const H264Unit u = h264_write({4, 11, 640, 480, 0});
  const std::string path = temp_path("conformance_main.264");
  write_file(path, {&u.sps, &u.pps});
  EXPECT_EQ(decoder_log(path).find("doesn't provide more RBSP data"), std::string::npos);
  const Bytes main_pps_with_high_fields = {0x00, 0x00, 0x00, 0x01, 0x68, 0xea, 0x43, 0xcb};
  write_file(path, {&u.sps, &main_pps_with_high_fields});
  const std::string log = decoder_log(path);
  EXPECT_NE(log.find("Current profile doesn't provide more RBSP data in PPS, skipping"),
            std::string::npos)
      << log;
  const H264Unit high = h264_write({16, 11, 640, 480, 0});
  write_file(path, {&high.sps, &high.pps});
  EXPECT_EQ(decoder_log(path).find("doesn't provide more RBSP data"), std::string::npos);
  std::remove(path.c_str());
}

// FFmpeg's decoder refuses 16384x16384 by its own image-size limit ((width + 128) x
// (height + 128) below INT_MAX / 8), although its trace and GStreamer read the unit.
TEST_F(Conformance, H264LargestPictureAsFfmpegsDecoderReadsIt) {
  const H264Unit u = h264_write({1, 11, 16384, 16384, 0});
  const std::string path = temp_path("conformance_16384.264");
  write_file(path, {&u.sps, &u.pps});
  EXPECT_NE(decoder_log(path).find("Picture size 16384x16384 is invalid"), std::string::npos);
  const H264Unit smaller = h264_write({1, 11, 8192, 8192, 0});
  write_file(path, {&smaller.sps, &smaller.pps});
  EXPECT_EQ(decoder_log(path).find("Picture size 8192x8192 is invalid"), std::string::npos);
  std::remove(path.c_str());
}

// ------------------------------------------------------------------------------------------
// HEVC
// ------------------------------------------------------------------------------------------

struct HevcRequest {
  uint32_t level, a2, a3, swap;
  uint32_t width() const { return swap == 1 ? a3 : a2; }
  uint32_t height() const { return swap == 1 ? a2 : a3; }
};

std::string describe(const HevcRequest& r) {
  return "hevc level " + std::to_string(r.level) + " " + std::to_string(r.a2) + "," +
         std::to_string(r.a3) + " swap " + std::to_string(r.swap);
}

uint32_t coded(uint32_t d) {
  return d > 65520 ? 65520 : static_cast<uint32_t>((uint64_t{d} + 15) / 16 * 16);
}
uint32_t offset(uint32_t d) {
  return d > 65520 ? 0 : (coded(d) - d) / 2;
}

struct HevcExpect {
  Fields vps, sps, pps;
  int64_t display_width, display_height;
};

HevcExpect hevc_expect(const HevcRequest& r) {
  int level_idc = 93;
  const std::pair<uint32_t, int> table[] = {{2, 30},   {7, 60},   {8, 63},   {10, 90},  {11, 93},
                                            {13, 120}, {14, 123}, {16, 150}, {17, 153}, {22, 180}};
  for (const auto& t : table) {
    if (t.first == r.level) level_idc = t.second;
  }
  Fields ptl = {{"general_profile_space", 0},
                {"general_tier_flag", 0},
                {"general_profile_idc", 1},
                {"general_progressive_source_flag", 0},
                {"general_interlaced_source_flag", 0},
                {"general_non_packed_constraint_flag", 0},
                {"general_frame_only_constraint_flag", 0},
                {"general_level_idc", level_idc}};
  for (int i = 0; i < 32; ++i) {
    ptl["general_profile_compatibility_flag[" + std::to_string(i) + "]"] = (i == 1 || i == 2);
  }
  HevcExpect e;
  e.vps = ptl;
  e.vps.insert({{"vps_video_parameter_set_id", 0},
                {"vps_base_layer_internal_flag", 1},
                {"vps_base_layer_available_flag", 1},
                {"vps_max_layers_minus1", 0},
                {"vps_max_sub_layers_minus1", 0},
                {"vps_temporal_id_nesting_flag", 1},
                {"vps_sub_layer_ordering_info_present_flag", 1},
                {"vps_max_dec_pic_buffering_minus1[0]", 1},
                {"vps_max_num_reorder_pics[0]", 0},
                {"vps_max_latency_increase_plus1[0]", 0},
                {"vps_max_layer_id", 0},
                {"vps_num_layer_sets_minus1", 0},
                {"vps_timing_info_present_flag", 0}});
  const uint32_t w = r.width(), h = r.height();
  e.sps = ptl;
  e.sps.insert({{"sps_video_parameter_set_id", 0},
                {"sps_temporal_id_nesting_flag", 1},
                {"sps_seq_parameter_set_id", 0},
                {"chroma_format_idc", 1},
                {"pic_width_in_luma_samples", coded(w)},
                {"pic_height_in_luma_samples", coded(h)},
                {"conformance_window_flag", 1},
                {"conf_win_left_offset", 0},
                {"conf_win_right_offset", offset(w)},
                {"conf_win_top_offset", 0},
                {"conf_win_bottom_offset", offset(h)},
                {"bit_depth_luma_minus8", 0},
                {"bit_depth_chroma_minus8", 0},
                {"log2_max_pic_order_cnt_lsb_minus4", 4},
                {"sps_max_dec_pic_buffering_minus1[0]", 1},
                {"sps_max_num_reorder_pics[0]", 0},
                {"sps_max_latency_increase_plus1[0]", 0},
                {"log2_min_luma_coding_block_size_minus3", 1},
                {"log2_diff_max_min_luma_coding_block_size", 1},
                {"log2_min_luma_transform_block_size_minus2", 1},
                {"log2_diff_max_min_luma_transform_block_size", 1},
                {"max_transform_hierarchy_depth_inter", 1},
                {"max_transform_hierarchy_depth_intra", 0},
                {"scaling_list_enabled_flag", 0},
                {"amp_enabled_flag", 0},
                {"sample_adaptive_offset_enabled_flag", 1},
                {"pcm_enabled_flag", 0},
                {"num_short_term_ref_pic_sets", 1},
                {"num_negative_pics", 1},
                {"num_positive_pics", 0},
                {"long_term_ref_pics_present_flag", 0},
                {"sps_temporal_mvp_enabled_flag", 1},
                {"strong_intra_smoothing_enabled_flag", 1},
                {"vui_parameters_present_flag", 0},
                {"sps_extension_present_flag", 0}});
  e.pps = {{"pps_pic_parameter_set_id", 0},
           {"pps_seq_parameter_set_id", 0},
           {"dependent_slice_segments_enabled_flag", 0},
           {"output_flag_present_flag", 0},
           {"num_extra_slice_header_bits", 0},
           {"sign_data_hiding_enabled_flag", 1},
           {"cabac_init_present_flag", 0},
           {"init_qp_minus26", 0},
           {"constrained_intra_pred_flag", 0},
           {"transform_skip_enabled_flag", 0},
           {"cu_qp_delta_enabled_flag", 1},
           {"diff_cu_qp_delta_depth", 0},
           {"pps_cb_qp_offset", 0},
           {"pps_cr_qp_offset", 0},
           {"weighted_pred_flag", 0},
           {"weighted_bipred_flag", 0},
           {"tiles_enabled_flag", 0},
           {"entropy_coding_sync_enabled_flag", 0},
           {"pps_loop_filter_across_slices_enabled_flag", 1},
           {"deblocking_filter_control_present_flag", 1},
           {"deblocking_filter_override_enabled_flag", 1},
           {"pps_deblocking_filter_disabled_flag", 0},
           {"log2_parallel_merge_level_minus2", 3}};
  e.display_width = int64_t{w} + (w & 1);
  e.display_height = int64_t{h} + (h & 1);
  return e;
}

struct HevcUnit {
  HevcRequest r;
  Bytes vps, sps, pps;
};

HevcUnit hevc_write(const HevcRequest& r) {
  HevcUnit u{r, Bytes(VTPARAMGEN_HEVC_VPS_SIZE), Bytes(VTPARAMGEN_HEVC_SPS_MAX_SIZE),
             Bytes(VTPARAMGEN_HEVC_PPS_SIZE)};
  __VENC_DRV_PARAM_BS_BUF_T bs{};
  int size = 0;
  const auto level = static_cast<__VENC_DRV_VIDEO_LEVEL_T>(r.level);
  bs.buffer = u.vps.data();
  HEVC_EncodeVPS_SW(level, &bs, &size);
  u.vps.resize(static_cast<size_t>(size));
  bs.buffer = u.sps.data();
  HEVC_EncodeSPS_SW(level, r.a2, r.a3, r.swap, &bs, &size);
  u.sps.resize(static_cast<size_t>(size));
  bs.buffer = u.pps.data();
  HEVC_EncodePPS_SW(&bs, &size);
  u.pps.resize(static_cast<size_t>(size));
  return u;
}

// Both parsers: coded sizes from 1 to 16888.
bool parsers_accept_hevc(const HevcRequest& r) {
  return coded(r.width()) >= 1 && coded(r.width()) <= 16888 && coded(r.height()) >= 1 &&
         coded(r.height()) <= 16888;
}

void check_hevc_bytes(const HevcUnit& u) {
  // The only 00 00 0x of the units: the escapes in profile_tier_level.
  EXPECT_EQ(zero_pairs(u.vps), (std::vector<size_t>{12, 15, 18, 21}));
  EXPECT_EQ(zero_pairs(u.sps), (std::vector<size_t>{9, 12, 15, 18})) << describe(u.r);
  EXPECT_TRUE(zero_pairs(u.pps).empty());
}

std::vector<HevcRequest> hevc_requests() {
  std::vector<uint32_t> levels;
  for (uint32_t l = 0; l <= 23; ++l) levels.push_back(l);
  levels.push_back(0xFFFFFFFFu);
  std::vector<HevcRequest> out;
  auto add = [&](uint32_t l, uint32_t w, uint32_t h, uint32_t swap) {
    out.push_back(swap == 1 ? HevcRequest{l, h, w, 1} : HevcRequest{l, w, h, swap});
  };
  const std::pair<uint32_t, uint32_t> sizes[] = {{176, 144},   {640, 480},     {1280, 720},
                                                 {1920, 1080}, {1278, 718},    {1270, 710},
                                                 {1, 1},       {16880, 16880}, {16384, 16384}};
  for (uint32_t l : levels) {
    for (const auto& s : sizes) add(l, s.first, s.second, 0);
  }
  size_t i = 0;
  for (uint32_t d = 1; d <= 2048; ++d) {
    for (uint32_t partner : {1u, 720u, 2048u}) {
      for (int order = 0; order < 2; ++order, ++i) {
        add(levels[i % levels.size()], order ? partner : d, order ? d : partner,
            static_cast<uint32_t>(i % 3));
      }
    }
  }
  std::mt19937 rng(11);
  for (int k = 0; k < 1500; ++k) {
    add(levels[rng() % levels.size()], 1 + static_cast<uint32_t>(rng() % 16880),
        1 + static_cast<uint32_t>(rng() % 16880), static_cast<uint32_t>(rng() % 2));
  }
  return out;
}

void check_hevc_gst(const HevcUnit& u, const HevcExpect& e, const Parsed& g) {
  ASSERT_TRUE(g.ok) << describe(u.r);
  EXPECT_EQ(g.warnings, 0) << describe(u.r);
  EXPECT_EQ(mismatches(e.vps, g.fields), "") << describe(u.r);
  EXPECT_EQ(mismatches(e.sps, g.fields), "") << describe(u.r);
  EXPECT_EQ(mismatches(e.pps, g.fields), "") << describe(u.r);
  EXPECT_EQ(g.display_width, e.display_width) << describe(u.r);
  EXPECT_EQ(g.display_height, e.display_height) << describe(u.r);
}

TEST_F(Conformance, HevcBothParsersReadWhatWasWritten) {
  const auto t0 = std::chrono::steady_clock::now();
  const std::vector<HevcRequest> requests = hevc_requests();
  std::vector<HevcUnit> units;
  units.reserve(requests.size());
  for (const HevcRequest& r : requests) units.push_back(hevc_write(r));

  std::vector<Parsed> gst(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    ASSERT_TRUE(parsers_accept_hevc(units[i].r)) << describe(units[i].r);
    check_hevc_bytes(units[i]);
    gst[i] = conformance::gst_parse_hevc(units[i].vps, units[i].sps, units[i].pps);
    check_hevc_gst(units[i], hevc_expect(units[i].r), gst[i]);
  }

  // FFmpeg's HEVC trace holds a whole file's units in memory (several megabytes a set), so the
  // sets go 64 to a run.
  std::vector<std::vector<const Bytes*>> groups;
  for (const HevcUnit& u : units) groups.push_back({&u.vps, &u.sps, &u.pps});
  const HevcUnit sentinel = hevc_write({11, 1280, 720, 0});
  std::string error;
  const auto traced = conformance::ffmpeg_trace_groups(
      kFfmpeg, "hevc", temp_path(""), groups, {&sentinel.vps, &sentinel.sps, &sentinel.pps}, 64,
      jobs(), &error);
  ASSERT_EQ(error, "");
  for (size_t i = 0; i < units.size(); ++i) {
    const TracedUnit& vps = traced[i][0];
    const TracedUnit& sps = traced[i][1];
    const TracedUnit& pps = traced[i][2];
    ASSERT_EQ(vps.kind, "Video Parameter Set");
    ASSERT_EQ(sps.kind, "Sequence Parameter Set");
    ASSERT_EQ(pps.kind, "Picture Parameter Set");
    const HevcExpect e = hevc_expect(units[i].r);
    EXPECT_EQ(mismatches(e.vps, vps.fields), "") << describe(units[i].r);
    EXPECT_EQ(mismatches(e.sps, sps.fields), "") << describe(units[i].r);
    EXPECT_EQ(mismatches(e.pps, pps.fields), "") << describe(units[i].r);
    // Picture size after the conformance window (SubWidthC = SubHeightC = 2).
    EXPECT_EQ(sps["pic_width_in_luma_samples"] -
                  2 * (sps["conf_win_left_offset"] + sps["conf_win_right_offset"]),
              e.display_width)
        << describe(units[i].r);
    EXPECT_EQ(sps["pic_height_in_luma_samples"] -
                  2 * (sps["conf_win_top_offset"] + sps["conf_win_bottom_offset"]),
              e.display_height)
        << describe(units[i].r);
    EXPECT_EQ(disagreements(gst[i].fields, vps.fields), "") << describe(units[i].r);
    EXPECT_EQ(disagreements(gst[i].fields, sps.fields), "") << describe(units[i].r);
    EXPECT_EQ(disagreements(gst[i].fields, pps.fields), "") << describe(units[i].r);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("HEVC: %zu VPS+SPS+PPS sets checked by GStreamer and by FFmpeg in %.1f s\n",
              units.size(), seconds);
}

TEST_F(Conformance, HevcSizesNoLevelAdmitsAreRefusedByBoth) {
  // Width or height 0 (coded as 0), and coded sizes above 16888.
  const HevcRequest refused[] = {
      {11, 0, 720, 0},          {11, 720, 0, 0},     {11, 0, 0, 0},
      {11, 16881, 720, 0},      {22, 720, 16896, 0}, {22, 65520, 65520, 0},
      {11, 0xFFFFFFFFu, 16, 0}, {11, 16881, 1280, 1}};
  for (const HevcRequest& r : refused) {
    ASSERT_FALSE(parsers_accept_hevc(r));
    const HevcUnit u = hevc_write(r);
    check_hevc_bytes(u);
    const Parsed g = conformance::gst_parse_hevc(u.vps, u.sps, u.pps);
    EXPECT_FALSE(g.ok) << "GStreamer was expected to refuse " << describe(r);
    const std::string path = temp_path("conformance_one.265");
    write_file(path, {&u.vps, &u.sps, &u.pps});
    const conformance::Trace t = conformance::ffmpeg_trace(kFfmpeg, "hevc", path);
    EXPECT_FALSE(t.problems.empty()) << "FFmpeg was expected to refuse " << describe(r);
    std::remove(path.c_str());
  }
  // 16880 (16873 and up) is the largest side both read.
  const HevcUnit edge = hevc_write({11, 16873, 16880, 0});
  const Parsed g = conformance::gst_parse_hevc(edge.vps, edge.sps, edge.pps);
  check_hevc_gst(edge, hevc_expect(edge.r), g);
}

}  // namespace
