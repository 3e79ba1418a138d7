// The checker of `vtparamgen inspect`: its verdicts as a person sees them (exit status, text,
// JSON), on the streams of other encoders that conform (libx264 and libx265 in many forms, made
// in the test), and on the library's own units at every call size and driver level. Its
// reading of each unit is held against GStreamer's, field by field. (One hand-made unit per
// rule, put to FFmpeg and the decoders as well, is in conformance/inspect_judges_*_test.cpp.)
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "inspect/check.h"
#include "inspect/syntax.h"
#include "support/test_support.h"
#include "support/tool_run.h"
#include "support/unit_builder.h"
#include "tools/inspect/fields.h"
#include "tools/inspect/input.h"
#include "vtparamgen.h"
#include "vtparamgen_host.h"

namespace {

using vtptest::run_program;
using vtptest::run_tool;
using vtptest::ScratchDir;
using vtptest::ToolRun;
namespace u = vtptest::units;

std::string as_text(const u::Bytes& b) {
  return std::string(b.begin(), b.end());
}

struct Verdict {
  std::vector<vtptool::ParsedUnit> parsed;
  std::vector<vtptool::Violation> findings;
};

Verdict check(vtptool::StreamCodec codec, const u::Bytes& stream) {
  const vtptool::InputRead in = vtptool::read_input(stream.data(), stream.size());
  Verdict v;
  v.parsed = vtptool::parse_units(codec, in.units);
  v.findings = vtptool::check_units(codec, v.parsed);
  return v;
}

std::string findings_text(const std::vector<vtptool::Violation>& f) {
  std::string s;
  for (const vtptool::Violation& v : f) {
    s += std::string(vtptool::finding_name(v.finding)) + ": " + vtptool::violation_text(v) + "\n";
  }
  return s;
}

// ---- As a person runs it ---------------------------------------------------------------------

struct Case {
  const char* what;
  std::string input;
  int status;
  const char* out;   // in the text output ("" for none)
  const char* err;   // in the error output ("" for none)
  const char* json;  // in the JSON output
};

void PrintTo(const Case& r, std::ostream* os) {
  *os << r.what;
}

class InspectVerdict : public ::testing::TestWithParam<Case> {};

TEST_P(InspectVerdict, StatusTextAndJsonAgree) {
  const Case& r = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("in", r.input);
  const ToolRun text = run_tool(dir, "inspect in");
  EXPECT_EQ(text.status, r.status) << text.out << text.err;
  EXPECT_NE(text.out.find(r.out), std::string::npos) << text.out;
  EXPECT_NE(text.err.find(r.err), std::string::npos) << text.err;
  const ToolRun json = run_tool(dir, "inspect --format json in");
  EXPECT_EQ(json.status, r.status) << json.out << json.err;
  EXPECT_NE(json.out.find(r.json), std::string::npos) << json.out;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, InspectVerdict,
    ::testing::Values(
        Case{"conforming", as_text(u::concat({u::h264_sps(), u::h264_pps()})), 0,
             "\nconforms: no rule the checker knows is broken\n", "", "\"conforms\": true"},
        // The crop of 800 samples in a 640-wide picture: read, listed field by field, and
        // nonconforming.
        Case{"crop_outside", "000000016742c01ff40501ef00c8e80000000168ce3c80\n", 1,
             "  frame_crop_right_offset                      400\n", "",
             "{\"finding\": \"nonconforming\", \"elements\": {\"frame_crop_left_offset\": 0, "
             "\"frame_crop_right_offset\": 400, \"CropUnitX\": 2, \"PicWidthInSamplesL\": 640}, "
             "\"rule\": \"the cropping window shall lie inside the coded picture"},
        Case{"crop_outside_text", "000000016742c01ff40501ef00c8e80000000168ce3c80\n", 1,
             "  does not conform: frame_crop_left_offset 0, frame_crop_right_offset 400, CropUnitX "
             "2, PicWidthInSamplesL 640: the cropping window shall lie inside the coded picture",
             "", "\"picture size\": \"none: the cropping window lies outside the coded picture\""},
        // GStreamer refuses a value the standard forbids: nonconforming (1), named.
        Case{
            "refused_and_forbidden",
            as_text(u::concat({u::h264_sps({{"log2_max_frame_num_minus4", 13}}), u::h264_pps()})),
            1,
            "does not conform: log2_max_frame_num_minus4 13: log2_max_frame_num_minus4 shall be in "
            "the range of 0 to 12, inclusive (7.4.2.1.1)",
            "", "\"clause\": \"7.4.2.1.1\""},
        // GStreamer refuses a value the standard allows: not read by the parser (2).
        Case{"refused_and_allowed",
             as_text(u::concat({u::hevc_vps({{"general_profile_idc", 4},
                                             {"general_intra_constraint_flag", 1}}),
                                u::hevc_sps({{"general_profile_idc", 4},
                                             {"general_intra_constraint_flag", 1},
                                             {"bit_depth_luma_minus8", 8},
                                             {"bit_depth_chroma_minus8", 8}}),
                                u::hevc_pps()})),
             2, "cannot read: not read by the parser: GStreamer: ERROR",
             "offset 26: SPS not read by the parser: GStreamer: ERROR (value for "
             "'sps->bit_depth_luma_minus8' greater than max. value: 8, max 6",
             "\"finding\": \"not read by the parser\""},
        // A VPS with more than one hrd_parameters( ) is not given to GStreamer, which reads the
        // second from memory it has not cleared (its answer changes from call to call): the
        // checker reads it alone (2). With one, GStreamer reads it as ever.
        Case{"vps_with_two_hrd_parameters",
             as_text(u::concat({u::hevc_vps({{"vps_num_layer_sets_minus1", 1},
                                             {"vps_timing_info_present_flag", 1},
                                             {"vps_num_hrd_parameters", 2}}),
                                u::hevc_sps(), u::hevc_pps()})),
             2,
             "cannot read: not read by the parser: GStreamer is not given a VPS with "
             "vps_num_hrd_parameters 2",
             "offset 0: VPS not read by the parser: GStreamer is not given a VPS",
             "\"finding\": \"not read by the parser\""},
        Case{"vps_with_one_hrd_parameters",
             as_text(u::concat({u::hevc_vps({{"vps_num_layer_sets_minus1", 1},
                                             {"vps_timing_info_present_flag", 1},
                                             {"vps_num_hrd_parameters", 1}}),
                                u::hevc_sps(), u::hevc_pps()})),
             0, "  vps_num_hrd_parameters", "", "\"conforms\": true"},
        Case{"note_only",
             as_text(u::concat({u::h264_sps({{"vui_parameters_present_flag", 1},
                                             {"log2_max_mv_length_vertical", 16}}),
                                u::h264_pps()})),
             0, "  note: log2_max_mv_length_vertical 16: the current edition allows 0 to 15", "",
             "\"finding\": \"note\""}),
    vtptest::WhatName());

TEST(InspectVerdict, AgainstReportsTheInputsFaultsBesideItsDifferences) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // The library's Baseline VGA units with max_num_ref_frames 17: one field differs, and the
  // input does not conform.
  dir.write("in", as_text(u::concat({u::h264_sps({{"max_num_ref_frames", 17}}), u::h264_pps()})));
  const ToolRun r = run_tool(dir, "inspect in --against h264 --format json");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("\"findings\": [\n  {\"finding\": \"nonconforming\", \"elements\": "
                       "{\"max_num_ref_frames\": 17, \"MaxDpbFrames\": 15"),
            std::string::npos)
      << r.out;
}

