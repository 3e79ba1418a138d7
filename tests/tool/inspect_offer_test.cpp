// vtparamgen inspect on offers, as a person runs it: what a payload type's attributes state
// (profile-level-id of RFC 6184) is checked with its parameter sets and without them, by one
// rule whether the payload type is picked with --pt or the offer is read whole; and the words of
// its messages (a file that cannot be opened, the payload types an offer has, unit counts).
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/tool_run.h"

namespace {

using vtptest::run_tool;
using vtptest::ScratchDir;
using vtptest::ToolRun;

// The library's Baseline level 3.1 VGA SPS (constraint_set0_flag and constraint_set1_flag) and
// its PPS, as sprop-parameter-sets carries them.
constexpr char kSprops[] = "sprop-parameter-sets=Z0LAH42NQFAe01BQICB4RCKc,aMpDyA==";

std::string offer(const std::string& fmtp_96, const std::string& fmtp_97 = "") {
  std::string s = "v=0\r\no=- 0 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\nm=video 5000 RTP/AVP 96" +
                  std::string(fmtp_97.empty() ? "" : " 97") +
                  "\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 " + fmtp_96 + "\r\n";
  if (!fmtp_97.empty()) s += "a=rtpmap:97 H264/90000\r\na=fmtp:97 " + fmtp_97 + "\r\n";
  return s;
}

// A level byte that names no level of H.264 Table A-1 is a fault of the attribute itself,
// found with the parameter sets and without them; a level byte that names one is not.
TEST(InspectOfferAlone, AProfileLevelIdOfNoLevelDoesNotConform) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    const char* profile_level_id;
    bool sprops;
    int status;
  };
  for (const Case& c : {Case{"42e0ff", true, 1}, Case{"42e0ff", false, 1}, Case{"42e00e", true, 1},
                        Case{"42e01f", true, 0}, Case{"42e01f", false, 0}}) {
    const std::string fmtp = std::string("profile-level-id=") + c.profile_level_id +
                             ";packetization-mode=1" + (c.sprops ? std::string(";") + kSprops : "");
    dir.write("offer.sdp", offer(fmtp));
    const ToolRun r = run_tool(dir, "inspect offer.sdp");
    const std::string what =
        std::string(c.profile_level_id) + (c.sprops ? " with" : " without") + " parameter sets";
    EXPECT_EQ(r.status, c.status) << what << "\n" << r.out << r.err;
    const bool named =
        r.out.find(std::string("profile-level-id ") + c.profile_level_id) != std::string::npos &&
        r.out.find("names no level of H.264 Table A-1") != std::string::npos &&
        r.out.find("(RFC 6184 8.1, H.264 Table A-1)") != std::string::npos;
    EXPECT_EQ(named, c.status == 1) << what << "\n" << r.out;
  }
}

// A payload type without parameter sets is read alike whether --pt picks it from an offer with
// others or it is the whole offer: its attributes are checked alone, the output says that no
// parameter sets came, and the status is the attributes' verdict.
TEST(InspectOfferAlone, APayloadTypeWithoutParameterSetsIsCheckedByItsAttributesAlone) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  for (const char* pli : {"42e01f", "42e0ff"}) {
    const std::string bare = std::string("profile-level-id=") + pli + ";packetization-mode=1";
    const int want = std::string(pli) == "42e0ff" ? 1 : 0;
    dir.write("alone.sdp", offer(bare));
    dir.write("two.sdp",
              offer(bare, std::string("profile-level-id=42e01f;packetization-mode=1;") + kSprops));
    for (const char* command :
         {"inspect alone.sdp", "inspect --pt 96 alone.sdp", "inspect --pt 96 two.sdp"}) {
      const ToolRun r = run_tool(dir, command);
      EXPECT_EQ(r.status, want) << command << " (" << pli << ")\n" << r.out << r.err;
      EXPECT_NE(r.out.find("no parameter sets came"), std::string::npos)
          << command << " (" << pli << ")\n"
          << r.out;
      EXPECT_EQ(r.out.find("conforms: no rule the checker knows is broken"), std::string::npos)
          << "a verdict that reads as if units were checked: " << command << "\n"
          << r.out;
    }
  }
  // Payload type 97 of the offer with both has its parameter sets checked as ever.
  const ToolRun r = run_tool(dir, "inspect --pt 97 two.sdp");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("no parameter sets came"), std::string::npos) << r.out;
}

TEST(InspectOfferAlone, MessagesSayWhyAndCountRight) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // The reason the file cannot be opened, as the system gives it.
  ToolRun r = run_tool(dir, "inspect no-such-file");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot open 'no-such-file': No such file or directory"), std::string::npos)
      << r.err;

  // Two media descriptions with payload type 96 each: the payload types the offer has, once.
  dir.write("twice.sdp",
            "v=0\r\no=- 0 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
            "m=video 5000 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 " +
                std::string(kSprops) +
                "\r\n"
                "m=video 5002 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 " +
                kSprops + "\r\n");
  r = run_tool(dir, "inspect --pt 97 twice.sdp");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no payload type 97 in the input (it has 96)"), std::string::npos) << r.err;

  // One unit is "1 NAL unit", in the input's line and the payload type's.
  dir.write("one.sdp",
            offer("profile-level-id=42e01f;sprop-parameter-sets=Z0LAH42NQFAe01BQICB4RCKc"));
  r = run_tool(dir, "inspect one.sdp");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("one.sdp: sdp, h264, 1 NAL unit\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("H264, h264, 1 NAL unit\n"), std::string::npos) << r.out;
  EXPECT_FALSE(std::regex_search(r.out, std::regex("\\b1 NAL units"))) << r.out;
}

}  // namespace
