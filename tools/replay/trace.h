// Bitrate traces for `vtparamgen replay`: CSV lines of `time_ms,kbps`, the offered bitrate of a
// call over time as the network's rate control reports it.
#ifndef VTPARAMGEN_TOOLS_REPLAY_TRACE_H_
#define VTPARAMGEN_TOOLS_REPLAY_TRACE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vtptool {

struct TracePoint {
  uint64_t time_ms = 0;
  uint32_t bitrate = 0;  // bits per second
};

struct Trace {
  std::vector<TracePoint> points;
  std::string error;  // "line N: ..." when the text is not a trace
};

inline constexpr size_t kMaxTraceBytes = size_t{64} << 20;

// Format: one `time_ms,kbps` pair per line; time_ms a whole number of milliseconds, increasing
// from line to line; kbps a decimal number of kilobits per second with at most three decimals
// (so that it is a whole number of bits per second), at most 4294967.295. Blank lines and lines
// beginning with '#' are ignored; the first other line may be the header `time_ms,kbps` (a line
// whose first field begins with a letter is taken for a header). A UTF-8 byte-order mark at the
// start is skipped; lines may end in CRLF. Lines echoed in errors are cut and escaped.
Trace parse_trace(const std::string& text);

// A warning when the kbps column looks like bit/s: every non-zero value 10,000 kbit/s (10 Mbit/s)
// or more, far above any video call. "" otherwise.
std::string kbps_column_warning(const Trace& trace);

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_REPLAY_TRACE_H_
