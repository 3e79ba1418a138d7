// vtparamgen inspect's input: every form the tool writes reads back to the same units, offers
// with several payload types of both codecs are read per payload type and each is checked
// against its own parameter sets, GStreamer caps are read, and every input is bounded.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/tool_run.h"
#include "support/unit_builder.h"

namespace {

using vtptest::run_program;
using vtptest::run_tool;
using vtptest::ScratchDir;
using vtptest::tool_command;
using vtptest::ToolRun;

// The "bytes" of every unit in inspect's JSON, in order.
std::vector<std::string> unit_bytes(const std::string& json) {
  static const std::regex kBytes(R"re("bytes": "([0-9a-f]*)")re");
  std::vector<std::string> out;
  for (std::sregex_iterator it(json.begin(), json.end(), kBytes), end; it != end; ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

// The JSON of each group (payload type, caps, record) in inspect's JSON.
std::vector<std::string> groups(const std::string& json) {
  const std::string key = "\n  {\"payload_type\": ";
  std::vector<std::string> out;
  for (size_t at = json.find(key); at != std::string::npos;) {
    const size_t next = json.find(key, at + 1);
    out.push_back(json.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return out;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string crlf(const std::string& lf) {
  std::string out;
  for (char c : lf) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// `vtparamgen ARGS` piped into `vtparamgen inspect --format json -`.
ToolRun piped(const ScratchDir& dir, const std::string& args) {
  return run_program(dir, "sh",
                     "-c \"" + tool_command() + " " + args + " | " + tool_command() +
                         " inspect --format json -\"");
}

// ---- Every form the tool writes reads back ------------------------------------------------

struct Call {
  const char* what;
  const char* codec;  // h264 or hevc
  const char* args;
};

void PrintTo(const Call& row, std::ostream* os) {
  *os << row.what;
}

class InspectReadsBack : public ::testing::TestWithParam<Call> {};

// Each form of the call's parameter sets gives the units of its Annex B file, byte for byte,
// and conforms (the call's own SDP and record agree with its units).
TEST_P(InspectReadsBack, EveryFormGivesTheUnitsOfTheAnnexBFile) {
  const Call& c = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string call = std::string(c.codec) + " -q " + c.args;
  const std::string record = std::string(c.codec) == "h264" ? "avcc" : "hvcc";
  ASSERT_EQ(run_tool(dir, call + " -o call.bin").status, 0);
  const ToolRun ref = run_tool(dir, "inspect --format json call.bin");
  ASSERT_EQ(ref.status, 0) << ref.out << ref.err;
  const std::vector<std::string> units = unit_bytes(ref.out);
  ASSERT_EQ(units.size(), std::string(c.codec) == "h264" ? 2u : 3u) << ref.out;

  struct Form {
    std::string what, format, source;
    ToolRun run;
  };
  std::vector<Form> forms;
  forms.push_back({"hex", "hex", "null", piped(dir, call)});
  forms.push_back({"base64", "base64", "null", piped(dir, call + " --format base64")});
  forms.push_back({"sdp", "sdp", "\"a=fmtp\"", piped(dir, call + " --format sdp")});
  forms.push_back({"record as hex", "hex",
                   "\"" + std::string(record == "avcc" ? "avcC" : "hvcC") + "\"",
                   piped(dir, call + " --format " + record)});
  ASSERT_EQ(run_tool(dir, call + " --format sdp -o call.sdp").status, 0);
  dir.write("crlf.sdp", crlf(dir.read("call.sdp")));
  forms.push_back(
      {"sdp with CRLF", "sdp", "\"a=fmtp\"", run_tool(dir, "inspect --format json crlf.sdp")});
  ASSERT_EQ(run_tool(dir, call + " --format " + record + " -o call.rec").status, 0);
  forms.push_back({"record as bytes", record, forms[3].source,
                   run_tool(dir, "inspect --format json call.rec")});
  for (const Form& f : forms) {
    EXPECT_EQ(f.run.status, 0) << f.what << ": " << f.run.out << f.run.err;
    EXPECT_NE(f.run.out.find("\"format\": \"" + f.format + "\""), std::string::npos)
        << f.what << ": " << f.run.out;
    EXPECT_NE(f.run.out.find("\"source\": " + f.source), std::string::npos) << f.what;
    EXPECT_EQ(unit_bytes(f.run.out), units) << f.what;
    EXPECT_NE(f.run.out.find("\"conforms\": true"), std::string::npos) << f.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, InspectReadsBack,
    ::testing::Values(Call{"h264_baseline_vga", "h264", "--profile baseline --size 640x480"},
                      Call{"h264_main_720p", "h264", "--profile main --size 1280x720"},
                      Call{"h264_high_1080p", "h264",
                           "--profile high --level 4.1 --size 1920x1080"},
                      Call{"h264_level_1b", "h264", "--level 1b --size 176x144"},
                      Call{"hevc_vga", "hevc", "--size 640x480"},
                      Call{"hevc_1080p", "hevc", "--level 4.1 --size 1920x1080"},
                      Call{"hevc_uhd_level_6", "hevc", "--level 6 --size 3840x2160"}),
    vtptest::WhatName());

// ---- Offers as they come --------------------------------------------------------------------

// The a=fmtp line the tool writes for a call, for payload type `pt`.
std::string fmtp_of(const ScratchDir& dir, const std::string& call, int pt) {
  const ToolRun r = run_tool(dir, call + " -q --format sdp --payload-type " + std::to_string(pt));
  const size_t at = r.out.find("a=fmtp:");
  return at == std::string::npos ? "" : r.out.substr(at, r.out.find('\n', at) - at);
}

std::vector<std::string> units_of(const ScratchDir& dir, const std::string& call) {
  run_tool(dir, call + " -q -o units.bin");
  return unit_bytes(run_tool(dir, "inspect --format json units.bin").out);
}

// A video-call offer: audio, then video with two H.264 payload types (Constrained Baseline VGA,
// Constrained High 720p at level 4), HEVC, and retransmission.
struct Offer {
  std::string text;
  std::vector<std::string> units96, units97, units98;
};

Offer video_call_offer(const ScratchDir& dir) {
  const std::string base = "h264 --profile baseline --size 640x480";
  const std::string high = "h264 --profile high --level 4 --size 1280x720";
  const std::string hevc = "hevc --size 1280x720";
  Offer o;
  o.text = crlf(
      "v=0\no=- 1 1 IN IP4 192.0.2.1\ns=-\nc=IN IP4 192.0.2.1\nt=0 0\n"
      "m=audio 5000 RTP/AVP 111 101\na=rtpmap:111 opus/48000/2\n"
      "a=fmtp:111 minptime=10;useinbandfec=1\na=rtpmap:101 telephone-event/8000\n"
      "a=fmtp:101 0-15\n"
      "m=video 5002 RTP/AVP 96 97 98 99\n"
      "a=rtpmap:96 H264/90000\n" +
      fmtp_of(dir, base, 96) + "\na=rtpmap:97 H264/90000\n" + fmtp_of(dir, high, 97) +
      "\na=rtpmap:98 H265/90000\n" + fmtp_of(dir, hevc, 98) +
      "\na=rtpmap:99 rtx/90000\na=fmtp:99 apt=96\n");
  o.units96 = units_of(dir, base);
  o.units97 = units_of(dir, high);
  o.units98 = units_of(dir, hevc);
  return o;
}

TEST(InspectOffer, EachPayloadTypeIsReadAndCheckedWithItsOwnUnits) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const Offer o = video_call_offer(dir);
  ASSERT_NE(o.text.find("profile-level-id=640c28"), std::string::npos) << o.text;
  dir.write("offer.sdp", o.text);
  ToolRun r = run_tool(dir, "inspect --format json offer.sdp");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\"format\": \"sdp\", \"codec\": \"h264+hevc\""), std::string::npos);
  std::vector<std::string> g = groups(r.out);
  ASSERT_EQ(g.size(), 3u) << r.out;  // audio and rtx are not listed
  EXPECT_NE(g[0].find("{\"payload_type\": 96, \"source\": \"a=fmtp\", \"line\": 13, "
                      "\"encoding\": \"H264\", \"codec\": \"h264\""),
            std::string::npos)
      << g[0];
  EXPECT_EQ(unit_bytes(g[0]), o.units96);
  EXPECT_EQ(unit_bytes(g[1]), o.units97);
  EXPECT_NE(g[2].find("\"codec\": \"hevc\""), std::string::npos);
  EXPECT_EQ(unit_bytes(g[2]), o.units98);

  // Level 3.1 stated for the level 4 stream of payload type 97: that payload type, and only
  // it, does not conform.
  std::string lowered = o.text;
  lowered.replace(lowered.find("640c28"), 6, "640c1f");
  dir.write("lowered.sdp", lowered);
  r = run_tool(dir, "inspect --format json lowered.sdp");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  g = groups(r.out);
  ASSERT_EQ(g.size(), 3u);
  EXPECT_NE(g[0].find("\"conforms\": true}"), std::string::npos) << g[0];
  EXPECT_EQ(count(g[1], "\"finding\": \"nonconforming\""), 1u) << g[1];
  EXPECT_NE(g[1].find("\"kind\": \"SPS\""), std::string::npos) << g[1];
  EXPECT_NE(g[1].find("{\"finding\": \"nonconforming\", \"elements\": {\"profile-level-id\": "
                      "\"640c1f (level 3.1)\", \"level_idc\": 40, \"level\": \"4\"}"),
            std::string::npos)
      << g[1];
  EXPECT_NE(g[1].find("\"clause\": \"RFC 6184 8.1\""), std::string::npos);
  EXPECT_NE(g[1].find("\"conforms\": false}"), std::string::npos) << g[1];
  EXPECT_NE(g[2].find("\"conforms\": true}"), std::string::npos) << g[2];
  const ToolRun text = run_tool(dir, "inspect lowered.sdp");
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.out.find("\npayload type 96 (a=fmtp, line 13): conforms\n"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("\npayload type 97 (a=fmtp, line 15): does not conform: 1 violation\n"),
            std::string::npos)
      << text.out;
}

TEST(InspectOffer, PtAndCodecPickPayloadTypesAlsoForAgainst) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("offer.sdp", video_call_offer(dir).text);
  struct Pick {
    const char* args;
    int status;
    std::vector<const char*> listed;  // payload types listed, or the error's words
  };
  const Pick picks[] = {
      {"--pt 98", 0, {"\"payload_type\": 98"}},
      {"--codec h264", 0, {"\"payload_type\": 96", "\"payload_type\": 97"}},
      {"--codec hevc --pt 97",
       2,
       {"--pt 97: no payload type 97 of hevc in the input (it has 96, 97, 98)"}},
      {"--pt 99", 2, {"no payload type 99"}},
  };
  for (const Pick& p : picks) {
    const ToolRun r = run_tool(dir, std::string("inspect --format json offer.sdp ") + p.args);
    EXPECT_EQ(r.status, p.status) << p.args << ": " << r.out << r.err;
    if (p.status == 0) {
      EXPECT_EQ(groups(r.out).size(), p.listed.size()) << p.args;
    }
    for (const char* w : p.listed) {
      EXPECT_NE((p.status == 0 ? r.out : r.err).find(w), std::string::npos)
          << p.args << ": " << r.out << r.err;
    }
  }
  ToolRun r = run_tool(dir,
                       "inspect offer.sdp --against h264 --pt 97 --profile high --level 4 "
                       "--size 1280x720");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("SPS: every field matches; bytes identical"), std::string::npos) << r.out;
  r = run_tool(dir,
               "inspect offer.sdp --against h264 --pt 96 --profile high --level 4 "
               "--size 1280x720");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  r = run_tool(dir, "inspect offer.sdp --against h264");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("the input has 2 of h264"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("name one with --pt"), std::string::npos) << r.err;
  r = run_tool(dir, "inspect offer.sdp --against hevc --size 1280x720");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// ---- What a payload type states against its parameter sets -----------------------------------

struct Stated {
  const char* what;
  const char* call;    // the call whose units the payload type carries
  const char* params;  // the a=fmtp parameters besides the sprop ones
  const char* found;   // part of the violation's elements and values; "" when none
};

void PrintTo(const Stated& row, std::ostream* os) {
  *os << row.what;
}

class InspectOfferStates : public ::testing::TestWithParam<Stated> {};

TEST_P(InspectOfferStates, WhatTheSubProfileTierAndLevelAllow) {
  const Stated& s = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string line = fmtp_of(dir, s.call, 96);
  const size_t sprop = line.find("sprop-");
  ASSERT_NE(sprop, std::string::npos) << line;
  const bool hevc = std::string(s.call).rfind("hevc", 0) == 0;
  dir.write("offer.sdp", std::string("a=rtpmap:96 ") + (hevc ? "H265" : "H264") +
                             "/90000\na=fmtp:96 " + s.params + (*s.params ? ";" : "") +
                             line.substr(sprop) + "\n");
  const ToolRun r = run_tool(dir, "inspect offer.sdp");
  if (*s.found == '\0') {
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("does not conform"), std::string::npos) << r.out;
    return;
  }
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find(s.found), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(hevc ? "(RFC 7798 7.1)" : "(RFC 6184 8.1)"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InspectOfferStates,
    ::testing::Values(
        // profile-level-id (RFC 6184 8.1): the SPS keeps to its sub-profile (Table 5) and level.
        Stated{"constrained_baseline_either_way", "h264 --size 640x480", "profile-level-id=42e01f",
               ""},
        Stated{"baseline_offer_constrained_stream", "h264 --size 640x480",
               "profile-level-id=42001f", ""},
        Stated{"high_offer_constrained_baseline_stream", "h264 --size 640x480",
               "profile-level-id=64001f", ""},
        Stated{"main_offer_high_stream", "h264 --profile high --size 1280x720",
               "profile-level-id=4d001f",
               "profile-level-id 4d001f (Main), profile_idc 100, "
               "constraint_set0_flag..constraint_set5_flag 000011, profile Constrained High "
               "(640c1f): the SPS uses coding tools outside the sub-profile"},
        Stated{"level_below_the_sps", "h264 --size 640x480", "profile-level-id=42c01e",
               "profile-level-id 42c01e (level 3), level_idc 31, level 3.1: "},
        Stated{"absent_is_baseline_level_1", "h264 --size 640x480", "packetization-mode=1",
               "profile-level-id absent, so 42000a (level 1), level_idc 31, level 3.1: "},
        Stated{"not_three_bytes", "h264 --size 640x480", "profile-level-id=42c0",
               "  does not conform: profile-level-id 42c0: profile-level-id is three bytes"},
        Stated{"level_1b_agrees", "h264 --level 1b --size 176x144", "profile-level-id=42f00b", ""},
        Stated{"level_1_1_is_above_1b", "h264 --level 1.1 --size 176x144",
               "profile-level-id=42f00b",
               "profile-level-id 42f00b (level 1b), level_idc 11, level 1.1: "},
        // profile-space, profile-id, tier-flag, level-id (RFC 7798 7.1).
        Stated{"lowered_level_id", "hevc --size 1280x720", "level-id=90",
               "level-id 90, general_level_idc 93: "},
        Stated{"main10_offer_main_stream", "hevc --size 1280x720", "profile-id=2", ""},
        Stated{"still_picture_offer", "hevc --size 1280x720", "profile-id=3",
               "profile-id 3, general_profile_idc 1, general_profile_compatibility_flag[3] 0: "},
        Stated{"absent_level_is_3_1", "hevc --level 4.1 --size 1920x1080", "profile-id=1",
               "level-id absent, so 93, general_level_idc 123: "},
        Stated{"high_tier_offer_main_tier_stream", "hevc --size 1280x720", "tier-flag=1", ""},
        Stated{"profile_space_differs", "hevc --size 1280x720", "profile-space=1",
               "profile-space 1, general_profile_space 0: "}),
    vtptest::WhatName());

// ---- GStreamer caps -------------------------------------------------------------------------

// Caps as gst-launch-1.0 -v prints them for rtph264pay/rtph265pay and h264parse/h265parse,
// with the tool's units in them: every structure is a group of its own.
TEST(InspectCaps, RtpCapsAndCodecDataReadAsTheirUnits) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::vector<std::string> h264 = units_of(dir, "h264 --size 640x480");
  const std::vector<std::string> hevc = units_of(dir, "hevc --size 1280x720");
  auto escaped_list = [&](const std::string& call) {
    // sprop-parameter-sets as GStreamer serialises a string: quoted, ',' and '=' escaped.
    const std::string line = fmtp_of(dir, call, 96);
    std::string v = line.substr(line.find("sprop-parameter-sets=") + 21), out;
    for (char c : v) out += c == ',' || c == '=' ? std::string("\\") + c : std::string(1, c);
    return out;
  };
  auto hevc_param = [&](const std::string& name) {
    const std::string line = fmtp_of(dir, "hevc --size 1280x720", 96);
    const size_t at = line.find(name + "=") + name.size() + 1;
    std::string v = line.substr(at, line.find(';', at) - at), out;
    for (char c : v) out += c == '=' ? std::string("\\=") : std::string(1, c);
    return out;
  };
  auto record_hex = [&](const std::string& call) {
    std::string out = run_tool(dir, call + " -q").out;
    out = out.substr(out.find("):") + 2);
    std::string hex;
    for (char c : out) {
      if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
    }
    return hex;
  };
  const std::string caps =
      "/GstPipeline:pipeline0/GstRtpH264Pay:rtph264pay0.GstPad:src: caps = application/x-rtp, "
      "media=(string)video, clock-rate=(int)90000, encoding-name=(string)H264, "
      "packetization-mode=(string)1, sprop-parameter-sets=(string)\"" +
      escaped_list("h264 --size 640x480") +
      "\", profile-level-id=(string)42c01f, profile=(string)constrained-baseline, "
      "payload=(int)96, ssrc=(uint)2768000338\n"
      "application/x-rtp, media=(string)video, clock-rate=(int)90000, "
      "encoding-name=(string)H265, sprop-vps=(string)\"" +
      hevc_param("sprop-vps") + "\", sprop-sps=(string)\"" + hevc_param("sprop-sps") +
      "\", sprop-pps=(string)\"" + hevc_param("sprop-pps") + "\", payload=(int)98\n" +
      "caps = video/x-h264, width=(int)640, height=(int)480, stream-format=(string)avc, "
      "codec_data=(buffer)" +
      record_hex("h264 --size 640x480 --format avcc") + "\n" +
      "video/x-h265, stream-format=(string)hvc1, codec_data=(buffer)" +
      record_hex("hevc --size 1280x720 --format hvcc") + "\naudio/x-opus, channels=(int)2\n";
  dir.write("caps.txt", caps);
  const ToolRun r = run_tool(dir, "inspect --format json caps.txt");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\"format\": \"caps\", \"codec\": \"h264+hevc\""), std::string::npos);
  const std::vector<std::string> g = groups(r.out);
  ASSERT_EQ(g.size(), 4u) << r.out;
  EXPECT_NE(g[0].find("{\"payload_type\": 96, \"source\": \"caps\", \"line\": 1, \"encoding\": "
                      "\"H264\", \"codec\": \"h264\", \"parameters\": {\"packetization-mode\": "
                      "\"1\", \"profile-level-id\": \"42c01f\"}"),
            std::string::npos)
      << g[0];
  EXPECT_EQ(unit_bytes(g[0]), h264);
  EXPECT_NE(g[1].find("\"payload_type\": 98"), std::string::npos) << g[1];
  EXPECT_EQ(unit_bytes(g[1]), hevc);
  EXPECT_NE(g[2].find("\"source\": \"avcC\", \"line\": 3"), std::string::npos) << g[2];
  EXPECT_EQ(unit_bytes(g[2]), h264);
  EXPECT_NE(g[3].find("\"source\": \"hvcC\", \"line\": 4"), std::string::npos) << g[3];
  EXPECT_EQ(unit_bytes(g[3]), hevc);

  // The offsets of caps units are those of their base64 text in the input.
  const size_t sps_at = caps.find("sprop-parameter-sets=(string)\"") + 30;
  EXPECT_NE(g[0].find("\"offset\": " + std::to_string(sps_at) + ","), std::string::npos) << g[0];
}

// ---- Repeats --------------------------------------------------------------------------------

TEST(InspectRepeats, ARepeatedParameterSetIsListedAsARepeatAndCheckedOnce) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(run_tool(dir, "h264 -q --size 640x480 -o vga.264").status, 0);
  ASSERT_EQ(run_tool(dir, "h264 -q --size 1280x720 -o hd.264").status, 0);
  const std::string vga = dir.read("vga.264"), hd = dir.read("hd.264");
  // SPS PPS, the same again, then another SPS of the same id and the same PPS after it.
  dir.write("stream.264", vga + vga + hd);
  ToolRun r = run_tool(dir, "inspect --format json stream.264");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(count(r.out, "\"same_as\": 0}"), 1u) << r.out;
  EXPECT_EQ(count(r.out, "\"same_as\": 1}"), 2u) << r.out;  // the PPS reads alike after both
  EXPECT_EQ(count(r.out, "\"fields\""), 3u) << "the SPS of 1280x720 is read in full";
  r = run_tool(dir, "inspect stream.264");
  EXPECT_NE(r.out.find("unit 2 at offset 30: SPS (nal_unit_type 7, 18 bytes after the start "
                       "code): the bytes of unit 0 again"),
            std::string::npos)
      << r.out;

