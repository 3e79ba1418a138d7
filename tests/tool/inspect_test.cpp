// vtparamgen inspect, run as a person runs it: what GStreamer's codecparsers read in the
// library's parameter sets and in other encoders', from every input form, the refusals, and
// the comparison with the library's units for a call.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/tool_run.h"

namespace {

using vtptest::run_program;
using vtptest::run_tool;
using vtptest::ScratchDir;
using vtptest::tool_command;
using vtptest::ToolRun;

using Fields = std::map<std::string, std::string>;

// The "fields" and "derived" values of the `nth` unit of `kind` in inspect's JSON, by name
// (strings without their quotes).
Fields json_unit(const std::string& json, const std::string& kind, int nth = 0) {
  Fields out;
  const std::string key = "\"kind\": \"" + kind + "\"";
  size_t at = json.find(key);
  for (int i = 0; i < nth && at != std::string::npos; ++i) at = json.find(key, at + 1);
  if (at == std::string::npos) return out;
  static const std::regex kPair(R"re("([^"]+)": ("([^"]*)"|-?[0-9]+))re");
  for (const char* block : {"\"fields\": {", "\"derived\": {"}) {
    const size_t b = json.find(block, at);
    const size_t next_unit = json.find("\"kind\":", at + key.size());
    if (b == std::string::npos || (next_unit != std::string::npos && b > next_unit)) continue;
    const size_t e = json.find('}', b);
    const std::string body = json.substr(b + std::strlen(block), e - b - std::strlen(block));
    for (std::sregex_iterator it(body.begin(), body.end(), kPair), end; it != end; ++it) {
      out[(*it)[1]] = (*it)[3].matched ? (*it)[3].str() : (*it)[2].str();
    }
  }
  return out;
}

void expect_fields(const Fields& got, const Fields& want, const std::string& what) {
  for (const auto& [name, value] : want) {
    const auto it = got.find(name);
    if (it == got.end()) {
      ADD_FAILURE() << what << ": no " << name;
    } else {
      EXPECT_EQ(it->second, value) << what << ": " << name;
    }
  }
}

// ---- The library's own units, read back ----------------------------------------------------

struct H264Call {
  const char* what;
  const char* args;  // h264 options of the call
  Fields sps;        // fields and derived values inspect must show for the SPS
  const char* entropy_coding_mode_flag;
};

// A row prints as its name in test names and failure messages.
void PrintTo(const H264Call& row, std::ostream* os) {
  *os << row.what;
}

class InspectLibraryH264 : public ::testing::TestWithParam<H264Call> {};

TEST_P(InspectLibraryH264, ReadsTheFieldsOfTheCall) {
  const H264Call& c = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(run_tool(dir, std::string("h264 ") + c.args + " -o call.264").status, 0);
  const ToolRun r = run_tool(dir, "inspect --format json call.264");
  // Read: 0, or 1 where the checker finds a fault in the library's units (a Main SPS promising
  // Baseline with a CABAC PPS, a High 1b SPS with constraint_set3_flag); its verdicts are
  // tested in inspect_checks_test.cpp.
  ASSERT_LE(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("\"format\": \"annexb\", \"codec\": \"h264\""), std::string::npos);
  expect_fields(json_unit(r.out, "SPS"), c.sps, c.what);
  expect_fields(json_unit(r.out, "PPS"),
                {{"pic_parameter_set_id", "0"},
                 {"seq_parameter_set_id", "0"},
                 {"entropy_coding_mode_flag", c.entropy_coding_mode_flag}},
                c.what);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, InspectLibraryH264,
    ::testing::Values(H264Call{"baseline_vga",
                               "--profile baseline --level 3.1 --size 640x480",
                               {{"profile_idc", "66"},
                                {"constraint_set1_flag", "1"},
                                {"level_idc", "31"},
                                {"pic_width_in_mbs_minus1", "39"},
                                {"pic_height_in_map_units_minus1", "29"},
                                {"frame_cropping_flag", "0"},
                                {"profile", "Constrained Baseline"},
                                {"level", "3.1"},
                                {"picture size", "640x480"},
                                {"DPB frames (library, H264_GetVencDpbSize)", "15"}},
                               "0"},
                      H264Call{"baseline_vga_swapped",
                               "--profile baseline --level 3.1 --size 640x480 --swap",
                               {{"pic_width_in_mbs_minus1", "39"},
                                {"pic_height_in_map_units_minus1", "29"},
                                {"picture size", "640x480"}},
                               "0"},
                      H264Call{"main_720p",
                               "--profile main --level 3.1 --size 1280x720",
                               {{"profile_idc", "77"},
                                {"level_idc", "31"},
                                {"pic_width_in_mbs_minus1", "79"},
                                {"pic_height_in_map_units_minus1", "44"},
                                {"profile", "Main"},
                                {"picture size", "1280x720"},
                                {"DPB frames (library, H264_GetVencDpbSize)", "5"}},
                               "1"},
                      H264Call{"high_1080p_cropped",
                               "--profile high --level 4.1 --size 1920x1080",
                               {{"profile_idc", "100"},
                                {"constraint_set4_flag", "1"},
                                {"constraint_set5_flag", "1"},
                                {"level_idc", "41"},
                                {"chroma_format_idc", "1"},
                                {"pic_height_in_map_units_minus1", "67"},
                                {"frame_cropping_flag", "1"},
                                {"frame_crop_bottom_offset", "4"},
                                {"profile", "Constrained High"},
                                {"coded size", "1920x1088"},
                                {"picture size", "1920x1080"},
                                {"DPB frames (library, H264_GetVencDpbSize)", "4"}},
                               "1"},
                      H264Call{"baseline_level_1b",
                               "--profile baseline --level 1b --size 176x144",
                               {{"level_idc", "11"},
                                {"constraint_set3_flag", "1"},
                                {"level", "1b"},
                                {"DPB frames (library, H264_GetVencDpbSize)", "9"}},
                               "0"},
                      H264Call{"high_level_1b",
                               "--profile high --level 1b --size 176x144",
                               {{"level_idc", "9"},
                                {"level", "1b"},
                                {"DPB frames (library, H264_GetVencDpbSize)", "4"}},
                               "1"},
                      H264Call{"odd_size_grows_by_one",
                               "--profile baseline --level 3 --size 641x481",
                               {{"pic_width_in_mbs_minus1", "40"},
                                {"pic_height_in_map_units_minus1", "30"},
                                {"frame_crop_right_offset", "7"},
                                {"frame_crop_bottom_offset", "7"},
                                {"coded size", "656x496"},
                                {"picture size", "642x482"},
                                {"DPB frames (library, H264_GetVencDpbSize)", "6"}},
                               "0"},
                      // An unsupported profile is written as High with level_idc 11 and
                      // constraint_set3_flag, which in the High family is level 1.1, not 1b.
                      H264Call{"unsupported_profile_level_1b_reads_1_1",
                               "--driver-profile 2 --level 1b --size 176x144",
                               {{"profile_idc", "100"},
                                {"level_idc", "11"},
                                {"constraint_set3_flag", "1"},
                                {"level", "1.1"}},
                               "1"}),
    vtptest::WhatName());

struct HevcCall {
  const char* what;
  const char* args;
  Fields sps;
};

void PrintTo(const HevcCall& row, std::ostream* os) {
  *os << row.what;
}

class InspectLibraryHevc : public ::testing::TestWithParam<HevcCall> {};

TEST_P(InspectLibraryHevc, ReadsTheFieldsOfTheCall) {
  const HevcCall& c = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(run_tool(dir, std::string("hevc ") + c.args + " -o call.265").status, 0);
  const ToolRun r = run_tool(dir, "inspect --format json call.265");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\"codec\": \"hevc\""), std::string::npos);
  const Fields vps = json_unit(r.out, "VPS");
  const Fields sps = json_unit(r.out, "SPS");
  expect_fields(vps,
                {{"general_profile_idc", "1"},
                 {"general_tier_flag", "0"},
                 {"general_level_idc", c.sps.at("general_level_idc")},
                 {"vps_max_dec_pic_buffering_minus1[0]", "1"},
                 {"profile", "Main"},
                 {"tier", "Main"}},
                c.what);
  expect_fields(sps, c.sps, c.what);
  // One short-term set naming the picture before: delta_poc_s0_minus1 0, a delta of -1.
  expect_fields(sps, {{"st_ref_pic_set(0).delta_poc_s0_minus1[0]", "0"}}, c.what);
  expect_fields(json_unit(r.out, "PPS"),
                {{"pps_seq_parameter_set_id", "0"}, {"log2_parallel_merge_level_minus2", "3"}},
                c.what);
}

