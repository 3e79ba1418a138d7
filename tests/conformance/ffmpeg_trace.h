// FFmpeg's coded-bitstream parser as an oracle: runs `ffmpeg ... -bsf:v trace_headers` on an
// Annex B file and reads back every parameter set it traced, field by field.
#ifndef VTPARAMGEN_TESTS_CONFORMANCE_FFMPEG_TRACE_H_
#define VTPARAMGEN_TESTS_CONFORMANCE_FFMPEG_TRACE_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace conformance {

struct TracedUnit {
  std::string kind;  // "Sequence Parameter Set", ...
  std::map<std::string, int64_t> fields;
  // The value of a field, or -1000000 when the trace has no such field.
  int64_t operator[](const std::string& name) const {
    const auto it = fields.find(name);
    return it == fields.end() ? -1000000 : it->second;
  }
};

struct Trace {
  int exit_status = -1;  // not telling: without slices the null muxer may fail after the trace
  std::vector<TracedUnit> units;
  std::vector<std::string> problems;  // error or warning lines about the units
};

// `format` is "h264" or "hevc".
Trace ffmpeg_trace(const std::string& ffmpeg, const std::string& format, const std::string& path);

// Traces many groups of units (through files whose names begin with `dir`) (the parameter sets of
// one request each), `per_chunk` groups to a file and `jobs` files at a time, each file between two
// copies of `sentinel` (a group every decoder reads, so that the stream always has a picture size).
// Returns the traced units of each group, in order; `error` says what went wrong, empty when
// nothing did.
std::vector<std::vector<TracedUnit>> ffmpeg_trace_groups(
    const std::string& ffmpeg, const std::string& format, const std::string& dir,
    const std::vector<std::vector<const std::vector<uint8_t>*>>& groups,
    const std::vector<const std::vector<uint8_t>*>& sentinel, size_t per_chunk, unsigned jobs,
    std::string* error);

}  // namespace conformance

#endif  // VTPARAMGEN_TESTS_CONFORMANCE_FFMPEG_TRACE_H_
