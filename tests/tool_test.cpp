// The vtparamgen command-line tool, run as a person runs it: command lines with the status,
// output and messages they must give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/test_support.h"
#include "support/tool_run.h"

namespace {

using vtptest::run_tool;
using vtptest::ScratchDir;
using vtptest::ToolRun;

// One command line. `out` and `err` are texts the stream must contain, "=text" for the whole
// stream, "" for a stream that must be empty, or nullptr for one not looked at.
struct Case {
  const char* what;
  const char* args;
  int status;
  const char* out;
  const char* err;
  const char* env = "";
  const char* file_name = nullptr;  // a fixture file written into the folder first
  const char* file_text = nullptr;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << "vtparamgen " << c.args;
}

void check(const Case& c) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  if (c.file_name != nullptr) dir.write(c.file_name, c.file_text);
  const ToolRun r = run_tool(dir, c.args, c.env);
  EXPECT_EQ(r.status, c.status) << c.args << "\nstdout: " << r.out << "\nstderr: " << r.err;
  for (const auto& [want, got, name] :
       {std::tuple{c.out, r.out, "stdout"}, std::tuple{c.err, r.err, "stderr"}}) {
    if (want == nullptr) continue;
    if (*want == '\0') {
      EXPECT_EQ(got, "") << c.args << ": " << name << " should be empty";
    } else if (*want == '=') {
      EXPECT_EQ(got, want + 1) << c.args << ": " << name;
    } else {
      EXPECT_NE(got.find(want), std::string::npos)
          << c.args << "\n"
          << name << " lacks: " << want << "\nit holds: " << got;
    }
  }
}

class ToolCommandLine : public ::testing::TestWithParam<Case> {};
TEST_P(ToolCommandLine, GivesItsStatusOutputAndMessages) {
  check(GetParam());
}