INSTANTIATE_TEST_SUITE_P(Calls, InspectLibraryHevc,
                         ::testing::Values(HevcCall{"vga",
                                                    "--level 3.1 --size 640x480",
                                                    {{"general_level_idc", "93"},
                                                     {"pic_width_in_luma_samples", "640"},
                                                     {"pic_height_in_luma_samples", "480"},
                                                     {"conformance_window_flag", "1"},
                                                     {"conf_win_bottom_offset", "0"},
                                                     {"level", "3.1"},
                                                     {"picture size", "640x480"}}},
                                           HevcCall{"1080p_window",
                                                    "--level 4.1 --size 1920x1080",
                                                    {{"general_level_idc", "123"},
                                                     {"pic_height_in_luma_samples", "1088"},
                                                     {"conf_win_bottom_offset", "4"},
                                                     {"level", "4.1"},
                                                     {"coded size", "1920x1088"},
                                                     {"picture size", "1920x1080"}}},
                                           HevcCall{"offsets_of_one",
                                                    "--level 5 --size 1278x718",
                                                    {{"general_level_idc", "150"},
                                                     {"conf_win_right_offset", "1"},
                                                     {"conf_win_bottom_offset", "1"},
                                                     {"level", "5"},
                                                     {"picture size", "1278x718"}}},
                                           HevcCall{"odd_column_not_cropped",
                                                    "--level 3.1 --size 1279x719",
                                                    {{"general_level_idc", "93"},
                                                     {"conf_win_right_offset", "0"},
                                                     {"picture size", "1280x720"}}},
                                           HevcCall{"uhd_level_6",
                                                    "--level 6 --size 3840x2160",
                                                    {{"general_level_idc", "180"},
                                                     {"level", "6"},
                                                     {"picture size", "3840x2160"}}}),
                         vtptest::WhatName());

