// The far ends of `vtparamgen splice`, in-process: FFmpeg's libavcodec for both codecs, OpenH264
// for H.264, libde265 for HEVC. Each decodes an Annex B stream (one thread, then a flush) and
// keeps of every picture it outputs only the MD5 of each plane, cropped as the decoder outputs
// it, so that a long stream costs no more memory than a few pictures.
//
// The decoders live in a module of their own (libvtparamgen_splice_decoders.so, decoders.cpp),
// which the tool loads when splice runs: the decoding libraries and what they load stay out of
// every other command's process.
#ifndef VTPARAMGEN_TOOLS_SPLICE_DECODERS_H_
#define VTPARAMGEN_TOOLS_SPLICE_DECODERS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "inspect/input.h"

namespace vtptool::splice {

struct PictureHash {
  uint32_t width = 0, height = 0;
  std::string format;                            // "yuv420p", "8-bit 4:2:0", ...
  std::array<std::array<uint8_t, 16>, 3> md5{};  // Y, Cb, Cr

  bool operator==(const PictureHash& o) const {
    return width == o.width && height == o.height && md5 == o.md5;
  }
  bool operator!=(const PictureHash& o) const { return !(*this == o); }
};

struct Decoded {
  std::string decoder;  // "FFmpeg", "OpenH264", "libde265"
  std::vector<PictureHash> pictures;
  std::vector<std::string> errors;  // failed calls, error messages, damaged pictures
  size_t errors_dropped = 0;
  // The decode ended before the end of the stream: the comparison it was part of was settled
  // (decode_pair).
  bool stopped = false;
  static constexpr size_t kMaxErrors = 20;
  void error(std::string e) {
    if (errors.size() < kMaxErrors) {
      errors.push_back(std::move(e));
    } else {
      ++errors_dropped;
    }
  }
};

// The decoders of a codec, in the order they are reported.
std::vector<std::string> decoder_names(StreamCodec codec);

// Loads the decoders' module; throws UsageError when it cannot.
void load_decoders();

// libavcodec's log lines go to the decode running on their thread while `on`; set before the
// decoders start and reset after they end.
void collect_ffmpeg_log(bool on);

// Decodes `stream` (Annex B) with the decoder of that name, to its end; decoders may run in
// threads of their own at the same time.
Decoded decode(const std::string& decoder, StreamCodec codec, const std::vector<uint8_t>& stream);

// The encoder's stream and the spliced one in the same decoder, side by side (a thread each),
// their pictures compared as their hashes come in. Once the comparison is settled, by an error
// in the spliced stream or a picture that differs, both decodes stop (`stopped`): nothing that
// follows changes the verdict, the first picture that differs or the first error. When neither
// happens both streams are decoded to their ends.
struct DecodedPair {
  Decoded encoder, spliced;
};
DecodedPair decode_pair(const std::string& decoder, StreamCodec codec,
                        const std::vector<uint8_t>& encoder, const std::vector<uint8_t>& spliced);

// "d41d8cd9..." of one plane.
std::string hex(const std::array<uint8_t, 16>& md5);

}  // namespace vtptool::splice

#endif  // VTPARAMGEN_TOOLS_SPLICE_DECODERS_H_