// Numbers as a person writes them; levels by name, driver values only through their own options.
const Case kInput[] = {
    {"leading_zeros_are_decimal", "h264 -q --driver-level 010", 0, "67 42 c0 1e 8d", ""},
    {"size_with_leading_zeros", "h264 -q --size 0640x0480", 0,
     "SPS (22 bytes): 00 00 00 01 67 42 c0 1f 8d 8d 40 50 1e d3 50 50 20 20 78 44 22 9c", ""},
    {"hex_only_after_0x", "h264 -q --driver-level 0xd", 0, "67 42 c0 28", ""},
    {"bitrate_with_a_leading_zero", "adapt h264 --bitrate 0500000", 0,
     "frame rate: 15\npicture size: 640x480\n", ""},
    {"level_name_1b", "h264 -q --level 1b --size 176x144", 0, "67 42 d0 0b", ""},
    {"level_name_2_1", "h264 -q --level 2.1 --size 176x144", 0, "67 42 c0 15", ""},
    {"h264_level_5_is_level_5_which_the_library_replaces", "h264 -q --level 5", 0, "67 42 c0 1f",
     "warning: --level 5 (driver value 16) is not a level the library writes for H.264: it "
     "writes level_idc 31 (level 3.1) instead"},
    {"hevc_level_5_is_level_5", "hevc -q --level 5", 0, "00 96 ac 09", ""},
    {"hevc_level_5_2_is_replaced", "hevc -q --level 5.2", 0, "00 5d ac 09",
     "it writes general_level_idc 93 (level 3.1) instead"},
    {"hevc_level_7_is_no_level", "hevc --level 7", 2, "",
     "vtparamgen hevc: --level: expected a level name of HEVC: 1, 2, 2.1, 3, 3.1, 4, 4.1, 5, "
     "5.1, 6"},
    {"a_number_is_no_level_name", "h264 --level 010", 2, "",
     "a driver value goes through --driver-level N"},
    {"hevc_has_no_level_1b", "hevc --level 1b", 2, "", "vtparamgen hevc: --level:"},
    {"driver_profile_0_is_written_as_high", "h264 -q --driver-profile 0", 0, "67 64 0c 1f",
     "--driver-profile 0 is not a profile the library supports (1 Baseline, 4 Main, 16 High): it "
     "writes High (profile_idc 100, constraint flags 0c) instead"},
    // Level 1b in High is level_idc 9; a High unit with level_idc 11 is level 1.1 whatever its
    // constraint_set3_flag, which the library sets for 1b.
    {"driver_profile_0_level_1b_is_written_as_1_1",
     "h264 -q --driver-profile 0 --level 1b --size 176x144", 0, "67 64 1c 0b",
     "--level 1b (driver value 3) is not a level the library writes for H.264: it writes "
     "level_idc 11 (level 1.1) instead"},
    {"driver_level_15_falls_back", "h264 -q --driver-level 15", 0, "67 42 c0 1f",
     "--driver-level 15 is not a level the library writes for H.264: it writes level_idc 31"},
    {"hevc_driver_level_12_falls_back", "hevc -q --driver-level 12", 0, "00 5d ac 09",
     "it writes general_level_idc 93 (level 3.1) instead"},
    {"supported_driver_values_say_nothing", "h264 -q --driver-profile 16 --driver-level 13", 0,
     "67 64 0c 28", ""},
    {"strict_fails_and_writes_nothing", "h264 -q --driver-level 15 --strict", 2, "",
     "vtparamgen h264: error (--strict): --driver-level 15"},
    {"level_or_driver_level", "h264 --level 3 --driver-level 10", 2, "", "vtparamgen h264: "},
    {"hevc_has_no_profile_option", "hevc --profile main", 2, "", "vtparamgen hevc: "},
    {"profile_names_only", "h264 --profile 4", 2, "",
     "vtparamgen h264: --profile: expected baseline, main or high, got '4'; a driver value goes "
     "through --driver-profile N"},
    {"bitrate_of_32_bits", "adapt h264 --bitrate 4294967295", 0, "frame rate: 30\n", nullptr},
    {"level_name_1_3", "h264 --format json --level 1.3 --size 176x144", 0,
     "\"level_idc\": 13,\n  \"level\": \"1.3\"", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Input, ToolCommandLine, ::testing::ValuesIn(kInput), vtptest::WhatName());

// Calls that will not work at the far end.
const Case kFarEnd[] = {
    {"h264_zero_size", "h264 -q --size 0x0", 0, "SPS (20 bytes)",
     "warning: a width and height of 0 is coded as one macroblock: the far end sees 16x16"},
    {"hevc_zero_width", "hevc -q --size 0x480", 0, "SPS",
     "warning: a width of 0 gives pic_width_in_luma_samples 0, which decoders refuse"},
    {"zero_size_under_strict", "hevc -q --size 0x0 --strict", 2, "", "error (--strict)"},
    {"h264_1080p_at_level_1", "h264 -q --size 1920x1080 --level 1", 0, "SPS",
     "1920x1080 is 8160 macroblocks, more than level 1 admits (MaxFS 99): the far end may refuse "
     "the stream; level 4 holds it"},
    {"h264_side_rule", "h264 -q --size 2720x16", 0, "SPS",
     "170 macroblocks on a side, more than level 3.1 admits (sqrt(8*MaxFS) = 169)"},
    {"h264_1080p_at_level_4_is_fine", "h264 -q --profile high --level 4 --size 1920x1080", 0, "SPS",
     ""},
    {"h264_vga_at_level_1b_high", "h264 -q --profile high --level 1b --size 640x480", 0,
     "67 64 1c 09", "more than level 1b admits (MaxFS 99)"},
    {"h264_odd_width", "h264 -q --size 641x480", 0, "SPS",
     "641x480 has an odd width: 4:2:0 cropping works in pairs of samples, so the far end sees "
     "642x480 (coded 656x480)"},
    {"hevc_odd_sides", "hevc -q --size 1281x721", 0, "SPS",
     "1281x721 has an odd width and height: the conformance window crops in pairs of samples, "
     "so the far end sees 1282x722 (coded 1296x736)"},
    {"hevc_coded_side_above_16888", "hevc -q --level 6 --size 16896x64", 0, "SPS",
     "coded width 16896 is above 16888, the largest side any HEVC level admits"},
    {"hevc_side_above_65520", "hevc -q --level 6 --size 70000x720", 0, "SPS",
     "width 70000 is above 65520: the SPS codes pic_width_in_luma_samples 65520 without "
     "cropping"},
    {"hevc_1080p_at_level_3_1", "hevc -q --size 1920x1080", 0, "SPS",
     "1920x1080 (coded 1920x1088, 2088960 luma samples) is more than level 3.1 admits (MaxLumaPs "
     "983040, at most 2804 per side): the far end may refuse the stream; level 4 holds it"},
    {"hevc_720p_at_level_3_1_is_fine", "hevc -q --size 1280x720", 0, "SPS", ""},
    {"hevc_side_limit_of_level_3_1", "hevc -q --size 2816x128", 0, "SPS",
     "more than level 3.1 admits (MaxLumaPs 983040, at most 2804 per side)"},
};
INSTANTIATE_TEST_SUITE_P(FarEnd, ToolCommandLine, ::testing::ValuesIn(kFarEnd),
                         vtptest::WhatName());

// Output forms and destinations.
const Case kOutput[] = {
    {"hex_without_o", "h264 -q", 0, "PPS (8 bytes): 00 00 00 01 68 ca 43 c8\n", ""},
    {"empty_o_is_refused", "h264 -o ''", 2, "",
     "vtparamgen h264: -o: expected a file name, or - for standard output"},
    {"record_of_the_other_codec", "h264 --format hvcc", 2, "",
     "vtparamgen h264: --format: expected hex, annexb, base64, json, sdp or avcc for h264"},
    {"unknown_format", "hevc --format yuv", 2, "", "or hvcc for hevc, got 'yuv'"},
    {"sdp_with_payload_type", "h264 -q --format sdp --payload-type 102", 0,
     "=a=rtpmap:102 H264/90000\r\na=fmtp:102 profile-level-id=42c01f;packetization-mode=1;"
     "sprop-parameter-sets=Z0LAH42NQFAe01BQICB4RCKc,aMpDyA==\r\n",
     ""},
    {"hevc_sdp_headline", "hevc -q --format sdp --size 1280x720", 0,
     "a=fmtp:96 profile-space=0;profile-id=1;tier-flag=0;level-id=93;sprop-vps=", ""},
    {"payload_type_range", "h264 --format sdp --payload-type 128", 2, "",
     "--payload-type: expected an RTP payload type, 0 to 127 (decimal, or hex after 0x; H.264 "
     "and HEVC take the dynamic ones, 96 to 127), got '128'"},
    {"static_payload_type_warns", "h264 -q --format sdp --payload-type 34", 0, "a=rtpmap:34",
     "is not a dynamic payload type"},
    {"main_offers_main", "h264 -q --profile main --format sdp", 0, "profile-level-id=4d401f;", ""},
    {"base64_units", "h264 -q --format base64", 0, "SPS: Z0LAH42NQFAe01BQICB4RCKc\nPPS: aMpDyA==\n",
     ""},
    {"record_as_hex_on_a_terminal", "h264 -q --format avcc", 0,
     "avcC (33 bytes): 01 42 c0 1f ff e1 00 12 67 42 c0 1f", ""},
};
INSTANTIATE_TEST_SUITE_P(Output, ToolCommandLine, ::testing::ValuesIn(kOutput),
                         vtptest::WhatName());

// Commands, errors, version and log lines.
const Case kCommands[] = {
    {"version", "--version", 0,
     "vtparamgen " VTPARAMGEN_PROJECT_VERSION " (libvtparamgen " VTPARAMGEN_PROJECT_VERSION ")\n",
     ""},
    {"version_of_a_subcommand", "adapt --version", 0,
     "(libvtparamgen " VTPARAMGEN_PROJECT_VERSION ")\n", ""},
    {"unknown_command_lists_the_commands", "foo", 2, "",
     "vtparamgen: unknown command 'foo'; the commands are: h264, hevc, adapt, ladder"},
    {"no_command", "", 2, "", "vtparamgen: a command is required: h264, hevc, adapt, ladder"},
    {"unknown_option_names_the_command", "h264 --frobnicate", 2, "",
     "vtparamgen h264: --frobnicate is not an option of h264\n"},
    {"missing_value", "h264 --size", 2, "", "vtparamgen h264: "},
    {"size_needs_two_numbers", "h264 --size 640", 2, "",
     "vtparamgen h264: --size: expected WxH, two decimal numbers up to 4294967295, got '640'"},
    {"negative_side", "h264 --size 640x-1", 2, "", "vtparamgen h264: --size:"},
    {"side_above_32_bits", "h264 --size 99999999999x1", 2, "", "vtparamgen h264: --size:"},
    {"hex_is_no_size", "h264 --size 0x10x0x10", 2, "", "vtparamgen h264: --size:"},
    {"unknown_level", "h264 --level 9.9", 2, "", "vtparamgen h264: --level:"},
    {"bad_bitrate", "adapt h264 --bitrate x", 2, "",
     "vtparamgen adapt: --bitrate: expected a bitrate in bit/s"},
    {"octal_looking_hex", "adapt h264 --bitrate 0x", 2, "", "vtparamgen adapt: --bitrate:"},
    {"unknown_codec", "adapt vp9", 2, "", "vtparamgen adapt: codec: expected h264 or hevc"},
    {"no_codec", "adapt --bitrate 1", 2, "", "vtparamgen adapt: codec is required: h264 or hevc"},
    {"ladder_names_any_case", "ladder --ladder VGA --to 0", 0, "bitrate,frame_rate", ""},
    {"ladder_name_unknown", "adapt h264 --ladder sideways", 2, "",
     "vtparamgen adapt: --ladder: expected vga, qvga, none (frame rate only) or the glue's "
     "ladderMode number (decimal, or hex after 0x), got 'sideways'"},
    {"current_needs_a_size", "adapt h264 --current 640", 2, "", "vtparamgen adapt: --current:"},
    {"bad_prop", "adapt h264 --prop foo", 2, "",
     "vtparamgen adapt: --prop: expected name=value, got 'foo'"},
    {"bad_props_line_gives_file_and_line", "adapt h264 --props call.props", 2, "",
     "vtparamgen adapt: --props: call.props:3: expected name=value, got 'VGA15fpsRate 500'", "",
     "call.props", "# tuning\nvendor.venc.adaptiveRes.tunning=1\nVGA15fpsRate 500\n"},
    {"unreadable_props", "adapt h264 --props absent.props", 2, "",
     "vtparamgen adapt: --props: cannot read absent.props: No such file or directory"},
    {"props_from_a_device", "adapt h264 --props /dev/null", 2, "",
     "vtparamgen adapt: --props: /dev/null is not a regular file"},
    {"property_file_from_a_device", "adapt h264", 2, "",
     "vtparamgen adapt: VTPARAMGEN_PROPERTY_FILE: /dev/zero is not a regular file",
     "VTPARAMGEN_PROPERTY_FILE=/dev/zero"},
    {"prop_value_the_service_refuses",
     "adapt h264 --prop vendor.zav.vcodeccap.minfsp="
     "1111111111111111111111111111111111111111111111"
     "1111111111111111111111111111111111111111111111",
     2, "",
     "vtparamgen adapt: --prop: the value of vendor.zav.vcodeccap.minfsp is longer than 91 "
     "bytes"},
    {"props_value_the_service_refuses", "adapt h264 --props call.props", 2, "",
     "vtparamgen adapt: --props: call.props:1: the value of persist.vendor.vt.bitrate_ratio is "
     "longer than 91 bytes",
     "", "call.props",
     "persist.vendor.vt.bitrate_ratio="
     "9999999999999999999999999999999999999999999999"
     "9999999999999999999999999999999999999999999999\n"},
    {"unreadable_property_file", "h264 -q", 2, "",
     "vtparamgen h264: VTPARAMGEN_PROPERTY_FILE: cannot read absent.props: No such file or "
     "directory",
     "VTPARAMGEN_PROPERTY_FILE=absent.props"},
    {"bad_line_in_property_file", "adapt h264", 2, "",
     "vtparamgen adapt: VTPARAMGEN_PROPERTY_FILE: seed.props:1: expected name=value, got 'no "
     "equals sign'",
     "VTPARAMGEN_PROPERTY_FILE=seed.props", "seed.props", "no equals sign\n"},
    {"step_zero", "ladder --step 0", 2, "", "vtparamgen ladder: --step: expected at least 1"},
    {"to_below_from", "ladder --from 10 --to 5", 2, "", "vtparamgen ladder: --to:"},
    {"ladder_codec", "ladder --codec av1", 2, "", "vtparamgen ladder: --codec: expected h264"},
    {"more_than_a_million_steps", "ladder --to 2000000 --step 1", 2, "",
     "vtparamgen ladder: --step: 1 makes more than a million steps"},
    {
        "log_lines_by_default",
        "h264",
        0,
        "SPS",
        "I/[VT]VcodecCap(",
    },
    {"quiet_silences_them", "hevc --quiet", 0, "SPS", ""},
    {"help_says_how_lines_are_filtered", "--help", 0, "ANDROID_LOG_TAGS", ""},
    {"help_names_quiet", "hevc --help", 0, "-q,--quiet", ""},
    {"adapt_quiet_drops_the_log_lines",
     "adapt h264 -q --bitrate 200000 --prop vendor.zav.vcodeccap.minfsp=12", 0,
     "=frame rate: 12\npicture size: 320x240\nresult: 0\n", ""},
};
INSTANTIATE_TEST_SUITE_P(Commands, ToolCommandLine, ::testing::ValuesIn(kCommands),
                         vtptest::WhatName());

// Adaptation inputs the decision reads otherwise than one may expect.
const Case kAdapt[] = {
    {"misspelt_property", "adapt h264 --prop vendor.venc.adaptiveRes.tuning=1", 0, "frame rate",
     "warning: property vendor.venc.adaptiveRes.tuning (--prop) is never read by the library; "
     "did you mean vendor.venc.adaptiveRes.tunning?"},
    {"unknown_property_from_file", "adapt h264 --props call.props", 0, "frame rate",
     "property persist.vendor.vt.bitrate_rate (--props) is never read by the library", "",
     "call.props", "persist.vendor.vt.bitrate_rate=100\n"},
    {"resolution_change_3", "adapt h264 --resolution-change 3", 0, "frame rate",
     "--resolution-change 3: the library knows 0, 1 and 2"},
    {"hevc_ignores_ladder_options", "adapt hevc --ladder qvga --current 320x240", 0, "frame rate",
     "--ladder is ignored for HEVC"},
    {"hevc_ignores_current", "adapt hevc --current 320x240", 0, "frame rate",
     "--current is ignored for HEVC"},
    {"hevc_reads_no_tuning", "adapt hevc --prop vendor.venc.adaptiveRes.tunning=1", 0, "frame rate",
     "is not read by the HEVC decision"},
    {"unknown_target_frame_rate", "adapt hevc --target-fps 25", 0, "frame rate: 10\n",
     "--target-fps 25 is a target the frame-rate step-down does not step (it steps 10, 15, 20 "
     "and 30 fps): the decision gives 10 fps for it at 500000 bit/s"},
    {"ratio_not_a_number", "adapt h264 --prop persist.vendor.vt.bitrate_ratio=abc", 0,
     "frame rate: 15\n",
     "property persist.vendor.vt.bitrate_ratio='abc' (--prop) reads as not set"},
    {"negative_minimum_frame_rate", "adapt h264 --prop vendor.zav.vcodeccap.minfsp=-5", 0,
     "frame rate", "minfsp='-5' (--prop) reads as not set"},
    {"tuning_yes_is_off", "adapt h264 --prop vendor.venc.adaptiveRes.tunning=yes", 0, "frame rate",
     "tunning='yes' (--prop) reads as off"},
    {"override_without_tuning",
     "adapt h264 --bitrate 575000 --prop vendor.venc.adaptiveRes.VGA15fpsRate=500", 0,
     "frame rate: 20\n",
     "vendor.venc.adaptiveRes.VGA15fpsRate (--prop) is read only while "
     "vendor.venc.adaptiveRes.tunning is a non-zero number: it changes nothing here"},
    {"override_with_tuning_says_nothing",
     "adapt h264 --bitrate 575000 --prop vendor.venc.adaptiveRes.tunning=1 "
     "--prop vendor.venc.adaptiveRes.VGA15fpsRate=500",
     0, "frame rate: 15\n", ""},
    {"unknown_current_size", "adapt h264 --current 800x600", 0, "frame rate",
     "--current 800x600 is not 640x480, 320x240 or 160x120"},
    {"strict_adapt", "adapt h264 --strict --resolution-change 3", 2, "", "error (--strict)"},
    {"low_power_switch_in_adapt", "adapt h264 --prop vendor.vcodecap.config.lowpower=1", 0,
     "frame rate", "switches the low-power notification only"},
};
INSTANTIATE_TEST_SUITE_P(Adapt, ToolCommandLine, ::testing::ValuesIn(kAdapt), vtptest::WhatName());

// ---------------------------------------------------------------------------------------------

TEST(ToolOutput, AnnexBFileAndStandardOutput) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const vtptest::Bytes expected = vtptest::hex(
      "00 00 00 01 67 64 0c 28 ac 1b 1a 80 78 02 27 e5 9a 82 81 01 03 c2 21 14 e0"
      "00 00 00 01 68 ea 43 cb");
  const std::string want(expected.begin(), expected.end());
  const ToolRun f = run_tool(dir,
                             "h264 -q --profile high --level 4 --size 1920x1080 --swap "
                             "-o call.264");
  ASSERT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(dir.read("call.264"), want);
  EXPECT_EQ(f.out, "");  // -q: nothing but the file
  EXPECT_EQ(f.err, "");
  // Without -q the summary goes to stderr: standard output stays clean for pipes.
  const ToolRun g = run_tool(dir, "h264 --profile high --level 4 --size 1920x1080 -o call.264");
  ASSERT_EQ(g.status, 0) << g.err;
  EXPECT_EQ(g.out, "");
  EXPECT_NE(g.err.find("vtparamgen h264: wrote call.264 (annexb): SPS 25 bytes, PPS 8 bytes\n"),
            std::string::npos)
      << g.err;

  // -o - is standard output, not a file named "-".
  const ToolRun s = run_tool(dir, "h264 -q --profile high --level 4 --size 1920x1080 -o -");
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.out, want);
  EXPECT_FALSE(dir.exists("-"));

  // Other forms into a file: the same text as on standard output.
  const ToolRun j = run_tool(dir, "hevc -q --format sdp -o call.sdp");
  ASSERT_EQ(j.status, 0) << j.err;
  EXPECT_EQ(dir.read("call.sdp"), run_tool(dir, "hevc -q --format sdp").out);
}

