// vtparamgen inspect's input forms as engineers have them at hand: other encoders' streams whose
// codec is told from their NAL unit headers, hex dumps of the usual tools, streams of any
// length, containers and call captures. Every input is made in the test by the real tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/tool_run.h"

namespace {

using vtptest::run_program;
using vtptest::run_tool;
using vtptest::ScratchDir;
using vtptest::ToolRun;

// Encodes `frames` pictures of a test pattern with ffmpeg into `file` (raw stream or container,
// by its name).
bool encode(const ScratchDir& dir, const std::string& codec_args, int frames,
            const std::string& file, const std::string& size = "640x360") {
  return run_program(dir, "ffmpeg",
                     "-nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=" + size +
                         ":rate=25 -frames:v " + std::to_string(frames) + " -pix_fmt yuv420p " +
                         codec_args + " -y " + file)
             .status == 0;
}

std::string first_line(const std::string& s) {
  return s.substr(0, s.find('\n'));
}

// The string values of every `"key": "..."` in inspect's JSON, in order. Found by plain search:
// std::regex matches by recursion, one frame a character, and a unit's hex runs to megabytes.
std::vector<std::string> json_strings(const std::string& json, const std::string& key) {
  const std::string opening = "\"" + key + "\": \"";
  std::vector<std::string> out;
  for (size_t at = json.find(opening); at != std::string::npos; at = json.find(opening, at)) {
    at += opening.size();
    const size_t end = json.find('"', at);
    if (end == std::string::npos) break;
    out.push_back(json.substr(at, end - at));
    at = end;
  }
  return out;
}

// The "bytes" of every unit in inspect's JSON, in order.
std::vector<std::string> unit_bytes(const std::string& json) {
  return json_strings(json, "bytes");
}

std::string json_format(const std::string& json) {
  const std::vector<std::string> formats = json_strings(json, "format");
  return formats.empty() ? std::string() : formats.front();
}

// `sh -c COMMAND` in the folder.
ToolRun shell(const ScratchDir& dir, const std::string& command) {
  return vtptest::run_shell(dir, command);
}

// ---- The codec of a plain stream, from all its NAL unit headers -----------------------------

struct Stream {
  const char* what;
  const char* args;  // ffmpeg's encoder options
  const char* codec;
};

void PrintTo(const Stream& s, std::ostream* os) {
  *os << s.what;
}

class InspectCodecGuess : public ::testing::TestWithParam<Stream> {};

// x265 with three or more slices in the IDR picture writes as many IDR_N_LP units (nal_unit_type
// 20), whose first byte 0x28 reads as an H.264 PPS: more of them than VPS, SPS and PPS made the
// stream H.264 before. x264's slices must stay H.264.
TEST_P(InspectCodecGuess, IsTheEncodersCodec) {
  const Stream& s = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(encode(dir, s.args, 12, "in.bin"));
  const ToolRun r = run_tool(dir, "inspect in.bin");
  EXPECT_EQ(r.status, 0) << first_line(r.out) << "\n" << r.err;
  EXPECT_EQ(first_line(r.out), std::string("in.bin: annexb, ") + s.codec + ", " +
                                   first_line(r.out).substr(first_line(r.out).rfind(", ") + 2))
      << r.out.substr(0, 400);
  EXPECT_EQ(r.err.find("close guess"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, InspectCodecGuess,
    ::testing::Values(Stream{"x265_3_slices_idr_n_lp",
                             "-c:v libx265 -x265-params slices=3:bframes=0:log-level=error -f hevc",
                             "hevc"},
                      Stream{"x265_4_slices",
                             "-c:v libx265 -x265-params slices=4:log-level=error -f hevc", "hevc"},
                      Stream{"x265_8_slices",
                             "-c:v libx265 -x265-params slices=8:log-level=error -f hevc", "hevc"},
                      Stream{"x264_8_slices", "-c:v libx264 -x264-params slices=8 -f h264", "h264"},
                      Stream{"x264_baseline", "-c:v libx264 -profile:v baseline -f h264", "h264"}),
    [](const ::testing::TestParamInfo<Stream>& i) { return std::string(i.param.what); });

// --codec overrides the guess; headers that fit both codecs equally are read as one of them with
// a note on stderr that names what decided, which --codec silences.
TEST(InspectCodecGuess, CloseGuessIsSaidAndCodecOverrides) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(
      encode(dir, "-c:v libx265 -x265-params slices=4:log-level=error -f hevc", 6, "x265.265"));
  const ToolRun forced = run_tool(dir, "inspect --codec h264 x265.265");
  EXPECT_NE(first_line(forced.out).find(", h264, "), std::string::npos) << forced.out;
  // An HEVC SPS header (0x42 0x01) that H.264 reads as a data partition A, then an IDR_N_LP
  // header (0x28 0x01) that H.264 reads as a PPS: neither reading is ruled out.
  dir.write("both.txt",
            "42 01 01 01 60 00 00 03 00 00 03 00 00 03 00 00 03 00 5d a0\n"
            "28 01 af 18 80\n");
  const ToolRun guessed = run_tool(dir, "inspect both.txt");
  EXPECT_NE(guessed.err.find("a close guess ("), std::string::npos) << guessed.err;
  EXPECT_NE(guessed.err.find("--codec names the codec"), std::string::npos) << guessed.err;
  const ToolRun named = run_tool(dir, "inspect --codec hevc both.txt");
  EXPECT_EQ(named.err.find("close guess"), std::string::npos) << named.err;
  EXPECT_NE(first_line(named.out).find(", hevc, "), std::string::npos) << named.out;
}

// ---- Hex dumps and log lines -----------------------------------------------------------------

struct Dump {
  const char* what;
  const char* command;  // prints the dump of the file `in.bin`
  const char* format;   // inspect's name for the form
};

void PrintTo(const Dump& d, std::ostream* os) {
  *os << d.what;
}

class InspectHexDump : public ::testing::TestWithParam<Dump> {};

// The dump of a stream reads as the stream itself: the same units, byte for byte, at the same
// offsets. The stream begins with 64 zero bytes (leading_zero_8bits), which hexdump and od print
// as one line and '*'.
TEST_P(InspectHexDump, ReadsAsTheBytesItShows) {
  const Dump& d = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(encode(dir, "-c:v libx264 -f h264", 2, "x264.264", "320x180"));
  ASSERT_EQ(shell(dir, "head -c 64 /dev/zero > in.bin && head -c 3000 x264.264 >> in.bin").status,
            0);
  const ToolRun bin = run_tool(dir, "inspect --format json in.bin");
  const std::vector<std::string> expected = unit_bytes(bin.out);
  ASSERT_GE(expected.size(), 3u) << bin.out.substr(0, 300) << bin.err;
  ASSERT_EQ(shell(dir, std::string(d.command) + " > dump.txt").status, 0);
  const ToolRun r = run_tool(dir, "inspect --format json dump.txt");
  EXPECT_EQ(json_format(r.out), d.format) << r.err;
  EXPECT_EQ(unit_bytes(r.out), expected) << r.err;
  EXPECT_NE(r.out.find("\"offset\": 64,"), std::string::npos);
  EXPECT_EQ(r.status, bin.status) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Tools, InspectHexDump,
                         ::testing::Values(Dump{"xxd", "xxd in.bin", "xxd"},
                                           Dump{"xxd_g1", "xxd -g1 in.bin", "xxd"},
                                           Dump{"xxd_i", "xxd -i in.bin", "hex"},
                                           Dump{"xxd_i_stdin", "xxd -i < in.bin", "hex"},
                                           Dump{"hexdump_C", "hexdump -C in.bin", "hexdump"},
                                           Dump{"od", "od -A x -t x1 in.bin", "od"}),
                         [](const ::testing::TestParamInfo<Dump>& i) {
                           return std::string(i.param.what);
                         });

// Hex after a label, as a log prints it: Android's csd-0 and csd-1 (Annex B, after logcat's own
// prefix with its colons), or "sps:" and "pps:" lines of bare units; base64 after such a label
// stays base64. A dump whose offsets do not count its bytes is refused, naming the line.
TEST(InspectHexDump, LabelledHexAndBrokenDumps) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string sps =
      "67 42 c0 1e da 02 80 bf e5 c0 44 00 00 03 00 04 00 00 03 00 f2 3c 60 c9 20";
  const std::string pps = "68 ce 0f c8";
  auto nospace = [](std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
  };
  const std::vector<std::string> both = {nospace(sps), nospace(pps)};
  dir.write("logcat.txt", "01-04 09:12:33.123  1234  1290 I ACodec  : csd-0: 00 00 00 01 " + sps +
                              "\n01-04 09:12:33.124  1234  1290 I ACodec  : csd-1: 00 00 00 01 " +
                              pps + "\n");
  dir.write("labels.txt", "sps: " + sps + "\npps: " + nospace(pps) + "\n");
  dir.write("base64.txt", "sps: Z0LAHtoCgL/lwEQAAAMABAAAAwDyPGDJIA==\npps: aM4PyA==\n");
  for (const char* file : {"logcat.txt", "labels.txt", "base64.txt"}) {
    const ToolRun r = run_tool(dir, std::string("inspect --format json ") + file);
    EXPECT_EQ(r.status, 0) << file << ": " << r.err;
    EXPECT_EQ(unit_bytes(r.out), both) << file << ": " << r.out.substr(0, 300);
    EXPECT_EQ(json_format(r.out), std::string(file) == "base64.txt" ? "base64" : "hex") << file;
  }
  dir.write("gap.txt",
            "00000000  00 00 00 01 " + sps.substr(0, 35) + "  |....|\n00000020  00 00 00 01 |.|\n");
  const ToolRun gap = run_tool(dir, "inspect gap.txt");
  EXPECT_EQ(gap.status, 2);
  EXPECT_NE(gap.err.find("line 2: offset 00000020 where 16 bytes came before"), std::string::npos)
      << gap.err;
}

// ---- Streams of any length ------------------------------------------------------------------

// The sanitizers' own memory (shadow, quarantine) is in the resident set: the bound is the
// tool's, measured without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A stream past the 64 MiB that text is bounded by, from a pipe: a real encoder's output
// repeated 1200 times (about 80 MiB) is read to its end in bounded memory, every picture counted
// and every repeat of the parameter sets listed where it occurs.
TEST(InspectStream, APipeOfAnyLengthIsReadToItsEndInBoundedMemory) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(encode(dir, "-c:v libx264 -g 25 -b:v 2M -f h264", 25, "gop.264", "640x360"));
  const ToolRun one = run_tool(dir, "inspect gop.264");
  ASSERT_EQ(one.status, 0) << one.err;
  const long size = static_cast<long>(dir.read("gop.264").size());
  const long copies = (size_t{80} << 20) / size + 1;
  // GNU time's %M: the peak resident set of inspect alone, in KiB.
  dir.write("feed.sh",
            "i=0; while [ $i -lt " + std::to_string(copies) +
                " ]; do cat gop.264; i=$((i+1)); done | /usr/bin/time -f %M -o rss.txt " +
                vtptest::tool_command() + " inspect - > out.txt 2> err.txt\n");
  const ToolRun p = shell(dir, "sh feed.sh");
  EXPECT_EQ(p.status, 0) << dir.read("err.txt");
  const std::string out = dir.read("out.txt");
  EXPECT_NE(out.find("stream: " + std::to_string(size * copies) + " bytes"), std::string::npos)
      << out.substr(0, 600);
  EXPECT_NE(out.find("pictures: " + std::to_string(25 * copies) + " (" + std::to_string(copies) +
                     " IDR), "),
            std::string::npos)
      << out.substr(0, 600);
  // The SPS of the last copy, at its offset, as a repeat of the first.
  const size_t last = out.find("at offset " + std::to_string(size * (copies - 1)) + ": SPS (");
  ASSERT_NE(last, std::string::npos) << out.substr(out.size() > 800 ? out.size() - 800 : 0);
  EXPECT_EQ(out.substr(out.find(')', last), 29), "): the bytes of unit 0 again\n");
  if (!kSanitized) {
    EXPECT_LT(std::stol("0" + dir.read("rss.txt")), 64 * 1024) << "peak resident set, KiB";
  }
}

