#include "adapt/ladder_table.h"

#include <cstdio>
#include <sstream>
#include <vector>

namespace vtptool {
namespace {

struct Band {
  uint64_t from;     // first bitrate (as the rule compares it) of the band
  uint32_t fps;      // before the final raise to the minimum frame rate
  std::string size;  // "" for frame rate only
  std::string set_by;
};

struct Rule {
  std::string path;  // which rule of the decision applies
  bool scaled;       // compares the scaled bitrate (else the bitrate as offered)
  bool missing;      // minBitrate not available: no bands
  std::vector<Band> bands;
};

}  // namespace

std::string short_name(const char* property) {
  const std::string p = property;
  const size_t dot = p.rfind('.');
  return dot == std::string::npos ? p : p.substr(dot + 1);
}

namespace {

std::string bound_source(const EffectiveSettings& s, const char* property, uint32_t builtin) {
  const uint32_t v = s.override_or(property, 0);
  std::ostringstream o;
  o << short_name(property) << " " << (v ? v : builtin) << (v ? " (override)" : " (built-in)");
  return o.str();
}

// The rows of a ladder walk as bands of the scaled bitrate; a row whose bound lies at or below
// an earlier row's is never chosen.
struct LadderRowInfo {
  const char* property;  // nullptr for a row without one
  uint32_t builtin;      // bound, bit/s (0xFFFFFFFF: none)
  uint32_t fps;
  const char* size;
};

constexpr LadderRowInfo kVgaLadder[] = {
    {"vendor.venc.adaptiveRes.minQVGARate", 90000, 10, "160x120"},
    {"vendor.venc.adaptiveRes.minVGARate", 288000, 10, "320x240"},
    {"vendor.venc.adaptiveRes.VGA10fpsRate", 341000, 10, "640x480"},
    {"vendor.venc.adaptiveRes.VGA15fpsRate", 448000, 15, "640x480"},
    {"vendor.venc.adaptiveRes.VGA20fpsRate", 555000, 20, "640x480"},
    {"vendor.venc.adaptiveRes.VGA25fpsRate", 661000, 25, "640x480"},
    {nullptr, 0xFFFFFFFFu, 30, "640x480"},
};
constexpr LadderRowInfo kQvgaLadder[] = {
    {"vendor.venc.adaptiveRes.QVGA10fpsRate", 90000, 10, "160x120"},
    {"vendor.venc.adaptiveRes.QVGA15fpsRate", 288000, 10, "320x240"},
    {"vendor.venc.adaptiveRes.QVGA20fpsRate", 224000, 15, "320x240"},
    {"vendor.venc.adaptiveRes.QVGA25fpsRate", 277000, 20, "320x240"},
    {nullptr, 331000, 25, "320x240"},
    {nullptr, 0xFFFFFFFFu, 30, "320x240"},
};

template <size_t N>
std::vector<Band> walk_bands(const LadderRowInfo (&rows)[N], size_t start,
                             const EffectiveSettings& s) {
  std::vector<Band> bands;
  uint64_t lo = 0;
  std::string below = "";  // what the band's lower edge is
  for (size_t r = start; r < N; ++r) {
    const uint32_t bound =
        rows[r].property ? s.override_or(rows[r].property, rows[r].builtin) : rows[r].builtin;
    if (bound > lo || r + 1 == N) {
      std::string by = "row " + std::to_string(r);
      if (!below.empty()) by += ", from " + below;
      bands.push_back({lo, rows[r].fps, rows[r].size, by});
    }
    if (bound >= lo) {
      lo = bound;
      below = rows[r].property ? bound_source(s, rows[r].property, rows[r].builtin)
                               : "bound " + std::to_string(rows[r].builtin);
    }
  }
  return bands;
}

// Frame-rate step-down bands for a target: T(n, d) = minBitrate * n / d, strict comparisons.
std::vector<Band> step_down_bands(uint32_t min_bitrate, uint32_t target) {
  struct Step {
    uint32_t n, d, fps_below;
  };
  std::vector<Step> steps;
  if (target == 10) steps = {{5, 10, 5}};
  if (target == 15) steps = {{5, 15, 5}, {10, 15, 10}};
  if (target == 20) steps = {{13, 20, 10}, {15, 20, 15}};
  if (target == 30) steps = {{10, 30, 10}, {15, 30, 15}, {20, 30, 20}, {25, 30, 25}};
  if (steps.empty()) return {{0, 10, "", "target " + std::to_string(target) + " is not stepped"}};
  std::vector<Band> bands;
  uint64_t lo = 0;
  std::string edge = "below the first step";
  for (const Step& st : steps) {
    const uint64_t t = uint64_t{min_bitrate} * st.n / st.d;
    if (t > lo) {
      bands.push_back({lo, st.fps_below, "", edge});
      lo = t;
      edge = "from min bitrate * " + std::to_string(st.n) + "/" + std::to_string(st.d);
    }
  }
  bands.push_back({lo, target, "", edge + " (the target)"});
  return bands;
}

Rule decision_rule(const AdaptCall& in, const EffectiveSettings& s) {
  Rule r{"", true, false, {}};
  if (in.codec == Codec::kHevc) {
    r.path = "HEVC: frame-rate step-down of the scaled bitrate, target " +
             std::to_string(in.target_fps) + " fps";
    r.bands = step_down_bands(in.min_bitrate, in.target_fps);
    return r;
  }
  if (in.min_bitrate == kNotAvailable) {
    r.path = "min bitrate not available: result -1, the frame rate is the target";
    r.missing = true;
    return r;
  }
  const bool vga = in.current.width == 640 && in.current.height == 480;
  const bool qvga = in.current.width == 320 && in.current.height == 240;
  const bool qqvga = in.current.width == 160 && in.current.height == 120;
  const uint32_t max_qvga = s.override_or("vendor.venc.adaptiveRes.maxQVGARate", 384000);
  const uint32_t max_qqvga = s.override_or("vendor.venc.adaptiveRes.maxQQVGARate", 120000);
  const uint32_t min_qvga = s.override_or("vendor.venc.adaptiveRes.minQVGARate", 90000);
  const std::string max_qvga_by = bound_source(s, "vendor.venc.adaptiveRes.maxQVGARate", 384000);
  const std::string max_qqvga_by = bound_source(s, "vendor.venc.adaptiveRes.maxQQVGARate", 120000);
  if (in.resolution_change == 0 || in.ladder_mode > 1 ||
      (in.ladder_mode == 0 && !vga && !qvga && !qqvga)) {
    r.scaled = in.resolution_change == 0;
    r.path = std::string(in.resolution_change == 0 ? "resolution change 0"
                         : in.ladder_mode > 1      ? "ladder mode " + std::to_string(in.ladder_mode)
                                                   : "current size not recognised") +
             ": frame-rate step-down of the " + (r.scaled ? "scaled" : "offered") +
             " bitrate, target " + std::to_string(in.target_fps) + " fps, picture unchanged";
    r.bands = step_down_bands(in.min_bitrate, in.target_fps);
    return r;
  }
  const size_t start = in.resolution_change == 1 ? 1 : 0;
  if (in.ladder_mode == 0 && vga) {
    r.path = "VGA ladder walk from row " + std::to_string(start) + " (current 640x480)";
    r.bands = walk_bands(kVgaLadder, start, s);
  } else if (in.ladder_mode == 1 && qvga) {
    r.path = "QVGA ladder walk from row " + std::to_string(start) + " (current 320x240)";
    r.bands = walk_bands(kQvgaLadder, start, s);
  } else if (in.ladder_mode == 0 && qvga) {
    r.path = "VGA-ladder mode, current 320x240: limits";
    if (in.resolution_change == 2 && min_qvga > 0) {
      r.bands.push_back({0, 10, "160x120",
                         "below " + bound_source(s,
                                                 "vendor.venc.adaptiveRes."
                                                 "minQVGARate",
                                                 90000)});
    }
    r.bands.push_back(
        {r.bands.empty() ? 0 : uint64_t{min_qvga}, 10, "320x240", "up to " + max_qvga_by});
    r.bands.push_back({uint64_t{max_qvga} + 1, 10, "640x480", "above " + max_qvga_by});
  } else if (in.ladder_mode == 0 && qqvga) {
    r.path = "VGA-ladder mode, current 160x120: limits";
    r.bands.push_back({0, 10, "160x120", "up to " + max_qqvga_by});
    if (max_qqvga < max_qvga) {
      r.bands.push_back({uint64_t{max_qqvga} + 1, 10, "320x240", "above " + max_qqvga_by});
    }
    r.bands.push_back({uint64_t{max_qvga} + 1, 10, "640x480", "above " + max_qvga_by});
  } else if (in.ladder_mode == 1 && qqvga) {
    r.path = "QVGA-ladder mode, current 160x120: limit";
    r.bands.push_back({0, 10, "160x120", "up to " + max_qqvga_by});
    r.bands.push_back({uint64_t{max_qqvga} + 1, 10, "320x240", "above " + max_qqvga_by});
  } else {
    r.path = "QVGA-ladder mode, current " + size_text(in.current) +
             ": 320x240, frame rate not chosen (the minimum frame rate)";
    r.bands.push_back({0, 0, "320x240", "no rule"});
  }
  return r;
}

// The first offered bitrate whose scaled value reaches `scaled`: ceil(scaled * 100 / ratio).
uint64_t offered_for(uint64_t scaled, uint32_t ratio) {
  return (scaled * 100 + ratio - 1) / ratio;
}

}  // namespace

std::string threshold_table(const AdaptCall& in, const EffectiveSettings& s) {
  const Rule rule = decision_rule(in, s);
  std::string out = rule.path + "\n";
  char line[256];
  std::snprintf(line, sizeof line, "bitrate ratio %u %%, minimum frame rate %u fps, tuning %s",
                s.bitrate_ratio, s.min_frame_rate, s.tuning ? "on" : "off");
  out += line;
  for (const auto& [info, bps] : s.overrides) {
    out += ", " + short_name(info->name) + " " + std::to_string(bps);
  }
  out += "\n";
  if (rule.missing) return out;
  out += std::string("offered_from,") + (rule.scaled ? "scaled_from" : "compared_from") +
         ",frame_rate,picture_size,set_by\n";
  for (const Band& b : rule.bands) {
    const uint64_t offered = rule.scaled ? offered_for(b.from, s.bitrate_ratio) : b.from;
    const uint32_t fps = b.fps < s.min_frame_rate ? s.min_frame_rate : b.fps;
    out += std::to_string(offered) + "," + std::to_string(b.from) + "," + std::to_string(fps) +
           "," + (b.size.empty() ? "unchanged" : b.size) + "," + b.set_by + "\n";
  }
  return out;
}

}  // namespace vtptool