// ---- Other encoders' parameter sets ---------------------------------------------------------

TEST(InspectForeign, Libx264BaselineShowsItsOwnFieldsAndSkipsTheRest) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(run_program(dir, "ffmpeg",
                        "-nostdin -hide_banner -loglevel error -f lavfi -i "
                        "testsrc=size=320x180:rate=30 -frames:v 2 -pix_fmt yuv420p -c:v libx264 "
                        "-profile:v baseline -level 2.1 -f h264 x264.264")
                .status,
            0);
  const ToolRun r = run_tool(dir, "inspect --format json x264.264");
  ASSERT_EQ(r.status, 0) << r.err;
  // x264 without B-frames: picture order count type 2, three references, VUI timing of 30
  // frames per second; the 180 rows are coded as 192 with a crop of 12 rows.
  expect_fields(json_unit(r.out, "SPS"),
                {{"profile_idc", "66"},
                 {"level_idc", "21"},
                 {"pic_order_cnt_type", "2"},
                 {"max_num_ref_frames", "3"},
                 {"pic_width_in_mbs_minus1", "19"},
                 {"pic_height_in_map_units_minus1", "11"},
                 {"frame_crop_bottom_offset", "6"},
                 {"timing_info_present_flag", "1"},
                 {"num_units_in_tick", "1"},
                 {"time_scale", "60"},
                 {"picture size", "320x180"},
                 {"frame rate (VUI timing)", "30.000"}},
                "x264");
  EXPECT_EQ(json_unit(r.out, "SPS").count("log2_max_pic_order_cnt_lsb_minus4"), 0u)
      << "absent for pic_order_cnt_type 2";
  expect_fields(json_unit(r.out, "PPS"), {{"entropy_coding_mode_flag", "0"}}, "x264");
  const ToolRun text = run_tool(dir, "inspect x264.264");
  EXPECT_NE(text.out.find(": SEI (nal_unit_type 6,"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find(": IDR slice (nal_unit_type 5,"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("bytes after the start code): skipped"), std::string::npos);
}

TEST(InspectForeign, Libx265MainShowsItsOwnFields) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(run_program(dir, "ffmpeg",
                        "-nostdin -hide_banner -loglevel error -f lavfi -i "
                        "testsrc=size=1280x720:rate=30 -frames:v 2 -pix_fmt yuv420p -c:v libx265 "
                        "-x265-params log-level=error -f hevc x265.265")
                .status,
            0);
  const ToolRun r = run_tool(dir, "inspect --format json x265.265");
  ASSERT_EQ(r.status, 0) << r.err;
  const Fields sps = json_unit(r.out, "SPS");
  expect_fields(sps,
                {{"general_profile_idc", "1"},
                 {"pic_width_in_luma_samples", "1280"},
                 {"pic_height_in_luma_samples", "720"},
                 {"conformance_window_flag", "0"},
                 {"vui_parameters_present_flag", "1"},
                 {"vui_time_scale", "30"},
                 {"picture size", "1280x720"},
                 {"profile", "Main"}},
                "x265");
  // x265 codes 64x64 coding tree blocks from 8x8 coding blocks, unlike the library's 32x32/16x16.
  expect_fields(sps,
                {{"log2_min_luma_coding_block_size_minus3", "0"},
                 {"log2_diff_max_min_luma_coding_block_size", "3"}},
                "x265");
  EXPECT_FALSE(json_unit(r.out, "VPS").empty());
  EXPECT_FALSE(json_unit(r.out, "PPS").empty());
  EXPECT_NE(r.out.find("\"kind\": \"prefix SEI\""), std::string::npos);
}

// Text mode shows a run of flags as a word of eight hex digits: a VPS that claims only
// general_profile_compatibility_flag[4] (the format range extensions) reads 0x08000000.
TEST(InspectForeign, TextShowsEachCompatibilityFlagUnderItsName) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // general_profile_compatibility_flag[0..31] of 0x08000000: only flag 4 set.
  dir.write("vps.txt",
            "00 00 00 01 40 01 0c 01 ff ff 01 08 00 00 03 00 00 03 00 00 03 00 00 03 00 5d ac 09");
  const ToolRun r = run_tool(dir, "inspect vps.txt");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (int j = 0; j < 32; ++j) {
    const std::string line = "\n  general_profile_compatibility_flag[" + std::to_string(j) + "] +" +
                             (j == 4 ? "1" : "0") + "\n";
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex(std::regex_replace(line, std::regex(R"([\[\]])"), R"(\$&)"))))
        << j << "\n"
        << r.out;
  }
}

