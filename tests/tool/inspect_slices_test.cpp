// inspect's reading of slice headers, as a person runs it: real encoders' streams (libx264 and
// libx265 through ffmpeg, OpenH264 through GStreamer) read without a finding, every header
// field as FFmpeg's trace_headers reads it, and the faults a header read under the wrong units
// or a damaged stream shows.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/annexb_units.h"
#include "support/tool_run.h"
#include "support/unit_builder.h"

namespace {

using vtptest::run_program;
using vtptest::run_tool;
using vtptest::ScratchDir;
using vtptest::ToolRun;

struct Encoder {
  const char* what;
  const char* codec;  // h264, hevc
  // The command that writes "in" (Annex B) in the test's folder.
  const char* program;
  const char* args;
  size_t pictures, slices_per_picture;
};

void PrintTo(const Encoder& e, std::ostream* os) {
  *os << e.what;
}

constexpr const char* kSource =
    "-nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=640x480:rate=30 "
    "-frames:v 12 -pix_fmt yuv420p ";

std::string encode_args(const Encoder& e) {
  return std::string(e.program) == "ffmpeg" ? std::string(kSource) + e.args : e.args;
}

const Encoder kEncoders[] = {
    {"x264_baseline", "h264", "ffmpeg", "-c:v libx264 -profile:v baseline -f h264 in", 12, 1},
    {"x264_main_bframes", "h264", "ffmpeg", "-c:v libx264 -profile:v main -bf 3 -f h264 in", 12, 1},
    {"x264_high_4_slices", "h264", "ffmpeg",
     "-c:v libx264 -profile:v high -x264-params slices=4 -f h264 in", 12, 4},
    {"x264_interlaced", "h264", "ffmpeg",
     "-c:v libx264 -profile:v high -flags +ildct+ilme -f h264 in", 12, 1},
    {"x264_weighted_pyramid", "h264", "ffmpeg",
     "-c:v libx264 -x264-params b-pyramid=normal:weightp=2:ref=4 -bf 3 -f h264 in", 12, 1},
    {"x265_main", "hevc", "ffmpeg", "-c:v libx265 -x265-params log-level=error -f hevc in", 12, 1},
    {"x265_3_slices", "hevc", "ffmpeg",
     "-c:v libx265 -x265-params slices=3:log-level=error -f hevc in", 12, 3},
    {"x265_wavefront_off_sao_off", "hevc", "ffmpeg",
     "-c:v libx265 -x265-params wpp=0:sao=0:log-level=error -f hevc in", 12, 1},
    {"openh264_4_slices", "h264", "gst-launch-1.0",
     "-q videotestsrc num-buffers=12 ! video/x-raw,width=640,height=480,framerate=30/1 ! "
     "openh264enc slice-mode=1 num-slices=4 ! h264parse ! video/x-h264,stream-format=byte-stream "
     "! filesink location=in",
     12, 4},
};

class RealEncoder : public ::testing::TestWithParam<Encoder> {};

// The slices of every stream read without a finding, one line per picture.
TEST_P(RealEncoder, SlicesReadWithoutFindingOneLinePerPicture) {
  const Encoder& e = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun enc = run_program(dir, e.program, encode_args(e));
  ASSERT_EQ(enc.status, 0) << enc.err;
  const ToolRun r = run_tool(dir, std::string("inspect --codec ") + e.codec + " in");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string summary = std::to_string(e.pictures) + " pictures in " +
                              std::to_string(e.pictures * e.slices_per_picture) +
                              " slices; no rule the checker knows is broken in the slice headers";
  EXPECT_NE(r.out.find(summary), std::string::npos) << r.out.substr(r.out.find("slices:"));
  size_t lines = 0;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("picture ", 0) == 0) {
      ++lines;
      const std::string tail = ", " + std::to_string(e.slices_per_picture) +
                               (e.slices_per_picture == 1 ? " slice" : " slices");
      EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    }
  }
  EXPECT_EQ(lines, e.pictures);
  EXPECT_EQ(r.out.find("does not conform"), std::string::npos) << r.out;
}