// A picture size that changes halfway (two encodings one after the other): both SPSs are listed
// where they occur and each is checked as it is; a stream whose bytes stop inside its first unit
// is read to that end.
TEST(InspectStream, ASizeChangeHalfwayListsBothSps) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(encode(dir, "-c:v libx264 -f h264", 10, "a.264", "320x240"));
  ASSERT_TRUE(encode(dir, "-c:v libx264 -f h264", 10, "b.264", "640x360"));
  ASSERT_EQ(shell(dir, "cat a.264 b.264 > ab.264").status, 0);
  const ToolRun r = run_tool(dir, "inspect ab.264");
  EXPECT_EQ(r.status, 0) << r.err;
  const size_t first = r.out.find("picture size                               320x240");
  const size_t second = r.out.find("picture size                               640x360");
  EXPECT_NE(first, std::string::npos) << r.out.substr(0, 400);
  EXPECT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  const std::string at = "offset " + std::to_string(dir.read("a.264").size()) + ": SPS";
  EXPECT_NE(r.out.find(at), std::string::npos) << at;
  EXPECT_NE(r.out.find("pictures: 20 (2 IDR), 20 slices, 1 per picture"), std::string::npos)
      << r.out.substr(0, 400);
  EXPECT_NE(r.out.find("change 1: SPS changed at offset " +
                       std::to_string(dir.read("a.264").size()) + ", an IDR picture followed"),
            std::string::npos)
      << r.out.substr(0, 400);
}