// ---- Scaling lists and HRD parameters, as the encoder was told to write them -----------------

// The positions (raster index) of an n x n block in the order its scaling list is coded:
// H.264's zig-zag scan (Table 8-12, frame macroblocks) or HEVC's up-right diagonal scan (6.5.3).
std::vector<size_t> coded_order(size_t n, bool zig_zag) {
  std::vector<size_t> out;
  for (size_t d = 0; d + 1 < 2 * n; ++d) {
    const size_t lo = d < n ? 0 : d - n + 1, hi = d < n ? d : n - 1;  // x on this diagonal
    for (size_t k = 0; k <= hi - lo; ++k) {
      // Zig-zag runs its odd diagonals from the top right down; up-right diagonal runs every
      // one from the bottom left up.
      const size_t x = zig_zag && d % 2 == 1 ? hi - k : lo + k;
      out.push_back((d - x) * n + x);
    }
  }
  return out;
}

// A matrix of the encoders' scaling list files: n rows of n numbers, each list its own values.
struct Matrix {
  std::string name;  // as the file names it, e.g. INTRA4X4_LUMA
  size_t n;
  std::vector<int> values;  // raster order
};

Matrix matrix(const std::string& name, size_t n, int base) {
  Matrix m{name, n, {}};
  for (size_t i = 0; i < n * n; ++i) m.values.push_back(base + static_cast<int>((i * 7) % 11));
  return m;
}

std::string file_text(const std::vector<Matrix>& ms, const std::map<std::string, int>& dc) {
  std::string out;
  for (const Matrix& m : ms) {
    out += m.name + " =\n";
    for (size_t i = 0; i < m.values.size(); ++i) {
      out += std::to_string(m.values[i]) + ((i + 1) % m.n == 0 ? "\n" : ",");
    }
    const auto it = dc.find(m.name);
    if (it != dc.end()) out += m.name + "_DC =\n" + std::to_string(it->second) + "\n";
  }
  return out;
}

std::string in_coded_order(const Matrix& m, bool zig_zag) {
  std::string out;
  for (size_t pos : coded_order(m.n, zig_zag)) {
    out += (out.empty() ? "" : " ") + std::to_string(m.values[pos]);
  }
  return out;
}

ToolRun encode(const ScratchDir& dir, const std::string& args, const std::string& out) {
  return run_program(dir, "ffmpeg",
                     "-nostdin -hide_banner -loglevel error -f lavfi -i "
                     "testsrc=size=352x288:rate=25 -frames:v 1 -pix_fmt yuv420p " +
                         args + " " + out);
}

// x264 with its own matrices (cqmfile): the PPS carries them, and inspect shows each list in
// its coded order. x264 codes one list for both chroma components.
TEST(InspectFields, H264ScalingListsAreTheMatricesTheEncoderWasGiven) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::vector<Matrix> ms;
  for (const char* mode : {"INTRA", "INTER"}) {
    const int base = ms.size() == 0 ? 10 : 30;
    ms.push_back(matrix(std::string(mode) + "4X4_LUMA", 4, base));
    ms.push_back(matrix(std::string(mode) + "4X4_CHROMAU", 4, base + 5));
    ms.push_back(matrix(std::string(mode) + "4X4_CHROMAV", 4, base + 5));
  }
  ms.push_back(matrix("INTRA8X8_LUMA", 8, 50));
  ms.push_back(matrix("INTER8X8_LUMA", 8, 70));
  dir.write("cqm.txt", file_text(ms, {}));
  ASSERT_EQ(
      encode(dir, "-c:v libx264 -profile:v high -x264-params cqmfile=cqm.txt -f h264", "x264.264")
          .status,
      0);
  const ToolRun r = run_tool(dir, "inspect --format json x264.264");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  Fields want = {{"pic_scaling_matrix_present_flag", "1"}};
  // ScalingList4x4[0..5]: intra Y, Cb, Cr, inter Y, Cb, Cr; ScalingList8x8[0..1]: intra, inter Y.
  for (size_t i = 0; i < 6; ++i) {
    want["ScalingList4x4[" + std::to_string(i) + "] (coded order)"] = in_coded_order(ms[i], true);
  }
  for (size_t i = 0; i < 2; ++i) {
    want["ScalingList8x8[" + std::to_string(i) + "] (coded order)"] =
        in_coded_order(ms[6 + i], true);
  }
  expect_fields(json_unit(r.out, "PPS"), want, "x264 PPS");
}

