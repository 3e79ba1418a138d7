// vtparamgen splice as a person runs it: the far-end stand-in encoders' slices, made for the
// library's units, fit them at the call sizes; real encoders' slices (libx264, libx265 through
// ffmpeg, OpenH264 through GStreamer) do not, for the elements named; the spliced stream and
// the exit statuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "far_end/h264_stream.h"
#include "far_end/hevc_stream.h"
#include "support/annexb_units.h"
#include "support/cabac_zero_words.h"
#include "support/tool_run.h"
#include "support/unit_builder.h"

namespace {

using vtptest::run_program;
using vtptest::run_tool;
using vtptest::ScratchDir;
using vtptest::ToolRun;

std::vector<std::string> split(const std::string& s) {
  return vtptest::split_units(s);
}

std::vector<uint8_t> annexb(const std::string& nal) {
  const std::string unit = std::string("\0\0\0\1", 4) + nal;
  return std::vector<uint8_t>(unit.begin(), unit.end());
}

struct Call {
  const char* codec;
  const char* options;  // of h264 / hevc
};

void PrintTo(const Call& c, std::ostream* os) {
  *os << c.codec << " " << c.options;
}

// The library's units of the call, written by the tool.
std::vector<std::string> library_units(const ScratchDir& dir, const Call& c) {
  const ToolRun r =
      run_tool(dir, std::string(c.codec) + " " + c.options + " --format annexb -o lib -q");
  EXPECT_EQ(r.status, 0) << r.err;
  return split(dir.read("lib"));
}

// The stand-in encoder's stream for the library's units of the call.
std::string stand_in_stream(const ScratchDir& dir, const Call& c) {
  const std::vector<std::string> lib = library_units(dir, c);
  std::string why, out;
  if (std::string(c.codec) == "h264") {
    EXPECT_EQ(lib.size(), 2u);
    far_end::H264StreamOptions o;
    o.content = far_end::H264Content::kIntra4x4;
    far_end::H264Stream s;
    EXPECT_TRUE(far_end::write_h264_stream(annexb(lib[0]), annexb(lib[1]), o, s, why)) << why;
    for (const auto& au : s.access_units) out.append(au.begin(), au.end());
    return out;
  }
  EXPECT_EQ(lib.size(), 3u);
  far_end::HevcParameterSets ps;
  ps.vps = annexb(lib[0]);
  ps.sps = annexb(lib[1]);
  ps.pps = annexb(lib[2]);
  far_end::HevcStreamOptions o;
  o.pictures = 4;
  o.idr_period = 2;
  far_end::HevcStream s;
  EXPECT_TRUE(far_end::encode_hevc_stream(ps, o, s, why)) << why;
  const auto joined = s.joined();
  return std::string(joined.begin(), joined.end());
}

// The call's options with the picture size 352x288 in place of the call's.
std::string other_size(std::string options) {
  const size_t at = options.find("--size ") + 7;
  options.replace(
      at,
      options.find(' ', at) == std::string::npos ? std::string::npos : options.find(' ', at) - at,
      "352x288");
  return options;
}

class SpliceStandIn : public ::testing::TestWithParam<Call> {};

// Slices coded for the library's units fit them: nothing differs, every header reads clean
// under them, and every decoder outputs the same pictures from both streams.
TEST_P(SpliceStandIn, SlicesMadeForTheLibrarysUnitsFit) {
  const Call& c = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("in", stand_in_stream(dir, c));
  const ToolRun r = run_tool(dir, std::string("splice ") + c.codec + " in " + c.options);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("no element the slices depend on differs from the encoder's"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("every header read, no rule the checker knows is broken"), std::string::npos)
      << r.out;
  const char* second = std::string(c.codec) == "h264" ? "OpenH264" : "libde265";
  for (const std::string& decoder : {std::string("FFmpeg"), std::string(second)}) {
    const size_t at = r.out.find("  " + decoder + " ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_NE(line.find(": the same "), std::string::npos) << line;
    EXPECT_EQ(line.find(" 0 pictures"), std::string::npos) << line;
  }
  EXPECT_NE(r.out.find("fit: the slices fit the library's units"), std::string::npos) << r.out;
}

// The same slices against another call's units: the picture size differs, and splice says so.
TEST_P(SpliceStandIn, SlicesOfAnotherSizeDoNotFit) {
  const Call& c = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("in", stand_in_stream(dir, c));
  const ToolRun r =
      run_tool(dir, std::string("splice ") + c.codec + " in " + other_size(c.options));
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const char* element = std::string(c.codec) == "h264" ? "SPS pic_width_in_mbs_minus1"
                                                       : "SPS pic_width_in_luma_samples";
  EXPECT_NE(r.out.find(element), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the slices do not fit the picture"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("do not fit:"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SpliceStandIn,
    ::testing::Values(Call{"h264", "--profile baseline --size 160x120"},
                      Call{"h264", "--profile main --size 640x480"},
                      Call{"h264", "--profile high --level 4 --size 1920x1080"},
                      Call{"hevc", "--size 160x120"}, Call{"hevc", "--size 1280x720"},
                      Call{"hevc", "--level 5.1 --size 3840x2160"}),
    [](const ::testing::TestParamInfo<Call>& i) {
      std::string s = std::string(i.param.codec) + "_" + std::to_string(i.index);
      return s;
    });

// ---- Real encoders ------------------------------------------------------------------------------

struct Encoder {
  const char* what;
  const char* codec;
  const char* program;
  std::string args;  // writes "in"
  const char* call;  // the call's options
  // Lines of the listing that name why the slices do not fit.
  std::vector<std::string> listed;
};

void PrintTo(const Encoder& e, std::ostream* os) {
  *os << e.what;
}

std::string ffmpeg(const char* size, const char* codec_args, int frames = 8) {
  return std::string("-y -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=") + size +
         ":rate=30 -frames:v " + std::to_string(frames) + " -pix_fmt yuv420p " + codec_args + " in";
}

class SpliceRealEncoder : public ::testing::TestWithParam<Encoder> {};

TEST_P(SpliceRealEncoder, SlicesDoNotFitForTheElementsNamed) {
  const Encoder& e = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun enc = run_program(dir, e.program, e.args);
  ASSERT_EQ(enc.status, 0) << enc.err;
  const ToolRun r = run_tool(dir, std::string("splice ") + e.codec + " in " + e.call);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  for (const std::string& l : e.listed)
    EXPECT_NE(r.out.find(l), std::string::npos) << l << "\n" << r.out;
  EXPECT_NE(r.out.find("do not fit:"), std::string::npos) << r.out;
  // The encoder's own stream decodes cleanly: what differs is the splice's doing.
  EXPECT_EQ(r.out.find("the encoder's stream itself"), std::string::npos) << r.out;
}

const std::string kFrameNum =
    "SPS log2_max_frame_num_minus4            encoder 0, library 12: frame_num is 4 bits in the "
    "slices and the library's SPS reads 16: every slice header is misread";

INSTANTIATE_TEST_SUITE_P(
    Streams, SpliceRealEncoder,
    ::testing::Values(
        Encoder{"x264_baseline_vga",
                "h264",
                "ffmpeg",
                ffmpeg("640x480", "-c:v libx264 -profile:v baseline -f h264"),
                "--profile baseline --size 640x480",
                {kFrameNum,
                 "SPS pic_order_cnt_type                   encoder 2, library 0: the slices carry "
                 "no picture order count element and the library's SPS reads pic_order_cnt_lsb"}},
        Encoder{"x264_main_qqvga",
                "h264",
                "ffmpeg",
                ffmpeg("160x120", "-c:v libx264 -profile:v main -f h264"),
                "--profile main --size 160x120",
                {"SPS log2_max_pic_order_cnt_lsb_minus4"}},
        Encoder{"x264_high_1080p",
                "h264",
                "ffmpeg",
                ffmpeg("1920x1080", "-c:v libx264 -profile:v high -preset veryfast -f h264"),
                "--profile high --level 4 --size 1920x1080",
                {"SPS log2_max_frame_num_minus4", "SPS log2_max_pic_order_cnt_lsb_minus4"}},
        Encoder{"openh264_vga",
                "h264",
                "gst-launch-1.0",
                "-q videotestsrc num-buffers=8 ! video/x-raw,width=640,height=480,framerate=30/1 "
                "! openh264enc ! h264parse ! video/x-h264,stream-format=byte-stream ! filesink "
                "location=in",
                "--profile baseline --size 640x480",
                {"SPS log2_max_frame_num_minus4"}},
        Encoder{"x265_vga",
                "hevc",
                "ffmpeg",
                ffmpeg("640x480", "-c:v libx265 -x265-params log-level=error -f hevc"),
                "--size 640x480",
                {"SPS log2_min_luma_transform_block_size_minus2     encoder 0, library 1: the "
                 "transform block sizes set the transform tree of the slice data"}},
        Encoder{"x265_2160p",
                "hevc",
                "ffmpeg",
                ffmpeg("3840x2160",
                       "-c:v libx265 -preset ultrafast -x265-params log-level=error -f hevc"),
                "--level 5.1 --size 3840x2160",
                {"SPS log2_min_luma_transform_block_size_minus2"}}),
    [](const ::testing::TestParamInfo<Encoder>& i) { return std::string(i.param.what); });

// ---- --rewrite ----------------------------------------------------------------------------------

// The settings that make libx264's and OpenH264's slices fit the library's units once their
// headers are re-coded: one reference frame, no B slices, no weighted prediction, no chroma QP
// offset (x264's psy tuning sets -2). Without --rewrite they do not fit (frame_num, the picture
// order count and pic_init_qp_minus26 differ); with it every decoder shows the same pictures.
struct Fitting {
  const char* what;
  const char* program;
  std::string args;
  const char* call;
  size_t pictures;
};

void PrintTo(const Fitting& f, std::ostream* os) {
  *os << f.what;
}

std::string x264_fitting(const char* profile, const char* size, const char* extra = "") {
  return ffmpeg(size,
                (std::string("-c:v libx264 -profile:v ") + profile +
                 " -bf 0 -refs 1 -x264-params weightp=0:psy=0" + extra + " -f h264")
                    .c_str(),
                40);
}

class SpliceRewrite : public ::testing::TestWithParam<Fitting> {};

TEST_P(SpliceRewrite, FitsOnceTheHeadersAreRecoded) {
  const Fitting& f = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun enc = run_program(dir, f.program, f.args);
  ASSERT_EQ(enc.status, 0) << enc.err;
  const ToolRun plain = run_tool(dir, std::string("splice h264 in ") + f.call);
  EXPECT_EQ(plain.status, 1) << plain.out;
  EXPECT_NE(plain.out.find("SPS log2_max_frame_num_minus4"), std::string::npos) << plain.out;
  const ToolRun r = run_tool(dir, std::string("splice h264 in --rewrite -o out ") + f.call);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("slice headers re-coded for the library's units"), std::string::npos)
      << r.out;
  const std::string same = "the same " + std::to_string(f.pictures) + " pictures";
  EXPECT_NE(r.out.find("FFmpeg    " + std::to_string(f.pictures) + " and " +
                       std::to_string(f.pictures) + " pictures: " + same),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("OpenH264  " + std::to_string(f.pictures) + " and " +
                       std::to_string(f.pictures) + " pictures: " + same),
            std::string::npos)
      << r.out;
  // The re-coded stream carries the library's units and reads clean under them.
  const ToolRun i = run_tool(dir, "inspect out");
  EXPECT_NE(i.out.find("no rule the checker knows is broken in the slice headers"),
            std::string::npos)
      << i.out;
}

// 40 pictures: x264's 4-bit frame_num wraps twice, which the re-coded frame_num counts through.
INSTANTIATE_TEST_SUITE_P(
    Encoders, SpliceRewrite,
    ::testing::Values(
        Fitting{"x264_baseline_qqvga", "ffmpeg", x264_fitting("baseline", "160x120"),
                "--profile baseline --size 160x120", 40},
        Fitting{"x264_baseline_vga", "ffmpeg", x264_fitting("baseline", "640x480"),
                "--profile baseline --size 640x480", 40},
        Fitting{"x264_main_vga_4_slices", "ffmpeg", x264_fitting("main", "640x480", ":slices=4"),
                "--profile main --size 640x480", 40},
        Fitting{"x264_high_1080p", "ffmpeg", x264_fitting("high", "1920x1080"),
                "--profile high --level 4 --size 1920x1080", 40},
        Fitting{"openh264_vga_4_slices", "gst-launch-1.0",
                "-q videotestsrc num-buffers=40 ! "
                "video/x-raw,width=640,height=480,framerate=30/1 ! openh264enc slice-mode=1 "
                "num-slices=4 ! h264parse ! video/x-h264,stream-format=byte-stream ! filesink "
                "location=in",
                "--profile baseline --size 640x480", 40}),
    [](const ::testing::TestParamInfo<Fitting>& i) { return std::string(i.param.what); });

// An encoder whose SPS says pic_order_cnt_type 1 (8.2.1.2): x264's Baseline slices (type 2,
// nothing of the order count in their headers) under an SPS of type 1 with
// delta_pic_order_always_zero_flag and a cycle of one offset_for_ref_frame[ 0 ] of 4, whose
// slices carry nothing of it either. --rewrite writes each picture's pic_order_cnt_lsb from the
// order count that type gives it, and the pictures are the same in both decoders.
TEST(SpliceRewrite, FromPicOrderCntType1) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(run_program(dir, "ffmpeg", x264_fitting("baseline", "640x480", ":keyint=12")).status,
            0);
  const vtptest::units::Bytes sps =
      vtptest::units::h264_sps({{"profile_idc", 66},
                                {"pic_order_cnt_type", 1},
                                {"delta_pic_order_always_zero_flag", 1},
                                {"num_ref_frames_in_pic_order_cnt_cycle", 1},
                                {"offset_for_ref_frame[0]", 4}});
  std::string stream;
  for (const std::string& n : split(dir.read("in"))) {
    stream += std::string("\0\0\0\1", 4);
    stream += (static_cast<unsigned char>(n[0]) & 0x1fu) == 7
                  ? std::string(sps.begin() + 4, sps.end())  // after its start code
                  : n;
  }
  dir.write("in", stream);
  const ToolRun own = run_tool(dir, "inspect in");
  EXPECT_EQ(own.status, 0) << own.out;
  EXPECT_NE(own.out.find(" frame_num 3 POC 12 "), std::string::npos) << own.out;
  const ToolRun r =
      run_tool(dir, "splice h264 in --rewrite -o out --profile baseline --size 640x480");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("SPS pic_order_cnt_type"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("FFmpeg    40 and 40 pictures: the same 40 pictures"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("OpenH264  40 and 40 pictures: the same 40 pictures"), std::string::npos)
      << r.out;
}

// The cabac_zero_words after a CABAC slice's rbsp_slice_trailing_bits( ) (7.3.2.10) stay after
// the re-coded header, as they came. libx264 writes none in any setting tried (its nal-hrd=cbr
// pads with filler data NAL units), so 1 to 3 are appended to each of its slices, each 0x0000
// written 0x000003 (7.4.1); the re-coded slices are then those of the stream without them, each
// followed by its words.
TEST(SpliceRewrite, KeepsTheCabacZeroWordsAfterTheSliceData) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(run_program(dir, "ffmpeg", x264_fitting("main", "160x120", ":slices=2")).status, 0);
  const std::vector<std::string> units = split(dir.read("in"));
  const vtptest::ZeroWords padded = vtptest::with_cabac_zero_words(
      units, [](unsigned h) { return (h & 0x1fu) == 1 || (h & 0x1fu) == 5; });
  dir.write("padded", padded.stream);
  const char* call = " --rewrite --profile main --size 160x120 -o ";
  const ToolRun plain = run_tool(dir, std::string("splice h264 in") + call + "out");
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  const ToolRun r = run_tool(dir, std::string("splice h264 padded") + call + "out_padded");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const char* decoder : {"FFmpeg    ", "OpenH264  "}) {
    EXPECT_NE(r.out.find(std::string(decoder) + "40 and 40 pictures: the same 40 pictures"),
              std::string::npos)
        << decoder << "\n"
        << r.out;
  }
  const std::vector<std::string> out = split(dir.read("out"));
  const std::vector<std::string> out_padded = split(dir.read("out_padded"));
  vtptest::expect_words_kept(out, out_padded, padded);
  const ToolRun i = run_tool(dir, "inspect out_padded");
  EXPECT_NE(i.out.find("no rule the checker knows is broken in the slice headers"),
            std::string::npos)
      << i.out;
}

