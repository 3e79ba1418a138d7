// vtparamgen inspect on offers that state a receiver's limits: max-fs and max-mbps of RFC 6184
// 8.1, max-lps and max-lsr of RFC 7798 7.1, held against the frame size of each SPS of the
// payload type and, for a rate, the frame rate of its VUI timing. The offers are FFmpeg's (its
// RTP muxer's SDP of a libx264 and a libx265 stream, which carry VUI timing) and the tool's
// own (no VUI timing), with the limits added to their a=fmtp line.
#include <gtest/gtest.h>

#include <string>

#include "support/tool_run.h"

namespace {

using vtptest::run_program;
using vtptest::run_tool;
using vtptest::ScratchDir;
using vtptest::ToolRun;

// Three 720p frames at 30 fps (80x45 macroblocks, 921600 luma samples), written as an RTP
// stream to the discard port with its SDP beside it.
std::string ffmpeg_sdp_args(const std::string& codec) {
  return "-nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=1280x720:rate=30 "
         "-frames:v 3 -pix_fmt yuv420p " +
         codec + " -flags +global_header -f rtp -sdp_file offer.sdp rtp://127.0.0.1:9";
}

// The offer with `extra` added at the end of its a=fmtp line.
std::string with_fmtp(const std::string& sdp, const std::string& extra) {
  const size_t at = sdp.find("a=fmtp:");
  if (at == std::string::npos) return sdp;
  const size_t end = sdp.find_first_of("\r\n", at);
  std::string out = sdp;
  out.insert(end == std::string::npos ? out.size() : end, extra);
  return out;
}

struct Limit {
  const char* extra;  // added to the a=fmtp line
  int status;         // of `inspect`
  const char* shows;  // in its output
};

void expect_limits(ScratchDir& dir, const std::string& sdp, const char* what,
                   std::initializer_list<Limit> cases) {
  for (const Limit& c : cases) {
    dir.write("limited.sdp", with_fmtp(sdp, c.extra));
    const ToolRun r = run_tool(dir, "inspect limited.sdp");
    EXPECT_EQ(r.status, c.status) << what << c.extra << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.shows), std::string::npos) << what << c.extra << "\n" << r.out;
  }
}

// libx264's 720p offer: 3600 macroblocks a frame, 30 fps by its VUI timing (time_scale 60,
// num_units_in_tick 1), so 108000 macroblocks a second. A limit one below is a finding, the
// limit itself is not.
TEST(InspectOfferLimits, H264MaxFsAndMaxMbpsAgainstARealEncodersSps) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun enc = run_program(dir, "ffmpeg", ffmpeg_sdp_args("-c:v libx264 -profile:v main"));
  ASSERT_EQ(enc.status, 0) << enc.err;
  const std::string sdp = dir.read("offer.sdp");
  ASSERT_NE(sdp.find("sprop-parameter-sets="), std::string::npos) << sdp;
  expect_limits(
      dir, sdp, "libx264",
      {{"", 0, "conforms: no rule the checker knows is broken"},
       {"; max-fs=3600", 0, "conforms: no rule the checker knows is broken"},
       {"; max-fs=3599", 1,
        "does not conform: max-fs 3599, PicWidthInMbs 80, FrameHeightInMbs 45, FrameSizeInMbs "
        "3600: the SPS's frames are larger than max-fs"},
       {"; max-mbps=108000", 0, "conforms: no rule the checker knows is broken"},
       {"; max-mbps=107999", 1,
        "does not conform: max-mbps 107999, FrameSizeInMbs 3600, num_units_in_tick 1, "
        "time_scale 60, frame rate (VUI timing) 30.000: "},
       {"; max-fs=36OO", 1, "max-fs 36OO: max-fs is a decimal integer (RFC 6184 8.1)"}});
  dir.write("limited.sdp", with_fmtp(sdp, "; max-fs=3599"));
  const ToolRun r = run_tool(dir, "inspect limited.sdp");
  EXPECT_NE(r.out.find("the largest frame in macroblocks the receiver decodes (RFC 6184 8.1)"),
            std::string::npos)
      << r.out;
}

