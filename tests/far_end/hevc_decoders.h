// The far ends: two independent HEVC decoders, run in-process on a stream of access units.
//
// Both conceal errors rather than stop: FFmpeg's decoder logs a fault and goes on (a missing
// reference is replaced by a grey picture, which here looks right), and libde265 queues a
// warning. So a decode is judged by its messages as well as by its pictures: every error and
// warning either decoder reports is collected and fails the comparison.
#ifndef VTPARAMGEN_TESTS_FAR_END_HEVC_DECODERS_H_
#define VTPARAMGEN_TESTS_FAR_END_HEVC_DECODERS_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace far_end {

// One output picture, 8-bit 4:2:0, planes packed without padding.
struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> y, cb, cr;
};

struct DecodeResult {
  std::vector<Picture> pictures;
  // For each picture, how many access units had been given to the decoder when it came out: a
  // stream without reordering lets picture i out once access unit i is in (i + 1).
  std::vector<size_t> access_units_in;
  std::vector<std::string> messages;  // every error and warning the decoder reported
  // What FFmpeg's decoder read from the SPS (libde265 does not tell): general_profile_idc,
  // general_level_idc and the coded size; -1 where unknown.
  int profile = -1, level = -1;
  int coded_width = -1, coded_height = -1;
};

enum class HevcDecoder { kFfmpeg, kLibde265 };
const char* decoder_name(HevcDecoder d);

// Decodes the access units one after another, then drains the decoder.
DecodeResult decode_hevc(HevcDecoder d, const std::vector<std::vector<uint8_t>>& access_units);

}  // namespace far_end

#endif  // VTPARAMGEN_TESTS_FAR_END_HEVC_DECODERS_H_