// What the slice data itself depends on is refused, by element and reason (HEVC: more in
// splice_hevc_test.cpp).
TEST(SpliceRewrite, RefusesWhatWouldChangeTheSliceData) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(
      run_program(dir, "ffmpeg", ffmpeg("640x480", "-c:v libx264 -profile:v high -f h264")).status,
      0);
  const ToolRun r = run_tool(dir, "splice h264 in --rewrite --profile high --size 640x480");
  EXPECT_EQ(r.status, 1) << r.out;
  for (const char* refused :
       {"rewrite refused:", "SPS max_num_ref_frames: encoder ", "PPS weighted_pred_flag: encoder 1",
        "PPS chroma_qp_index_offset: encoder -2, library 0"}) {
    EXPECT_NE(r.out.find(refused), std::string::npos) << refused << "\n" << r.out;
  }
  // openh264enc codes CAVLC slices (Constrained Baseline) only: the library's Main and High PPS
  // say CABAC.
  ASSERT_EQ(run_program(dir, "gst-launch-1.0",
                        "-q videotestsrc num-buffers=8 ! "
                        "video/x-raw,width=640,height=480,framerate=30/1 ! openh264enc ! "
                        "h264parse ! video/x-h264,stream-format=byte-stream ! filesink "
                        "location=oh")
                .status,
            0);
  for (const char* profile : {"main", "high"}) {
    const ToolRun o =
        run_tool(dir, std::string("splice h264 oh --rewrite --size 640x480 --profile ") + profile);
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_NE(o.out.find("PPS entropy_coding_mode_flag: encoder 0, library 1: the slice data's "
                         "entropy coding differs"),
              std::string::npos)
        << o.out;
  }
  ASSERT_EQ(run_program(dir, "ffmpeg",
                        ffmpeg("640x480", "-c:v libx265 -x265-params log-level=error -f hevc"))
                .status,
            0);
  const ToolRun h = run_tool(dir, "splice hevc in --rewrite --size 640x480");
  EXPECT_EQ(h.status, 1) << h.out;
  EXPECT_NE(h.out.find("SPS log2_min_luma_transform_block_size_minus2: encoder 0, library 1: "
                       "the transform block sizes set the transform tree of the slice data"),
            std::string::npos)
      << h.out;
}

