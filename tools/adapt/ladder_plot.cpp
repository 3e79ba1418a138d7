#include "adapt/ladder_plot.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "adapt/ladder_table.h"
#include "common/escape.h"
#include "common/svg_text.h"

namespace vtptool {

std::string kbps(uint64_t bps) {
  std::string s = std::to_string(bps / 1000);
  uint64_t frac = bps % 1000;
  if (frac != 0) {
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
  // The title's first line at 15 px, the others at 12, each broken to fit the plot's width.
  struct TitleLine {
    std::string text;
    int font;
  };
  std::vector<TitleLine> lines;
  for (size_t i = 0; i < title.size(); ++i) {
    const int font = i == 0 ? 15 : 12;
    for (const std::string& l : fit_lines(title[i], chars_that_fit(plot_w, font))) {
      lines.push_back({l, font});
    }
  }
  const double title_h = 20.0 * static_cast<double>(lines.size()) + 12;
  const double label_h = 3 * 12 + 6, panel = 190, gap = 60;
  const double fps_top = title_h + label_h;
  const double size_top = fps_top + panel + gap;
  const double axis_y = (with_size ? size_top : fps_top) + panel;
  const double H = axis_y + 50;
  const double x0 = changes.front().bitrate, x1 = last > x0 ? last : x0 + 1;
  auto X = [&](double b) { return left + (b - x0) / (x1 - x0) * plot_w; };
  uint32_t max_fps = 30;
  for (const Sample& p : changes) max_fps = std::max(max_fps, p.d.frame_rate);
  auto Yfps = [&](double f) { return fps_top + panel - f / max_fps * panel; };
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
  for (size_t i = 0; i < lines.size(); ++i) {
    o << "<text x=\"" << left << "\" y=\"" << 22 + 20 * i << "\" font-size=\"" << lines[i].font
      << "\">" << xml_escape(lines[i].text) << "</text>\n";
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
  for (size_t i = 1; i < changes.size(); ++i) {
    const double x = X(changes[i].bitrate);
    o << "<line x1=\"" << num(x) << "\" x2=\"" << num(x) << "\" y1=\"" << num(fps_top) << "\" y2=\""
      << num(axis_y) << "\" stroke=\"#c33\" stroke-dasharray=\"3,3\"/>\n";
    const std::string label = kbps(changes[i].bitrate);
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

std::vector<std::string> plot_title(const AdaptCall& in, const EffectiveSettings& s, uint32_t from,
                                    uint32_t to, uint32_t step) {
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
  return lines;
}

}  // namespace vtptool