TEST(ToolOutput, HevcHexAndAnnexBFile) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun r = run_tool(dir, "hevc -q --size 1280x720");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("VPS (28 bytes): 00 00 00 01 40 01"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SPS (36 bytes): 00 00 00 01 42 01 01 01 60 00 00 03 00 00 03 00 00 03 00 "
                       "00 03 00 5d a0 02 80 80 2d 1f e5 ad 24 94 92 ec 80"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("PPS (11 bytes): 00 00 00 01 44 01 c1 73 c0 ec 21"), std::string::npos);

  const ToolRun f = run_tool(dir, "hevc -q --level 4.1 --size 1080x1920 --swap -o call.265");
  ASSERT_EQ(f.status, 0) << f.err;
  const std::string bytes = dir.read("call.265");
  ASSERT_EQ(bytes.size(), 28u + 36u + 11u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[25]), 0x7b);  // the VPS carries level 4.1
}

TEST(ToolOutput, BadArgumentsWriteNothing) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  for (const char* bad :
       {"h264 --size 640", "h264 --profile foo", "h264 --level -3", "h264 --frobnicate",
        "hevc --level 7.7", "hevc --size 1x", "hevc --size x1", "hevc --size 1x1x1",
        "h264 --strict --size 641x480", "hevc --format avcc"}) {
    const ToolRun r = run_tool(dir, std::string(bad) + " -o out.bin");
    EXPECT_EQ(r.status, 2) << bad << ": " << r.err;
    EXPECT_EQ(r.out, "") << bad;
    EXPECT_EQ(r.err.rfind("vtparamgen ", 0), 0u) << bad << ": " << r.err;
    EXPECT_FALSE(dir.exists("out.bin")) << bad;
  }
}

