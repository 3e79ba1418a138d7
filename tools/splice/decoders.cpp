#include "splice/decoders.h"

#include <libde265/de265.h>
#include <wels/codec_api.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/md5.h>
#include <libavutil/pixdesc.h>
}

namespace vtptool::splice {
namespace {

// The MD5 of a plane of `width` x `height` samples of `bytes` each, rows `stride` bytes apart.
std::array<uint8_t, 16> plane_md5(const uint8_t* data, ptrdiff_t stride, size_t width_bytes,
                                  size_t height) {
  std::array<uint8_t, 16> out{};
  AVMD5* md5 = av_md5_alloc();
  if (md5 == nullptr) return out;
  av_md5_init(md5);
  for (size_t row = 0; row < height; ++row) {
    av_md5_update(md5, data + static_cast<ptrdiff_t>(row) * stride, width_bytes);
  }
  av_md5_final(md5, out.data());
  av_free(md5);
  return out;
}

// The planes of a picture as a decoder holds them.
struct PlaneView {
  const uint8_t* data = nullptr;
  ptrdiff_t stride = 0;
  size_t width_bytes = 0, height = 0;
};

// What the two decodes of decode_pair share: the picture hashes of each side as the workers
// finish them (in any order), and whether the comparison is settled. A picture of one stream
// whose hash differs from the same picture of the other settles it.
class Comparison {
 public:
  Comparison(std::vector<PictureHash>* encoder, std::vector<PictureHash>* spliced)
      : out_{encoder, spliced} {}

  void store(size_t side, size_t index, const PictureHash& p) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<PictureHash>& mine = *out_[side];
    std::vector<bool>& done = done_[side];
    if (mine.size() <= index) {
      mine.resize(index + 1);
      done.resize(index + 1, false);
    }
    mine[index] = p;
    done[index] = true;
    const std::vector<bool>& other_done = done_[1 - side];
    if (index < other_done.size() && other_done[index] && (*out_[1 - side])[index] != p) settle();
  }
  void settle() { settled_.store(true, std::memory_order_relaxed); }
  bool settled() const { return settled_.load(std::memory_order_relaxed); }
  // The spliced stream's decoder reported an error after `pictures` pictures (the first time
  // counts).
  void refuse(size_t pictures) {
    size_t none = kNotRefused;
    refused_at_.compare_exchange_strong(none, pictures, std::memory_order_relaxed);
  }
  bool refused() const { return refused_at_.load(std::memory_order_relaxed) != kNotRefused; }
  size_t refused_at() const { return refused_at_.load(std::memory_order_relaxed); }

 private:
  static constexpr size_t kNotRefused = SIZE_MAX;
  std::mutex mutex_;
  std::array<std::vector<PictureHash>*, 2> out_;
  std::array<std::vector<bool>, 2> done_;
  std::atomic<bool> settled_{false};
  std::atomic<size_t> refused_at_{kNotRefused};
};

// A decode's place in a pair: none (decode to the end), or side 0 (the encoder's stream) or 1
// (the spliced stream) of a comparison.
struct Pairing {
  Comparison* comparison = nullptr;
  size_t side = 0;

  // Whether the decode can stop, `added` pictures output so far: a picture differs; or the
  // spliced stream's decoder has reported an error, and this is that decode, or the encoder's
  // decode has output as many pictures as the spliced one did before the error, so that every
  // one of those is compared whatever the threads' timing (the verdict is the first that
  // differs, else "refused").
  bool stop(Decoded* out, size_t added) const {
    if (comparison == nullptr) return false;
    if (side == 1 && !out->errors.empty()) comparison->refuse(added);
    const bool done = comparison->settled() ||
                      (comparison->refused() && (side == 1 || added >= comparison->refused_at()));
    if (!done) return false;
    out->stopped = true;
    return true;
  }
};

// Hashes a decoder's pictures beside its decoding: each picture's planes are copied (the
// decoder reuses its buffers) and hashed by a few workers of their own, a picture each, at most
// kMaxQueued pictures waiting, so that hashing costs the decode no time and the memory of a few
// pictures. MD5 runs at about a third of the speed at which the decoders output 8-bit 4:2:0
// samples, hence more than one worker; the copies' buffers are kept for the next pictures.
class Hasher {
 public:
  explicit Hasher(std::vector<PictureHash>* out, Pairing pairing = {})
      : out_(out), pairing_(pairing) {
    for (int i = 0; i < kWorkers; ++i) workers_.emplace_back([this] { work(); });
  }
  ~Hasher() { finish(); }
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void add(const PictureHash& meta, const std::array<PlaneView, 3>& planes) {
    Job j;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!spare_.empty()) {
        j = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    j.index = next_++;
    j.meta = meta;
    for (size_t c = 0; c < 3; ++c) {
      const PlaneView& v = planes[c];
      j.width[c] = v.data == nullptr ? 0 : v.width_bytes;
      if (v.data == nullptr) continue;
      j.planes[c].resize(v.width_bytes * v.height);
      for (size_t row = 0; row < v.height; ++row) {
        std::memcpy(j.planes[c].data() + row * v.width_bytes,
                    v.data + static_cast<ptrdiff_t>(row) * v.stride, v.width_bytes);
      }
    }
    std::unique_lock<std::mutex> lock(mutex_);
    space_.wait(lock, [&] { return queue_.size() < kMaxQueued; });
    queue_.push_back(std::move(j));
    work_.notify_one();
  }

