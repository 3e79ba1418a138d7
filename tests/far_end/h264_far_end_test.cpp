// Far-end decode of H.264 calls: the library's SPS and PPS, followed by the stand-in encoder's
// slices, decoded in-process by FFmpeg's decoder and by OpenH264's. Each decoder must output
// exactly the pictures sent, byte for byte, at the size the call asked for (odd sides rounded up
// as far as the cropping allows), and log no error or warning on the way.
//
// What the decoders show beyond the parse-back suite:
//  - OpenH264 checks a stream against the limits of its level_idc (H.264 Table A-1) and warns,
//    then decodes anyway: the sweep names each limit a call exceeds and asserts the warning.
//    FFmpeg checks none of them.
//  - The PPS's two default reference indices meet an SPS with one reference frame: P slices
//    must override them (num_ref_idx_active_override_flag), or FFmpeg reports the missing
//    reference (see ReferenceIndices).
//  - A Main SPS with a PPS that carries transform_8x8_mode_flag cannot be right at both far
//    ends (see MainPairing); the library's Main PPS no longer carries it.
//  - The VUI's max_num_reorder_frames 1 costs a picture of latency (see OutputLatency).
// OpenH264 decodes every profile value written here (Baseline, Main, High and the unsupported
// values written as High): it refuses none.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "far_end/h264_decoders.h"
#include "far_end/h264_stream.h"
#include "support/test_support.h"
#include "vtparamgen.h"