// ---- Other encoders' streams conform -----------------------------------------------------------

struct Encode {
  const char* what;
  const char* args;  // ffmpeg's output options
  const char* format;
};

void PrintTo(const Encode& e, std::ostream* os) {
  *os << e.what;
}

class InspectCorpus : public ::testing::TestWithParam<Encode> {};

// Every unit conforms, and the checker's reading of it equals GStreamer's in every field both
// name; the checker names every field GStreamer's is listed under, but for the values the PPS
// infers when it ends early and the compatibility flags shown as one word.
TEST_P(InspectCorpus, ConformsAndIsReadAsGStreamerReadsIt) {
  const Encode& e = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun enc = run_program(
      dir, "ffmpeg",
      std::string("-nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=352x288:rate=25 "
                  "-frames:v 2 ") +
          e.args + " -f " + e.format + " out");
  ASSERT_EQ(enc.status, 0) << enc.err;
  const std::string bytes = dir.read("out");
  const u::Bytes stream(bytes.begin(), bytes.end());
  const vtptool::StreamCodec codec =
      std::string(e.format) == "h264" ? vtptool::StreamCodec::kH264 : vtptool::StreamCodec::kHevc;
  const Verdict v = check(codec, stream);
  EXPECT_EQ(vtptool::findings_status(v.findings), 0) << findings_text(v.findings);
  const std::vector<vtptool::checks::Syntax> read = vtptool::read_units(codec, v.parsed);
  size_t sets = 0;
  for (size_t i = 0; i < v.parsed.size(); ++i) {
    const vtptool::ParsedUnit& p = v.parsed[i];
    if (!p.parameter_set) continue;
    ++sets;
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(read[i].complete) << p.kind << " ends inside " << read[i].ended_inside;
    static const std::set<std::string> kShownOtherwise = {
        "transform_8x8_mode_flag", "pic_scaling_matrix_present_flag",
        "second_chroma_qp_index_offset", "general_profile_compatibility_flag[0..31]"};
    for (const vtptool::Field& f : p.fields) {
      const auto mine = read[i].get(f.name);
      if (!mine) {
        EXPECT_EQ(kShownOtherwise.count(f.name), 1u) << p.kind << ": the checker has no " << f.name;
        continue;
      }
      EXPECT_EQ(*mine, f.value) << p.kind << " " << f.name;
    }
  }
  EXPECT_GE(sets, codec == vtptool::StreamCodec::kH264 ? 2u : 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, InspectCorpus,
    ::testing::Values(
        Encode{"x264_baseline", "-pix_fmt yuv420p -c:v libx264 -profile:v baseline -level 2",
               "h264"},
        Encode{"x264_main_b_frames", "-pix_fmt yuv420p -c:v libx264 -profile:v main -bf 2", "h264"},
        Encode{"x264_high_interlaced",
               "-pix_fmt yuv420p -c:v libx264 -flags +ildct+ilme -x264-params interlaced=1:tff=1",
               "h264"},
        Encode{"x264_high_hrd_and_scaling_matrices",
               "-pix_fmt yuv420p -c:v libx264 -profile:v high -b:v 400k -maxrate 400k -bufsize "
               "800k -x264-params nal-hrd=vbr:cqm=jvt",
               "h264"},
        Encode{"x264_high10", "-pix_fmt yuv420p10le -c:v libx264 -profile:v high10", "h264"},
        Encode{"x264_high422", "-pix_fmt yuv422p -c:v libx264 -profile:v high422", "h264"},
        Encode{"x264_high444_10bit", "-pix_fmt yuv444p10le -c:v libx264 -profile:v high444",
               "h264"},
        Encode{"x265_main", "-pix_fmt yuv420p -c:v libx265 -x265-params log-level=error", "hevc"},
        Encode{"x265_main10", "-pix_fmt yuv420p10le -c:v libx265 -x265-params log-level=error",
               "hevc"},
        Encode{"x265_main422_10", "-pix_fmt yuv422p10le -c:v libx265 -x265-params log-level=error",
               "hevc"},
        Encode{"x265_main444", "-pix_fmt yuv444p -c:v libx265 -x265-params log-level=error",
               "hevc"},
        Encode{"x265_main12", "-pix_fmt yuv420p12le -c:v libx265 -x265-params log-level=error",
               "hevc"},
        Encode{"x265_monochrome", "-pix_fmt gray -c:v libx265 -x265-params log-level=error",
               "hevc"},
        Encode{"x265_interlaced_ctu16",
               "-pix_fmt yuv420p -c:v libx265 -x265-params log-level=error:interlace=tff:ctu=16",
               "hevc"},
        Encode{"x265_hrd_and_scaling_lists",
               "-pix_fmt yuv420p -c:v libx265 -x265-params "
               "log-level=error:hrd=1:vbv-maxrate=600:vbv-bufsize=1200:scaling-list=default",
               "hevc"}),
    vtptest::WhatName());

// ---- The library's own units at every call size and driver level --------------------------

struct Size {
  unsigned w, h;
};
// The sizes of a video call: the rate ladders' 640x480, 320x240 and 160x120, the CIF family and
// the HD sizes.
constexpr Size kSizes[] = {{160, 120}, {176, 144},  {320, 240},   {352, 288},
                           {640, 480}, {1280, 720}, {1920, 1080}, {3840, 2160}};

// The lowest H.264 driver level (2 = level 1 ... 14 = level 4.1) whose Table A-1 limits hold the
// picture with the library's two-frame DPB (max_dec_frame_buffering 2): MaxFS, Sqrt( 8 * MaxFS )
// a side, MaxDpbMbs / frame size at least 2. 15: none of the driver's levels.
unsigned h264_lowest_driver_level(Size s) {
  const unsigned mbs = ((s.w + 15) / 16) * ((s.h + 15) / 16);
  if (mbs <= 99) return 2;     // level 1: MaxFS 99, MaxDpbMbs 396
  if (mbs <= 396) return 4;    // level 1.1: 396 (900 / 396 = 2 frames)
  if (mbs <= 1620) return 9;   // level 2.2: 1620 (8100 / 1620 = 5)
  if (mbs <= 3600) return 11;  // level 3.1: 3600 (18000 / 3600 = 5)
  if (mbs <= 8192) return 13;  // level 4: 8192 (32768 / 8192 = 4)
  return 15;
}

// The lowest HEVC driver level (2, 7, 8, 10, 11, 13, 14, 16, 17, 22 = levels 1 to 6) whose
// MaxLumaPs (Table A.8) and Sqrt( 8 * MaxLumaPs ) a side hold the coded picture (each side
// rounded up to 16).
unsigned hevc_lowest_driver_level(Size s) {
  const uint64_t w = (s.w + 15) / 16 * 16, h = (s.h + 15) / 16 * 16, ps = w * h;
  if (ps <= 36864 && w <= 543 && h <= 543) return 2;
  if (ps <= 122880 && w <= 991 && h <= 991) return 7;
  if (ps <= 245760) return 8;
  if (ps <= 552960) return 10;
  if (ps <= 983040) return 11;
  if (ps <= 2228224) return 13;
  if (ps <= 8912896) return 16;
  return 22;
}

u::Bytes library_h264(unsigned profile, unsigned level, Size s) {
  u::Bytes out;
  uint8_t buf[64];
  __VENC_DRV_PARAM_BS_BUF_T bs{};
  bs.buffer = buf;
  int n = 0;
  H264_EncodeSPS_SW(static_cast<__VENC_DRV_H264_VIDEO_PROFILE_T>(profile),
                    static_cast<__VENC_DRV_VIDEO_LEVEL_T>(level), s.w, s.h, 0, &bs, &n);
  out.insert(out.end(), buf, buf + n);
  H264_EncodePPS_SW(static_cast<__VENC_DRV_H264_VIDEO_PROFILE_T>(profile), &bs, &n);
  out.insert(out.end(), buf, buf + n);
  return out;
}

u::Bytes library_hevc(unsigned level, Size s) {
  u::Bytes out;
  uint8_t buf[64];
  __VENC_DRV_PARAM_BS_BUF_T bs{};
  bs.buffer = buf;
  int n = 0;
  HEVC_EncodeVPS_SW(static_cast<__VENC_DRV_VIDEO_LEVEL_T>(level), &bs, &n);
  out.insert(out.end(), buf, buf + n);
  HEVC_EncodeSPS_SW(static_cast<__VENC_DRV_VIDEO_LEVEL_T>(level), s.w, s.h, 0, &bs, &n);
  out.insert(out.end(), buf, buf + n);
  HEVC_EncodePPS_SW(&bs, &n);
  out.insert(out.end(), buf, buf + n);
  return out;
}

std::set<std::string> nonconforming_clauses(const std::vector<vtptool::Violation>& f) {
  std::set<std::string> out;
  for (const vtptool::Violation& v : f) {
    if (v.finding == vtptool::Finding::kNonconforming) out.insert(v.clause);
  }
  return out;
}

// A picture that fits the level gives no level finding; one that does not names the level
// limit it breaks (A.3.1 items e to h, or A.3.2 items c to f for High). Besides the level, the
// checker finds one fault of the library's own: a High SPS at level 1b carries
// constraint_set3_flag, which for High promises the High 10 Intra constraints (A.2.8). An
// unsupported profile value (2) is written as High, and at level 1b as level_idc 11 with
// constraint_set3_flag, which in High is level 1.1, not 1b.
TEST(InspectLibraryUnits, H264FitsItsLevelOrNamesTheLimit) {
  vtparamgen_host_set_log_filter("*:s");
  for (unsigned profile : {1u, 4u, 16u, 2u}) {
    for (unsigned level = 2; level <= 14; ++level) {
      for (const Size& s : kSizes) {
        if (s.w > 1920) continue;  // beyond the driver's H.264 levels
        const Verdict v = check(vtptool::StreamCodec::kH264, library_h264(profile, level, s));
        std::set<std::string> want;
        if ((profile == 16 || profile == 2) && level == 3) want.insert("A.2.8");
        std::set<std::string> got = nonconforming_clauses(v.findings);
        bool level_limit = false;
        for (const std::string& c : got) {
          level_limit =
              level_limit || c.rfind("A.3.", 0) == 0 || c.rfind("7.4.2.1.1, A.3.", 0) == 0;
        }
        const unsigned read_as = profile == 2 && level == 3 ? 4 : level;  // 1.1
        const bool fits = read_as >= h264_lowest_driver_level(s);
        for (auto it = got.begin(); it != got.end();) {
          it = (it->rfind("A.3.", 0) == 0 || it->rfind("7.4.2.1.1, A.3.", 0) == 0) ? got.erase(it)
                                                                                   : std::next(it);
        }
        const std::string what = "profile " + std::to_string(profile) + " driver level " +
                                 std::to_string(level) + " " + std::to_string(s.w) + "x" +
                                 std::to_string(s.h) + "\n" + findings_text(v.findings);
        EXPECT_EQ(level_limit, !fits) << what;
        EXPECT_EQ(got, want) << what;
      }
    }
  }
}

TEST(InspectLibraryUnits, HevcFitsItsLevelOrNamesTheLimit) {
  vtparamgen_host_set_log_filter("*:s");
  for (unsigned level : {2u, 7u, 8u, 10u, 11u, 13u, 14u, 16u, 17u, 22u}) {
    for (const Size& s : kSizes) {
      const Verdict v = check(vtptool::StreamCodec::kHevc, library_hevc(level, s));
      const std::set<std::string> got = nonconforming_clauses(v.findings);
      std::set<std::string> limits;
      for (const std::string& c : got) {
        if (c.rfind("A.4.1 item ", 0) == 0) limits.insert(c);
      }
      const bool fits = level >= hevc_lowest_driver_level(s);
      const std::string what = "driver level " + std::to_string(level) + " " + std::to_string(s.w) +
                               "x" + std::to_string(s.h) + "\n" + findings_text(v.findings);
      EXPECT_EQ(limits.empty(), fits) << what;
      EXPECT_EQ(got, limits) << what;  // nothing but the level's limits
    }
  }
}

}  // namespace