// Pairs (name, value) of the slice headers FFmpeg's trace_headers prints, NAL unit header and
// alignment bits left out, in order; names reduced to letters, digits and '_' (trace_headers
// writes "delta_poc_s0_minus1[0]", inspect "st_ref_pic_set.delta_poc_s0_minus1[0]").
std::vector<std::pair<std::string, long long>> trace_headers(const std::string& log) {
  std::vector<std::pair<std::string, long long>> out;
  static const std::regex kHeader(R"(\] (Slice Header|Slice Segment Header)$)");
  static const std::regex kElement(R"(\]\s+\d+\s+(\S+)\s+[01]+ = (-?\d+)$)");
  static const std::regex kOther(R"(\] [A-Z][A-Za-z ]+$)");
  bool in_header = false;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, kHeader)) {
      in_header = true;
      continue;
    }
    if (in_header && std::regex_search(line, m, kElement)) {
      const std::string name = m[1];
      if (name.rfind("nal_", 0) == 0 || name.rfind("nuh_", 0) == 0 ||
          name.find("forbidden") != std::string::npos ||
          name.find("alignment") != std::string::npos) {
        continue;
      }
      out.push_back({name, std::stoll(m[2])});
    } else if (std::regex_search(line, kOther)) {
      in_header = false;
    }
  }
  return out;
}

std::vector<std::pair<std::string, long long>> listed_fields(const std::string& out) {
  std::vector<std::pair<std::string, long long>> fields;
  static const std::regex kField(R"(^  (\S+)\s+(-?\d+)$)");
  bool in_slice = false;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (line.rfind("slice at unit", 0) == 0) {
      in_slice = true;
    } else if (in_slice && std::regex_match(line, m, kField)) {
      fields.push_back({m[1], std::stoll(m[2])});
    } else {
      in_slice = false;
    }
  }
  return fields;
}

std::string bare(std::string name) {
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(0, dot + 1);
  std::string s;
  for (char c : name) {
    // trace_headers does not index the entries of a loop.
    if (c != '[' && c != ']' && (c < '0' || c > '9')) s += c;
  }
  return s;
}

// --slices lists every header element FFmpeg reads, in its order, with its value.
TEST_P(RealEncoder, EveryHeaderFieldAsTraceHeadersReadsIt) {
  const Encoder& e = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(run_program(dir, e.program, encode_args(e)).status, 0);
  const ToolRun trace = run_program(
      dir, "ffmpeg", "-nostdin -hide_banner -i in -c copy -bsf:v trace_headers -f null -");
  ASSERT_EQ(trace.status, 0) << trace.err;
  const auto theirs = trace_headers(trace.err);
  const ToolRun r = run_tool(dir, std::string("inspect --slices --codec ") + e.codec + " in");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto mine = listed_fields(r.out);
  ASSERT_GT(theirs.size(), e.pictures * 3);
  ASSERT_EQ(mine.size(), theirs.size());
  for (size_t i = 0; i < mine.size(); ++i) {
    ASSERT_EQ(bare(mine[i].first), bare(theirs[i].first)) << "element " << i;
    ASSERT_EQ(mine[i].second, theirs[i].second) << mine[i].first << " (element " << i << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, RealEncoder, ::testing::ValuesIn(kEncoders),
                         [](const ::testing::TestParamInfo<Encoder>& i) { return i.param.what; });

// ---- What a damaged stream or the wrong units show ---------------------------------------------

struct Units {
  std::vector<std::string> nal;  // without start codes
};

Units split(const std::string& s) {
  return Units{vtptest::split_units(s)};
}

std::string join(const std::vector<std::string>& nal) {
  return vtptest::join_units(nal);
}

unsigned h264_type(const std::string& nal) {
  return static_cast<unsigned char>(nal[0]) & 0x1fu;
}
unsigned hevc_type(const std::string& nal) {
  return (static_cast<unsigned char>(nal[0]) >> 1) & 0x3fu;
}

class SliceFaults : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.ok()); }
  Units x264(const std::string& args) {
    const ToolRun enc =
        run_program(dir, "ffmpeg", std::string(kSource) + "-c:v libx264 " + args + " -f h264 x");
    EXPECT_EQ(enc.status, 0) << enc.err;
    return split(dir.read("x"));
  }
  ToolRun inspect(const std::vector<std::string>& nal, const std::string& codec = "h264") {
    dir.write("in", join(nal));
    return run_tool(dir, "inspect --codec " + codec + " in");
  }
  ScratchDir dir;
};