  // A PPS with transform_8x8_mode_flag and pic_scaling_matrix_present_flag: its
  // pic_scaling_list_present_flag are 6 + 2 after a 4:2:0 SPS, 6 + 6 after a 4:4:4 one
  // (7.3.2.2), so the same bytes after another SPS of the same id read otherwise: here, not at
  // all.
  ASSERT_EQ(run_program(dir, "ffmpeg",
                        "-nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=64x64 "
                        "-frames:v 1 -pix_fmt yuv444p -c:v libx264 -f h264 x444.264")
                .status,
            0);
  const std::string x444 = dir.read("x444.264");
  const size_t sps444 = x444.find(std::string("\0\0\0\1\x67", 5));
  ASSERT_NE(sps444, std::string::npos);
  ASSERT_EQ(run_tool(dir, "h264 -q --profile high -o high.264").status, 0);
  const std::string high = dir.read("high.264");
  const std::string pps = std::string("\0\0\0\1\x68\xee\x3c\xc0\x14", 9);
  const std::string sps420 = high.substr(0, high.find(std::string("\0\0\0\1\x68", 5)));
  const std::string sps444_unit =
      x444.substr(sps444, x444.find(std::string("\0\0\1", 3), sps444 + 4) - sps444);
  dir.write("chroma.264", sps420 + pps + sps444_unit + pps);
  r = run_tool(dir, "inspect --format json chroma.264");
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.out.find("\"second_chroma_qp_index_offset\": 1"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\"same_as\""), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("offset " + std::to_string(sps420.size() + pps.size() + sps444_unit.size()) +
                       ": PPS cannot be read: the RBSP ends inside"),
            std::string::npos)
      << r.err;

  // In an offer, a repeated SPS that breaks profile-level-id is one violation, not two.
  const std::string line = fmtp_of(dir, "h264 --size 640x480", 96);
  const std::string list = line.substr(line.find("sprop-parameter-sets=") + 21);
  dir.write("offer.sdp",
            "a=fmtp:96 profile-level-id=42c01e;sprop-parameter-sets=" + list + "," + list + "\n");
  r = run_tool(dir, "inspect --format json offer.sdp");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(count(r.out, "\"finding\": \"nonconforming\""), 1u) << r.out;
}

