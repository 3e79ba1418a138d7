// Containers through FFmpeg's libavformat: MP4/MOV, Matroska/WebM, MPEG-TS and whatever else it
// demuxes with an H.264 or HEVC track, told from the content (libavformat's probe), not the
// name. Each such track gives the group of its sample entry's record (avcC/hvcC, with its header
// fields, checked against its SPS elsewhere) and the group of its samples: the parameter sets in
// them where they occur, with each one's presentation time, and its pictures counted.
#include "inspect/input_container.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "inspect/input_digest.h"

#if VTPARAMGEN_INSPECT_HAVE_AVFORMAT
#include <dlfcn.h>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}
#endif

namespace vtptool::input_detail {

#if VTPARAMGEN_INSPECT_HAVE_AVFORMAT
namespace {

// libavformat (with the libavcodec and libavutil it needs) is loaded when an input looks like
// no form inspect reads itself: linked in, its hundred and more libraries would be loaded by every
// run of the tool. The major version is the one of the headers built against.
#define VTP_STRING2(x) #x
#define VTP_STRING(x) VTP_STRING2(x)
struct Av {
  decltype(&::av_probe_input_format3) av_probe_input_format3;
  decltype(&::avformat_alloc_context) avformat_alloc_context;
  decltype(&::avformat_open_input) avformat_open_input;
  decltype(&::avformat_close_input) avformat_close_input;
  decltype(&::av_read_frame) av_read_frame;
  decltype(&::avio_alloc_context) avio_alloc_context;
  decltype(&::avio_context_free) avio_context_free;
  decltype(&::av_packet_alloc) av_packet_alloc;
  decltype(&::av_packet_unref) av_packet_unref;
  decltype(&::av_packet_free) av_packet_free;
  decltype(&::av_malloc) av_malloc;
  decltype(&::av_freep) av_freep;
  decltype(&::av_strerror) av_strerror;
  decltype(&::av_log_set_level) av_log_set_level;
};

const Av* load_av() {
  static const Av* loaded = []() -> const Av* {
    void* h =
        dlopen("libavformat.so." VTP_STRING(LIBAVFORMAT_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) return nullptr;
    static Av av;
    bool all = true;
    auto get = [&](auto* fn, const char* name) {
      void* sym = dlsym(h, name);
      all = all && sym != nullptr;
      std::memcpy(fn, &sym, sizeof sym);
    };
    get(&av.av_probe_input_format3, "av_probe_input_format3");
    get(&av.avformat_alloc_context, "avformat_alloc_context");
    get(&av.avformat_open_input, "avformat_open_input");
    get(&av.avformat_close_input, "avformat_close_input");
    get(&av.av_read_frame, "av_read_frame");
    get(&av.avio_alloc_context, "avio_alloc_context");
    get(&av.avio_context_free, "avio_context_free");
    get(&av.av_packet_alloc, "av_packet_alloc");
    get(&av.av_packet_unref, "av_packet_unref");
    get(&av.av_packet_free, "av_packet_free");
    get(&av.av_malloc, "av_malloc");
    get(&av.av_freep, "av_freep");
    get(&av.av_strerror, "av_strerror");
    get(&av.av_log_set_level, "av_log_set_level");
    return all ? &av : nullptr;
  }();
  return loaded;
}

// Raw elementary streams are read by inspect itself; text formats are never containers.
bool is_container(const AVInputFormat* f) {
  static const char* const kRaw[] = {"h264",      "hevc", "mpegvideo", "h261",   "h263",
                                     "m4v",       "data", "mjpeg",     "image2", "vc1",
                                     "cavsvideo", "avs2", "avs3"};
  for (const char* name : kRaw) {
    if (std::strcmp(f->name, name) == 0) return false;
  }
  return (f->flags & AVFMT_NOFILE) == 0;
}

// Standard input, the probed bytes first.
struct PipeSource {
  int fd = 0;
  const std::vector<uint8_t>* head = nullptr;
  size_t given = 0;
  bool failed = false;
};

int read_pipe(void* opaque, uint8_t* buf, int size) {
  auto* s = static_cast<PipeSource*>(opaque);
  if (s->given < s->head->size()) {
    const size_t n = std::min(static_cast<size_t>(size), s->head->size() - s->given);
    std::memcpy(buf, s->head->data() + s->given, n);
    s->given += n;
    return static_cast<int>(n);
  }
  for (;;) {
    const ssize_t n = ::read(s->fd, buf, static_cast<size_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      s->failed = true;
      return AVERROR(EIO);
    }
    return n == 0 ? AVERROR_EOF : static_cast<int>(n);
  }
}

std::string av_error(const Av* av, int e) {
  char b[AV_ERROR_MAX_STRING_SIZE] = {};
  av->av_strerror(e, b, sizeof b);
  return b;
}

const char* tag_name(uint32_t tag, char out[5]) {
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((tag >> (8 * i)) & 0xffu);
    out[i] = c >= 0x20 && c < 0x7f ? c : '.';
  }
  out[4] = 0;
  return out;
}

// The record's units go into a group of their own, every one kept.
class RecordSink : public UnitSink {
 public:
  explicit RecordSink(Digest* d) : d_(d) {}
  bool group(size_t, const InputGroup& g) override {
    d_->groups.push_back({g, {}});
    return true;
  }
  bool unit(InputUnit&& u, size_t) override {
    ++d_->groups.back().group.units;
    d_->store.push_back(std::move(u.nal));
    d_->groups.back().entries.push_back(
        {u.offset, static_cast<uint32_t>(d_->store.size() - 1), kNoTime});
    return true;
  }