// A small JSON reader, enough to tell a well-formed document and to pick values by path.
class Json {
 public:
  explicit Json(const std::string& text) : s_(text) {
    ok_ = value("") && (skip(), i_ == s_.size());
  }
  bool ok() const { return ok_; }
  // "units/0/type" and the like; the text of a string without quotes, of anything else as is.
  std::string at(const std::string& path) const {
    const auto it = values_.find(path);
    return it == values_.end() ? "<absent>" : it->second;
  }

 private:
  void skip() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  bool string(std::string* out) {
    if (s_[i_] != '"') return false;
    for (++i_; i_ < s_.size() && s_[i_] != '"'; ++i_) {
      if (s_[i_] == '\\') ++i_;
      if (static_cast<unsigned char>(s_[i_]) < 0x20) return false;
      *out += s_[i_];
    }
    return i_++ < s_.size();
  }
  bool value(const std::string& path) {
    skip();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '{' || c == '[') {
      ++i_;
      skip();
      const char close = c == '{' ? '}' : ']';
      for (int n = 0; i_ < s_.size() && s_[i_] != close; ++n) {
        std::string key = std::to_string(n);
        if (n > 0) {
          if (s_[i_] != ',') return false;
          ++i_;
          skip();
        }
        if (c == '{') {
          key.clear();
          if (!string(&key)) return false;
          skip();
          if (s_[i_++] != ':') return false;
        }
        if (!value(path.empty() ? key : path + "/" + key)) return false;
        skip();
      }
      return i_++ < s_.size();
    }
    std::string text;
    if (c == '"') {
      if (!string(&text)) return false;
    } else {
      while (i_ < s_.size() &&
             (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '-' || s_[i_] == '.')) {
        text += s_[i_++];
      }
      if (text.empty()) return false;
    }
    values_[path] = text;
    return true;
  }
  std::string s_;
  size_t i_ = 0;
  bool ok_ = false;
  std::map<std::string, std::string> values_;
};