// ---- The spliced stream and the exit statuses ---------------------------------------------------

// -o writes the encoder's stream with the library's units in place of its own: the same units
// elsewhere as they stood, the library's SPS and PPS where the encoder's were.
TEST(Splice, WritesTheSplicedStream) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(run_program(dir, "ffmpeg",
                        ffmpeg("320x240",
                               "-c:v libx264 -profile:v baseline -x264-params "
                               "keyint=4 -f h264"))
                .status,
            0);
  const std::vector<std::string> in = split(dir.read("in"));
  const ToolRun r = run_tool(dir, "splice h264 in --size 320x240 -o out");
  EXPECT_EQ(r.status, 1) << r.err;
  const std::vector<std::string> lib = library_units(dir, {"h264", "--size 320x240"});
  const std::vector<std::string> out = split(dir.read("out"));
  ASSERT_EQ(out.size(), in.size());
  size_t sets = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    const unsigned t = static_cast<unsigned char>(in[i][0]) & 0x1fu;
    if (t == 7 || t == 8) {
      EXPECT_EQ(out[i], lib[t - 7]) << "unit " << i;
      ++sets;
    } else {
      EXPECT_EQ(out[i], in[i]) << "unit " << i;
    }
  }
  EXPECT_EQ(sets, 4u);  // an SPS and a PPS before each of the two IDR pictures
  // inspect reads the spliced stream's slices under the library's units, as splice did.
  const ToolRun i = run_tool(dir, "inspect out");
  EXPECT_EQ(i.status, 1);
  EXPECT_NE(i.out.find("the slices do not conform"), std::string::npos) << i.out;
}