// ---- Bounds and refusals --------------------------------------------------------------------

// The input is made in the test that uses it: rows of tens of MiB built at start-up would cost
// every process of the suite their time and memory.
struct Bound {
  const char* what;
  std::string (*input)();
  const char* args;
  const char* message;
};

void PrintTo(const Bound& row, std::ostream* os) {
  *os << row.what;
}

class InspectBounds : public ::testing::TestWithParam<Bound> {};

TEST_P(InspectBounds, RefusedWithStatus2AndWhy) {
  const Bound& b = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("in", b.input());
  for (const char* format : {"text", "json"}) {
    const ToolRun r = run_tool(dir, std::string("inspect --format ") + format + " in " + b.args);
    EXPECT_EQ(r.status, 2) << b.what << ": " << r.out.substr(0, 2000) << r.err;
    EXPECT_NE(r.err.find(b.message), std::string::npos) << b.what << ": " << r.err;
  }
}

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// A unit of 20 MiB (more than the 16 MiB limit): nal_unit_type 1 and then 0xff bytes.
const size_t kBig = size_t{20} << 20;
std::string big_unit() {
  return "\x21" + std::string(kBig, '\xff');
}
std::string base64_of(const std::string& b) {
  static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < b.size(); i += 3) {
    const uint32_t n = (uint32_t{static_cast<uint8_t>(b[i])} << 16) |
                       (i + 1 < b.size() ? uint32_t{static_cast<uint8_t>(b[i + 1])} << 8 : 0) |
                       (i + 2 < b.size() ? uint32_t{static_cast<uint8_t>(b[i + 2])} : 0);
    out += k[(n >> 18) & 63];
    out += k[(n >> 12) & 63];
    out += i + 1 < b.size() ? k[(n >> 6) & 63] : '=';
    out += i + 2 < b.size() ? k[n & 63] : '=';
  }
  return out;
}
std::string hex_of(const std::string& b) {
  return vtptest::to_hex(reinterpret_cast<const uint8_t*>(b.data()), b.size());
}

