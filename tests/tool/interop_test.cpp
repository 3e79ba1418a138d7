// The tool's SDP attributes and decoder configuration records against implementations nobody
// here wrote: GStreamer's RTP payloaders (rtph264pay, rtph265pay) and parsers (h264parse and
// h265parse for stream-format avc and hvc1), FFmpeg's SDP writer and MP4 muxer. Its SVG goes
// through librsvg.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <cctype>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/tool_run.h"

namespace {

using vtptest::run_program;
using vtptest::run_tool;
using vtptest::ScratchDir;
using vtptest::ToolRun;

struct Call {
  const char* what;
  const char* codec;  // h264 or hevc
  const char* options;
};

const Call kCalls[] = {
    {"h264_vga_baseline", "h264", "--size 640x480"},
    {"h264_qcif_level_1b", "h264", "--level 1b --size 176x144"},
    {"h264_720p_main", "h264", "--profile main --size 1280x720"},
    {"h264_1080p_high", "h264", "--profile high --level 4 --size 1920x1080"},
    {"h264_odd_high", "h264", "--profile high --level 3.2 --size 641x481"},
    {"h264_portrait_swapped", "h264", "--size 480x640 --swap"},
    {"hevc_720p", "hevc", "--size 1280x720"},
    {"hevc_1080p_level_4_1", "hevc", "--level 4.1 --size 1920x1080"},
    {"hevc_odd", "hevc", "--level 3 --size 641x361"},
    {"hevc_qcif_level_1", "hevc", "--level 1 --size 176x144"},
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string hex(const std::string& bytes) {
  std::string out;
  char b[3];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

// "a=fmtp:96 a=1;b=2" (or FFmpeg's "a=1; b=2") -> {a: 1, b: 2}.
std::map<std::string, std::string> fmtp(const std::string& sdp) {
  std::map<std::string, std::string> out;
  const size_t at = sdp.find("a=fmtp:");
  if (at == std::string::npos) return out;
  const size_t from = sdp.find(' ', at) + 1;
  std::istringstream params(sdp.substr(from, sdp.find_first_of("\r\n", from) - from));
  std::string p;
  while (std::getline(params, p, ';')) {
    while (!p.empty() && p.front() == ' ') p.erase(0, 1);
    const size_t eq = p.find('=');
    if (eq != std::string::npos) out[p.substr(0, eq)] = p.substr(eq + 1);
  }
  return out;
}

// One field of a GStreamer caps line: `name=(type)value` with the value quoted or not and
// GStreamer's backslash escapes removed.
std::string caps_field(const std::string& caps, const std::string& name) {
  const size_t at = caps.find(" " + name + "=(");
  if (at == std::string::npos) return "<absent>";
  size_t i = caps.find(')', at) + 1;
  const bool quoted = caps[i] == '"';
  if (quoted) ++i;
  std::string v;
  for (; i < caps.size(); ++i) {
    if (caps[i] == '\\' && i + 1 < caps.size()) {
      v += caps[++i];
      continue;
    }
    if (quoted ? caps[i] == '"' : (caps[i] == ',' || caps[i] == '\n')) break;
    v += caps[i];
  }
  return v;
}

// The caps that element `element` puts on its source pad, from gst-launch-1.0 -v.
std::string caps_of(const std::string& log, const std::string& element) {
  const size_t at = log.find(element + ".GstPad:src: caps = ");
  if (at == std::string::npos) return "";
  return log.substr(at, log.find('\n', at) - at);
}

ToolRun gst(const ScratchDir& dir, const std::string& pipeline) {
  // A registry of the run's own, so that nothing is written outside the folder.
  return run_program(dir, VTPARAMGEN_GST_LAUNCH, "-v " + pipeline,
                     "GST_REGISTRY='" + dir.file("registry.bin") + "'");
}

// FFmpeg's view of an Annex B parameter-set run: the SDP that av_sdp_create writes, and the
// decoder configuration record its MP4 muxer writes into the sample entry.
struct FfmpegView {
  std::string sdp;
  std::string record;
};

FfmpegView ffmpeg_view(const ScratchDir& dir, const std::string& annexb, bool hevc, int width,
                       int height) {
  av_log_set_level(AV_LOG_ERROR);
  FfmpegView v;
  const std::string path = dir.file("ffmpeg.mp4");
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, "mp4", path.c_str()) < 0) return v;
  AVStream* st = avformat_new_stream(oc, nullptr);
  st->time_base = {1, 90000};
  AVCodecParameters* par = st->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
  par->codec_tag = hevc ? MKTAG('h', 'v', 'c', '1') : MKTAG('a', 'v', 'c', '1');
  par->width = width;
  par->height = height;
  par->extradata = static_cast<uint8_t*>(av_mallocz(annexb.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(par->extradata, annexb.data(), annexb.size());
  par->extradata_size = static_cast<int>(annexb.size());
  char sdp[4096] = {};
  if (av_sdp_create(&oc, 1, sdp, sizeof sdp) == 0) v.sdp = sdp;
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "movflags", "empty_moov+frag_keyframe", 0);
  if (avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0) {
    if (avformat_write_header(oc, &opts) >= 0) av_write_trailer(oc);
    avio_closep(&oc->pb);
  }
  av_dict_free(&opts);
  avformat_free_context(oc);
  const std::string mp4 = dir.read("ffmpeg.mp4");
  const size_t box = mp4.find(hevc ? "hvcC" : "avcC");
  if (box != std::string::npos && box >= 4) {
    const auto* p = reinterpret_cast<const unsigned char*>(mp4.data() + box - 4);
    const size_t size = (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3];
    v.record = mp4.substr(box + 4, size - 8);
  }
  return v;
}

// The record with the array_completeness bit of each NAL unit array cleared (an hvcC).
std::string without_array_completeness(std::string r) {
  size_t i = 23;  // numOfArrays is byte 22
  for (int a = 0; a < static_cast<unsigned char>(r[22]) && i + 3 < r.size(); ++a) {
    r[i] = static_cast<char>(r[i] & 0x7F);
    const size_t nalus =
        (size_t{static_cast<unsigned char>(r[i + 1])} << 8) | static_cast<unsigned char>(r[i + 2]);
    i += 3;
    for (size_t n = 0; n < nalus && i + 1 < r.size(); ++n) {
      const size_t len =
          (size_t{static_cast<unsigned char>(r[i])} << 8) | static_cast<unsigned char>(r[i + 1]);
      i += 2 + len;
    }
  }
  return r;
}

// A number of the JSON output after `after` and then `key`.
int json_number(const std::string& json, const std::string& after, const std::string& key) {
  const size_t from = json.find(after);
  const size_t at = from == std::string::npos ? from : json.find(key, from);
  return at == std::string::npos ? -1 : std::atoi(json.c_str() + at + key.size());
}

void PrintTo(const Call& c, std::ostream* os) {
  *os << "vtparamgen " << c.codec << " " << c.options;
}

struct WhatName {
  std::string operator()(const ::testing::TestParamInfo<Call>& info) const {
    return info.param.what;
  }
};

class ToolInterop : public ::testing::TestWithParam<Call> {};

TEST_P(ToolInterop, SdpAndRecordAgreeWithGStreamerAndFfmpeg) {
  const Call& c = GetParam();
  const bool hevc = std::string(c.codec) == "hevc";
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string base = std::string(c.codec) + " -q " + c.options;
  ASSERT_EQ(run_tool(dir, base + " -o call.bin").status, 0);
  ASSERT_EQ(run_tool(dir, base + " --format " + (hevc ? "hvcc" : "avcc") + " -o record.bin").status,
            0);
  const ToolRun sdp_run = run_tool(dir, base + " --format sdp");
  const ToolRun json_run = run_tool(dir, base + " --format json");
  ASSERT_EQ(sdp_run.status, 0) << sdp_run.err;
  ASSERT_EQ(json_run.status, 0) << json_run.err;
  const std::string annexb = dir.read("call.bin");
  const std::string record = dir.read("record.bin");
  auto ours = fmtp(sdp_run.out);
  const int width = json_number(json_run.out, "\"cropped_size\"", "\"width\": ");
  const int height = json_number(json_run.out, "\"cropped_size\"", "\"height\": ");

  // GStreamer's payloader reads the parameter sets from the stream.
  const std::string parser = hevc ? "h265parse" : "h264parse";
  const ToolRun pay =
      gst(dir, "filesrc location=call.bin ! " + parser + " ! " +
                   (hevc ? "rtph265pay" : "rtph264pay") + " config-interval=-1 ! fakesink");
  const std::string pay_caps = caps_of(pay.out, hevc ? "rtph265pay0" : "rtph264pay0");
  ASSERT_FALSE(pay_caps.empty()) << pay.out << pay.err;
  if (hevc) {
    for (const char* f : {"sprop-vps", "sprop-sps", "sprop-pps"}) {
      EXPECT_EQ(ours[f], caps_field(pay_caps, f)) << f << "\n" << pay_caps;
    }
  } else {
    EXPECT_EQ(ours["sprop-parameter-sets"], caps_field(pay_caps, "sprop-parameter-sets"));
    EXPECT_EQ(ours["profile-level-id"], caps_field(pay_caps, "profile-level-id"));
    EXPECT_EQ(ours["packetization-mode"], "1");
  }

  // GStreamer's parser: the sample-entry record, the picture size and the headline fields.
  const ToolRun parse = gst(dir, "filesrc location=call.bin ! " + parser + " ! video/x-" +
                                     (hevc ? "h265,stream-format=hvc1" : "h264,stream-format=avc") +
                                     ",alignment=au ! fakesink");
  const std::string caps = caps_of(parse.out, "capsfilter0");
  ASSERT_FALSE(caps.empty()) << parse.out << parse.err;
  EXPECT_EQ(caps_field(caps, "width"), std::to_string(width)) << caps;
  EXPECT_EQ(caps_field(caps, "height"), std::to_string(height)) << caps;
  const std::string gst_record = caps_field(caps, "codec_data");
  if (hevc) {
    // GStreamer 1.22 leaves array_completeness 0; an hvc1 sample entry carries every parameter
    // set, so the record says 1. Everything else is byte for byte the same.
    EXPECT_EQ(hex(without_array_completeness(record)), gst_record);
    EXPECT_EQ(caps_field(caps, "profile"), ours["profile-id"] == "1" ? "main" : "?");
    EXPECT_EQ(caps_field(caps, "tier"), ours["tier-flag"] == "0" ? "main" : "high");
    EXPECT_EQ(ours["profile-space"], "0");
    const int level_id = std::atoi(ours["level-id"].c_str());
    const std::string level = std::to_string(level_id / 30) +
                              (level_id % 30 ? "." + std::to_string(level_id % 30 / 3) : "");
    EXPECT_EQ(caps_field(caps, "level"), level);
  } else if (record[1] == 100) {
    // GStreamer 1.22 leaves out the High profiles' chroma and bit-depth bytes.
    EXPECT_EQ(hex(record), gst_record + "fdf8f800");
  } else {
    EXPECT_EQ(hex(record), gst_record);
  }

  // FFmpeg builds its SDP and its MP4 record from the same units.
  const FfmpegView ff = ffmpeg_view(dir, annexb, hevc, width, height);
  ASSERT_FALSE(ff.sdp.empty());
  auto theirs = fmtp(ff.sdp);
  if (hevc) {
    for (const char* f : {"sprop-vps", "sprop-sps", "sprop-pps"}) {
      EXPECT_EQ(ours[f], theirs[f]) << f << "\n" << ff.sdp;
    }
  } else {
    EXPECT_EQ(ours["sprop-parameter-sets"], theirs["sprop-parameter-sets"]) << ff.sdp;
    EXPECT_EQ(ours["profile-level-id"], lower(theirs["profile-level-id"])) << ff.sdp;
    EXPECT_EQ(ours["packetization-mode"], theirs["packetization-mode"]);
  }
  EXPECT_EQ(hex(record), hex(ff.record));
}

INSTANTIATE_TEST_SUITE_P(Calls, ToolInterop, ::testing::ValuesIn(kCalls), WhatName());

TEST(ToolInteropSvg, LibrsvgRendersTheLadderPlots) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  for (const char* args : {"ladder --svg plot.svg --prop vendor.venc.adaptiveRes.tunning=1 "
                           "--prop vendor.venc.adaptiveRes.VGA15fpsRate=500",
                           "ladder --codec hevc --svg plot.svg --target-fps 15",
                           "ladder --step 1 --svg plot.svg --ladder qvga --current 320x240"}) {
    ASSERT_EQ(run_tool(dir, args).status, 0) << args;
    const ToolRun r = run_program(dir, VTPARAMGEN_RSVG_CONVERT, "plot.svg -o plot.png");
    EXPECT_EQ(r.status, 0) << args << ": " << r.err;
    EXPECT_EQ(r.err, "") << args;
    const std::string png = dir.read("plot.png");
    ASSERT_GT(png.size(), 24u) << args;
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // The PNG's size is the SVG's: 960 wide.
    const auto* p = reinterpret_cast<const unsigned char*>(png.data());
    EXPECT_EQ((p[16] << 24) | (p[17] << 16) | (p[18] << 8) | p[19], 960) << args;
  }
}

}  // namespace