// The count of pictures a decoder line gives for each stream: "  FFmpeg    30 and 0 pictures...",
// the counts after the name's column.
std::pair<size_t, size_t> picture_counts(const std::string& line) {
  size_t encoder = 0, spliced = 0;
  const size_t at = line.find_first_of("0123456789", 11);
  if (at != std::string::npos) {
    std::sscanf(line.c_str() + at, "%zu and %zu", &encoder, &spliced);
  }
  return {encoder, spliced};
}

// Once a decoder has refused the spliced stream its verdict is settled: both of its decodes stop
// there (the spliced one at its next access unit), and the report says so with the first error.
TEST(Splice, DecodesStopOnceADecoderRefusesTheSplicedStream) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(
      run_program(dir, "ffmpeg", ffmpeg("640x480", "-c:v libx264 -profile:v baseline -f h264", 30))
          .status,
      0);
  const ToolRun r = run_tool(dir, "splice h264 in --profile baseline --size 640x480");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  for (const char* decoder : {"FFmpeg", "OpenH264"}) {
    const size_t at = r.out.find(std::string("\n  ") + decoder + " ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string line = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
    EXPECT_NE(line.find(" pictures until decoding stopped: refused the spliced stream: "),
              std::string::npos)
        << line;
    const auto [encoder, spliced] = picture_counts(line);
    EXPECT_LE(encoder, 30u) << line;
    EXPECT_LT(spliced, 30u) << line;
    EXPECT_NE(r.out.find(std::string("\n  ") + decoder + ": refused the spliced stream: "),
              std::string::npos)
        << r.out;
  }
  const ToolRun j = run_tool(dir, "splice h264 in --profile baseline --size 640x480 --format json");
  EXPECT_EQ(j.status, 1);
  size_t stopped = 0;
  for (size_t at = j.out.find("\"stopped\": true"); at != std::string::npos;
       at = j.out.find("\"stopped\": true", at + 1)) {
    ++stopped;
  }
  EXPECT_EQ(stopped, 2u) << j.out;
}

