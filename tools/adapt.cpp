// vtparamgen adapt / ladder: the adaptation decisions of a call, one at a time or swept over the
// offered bitrate, against chosen properties.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "call_options.h"
#include "commands.h"
#include "escape.h"
#include "vtparamgen.h"
#include "vtparamgen_host.h"

namespace vtptool {
namespace {

// Asks decide() for the adaptation decision at one bitrate, or at every step of a bitrate range,
// and prints what comes back. Both commands follow the same order: resolve the call, parse the
// bitrates, install the properties, stop on or print the warnings, and only then produce results.
// The sweep writes each sample as CSV, or keeps just the samples where the decision changes and
// draws them as SVG. The threshold table takes another path: it does not call decide() but
// rebuilds the bands from the effective settings, so the rules and ladder tables here have to
// match what decide() does. The registration functions at the end bind the option structs to these
// handlers.
struct AdaptCommand {
  RunFlags run;
  std::string codec = "h264";
  AdaptOptions adapt;
};

// Makes a single decision. Bad input and strict-mode warnings end the run before decide() is
// reached, so nothing has been printed to stdout by then.
int run_adapt(const AdaptCommand& o) {
  Warnings warnings("adapt");
  const Codec codec = parse_codec("codec", o.codec);
  const AdaptCall in = resolve_adapt_call(o.adapt, codec, &warnings);
  const uint32_t bitrate = parse_bitrate("--bitrate", o.adapt.bitrate);
  // Comes before decide() so that the decision is made with the chosen properties in place, and
  // before the strict check so that its own warnings count too.
  install_properties(o.adapt, codec, &warnings);
  if (warnings.fail_if_strict(o.run)) return kExitUsage;
  warnings.print();
  Decision d;
  std::vector<std::string> lines;
  {
    // The capture covers only the call itself. The lines are copied out inside the scope because
    // the capture object is gone after it, and the printing below happens once it has ended.
    LogCapture log;
    d = decide(in, bitrate);
    lines = log.lines;
  }
  std::printf("frame rate: %u\n", d.frame_rate);
  // The picture size is reported for H.264 only; a width of 0 means the decision leaves the size
  // as it is.
  if (codec == Codec::kH264) {
    if (d.width == 0) {
      std::printf("picture size: unchanged (0x0)\n");
    } else {
      std::printf("picture size: %ux%u\n", d.width, d.height);
    }
  }
  std::printf("result: %d\n", d.result);
  // Quiet drops only the log lines; the decision itself has already been printed.
  if (o.run.quiet) return 0;
  std::printf("log lines: %zu\n", lines.size());
  for (const std::string& l : lines) std::printf("  %s\n", l.c_str());
  return 0;
}

// Adds the sweep's range and output choice to the shared options. The bitrates stay as text until
// run_ladder parses them, so an error can name the option and quote what was typed.
struct LadderOptions : AdaptCommand {
  std::string from = "0";
  std::string to = "1000000";
  std::string step = "5000";
  std::string svg;
  bool table = false;
};

// Limit on (to - from) / step. The sample at the start comes on top, so a sweep makes at most
// 1000001 calls.
constexpr uint32_t kMaxSteps = 1000000;

// ---- effective thresholds -------------------------------------------------------------------

struct Band {
  // Inclusive; a band ends where the next one starts. 64 bits wide because some bands start at a
  // 32-bit limit plus one, which would wrap to 0 at the largest value.
  uint64_t from;     // first bitrate (as the rule compares it) of the band
  uint32_t fps;      // before the final raise to the minimum frame rate
  std::string size;  // "" for frame rate only
  std::string set_by;
};

// The thresholds for one call: the rule that applies, the bitrate it compares, and its bands,
// which print_table turns into rows.
struct Rule {
  std::string path;  // which rule of the decision applies
  bool scaled;       // compares the scaled bitrate (else the bitrate as offered)
  bool missing;      // minBitrate not available: no bands
  std::vector<Band> bands;
};

std::string short_name(const char* property) {
  const std::string p = property;
  const size_t dot = p.rfind('.');
  return dot == std::string::npos ? p : p.substr(dot + 1);
}

// Looks the property up with 0 as the fallback, so a 0 coming back stands for no override and the
// built-in value is shown, as in "minQVGARate 90000 (built-in)".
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
  // Exclusive upper bound of the row: a bitrate equal to it belongs to a later row.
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
// The built-in bounds do not rise steadily. From row 0, row 1 reaches up to 288000, so rows 2 and
// 3 (224000 and 277000) get no band, and the frame rate goes from 10 straight to 25 fps at 288000,
// then to 30 at 331000.
constexpr LadderRowInfo kQvgaLadder[] = {
    {"vendor.venc.adaptiveRes.QVGA10fpsRate", 90000, 10, "160x120"},
    {"vendor.venc.adaptiveRes.QVGA15fpsRate", 288000, 10, "320x240"},
    {"vendor.venc.adaptiveRes.QVGA20fpsRate", 224000, 15, "320x240"},
    {"vendor.venc.adaptiveRes.QVGA25fpsRate", 277000, 20, "320x240"},
    {nullptr, 331000, 25, "320x240"},
    {nullptr, 0xFFFFFFFFu, 30, "320x240"},
};

// Turns a first-match walk into bands by carrying the highest bound seen so far as the lower edge.
// With the built-in VGA rows from row 0 the edges are 0, 90000, 288000, 341000, 448000, 555000 and
// 661000.
template <size_t N>
std::vector<Band> walk_bands(const LadderRowInfo (&rows)[N], size_t start,
                             const EffectiveSettings& s) {
  std::vector<Band> bands;
  uint64_t lo = 0;
  std::string below = "";  // what the band's lower edge is
  for (size_t r = start; r < N; ++r) {
    const uint32_t bound =
        rows[r].property ? s.override_or(rows[r].property, rows[r].builtin) : rows[r].builtin;
    // A row gets a band only if it adds bitrates above the edge. The last row is the catch-all and
    // gets one whatever its bound, so the list is not empty for a start inside the table.
    if (bound > lo || r + 1 == N) {
      std::string by = "row " + std::to_string(r);
      if (!below.empty()) by += ", from " + below;
      bands.push_back({lo, rows[r].fps, rows[r].size, by});
    }
    // Equality counts here although it adds no band: when two rows share a bound, the edge is
    // credited to the later one, which is the one that hands over to the next band.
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
  // A target without a step list gives one band at 10 fps over the whole range, not at the target.
  if (steps.empty()) return {{0, 10, "", "target " + std::to_string(target) + " is not stepped"}};
  std::vector<Band> bands;
  uint64_t lo = 0;
  std::string edge = "below the first step";
  for (const Step& st : steps) {
    // Multiplies before dividing to keep precision, in 64 bits because a minimum above about 171
    // Mbit/s times 25 would overflow 32. The division rounds down.
    const uint64_t t = uint64_t{min_bitrate} * st.n / st.d;
    // Skips steps whose threshold does not rise. With a minimum of 0 all thresholds are 0 and only
    // the target's band remains.
    if (t > lo) {
      bands.push_back({lo, st.fps_below, "", edge});
      lo = t;
      edge = "from min bitrate * " + std::to_string(st.n) + "/" + std::to_string(st.d);
    }
  }
  bands.push_back({lo, target, "", edge + " (the target)"});
  return bands;
}

// Picks the rule by testing from general to specific: codec, missing minimum bitrate, cases that
// leave the picture alone, then ladder mode with current size. The order matters, since the later
// branches rely on the earlier ones having returned.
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
  // These cases only step the frame rate down. An unrecognised size lands here in ladder mode 0
  // only; in mode 1 it goes on to the last branch, which picks 320x240.
  if (in.resolution_change == 0 || in.ladder_mode > 1 ||
      (in.ladder_mode == 0 && !vga && !qvga && !qqvga)) {
    // The one place where the offered bitrate can be compared unscaled: a nonzero resolution
    // change that still ends in this branch. print_table reads the flag to decide whether to
    // convert the edges.
    r.scaled = in.resolution_change == 0;
    r.path = std::string(in.resolution_change == 0 ? "resolution change 0"
                         : in.ladder_mode > 1      ? "ladder mode " + std::to_string(in.ladder_mode)
                                                   : "current size not recognised") +
             ": frame-rate step-down of the " + (r.scaled ? "scaled" : "offered") +
             " bitrate, target " + std::to_string(in.target_fps) + " fps, picture unchanged";
    r.bands = step_down_bands(in.min_bitrate, in.target_fps);
    return r;
  }
  // Resolution change 1 starts at row 1, which skips the 160x120 row, so the 320x240 band then
  // begins at 0.
  const size_t start = in.resolution_change == 1 ? 1 : 0;
  if (in.ladder_mode == 0 && vga) {
    r.path = "VGA ladder walk from row " + std::to_string(start) + " (current 640x480)";
    r.bands = walk_bands(kVgaLadder, start, s);
  } else if (in.ladder_mode == 1 && qvga) {
    r.path = "QVGA ladder walk from row " + std::to_string(start) + " (current 320x240)";
    r.bands = walk_bands(kQvgaLadder, start, s);
  } else if (in.ladder_mode == 0 && qvga) {
    r.path = "VGA-ladder mode, current 320x240: limits";
    // Going down to 160x120 needs resolution change 2, and a minimum of 0 leaves no bitrate below
    // it, so no band is added.
    if (in.resolution_change == 2 && min_qvga > 0) {
      r.bands.push_back({0, 10, "160x120",
                         "below " + bound_source(s,
                                                 "vendor.venc.adaptiveRes."
                                                 "minQVGARate",
                                                 90000)});
    }
    // Starts at 0 unless the 160x120 band was just added, in which case it continues from that
    // band's upper edge.
    r.bands.push_back(
        {r.bands.empty() ? 0 : uint64_t{min_qvga}, 10, "320x240", "up to " + max_qvga_by});
    // The limits are inclusive, unlike the ladder bounds, hence the plus one: with the built-in
    // value 384000 still gives 320x240 and 384001 gives 640x480.
    r.bands.push_back({uint64_t{max_qvga} + 1, 10, "640x480", "above " + max_qvga_by});
  } else if (in.ladder_mode == 0 && qqvga) {
    r.path = "VGA-ladder mode, current 160x120: limits";
    r.bands.push_back({0, 10, "160x120", "up to " + max_qqvga_by});
    // The 320x240 band lies between the two limits, so it is left out when nothing fits between
    // them.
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
    // The 0 is a placeholder that print_table raises to the minimum frame rate.
    r.bands.push_back({0, 0, "320x240", "no rule"});
  }
  return r;
}

// The first offered bitrate whose scaled value reaches `scaled`: ceil(scaled * 100 / ratio).
uint64_t offered_for(uint64_t scaled, uint32_t ratio) {
  return (scaled * 100 + ratio - 1) / ratio;
}

void print_table(const AdaptCall& in, const EffectiveSettings& s) {
  const Rule rule = decision_rule(in, s);
  std::printf("%s\n", rule.path.c_str());
  std::printf("bitrate ratio %u %%, minimum frame rate %u fps, tuning %s", s.bitrate_ratio,
              s.min_frame_rate, s.tuning ? "on" : "off");
  for (const auto& [info, bps] : s.overrides) {
    std::printf(", %s %u", short_name(info->name).c_str(), bps);
  }
  std::printf("\n");
  // Without a minimum bitrate there are no bands, so the output ends after the path and settings
  // lines, with no CSV header.
  if (rule.missing) return;
  std::printf("offered_from,%s,frame_rate,picture_size,set_by\n",
              rule.scaled ? "scaled_from" : "compared_from");
  for (const Band& b : rule.bands) {
    // Scaled edges are converted back to offered bitrates; edges already compared as offered are
    // printed unchanged, so both columns then match.
    const uint64_t offered = rule.scaled ? offered_for(b.from, s.bitrate_ratio) : b.from;
    const uint32_t fps = b.fps < s.min_frame_rate ? s.min_frame_rate : b.fps;
    std::printf("%llu,%llu,%u,%s,%s\n", static_cast<unsigned long long>(offered),
                static_cast<unsigned long long>(b.from), fps,
                b.size.empty() ? "unchanged" : b.size.c_str(), b.set_by.c_str());
  }
}

// ---- the sweep and its plot ---------------------------------------------------------------

struct Sample {
  uint32_t bitrate;
  Decision d;
};

// Compares the result code as well, so a sample that differs only in its result still counts as a
// change.
bool same(const Decision& a, const Decision& b) {
  return a.frame_rate == b.frame_rate && a.width == b.width && a.height == b.height &&
         a.result == b.result;
}

// Bit/s as kbit/s: "288", "112.5".
std::string kbps(uint64_t bps) {
  std::string s = std::to_string(bps / 1000);
  uint64_t frac = bps % 1000;
  if (frac != 0) {
    // Adding 1000 and cutting the first digit keeps leading zeros: 5050 has the remainder 50,
    // which becomes "050", then "05", and prints as "5.05".
    std::string f = std::to_string(1000 + frac).substr(1);
    while (!f.empty() && f.back() == '0') f.pop_back();
    s += "." + f;
  }
  return s;
}

// Frame rate (and for H.264 picture size) against the offered bitrate as step plots, from the
// change points only, with a marker at every change. Marker labels go into three staggered
// rows; a label that would overlap the one before it in every row is left out (its marker
// stays).
std::string draw_svg(const std::vector<Sample>& changes, uint32_t last, bool with_size,
                     const std::vector<std::string>& title) {
  const double W = 960, left = 90, right = 30, plot_w = W - left - right;
  const double title_h = 20.0 * static_cast<double>(title.size()) + 12;
  const double label_h = 3 * 12 + 6, panel = 190, gap = 60;
  const double fps_top = title_h + label_h;
  const double size_top = fps_top + panel + gap;
  const double axis_y = (with_size ? size_top : fps_top) + panel;
  const double H = axis_y + 50;
  // The right edge is kept at least 1 bit/s past the left, so a sweep with one sample does not
  // divide by zero in X.
  const double x0 = changes.front().bitrate, x1 = last > x0 ? last : x0 + 1;
  auto X = [&](double b) { return left + (b - x0) / (x1 - x0) * plot_w; };
  // The scale goes up to at least 30 fps and grows if a decision exceeds that, so the curve stays
  // inside its panel.
  uint32_t max_fps = 30;
  for (const Sample& p : changes) max_fps = std::max(max_fps, p.d.frame_rate);
  auto Yfps = [&](double f) { return fps_top + panel - f / max_fps * panel; };
  // The levels are indexes into size_names below, so the two have to change together. Width alone
  // decides the level.
  auto size_level = [](const Decision& d) {
    return d.width == 640 ? 3 : d.width == 320 ? 2 : d.width == 160 ? 1 : 0;
  };
  auto Ysize = [&](int level) { return size_top + panel - level / 3.0 * panel; };
  auto num = [](double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", v);
    return std::string(b);
  };

  std::ostringstream o;
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << W << "\" height=\"" << num(H)
    << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  o << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  for (size_t i = 0; i < title.size(); ++i) {
    o << "<text x=\"" << left << "\" y=\"" << 22 + 20 * i << "\" font-size=\"" << (i == 0 ? 15 : 12)
      << "\">" << xml_escape(title[i]) << "</text>\n";
  }
  for (int i = 0; i <= 6; ++i) {
    const double f = max_fps * (i / 6.0);
    o << "<line x1=\"" << left << "\" x2=\"" << W - right << "\" y1=\"" << num(Yfps(f))
      << "\" y2=\"" << num(Yfps(f)) << "\" stroke=\"#eee\"/><text x=\"" << left - 8 << "\" y=\""
      << num(Yfps(f) + 4) << "\" text-anchor=\"end\">" << static_cast<int>(f + 0.5) << "</text>\n";
  }
  // The frame-rate axis's name runs up its side, clear of the marker labels above the panel.
  o << "<text transform=\"translate(24," << num(fps_top + panel / 2)
    << ") rotate(-90)\" text-anchor=\"middle\">frame rate (fps)</text>\n";
  if (with_size) {
    const char* size_names[] = {"unchanged", "160x120", "320x240", "640x480"};
    for (int l = 0; l <= 3; ++l) {
      o << "<line x1=\"" << left << "\" x2=\"" << W - right << "\" y1=\"" << num(Ysize(l))
        << "\" y2=\"" << num(Ysize(l)) << "\" stroke=\"#eee\"/><text x=\"" << left - 8 << "\" y=\""
        << num(Ysize(l) + 4) << "\" text-anchor=\"end\">" << size_names[l] << "</text>\n";
    }
    o << "<text x=\"" << left << "\" y=\"" << num(size_top - 8) << "\">picture size</text>\n";
  }
  for (int i = 0; i <= 10; ++i) {
    const double b = x0 + (x1 - x0) * i / 10.0;
    o << "<text x=\"" << num(X(b)) << "\" y=\"" << num(axis_y + 18) << "\" text-anchor=\"middle\">"
      << kbps(static_cast<uint64_t>(b + 0.5)) << "</text>\n";
  }
  o << "<text x=\"" << num(left + plot_w / 2) << "\" y=\"" << num(axis_y + 40)
    << "\" text-anchor=\"middle\">offered bitrate (kbit/s)</text>\n";

  // Markers and their labels (font-size 10: about 6 px a character).
  double row_end[3] = {-1e9, -1e9, -1e9};
  size_t left_out = 0;
  // Starts at 1 because the first entry is where the sweep begins, not a change.
  for (size_t i = 1; i < changes.size(); ++i) {
    const double x = X(changes[i].bitrate);
    o << "<line x1=\"" << num(x) << "\" x2=\"" << num(x) << "\" y1=\"" << num(fps_top) << "\" y2=\""
      << num(axis_y) << "\" stroke=\"#c33\" stroke-dasharray=\"3,3\"/>\n";
    const std::string label = kbps(changes[i].bitrate);
    // Estimated width plus a small gap: "112.5" counts as 34 px. The text is centred on its
    // marker, so half of this lies on each side.
    const double width = 6.0 * static_cast<double>(label.size()) + 4;
    bool placed = false;
    for (int row = 0; row < 3 && !placed; ++row) {
      if (x - width / 2 < row_end[row]) continue;
      placed = true;
      row_end[row] = x + width / 2;
      o << "<text x=\"" << num(x) << "\" y=\"" << num(title_h + 12 + 12 * row)
        << "\" fill=\"#c33\" font-size=\"10\" text-anchor=\"middle\">" << label << "</text>\n";
    }
    if (!placed) ++left_out;
  }
  if (left_out != 0) {
    o << "<text x=\"" << W - right << "\" y=\"" << num(axis_y + 40) << "\" text-anchor=\"end\" "
      << "font-size=\"10\" fill=\"#c33\">" << left_out << " close change label"
      << (left_out == 1 ? "" : "s") << " left out (ladder --table lists every step)</text>\n";
  }
  // Draws horizontally to each change at the old level, then vertically to the new one, and
  // finally runs on to the right edge. Changes sit at the first sampled bitrate with the new
  // decision, so their position is only as fine as the step.
  auto step_path = [&](auto y_of) {
    std::ostringstream p;
    p << "M" << num(X(changes[0].bitrate)) << "," << num(y_of(changes[0].d));
    for (size_t i = 1; i < changes.size(); ++i) {
      p << " H" << num(X(changes[i].bitrate)) << " V" << num(y_of(changes[i].d));
    }
    p << " H" << num(X(x1));
    return p.str();
  };
  o << "<path d=\"" << step_path([&](const Decision& d) { return Yfps(d.frame_rate); })
    << "\" fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"2\"/>\n";
  if (with_size) {
    o << "<path d=\"" << step_path([&](const Decision& d) { return Ysize(size_level(d)); })
      << "\" fill=\"none\" stroke=\"#2a8f3a\" stroke-width=\"2\"/>\n";
  }
  o << "</svg>\n";
  return o.str();
}

// Builds two title lines, plus a third about tuning and overrides for H.264. draw_svg sizes the
// space above the plot from the number of lines.
std::vector<std::string> svg_title(const LadderOptions& o, const AdaptCall& in,
                                   const EffectiveSettings& s, uint32_t from, uint32_t to,
                                   uint32_t step) {
  std::vector<std::string> lines;
  std::ostringstream a;
  a << codec_name(in.codec) << " adaptation";
  if (in.codec == Codec::kH264) {
    const char* ladder = in.ladder_mode == 0 ? "VGA" : in.ladder_mode == 1 ? "QVGA" : nullptr;
    a << ", "
      << (ladder ? std::string(ladder) + " ladder"
                 : "ladder mode " + std::to_string(in.ladder_mode))
      << ", current " << size_text(in.current) << ", resolution change " << in.resolution_change;
  }
  lines.push_back(a.str());
  std::ostringstream b;
  b << "min bitrate "
    << (in.min_bitrate == kNotAvailable ? std::string("none") : kbps(in.min_bitrate) + " kbit/s")
    << ", target "
    << (in.target_fps == kNotAvailable ? std::string("none")
                                       : std::to_string(in.target_fps) + " fps")
    << ", bitrate ratio " << s.bitrate_ratio << " %, minimum frame rate " << s.min_frame_rate
    << " fps; offered " << kbps(from) << " to " << kbps(to) << " kbit/s in steps of " << kbps(step)
    << " kbit/s";
  lines.push_back(b.str());
  if (in.codec == Codec::kH264) {
    std::ostringstream c;
    c << "tuning " << (s.tuning ? "on" : "off");
    if (s.overrides.empty()) c << (s.tuning ? ", no overrides" : "");
    for (size_t i = 0; i < s.overrides.size(); ++i) {
      c << (i == 0 ? ": " : ", ") << short_name(s.overrides[i].first->name) << " "
        << kbps(s.overrides[i].second) << " kbit/s";
    }
    lines.push_back(c.str());
  }
  (void)o;
  return lines;
}

// Checks all options before any output, then takes one of three paths: threshold table, CSV, or
// SVG.
int run_ladder(const LadderOptions& o) {
  Warnings warnings("ladder");
  const Codec codec = parse_codec("--codec", o.codec);
  const AdaptCall in = resolve_adapt_call(o.adapt, codec, &warnings);
  const uint32_t from = parse_bitrate("--from", o.from);
  const uint32_t to = parse_bitrate("--to", o.to);
  const uint32_t step = parse_bitrate("--step", o.step);
  // Has to come before the step count, which divides by the step.
  if (step == 0) throw UsageError{"--step: expected at least 1 bit/s, got '" + o.step + "'"};
  // Also protects the unsigned subtraction below, which would wrap to a huge count if the range
  // were reversed.
  if (to < from) {
    throw UsageError{"--to: expected a bitrate not below --from (" + std::to_string(from) +
                     "), got '" + o.to + "'"};
  }
  if ((to - from) / step > kMaxSteps) {
    throw UsageError{"--step: " + o.step + " makes more than a million steps from " +
                     std::to_string(from) + " to " + std::to_string(to) +
                     "; expected a larger step"};
  }
  if (o.table && !o.svg.empty()) {
    throw UsageError{"--table: prints the thresholds; expected either --table or --svg"};
  }
  install_properties(o.adapt, codec, &warnings);
  if (warnings.fail_if_strict(o.run)) return kExitUsage;
  warnings.print();
  // Read after install_properties, so that the table and the SVG title show the settings that the
  // sweep's decisions are made under.
  const EffectiveSettings settings = read_effective_settings();
  if (o.table) {
    print_table(in, settings);
    return 0;
  }

  const bool csv = o.svg.empty();
  if (csv) std::printf("bitrate,frame_rate,width,height,result\n");
  std::vector<Sample> changes;  // the first sample and every one that differs from the one before
  {
    LogCapture quiet;  // the calls' log lines are not part of the sweep's output
    // The counter is 64 bits wide: near the top of the 32-bit range, adding the step would wrap
    // around and the loop would not end.
    for (uint64_t b = from; b <= to; b += step) {
      const Sample s{static_cast<uint32_t>(b), decide(in, static_cast<uint32_t>(b))};
      if (csv) {
        std::printf("%u,%u,%u,%u,%d\n", s.bitrate, s.d.frame_rate, s.d.width, s.d.height,
                    s.d.result);
      }
      if (changes.empty() || !same(changes.back().d, s.d)) changes.push_back(s);
    }
  }
  if (csv) return 0;
  // The last bitrate actually sampled, which can lie below the upper limit: 0 to 12000 in steps of
  // 5000 ends at 10000. The plot's axis stops there.
  const uint32_t last = static_cast<uint32_t>(from + uint64_t{(to - from) / step} * step);
  const std::string doc =
      draw_svg(changes, last, codec == Codec::kH264, svg_title(o, in, settings, from, to, step));
  std::ofstream out(o.svg, std::ios::trunc);
  out << doc;
  // Closed before the check so that a failure to flush the buffered data is reported too, not only
  // a failure to open the file.
  out.close();
  if (!out) {
    std::cerr << "vtparamgen ladder: --svg: cannot write '" << o.svg << "'\n";
    return 1;
  }
  // The step count includes the starting bitrate, while the change count leaves out the first
  // entry, which is only the starting state.
  std::printf("wrote %s (%u bitrate steps, %zu changes, %zu bytes)\n", o.svg.c_str(),
              (to - from) / step + 1, changes.size() - 1, doc.size());
  return 0;
}

}  // namespace

Command add_adapt_command(CLI::App& app) {
  // The parser writes into this object through the pointers and references given to it, and the
  // returned handler reads it later. The handler's shared copy keeps it alive after this function
  // returns.
  auto o = std::make_shared<AdaptCommand>();
  CLI::App* cmd = app.add_subcommand("adapt", "one adaptation decision, as the glue asks for it");
  cmd->add_option("codec", o->codec, "h264 or hevc")->required();
  add_adapt_options(cmd, &o->adapt, true);
  add_run_flags(cmd, &o->run);
  return {cmd, [o]() { return run_adapt(*o); }};
}

Command add_ladder_command(CLI::App& app) {
  auto o = std::make_shared<LadderOptions>();
  CLI::App* cmd = app.add_subcommand(
      "ladder",
      "sweep the offered bitrate and print the decisions as CSV, draw them as SVG, or print the "
      "thresholds in effect");
  // The default shown in the help is taken from the field's current value, so changing the
  // struct's initialiser updates the help as well.
  cmd->add_option("--codec", o->codec, "h264 or hevc")->capture_default_str();
  add_adapt_options(cmd, &o->adapt, false);
  cmd->add_option("--from", o->from, "first offered bitrate, bit/s")->capture_default_str();
  cmd->add_option("--to", o->to, "last offered bitrate, bit/s")->capture_default_str();
  cmd->add_option("--step", o->step, "bitrate step, bit/s (at most a million steps)")
      ->capture_default_str();
  cmd->add_option("--svg", o->svg, "draw a step plot into this SVG file instead of CSV");
  cmd->add_flag("--table", o->table,
                "print the thresholds in effect after the bitrate ratio and the overrides, as "
                "offered bitrates, and which property sets each");
  add_run_flags(cmd, &o->run);
  return {cmd, [o]() { return run_ladder(*o); }};
}

}  // namespace vtptool
