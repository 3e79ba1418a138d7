// Call captures through libpcap (input_capture.cpp). Internal to inspect/input*.cpp.
#ifndef VTPARAMGEN_TOOLS_INSPECT_INPUT_CAPTURE_H_
#define VTPARAMGEN_TOOLS_INSPECT_INPUT_CAPTURE_H_

#include <optional>
#include <string>
#include <vector>

#include "inspect/input.h"

namespace vtptool::input_detail {

struct Digest;

struct CaptureOptions {
  StreamCodec codec = StreamCodec::kUnknown;  // --codec, with `pt`: the codec of that payload type
  std::optional<int> pt;                      // --pt: only this payload type
  std::string sdp;                            // --sdp FILE's text, read before the capture's own
};

// Whether the first bytes are those of a pcap or pcapng file.
bool looks_like_capture(const std::vector<uint8_t>& head);

// Reads the capture whose first bytes `head` were read from `fd`: fills `digest` and `plan`
// (its groups, or its error), adds notes for stderr, and sets `read_error` when the file could
// not be read.
bool read_capture(int fd, const std::vector<uint8_t>& head, const CaptureOptions& options,
                  Digest* digest, InputPlan* plan, std::vector<std::string>* notes,
                  std::string* read_error);

}  // namespace vtptool::input_detail

#endif  // VTPARAMGEN_TOOLS_INSPECT_INPUT_CAPTURE_H_
