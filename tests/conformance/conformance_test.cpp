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
#include "support/unit_expect.h"
#include "vtparamgen.h"
#include "vtparamgen_host.h"

namespace {

using conformance::Parsed;
using conformance::TracedUnit;
using vtptest::Fields;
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

using vtptest::h264_mbs;
using vtptest::H264Expect;

H264Expect h264_expect(const H264Request& r) {
  return vtptest::h264_expect(r.profile, r.level, r.width(), r.height());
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
  return h264_mbs(r.width()) <= 1056 && h264_mbs(r.height()) <= 1056;
}
// GStreamer computes the coded width and height in 32 bits: up to 2^31 - 16 it reads them,
// from 2^31 to 2^32 - 16 it refuses the SPS ("invalid width/height"), and at 2^28 macroblocks
// (a side of 0xFFFFFFF1 or more) the product wraps to 0 and it reads a wrong size without a
// complaint.
enum class GstH264 { kReads, kRefuses, kWrapsSilently };
GstH264 gst_h264_reading(const H264Request& r) {
  const uint64_t w = h264_mbs(r.width()) * 16, h = h264_mbs(r.height()) * 16;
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
  return vtptest::run_command(cmd).out;
}

// Main (profile value 4) is written with constraint_set1_flag alone and a CABAC PPS that ends after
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

using vtptest::HevcExpect;

HevcExpect hevc_expect(const HevcRequest& r) {
  return vtptest::hevc_expect(r.level, r.width(), r.height());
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
  return vtptest::hevc_parsers_read(r.width(), r.height());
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