// x265 with a scaling list file: the SPS carries scaling_list_data( ), every list and the DC
// coefficients of the 16x16 and 32x32 ones.
TEST(InspectFields, HevcScalingListDataIsTheListsTheEncoderWasGiven) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::vector<Matrix> ms;
  std::map<std::string, int> dc;
  int base = 8;
  for (const char* size : {"4X4", "8X8", "16X16", "32X32"}) {
    for (const char* mode : {"INTRA", "INTER"}) {
      for (const char* c : {"LUMA", "CHROMAU", "CHROMAV"}) {
        if (std::string(size) == "32X32" && std::string(c) != "LUMA") continue;
        const std::string name = std::string(mode) + size + "_" + c;
        ms.push_back(matrix(name, std::string(size) == "4X4" ? 4 : 8, base));
        if (std::string(size) == "16X16" || std::string(size) == "32X32") dc[name] = base + 40;
        base += 3;
      }
    }
  }
  dir.write("lists.txt", file_text(ms, dc));
  ASSERT_EQ(encode(dir, "-c:v libx265 -x265-params log-level=error:scaling-list=lists.txt -f hevc",
                   "x265.265")
                .status,
            0);
  const ToolRun r = run_tool(dir, "inspect --format json x265.265");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  Fields want = {{"scaling_list_enabled_flag", "1"}, {"sps_scaling_list_data_present_flag", "1"}};
  size_t k = 0;
  for (unsigned size_id = 0; size_id < 4; ++size_id) {
    // matrixId 0..5: intra Y, Cb, Cr, inter Y, Cb, Cr; of the 32x32 lists, 0 and 3 (luma).
    for (unsigned matrix_id = 0; matrix_id < 6; matrix_id += size_id == 3 ? 3 : 1, ++k) {
      const std::string at = "[" + std::to_string(size_id) + "][" + std::to_string(matrix_id) + "]";
      want["ScalingList" + at + " (coded order)"] = in_coded_order(ms[k], false);
      if (size_id >= 2) {
        want["scaling_list_dc_coef_minus8[" + std::to_string(size_id - 2) + "][" +
             std::to_string(matrix_id) + "]"] = std::to_string(dc.at(ms[k].name) - 8);
      }
    }
  }
  expect_fields(json_unit(r.out, "SPS"), want, "x265 SPS");
}

// The HRD parameters of the VUI give back the bit rate and buffer the encoder was given (E.2.2
// and E.3.3: BitRate = (bit_rate_value_minus1 + 1) * 2^(6 + bit_rate_scale), CpbSize =
// (cpb_size_value_minus1 + 1) * 2^(4 + cpb_size_scale)).
TEST(InspectFields, HrdParametersGiveTheEncodersBitRateAndBuffer) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(encode(dir,
                   "-c:v libx264 -b:v 400k -maxrate 400k -bufsize 800k -x264-params nal-hrd=vbr "
                   "-f h264",
                   "x264.264")
                .status,
            0);
  ASSERT_EQ(encode(dir,
                   "-c:v libx265 -x265-params "
                   "log-level=error:hrd=1:vbv-maxrate=600:vbv-bufsize=1200 -f hevc",
                   "x265.265")
                .status,
            0);
  struct Stream {
    const char* file;
    const char* prefix;        // of the scales
    const char* layer_prefix;  // of the values
    uint64_t bit_rate, cpb_size;
  };
  const Stream streams[] = {
      {"x264.264", "nal_hrd.", "nal_hrd.", 400000, 800000},
      {"x265.265", "", "nal_sub_layer_hrd(0).", 600000, 1200000},
  };
  for (const Stream& st : streams) {
    const ToolRun r = run_tool(dir, std::string("inspect --format json ") + st.file);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Fields sps = json_unit(r.out, "SPS");
    auto number = [&](const std::string& name) -> uint64_t {
      const auto it = sps.find(name);
      if (it == sps.end()) {
        ADD_FAILURE() << st.file << ": no " << name;
        return 0;
      }
      return std::stoull(it->second);
    };
    const std::string p = st.prefix, l = st.layer_prefix;
    EXPECT_EQ((number(l + "bit_rate_value_minus1[0]") + 1) << (6 + number(p + "bit_rate_scale")),
              st.bit_rate)
        << st.file;
    EXPECT_EQ((number(l + "cpb_size_value_minus1[0]") + 1) << (4 + number(p + "cpb_size_scale")),
              st.cpb_size)
        << st.file;
    EXPECT_EQ(number(l + "cbr_flag[0]"), 0u) << st.file;
  }
}

// ---- Input forms ----------------------------------------------------------------------------

struct Form {
  const char* what;
  const char* input;
  const char* format;
  const char* codec;
  int units;
};

void PrintTo(const Form& row, std::ostream* os) {
  *os << row.what;
}

class InspectInputForm : public ::testing::TestWithParam<Form> {};

