// Far-end decode of H.264 calls: the library's SPS and PPS, followed by the stand-in encoder's
// slices, decoded by FFmpeg's decoder and by OpenH264's. Each decoder must output exactly the
// pictures sent, byte for byte, at the size the call asked for (odd sides rounded up as far as
// the cropping allows), and log no error or warning on the way.
#include <gtest/gtest.h>

#include <string>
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
using far_end::Picture;
using far_end::TransformSizeFlag;
using vtptest::Bytes;

struct Call {
  uint32_t profile;
  uint32_t level;
  uint32_t width;
  uint32_t height;
  uint32_t swap;
};

std::string describe(const Call& c) {
  return vtptest::format("profile %u level %u %ux%u swap %u", c.profile, c.level, c.width, c.height,
                         c.swap);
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

// The picture size a far end shows for a call: each side rounded up to whole macroblocks, less
// the cropping, which comes in pairs of samples (so an odd side shows one sample more).
std::pair<uint32_t, uint32_t> shown_size(const Call& c) {
  const uint32_t w = c.swap == 1 ? c.height : c.width;
  const uint32_t h = c.swap == 1 ? c.width : c.height;
  auto side = [](uint32_t s) {
    const uint32_t coded = (s + 15) / 16 * 16;
    return coded - (coded - s) / 2 * 2;
  };
  return {side(w), side(h)};
}

H264Stream stream_for(const Units& u, const H264StreamOptions& options) {
  H264Stream s;
  std::string why;
  EXPECT_TRUE(far_end::write_h264_stream(u.sps, u.pps, options, s, why)) << why;
  return s;
}

// Every picture sent came out, equal to the expected one, and the decoder said nothing.
testing::AssertionResult decoded_exactly(const char* decoder, const Decoded& d, const H264Stream& s,
                                         std::pair<uint32_t, uint32_t> size) {
  if (!d.clean()) return testing::AssertionFailure() << decoder << " reported:\n" << d.report();
  if (d.pictures.size() != s.expected.size()) {
    return testing::AssertionFailure()
           << decoder << " output " << d.pictures.size() << " pictures of " << s.expected.size();
  }
  for (size_t i = 0; i < d.pictures.size(); ++i) {
    if (d.pictures[i].width != size.first || d.pictures[i].height != size.second) {
      return testing::AssertionFailure()
             << decoder << " picture " << i << " is " << d.pictures[i].width << "x"
             << d.pictures[i].height << ", the call asked for " << size.first << "x" << size.second;
    }
    const std::string diff = far_end::picture_difference(s.expected[i], d.pictures[i]);
    if (!diff.empty()) {
      return testing::AssertionFailure() << decoder << " picture " << i << ": " << diff;
    }
  }
  return testing::AssertionSuccess();
}

TEST(FarEndH264, Smoke) {
  for (uint32_t profile : {1u, 4u, 16u}) {
    for (H264Content content : {H264Content::kPcmThenSkipped, H264Content::kIntra4x4}) {
      const Call c{profile, 11, 177, 145, 0};
      const Units u = units_of(c);
      H264StreamOptions o;
      o.content = content;
      const H264Stream s = stream_for(u, o);
      SCOPED_TRACE(describe(c) + (content == H264Content::kIntra4x4 ? " intra4x4" : " pcm"));
      EXPECT_TRUE(
          decoded_exactly("FFmpeg", far_end::decode_with_ffmpeg(s.access_units), s, shown_size(c)));
      EXPECT_TRUE(decoded_exactly("OpenH264", far_end::decode_with_openh264(s.access_units), s,
                                  shown_size(c)));
    }
  }
}

}  // namespace
