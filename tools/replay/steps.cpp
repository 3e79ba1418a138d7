#include "replay/steps.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

namespace vtptool {

std::vector<Step> replay_steps(const std::vector<TracePoint>& trace, const AdaptCall& call) {
  std::vector<Step> steps;
  steps.reserve(trace.size());
  AdaptCall at = call;
  for (const TracePoint& p : trace) {
    const Decision d = decide(at, p.bitrate);
    Size next = at.current;
    if (call.codec == Codec::kH264 && d.width != 0 && d.height != 0) next = Size{d.width, d.height};
    const bool changed = next.width != at.current.width || next.height != at.current.height;
    steps.push_back({p.time_ms, p.bitrate, d, next, changed});
    at.current = next;
  }
  return steps;
}

std::string steps_csv(const std::vector<Step>& steps) {
  std::ostringstream out;
  out << "time_ms,kbps,frame_rate,width,height,size_changed,result\n";
  for (const Step& s : steps) {
    out << s.time_ms << "," << kbps_text(s.bitrate) << "," << s.d.frame_rate << "," << s.size.width
        << "," << s.size.height << "," << (s.size_changed ? 1 : 0) << "," << s.d.result << "\n";
  }
  return out.str();
}

std::string seconds(uint64_t ms) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f s", static_cast<double>(ms) / 1000.0);
  return b;
}

std::string kbps_text(uint32_t bps) {
  char b[32];
  if (bps % 1000 == 0) {
    std::snprintf(b, sizeof b, "%u", bps / 1000);
  } else {
    std::snprintf(b, sizeof b, "%u.%03u", bps / 1000, bps % 1000);
  }
  return b;
}

std::vector<std::string> summary(const std::vector<Step>& steps, const AdaptCall& call) {
  const bool hevc = call.codec == Codec::kHevc;
  std::vector<std::string> out;
  const uint64_t t0 = steps.front().time_ms;
  const uint64_t duration = steps.back().time_ms - t0;
  std::map<std::pair<uint32_t, uint32_t>, uint64_t> at_size;
  std::map<uint32_t, uint64_t> at_rate;
  size_t switches = 0, rate_changes = 0;
  uint64_t shortest = UINT64_MAX;
  bool have_switch = false;
  uint64_t last_switch = 0;
  double weighted = 0;
  uint32_t previous_rate = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    const uint64_t held = i + 1 < steps.size() ? steps[i + 1].time_ms - s.time_ms : 0;
    at_size[{s.size.width, s.size.height}] += held;
    at_rate[s.d.frame_rate] += held;
    weighted += static_cast<double>(held) * s.d.frame_rate;
    if (i > 0 && s.d.frame_rate != previous_rate) ++rate_changes;
    previous_rate = s.d.frame_rate;
    if (s.size_changed) {
      ++switches;
      if (have_switch) shortest = std::min(shortest, s.time_ms - last_switch);
      have_switch = true;
      last_switch = s.time_ms;
    }
  }
  double mean = weighted / static_cast<double>(duration);
  if (duration == 0) {
    mean = 0;
    for (const Step& s : steps) mean += s.d.frame_rate;
    mean /= static_cast<double>(steps.size());
  }
  char b[160];
  // The HEVC decision changes the frame rate only: the call keeps its size.
  out.push_back("steps: " + std::to_string(steps.size()) + " over " + seconds(duration) +
                (hevc ? ", at " + size_text(call.current) + " throughout (HEVC keeps its size)"
                      : ", starting at " + size_text(call.current)));
  if (!hevc) {
    out.push_back("size switches: " + std::to_string(switches) +
                  (switches >= 2 ? ", shortest time between two: " + seconds(shortest)
                                 : std::string(", shortest time between two: none")));
  }
  for (const auto& [size, ms] : at_size) {
    if (hevc) break;
    std::snprintf(b, sizeof b, "time at %ux%u: %s (%.1f%%)", size.first, size.second,
                  seconds(ms).c_str(),
                  duration ? 100.0 * static_cast<double>(ms) / static_cast<double>(duration) : 0.0);
    out.push_back(b);
  }
  for (const auto& [rate, ms] : at_rate) {
    std::snprintf(b, sizeof b, "time at %u fps: %s (%.1f%%)", rate, seconds(ms).c_str(),
                  duration ? 100.0 * static_cast<double>(ms) / static_cast<double>(duration) : 0.0);
    out.push_back(b);
  }
  std::snprintf(b, sizeof b, "frame-rate changes: %zu, mean frame rate: %.2f fps (time-weighted)",
                rate_changes, mean);
  out.push_back(b);
  return out;
}

}  // namespace vtptool
