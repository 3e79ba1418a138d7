#include "far_end/hevc_decoders.h"

#include <libde265/de265.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

#include "far_end/av_log_line.h"

namespace far_end {
namespace {

// FFmpeg logs through one process-wide callback; the messages of the decode in progress are
// gathered here (one decode at a time per process: each test runs in its own process).
std::mutex g_av_log_mutex;
// Null outside a decode, when messages are dropped. Otherwise it points into a local of
// decode_ffmpeg, which must clear it before returning. Read and written under g_av_log_mutex.
std::vector<std::string>* g_av_messages = nullptr;

void av_log_collect(void* avcl, int level, const char* fmt, va_list vl) {
  if (level > AV_LOG_WARNING) return;
  const std::string text = av_log_line(avcl, level, fmt, vl);
  std::lock_guard<std::mutex> lock(g_av_log_mutex);
  if (g_av_messages != nullptr) g_av_messages->push_back("ffmpeg: " + text);
}

// av_strerror writes a generic text even for a code it does not know, so its return value needs no
// check.
std::string av_error(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, text, sizeof text);
  return text;
}

// Packs a plane by copying w bytes from each row and skipping the padding up to stride. With w = 5
// and stride = 32, row 2 is read at offset 64 and written at offset 10. The row is cast to a
// signed type so that a negative stride would still step backwards.
void copy_plane(const uint8_t* src, int stride, uint32_t w, uint32_t h, std::vector<uint8_t>& dst) {
  dst.resize(size_t{w} * h);
  for (uint32_t row = 0; row < h; ++row) {
    std::memcpy(dst.data() + size_t{row} * w, src + static_cast<ptrdiff_t>(row) * stride, w);
  }
}

DecodeResult decode_ffmpeg(const std::vector<std::vector<uint8_t>>& access_units) {
  DecodeResult result;
  {
    std::lock_guard<std::mutex> lock(g_av_log_mutex);
    g_av_messages = &result.messages;
  }
  av_log_set_callback(av_log_collect);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
  AVCodecContext* ctx = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  size_t sent = 0;
  // One packet may yield no picture or several, so this loops until FFmpeg wants more input
  // (EAGAIN) or is fully drained (EOF). Neither of those is recorded as an error.
  auto receive = [&] {
    for (;;) {
      const int err = avcodec_receive_frame(ctx, frame);
      if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
      if (err < 0) {
        result.messages.push_back("ffmpeg: avcodec_receive_frame: " + av_error(err));
        return;
      }
      if (frame->format != AV_PIX_FMT_YUV420P) {
        result.messages.push_back("ffmpeg: output format is not 8-bit 4:2:0");
      } else if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
        result.messages.push_back("ffmpeg: picture flagged as corrupt");
      }
      Picture p;
      p.width = static_cast<uint32_t>(frame->width);
      p.height = static_cast<uint32_t>(frame->height);
      copy_plane(frame->data[0], frame->linesize[0], p.width, p.height, p.y);
      // Chroma sizes round up, so a 5x3 picture has 3x2 chroma planes.
      copy_plane(frame->data[1], frame->linesize[1], (p.width + 1) / 2, (p.height + 1) / 2, p.cb);
      copy_plane(frame->data[2], frame->linesize[2], (p.width + 1) / 2, (p.height + 1) / 2, p.cr);
      result.pictures.push_back(std::move(p));
      result.access_units_in.push_back(sent);
      av_frame_unref(frame);
    }
  };
  if (ctx == nullptr || packet == nullptr || frame == nullptr) {
    result.messages.push_back("ffmpeg: no HEVC decoder");
  } else {
    // Frame threading would delay output by some packets and so change the counts in
    // access_units_in.
    ctx->thread_count = 1;
    // Stop at the first fault instead of concealing it.
    ctx->err_recognition = AV_EF_EXPLODE | AV_EF_CAREFUL | AV_EF_BITSTREAM | AV_EF_BUFFER;
    int err = avcodec_open2(ctx, codec, nullptr);
    if (err < 0) result.messages.push_back("ffmpeg: avcodec_open2: " + av_error(err));
    for (size_t i = 0; err >= 0 && i < access_units.size(); ++i) {
      const std::vector<uint8_t>& au = access_units[i];
      // The packet gets its own buffer because FFmpeg requires padding after the data, which the
      // caller's vector does not have.
      if (av_new_packet(packet, static_cast<int>(au.size())) < 0) break;
      std::memcpy(packet->data, au.data(), au.size());
      packet->pts = static_cast<int64_t>(i);
      err = avcodec_send_packet(ctx, packet);
      // Set before receive() so that a picture released by unit 0 is recorded with a count of 1.
      sent = i + 1;
      av_packet_unref(packet);
      if (err < 0) {
        result.messages.push_back("ffmpeg: avcodec_send_packet: " + av_error(err));
      }
      receive();
      // A rejected packet is reported but does not end the loop; only a failed avcodec_open2
      // leaves err negative at the loop condition.
      err = 0;
    }
    avcodec_send_packet(ctx, nullptr);  // drain
    receive();
    // Must be read before the context is freed below.
    result.profile = ctx->profile;
    result.level = ctx->level;
    result.coded_width = ctx->coded_width;
    result.coded_height = ctx->coded_height;
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  av_log_set_callback(av_log_default_callback);
  std::lock_guard<std::mutex> lock(g_av_log_mutex);
  g_av_messages = nullptr;
  return result;
}

DecodeResult decode_libde265(const std::vector<std::vector<uint8_t>>& access_units) {
  DecodeResult result;
  de265_decoder_context* ctx = de265_new_decoder();
  if (ctx == nullptr) {
    result.messages.push_back("libde265: no decoder");
    return result;
  }
  // A picture with a decoding error is not output (so a fault also shows in the count).
  de265_set_parameter_bool(ctx, DE265_DECODER_PARAM_SUPPRESS_FAULTY_PICTURES, 1);
  size_t sent = 0;
  auto drain = [&] {
    for (de265_error w = de265_get_warning(ctx); w != DE265_OK; w = de265_get_warning(ctx)) {
      result.messages.push_back(std::string("libde265 warning: ") + de265_get_error_text(w));
    }
    // Peek, copy, then release: de265_get_next_picture takes the picture off the output queue
    // itself, and a release after it would drop the one behind it.
    while (const de265_image* img = de265_peek_next_picture(ctx)) {
      Picture p;
      p.width = static_cast<uint32_t>(de265_get_image_width(img, 0));
      p.height = static_cast<uint32_t>(de265_get_image_height(img, 0));
      if (de265_get_chroma_format(img) != de265_chroma_420 ||
          de265_get_bits_per_pixel(img, 0) != 8) {
        result.messages.push_back("libde265: output is not 8-bit 4:2:0");
      }
      const uint32_t cw = static_cast<uint32_t>(de265_get_image_width(img, 1));
      const uint32_t ch = static_cast<uint32_t>(de265_get_image_height(img, 1));
      int stride = 0;
      const uint8_t* plane = de265_get_image_plane(img, 0, &stride);
      copy_plane(plane, stride, p.width, p.height, p.y);
      plane = de265_get_image_plane(img, 1, &stride);
      copy_plane(plane, stride, cw, ch, p.cb);
      plane = de265_get_image_plane(img, 2, &stride);
      copy_plane(plane, stride, cw, ch, p.cr);
      result.pictures.push_back(std::move(p));
      result.access_units_in.push_back(sent);
      de265_release_next_picture(ctx);
    }
  };
  auto decode = [&] {
    int more = 1;
    while (more != 0) {
      const de265_error err = de265_decode(ctx, &more);
      drain();
      if (err == DE265_ERROR_WAITING_FOR_INPUT_DATA) break;
      if (err != DE265_OK) {
        result.messages.push_back(std::string("libde265: ") + de265_get_error_text(err));
        if (more == 0) break;
      }
    }
  };
  for (size_t i = 0; i < access_units.size(); ++i) {
    const std::vector<uint8_t>& au = access_units[i];
    const de265_error err = de265_push_data(ctx, au.data(), static_cast<int>(au.size()),
                                            static_cast<de265_PTS>(i), nullptr);
    if (err != DE265_OK) {
      result.messages.push_back(std::string("libde265: push: ") + de265_get_error_text(err));
    }
    de265_push_end_of_frame(ctx);
    sent = i + 1;
    decode();
  }
  de265_flush_data(ctx);
  decode();
  de265_free_decoder(ctx);
  return result;
}

}  // namespace

const char* decoder_name(HevcDecoder d) {
  return d == HevcDecoder::kFfmpeg ? "FFmpeg" : "libde265";
}

DecodeResult decode_hevc(HevcDecoder d, const std::vector<std::vector<uint8_t>>& access_units) {
  return d == HevcDecoder::kFfmpeg ? decode_ffmpeg(access_units) : decode_libde265(access_units);
}

}  // namespace far_end