const char kTooLong[] = "a NAL unit of 20971521 bytes, more than 16777216 bytes";
const char kSps[] = "Z0LAH42NQFAe01BQICB4RCKc,aMpDyA==";

INSTANTIATE_TEST_SUITE_P(
    Inputs, InspectBounds,
    ::testing::Values(
        Bound{"long_unit_annexb", [] { return std::string("\0\0\1", 3) + big_unit(); }, "",
              kTooLong},
        Bound{"long_unit_hex_line", [] { return hex_of(big_unit()); }, "", kTooLong},
        Bound{"long_unit_hex_annexb", [] { return "00 00 01 " + hex_of(big_unit()); }, "",
              kTooLong},
        Bound{"long_unit_base64", [] { return base64_of(big_unit()); }, "", kTooLong},
        Bound{"long_unit_sdp",
              [] { return "a=fmtp:96 sprop-parameter-sets=" + base64_of(big_unit()); }, "",
              kTooLong},
        // Of hex text (read whole); a byte stream keeps only what it lists, however many units.
        Bound{"more_units_than_inspect_reads", [] { return repeat("00 00 01 ", 1048577); }, "",
              "more than 1048576 NAL units"},
        Bound{"more_groups_than_inspect_reads",
              [] {
                return repeat(std::string("m=video 9 RTP/AVP 96\na=fmtp:96 sprop-parameter-sets=") +
                                  kSps + "\n",
                              4097);
              },
              "", "more than 4096 groups"},
        Bound{"payload_type_stated_twice",
              [] {
                return std::string("m=video 9 RTP/AVP 96\na=fmtp:96 sprop-parameter-sets=") + kSps +
                       "\na=fmtp:96 sprop-parameter-sets=" + kSps + "\n";
              },
              "", "line 3: a second a=fmtp for payload type 96 in one media description"},
        Bound{
            "rtpmap_and_parameters_disagree",
            [] {
              return std::string(
                  "a=rtpmap:96 H264/90000\na=fmtp:96 sprop-vps=QAEMAf//AWAAAAMAAAMAAAMAAAMAXawJ\n");
            },
            "", "payload type 96 is H264 (a=rtpmap) but carries sprop-vps"},
        Bound{"truncated_avcc",
              [] { return std::string("\x01\x42\xc0\x1f\xff\xe1\x00\x12\x67\x42", 10); }, "",
              "avcC: the record of 10 bytes ends inside sequenceParameterSetNALUnit"},
        Bound{
            "caps_with_an_unbalanced_array",
            [] {
              return std::string(
                  "application/x-rtp, encoding-name=(string)H264, seqnum-offset=<<<<<<(uint)30505");
            },
            "", "line 1: caps application/x-rtp: an unbalanced value of seqnum-offset"},
        Bound{"pt_of_a_stream", [] { return std::string("\0\0\0\1\x68\xca\x43\xc8", 8); },
              "--pt 96", "--pt 96: the input (annexb) has no payload types"}),
    vtptest::WhatName());