TEST(Splice, JsonSaysTheSameAsText) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("in", stand_in_stream(dir, {"hevc", "--size 320x240"}));
  const ToolRun r = run_tool(dir, "splice hevc in --size 320x240 --format json");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\"fit\": true, \"reasons\": []"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"decoder\": \"libde265\""), std::string::npos) << r.out;
  const ToolRun bad = run_tool(dir, "splice hevc in --size 640x480 --format json");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("\"fit\": false"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("\"element\": \"pic_width_in_luma_samples\", \"encoder\": \"320\", "
                         "\"library\": \"640\""),
            std::string::npos)
      << bad.out;
}

TEST(Splice, UnreadableInputOrBadArgumentExits2) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("hex", "67 42 c0 1e\n");
  dir.write("empty", "");
  struct Case {
    const char* args;
    const char* says;
  } cases[] = {
      {"splice h264 missing", "missing"},
      {"splice h264 hex", "splice reads an Annex B stream"},
      {"splice vp8 hex", "expected h264 or hevc"},
      {"splice h264 empty", ""},
      {"splice hevc hex --profile main", ""},
      {"splice h264 hex --format xml", "--format"},
  };
  for (const Case& c : cases) {
    const ToolRun r = run_tool(dir, c.args);
    EXPECT_EQ(r.status, 2) << c.args << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    EXPECT_TRUE(r.out.empty()) << c.args << ": " << r.out;
  }
}

}  // namespace