// A limit only raises those of the highest level the payload type states (RFC 6184 8.1): max-fs
// and max-mbps are at least its MaxFS and MaxMBPS (H.264 Table A-1); the highest level is that of
// max-recv-level where present, which is there only for a level above profile-level-id's. libx264's
// 720p offer states level 3.1 (MaxFS 3600, MaxMBPS 108000).
TEST(InspectOfferLimits, H264LimitsAreAtLeastThoseOfTheHighestLevel) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun enc = run_program(dir, "ffmpeg", ffmpeg_sdp_args("-c:v libx264 -profile:v main"));
  ASSERT_EQ(enc.status, 0) << enc.err;
  const std::string sdp = dir.read("offer.sdp");
  ASSERT_NE(sdp.find("profile-level-id=4D401F"), std::string::npos) << sdp;
  expect_limits(
      dir, sdp, "libx264",
      {{"; max-fs=3600; max-mbps=108000", 0, "conforms: no rule the checker knows is broken"},
       {"; max-fs=1620", 1,
        "does not conform: max-fs 1620, profile-level-id 4D401F (level 3.1), MaxFS 3600: max-fs "
        "is below the MaxFS of the highest level the payload type states; it may only raise that "
        "level's limit (RFC 6184 8.1, H.264 Table A-1)"},
       {"; max-mbps=40500", 1,
        "does not conform: max-mbps 40500, profile-level-id 4D401F (level 3.1), MaxMBPS 108000: "
        "max-mbps is below the MaxMBPS of the highest level"},
       {"; max-recv-level=4028; max-fs=3600", 1,
        "max-fs 3600, max-recv-level 4028 (level 4), MaxFS 8192: max-fs is below the MaxFS"},
       {"; max-recv-level=4028; max-fs=8192; max-mbps=245760", 0,
        "conforms: no rule the checker knows is broken"},
       {"; max-recv-level=401f", 1,
        "max-recv-level 401f (level 3.1), profile-level-id 4D401F (level 3.1): max-recv-level is "
        "present only for a highest level above the default level of profile-level-id"},
       {"; max-recv-level=40zz", 1, "max-recv-level 40zz: max-recv-level is two bytes in base16"}});
}

// libx265's 720p offer: 921600 luma samples a picture, 30 a second by its VUI timing.
TEST(InspectOfferLimits, HevcMaxLpsAndMaxLsrAgainstARealEncodersSps) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun enc =
      run_program(dir, "ffmpeg", ffmpeg_sdp_args("-c:v libx265 -x265-params log-level=error"));
  ASSERT_EQ(enc.status, 0) << enc.err;
  const std::string sdp = dir.read("offer.sdp");
  ASSERT_NE(sdp.find("sprop-sps="), std::string::npos) << sdp;
  expect_limits(dir, sdp, "libx265",
                {{"; max-lps=983040", 0, "conforms: no rule the checker knows is broken"},
                 {"; max-lps=921599", 1,
                  "does not conform: max-lps 921599, pic_width_in_luma_samples 1280, "
                  "pic_height_in_luma_samples 720, PicSizeInSamplesY 921600: the SPS's pictures "
                  "are larger than max-lps"},
                 {"; max-lsr=33177600", 0, "conforms: no rule the checker knows is broken"},
                 {"; max-lsr=27647999", 1,
                  "does not conform: max-lsr 27647999, PicSizeInSamplesY 921600, "
                  "vui_num_units_in_tick 1, vui_time_scale 30, picture rate (VUI timing) 30.000: "
                  "PicSizeInSamplesY at the picture rate of the VUI timing is above max-lsr"}});
}