  // Pictures added so far (read by the decoding thread only).
  size_t added() const { return next_; }

  // Waits for every picture's hashes.
  void finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    work_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }

 private:
  static constexpr int kWorkers = 3;
  static constexpr size_t kMaxQueued = 3;
  struct Job {
    size_t index = 0;
    PictureHash meta;
    std::array<std::vector<uint8_t>, 3> planes;
    std::array<size_t, 3> width{};
  };

  void work() {
    for (;;) {
      Job j;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [&] { return !queue_.empty() || done_; });
        if (queue_.empty()) return;
        j = std::move(queue_.front());
        queue_.pop_front();
        space_.notify_one();
      }
      for (size_t c = 0; c < 3; ++c) {
        j.meta.md5[c] = {};
        if (j.width[c] == 0) continue;
        j.meta.md5[c] = plane_md5(j.planes[c].data(), static_cast<ptrdiff_t>(j.width[c]),
                                  j.width[c], j.planes[c].size() / j.width[c]);
      }
      if (pairing_.comparison != nullptr)
        pairing_.comparison->store(pairing_.side, j.index, j.meta);
      std::lock_guard<std::mutex> lock(mutex_);
      if (pairing_.comparison == nullptr) {
        if (out_->size() <= j.index) out_->resize(j.index + 1);
        (*out_)[j.index] = j.meta;
      }
      spare_.push_back(std::move(j));
    }
  }

  std::vector<PictureHash>* out_;
  Pairing pairing_;
  size_t next_ = 0;
  std::mutex mutex_;
  std::condition_variable work_, space_;
  std::deque<Job> queue_;
  std::vector<Job> spare_;  // hashed jobs, their buffers kept for the next pictures
  bool done_ = false;
  std::vector<std::thread> workers_;
};

// libavcodec logs through one process-wide callback, on the thread that decodes (one thread per
// decoder): each thread's decode collects its own errors.
thread_local Decoded* g_log_target = nullptr;

void ffmpeg_log(void* avcl, int level, const char* fmt, va_list args) {
  if (level > AV_LOG_ERROR) return;
  char line[1024];
  int print_prefix = 0;  // without "[h264 @ 0x...]"
  va_list copy;
  va_copy(copy, args);
  av_log_format_line2(avcl, level, fmt, copy, line, sizeof line, &print_prefix);
  va_end(copy);
  std::string text(line);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (g_log_target != nullptr) g_log_target->error(text);
}

std::string av_error(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, text, sizeof text);
  return text;
}

void take_frame(const AVFrame* frame, Decoded* out, Hasher* hasher) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  if (d == nullptr || (d->flags & AV_PIX_FMT_FLAG_PLANAR) == 0) {
    out->error("a picture in an unexpected pixel format");
    return;
  }
  if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
    out->error("picture " + std::to_string(hasher->added()) + " flagged as damaged");
  }
  PictureHash p;
  p.width = static_cast<uint32_t>(frame->width);
  p.height = static_cast<uint32_t>(frame->height);
  p.format = d->name;
  const size_t bytes = d->comp[0].depth > 8 ? 2 : 1;
  std::array<PlaneView, 3> planes{};
  for (int c = 0; c < 3 && c < d->nb_components; ++c) {
    const size_t w =
        c == 0 ? p.width
               : (size_t{p.width} + (size_t{1} << d->log2_chroma_w) - 1) >> d->log2_chroma_w;
    const size_t h =
        c == 0 ? p.height
               : (size_t{p.height} + (size_t{1} << d->log2_chroma_h) - 1) >> d->log2_chroma_h;
    planes[static_cast<size_t>(c)] = {frame->data[c], frame->linesize[c], w * bytes, h};
  }
  hasher->add(p, planes);
}