 private:
  Digest* d_;
};

struct Track {
  int index = -1;
  StreamCodec codec = StreamCodec::kUnknown;
  int length_size = 0;  // of a record's samples; 0: Annex B samples
  std::unique_ptr<DigestSink> sink;
  Reader reader;  // for the Annex B splitter of a sample
  uint64_t samples = 0, bytes = 0;
  double first = kNoTime, last = kNoTime;
};

}  // namespace

bool read_container(const std::string& path, int fd, const std::vector<uint8_t>& head,
                    StreamCodec forced, Digest* digest, InputPlan* plan, std::string* read_error) {
  const Av* av = load_av();
  if (av == nullptr) return false;
  std::vector<uint8_t> probe(head);
  probe.resize(head.size() + AVPROBE_PADDING_SIZE, 0);
  AVProbeData pd{};
  pd.filename = "";
  pd.buf = probe.data();
  pd.buf_size = static_cast<int>(head.size());
  int score = 0;
  const AVInputFormat* format = av->av_probe_input_format3(&pd, 1, &score);
  if (format == nullptr || score < AVPROBE_SCORE_MAX / 4 || !is_container(format)) return false;

  av->av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* ctx = av->avformat_alloc_context();
  PipeSource pipe{fd, &head, 0, false};
  AVIOContext* io = nullptr;
  if (path == "-") {
    auto* buf = static_cast<uint8_t*>(av->av_malloc(65536));
    io = av->avio_alloc_context(buf, 65536, 0, &pipe, read_pipe, nullptr, nullptr);
    ctx->pb = io;
  }
  // "mov,mp4,m4a,3gp,3g2,mj2" is mp4, "matroska,webm" matroska.
  const std::string names = format->name;
  plan->format = names.rfind("mov,", 0) == 0 ? "mp4" : names.substr(0, names.find(','));
  const int opened =
      av->avformat_open_input(&ctx, path == "-" ? "" : path.c_str(), format, nullptr);
  auto close_all = [&]() {
    av->avformat_close_input(&ctx);
    if (io != nullptr) {
      av->av_freep(&io->buffer);
      av->avio_context_free(&io);
    }
  };
  if (opened < 0) {
    plan->error = "libavformat cannot read the " + plan->format + " input: " + av_error(av, opened);
    close_all();
    return true;
  }
  std::vector<Track> tracks;
  auto track_of = [&](int index) -> Track* {
    for (Track& t : tracks) {
      if (t.index == index) return &t;
    }
    const AVStream* st = ctx->streams[index];
    const AVCodecParameters* par = st->codecpar;
    Track t;
    t.index = index;
    t.codec = par->codec_id == AV_CODEC_ID_H264   ? StreamCodec::kH264
              : par->codec_id == AV_CODEC_ID_HEVC ? StreamCodec::kHevc
                                                  : StreamCodec::kUnknown;
    if (t.codec == StreamCodec::kUnknown) {
      tracks.push_back(std::move(t));
      return &tracks.back();
    }
    if (forced != StreamCodec::kUnknown && forced != t.codec) t.codec = StreamCodec::kUnknown;
    if (t.codec == StreamCodec::kUnknown) {
      tracks.push_back(std::move(t));
      return &tracks.back();
    }
    char tag[5];
    const std::string track = "track " + std::to_string(index + 1);
    const RecordKind kind = t.codec == StreamCodec::kH264 ? RecordKind::kAvcc : RecordKind::kHvcc;
    const uint8_t* extra = par->extradata;
    const size_t extra_size =
        par->extradata == nullptr ? 0 : static_cast<size_t>(par->extradata_size);
    std::string why;
    if (extra_size > 0 && extra[0] == 1 && is_record(kind, extra, extra_size, false, &why)) {
      RecordSink rs(digest);
      Reader r;
      r.sink = &rs;
      InputGroup g;
      g.params.emplace_back("track", std::to_string(index + 1));
      if (par->codec_tag != 0) g.params.emplace_back("sample entry", tag_name(par->codec_tag, tag));
      read_record(&r, kind, extra, extra_size, g);
      t.length_size = kind == RecordKind::kAvcc ? (extra[4] & 3) + 1
                      : extra_size > 21         ? (extra[21] & 3) + 1
                                                : 4;
    } else if (extra_size > 0 && extra[0] == 1) {
      // A record that cannot be read: its samples are taken as four-byte lengths.
      t.length_size = 4;
      digest->groups.push_back({InputGroup{}, {}});
      digest->groups.back().group.source = track + " record";
      digest->groups.back().group.codec = t.codec;
      digest->groups.back().group.params.emplace_back("error", why);
    } else if (extra_size > 0) {
      // Parameter sets as an Annex B stream (MPEG-TS, some Matroska writers).
      RecordSink rs(digest);
      Reader r;
      r.sink = &rs;
      InputGroup g;
      g.source = track + " extradata";
      g.codec = t.codec;
      rs.group(0, g);
      AnnexBSplitter split(&r, 0);
      split.feed(extra, extra_size);
      split.finish();
    }
    t.sink = std::make_unique<DigestSink>(digest, t.codec);
    t.reader.sink = t.sink.get();
    tracks.push_back(std::move(t));
    return &tracks.back();
  };
  for (unsigned i = 0; i < ctx->nb_streams; ++i) track_of(static_cast<int>(i));

  AVPacket* pkt = av->av_packet_alloc();
  int rc = 0;
  while ((rc = av->av_read_frame(ctx, pkt)) >= 0) {
    Track* t = track_of(pkt->stream_index);
    if (t->sink && pkt->size > 0) {
      const AVRational tb = ctx->streams[pkt->stream_index]->time_base;
      const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
      const double time = ts == AV_NOPTS_VALUE ? kNoTime : static_cast<double>(ts) * av_q2d(tb);
      if (time != kNoTime && (t->first == kNoTime || time < t->first)) t->first = time;
      if (time != kNoTime && (t->last == kNoTime || time > t->last)) t->last = time;
      ++t->samples;
      t->bytes += static_cast<uint64_t>(pkt->size);
      t->sink->set_time(time);
      const uint64_t base = pkt->pos >= 0 ? static_cast<uint64_t>(pkt->pos) : 0;
      const uint8_t* p = pkt->data;
      const size_t n = static_cast<size_t>(pkt->size);
      if (t->length_size > 0) {
        size_t at = 0;
        while (at + static_cast<size_t>(t->length_size) <= n && t->sink->error.empty()) {
          size_t len = 0;
          for (int k = 0; k < t->length_size; ++k)
            len = (len << 8) | p[at + static_cast<size_t>(k)];
          at += static_cast<size_t>(t->length_size);
          if (len > n - at) {
            plan->error = "track " + std::to_string(t->index + 1) + ", sample at offset " +
                          std::to_string(base) + ": a NAL unit of " + std::to_string(len) +
                          " bytes past the sample's end";
            break;
          }
          InputUnit u{static_cast<size_t>(base + at), std::vector<uint8_t>(p + at, p + at + len),
                      time};
          t->sink->unit(std::move(u), len);
          at += len;
        }
      } else {
        AnnexBSplitter split(&t->reader, 0, static_cast<size_t>(base));
        split.feed(p, n);
        split.finish();
        t->reader.stopped = false;  // a sample without a start code: read on
        t->reader.error.clear();
      }
    }
    av->av_packet_unref(pkt);
    if (!plan->error.empty()) break;
  }
  av->av_packet_free(&pkt);
  if (pipe.failed) *read_error = "cannot read";
  if (plan->error.empty() && rc != AVERROR_EOF && rc < 0) {
    plan->error = "libavformat stopped reading the " + plan->format + " input: " + av_error(av, rc);
  }
  for (Track& t : tracks) {
    if (!t.sink) continue;
    if (!t.sink->error.empty() && plan->error.empty()) plan->error = t.sink->error;
    t.sink->close_picture();
    std::vector<std::string> notes;
    t.sink->finish(t.bytes, &notes);
    const size_t gi = t.sink->group_index();
    InputGroup& g = digest->groups[gi].group;
    g.source = "track " + std::to_string(t.index + 1);
    g.codec = t.codec;
    std::vector<std::pair<std::string, std::string>> params;
    params.emplace_back("container", format->long_name ? format->long_name : format->name);
    char span[64];
    std::snprintf(span, sizeof span, "%.3f s to %.3f s", t.first == kNoTime ? 0.0 : t.first,
                  t.last == kNoTime ? 0.0 : t.last);
    params.emplace_back("samples", std::to_string(t.samples) + ", " + span);
    for (auto& p : g.params) {
      if (p.first != "stream") params.push_back(p);
    }
    g.params = std::move(params);
  }
  close_all();
  // Groups of tracks of other codecs are not listed.
  for (const Digest::Group& g : digest->groups) plan->groups.push_back(g.group);
  for (const InputGroup& g : plan->groups) plan->units += g.units;
  for (const std::vector<uint8_t>& b : digest->store) {
    if (b.size() > plan->largest_unit) plan->largest_unit = b.size();
  }
  if (plan->error.empty() && plan->groups.empty()) {
    plan->error = "the " + plan->format + " input has no H.264 or HEVC track";
  }
  return true;
}

#else

bool read_container(const std::string&, int, const std::vector<uint8_t>&, StreamCodec, Digest*,
                    InputPlan*, std::string*) {
  return false;
}

#endif

}  // namespace vtptool::input_detail