// ---- Containers through libavformat ---------------------------------------------------------

struct Container {
  const char* what;
  const char* codec;   // h264 or hevc
  const char* make;    // shell commands that write in.bin from the raw stream raw.bin
  const char* format;  // inspect's name of it
  bool record;         // the track's sample entry holds an avcC or hvcC record
};

void PrintTo(const Container& c, std::ostream* os) {
  *os << c.what;
}

class InspectContainer : public ::testing::TestWithParam<Container> {};

// Each container, told from its content (the file has no extension), reads as the record of its
// sample entry (the raw stream's SPS and PPS, byte for byte) and the track's samples: their
// parameter sets where they occur with the time of each, the pictures counted. From a pipe too.
TEST_P(InspectContainer, ReadsTheRecordAndTheSamplesOfItsTrack) {
  const Container& c = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string enc = std::string(c.codec) == "h264"
                              ? "-c:v libx264 -f h264"
                              : "-c:v libx265 -x265-params log-level=error -f hevc";
  ASSERT_TRUE(encode(dir, enc, 30, "raw.bin", "320x240"));
  ASSERT_EQ(shell(dir, c.make).status, 0) << c.make;
  const ToolRun raw = run_tool(dir, "inspect --format json raw.bin");
  const std::vector<std::string> sets = unit_bytes(raw.out);
  const size_t count = std::string(c.codec) == "h264" ? 2 : 3;
  ASSERT_GE(sets.size(), count);
  const std::vector<std::string> first_sets(sets.begin(), sets.begin() + count);
  for (const char* how : {"in.bin", "- < in.bin"}) {
    const ToolRun r = run_tool(dir, std::string("inspect --format json ") + how);
    EXPECT_EQ(r.status, 0) << how << ": " << r.err << r.out.substr(0, 600);
    EXPECT_EQ(json_format(r.out), c.format) << how;
    const std::vector<std::string> units = unit_bytes(r.out);
    if (c.record) {
      ASSERT_GE(units.size(), count) << how;
      EXPECT_EQ(std::vector<std::string>(units.begin(), units.begin() + count), first_sets) << how;
      EXPECT_NE(r.out.find(std::string("\"source\": \"") + (count == 2 ? "avcC" : "hvcC")),
                std::string::npos);
    }
    EXPECT_NE(r.out.find("\"source\": \"track 1\""), std::string::npos) << how;
    EXPECT_NE(r.out.find("\"pictures\": \"30 (1 "), std::string::npos) << r.out.substr(0, 2000);
    EXPECT_NE(r.out.find(", \"time\": "), std::string::npos) << how;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Muxers, InspectContainer,
    ::testing::Values(
        Container{"mp4_h264", "h264", "ffmpeg -v error -i raw.bin -c copy -f mp4 in.bin", "mp4",
                  true},
        Container{"mov_h264", "h264", "ffmpeg -v error -i raw.bin -c copy -f mov in.bin", "mp4",
                  true},
        Container{"mkv_h264", "h264",
                  "ffmpeg -v error -i raw.bin -c copy x.mp4 && ffmpeg -v error -i x.mp4 -c copy "
                  "-f matroska in.bin",
                  "matroska", true},
        Container{"ts_h264", "h264",
                  "ffmpeg -v error -i raw.bin -c copy x.mp4 && ffmpeg -v error -i x.mp4 -c copy "
                  "-f mpegts in.bin",
                  "mpegts", false},
        Container{"mp4_hevc_hvc1", "hevc",
                  "ffmpeg -v error -i raw.bin -c copy -tag:v hvc1 -f mp4 in.bin", "mp4", true},
        Container{"mkv_hevc", "hevc",
                  "ffmpeg -v error -i raw.bin -c copy x.mp4 && ffmpeg -v error -i x.mp4 -c copy "
                  "-f matroska in.bin",
                  "matroska", true},
        Container{"ts_hevc", "hevc",
                  "ffmpeg -v error -i raw.bin -c copy x.mp4 && ffmpeg -v error -i x.mp4 -c copy "
                  "-f mpegts in.bin",
                  "mpegts", false}),
    [](const ::testing::TestParamInfo<Container>& i) { return std::string(i.param.what); });

// A record whose header fields say otherwise than its SPS (profile 77 for a profile_idc 66 SPS,
// level 30 for level_idc 31, lengthSizeMinusOne 2) does not conform, each finding with its
// clause; the library's own record conforms.
TEST(InspectContainer, RecordFieldsAreCheckedAgainstTheirSps) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string units =
      " e1 00 12 67 42 c0 1f 8d 8d 40 50 1e d3 50 50 20 20 78 44 22 9c 01 00 04 68 ca 43 c8\n";
  dir.write("good.txt", "avcC (33 bytes): 01 42 c0 1f ff" + units);
  dir.write("bad.txt", "avcC (33 bytes): 01 4d c0 1e fe" + units);
  const ToolRun good = run_tool(dir, "inspect good.txt");
  EXPECT_EQ(good.status, 0) << good.out;
  const ToolRun bad = run_tool(dir, "inspect bad.txt");
  EXPECT_EQ(bad.status, 1) << bad.out;
  for (const char* finding :
       {"AVCProfileIndication 77, profile_idc 66: AVCProfileIndication is the profile_idc of the "
        "record's SPS (ISO/IEC 14496-15 5.3.3.1.2)",
        "AVCLevelIndication 30, level_idc 31: ", "lengthSizeMinusOne 2: "}) {
    EXPECT_NE(bad.out.find(finding), std::string::npos) << finding << "\n" << bad.out;
  }
}

