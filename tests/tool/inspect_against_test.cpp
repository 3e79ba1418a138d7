// vtparamgen inspect --against on streams with more than one SPS (a picture size that changes
// halfway, as a call's resolution change brings): every different SPS and PPS is compared with
// the library's, each named by where it stood, and the comparison opens with what a far end
// negotiates on (profile, level, picture size, entropy coding) for each SPS. The streams are the
// tool's own units and libx264's and libx265's through ffmpeg.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/tool_run.h"

namespace {

using vtptest::run_program;
using vtptest::run_tool;
using vtptest::ScratchDir;
using vtptest::ToolRun;

// The library's VGA units and then its 720p ones (the PPS the same bytes in both): the first SPS
// is the call's, the second is not. A comparison of the first SPS alone would find them equal.
TEST(InspectAgainstEverySps, AResolutionChangeIsComparedSpsBySps) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(run_tool(dir, "h264 --size 640x480 -q -o vga.264").status, 0);
  ASSERT_EQ(run_tool(dir, "h264 --size 1280x720 --level 4 -q -o hd.264").status, 0);
  ASSERT_EQ(vtptest::run_shell(dir,
                               "cat vga.264 hd.264 > change.264 && cat hd.264 vga.264 > "
                               "back.264")
                .status,
            0);
  // Each unit of the library's VGA call is 18 + 4 bytes after its start code of 4.
  for (const char* input : {"change.264", "back.264"}) {
    const ToolRun r = run_tool(dir, std::string("inspect ") + input + " --against h264");
    EXPECT_EQ(r.status, 1) << input << "\n" << r.out << r.err;
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex("\nSPS: 3 fields differ; bytes differ \\(input 19, library 18 bytes "
                          "after the start code\\); unit [02] at offset (0|30)\n"
                          "  level_idc +input 40, library 31\n"
                          "  pic_width_in_mbs_minus1 +input 79, library 39\n"
                          "  pic_height_in_map_units_minus1 +input 44, library 29\n")))
        << input << "\n"
        << r.out;
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex("SPS: every field matches; bytes identical \\(input 18, library 18 "
                          "bytes after the start code\\); unit [02] at offset (0|31)\n")))
        << input << "\n"
        << r.out;
    EXPECT_NE(r.out.find("PPS: every field matches; bytes identical (input 4, library 4 bytes "
                         "after the start code); unit 1 at offset "),
              std::string::npos)
        << input << "\n"
        << r.out;
    EXPECT_NE(r.out.find(", repeated once\n"), std::string::npos) << "the PPS again\n" << r.out;
  }
  // Either SPS alone is one comparison, and the VGA one alone matches.
  ToolRun r = run_tool(dir, "inspect vga.264 --against h264");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("negotiated on", r.out.find("negotiated on") + 1), std::string::npos)
      << r.out;
  r = run_tool(dir, "inspect change.264 --against h264 --format json");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("\"match\": false"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"unit\": \"SPS\", \"field\": \"pic_width_in_mbs_minus1\", \"input\": "
                       "\"79\", \"library\": \"39\", \"number\": 2}"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("{\"sps\": 0, \"offset\": 0, "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"sps\": 2, \"offset\": 30, \"profile\": {\"input\": \"Constrained "
                       "Baseline\", \"library\": \"Constrained Baseline\"}, \"level\": "
                       "{\"input\": \"4\", \"library\": \"3.1\"}, \"picture_size\": {\"input\": "
                       "\"1280x720\", \"library\": \"640x480\"}, \"entropy_coding\": {\"input\": "
                       "\"CAVLC\", \"library\": \"CAVLC\"}, \"same\": false}"),
            std::string::npos)
      << r.out;
}

// An SPS without a PPS states no entropy coding: the block says so, and does not count it as
// negotiated differently; the missing PPS is the difference.
TEST(InspectAgainstEverySps, AnSpsWithoutAPpsStatesNoEntropyCoding) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("sps.txt", "Z0LAH42NQFAe01BQICB4RCKc");  // the library's Baseline 3.1 VGA SPS
  const ToolRun r = run_tool(dir, "inspect sps.txt --against h264");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\n  entropy coding +no PPS refers to it +CAVLC\n"
                                                  "  a far end negotiates the same for both\n")))
      << r.out;
  EXPECT_NE(r.out.find("PPS: not in the input"), std::string::npos) << r.out;
}

// The lines of the negotiation block that begins with `head`, up to its verdict line.
std::string block(const std::string& out, const std::string& head) {
  const size_t at = out.find(head);
  if (at == std::string::npos) return "";
  const size_t end = out.find("  a far end negotiates", at);
  return out.substr(at, out.find('\n', end) - at);
}

