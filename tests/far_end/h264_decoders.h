// The far ends of the H.264 suite, in-process: FFmpeg's decoder (libavcodec) and OpenH264's.
// Each takes the access units of a stream and returns the pictures it output, in output order,
// with every message it logged at warning level or above and every call that reported an error.
#ifndef VTPARAMGEN_TESTS_FAR_END_H264_DECODERS_H_
#define VTPARAMGEN_TESTS_FAR_END_H264_DECODERS_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "far_end/h264_stream.h"

namespace far_end {

struct Decoded {
  std::vector<Picture> pictures;
  std::vector<std::string> errors;    // failed calls and error-level messages
  std::vector<std::string> warnings;  // warning-level messages
  bool clean() const { return errors.empty() && warnings.empty(); }
  std::string report() const;  // every error and warning, one a line
};

// libavcodec's H.264 decoder, one thread, the whole stream then a flush.
Decoded decode_with_ffmpeg(const std::vector<std::vector<uint8_t>>& access_units);

// OpenH264's decoder, DecodeFrameNoDelay per access unit, then FlushFrame until it is empty.
Decoded decode_with_openh264(const std::vector<std::vector<uint8_t>>& access_units);

}  // namespace far_end

#endif  // VTPARAMGEN_TESTS_FAR_END_H264_DECODERS_H_