// A track written by the muxer straight from the encoder has its parameter sets in its record
// alone, none in its samples: it conforms. The record of a High 4:4:4 Predictive stream
// (profile_idc 244), as FFmpeg's MP4 muxer writes it for libx264's 4:4:4 output, ends in the
// chroma and bit-depth fields: they are read, not taken for bytes after the record, and held
// against its SPS (chroma_format 1 for a chroma_format_idc 3 SPS does not conform).
TEST(InspectContainer, ATrackWithItsParameterSetsInItsRecordAlone) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  for (const char* enc :
       {"-pix_fmt yuv444p -c:v libx264 -f mp4",
        "-pix_fmt yuv420p -c:v libx265 -x265-params log-level=error -f matroska"}) {
    ASSERT_EQ(run_program(dir, "ffmpeg",
                          "-nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=320x240"
                          ":rate=25 -frames:v 10 " +
                              std::string(enc) + " -y in.bin")
                  .status,
              0)
        << enc;
    const ToolRun r = run_tool(dir, "inspect in.bin");
    EXPECT_EQ(r.status, 0) << enc << "\n" << r.err << r.out.substr(0, 800);
    EXPECT_NE(r.out.find("pictures                                     10 (1 "), std::string::npos)
        << enc << "\n"
        << r.out.substr(0, 1500);
    if (std::string(enc).find("libx264") != std::string::npos) {
      EXPECT_NE(r.out.find("AVCProfileIndication                         244"), std::string::npos)
          << r.out.substr(0, 800);
      EXPECT_NE(r.out.find("numOfSequenceParameterSetExt                 0"), std::string::npos)
          << r.out.substr(0, 800);
    }
  }
  const std::string sets =
      " e1 00 19 67 f4 00 0d 91 9b 28 28 3f 60 22 00 00 03 00 02 00 00 03 00 64 1e 28 53 2c 01"
      " 00 06 68 eb e3 c4 48 44";
  dir.write("good.txt", "avcC (46 bytes): 01 f4 00 0d ff" + sets + " ff f8 f8 00\n");
  dir.write("bad.txt", "avcC (46 bytes): 01 f4 00 0d ff" + sets + " fd f8 f8 00\n");
  const ToolRun good = run_tool(dir, "inspect good.txt");
  EXPECT_EQ(good.status, 0) << good.err << good.out;
  const ToolRun bad = run_tool(dir, "inspect bad.txt");
  EXPECT_EQ(bad.status, 1) << bad.err << bad.out;
  EXPECT_NE(bad.out.find("chroma_format 1, chroma_format_idc 3: chroma_format is the "
                         "chroma_format_idc of the record's SPS (ISO/IEC 14496-15 5.3.3.1.2)"),
            std::string::npos)
      << bad.out;
}