TEST(ToolOutput, JsonCarriesUnitsHeadlineFieldsAndLogLines) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun h = run_tool(dir, "h264 --format json --profile high --level 4 --size 1919x1081");
  ASSERT_EQ(h.status, 0) << h.err;
  const Json j(h.out);
  ASSERT_TRUE(j.ok()) << h.out;
  EXPECT_EQ(j.at("codec"), "h264");
  EXPECT_EQ(j.at("profile_idc"), "100");
  EXPECT_EQ(j.at("constraint_set_flags/4"), "1");
  EXPECT_EQ(j.at("constraint_set_flags/5"), "1");
  EXPECT_EQ(j.at("constraint_set_flags/0"), "0");
  EXPECT_EQ(j.at("level_idc"), "40");
  EXPECT_EQ(j.at("coded_size/width"), "1920");
  EXPECT_EQ(j.at("coded_size/height"), "1088");
  EXPECT_EQ(j.at("cropped_size/width"), "1920");  // odd sides grow by one
  EXPECT_EQ(j.at("cropped_size/height"), "1082");
  EXPECT_EQ(j.at("units/0/type"), "SPS");
  EXPECT_EQ(j.at("units/1/type"), "PPS");
  EXPECT_EQ(j.at("units/1/size"), "8");
  EXPECT_EQ(j.at("units/1/hex"), "0000000168ea43cb");
  EXPECT_EQ(j.at("units/1/base64"), "aOpDyw==");
  EXPECT_EQ(std::to_string(j.at("units/0/hex").size() / 2), j.at("units/0/size"));
  EXPECT_NE(j.at("log/0").find("u4ImageCropBottom 7"), std::string::npos) << j.at("log/0");
  EXPECT_NE(j.at("warnings/0").find("odd width and height"), std::string::npos);
  // The log lines went into the document, not to stderr; the warning went to both.
  EXPECT_EQ(h.err.find("u4ImageCropBottom"), std::string::npos) << h.err;
  EXPECT_NE(h.err.find("warning: 1919x1081 has an odd width and height"), std::string::npos);

  const ToolRun e = run_tool(dir, "hevc --format json --driver-level 3 --size 1280x720");
  ASSERT_EQ(e.status, 0) << e.err;
  const Json k(e.out);
  ASSERT_TRUE(k.ok()) << e.out;
  EXPECT_EQ(k.at("general_profile_idc"), "1");
  EXPECT_EQ(k.at("general_tier_flag"), "0");
  EXPECT_EQ(k.at("general_level_idc"), "93");
  EXPECT_EQ(k.at("units/0/type"), "VPS");
  EXPECT_EQ(k.at("units/2/size"), "11");
  EXPECT_EQ(k.at("cropped_size/height"), "720");
  EXPECT_EQ(k.at("coded_size/height"), "720");
  EXPECT_NE(k.at("log/0").find("level 3 unsupported"), std::string::npos) << e.out;
}