// What the first reading keeps for the second is bounded too: an offer of 17 payload types of
// 1000 different SPSs each, every one with four findings (nal_ref_idc 0, and a picture of 400
// to 1399 macroblocks in a row at level 1: MaxFS, the side limit, MaxDpbFrames), is more
// findings than inspect keeps, refused before anything is listed.
TEST(InspectBounds, MoreFindingsThanInspectKeepsIsStatus2) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string list;
  for (int64_t w = 400; w < 1400; ++w) {
    const vtptest::units::Bytes sps =
        vtptest::units::h264_sps({{"nal_header", 0x07},
                                  {"level_idc", 10},
                                  {"pic_width_in_mbs_minus1", w - 1},
                                  {"pic_height_in_map_units_minus1", 0}});
    std::string nal(sps.begin(), sps.end());
    nal.erase(0, 4);  // the start code
    list += (list.empty() ? "" : ",") + base64_of(nal);
  }
  dir.write("one.sdp", "a=fmtp:96 sprop-parameter-sets=" + list + "\n");
  const ToolRun one = run_tool(dir, "inspect one.sdp");
  EXPECT_EQ(one.status, 1) << one.err;
  EXPECT_NE(one.out.find("\ndoes not conform: 4000 violations\n"), std::string::npos)
      << one.out.substr(one.out.size() > 2000 ? one.out.size() - 2000 : 0);
  std::string offer;
  for (int i = 0; i < 17; ++i) {
    // Payload types of their own: the same payload type stated again is listed once.
    const std::string pt = std::to_string(96 + i);
    offer += "m=video 9 RTP/AVP " + pt + "\na=fmtp:" + pt + " sprop-parameter-sets=" + list + "\n";
  }
  dir.write("offer.sdp", offer);
  for (const char* format : {"text", "json"}) {
    const ToolRun r = run_tool(dir, std::string("inspect --format ") + format + " offer.sdp");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("more than 65536 findings: inspect lists at most 65536"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("\"kind\""), std::string::npos) << "no unit is listed";
  }
}

// The address and thread sanitizers reserve terabytes of shadow memory, which no limit on the
// address space small enough for this test leaves them (GCC's shared runtime does not even load).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kShadowMemory = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kShadowMemory = true;
#else
constexpr bool kShadowMemory = false;
#endif
#else
constexpr bool kShadowMemory = false;
#endif

// Under a limit on the address space, an input the process cannot hold is an error of its own,
// not an abort.
TEST(InspectBounds, RunningOutOfMemoryIsStatus2) {
  if (kShadowMemory) GTEST_SKIP() << "a sanitizer's shadow memory does not fit under ulimit -v";
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // Text, which is read whole (a byte stream is read as it comes).
  dir.write("big.264", std::string(size_t{60} << 20, 'A'));
  const ToolRun r = run_program(
      dir, "sh", "-c \"ulimit -v 60000 && exec " + tool_command() + " inspect big.264\"");
  if (r.err.find("Sanitizer") != std::string::npos) {
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under ulimit -v";
  }
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("vtparamgen inspect: out of memory reading 'big.264'"), std::string::npos)
      << r.err;
}

}  // namespace