Decoded decode_ffmpeg(StreamCodec codec, const std::vector<uint8_t>& stream, Pairing pairing) {
  Decoded out;
  out.decoder = "FFmpeg";
  g_log_target = &out;
  const AVCodecID id = codec == StreamCodec::kHevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
  const AVCodec* dec = avcodec_find_decoder(id);
  AVCodecContext* ctx = dec != nullptr ? avcodec_alloc_context3(dec) : nullptr;
  AVCodecParserContext* parser = av_parser_init(id);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  Hasher hasher(&out.pictures, pairing);
  auto receive = [&] {
    for (;;) {
      const int r = avcodec_receive_frame(ctx, frame);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      if (r < 0) {
        out.error("avcodec_receive_frame: " + av_error(r));
        return;
      }
      take_frame(frame, &out, &hasher);
      av_frame_unref(frame);
    }
  };
  auto send = [&](const uint8_t* data, int size) {
    packet->data = const_cast<uint8_t*>(data);
    packet->size = size;
    const int r = avcodec_send_packet(ctx, size == 0 ? nullptr : packet);
    if (r < 0 && r != AVERROR_EOF) out.error("avcodec_send_packet: " + av_error(r));
    receive();
  };
  if (ctx == nullptr || parser == nullptr || packet == nullptr || frame == nullptr) {
    out.error("libavcodec has no decoder for the codec");
  } else {
    ctx->thread_count = 1;
    const int r = avcodec_open2(ctx, dec, nullptr);
    if (r < 0) {
      out.error("avcodec_open2: " + av_error(r));
    } else {
      // The parser splits the byte stream into access units; its input needs padding.
      std::vector<uint8_t> chunk;
      const size_t step = size_t{1} << 16;
      bool stopped = false;
      for (size_t pos = 0; pos <= stream.size() && !stopped;) {
        const size_t n = std::min(step, stream.size() - pos);
        chunk.assign(stream.begin() + static_cast<ptrdiff_t>(pos),
                     stream.begin() + static_cast<ptrdiff_t>(pos + n));
        chunk.resize(n + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        const uint8_t* data = chunk.data();
        int left = static_cast<int>(n);
        do {
          uint8_t* au = nullptr;
          int au_size = 0;
          const int used = av_parser_parse2(parser, ctx, &au, &au_size, data, left, AV_NOPTS_VALUE,
                                            AV_NOPTS_VALUE, 0);
          data += used;
          left -= used;
          if (au_size > 0) {
            stopped = pairing.stop(&out, hasher.added());
            if (!stopped) send(au, au_size);
          }
        } while (left > 0 && !stopped);
        if (n == 0) break;
        pos += n;
      }
      if (!stopped) send(nullptr, 0);  // the end: what the reorder buffer holds
    }
  }
  hasher.finish();
  av_parser_close(parser);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  g_log_target = nullptr;
  return out;
}

// The NAL units of an Annex B stream: [begin, end) of each, start codes left out.
std::vector<std::pair<size_t, size_t>> nal_units(const std::vector<uint8_t>& s) {
  std::vector<std::pair<size_t, size_t>> out;
  size_t i = 0, begin = 0;
  bool open = false;
  while (i + 2 < s.size()) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      if (open) {
        size_t end = i;
        while (end > begin && s[end - 1] == 0) --end;
        out.push_back({begin, end});
      }
      begin = i + 3;
      open = true;
      i += 3;
    } else {
      ++i;
    }
  }
  if (open && begin < s.size()) out.push_back({begin, s.size()});
  return out;
}

void openh264_log(void* context, int level, const char* message) {
  if (level > WELS_LOG_ERROR) return;
  std::string text(message);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  static_cast<Decoded*>(context)->error(text);
}

void take_openh264(const SBufferInfo& info, uint8_t* const dst[3], Hasher* hasher) {
  if (info.iBufferStatus != 1) return;
  const SSysMEMBuffer& b = info.UsrData.sSystemBuffer;
  PictureHash p;
  p.width = static_cast<uint32_t>(b.iWidth);
  p.height = static_cast<uint32_t>(b.iHeight);
  p.format = "yuv420p";
  const size_t cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
  hasher->add(p,
              {PlaneView{dst[0], b.iStride[0], p.width, p.height},
               PlaneView{dst[1], b.iStride[1], cw, ch}, PlaneView{dst[2], b.iStride[1], cw, ch}});
}