// x264's Main slices under the library's Main SPS and PPS (frame_num 16 bits where x264 wrote
// 4, pic_order_cnt_lsb 16 bits where it wrote 5): the CABAC alignment shows the headers end
// elsewhere than the slice data begins.
TEST_F(SliceFaults, SlicesUnderOtherUnitsBetrayThemselvesAtTheCabacAlignment) {
  const Units enc = x264("-profile:v main -bf 0 -x264-params keyint=12");
  ASSERT_EQ(run_tool(dir, "h264 --profile main --size 640x480 --format annexb -o lib -q").status,
            0);
  const Units lib = split(dir.read("lib"));
  std::vector<std::string> mixed;
  for (const std::string& n : enc.nal) {
    if (h264_type(n) == 7) {
      mixed.push_back(lib.nal[0]);
    } else if (h264_type(n) == 8) {
      mixed.push_back(lib.nal[1]);
    } else {
      mixed.push_back(n);
    }
  }
  const ToolRun r = inspect(mixed);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("every cabac_alignment_one_bit shall be 1"), std::string::npos) << r.out;
  // The same slices under their own units conform.
  EXPECT_EQ(inspect(enc.nal).status, 0);
}

// B slices under an SPS that says Baseline (profile_idc 66; the Main SPS has the same syntax).
TEST_F(SliceFaults, BSlicesUnderBaseline) {
  Units enc = x264("-profile:v main -bf 2 -coder 0");
  for (std::string& n : enc.nal) {
    if (h264_type(n) == 7) n[1] = 66;
  }
  const ToolRun r = inspect(enc.nal);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("profile_idc 66: a Baseline profile stream has I and P slices only (A.2.1)"),
            std::string::npos)
      << r.out;
}