// ---------------------------------------------------------------------------------------------

TEST(ToolAdapt, DecisionAndLogLinesWithProperties) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun r = run_tool(
      dir,
      "adapt h264 --bitrate 575000 --ladder vga --current 640x480 --resolution-change 1 "
      "--prop vendor.venc.adaptiveRes.tunning=1 --prop vendor.venc.adaptiveRes.VGA15fpsRate=500 "
      "--prop vendor.zav.vcodeccap.minfsp=12");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "frame rate: 15\npicture size: 640x480\nresult: 0\nlog lines: 1\n"
            "  I/[VT]EncodeCap: getAdaptativeFrameRateInfo, min_frame_rate: 12\n");
  EXPECT_EQ(r.err, "");

  dir.write("tool.props", "persist.vendor.vt.bitrate_ratio=100\n");
  const ToolRun h = run_tool(dir, "adapt hevc --bitrate 300000 --props tool.props");
  ASSERT_EQ(h.status, 0) << h.err;
  EXPECT_EQ(h.out, "frame rate: 30\nresult: 0\nlog lines: 0\n");

  // The same file through the environment.
  const ToolRun e =
      run_tool(dir, "adapt hevc --bitrate 300000", "VTPARAMGEN_PROPERTY_FILE=tool.props");
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(e.out, h.out);

  const ToolRun m = run_tool(dir, "adapt h264 --bitrate 1 --min-bitrate none --target-fps 20");
  EXPECT_NE(m.out.find("result: -1"), std::string::npos) << m.out;
  EXPECT_EQ(m.err, "");
}

