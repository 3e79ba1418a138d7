// GStreamer's codecparsers as an oracle: parses units in-process and reports their fields under
// the standard's names, as FFmpeg's trace prints them, plus the picture size after cropping.
#ifndef VTPARAMGEN_TESTS_CONFORMANCE_GST_PARSE_H_
#define VTPARAMGEN_TESTS_CONFORMANCE_GST_PARSE_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace conformance {

struct Parsed {
  bool ok = false;   // parsed with GST_*_PARSER_OK
  int warnings = 0;  // codecparsers warnings or errors logged while parsing
  std::map<std::string, int64_t> fields;
  int64_t display_width = -1, display_height = -1;
};

void gst_setup();
// One H.264 SPS followed by the PPS that refers to it (the PPS may be empty).
Parsed gst_parse_h264(const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps);
// One HEVC VPS, SPS and PPS (each may be empty).
Parsed gst_parse_hevc(const std::vector<uint8_t>& vps, const std::vector<uint8_t>& sps,
                      const std::vector<uint8_t>& pps);

}  // namespace conformance

#endif  // VTPARAMGEN_TESTS_CONFORMANCE_GST_PARSE_H_
