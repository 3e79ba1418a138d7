// inspect's slices on a stream read as it comes: every slice header of a stream of any length
// read and checked (a fault far into a long stream is found, the picture lines past the first
// ones counted), and the pictures, headers and slice findings in the JSON report.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/annexb_units.h"
#include "support/tool_run.h"

namespace {

using vtptest::run_program;
using vtptest::run_tool;
using vtptest::ScratchDir;
using vtptest::ToolRun;

using vtptest::join_units;
using vtptest::split_units;

// The same stream with its third P slice lost: frame_num jumps by 2 where
// gaps_in_frame_num_value_allowed_flag is 0 (7.4.3).
std::string with_lost_picture(const std::string& stream) {
  std::vector<std::string> kept;
  size_t p = 0;
  for (const std::string& n : split_units(stream)) {
    if ((static_cast<unsigned char>(n[0]) & 0x1fu) == 1 && ++p == 3) continue;
    kept.push_back(n);
  }
  return join_units(kept);
}

class SliceStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    const ToolRun enc = run_program(
        dir, "ffmpeg",
        "-nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=160x120:rate=30 "
        "-frames:v 12 -pix_fmt yuv420p -c:v libx264 -profile:v baseline -f h264 x");
    ASSERT_EQ(enc.status, 0) << enc.err;
    clean = dir.read("x");
    ASSERT_FALSE(clean.empty());
  }
  ScratchDir dir;
  std::string clean;  // 12 pictures, one slice each
};

// More than 32 MiB of conforming pictures, then the lost picture: the fault is found where it
// is, every picture is counted, and the picture lines past the first 10000 are summarised.
TEST_F(SliceStreamTest, FaultFarIntoALongStreamIsFound) {
  const size_t old_bound = size_t{32} << 20;
  const size_t repeats = old_bound / clean.size() + 1;
  std::string stream;
  stream.reserve(repeats * clean.size() + clean.size());
  for (size_t i = 0; i < repeats; ++i) stream += clean;
  const size_t fault_from = stream.size();
  stream += with_lost_picture(clean);
  dir.write("in", stream);
  const ToolRun r = run_tool(dir, "inspect --codec h264 in");
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string& out = r.out;
  // "  does not conform: unit N at offset O: frame_num 4, ...", found by plain search (the
  // listing is megabytes long).
  const size_t fault = out.find(
      ": frame_num 4, PrevRefFrameNum 2, gaps_in_frame_num_value_allowed_flag 0: frame_num shall "
      "be");
  ASSERT_NE(fault, std::string::npos) << out.substr(out.size() - 2000) << r.err;
  const size_t at = out.rfind(" at offset ", fault);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(out.rfind("\n  does not conform: unit ", at), out.rfind('\n', at));
  EXPECT_GT(std::stoull(out.substr(at + 11, fault - at - 11)), fault_from);
  const size_t pictures = repeats * 12 + 11;
  EXPECT_NE(out.find("\n" + std::to_string(pictures) + " pictures in " + std::to_string(pictures) +
                     " slices; the slices do not conform: 1 violation\n"),
            std::string::npos)
      << out.substr(out.size() - 2000);
  if (pictures > 10000) {
    EXPECT_NE(out.find("... " + std::to_string(pictures - 10000) +
                       " more pictures read and checked (the first 10000 are listed)"),
              std::string::npos);
  }
  EXPECT_NE(out.find("picture 9999 at unit "), std::string::npos);
  EXPECT_EQ(out.find("picture 10000 at unit "), std::string::npos);
  // The same length without the fault conforms.
  std::string fine = stream.substr(0, fault_from) + clean;
  dir.write("in", fine);
  const ToolRun ok = run_tool(dir, "inspect --codec h264 in");
  EXPECT_EQ(ok.status, 0) << ok.out.substr(ok.out.size() - 2000) << ok.err;
}

// The JSON report carries the pictures, with --slices every header field, and the findings
// about the slices; a slice fault makes the report not conform.
TEST_F(SliceStreamTest, JsonCarriesPicturesHeadersAndSliceFindings) {
  dir.write("in", with_lost_picture(clean));
  const ToolRun r = run_tool(dir, "inspect --codec h264 --format json in");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::regex kPicture(
      R"re(\{"number": (\d+), "unit": \d+, "offset": \d+, "types": "([IP])", )re"
      R"re("nal": "(non-)?IDR", "reference": true, "frame_num": (\d+), )re");
  std::vector<std::string> frame_nums;
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), kPicture), end; it != end; ++it) {
    frame_nums.push_back((*it)[4]);
  }
  EXPECT_EQ(frame_nums,
            (std::vector<std::string>{"0", "1", "2", "4", "5", "6", "7", "8", "9", "10", "11"}))
      << r.out;
  EXPECT_NE(r.out.find("\"elements\": {\"frame_num\": 4, \"PrevRefFrameNum\": 2, "
                       "\"gaps_in_frame_num_value_allowed_flag\": 0}"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"clause\": \"7.4.3\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"picture_count\": 11,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"violations\": 1,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"conforms\": false},\n \"conforms\": false,"), std::string::npos) << r.out;

  const ToolRun fields = run_tool(dir, "inspect --codec h264 --slices --format json in");
  EXPECT_EQ(fields.status, 1);
  const std::regex kHeader(R"("elements": \{"first_mb_in_slice": 0, "slice_type": \d+, )"
                           R"("pic_parameter_set_id": 0, "frame_num": (\d+))");
  size_t headers = 0;
  for (std::sregex_iterator it(fields.out.begin(), fields.out.end(), kHeader), end; it != end;
       ++it) {
    ++headers;
  }
  EXPECT_EQ(headers, 11u) << fields.out;

  // The clean stream: the slices conform, and the JSON says so.
  dir.write("in", clean);
  const ToolRun ok = run_tool(dir, "inspect --codec h264 --format json in");
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_NE(ok.out.find("\"findings\": [],"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("\"picture_count\": 12,"), std::string::npos) << ok.out;
}

// --no-slices reads no slice header: the lost picture goes unseen (the parameter sets still
// conform and the slices are still counted), and it cannot be asked together with --slices.
TEST_F(SliceStreamTest, NoSlicesCountsThemWithoutReadingTheirHeaders) {
  dir.write("in", with_lost_picture(clean));
  const ToolRun checked = run_tool(dir, "inspect --codec h264 in");
  EXPECT_EQ(checked.status, 1) << checked.out;
  const ToolRun counted = run_tool(dir, "inspect --codec h264 --no-slices in");
  EXPECT_EQ(counted.status, 0) << counted.out << counted.err;
  EXPECT_NE(counted.out.find("pictures: 11 (1 IDR), 11 slices, 1 per picture"), std::string::npos)
      << counted.out;
  EXPECT_EQ(counted.out.find("frame_num shall be"), std::string::npos) << counted.out;
  EXPECT_EQ(counted.out.find("picture 0 at unit "), std::string::npos) << counted.out;
  const ToolRun both = run_tool(dir, "inspect --codec h264 --no-slices --slices in");
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("excludes"), std::string::npos) << both.err;
}

}  // namespace