// A recording whose picture size changes halfway: the record holds the first SPS, the samples
// both, each at its time.
TEST(InspectContainer, ASizeChangeHalfwayInAnMp4) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(encode(dir, "-c:v libx264 -f h264", 25, "a.264", "320x240"));
  ASSERT_TRUE(encode(dir, "-c:v libx264 -f h264", 25, "b.264", "640x360"));
  ASSERT_EQ(shell(dir,
                  "cat a.264 b.264 > ab.264 && ffmpeg -v error -r 25 -i ab.264 -c copy "
                  "call.mp4")
                .status,
            0);
  const ToolRun r = run_tool(dir, "inspect call.mp4");
  EXPECT_EQ(r.status, 0) << r.err;
  const size_t track = r.out.find("\ntrack 1: h264");
  ASSERT_NE(track, std::string::npos) << r.out.substr(0, 500);
  const size_t small = r.out.find("320x240", track), big = r.out.find("640x360", track);
  EXPECT_NE(small, std::string::npos);
  EXPECT_NE(big, std::string::npos) << r.out.substr(track, 3000);
  EXPECT_LT(small, big);
  EXPECT_NE(r.out.find(" s), an IDR picture followed"), std::string::npos)
      << r.out.substr(track, 600);
  // The second SPS's line, with the time of its sample.
  const size_t line = r.out.rfind("\nunit ", big);
  EXPECT_NE(r.out.substr(line, r.out.find('\n', line + 1) - line).find(" s): SPS"),
            std::string::npos)
      << r.out.substr(line, 200);
}