// RFC 7798 7.1: max-lps and max-lsr are from the MaxLumaPs and MaxLumaSr of the highest level
// (H.265 Tables A.8, A.9) to 16 times them; the highest level is max-recv-level-id's where
// present, which is there only for a level above level-id's. libx265's 720p offer leaves level-id
// out, so it states level 3.1 (MaxLumaPs 983040, MaxLumaSr 33177600).
TEST(InspectOfferLimits, HevcLimitsAreWithinSixteenTimesThoseOfTheHighestLevel) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun enc =
      run_program(dir, "ffmpeg", ffmpeg_sdp_args("-c:v libx265 -x265-params log-level=error"));
  ASSERT_EQ(enc.status, 0) << enc.err;
  const std::string sdp = dir.read("offer.sdp");
  ASSERT_EQ(sdp.find("level-id="), std::string::npos) << sdp;  // so level-id is 93
  expect_limits(
      dir, sdp, "libx265",
      {{"; max-lps=15728640; max-lsr=530841600", 0,
        "conforms: no rule the checker knows is broken"},
       {"; max-lps=921600", 1,
        "does not conform: max-lps 921600, level-id absent, so 93 (level 3.1), MaxLumaPs 983040: "
        "max-lps is "
        "below the MaxLumaPs of the highest level the payload type states; it is from that "
        "level's limit to 16 times it (RFC 7798 7.1, H.265 Table A.8)"},
       {"; max-lps=15728641", 1,
        "max-lps 15728641, level-id absent, so 93 (level 3.1), MaxLumaPs 983040: max-lps is above "
        "16 times "
        "the MaxLumaPs"},
       {"; max-lsr=30000000", 1,
        "max-lsr 30000000, level-id absent, so 93 (level 3.1), MaxLumaSr 33177600: max-lsr is "
        "below the "
        "MaxLumaSr of the highest level the payload type states; it is from that level's limit "
        "to 16 times it (RFC 7798 7.1, H.265 Table A.9)"},
       {"; max-recv-level-id=120; max-lps=983040", 1,
        "max-lps 983040, max-recv-level-id 120 (level 4), MaxLumaPs 2228224: max-lps is below"},
       {"; max-recv-level-id=120; max-lps=2228224", 0,
        "conforms: no rule the checker knows is broken"},
       {"; max-recv-level-id=90", 1,
        "max-recv-level-id 90 (level 3), level-id absent, so 93 (level 3.1): max-recv-level-id is "
        "present "
        "only for a highest level above that of level-id"},
       {"; max-recv-level-id=121", 1,
        "max-recv-level-id 121: max-recv-level-id is a decimal number, 30 times a level of H.265 "
        "Table A.8"}});
}

// The library's SPSs carry no VUI timing: a rate limit cannot be checked, which is said as a
// note (not counted against the offer) rather than guessed at a frame rate; the frame size is
// still checked.
TEST(InspectOfferLimits, ARateLimitWithoutVuiTimingIsSaidUncheckable) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    const char* codec;
    const char* size_limit_over;  // one below the 720p picture
    const char* rate_limit;
    const char* note;
  };
  for (const Case& c :
       {Case{"h264 --level 4", "; max-fs=3599", "; max-mbps=245760",
             "note: max-mbps 245760, FrameSizeInMbs 3600, timing_info_present_flag 0: max-mbps "
             "cannot "
             "be checked: the SPS states no frame rate (no VUI timing) (RFC 6184 8.1)"},
        Case{"hevc --level 4", "; max-lps=921599", "; max-lsr=66846720",
             "note: max-lsr 66846720, PicSizeInSamplesY 921600, vui_timing_info_present_flag 0: "
             "max-lsr "
             "cannot be checked: the SPS states no picture rate (no VUI timing) (RFC 7798 7.1)"}}) {
    const ToolRun w =
        run_tool(dir, std::string(c.codec) + " --size 1280x720 --format sdp -q -o offer.sdp");
    ASSERT_EQ(w.status, 0) << w.err;
    const std::string sdp = dir.read("offer.sdp");
    dir.write("limited.sdp", with_fmtp(sdp, c.rate_limit));
    ToolRun r = run_tool(dir, "inspect limited.sdp");
    EXPECT_EQ(r.status, 0) << c.codec << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.note), std::string::npos) << c.codec << "\n" << r.out;
    dir.write("limited.sdp", with_fmtp(sdp, std::string(c.rate_limit) + c.size_limit_over));
    r = run_tool(dir, "inspect limited.sdp");
    EXPECT_EQ(r.status, 1) << c.codec << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.note), std::string::npos) << c.codec << "\n" << r.out;
  }
}

}  // namespace