namespace {

using far_end::Decoded;
using far_end::H264Content;
using far_end::H264Stream;
using far_end::H264StreamOptions;
using far_end::TransformSizeFlag;
using vtptest::Bytes;

struct Call {
  uint32_t profile;
  uint32_t level;
  uint32_t width;
  uint32_t height;
  uint32_t swap;
  uint32_t coded_width() const { return swap == 1 ? height : width; }
  uint32_t coded_height() const { return swap == 1 ? width : height; }
};

std::string describe(const Call& c) {
  return vtptest::format("profile %u, level %u, %ux%u, swap %u", c.profile, c.level, c.width,
                         c.height, c.swap);
}

struct Units {
  Bytes sps, pps;
};

Units units_of(const Call& c) {
  vtptest::LogCapture quiet;  // the writers' information lines are not this suite's subject
  Units u;
  vtptest::OutBuffer sps(0, 64), pps(0, 16);
  int size = 0;
  H264_EncodeSPS_SW(static_cast<__VENC_DRV_H264_VIDEO_PROFILE_T>(c.profile),
                    static_cast<__VENC_DRV_VIDEO_LEVEL_T>(c.level), c.width, c.height, c.swap,
                    &sps.bs, &size);
  u.sps = sps.head(size);
  H264_EncodePPS_SW(static_cast<__VENC_DRV_H264_VIDEO_PROFILE_T>(c.profile), &pps.bs, &size);
  u.pps = pps.head(size);
  return u;
}

// The side a far end shows for a requested side: whole macroblocks less the cropping, which
// comes in pairs of samples, so an odd side shows one sample more (1 -> 2, 177 -> 178).
uint32_t shown_side(uint32_t side) {
  const uint32_t coded = (side + 15) / 16 * 16;
  return coded - (coded - side) / 2 * 2;
}

H264Stream stream_for(const Units& u, const H264StreamOptions& options) {
  H264Stream s;
  std::string why;
  EXPECT_TRUE(far_end::write_h264_stream(u.sps, u.pps, options, s, why)) << why;
  return s;
}

H264StreamOptions content(H264Content c) {
  H264StreamOptions o;
  o.content = c;
  return o;
}

// Every picture sent came out, equal to the expected one, at the size the call asked for.
testing::AssertionResult pictures_match(const char* decoder, const Decoded& d, const H264Stream& s,
                                        const Call& c) {
  if (d.pictures.size() != s.expected.size()) {
    return testing::AssertionFailure() << decoder << " output " << d.pictures.size()
                                       << " pictures of " << s.expected.size() << "\n"
                                       << d.report();
  }
  const uint32_t w = shown_side(c.coded_width()), h = shown_side(c.coded_height());
  for (size_t i = 0; i < d.pictures.size(); ++i) {
    if (d.pictures[i].width != w || d.pictures[i].height != h) {
      return testing::AssertionFailure()
             << decoder << " picture " << i << " is " << d.pictures[i].width << "x"
             << d.pictures[i].height << ", the call asked for " << w << "x" << h;
    }
    const std::string diff = far_end::picture_difference(s.expected[i], d.pictures[i]);
    if (!diff.empty()) {
      return testing::AssertionFailure() << decoder << " picture " << i << ": " << diff;
    }
  }
  return testing::AssertionSuccess();
}

// ... and the decoder reported nothing.
testing::AssertionResult decoded_exactly(const char* decoder, const Decoded& d, const H264Stream& s,
                                         const Call& c) {
  if (!d.clean()) return testing::AssertionFailure() << decoder << " reported:\n" << d.report();
  return pictures_match(decoder, d, s, c);
}

// A concealed picture is often flat; no expected picture is.
bool flat(const far_end::Picture& p) {
  return std::all_of(p.y.begin(), p.y.end(), [&](uint8_t v) { return v == p.y[0]; });
}

bool reported(const Decoded& d, const std::string& text) {
  auto has = [&](const std::string& line) { return line.find(text) != std::string::npos; };
  return std::any_of(d.errors.begin(), d.errors.end(), has) ||
         std::any_of(d.warnings.begin(), d.warnings.end(), has);
}

// ---------------------------------------------------------------------------------------------
// Level limits that OpenH264 checks, from H.264 Table A-1: MaxFS (frame size in macroblocks),
// MaxDpbMbs, and the side limit sqrt(8 * MaxFS) macroblocks.
// ---------------------------------------------------------------------------------------------

struct LevelLimits {
  uint32_t level;  // the driver's level value
  uint32_t max_fs;
  uint32_t max_dpb_mbs;
};

constexpr LevelLimits kLevelLimits[] = {
    {2, 99, 396},       // 1
    {3, 99, 396},       // 1b
    {4, 396, 900},      // 1.1
    {5, 396, 2376},     // 1.2
    {6, 396, 2376},     // 1.3
    {7, 396, 2376},     // 2
    {8, 792, 4752},     // 2.1
    {9, 1620, 8100},    // 2.2
    {10, 1620, 8100},   // 3
    {11, 3600, 18000},  // 3.1
    {12, 5120, 20480},  // 3.2
    {13, 8192, 32768},  // 4
    {14, 8192, 32768},  // 4.1
};

const LevelLimits& limits_of(uint32_t level) {
  for (const LevelLimits& l : kLevelLimits) {
    if (l.level == level) return l;
  }
  ADD_FAILURE() << "no limits for level value " << level;
  return kLevelLimits[0];
}

// The warnings OpenH264 gives for a call's SPS, one per limit the picture exceeds.
std::set<std::string> openh264_level_warnings(const Call& c) {
  const LevelLimits& l = limits_of(c.level);
  const uint32_t w = (c.coded_width() + 15) / 16, h = (c.coded_height() + 15) / 16;
  std::set<std::string> out;
  if (w * h > l.max_fs) out.insert("the total count of mb exceeds the level limits!");
  if (w * w > 8 * l.max_fs) out.insert("the pic_width_in_mbs exceeds the level limits!");
  if (h * h > 8 * l.max_fs) out.insert("the pic_height_in_mbs exceeds the level limits!");
  // max_num_ref_frames is 1: the DPB of the level must hold one frame.
  if (l.max_dpb_mbs / (w * h) < 1) out.insert("max_num_ref_frames exceeds level limits!");
  return out;
}

// OpenH264's warnings without its "[OpenH264] this = 0x..., Warning:" prefix.
std::set<std::string> warning_texts(const Decoded& d) {
  std::set<std::string> out;
  for (const std::string& w : d.warnings) {
    const size_t at = w.find("Warning:");
    std::string text = at == std::string::npos ? w : w.substr(at + 8);
    text.erase(0, text.find_first_not_of(' '));
    out.insert(text);
  }
  return out;
}

std::string joined(const std::set<std::string>& s) {
  std::string out;
  for (const std::string& t : s) out += "\n  " + t;
  return out.empty() ? " (none)" : out;
}

// ---------------------------------------------------------------------------------------------
// The sweep: every profile value x level 1 to 4.1 x the call sizes and odd sizes x swap flag,
// both streams, both decoders. One test per profile and level, so that CTest runs them side
// by side.
// ---------------------------------------------------------------------------------------------

struct Size {
  uint32_t width, height;
};
constexpr Size kCallSizes[] = {{176, 144},  {320, 240},  {352, 288},   {640, 480},   {480, 640},
                               {1280, 720}, {720, 1280}, {1920, 1080}, {1080, 1920}, {854, 480},
                               {177, 145},  {1, 1},      {15, 17},     {33, 31}};
// Baseline, Main, High, and an unsupported value (written as High).
constexpr uint32_t kProfiles[] = {1, 4, 16, 2};

class Sweep : public testing::TestWithParam<std::tuple<uint32_t, uint32_t>> {};

TEST_P(Sweep, EveryCallSizeDecodesAtBothFarEnds) {
  const uint32_t profile = std::get<0>(GetParam()), level = std::get<1>(GetParam());
  size_t streams = 0, pictures = 0, warned = 0;
  for (const Size& size : kCallSizes) {
    for (uint32_t swap : {0u, 1u}) {
      const Call c{profile, level, size.width, size.height, swap};
      const Units u = units_of(c);
      const std::set<std::string> limits = openh264_level_warnings(c);
      for (H264Content what : {H264Content::kPcmThenSkipped, H264Content::kIntra4x4}) {
        SCOPED_TRACE(describe(c) +
                     (what == H264Content::kIntra4x4 ? ", intra 4x4" : ", I_PCM then P_Skip"));
        const H264Stream s = stream_for(u, content(what));
        EXPECT_FALSE(flat(s.expected[0]));
        EXPECT_TRUE(decoded_exactly("FFmpeg", far_end::decode_with_ffmpeg(s.access_units), s, c));
        const Decoded o = far_end::decode_with_openh264(s.access_units);
        // A picture beyond its level's limits: OpenH264 names each limit, then decodes.
        EXPECT_TRUE(o.errors.empty()) << o.report();
        EXPECT_EQ(warning_texts(o), limits)
            << "OpenH264 warned:" << joined(warning_texts(o)) << "\nexpected:" << joined(limits);
        EXPECT_TRUE(pictures_match("OpenH264", o, s, c));
        streams += 1;
        pictures += s.expected.size();
        warned += limits.empty() ? 0 : 1;
      }
    }
  }
  std::printf(
      "profile %u level %u: %zu streams, %zu pictures, each decoded by FFmpeg and by OpenH264; "
      "%zu streams beyond their level's limits\n",
      profile, level, streams, pictures, warned);
}

std::string sweep_name(const testing::TestParamInfo<std::tuple<uint32_t, uint32_t>>& info) {
  return "profile" + std::to_string(std::get<0>(info.param)) + "_level" +
         std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(FarEndH264, Sweep,
                         testing::Combine(testing::ValuesIn(kProfiles), testing::Range(2u, 15u)),
                         sweep_name);

// The level-limit table above predicts OpenH264's warnings; one call within its level and one
// beyond every limit at once show that the prediction can tell them apart.
TEST(FarEndH264LevelLimits, OpenH264WarnsExactlyForTheLimitsExceeded) {
  EXPECT_TRUE(openh264_level_warnings({1, 11, 640, 480, 0}).empty());
  EXPECT_EQ(openh264_level_warnings({1, 2, 1920, 1080, 0}).size(), 4u);
  const Call beyond{16, 2, 1920, 1080, 0};  // level 1: 99 macroblocks, 8160 sent
  const H264Stream s = stream_for(units_of(beyond), content(H264Content::kPcmThenSkipped));
  const Decoded o = far_end::decode_with_openh264(s.access_units);
  EXPECT_EQ(warning_texts(o), openh264_level_warnings(beyond));
  EXPECT_TRUE(pictures_match("OpenH264", o, s, beyond));
}

// ---------------------------------------------------------------------------------------------
// The Main pairing: a Main SPS with the High-profile PPS (transform_8x8_mode_flag 1), as the
// library wrote it before, against the Main PPS it writes now.
// ---------------------------------------------------------------------------------------------

const Bytes kMainPpsWithHighFields = vtptest::hex("00 00 00 01 68 ea 43 cb");

struct PairingCase {
  const char* what;
  bool main_pps_with_high_fields;  // false: the library's Main PPS
  TransformSizeFlag flag;
  const char* ffmpeg_fault;    // nullptr: FFmpeg decodes the picture exactly
  const char* openh264_fault;  // nullptr: OpenH264 decodes the picture exactly
};

void PrintTo(const PairingCase& p, std::ostream* os) {
  *os << p.what;
}

class MainPairing : public testing::TestWithParam<PairingCase> {};

TEST_P(MainPairing, IntraMacroblocksAtBothFarEnds) {
  const PairingCase& p = GetParam();
  const Call c{4, 11, 640, 480, 0};
  Units u = units_of(c);
  EXPECT_EQ(u.pps.size(), 8u);
  if (p.main_pps_with_high_fields) u.pps = kMainPpsWithHighFields;
  H264StreamOptions o = content(H264Content::kIntra4x4);
  o.transform_size_flag = p.flag;
  const H264Stream s = stream_for(u, o);
  const Decoded f = far_end::decode_with_ffmpeg(s.access_units);
  const Decoded h = far_end::decode_with_openh264(s.access_units);
  if (p.ffmpeg_fault == nullptr) {
    EXPECT_TRUE(decoded_exactly("FFmpeg", f, s, c));
  } else {
    EXPECT_TRUE(reported(f, p.ffmpeg_fault)) << f.report();
    EXPECT_FALSE(pictures_match("FFmpeg", f, s, c));
  }
  if (p.openh264_fault == nullptr) {
    EXPECT_TRUE(decoded_exactly("OpenH264", h, s, c));
  } else {
    EXPECT_TRUE(reported(h, p.openh264_fault)) << h.report();
    EXPECT_FALSE(pictures_match("OpenH264", h, s, c));
  }
}

INSTANTIATE_TEST_SUITE_P(
    FarEndH264, MainPairing,
    testing::Values(
        // FFmpeg skips the High-profile fields for a Main SPS; OpenH264 reads them and then
        // expects transform_size_8x8_flag, which a Main encoder does not write.
        PairingCase{"before_main_encoder", true, TransformSizeFlag::kAsTheProfileDoes, nullptr,
                    "DecodeCurrentAccessUnit() failed"},
        // Written for OpenH264's reading, the flag desynchronises FFmpeg's ("top block
        // unavailable for requested intra mode -1", then "error while decoding MB 2 0").
        PairingCase{"before_flag_written", true, TransformSizeFlag::kWheneverThePpsSetsIt,
                    "error while decoding MB", nullptr},
        // The library's Main PPS has no transform_8x8_mode_flag: one reading at both ends.
        PairingCase{"after_main_encoder", false, TransformSizeFlag::kAsTheProfileDoes, nullptr,
                    nullptr}),
    vtptest::WhatName{});

// ---------------------------------------------------------------------------------------------
// Reference indices: the PPS's default is two, the SPS has one reference frame.
// ---------------------------------------------------------------------------------------------

class ReferenceIndices : public testing::TestWithParam<uint32_t> {};

TEST_P(ReferenceIndices, PSlicesOverrideThePpsDefault) {
  const Call c{GetParam(), 11, 352, 288, 0};
  const Units u = units_of(c);
  H264StreamOptions o = content(H264Content::kPcmThenSkipped);
  const H264Stream s = stream_for(u, o);
  EXPECT_TRUE(decoded_exactly("FFmpeg", far_end::decode_with_ffmpeg(s.access_units), s, c));
  EXPECT_TRUE(decoded_exactly("OpenH264", far_end::decode_with_openh264(s.access_units), s, c));
  // Left at the PPS's default, the second index of each P slice has no picture behind it.
  // OpenH264 says nothing; FFmpeg reports it on every P picture.
  o.override_num_ref_idx = false;
  const H264Stream d = stream_for(u, o);
  const Decoded f = far_end::decode_with_ffmpeg(d.access_units);
  EXPECT_TRUE(reported(f, "Missing reference picture")) << f.report();
  EXPECT_EQ(f.errors.size(), d.access_units.size() - 1) << f.report();
  EXPECT_TRUE(decoded_exactly("OpenH264", far_end::decode_with_openh264(d.access_units), d, c));
}

INSTANTIATE_TEST_SUITE_P(FarEndH264, ReferenceIndices, testing::Values(1u, 4u, 16u),
                         [](const testing::TestParamInfo<uint32_t>& row) {
                           return "profile" + std::to_string(row.param);
                         });

// ---------------------------------------------------------------------------------------------
// Output latency: the VUI's bitstream restriction announces max_num_reorder_frames 1, although
// no picture of a call is ever reordered. FFmpeg's decoder takes the announcement and holds
// one picture back at every profile; OpenH264 holds one back for Main and High and none for
// Baseline. Each held picture comes out at the next access unit (or the flush at the end): one
// picture of delay at such a far end.
// ---------------------------------------------------------------------------------------------

struct LatencyCase {
  uint32_t profile;
  size_t ffmpeg_held;
  size_t openh264_held;
};

void PrintTo(const LatencyCase& l, std::ostream* os) {
  *os << "profile value " << l.profile;
}

class OutputLatency : public testing::TestWithParam<LatencyCase> {};

TEST_P(OutputLatency, PicturesHeldUntilTheNextAccessUnit) {
  const LatencyCase& l = GetParam();
  const Call c{l.profile, 11, 352, 288, 0};
  H264StreamOptions o = content(H264Content::kPcmThenSkipped);
  o.p_pictures = 4;
  const H264Stream s = stream_for(units_of(c), o);
  const Decoded f = far_end::decode_with_ffmpeg(s.access_units);
  const Decoded h = far_end::decode_with_openh264(s.access_units);
  EXPECT_TRUE(decoded_exactly("FFmpeg", f, s, c));
  EXPECT_TRUE(decoded_exactly("OpenH264", h, s, c));
  EXPECT_EQ(s.access_units.size() - f.pictures_before_flush, l.ffmpeg_held);
  EXPECT_EQ(s.access_units.size() - h.pictures_before_flush, l.openh264_held);
}

INSTANTIATE_TEST_SUITE_P(FarEndH264, OutputLatency,
                         testing::Values(LatencyCase{1, 1, 0}, LatencyCase{4, 1, 1},
                                         LatencyCase{16, 1, 1}),
                         [](const testing::TestParamInfo<LatencyCase>& row) {
                           return "profile" + std::to_string(row.param.profile);
                         });

// ---------------------------------------------------------------------------------------------
// The stand-in's own traps: a decoder that conceals a damaged picture must not pass.
// ---------------------------------------------------------------------------------------------

// A stream damaged on purpose (a PCM sample changed after the expected picture was taken)
// fails at both decoders: neither decodes nor conceals its way back to the expected picture.
TEST(FarEndH264Checks, ADamagedStreamFailsAtBothDecoders) {
  const Call c{16, 11, 176, 144, 0};
  for (H264Content what : {H264Content::kPcmThenSkipped, H264Content::kIntra4x4}) {
    H264Stream s = stream_for(units_of(c), content(what));
    std::vector<uint8_t>& idr = s.access_units[0];
    idr[idr.size() / 2] ^= 0x10;  // inside the I_PCM samples of the first picture
    EXPECT_FALSE(decoded_exactly("FFmpeg", far_end::decode_with_ffmpeg(s.access_units), s, c));
    EXPECT_FALSE(decoded_exactly("OpenH264", far_end::decode_with_openh264(s.access_units), s, c));
  }
}

}  // namespace