// GStreamer's h265parse writes array_completeness 0 under the sample entry hvc1 although its
// record holds every parameter set: a note, and the recording conforms.
TEST(InspectContainer, GStreamersHvc1RecordIsANoteNotAFinding) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun made =
      shell(dir,
            "command -v gst-launch-1.0 > /dev/null || exit 77; gst-launch-1.0 -q videotestsrc "
            "num-buffers=10 ! video/x-raw,width=320,height=240 ! x265enc ! h265parse ! mp4mux ! "
            "filesink location=gst.mp4");
  if (made.status == 77) GTEST_SKIP() << "no gst-launch-1.0";
  ASSERT_EQ(made.status, 0) << made.err;
  const ToolRun r = run_tool(dir, "inspect gst.mp4");
  EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000);
  EXPECT_NE(r.out.find("  note: array_completeness[0] 0, NAL_unit_type[0] 32: under the sample "
                       "entry hvc1"),
            std::string::npos)
      << r.out.substr(0, 2000);
}

// ---- Less noise ------------------------------------------------------------------------------

// The copies of the same caps that gst-launch-1.0 -v prints (one per pad the caps pass) are
// listed once, with how many times and where they were stated again; caps that differ stay a
// group of their own.
TEST(InspectRepeatedGroups, TheSameCapsAreListedOnceWithTheirCount) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string caps =
      "/GstPipeline:pipeline0/GstRtpH264Pay:rtph264pay0.GstPad:src: caps = application/x-rtp, "
      "media=(string)video, clock-rate=(int)90000, encoding-name=(string)H264, "
      "packetization-mode=(string)1, "
      "sprop-parameter-sets=(string)\"Z0LADYyNQKD5APCIRqA\\=\\,aM48gA\\=\\=\", "
      "profile-level-id=(string)42c00d, payload=(int)96\n";
  std::string other = caps;
  other.replace(other.find("payload=(int)96"), 15, "payload=(int)97");
  dir.write("gst.log", caps + caps + other + caps);
  const ToolRun r = run_tool(dir, "inspect gst.log");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("gst.log: caps, h264, 4 NAL units in 2 payload types"), std::string::npos)
      << r.out.substr(0, 300);
  EXPECT_NE(r.out.find("stated the same again                        2 more times (lines 2, 4)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("payload type 97 (caps, line 3)"), std::string::npos);
}

}  // namespace