// Reads the --table rows of a ladder: offered_from, scaled_from, frame_rate, picture_size.
struct Band {
  uint64_t offered;
  std::string frame_rate, size;
};

std::vector<Band> table_bands(const std::string& out) {
  std::vector<Band> bands;
  std::istringstream lines(out);
  std::string line;
  bool rows = false;
  while (std::getline(lines, line)) {
    if (line.rfind("offered_from,", 0) == 0) {
      rows = true;
      continue;
    }
    if (!rows) continue;
    std::istringstream f(line);
    std::string offered, scaled, fps, size;
    std::getline(f, offered, ',');
    std::getline(f, scaled, ',');
    std::getline(f, fps, ',');
    std::getline(f, size, ',');
    bands.push_back({std::stoull(offered), fps, size});
  }
  return bands;
}

// The thresholds --table prints are where the library's decision changes: at each band's first
// offered bitrate `adapt` gives the band's answer, one bit/s below it the answer before.
TEST(ToolLadder, TableThresholdsAreWhereTheDecisionChanges) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const char* setups[] = {
      "h264",
      "h264 --resolution-change 1 --prop persist.vendor.vt.bitrate_ratio=65",
      "h264 --ladder qvga --current 320x240 --prop vendor.venc.adaptiveRes.tunning=1 "
      "--prop vendor.venc.adaptiveRes.QVGA15fpsRate=200",
      "h264 --current 320x240 --prop vendor.venc.adaptiveRes.tunning=1 "
      "--prop vendor.venc.adaptiveRes.maxQVGARate=450 --prop "
      "vendor.venc.adaptiveRes.minQVGARate=100",
      "h264 --current 160x120",
      "h264 --resolution-change 0 --target-fps 20",
      "h264 --ladder none --target-fps 15 --min-bitrate 450000",
      "hevc --target-fps 30 --prop vendor.zav.vcodeccap.minfsp=20",
  };
  for (const char* setup : setups) {
    const std::string s(setup);
    const std::string codec = s.substr(0, 4), rest = s.substr(4);
    const ToolRun t = run_tool(dir, "ladder --table --codec " + codec + rest);
    ASSERT_EQ(t.status, 0) << setup << ": " << t.err;
    const std::vector<Band> bands = table_bands(t.out);
    ASSERT_GE(bands.size(), 2u) << setup << ": " << t.out;
    for (size_t i = 0; i < bands.size(); ++i) {
      const Band& b = bands[i];
      auto answer = [&](uint64_t bitrate) {
        return run_tool(dir, "adapt " + codec + rest + " --bitrate " + std::to_string(bitrate)).out;
      };
      const std::string at = answer(b.offered);
      EXPECT_NE(at.find("frame rate: " + b.frame_rate + "\n"), std::string::npos)
          << setup << " at " << b.offered << ":\n"
          << at << "table:\n"
          << t.out;
      if (codec == "h264" && b.size != "unchanged") {
        EXPECT_NE(at.find("picture size: " + b.size + "\n"), std::string::npos)
            << setup << " at " << b.offered << ":\n"
            << at;
      }
      if (i > 0) {
        const std::string below = answer(b.offered - 1);
        const Band& p = bands[i - 1];
        EXPECT_NE(below.find("frame rate: " + p.frame_rate + "\n"), std::string::npos)
            << setup << " at " << b.offered - 1 << ":\n"
            << below << "table:\n"
            << t.out;
        if (codec == "h264" && p.size != "unchanged") {
          EXPECT_NE(below.find("picture size: " + p.size + "\n"), std::string::npos)
              << setup << " at " << b.offered - 1 << ":\n"
              << below;
        }
      }
    }
  }
}

TEST(ToolLadder, TableNamesThePropertyThatMovesEachStep) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun t = run_tool(dir,
                             "ladder --table --prop vendor.venc.adaptiveRes.tunning=1 "
                             "--prop vendor.venc.adaptiveRes.VGA15fpsRate=500 "
                             "--prop persist.vendor.vt.bitrate_ratio=50");
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_NE(t.out.find("bitrate ratio 50 %, minimum frame rate 10 fps, tuning on, "
                       "VGA15fpsRate 500000"),
            std::string::npos)
      << t.out;
  // Row 4 (20 fps) starts where VGA15fpsRate ends it: 500000 scaled, 1000000 offered at 50 %.
  EXPECT_NE(t.out.find("1000000,500000,20,640x480,row 4, from VGA15fpsRate 500000 (override)"),
            std::string::npos)
      << t.out;
  EXPECT_NE(t.out.find("from VGA10fpsRate 341000 (built-in)"), std::string::npos) << t.out;
}