// OpenH264 decodes an access unit at a time: a new one begins at a unit that precedes the
// primary coded picture (access unit delimiter, SPS, PPS, SEI, 14 to 18) or at a slice whose
// first_mb_in_slice is 0, after a slice (7.4.1.2.3).
Decoded decode_openh264(const std::vector<uint8_t>& stream, Pairing pairing) {
  Decoded out;
  out.decoder = "OpenH264";
  ISVCDecoder* decoder = nullptr;
  if (WelsCreateDecoder(&decoder) != 0 || decoder == nullptr) {
    out.error("WelsCreateDecoder failed");
    return out;
  }
  int level = WELS_LOG_ERROR;
  decoder->SetOption(DECODER_OPTION_TRACE_LEVEL, &level);
  WelsTraceCallback callback = openh264_log;
  decoder->SetOption(DECODER_OPTION_TRACE_CALLBACK, reinterpret_cast<void*>(&callback));
  void* context = &out;
  decoder->SetOption(DECODER_OPTION_TRACE_CALLBACK_CONTEXT, &context);
  SDecodingParam param = {};
  param.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
  param.eEcActiveIdc = ERROR_CON_DISABLE;  // a damaged picture must not be hidden
  if (decoder->Initialize(&param) != 0) out.error("Initialize failed");
  Hasher hasher(&out.pictures, pairing);
  std::vector<uint8_t> au;
  size_t aus = 0;
  auto flush_au = [&] {
    if (au.empty()) return;
    uint8_t* dst[3] = {nullptr, nullptr, nullptr};
    SBufferInfo info = {};
    const DECODING_STATE r =
        decoder->DecodeFrameNoDelay(au.data(), static_cast<int>(au.size()), dst, &info);
    if (r != dsErrorFree) {
      out.error("DecodeFrameNoDelay of access unit " + std::to_string(aus) + " returned " +
                std::to_string(static_cast<int>(r)));
    }
    take_openh264(info, dst, &hasher);
    au.clear();
    ++aus;
  };
  bool after_slice = false;
  for (const auto& [b, e] : nal_units(stream)) {
    if (e <= b) continue;
    const unsigned type = stream[b] & 0x1fu;
    const bool slice = type >= 1 && type <= 5;
    const bool first_mb_zero = e - b >= 2 && (stream[b + 1] & 0x80u) != 0;
    const bool before_picture =
        type == 9 || type == 7 || type == 8 || type == 6 || (type >= 14 && type <= 18);
    if (after_slice && ((slice && first_mb_zero) || before_picture)) {
      if (pairing.stop(&out, hasher.added())) break;
      flush_au();
      after_slice = false;
    }
    static constexpr uint8_t kStart[] = {0, 0, 0, 1};
    au.insert(au.end(), kStart, kStart + 4);
    au.insert(au.end(), stream.begin() + static_cast<ptrdiff_t>(b),
              stream.begin() + static_cast<ptrdiff_t>(e));
    if (slice) after_slice = true;
  }
  if (!out.stopped) flush_au();
  for (size_t i = 0; i <= aus && !out.stopped; ++i) {
    uint8_t* dst[3] = {nullptr, nullptr, nullptr};
    SBufferInfo info = {};
    decoder->FlushFrame(dst, &info);
    if (info.iBufferStatus != 1) break;
    take_openh264(info, dst, &hasher);
  }
  hasher.finish();
  decoder->Uninitialize();
  WelsDestroyDecoder(decoder);
  return out;
}

