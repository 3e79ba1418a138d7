#include "ffmpeg_trace.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>

#include "support/time_limit.h"

namespace conformance {

Trace ffmpeg_trace(const std::string& ffmpeg, const std::string& format, const std::string& path) {
  const std::string cmd = "'" + ffmpeg + "' -hide_banner -nostdin -f " + format + " -i '" + path +
                          "' -c copy -bsf:v trace_headers -f null - 2>&1";
  Trace t;
  const vtptest::LimitedRun run = vtptest::run_limited(cmd, true);
  if (!run.started) return t;
  // "[trace_headers @ 0x...] 59          pic_width_in_mbs_minus1     0000001111000 = 119"
  static const std::regex field(R"(^\[trace_headers @ [^\]]+\] \d+\s+(\S+)\s+[01]+ = (-?\d+)\s*$)");
  static const std::regex header(
      R"(^\[trace_headers @ [^\]]+\] ((Video|Sequence|Picture) Parameter Set)\s*$)");
  // Lines about the missing slices of a stream made of parameter sets only (no picture size for
  // the null muxer's header, hence its complaints), and the lines of the decoder that probes the
  // stream (its own picture-size limits are not the syntax's). A unit the trace cannot read
  // shows as "Failed to read unit".
  static const std::regex benign(
      R"(missing picture in access unit|no frame!|Could not find codec parameters|analyzeduration|Consider increasing|Last message repeated|dimensions not set|Could not write header|Error initializing output stream|^\[(h264|hevc) @)");
  static const std::regex bad(R"((error|fail|invalid|warning|out of range|discard))",
                              std::regex::icase);
  std::smatch m;
  std::istringstream lines(run.out);
  std::string s;
  while (std::getline(lines, s)) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (std::regex_match(s, m, field)) {
      if (!t.units.empty()) t.units.back().fields[m[1]] = std::stoll(m[2]);
    } else if (std::regex_match(s, m, header)) {
      t.units.push_back({m[1], {}});
    } else if (!std::regex_search(s, benign) && std::regex_search(s, bad)) {
      t.problems.push_back(s);
    }
  }
  t.exit_status = WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1;
  if (run.timed_out) {
    // A problem too, so that no caller takes the run for a refusal.
    t.problems.push_back(vtptest::timed_out_message(cmd));
    ADD_FAILURE() << t.problems.back();
  }
  return t;
}

std::vector<std::vector<TracedUnit>> ffmpeg_trace_groups(
    const std::string& ffmpeg, const std::string& format, const std::string& dir,
    const std::vector<std::vector<const std::vector<uint8_t>*>>& groups,
    const std::vector<const std::vector<uint8_t>*>& sentinel, size_t per_chunk, unsigned jobs,
    std::string* error) {
  const size_t chunks = (groups.size() + per_chunk - 1) / per_chunk;
  std::vector<std::vector<TracedUnit>> out(groups.size());
  std::vector<std::string> errors(chunks);
  auto run_chunk = [&](size_t c) {
    const size_t first = c * per_chunk;
    const size_t last = std::min(groups.size(), first + per_chunk);
    const std::string path = dir + "conformance_chunk_" + std::to_string(c) + "." + format;
    {
      std::ofstream f(path, std::ios::binary | std::ios::trunc);
      auto put = [&f](const std::vector<const std::vector<uint8_t>*>& units) {
        for (const auto* u : units) {
          f.write(reinterpret_cast<const char*>(u->data()),
                  static_cast<std::streamsize>(u->size()));
        }
      };
      put(sentinel);
      for (size_t g = first; g < last; ++g) put(groups[g]);
      put(sentinel);
    }
    Trace t = ffmpeg_trace(ffmpeg, format, path);
    std::remove(path.c_str());
    size_t expected = 2 * sentinel.size();
    for (size_t g = first; g < last; ++g) expected += groups[g].size();
    if (!t.problems.empty() || t.units.size() != expected) {
      errors[c] = "chunk " + std::to_string(c) + ": exit " + std::to_string(t.exit_status) + ", " +
                  std::to_string(t.units.size()) + " of " + std::to_string(expected) + " units" +
                  (t.problems.empty() ? "" : ", " + t.problems.front());
      return;
    }
    size_t at = sentinel.size();
    for (size_t g = first; g < last; ++g) {
      out[g].assign(t.units.begin() + static_cast<long>(at),
                    t.units.begin() + static_cast<long>(at + groups[g].size()));
      at += groups[g].size();
    }
  };
  size_t next = 0;
  while (next < chunks) {
    std::vector<std::future<void>> running;
    for (unsigned j = 0; j < jobs && next < chunks; ++j) {
      running.push_back(std::async(std::launch::async, run_chunk, next++));
    }
    for (auto& r : running) r.get();
  }
  error->clear();
  size_t failed = 0;
  for (const std::string& e : errors) {
    if (!e.empty() && ++failed <= 3) *error += e + "\n";
  }
  if (failed > 3) *error += "... and " + std::to_string(failed - 3) + " more chunks\n";
  return out;
}

}  // namespace conformance