// libx264 Baseline VGA, then Main 720p (CABAC): the blocks say what a far end negotiates on for
// each, beside the library's VGA Baseline call, and name what differs.
TEST(InspectAgainstEverySps, ARealEncodersResolutionChangeOpensWithWhatIsNegotiated) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string source =
      "-nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=rate=30:size=";
  const std::string x264 = " -frames:v 2 -pix_fmt yuv420p -c:v libx264 -threads 1 -f h264 ";
  ToolRun enc =
      run_program(dir, "ffmpeg", source + "640x480" + x264 + "-profile:v baseline -level 3.1 a");
  ASSERT_EQ(enc.status, 0) << enc.err;
  enc = run_program(dir, "ffmpeg", source + "1280x720" + x264 + "-profile:v main -level 3.1 b");
  ASSERT_EQ(enc.status, 0) << enc.err;
  ASSERT_EQ(vtptest::run_shell(dir, "cat a b > change.264").status, 0);
  const ToolRun r = run_tool(dir, "inspect change.264 --against h264");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string first = block(r.out, "negotiated on    the input's SPS unit 0 at offset 0 ");
  EXPECT_TRUE(std::regex_search(first, std::regex("\n  profile +Constrained Baseline +Constrained "
                                                  "Baseline\n  level +3.1 +3.1\n  picture size "
                                                  "+640x480 +640x480\n  entropy coding +CAVLC "
                                                  "+CAVLC\n  a far end negotiates the same for "
                                                  "both$")))
      << r.out;
  // The second SPS stood after the first stream's SPS, PPS, SEI and two slices.
  const std::string second = block(r.out, "negotiated on    the input's SPS unit 5 at offset ");
  EXPECT_TRUE(std::regex_search(second, std::regex("\n  profile +Main +Constrained Baseline\n  "
                                                   "level +3.1 +3.1\n  picture size +1280x720 "
                                                   "+640x480\n  entropy coding +CABAC +CAVLC\n  a "
                                                   "far end negotiates differently: profile, "
                                                   "picture size, entropy coding$")))
      << r.out;
  // Both streams' SPSs and PPSs are compared, after the blocks.
  EXPECT_LT(r.out.find("a far end negotiates differently"), r.out.find("\nSPS: ")) << r.out;
  size_t units = 0;
  for (const char* kind : {"\nSPS: ", "\nPPS: "}) {
    for (size_t at = r.out.find(kind); at != std::string::npos; at = r.out.find(kind, at + 1)) {
      ++units;
    }
  }
  EXPECT_EQ(units, 4u) << r.out;
  EXPECT_NE(r.out.find("; unit 6 at offset "), std::string::npos) << "the second PPS\n" << r.out;
}

// HEVC has one entropy coding: the block says there is none to negotiate, on both sides, and
// the row is not a difference. libx265's VGA stream states level 3 against the call's 3.1.
TEST(InspectAgainstEverySps, HevcHasNoEntropyCodingToNegotiate) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun enc = run_program(
      dir, "ffmpeg",
      "-nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=640x480:rate=30 "
      "-frames:v 2 -pix_fmt yuv420p -c:v libx265 -x265-params log-level=error -f hevc x.265");
  ASSERT_EQ(enc.status, 0) << enc.err;
  ToolRun r = run_tool(dir, "inspect x.265 --against hevc");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(std::regex_search(
      r.out, std::regex("\n  entropy coding +none to negotiate \\(HEVC: CABAC only\\) +none to "
                        "negotiate \\(HEVC: CABAC only\\)\n  a far end negotiates differently: "
                        "level\n")))
      << r.out;
  EXPECT_NE(r.out.find("\nVPS: "), std::string::npos) << r.out;
  // The library's own HEVC units, VGA then 720p: both SPSs compared.
  ASSERT_EQ(run_tool(dir, "hevc --size 640x480 -q -o vga.265").status, 0);
  ASSERT_EQ(run_tool(dir, "hevc --size 1280x720 --level 4 -q -o hd.265").status, 0);
  ASSERT_EQ(vtptest::run_shell(dir, "cat vga.265 hd.265 > change.265").status, 0);
  r = run_tool(dir, "inspect change.265 --against hevc");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("\n  a far end negotiates the same for both\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  a far end negotiates differently: level, picture size\n"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\nSPS: every field matches; bytes identical "
                                                  "[^\n]*; unit 1 at offset ")))
      << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\nSPS: [0-9]+ fields? differs?; bytes differ "
                                                  "[^\n]*; unit 4 at offset ")))
      << r.out;
}

}  // namespace
