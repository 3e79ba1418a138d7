// vtparamgen replay: a bitrate trace through the adaptation decision, as a call's glue drives it
// (the size decided at one step is the current size of the next), as CSV, a summary and a plot.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "call_options.h"
#include "commands.h"
#include "escape.h"
#include "replay_trace.h"

namespace vtptool {
namespace {

struct StepDecision {
  int result = 0;
  uint32_t frame_rate = 0;
  uint32_t width = 0, height = 0;  // 0 x 0: the size stays as it is
};

// One step's decision for an offered bitrate at the call's current size.
using Decide = std::function<StepDecision(uint32_t bitrate, Size current)>;

struct Step {
  uint64_t time_ms;
  uint32_t bitrate;
  StepDecision d;
  Size size;  // the size the call runs at after this step
  bool size_changed;
};

std::vector<Step> replay(const std::vector<TracePoint>& trace, Size start, const Decide& decide) {
  std::vector<Step> steps;
  steps.reserve(trace.size());
  Size current = start;
  for (const TracePoint& p : trace) {
    const StepDecision d = decide(p.bitrate, current);
    Size next = current;
    if (d.width != 0 && d.height != 0) next = Size{d.width, d.height};
    const bool changed = next.width != current.width || next.height != current.height;
    steps.push_back({p.time_ms, p.bitrate, d, next, changed});
    current = next;
  }
  return steps;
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

// Each step holds from its time to the next step's; the last step ends the trace.
std::vector<std::string> summary(const std::vector<Step>& steps, Size start) {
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
  out.push_back("steps: " + std::to_string(steps.size()) + " over " + seconds(duration) +
                ", starting at " + size_text(start));
  out.push_back("size switches: " + std::to_string(switches) +
                (switches >= 2 ? ", shortest time between two: " + seconds(shortest)
                               : std::string(", shortest time between two: none")));
  for (const auto& [size, ms] : at_size) {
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

// ---- The plot -----------------------------------------------------------------------------

// Round tick spacing (1, 2 or 5 times a power of ten) for at most `count` intervals.
double tick_step(double span, int count) {
  if (span <= 0) return 1;
  const double raw = span / count;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * p >= raw) return m * p;
  }
  return 10 * p;
}

std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", v);
  std::string s = b;
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

// A step path through (x, value) pairs that stays small however long the trace: within one
// pixel column only the lowest, the highest and the last value are drawn.
template <typename YOf>
std::string step_path(const std::vector<Step>& steps, const std::function<double(uint64_t)>& X,
                      YOf y_of, double x_end) {
  std::ostringstream p;
  p.setf(std::ios::fixed);
  p.precision(1);
  double col = std::floor(X(steps.front().time_ms));
  double y = y_of(steps.front());
  p << "M" << X(steps.front().time_ms) << "," << y;
  double lo = y, hi = y, last = y;
  auto flush = [&](double at_x) {
    if (lo != last || hi != last) {
      if (lo != y) p << "V" << lo;
      if (hi != lo) p << "V" << hi;
      if (last != hi) p << "V" << last;
    } else if (last != y) {
      p << "V" << last;
    }
    y = last;
    p << "H" << at_x;
  };
  for (size_t i = 1; i < steps.size(); ++i) {
    const double x = X(steps[i].time_ms);
    const double v = y_of(steps[i]);
    if (std::floor(x) != col) {
      flush(x);
      col = std::floor(x);
      lo = hi = last = y;
    }
    if (v != last) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      last = v;
    }
  }
  flush(x_end);
  return p.str();
}

struct PlotInfo {
  std::vector<std::string> title_lines;
  bool sizes;  // draw the picture-size panel (H.264 only)
};

std::string draw_svg(const std::vector<Step>& steps, const PlotInfo& info) {
  const double W = 960, left = 86, right = 24, panel = 150, gap = 46;
  const double top = 30 + 18.0 * static_cast<double>(info.title_lines.size()) + 20;
  const int panels = info.sizes ? 3 : 2;
  const double plot_w = W - left - right;
  const double H = top + panels * panel + (panels - 1) * gap + 56;
  const uint64_t t0 = steps.front().time_ms;
  const uint64_t t1 = std::max<uint64_t>(steps.back().time_ms, t0 + 1);
  const double span_s = static_cast<double>(t1 - t0) / 1000.0;
  const std::function<double(uint64_t)> X = [&](uint64_t t) {
    return left + static_cast<double>(t - t0) / static_cast<double>(t1 - t0) * plot_w;
  };
  uint32_t max_bps = 1;
  uint32_t max_fps = 30;
  for (const Step& s : steps) {
    max_bps = std::max(max_bps, s.bitrate);
    max_fps = std::max(max_fps, s.d.frame_rate);
  }
  const double kbps_step = tick_step(max_bps / 1000.0, 5);
  const double kbps_top = std::ceil(max_bps / 1000.0 / kbps_step) * kbps_step;
  const double fps_step = tick_step(max_fps, 6);
  const double fps_top = std::ceil(max_fps / fps_step) * fps_step;
  auto panel_top = [&](int i) { return top + i * (panel + gap); };

  std::ostringstream o;
  o.setf(std::ios::fixed);
  o.precision(1);
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << W << "\" height=\"" << H
    << "\" viewBox=\"0 0 " << W << " " << H << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
    << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  for (size_t i = 0; i < info.title_lines.size(); ++i) {
    o << "<text x=\"" << left << "\" y=\"" << 24 + 18.0 * static_cast<double>(i)
      << "\" font-size=\"" << (i == 0 ? 15 : 12) << "\">" << xml_escape(info.title_lines[i])
      << "</text>\n";
  }
  // Panels: frame of each, horizontal grid with labels, axis title above.
  struct Panel {
    const char* title;
    std::vector<std::pair<double, std::string>> ticks;  // fraction of the panel height, label
  };
  std::vector<Panel> ps;
  Panel pb{"offered bitrate (kbit/s)", {}};
  for (double v = 0; v <= kbps_top + 1e-9; v += kbps_step)
    pb.ticks.push_back({v / kbps_top, num(v)});
  ps.push_back(pb);
  Panel pf{"decided frame rate (frames/s)", {}};
  for (double v = 0; v <= fps_top + 1e-9; v += fps_step) pf.ticks.push_back({v / fps_top, num(v)});
  ps.push_back(pf);
  if (info.sizes) {
    ps.push_back({"decided picture size (width x height, pixels)",
                  {{1 / 6.0, "160x120"}, {3 / 6.0, "320x240"}, {5 / 6.0, "640x480"}}});
  }
  for (size_t i = 0; i < ps.size(); ++i) {
    const double pt = panel_top(static_cast<int>(i));
    o << "<text x=\"" << left << "\" y=\"" << pt - 8 << "\" font-weight=\"bold\">" << ps[i].title
      << "</text>\n";
    o << "<rect x=\"" << left << "\" y=\"" << pt << "\" width=\"" << plot_w << "\" height=\""
      << panel << "\" fill=\"none\" stroke=\"#999\"/>\n";
    for (const auto& [frac, label] : ps[i].ticks) {
      const double y = pt + panel - frac * panel;
      o << "<line x1=\"" << left << "\" x2=\"" << left + plot_w << "\" y1=\"" << y << "\" y2=\""
        << y << "\" stroke=\"#e4e4e4\"/>\n<text x=\"" << left - 6 << "\" y=\"" << y + 4
        << "\" text-anchor=\"end\">" << label << "</text>\n";
    }
  }
  // Time axis under the last panel, ticks on every panel.
  const double bottom = panel_top(panels - 1) + panel;
  const double t_step = tick_step(span_s, 10);
  for (double t = 0; t <= span_s + 1e-9; t += t_step) {
    const double x = left + t / span_s * plot_w;
    for (int i = 0; i < panels; ++i) {
      o << "<line x1=\"" << x << "\" x2=\"" << x << "\" y1=\"" << panel_top(i) << "\" y2=\""
        << panel_top(i) + panel << "\" stroke=\"#f0f0f0\"/>\n";
    }
    o << "<text x=\"" << x << "\" y=\"" << bottom + 16 << "\" text-anchor=\"middle\">"
      << num(t + static_cast<double>(t0) / 1000.0) << "</text>\n";
  }
  o << "<text x=\"" << left + plot_w / 2 << "\" y=\"" << bottom + 38
    << "\" text-anchor=\"middle\">time (s)</text>\n";
  // Size switches: a dashed marker in each panel (not across the panel titles), at most one per
  // 6 pixels.
  std::ostringstream markers;
  markers.setf(std::ios::fixed);
  markers.precision(1);
  double last_marker = -1e9;
  for (const Step& s : steps) {
    if (!s.size_changed) continue;
    const double x = X(s.time_ms);
    if (x - last_marker < 6) continue;
    last_marker = x;
    markers << "M" << x << "," << panel_top(0) << "v" << panel;
    for (int i = 1; i < panels; ++i) markers << "M" << x << "," << panel_top(i) << "v" << panel;
  }
  if (info.sizes) {
    o << "<text x=\"" << left + plot_w << "\" y=\"" << bottom + 38
      << "\" text-anchor=\"end\" fill=\"#c33\" font-size=\"11\">dashed: picture-size "
         "switch</text>\n";
  }
  if (!markers.str().empty()) {
    o << "<path d=\"" << markers.str()
      << "\" stroke=\"#c33\" stroke-width=\"1\" stroke-dasharray=\"3,3\" fill=\"none\"/>\n";
  }
  const double x_end = left + plot_w;
  o << "<path d=\""
    << step_path(
           steps, X,
           [&](const Step& s) {
             return panel_top(0) + panel - s.bitrate / 1000.0 / kbps_top * panel;
           },
           x_end)
    << "\" fill=\"none\" stroke=\"#555\" stroke-width=\"1.5\"/>\n";
  o << "<path d=\""
    << step_path(
           steps, X,
           [&](const Step& s) { return panel_top(1) + panel - s.d.frame_rate / fps_top * panel; },
           x_end)
    << "\" fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"2\"/>\n";
  if (info.sizes) {
    auto level = [](const Step& s) {
      return s.size.width >= 640 ? 5 / 6.0 : s.size.width >= 320 ? 3 / 6.0 : 1 / 6.0;
    };
    o << "<path d=\""
      << step_path(
             steps, X, [&](const Step& s) { return panel_top(2) + panel - level(s) * panel; },
             x_end)
      << "\" fill=\"none\" stroke=\"#2a8f3a\" stroke-width=\"2\"/>\n";
  }
  o << "</svg>\n";
  return o.str();
}

// ---- The command --------------------------------------------------------------------------

struct ReplayOptions {
  std::string trace;
  std::string codec = "h264";
  AdaptOptions adapt;
  RunFlags run;
  std::string csv;
  std::string svg;
};

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError{"TRACE: cannot open '" + path + "'"};
  std::string text;
  char buf[65536];
  while (text.size() <= kMaxTraceBytes && in.read(buf, sizeof buf).gcount() > 0) {
    text.append(buf, static_cast<size_t>(in.gcount()));
  }
  return text;
}

void write_csv(std::ostream& out, const std::vector<Step>& steps) {
  out << "time_ms,kbps,frame_rate,width,height,size_changed,result\n";
  for (const Step& s : steps) {
    out << s.time_ms << "," << kbps_text(s.bitrate) << "," << s.d.frame_rate << "," << s.size.width
        << "," << s.size.height << "," << (s.size_changed ? 1 : 0) << "," << s.d.result << "\n";
  }
}

int run_replay(const ReplayOptions& o) {
  Warnings warnings("replay");
  const Codec codec = parse_codec("--codec", o.codec);
  const AdaptCall call = resolve_adapt_call(o.adapt, codec, &warnings);
  const Trace trace = parse_trace(read_text(o.trace));
  if (!trace.error.empty()) throw UsageError{"TRACE " + o.trace + ": " + trace.error};
  install_properties(o.adapt, codec, &warnings);
  if (warnings.fail_if_strict(o.run)) return kExitUsage;
  warnings.print();

  // The glue's loop: the decided size (when the decision gives one) is the current size of the
  // next call; the frame rate is decided afresh at every step.
  const Decide decide_step = [&](uint32_t bitrate, Size current) {
    AdaptCall at = call;
    at.current = current;
    const Decision d = decide(at, bitrate);
    StepDecision s;
    s.result = d.result;
    s.frame_rate = d.frame_rate;
    s.width = d.width;
    s.height = d.height;
    return s;
  };
  std::vector<Step> steps;
  {
    LogCapture quiet;  // the calls' log lines are not part of the replay's output
    steps = replay(trace.points, call.current, decide_step);
  }
  const std::vector<std::string> lines = summary(steps, call.current);
  const bool hevc = codec == Codec::kHevc;

  if (!o.svg.empty()) {
    PlotInfo info;
    info.title_lines.push_back(std::string(codec_name(codec)) + " replay of " + o.trace);
    std::ostringstream t2;
    if (!hevc) {
      t2 << "ladder " << o.adapt.ladder << ", resolution change " << call.resolution_change << ", ";
    }
    t2 << "start " << size_text(call.current) << ", min bitrate "
       << (call.min_bitrate == kNotAvailable ? std::string("none")
                                             : kbps_text(call.min_bitrate) + " kbit/s")
       << ", target "
       << (call.target_fps == kNotAvailable ? std::string("none")
                                            : std::to_string(call.target_fps) + " frames/s");
    const EffectiveSettings eff = read_effective_settings();
    t2 << ", bitrate ratio " << eff.bitrate_ratio << " %, minimum frame rate " << eff.min_frame_rate
       << " frames/s";
    // Title lines of at most about 115 characters, broken after a comma, fit the plot's width.
    std::string line;
    std::istringstream parts(t2.str());
    for (std::string part; std::getline(parts, part, ',');) {
      if (!line.empty() && line.size() + part.size() > 115) {
        info.title_lines.push_back(line + ",");
        line.clear();
        part.erase(0, part.find_first_not_of(' '));
      } else if (!line.empty()) {
        line += ",";
      }
      line += part;
    }
    if (!line.empty()) info.title_lines.push_back(line);
    std::string props;
    for (const auto& [p, bps] : eff.overrides) {
      const std::string item = std::string(p->name) + " " + kbps_text(bps) + " kbit/s";
      if (!props.empty() && props.size() + item.size() > 120) {
        info.title_lines.push_back(props);
        props.clear();
      }
      props += (props.empty() ? "overrides: " : ", ") + item;
    }
    if (!props.empty()) info.title_lines.push_back(props);
    info.sizes = !hevc;
    std::ofstream out(o.svg, std::ios::trunc);
    out << draw_svg(steps, info);
    out.close();
    if (!out) {
      std::cerr << "vtparamgen replay: --svg: cannot write " << o.svg << "\n";
      return 1;
    }
  }
  if (!o.csv.empty()) {
    std::ofstream out(o.csv, std::ios::trunc);
    write_csv(out, steps);
    out.close();
    if (!out) {
      std::cerr << "vtparamgen replay: --csv: cannot write " << o.csv << "\n";
      return 1;
    }
  }
  if (o.csv.empty() && o.svg.empty()) {
    write_csv(std::cout, steps);
    for (const std::string& l : lines) std::cout << "# " << l << "\n";
  } else {
    for (const std::string& l : lines) std::cout << l << "\n";
  }
  return 0;
}

}  // namespace

Command add_replay_command(CLI::App& app) {
  auto o = std::make_shared<ReplayOptions>();
  CLI::App* cmd = app.add_subcommand(
      "replay",
      "replay a bitrate trace (CSV time_ms,kbps) through the adaptation decision, the decided "
      "size becoming the next step's current size; CSV, a summary, and an SVG plot");
  cmd->add_option("TRACE", o->trace, "trace file: time_ms,kbps lines (header optional)")
      ->required();
  cmd->add_option("--codec", o->codec, "h264 or hevc")->capture_default_str();
  add_adapt_options(cmd, &o->adapt, false);
  cmd->add_option("--csv", o->csv, "write the steps as CSV to this file (stdout: the summary)");
  cmd->add_option("--svg", o->svg, "draw bitrate, frame rate and size over time into this file");
  add_run_flags(cmd, &o->run);
  return {cmd, [o]() { return run_replay(*o); }};
}

}  // namespace vtptool
