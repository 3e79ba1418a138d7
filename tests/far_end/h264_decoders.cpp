#include "far_end/h264_decoders.h"

#include <stdarg.h>
#include <stdio.h>

#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}
#include <wels/codec_api.h>

#include "far_end/av_log_line.h"

namespace far_end {
namespace {

Picture copy_planes(uint32_t width, uint32_t height, const uint8_t* const planes[3],
                    const int strides[3]) {
  Picture p;
  p.width = width;
  p.height = height;
  for (uint32_t y = 0; y < height; ++y) {
    p.y.insert(p.y.end(), planes[0] + size_t(y) * strides[0],
               planes[0] + size_t(y) * strides[0] + width);
  }
  for (uint32_t y = 0; y < height / 2; ++y) {
    p.u.insert(p.u.end(), planes[1] + size_t(y) * strides[1],
               planes[1] + size_t(y) * strides[1] + width / 2);
    p.v.insert(p.v.end(), planes[2] + size_t(y) * strides[2],
               planes[2] + size_t(y) * strides[2] + width / 2);
  }
  return p;
}

// libavcodec logs through one process-wide callback; the decode under way collects its lines.
std::mutex g_log_mutex;
Decoded* g_log_target = nullptr;

void ffmpeg_log(void* avcl, int level, const char* fmt, va_list args) {
  if (level > AV_LOG_WARNING) return;
  std::string text = av_log_line(avcl, level, fmt, args);
  if (g_log_target == nullptr) return;
  (level <= AV_LOG_ERROR ? g_log_target->errors : g_log_target->warnings).push_back(text);
}

void receive_all(AVCodecContext* ctx, AVFrame* frame, Decoded& out) {
  for (;;) {
    const int r = avcodec_receive_frame(ctx, frame);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
    if (r < 0) {
      out.errors.push_back("avcodec_receive_frame failed: " + std::to_string(r));
      return;
    }
    if (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) {
      out.errors.push_back("unexpected pixel format " + std::to_string(frame->format));
    } else if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
      out.errors.push_back("frame flagged as damaged");
    } else {
      const uint8_t* const planes[3] = {frame->data[0], frame->data[1], frame->data[2]};
      const int strides[3] = {frame->linesize[0], frame->linesize[1], frame->linesize[2]};
      out.pictures.push_back(copy_planes(static_cast<uint32_t>(frame->width),
                                         static_cast<uint32_t>(frame->height), planes, strides));
    }
    av_frame_unref(frame);
  }
}

void openh264_log(void* context, int level, const char* message) {
  Decoded* out = static_cast<Decoded*>(context);
  std::string text(message);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (level <= WELS_LOG_ERROR) {
    out->errors.push_back(text);
  } else if (level <= WELS_LOG_WARNING) {
    out->warnings.push_back(text);
  }
}

void take_openh264_picture(const SBufferInfo& info, uint8_t* const dst[3], Decoded& out) {
  if (info.iBufferStatus != 1) return;
  const SSysMEMBuffer& b = info.UsrData.sSystemBuffer;
  const uint8_t* const planes[3] = {dst[0], dst[1], dst[2]};
  const int strides[3] = {b.iStride[0], b.iStride[1], b.iStride[1]};
  out.pictures.push_back(copy_planes(static_cast<uint32_t>(b.iWidth),
                                     static_cast<uint32_t>(b.iHeight), planes, strides));
}

}  // namespace

std::string Decoded::report() const {
  std::string s;
  for (const std::string& e : errors) s += "error: " + e + "\n";
  for (const std::string& w : warnings) s += "warning: " + w + "\n";
  return s;
}

Decoded decode_with_ffmpeg(const std::vector<std::vector<uint8_t>>& access_units) {
  Decoded out;
  std::lock_guard<std::mutex> lock(g_log_mutex);
  g_log_target = &out;
  av_log_set_level(AV_LOG_WARNING);
  av_log_set_callback(ffmpeg_log);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (ctx == nullptr || packet == nullptr || frame == nullptr) {
    out.errors.push_back("libavcodec has no H.264 decoder");
  } else {
    ctx->thread_count = 1;
    if (avcodec_open2(ctx, codec, nullptr) < 0) out.errors.push_back("avcodec_open2 failed");
    for (const std::vector<uint8_t>& au : access_units) {
      std::vector<uint8_t> padded(au);
      padded.resize(au.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
      packet->data = padded.data();
      packet->size = static_cast<int>(au.size());
      const int r = avcodec_send_packet(ctx, packet);
      if (r < 0) out.errors.push_back("avcodec_send_packet failed: " + std::to_string(r));
      receive_all(ctx, frame, out);
    }
    out.pictures_before_flush = out.pictures.size();
    avcodec_send_packet(ctx, nullptr);  // end of stream: output what the reorder buffer holds
    receive_all(ctx, frame, out);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  av_log_set_callback(av_log_default_callback);
  g_log_target = nullptr;
  return out;
}

Decoded decode_with_openh264(const std::vector<std::vector<uint8_t>>& access_units) {
  Decoded out;
  ISVCDecoder* decoder = nullptr;
  if (WelsCreateDecoder(&decoder) != 0 || decoder == nullptr) {
    out.errors.push_back("WelsCreateDecoder failed");
    return out;
  }
  int level = WELS_LOG_WARNING;
  decoder->SetOption(DECODER_OPTION_TRACE_LEVEL, &level);
  WelsTraceCallback callback = openh264_log;
  decoder->SetOption(DECODER_OPTION_TRACE_CALLBACK, reinterpret_cast<void*>(&callback));
  void* context = &out;
  decoder->SetOption(DECODER_OPTION_TRACE_CALLBACK_CONTEXT, &context);
  SDecodingParam param = {};
  param.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
  param.eEcActiveIdc = ERROR_CON_DISABLE;  // a damaged picture must not be hidden
  if (decoder->Initialize(&param) != 0) out.errors.push_back("Initialize failed");
  for (size_t i = 0; i < access_units.size(); ++i) {
    uint8_t* dst[3] = {nullptr, nullptr, nullptr};
    SBufferInfo info = {};
    const DECODING_STATE r = decoder->DecodeFrameNoDelay(
        access_units[i].data(), static_cast<int>(access_units[i].size()), dst, &info);
    if (r != dsErrorFree) {
      out.errors.push_back("DecodeFrameNoDelay of access unit " + std::to_string(i) + " returned " +
                           std::to_string(static_cast<int>(r)));
    }
    take_openh264_picture(info, dst, out);
  }
  out.pictures_before_flush = out.pictures.size();
  // Main and High pictures can stay in the decoder's reorder buffer until it is flushed.
  for (size_t i = 0; i <= access_units.size(); ++i) {
    uint8_t* dst[3] = {nullptr, nullptr, nullptr};
    SBufferInfo info = {};
    const DECODING_STATE r = decoder->FlushFrame(dst, &info);
    if (r != dsErrorFree)
      out.errors.push_back("FlushFrame returned " + std::to_string(static_cast<int>(r)));
    if (info.iBufferStatus != 1) break;
    take_openh264_picture(info, dst, out);
  }
  decoder->Uninitialize();
  WelsDestroyDecoder(decoder);
  return out;
}

}  // namespace far_end