// The same parameter sets of the library's Baseline 3.1 VGA call (and its HEVC 3.1 VGA call),
// written as an engineer finds them; every form gives the same fields.
TEST_P(InspectInputForm, ReadsTheSameUnits) {
  const Form& f = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("in.txt", f.input);
  const ToolRun r = run_tool(dir, "inspect --format json in.txt");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(std::string("\"format\": \"") + f.format + "\", \"codec\": \"" + f.codec),
            std::string::npos)
      << r.out;
  size_t units = 0;
  for (size_t at = r.out.find("\"offset\""); at != std::string::npos;
       at = r.out.find("\"offset\"", at + 1)) {
    ++units;
  }
  EXPECT_EQ(units, static_cast<size_t>(f.units));
  if (std::string(f.codec) == "h264") {
    expect_fields(json_unit(r.out, "SPS"),
                  {{"profile_idc", "66"}, {"level_idc", "31"}, {"picture size", "640x480"}},
                  f.what);
    expect_fields(json_unit(r.out, "PPS"), {{"entropy_coding_mode_flag", "0"}}, f.what);
  } else {
    expect_fields(json_unit(r.out, "SPS"),
                  {{"general_level_idc", "93"}, {"picture size", "640x480"}}, f.what);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, InspectInputForm,
    ::testing::Values(
        Form{"hex_annexb",
             "00 00 00 01 67 42 c0 1f 8d 8d 40 50 1e d3 50 50 20 20 78 44 22 9c\n"
             "00 00 00 01 68 ca 43 c8\n",
             "hex", "h264", 2},
        Form{"hex_lines_without_start_codes", "6742c01f8d8d40501ed350502020784422 9c\n68ca43c8\n",
             "hex", "h264", 2},
        Form{"hex_as_c_bytes",
             "0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0xc0, 0x1f, 0x8d, 0x8d, 0x40, "
             "0x50, 0x1e, 0xd3, 0x50, 0x50, 0x20, 0x20, 0x78, 0x44, 0x22, 0x9c, "
             "0x00, 0x00, 0x00, 0x01, 0x68, 0xca, 0x43, 0xc8",
             "hex", "h264", 2},
        Form{"the_tools_own_hex",
             "SPS (22 bytes): 00 00 00 01 67 42 c0 1f 8d 8d 40 50 1e d3 50 50 20 20 78 44 22 9c\n"
             "PPS (8 bytes): 00 00 00 01 68 ca 43 c8\n",
             "hex", "h264", 2},
        Form{"base64_sprop_list", "Z0LAH42NQFAe01BQICB4RCKc,aMpDyA==\n", "base64", "h264", 2},
        Form{"sdp_rfc6184",
             "a=fmtp:96 profile-level-id=42c01f;packetization-mode=1;"
             "sprop-parameter-sets=Z0LAH42NQFAe01BQICB4RCKc,aMpDyA==\r\n",
             "sdp", "h264", 2},
        Form{"sdp_offer_rfc7798",
             "v=0\r\nm=video 5004 RTP/AVP 98\r\na=rtpmap:98 H265/90000\r\n"
             "a=fmtp:98 profile-id=1; sprop-pps=RAHBc8DsIQ==; "
             "sprop-sps=QgEBAWAAAAMAAAMAAAMAAAMAXaAFAgHh/lrSSUkuyA==; "
             "sprop-vps=QAEMAf//AWAAAAMAAAMAAAMAAAMAXawJ\r\n",
             "sdp", "hevc", 3}),
    vtptest::WhatName());

// ---- Refusals -------------------------------------------------------------------------------

struct Bad {
  const char* what;
  std::string input;
  const char* message;   // part of the error line
  size_t nul_bytes = 0;  // or, instead of `input`, this many NUL bytes, made when the row runs
};

void PrintTo(const Bad& row, std::ostream* os) {
  *os << row.what;
}

class InspectRefuses : public ::testing::TestWithParam<Bad> {};

