#include "replay/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <utility>

#include "common/escape.h"
#include "common/svg_text.h"

namespace vtptool {
namespace {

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

// A label to one decimal, ".0" left out. A value that rounds to zero is "0", never "-0" (the
// first time tick of a trace from 0 is computed as -0.0).
std::string num(double v) {
  if (std::fabs(v) < 0.05) v = 0;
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

}  // namespace

std::string draw_svg(const std::vector<Step>& steps, const PlotInfo& info) {
  const double W = 960, left = 86, right = 24, panel = 150, gap = 46;
  // The title's first line at 15 px, the others at 12, each broken to fit the plot's width.
  std::vector<std::pair<std::string, int>> title;
  for (size_t i = 0; i < info.title_lines.size(); ++i) {
    const int font = i == 0 ? 15 : 12;
    for (const std::string& l :
         fit_lines(info.title_lines[i], chars_that_fit(W - left - right, font))) {
      title.emplace_back(l, font);
    }
  }
  const double top = 30 + 18.0 * static_cast<double>(title.size()) + 20;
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
  for (size_t i = 0; i < title.size(); ++i) {
    o << "<text x=\"" << left << "\" y=\"" << 24 + 18.0 * static_cast<double>(i)
      << "\" font-size=\"" << title[i].second << "\">" << xml_escape(title[i].first) << "</text>\n";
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
  // Ticks at whole multiples of the tick step on the trace's own clock (a trace from 5 s on is
  // ticked at 100, 200, ..., not at 5, 105, ...).
  const double t_step = tick_step(span_s, 10);
  const double start_s = static_cast<double>(t0) / 1000.0, end_s = start_s + span_s;
  for (double k = std::ceil(start_s / t_step - 1e-9); k * t_step <= end_s + 1e-9; k += 1) {
    const double t = k * t_step;
    const double x = left + (t - start_s) / span_s * plot_w;
    for (int i = 0; i < panels; ++i) {
      o << "<line x1=\"" << x << "\" x2=\"" << x << "\" y1=\"" << panel_top(i) << "\" y2=\""
        << panel_top(i) + panel << "\" stroke=\"#f0f0f0\"/>\n";
    }
    o << "<text x=\"" << x << "\" y=\"" << bottom + 16
      << "\" text-anchor=\"middle\" class=\"time-tick\">" << num(t) << "</text>\n";
  }
  o << "<text x=\"" << left + plot_w / 2 << "\" y=\"" << bottom + 38
    << "\" text-anchor=\"middle\">time (s)</text>\n";
  // Size switches: a dashed marker in each panel (not across the panel titles), at most one per
  // 6 pixels.
  std::ostringstream markers;
  markers.setf(std::ios::fixed);
  markers.precision(1);
  double last_marker = -1e9;
  size_t switches = 0, drawn = 0;
  for (const Step& s : steps) {
    if (!s.size_changed) continue;
    ++switches;
    const double x = X(s.time_ms);
    if (x - last_marker < 6) continue;
    last_marker = x;
    ++drawn;
    markers << "M" << x << "," << panel_top(0) << "v" << panel;
    for (int i = 1; i < panels; ++i) markers << "M" << x << "," << panel_top(i) << "v" << panel;
  }
  if (info.sizes) {
    // How many switches the markers stand for: within 6 pixels only the first is drawn.
    std::string legend = "dashed: picture-size switch";
    if (drawn < switches) {
      legend += " (" + std::to_string(drawn) + " markers for " + std::to_string(switches) +
                " switches: at most one per 6 px)";
    }
    o << "<text x=\"" << left + plot_w << "\" y=\"" << bottom + 38
      << "\" text-anchor=\"end\" fill=\"#c33\" font-size=\"11\" class=\"switch-legend\">" << legend
      << "</text>\n";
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

}  // namespace vtptool
