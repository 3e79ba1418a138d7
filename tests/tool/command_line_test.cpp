// The vtparamgen command line, run as a person runs it (tools/main.cpp): command lines of every
// command with the status, output and messages they must give, and what the tool says about an
// option it does not know or a value it takes with a warning.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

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

// ---- Options misspelt, words of no option, values taken with a warning ---------------------

struct Said {
  const char* what;
  const char* args;
  int status;
  const char* err;  // what stderr must hold
};

void PrintTo(const Said& row, std::ostream* os) {
  *os << row.what;
}

class ToolSays : public ::testing::TestWithParam<Said> {};

// The command line's own check: the status, and stderr holding `err`; stdout not looked at.
TEST_P(ToolSays, WhatItDoes) {
  const Said& c = GetParam();
  check(Case{c.what, c.args, c.status, nullptr, c.err});
}

INSTANTIATE_TEST_SUITE_P(
    Options, ToolSays,
    ::testing::Values(
        Said{"misspelt_option", "h264 --sise 640x480", 2,
             "vtparamgen h264: --sise is not an option of h264; did you mean --size?\n"},
        Said{"misspelt_option_with_value", "adapt h264 --bitrat=5", 2,
             "--bitrat is not an option of adapt; did you mean --bitrate?"},
        Said{"misspelt_short_option", "ladder --tabel", 2, "did you mean --table?"},
        Said{"a_word_of_no_option", "h264 640x480", 2,
             "vtparamgen h264: unexpected argument '640x480'"},
        Said{"payload_type_range_matches_the_warning", "h264 -q --format sdp --payload-type 35", 0,
             "--payload-type 35 is not a dynamic payload type (96 to 127)"},
        Said{"payload_type_refused_above_127", "h264 --format sdp --payload-type 0x80", 2,
             "expected an RTP payload type, 0 to 127"}),
    vtptest::WhatName());

}  // namespace