Decoded decode_libde265(const std::vector<uint8_t>& stream, Pairing pairing) {
  Decoded out;
  out.decoder = "libde265";
  de265_decoder_context* ctx = de265_new_decoder();
  if (ctx == nullptr) {
    out.error("de265_new_decoder failed");
    return out;
  }
  de265_set_parameter_bool(ctx, DE265_DECODER_PARAM_SUPPRESS_FAULTY_PICTURES, 0);
  Hasher hasher(&out.pictures, pairing);
  // Each picture of the output queue is looked at with de265_peek_next_picture and then taken
  // off with de265_release_next_picture. (de265_get_next_picture takes it off itself: a release
  // after it would drop the picture behind it, which happens where two pictures leave the
  // decoded picture buffer at once, as B pictures do at the end of the stream.)
  auto drain = [&] {
    for (de265_error w = de265_get_warning(ctx); w != DE265_OK; w = de265_get_warning(ctx)) {
      out.error(std::string("warning: ") + de265_get_error_text(w));
    }
    while (const de265_image* img = de265_peek_next_picture(ctx)) {
      PictureHash p;
      p.width = static_cast<uint32_t>(de265_get_image_width(img, 0));
      p.height = static_cast<uint32_t>(de265_get_image_height(img, 0));
      const int bits = de265_get_bits_per_pixel(img, 0);
      p.format = std::to_string(bits) + "-bit";
      const size_t bytes = bits > 8 ? 2 : 1;
      std::array<PlaneView, 3> planes{};
      for (int c = 0; c < 3; ++c) {
        int stride = 0;
        const uint8_t* plane = de265_get_image_plane(img, c, &stride);
        if (plane == nullptr) continue;
        planes[static_cast<size_t>(c)] = {
            plane, stride, static_cast<size_t>(de265_get_image_width(img, c)) * bytes,
            static_cast<size_t>(de265_get_image_height(img, c))};
      }
      hasher.add(p, planes);
      de265_release_next_picture(ctx);
    }
  };
  // A stream read under the wrong units can keep libde265 going round on its errors: the
  // decode gives up after kMaxErrors of them, or a bound of calls per unit.
  bool gave_up = false;
  auto decode = [&] {
    int more = 1;
    for (int calls = 0; more != 0 && !gave_up && !pairing.stop(&out, hasher.added()); ++calls) {
      const de265_error err = de265_decode(ctx, &more);
      drain();
      if (err == DE265_ERROR_WAITING_FOR_INPUT_DATA) break;
      if (err != DE265_OK) {
        out.error(de265_get_error_text(err));
        if (more == 0) break;
      }
      if (out.errors.size() >= Decoded::kMaxErrors || calls > 100000) {
        gave_up = true;
        out.error("libde265 gave up decoding the stream");
      }
    }
  };
  // The byte stream in pieces: libde265 finds the start codes and the pictures' ends itself.
  // After the last, de265_flush_data marks the end of the stream, and decoding on until `more`
  // is 0 empties the decoded picture buffer into the output queue.
  const size_t step = size_t{1} << 16;
  for (size_t pos = 0; pos < stream.size() && !gave_up && !out.stopped; pos += step) {
    const size_t n = std::min(step, stream.size() - pos);
    const de265_error err =
        de265_push_data(ctx, stream.data() + pos, static_cast<int>(n), 0, nullptr);
    if (err != DE265_OK) out.error(std::string("push: ") + de265_get_error_text(err));
    decode();
  }
  if (!out.stopped && !gave_up) {
    de265_flush_data(ctx);
    decode();
  }
  hasher.finish();
  de265_free_decoder(ctx);
  return out;
}

}  // namespace

}  // namespace vtptool::splice

namespace vtptool::splice {
namespace {

Decoded decode_one(const std::string& name, StreamCodec codec, const std::vector<uint8_t>& stream,
                   Pairing pairing) {
  return name == "OpenH264"   ? decode_openh264(stream, pairing)
         : name == "libde265" ? decode_libde265(stream, pairing)
                              : decode_ffmpeg(codec, stream, pairing);
}

}  // namespace
}  // namespace vtptool::splice

// The module's entry points, looked up by the tool when splice runs (decoders.h).
extern "C" __attribute__((visibility("default"))) void vtparamgen_splice_decode(
    const char* decoder, int hevc, const std::vector<uint8_t>* data,
    vtptool::splice::Decoded* out) {
  using namespace vtptool;
  const StreamCodec codec = hevc != 0 ? StreamCodec::kHevc : StreamCodec::kH264;
  *out = splice::decode_one(decoder, codec, *data, {});
}

extern "C" __attribute__((visibility("default"))) void vtparamgen_splice_decode_pair(
    const char* decoder, int hevc, const std::vector<uint8_t>* encoder,
    const std::vector<uint8_t>* spliced, vtptool::splice::DecodedPair* out) {
  using namespace vtptool;
  const StreamCodec codec = hevc != 0 ? StreamCodec::kHevc : StreamCodec::kH264;
  const std::string name = decoder;
  // The comparison fills each side's pictures as their hashes come in.
  std::vector<splice::PictureHash> pictures[2];
  splice::Comparison comparison(&pictures[0], &pictures[1]);
  std::thread spliced_decode([&] {
    out->spliced = splice::decode_one(name, codec, *spliced, {&comparison, 1});
  });
  out->encoder = splice::decode_one(name, codec, *encoder, {&comparison, 0});
  spliced_decode.join();
  out->encoder.pictures = std::move(pictures[0]);
  out->spliced.pictures = std::move(pictures[1]);
}

extern "C" __attribute__((visibility("default"))) void vtparamgen_splice_collect_log(int on) {
  av_log_set_callback(on != 0 ? vtptool::splice::ffmpeg_log : av_log_default_callback);
}
