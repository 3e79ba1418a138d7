// vtparamgen inspect's input forms as engineers have them at hand: other encoders' streams whose
// codec is told from their NAL unit headers, hex dumps of the usual tools, streams of any
// length, containers and call captures. Every input is made in the test by the real tool.
#include <gtest/gtest.h>

#include <string>

#include "support/tool_run.h"

namespace {

using vtptest::run_program;
using vtptest::run_tool;
using vtptest::ScratchDir;
using vtptest::ToolRun;

// Encodes `frames` pictures of a test pattern with ffmpeg into `file` (raw stream or container,
// by its name).
bool encode(const ScratchDir& dir, const std::string& codec_args, int frames,
            const std::string& file, const std::string& size = "640x360") {
  return run_program(dir, "ffmpeg",
                     "-nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=" + size +
                         ":rate=25 -frames:v " + std::to_string(frames) + " -pix_fmt yuv420p " +
                         codec_args + " -y " + file)
             .status == 0;
}

std::string first_line(const std::string& s) {
  return s.substr(0, s.find('\n'));
}

// ---- The codec of a plain stream, from all its NAL unit headers -----------------------------

struct Stream {
  const char* what;
  const char* args;  // ffmpeg's encoder options
  const char* codec;
};

void PrintTo(const Stream& s, std::ostream* os) {
  *os << s.what;
}

class InspectCodecGuess : public ::testing::TestWithParam<Stream> {};

// x265 with three or more slices in the IDR picture writes as many IDR_N_LP units (nal_unit_type
// 20), whose first byte 0x28 reads as an H.264 PPS: more of them than VPS, SPS and PPS made the
// stream H.264 before. x264's slices must stay H.264.
TEST_P(InspectCodecGuess, IsTheEncodersCodec) {
  const Stream& s = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(encode(dir, s.args, 12, "in.bin"));
  const ToolRun r = run_tool(dir, "inspect in.bin");
  EXPECT_EQ(r.status, 0) << first_line(r.out) << "\n" << r.err;
  EXPECT_EQ(first_line(r.out), std::string("in.bin: annexb, ") + s.codec + ", " +
                                   first_line(r.out).substr(first_line(r.out).rfind(", ") + 2))
      << r.out.substr(0, 400);
  EXPECT_EQ(r.err.find("close guess"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, InspectCodecGuess,
    ::testing::Values(Stream{"x265_3_slices_idr_n_lp",
                             "-c:v libx265 -x265-params slices=3:bframes=0:log-level=error -f hevc",
                             "hevc"},
                      Stream{"x265_4_slices",
                             "-c:v libx265 -x265-params slices=4:log-level=error -f hevc", "hevc"},
                      Stream{"x265_8_slices",
                             "-c:v libx265 -x265-params slices=8:log-level=error -f hevc", "hevc"},
                      Stream{"x264_8_slices", "-c:v libx264 -x264-params slices=8 -f h264", "h264"},
                      Stream{"x264_baseline", "-c:v libx264 -profile:v baseline -f h264", "h264"}),
    [](const ::testing::TestParamInfo<Stream>& i) { return std::string(i.param.what); });

// --codec overrides the guess; headers that fit both codecs equally are read as one of them with
// a note on stderr that names what decided, which --codec silences.
TEST(InspectCodecGuess, CloseGuessIsSaidAndCodecOverrides) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(
      encode(dir, "-c:v libx265 -x265-params slices=4:log-level=error -f hevc", 6, "x265.265"));
  const ToolRun forced = run_tool(dir, "inspect --codec h264 x265.265");
  EXPECT_NE(first_line(forced.out).find(", h264, "), std::string::npos) << forced.out;
  // An HEVC SPS header (0x42 0x01) that H.264 reads as a data partition A, then an IDR_N_LP
  // header (0x28 0x01) that H.264 reads as a PPS: neither reading is ruled out.
  dir.write("both.txt",
            "42 01 01 01 60 00 00 03 00 00 03 00 00 03 00 00 03 00 5d a0\n"
            "28 01 af 18 80\n");
  const ToolRun guessed = run_tool(dir, "inspect both.txt");
  EXPECT_NE(guessed.err.find("a close guess ("), std::string::npos) << guessed.err;
  EXPECT_NE(guessed.err.find("--codec names the codec"), std::string::npos) << guessed.err;
  const ToolRun named = run_tool(dir, "inspect --codec hevc both.txt");
  EXPECT_EQ(named.err.find("close guess"), std::string::npos) << named.err;
  EXPECT_NE(first_line(named.out).find(", hevc, "), std::string::npos) << named.out;
}

}  // namespace