// A reference picture lost: frame_num jumps by 2 where gaps_in_frame_num_value_allowed_flag is 0.
TEST_F(SliceFaults, FrameNumGapWithoutGapsAllowed) {
  Units enc = x264("-profile:v baseline");
  size_t slices = 0;
  std::vector<std::string> lost;
  for (const std::string& n : enc.nal) {
    if (h264_type(n) == 1 && ++slices == 3) continue;  // the third P picture
    lost.push_back(n);
  }
  const ToolRun r = inspect(lost);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("frame_num 4, PrevRefFrameNum 2, gaps_in_frame_num_value_allowed_flag 0"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(inspect(enc.nal).status, 0);
}

// pic_order_cnt_type 1 (8.2.1.2): x264's Baseline slices (pic_order_cnt_type 2, which carries no
// order count in the slice header) under an SPS of type 1 with delta_pic_order_always_zero_flag,
// whose slices carry none either. With a cycle of one offset_for_ref_frame[ 0 ] of 4, the
// reference frame of frame_num k has PicOrderCnt 4k where type 2 gives 2k.
TEST_F(SliceFaults, PicOrderCntType1FromTheCycleOfTheSps) {
  Units enc = x264("-profile:v baseline -bf 0 -refs 1 -x264-params keyint=12");
  const vtptest::units::Bytes sps =
      vtptest::units::h264_sps({{"profile_idc", 66},
                                {"pic_order_cnt_type", 1},
                                {"delta_pic_order_always_zero_flag", 1},
                                {"num_ref_frames_in_pic_order_cnt_cycle", 1},
                                {"offset_for_ref_frame[0]", 4}});
  for (std::string& n : enc.nal) {
    if (h264_type(n) == 7) n.assign(sps.begin() + 4, sps.end());  // after its start code
  }
  const ToolRun r = inspect(enc.nal);
  EXPECT_EQ(r.status, 0) << r.out;
  for (int k = 0; k < 12; ++k) {
    const std::string line =
        " frame_num " + std::to_string(k) + " POC " + std::to_string(4 * k) + " PPS 0 ";
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
}

// Slices before their PPS, and slices whose PPS names an SPS that is not there.
TEST_F(SliceFaults, ActivatedParameterSetsMissing) {
  const Units enc = x264("-profile:v baseline");
  std::vector<std::string> no_pps, no_sps;
  for (const std::string& n : enc.nal) {
    if (h264_type(n) != 8) no_pps.push_back(n);
    if (h264_type(n) != 7) no_sps.push_back(n);
  }
  const ToolRun a = inspect(no_pps);
  EXPECT_NE(a.out.find("pic_parameter_set_id 0: the PPS a slice activates precedes it in the "
                       "stream (7.4.1.2.1)"),
            std::string::npos)
      << a.out;
  EXPECT_NE(a.out.find("12 slices not read"), std::string::npos) << a.out;
  const ToolRun b = inspect(no_sps);
  EXPECT_NE(b.out.find("seq_parameter_set_id 0: the SPS a slice's PPS refers to precedes the "
                       "slice in the stream (7.4.1.2.1)"),
            std::string::npos)
      << b.out;
  EXPECT_NE(a.status, 0);
  EXPECT_NE(b.status, 0);
}

// x265's slices under the library's HEVC units (other CTB size, other SPS reference picture
// sets, no wavefront entry points): what betrays the misreading.
TEST_F(SliceFaults, HevcSlicesUnderOtherUnits) {
  const ToolRun enc = run_program(
      dir, "ffmpeg", std::string(kSource) + "-c:v libx265 -x265-params log-level=error -f hevc x");
  ASSERT_EQ(enc.status, 0) << enc.err;
  const Units x = split(dir.read("x"));
  ASSERT_EQ(run_tool(dir, "hevc --size 640x480 --format annexb -o lib -q").status, 0);
  const Units lib = split(dir.read("lib"));
  ASSERT_EQ(lib.nal.size(), 3u);
  std::vector<std::string> mixed;
  for (const std::string& n : x.nal) {
    const unsigned t = hevc_type(n);
    mixed.push_back(t >= 32 && t <= 34 ? lib.nal[t - 32] : n);
  }
  const ToolRun r = inspect(mixed, "hevc");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("the slices do not conform"), std::string::npos) << r.out;
  EXPECT_EQ(inspect(x.nal, "hevc").status, 0);
}

// Slices under parameter sets whose width-setting elements are out of range are not read (the
// SPS's own listing says what is wrong): no width or bound is derived from such values.
TEST_F(SliceFaults, SlicesUnderOutOfRangeParameterSetsAreNotRead) {
  namespace u = vtptest::units;
  const u::Bytes slice = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33, 0xff, 0xfe, 0x80};
  for (const auto& [codec, name, value] :
       std::vector<std::tuple<std::string, std::string, int64_t>>{
           {"h264", "log2_max_frame_num_minus4", 60},
           {"h264", "log2_max_pic_order_cnt_lsb_minus4", 1000},
           {"h264", "pic_width_in_mbs_minus1", 4000000000},
           {"hevc", "log2_max_pic_order_cnt_lsb_minus4", 70},
           {"hevc", "log2_diff_max_min_luma_coding_block_size", 60},
           {"hevc", "pic_width_in_luma_samples", 4294967294}}) {
    u::Bytes stream;
    if (codec == "h264") {
      stream = u::concat(
          {u::h264_sps({{name, value}, {"pic_order_cnt_type", 0}}), u::h264_pps(), slice});
    } else {
      const u::Bytes hevc_slice = {0, 0, 0, 1, 0x26, 0x01, 0xaf, 0x08, 0x40, 0xff, 0x80};
      stream = u::concat({u::hevc_vps(), u::hevc_sps({{name, value}}), u::hevc_pps(), hevc_slice});
    }
    dir.write("in", std::string(stream.begin(), stream.end()));
    const ToolRun r = run_tool(dir, "inspect --codec " + codec + " in");
    // 1: the SPS does not conform; 2 where GStreamer refuses it as well, and nothing is listed.
    EXPECT_NE(r.status, 0) << name << "\n" << r.out << r.err;
    if (r.status == 1) {
      EXPECT_NE(r.out.find("cannot read: unit "), std::string::npos) << name << "\n" << r.out;
      EXPECT_NE(r.out.find(name + " " + std::to_string(value) + ": the slice is not read: " + name),
                std::string::npos)
          << r.out;
    }
    // splice reads the encoder's slices with the checker alone, under those units.
    const ToolRun s = run_tool(dir, "splice " + codec + " in");
    EXPECT_EQ(s.status, 1) << name << "\n" << s.out << s.err;
    EXPECT_NE(s.out.find("slices not read"), std::string::npos) << name << "\n" << s.out;
  }
}

}  // namespace