TEST_P(InspectRefuses, WithAClearErrorAndStatus2) {
  const Bad& b = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("in", b.nul_bytes != 0 ? std::string(b.nul_bytes, '\0') : b.input);
  for (const char* format : {"text", "json"}) {
    const ToolRun r = run_tool(dir, std::string("inspect --format ") + format + " in");
    EXPECT_EQ(r.status, 2) << b.what << ": " << r.out << r.err;
    EXPECT_NE(r.err.find("vtparamgen inspect: in: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(b.message), std::string::npos) << b.what << ": " << r.err;
  }
}

std::string bytes(const std::string& hex) {
  const vtptest::Bytes b = vtptest::hex(hex);
  return std::string(b.begin(), b.end());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, InspectRefuses,
    ::testing::Values(
        Bad{"truncated_sps", bytes("00 00 00 01 67 42 c0"),
            "offset 0: SPS cannot be read: the RBSP ends inside level_idc: the SPS syntax is "
            "incomplete (7.3.2.1.1)"},
        Bad{"corrupted_sps_id", bytes("00 00 00 01 67 42 c0 1f 00 00 03 00 01"),
            "offset 0: SPS cannot be read: the RBSP ends inside seq_parameter_set_id"},
        Bad{"second_unit_refused_at_its_offset",
            bytes("00 00 00 01 67 42 c0 1f 8d 8d 40 50 1e d3 50 50 20 20 78 44 22 9c 00 00 00 01 "
                  "68 ca"),
            "offset 22: PPS cannot be read: the RBSP ends inside "
            "num_ref_idx_l1_default_active_minus1"},
        Bad{"truncated_hevc_sps", bytes("00 00 00 01 42 01 01 01 60 00 00"),
            "offset 0: SPS cannot be read: the RBSP ends inside "
            "general_profile_compatibility_flag[8]"},
        Bad{"junk_before_start_code", bytes("05 00 00 01 67 42"), "before the first start code"},
        Bad{"binary_without_start_code", bytes("01 02 ff fe 80"), "no start code"},
        Bad{"odd_hex", "00 00 00 01 6", "odd number of digits"},
        Bad{"bad_base64", "Z0LA$H42", "'$' is not a base64 character"},
        Bad{"truncated_base64", "Z0LAH", "truncated"},
        Bad{"sdp_without_sprop", "a=fmtp:96 packetization-mode=1\n", "carries no sprop"},
        Bad{"sdp_of_two_codecs",
            "a=fmtp:96 sprop-parameter-sets=aMpDyA==;sprop-pps=RAHBc8DsIQ==", "both H.264"},
        Bad{"only_slices", bytes("00 00 00 01 65 88 84 00 21"), "--codec h264|hevc"},
        Bad{"empty", "", "empty input"},
        // Text is read whole, and bounded; a byte stream is read as it comes, to its end.
        Bad{"oversized_text", std::string((size_t{64} << 20) + 1, 'A'), "more than the"},
        Bad{"zero_bytes_past_the_text_bound", "", "no start code", (size_t{64} << 20) + 1}),
    vtptest::WhatName());

TEST(InspectRefuses, AMissingFileIsAUsageError) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun r = run_tool(dir, "inspect no-such-file");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot open 'no-such-file'"), std::string::npos) << r.err;
}

// ---- --against ------------------------------------------------------------------------------

// The input holds the units the call must give, written down here rather than made by the tool,
// so that a fault in the library or in the tool's writing shows as a difference.
TEST(InspectAgainst, TheLibrarysOwnUnitsMatchFieldForField) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // Main, level 4 (level_idc 40), 1280x720, and Main's CABAC PPS.
  dir.write("call.264", bytes("00 00 00 01 67 4d 40 28 8d 8d 40 28 02 dd 35 05 02 02 07 84 42 29 "
                              "c0 00 00 00 01 68 ea 43 c8"));
  ToolRun r =
      run_tool(dir, "inspect call.264 --against h264 --profile main --level 4 --size 1280x720");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("does not conform"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SPS: every field matches; bytes identical"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PPS: every field matches; bytes identical"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(" input "), std::string::npos) << "no difference lines: " << r.out;

  // Level 4.1 (general_level_idc 123, 7b) in the VPS and the SPS, 1920x1088 cropped to 1080.
  dir.write("call.265",
            bytes("00 00 00 01 40 01 0c 01 ff ff 01 60 00 00 03 00 00 03 00 00 03 00 00 03 00 7b "
                  "ac 09 "
                  "00 00 00 01 42 01 01 01 60 00 00 03 00 00 03 00 00 03 00 00 03 00 7b a0 03 c0 "
                  "80 11 07 cb 96 b4 92 52 4b b2 "
                  "00 00 00 01 44 01 c1 73 c0 ec 21"));
  r = run_tool(dir, "inspect call.265 --against hevc --level 4.1 --size 1920x1080 --format json");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\"match\": true"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"differences\": []"), std::string::npos) << r.out;
}

TEST(InspectAgainst, ReportsAPlantedOneFieldDifference) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // The library's Baseline 3.1 VGA SPS and PPS with level_idc 31 (1f) planted as 30 (1e).
  dir.write("planted.264", bytes("00 00 00 01 67 42 c0 1e 8d 8d 40 50 1e d3 50 50 20 20 78 44 22 "
                                 "9c 00 00 00 01 68 ca 43 c8"));
  const ToolRun r = run_tool(
      dir, "inspect planted.264 --against h264 --profile baseline --level 3.1 --size 640x480");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("SPS: 1 field differs; bytes differ"), std::string::npos) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\n  level_idc +input 30, library 31\n")))
      << r.out;
  EXPECT_NE(r.out.find("PPS: every field matches; bytes identical"), std::string::npos) << r.out;

  // In HEVC the level stands in the VPS and the SPS: general_level_idc 93 (5d) planted as 90.
  std::string vps = bytes(
      "00 00 00 01 40 01 0c 01 ff ff 01 60 00 00 03 00 00 03 00 00 03 00 00 "
      "03 00 5a ac 09");
  std::string sps = bytes(
      "00 00 00 01 42 01 01 01 60 00 00 03 00 00 03 00 00 03 00 00 03 00 5a "
      "a0 05 02 01 e1 fe 5a d2 49 49 2e c8");
  dir.write("planted.265", vps + sps + bytes("00 00 00 01 44 01 c1 73 c0 ec 21"));
  const ToolRun h =
      run_tool(dir, "inspect planted.265 --against hevc --level 3.1 --size 640x480 --format json");
  EXPECT_EQ(h.status, 1) << h.out << h.err;
  EXPECT_NE(h.out.find("\"match\": false"), std::string::npos);
  EXPECT_NE(h.out.find("{\"unit\": \"VPS\", \"field\": \"general_level_idc\", \"input\": \"90\", "
                       "\"library\": \"93\", \"number\": 0}"),
            std::string::npos)
      << h.out;
  EXPECT_NE(h.out.find("{\"unit\": \"SPS\", \"field\": \"general_level_idc\", \"input\": \"90\", "
                       "\"library\": \"93\", \"number\": 1}"),
            std::string::npos)
      << h.out;
  size_t n = 0;
  for (size_t at = h.out.find("\"field\""); at != std::string::npos;
       at = h.out.find("\"field\"", at + 1)) {
    ++n;
  }
  EXPECT_EQ(n, 2u) << h.out;
}