TEST(ToolLadder, SweepsTheVgaLadderOnItsDefaults) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun r = run_tool(dir, "ladder");
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(lines, line)) rows.push_back(line);
  ASSERT_EQ(rows.size(), 202u);  // header and 0 to 1 Mbps in steps of 5000
  EXPECT_EQ(rows[0], "bitrate,frame_rate,width,height,result");
  EXPECT_EQ(rows[1], "0,10,160,120,0");
  // 360000 offered scales to 288000: 640x480 from there on.
  EXPECT_EQ(rows[72], "355000,10,320,240,0");
  EXPECT_EQ(rows[73], "360000,10,640,480,0");
  EXPECT_EQ(rows[201], "1000000,30,640,480,0");
}

// Labels of the change markers in an SVG: (x, y, text) of each red text element.
struct Label {
  double x, y;
  std::string text;
};

std::vector<Label> marker_labels(const std::string& svg) {
  std::vector<Label> out;
  for (size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at + 1)) {
    const size_t end = svg.find("</text>", at);
    const std::string el = svg.substr(at, end - at);
    if (el.find("fill=\"#c33\"") == std::string::npos ||
        el.find("text-anchor=\"middle\"") == std::string::npos) {
      continue;
    }
    auto attr = [&](const char* name) {
      const size_t p = el.find(std::string(" ") + name + "=\"");
      return std::atof(el.c_str() + p + std::strlen(name) + 3);
    };
    out.push_back({attr("x"), attr("y"), el.substr(el.find('>') + 1)});
  }
  return out;
}

TEST(ToolLadder, SvgLabelsNeverOverlapAndTheFileStaysSmall) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // Five changes within 3 kbit/s of each other, swept a million steps.
  const ToolRun r =
      run_tool(dir,
               "ladder --step 1 --svg close.svg --prop vendor.venc.adaptiveRes.tunning=1 "
               "--prop vendor.venc.adaptiveRes.minQVGARate=287 "
               "--prop vendor.venc.adaptiveRes.VGA10fpsRate=289 "
               "--prop vendor.venc.adaptiveRes.VGA15fpsRate=290 "
               "--prop vendor.venc.adaptiveRes.VGA20fpsRate=291");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = dir.read("close.svg");
  EXPECT_LT(svg.size(), 100000u);
  const std::vector<Label> labels = marker_labels(svg);
  ASSERT_GE(labels.size(), 3u) << svg;
  for (size_t i = 0; i < labels.size(); ++i) {
    for (size_t j = i + 1; j < labels.size(); ++j) {
      if (labels[i].y != labels[j].y) continue;
      // Font size 10: a character is at most 6 units wide.
      const double half_i = 3.0 * labels[i].text.size(), half_j = 3.0 * labels[j].text.size();
      EXPECT_GE(std::abs(labels[i].x - labels[j].x), half_i + half_j)
          << labels[i].text << " and " << labels[j].text << " overlap";
    }
  }
  // Every change keeps its marker; the labels left out are counted.
  size_t markers = 0;
  for (size_t at = svg.find("stroke-dasharray"); at != std::string::npos;
       at = svg.find("stroke-dasharray", at + 1)) {
    ++markers;
  }
  EXPECT_EQ(markers, 6u);
  EXPECT_NE(svg.find("left out"), std::string::npos);
  // The plot is drawn from the change points: two paths of a few segments, not a million.
  EXPECT_LT(std::count(svg.begin(), svg.end(), 'H'), 40);
}

// The text of an SVG's text elements in document order, one space between them (a title broken
// into lines reads as one).
std::string svg_text(const std::string& svg) {
  std::string out;
  for (size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at + 1)) {
    const size_t from = svg.find('>', at) + 1;
    out += (out.empty() ? "" : " ") + svg.substr(from, svg.find("</text>", from) - from);
  }
  return out;
}

TEST(ToolLadder, SvgTitleCarriesEveryInputInTheAxisUnits) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun r = run_tool(
      dir,
      "ladder --svg t.svg --min-bitrate 300500 --target-fps 20 --ladder qvga --current 320x240 "
      "--resolution-change 1 --from 1000 --to 901000 --step 2500 "
      "--prop persist.vendor.vt.bitrate_ratio=90 --prop vendor.zav.vcodeccap.minfsp=12 "
      "--prop vendor.venc.adaptiveRes.tunning=1 --prop vendor.venc.adaptiveRes.QVGA15fpsRate=200");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = dir.read("t.svg");
  const std::string text = svg_text(svg);
  for (const char* part :
       {"H.264 adaptation, QVGA ladder, current 320x240, resolution change 1",
        "min bitrate 300.5 kbit/s, target 20 fps, bitrate ratio 90 %, minimum frame rate 12 fps; "
        "offered 1 to 901 kbit/s in steps of 2.5 kbit/s",
        "tuning on: QVGA15fpsRate 200 kbit/s", "offered bitrate (kbit/s)", "picture size"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }

  // HEVC has no picture size to plot.
  const ToolRun h = run_tool(dir, "ladder --codec hevc --svg h.svg");
  ASSERT_EQ(h.status, 0) << h.err;
  const std::string hs = dir.read("h.svg");
  EXPECT_EQ(hs.find("picture size"), std::string::npos);
  EXPECT_EQ(hs.find("640x480"), std::string::npos);
  EXPECT_NE(hs.find("HEVC adaptation"), std::string::npos);
}

}  // namespace