TEST(InspectAgainst, AMissingUnitIsADifferenceAndTheWrongCodecAnError) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("sps.txt", "Z0LAH42NQFAe01BQICB4RCKc");
  ToolRun r = run_tool(dir, "inspect sps.txt --against h264");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("PPS: not in the input"), std::string::npos) << r.out;
  r = run_tool(dir, "inspect sps.txt --against hevc");
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("--against asks for hevc"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// ---- What a far end's SDP says against its parameter sets -----------------------------------

TEST(InspectSdp, AttributesThatContradictTheParameterSetsDoNotConform) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // profile-level-id claims level 3 (42e01e); the SPS is level 3.1 (42c01f). 42e0 and 42c0 are
  // both Constrained Baseline, so the profile agrees.
  dir.write("offer.sdp",
            "a=fmtp:96 profile-level-id=42e01e;sprop-parameter-sets=Z0LAH42NQFAe01BQICB4RCKc,"
            "aMpDyA==\n");
  ToolRun r = run_tool(dir, "inspect offer.sdp");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("  does not conform: profile-level-id 42e01e (level 3), level_idc 31, "
                       "level 3.1: the SPS's level is above"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("(RFC 6184 8.1)\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("constraint_set0_flag..constraint_set5_flag"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\ndoes not conform: 1 violation\n"), std::string::npos) << r.out;

  // The tool's own SDP lines, piped in, agree with themselves; a lowered HEVC level-id does not.
  r = run_program(dir, "sh",
                  "-c \"" + tool_command() + " h264 -q --format sdp | " + tool_command() +
                      " inspect --strict -\"");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("standard input: sdp, h264, 2 NAL units"), std::string::npos) << r.out;
  r = run_program(dir, "sh",
                  "-c \"" + tool_command() +
                      " hevc -q --size 1280x720 --format sdp | sed s/level-id=93/level-id=90/ | " +
                      tool_command() + " inspect --format json -\"");
  EXPECT_EQ(r.status, 1) << r.err;
  // Listed under the VPS and under the SPS, each of which states general_level_idc 93.
  const std::string finding =
      "{\"finding\": \"nonconforming\", \"elements\": {\"level-id\": \"90\", "
      "\"general_level_idc\": 93}";
  const size_t vps = r.out.find(finding);
  ASSERT_NE(vps, std::string::npos) << r.out;
  EXPECT_NE(r.out.find(finding, vps + 1), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"clause\": \"RFC 7798 7.1\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"conforms\": false"), std::string::npos) << r.out;
}

TEST(InspectAgainst, TheCallsWarningsComeFirstAndStrictStopsThere) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(run_tool(dir, "h264 -q --size 1920x1080 --level 3.1 -o big.264").status, 0);
  // 1920x1080 is larger than level 3.1 admits: the call's warning, then the comparison, which
  // matches, and the input's fault (status 1).
  ToolRun r = run_tool(dir, "inspect big.264 --against h264 --size 1920x1080 --level 3.1");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("(A.3.1 item e)"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("vtparamgen inspect: warning: "), std::string::npos) << r.err;
  r = run_tool(dir, "inspect big.264 --against h264 --size 1920x1080 --level 3.1 --strict");
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  r = run_tool(dir, "inspect big.264 --against vp8");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--against"), std::string::npos) << r.err;
}

// The library's H.264 SPS with level_idc 255, which names no level (Table A-1).
TEST(ToolInspect, ALevelIdcOfNoLevelIsShownAsTheNumber) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("u.hex", "00 00 00 01 67 42 c0 ff 8d 8d 40 50 1e d3 50 50 20 20 78 44 22 9c\n");
  const ToolRun r = run_tool(dir, "inspect --format json u.hex");
  // Read, and not conforming: 255 is no level of Table A-1.
  ASSERT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("\"conforms\": false"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"level_idc\": 255"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"level\": \"unknown (255)\""), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("25.5"), std::string::npos) << r.out;
}

}  // namespace
