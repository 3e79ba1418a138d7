// vtparamgen adapt / ladder: the adaptation decisions of a call, one at a time or swept over the
// offered bitrate, against chosen properties.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "call_options.h"
#include "commands.h"
#include "vtparamgen.h"
#include "vtparamgen_host.h"

namespace vtptool {
namespace {

struct AdaptCommand {
  RunFlags run;
  std::string codec = "h264";
  AdaptOptions adapt;
};

int run_adapt(const AdaptCommand& o) {
  Warnings warnings("adapt");
  const Codec codec = parse_codec("codec", o.codec);
  const AdaptCall in = resolve_adapt_call(o.adapt, codec, &warnings);
  const uint32_t bitrate = parse_bitrate("--bitrate", o.adapt.bitrate);
  install_properties(o.adapt, codec, &warnings);
  if (warnings.fail_if_strict(o.run)) return kExitUsage;
  warnings.print();
  Decision d;
  std::vector<std::string> lines;
  {
    LogCapture log;
    d = decide(in, bitrate);
    lines = log.lines;
  }
  std::printf("frame rate: %u\n", d.frame_rate);
  if (codec == Codec::kH264) {
    if (d.width == 0) {
      std::printf("picture size: unchanged (0x0)\n");
    } else {
      std::printf("picture size: %ux%u\n", d.width, d.height);
    }
  }
  std::printf("result: %d\n", d.result);
  if (o.run.quiet) return 0;
  std::printf("log lines: %zu\n", lines.size());
  for (const std::string& l : lines) std::printf("  %s\n", l.c_str());
  return 0;
}

struct LadderOptions : AdaptCommand {
  std::string from = "0";
  std::string to = "1000000";
  std::string step = "5000";
  std::string svg;
};

struct Sample {
  uint32_t bitrate;
  Decision d;
};

std::string svg_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

// Frame rate and picture size against the offered bitrate as two step plots, with a marker at
// every bitrate where the decision changes (the ladder bounds, as the call sees them).
std::string draw_svg(const std::vector<Sample>& s, const std::string& title) {
  const double W = 960, left = 80, right = 30, top = 50, panel = 190, gap = 70;
  const double plot_w = W - left - right;
  const double H = top + panel * 2 + gap + 60;
  const double x0 = s.front().bitrate, x1 = s.back().bitrate > x0 ? s.back().bitrate : x0 + 1;
  auto X = [&](double b) { return left + (b - x0) / (x1 - x0) * plot_w; };
  uint32_t max_fps = 30;
  for (const Sample& p : s) max_fps = p.d.frame_rate > max_fps ? p.d.frame_rate : max_fps;
  auto Yfps = [&](double f) { return top + panel - f / max_fps * panel; };
  const double size_top = top + panel + gap;
  auto size_level = [](const Decision& d) {
    return d.width == 640 ? 3 : d.width == 320 ? 2 : d.width == 160 ? 1 : 0;
  };
  auto Ysize = [&](int level) { return size_top + panel - level / 3.0 * panel; };

  std::ostringstream o;
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << W << "\" height=\"" << H
    << "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  o << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  o << "<text x=\"" << left << "\" y=\"24\" font-size=\"15\">" << svg_escape(title) << "</text>\n";
  // Axes and grid.
  for (int i = 0; i <= 6; ++i) {
    const double f = max_fps * (i / 6.0);
    o << "<line x1=\"" << left << "\" x2=\"" << W - right << "\" y1=\"" << Yfps(f) << "\" y2=\""
      << Yfps(f) << "\" stroke=\"#eee\"/>\n<text x=\"" << left - 8 << "\" y=\"" << Yfps(f) + 4
      << "\" text-anchor=\"end\">" << static_cast<int>(f) << "</text>\n";
  }
  const char* size_names[] = {"unchanged", "160x120", "320x240", "640x480"};
  for (int l = 0; l <= 3; ++l) {
    o << "<line x1=\"" << left << "\" x2=\"" << W - right << "\" y1=\"" << Ysize(l) << "\" y2=\""
      << Ysize(l) << "\" stroke=\"#eee\"/>\n<text x=\"" << left - 8 << "\" y=\"" << Ysize(l) + 4
      << "\" text-anchor=\"end\">" << size_names[l] << "</text>\n";
  }
  o << "<text x=\"" << left << "\" y=\"" << top - 8 << "\">frame rate (fps)</text>\n";
  o << "<text x=\"" << left << "\" y=\"" << size_top - 8 << "\">picture size</text>\n";
  for (int i = 0; i <= 10; ++i) {
    const double b = x0 + (x1 - x0) * i / 10.0;
    o << "<text x=\"" << X(b) << "\" y=\"" << size_top + panel + 18 << "\" text-anchor=\"middle\">"
      << static_cast<long long>(b / 1000) << "</text>\n";
  }
  o << "<text x=\"" << left + plot_w / 2 << "\" y=\"" << size_top + panel + 40
    << "\" text-anchor=\"middle\">offered bitrate (kbps)</text>\n";
  // Markers where the decision changes.
  for (size_t i = 1; i < s.size(); ++i) {
    const Decision& a = s[i - 1].d;
    const Decision& b = s[i].d;
    if (a.frame_rate == b.frame_rate && a.width == b.width) continue;
    const double x = X(s[i].bitrate);
    o << "<line x1=\"" << x << "\" x2=\"" << x << "\" y1=\"" << top << "\" y2=\""
      << size_top + panel << "\" stroke=\"#c33\" stroke-dasharray=\"3,3\"/>\n";
    o << "<text x=\"" << x + 3 << "\" y=\"" << top + 12 << "\" fill=\"#c33\" font-size=\"10\">"
      << s[i].bitrate / 1000 << "</text>\n";
  }
  // The two step plots.
  auto step_path = [&](auto y_of) {
    std::ostringstream p;
    p << "M" << X(s[0].bitrate) << "," << y_of(s[0].d);
    for (size_t i = 1; i < s.size(); ++i) {
      p << " H" << X(s[i].bitrate) << " V" << y_of(s[i].d);
    }
    p << " H" << X(x1);
    return p.str();
  };
  o << "<path d=\"" << step_path([&](const Decision& d) { return Yfps(d.frame_rate); })
    << "\" fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"2\"/>\n";
  o << "<path d=\"" << step_path([&](const Decision& d) { return Ysize(size_level(d)); })
    << "\" fill=\"none\" stroke=\"#2a8f3a\" stroke-width=\"2\"/>\n";
  o << "</svg>\n";
  return o.str();
}

int run_ladder(const LadderOptions& o) {
  Warnings warnings("ladder");
  const Codec codec = parse_codec("--codec", o.codec);
  const AdaptCall in = resolve_adapt_call(o.adapt, codec, &warnings);
  const uint32_t from = parse_bitrate("--from", o.from);
  const uint32_t to = parse_bitrate("--to", o.to);
  const uint32_t step = parse_bitrate("--step", o.step);
  if (step == 0) throw UsageError{"--step: must be at least 1"};
  if (to < from) throw UsageError{"--to: must not be below --from"};
  if ((to - from) / step > 1000000) throw UsageError{"--step: more than a million steps"};
  install_properties(o.adapt, codec, &warnings);
  if (warnings.fail_if_strict(o.run)) return kExitUsage;
  warnings.print();
  std::vector<Sample> samples;
  {
    LogCapture quiet;  // the calls' log lines are not part of the sweep's output
    for (uint64_t b = from; b <= to; b += step) {
      samples.push_back({static_cast<uint32_t>(b), decide(in, static_cast<uint32_t>(b))});
    }
  }
  if (!o.svg.empty()) {
    std::ostringstream title;
    title << codec_name(codec) << " adaptation, ladder " << o.adapt.ladder << ", current "
          << o.adapt.current << ", resolution change " << in.resolution_change << ", min bitrate "
          << o.adapt.min_bitrate << ", target " << o.adapt.target_fps << " fps";
    std::ofstream out(o.svg, std::ios::trunc);
    out << draw_svg(samples, title.str());
    out.close();
    if (!out) {
      std::cerr << "vtparamgen: cannot write " << o.svg << "\n";
      return 1;
    }
    std::printf("wrote %s (%zu bitrate steps)\n", o.svg.c_str(), samples.size());
    return 0;
  }
  std::printf("bitrate,frame_rate,width,height,result\n");
  for (const Sample& s : samples) {
    std::printf("%u,%u,%u,%u,%d\n", s.bitrate, s.d.frame_rate, s.d.width, s.d.height, s.d.result);
  }
  return 0;
}

}  // namespace

Command add_adapt_command(CLI::App& app) {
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
      "ladder", "sweep the offered bitrate and print the decisions as CSV, or draw them as SVG");
  cmd->add_option("--codec", o->codec, "h264 or hevc")->capture_default_str();
  add_adapt_options(cmd, &o->adapt, false);
  add_run_flags(cmd, &o->run);
  cmd->add_option("--from", o->from, "first offered bitrate")->capture_default_str();
  cmd->add_option("--to", o->to, "last offered bitrate")->capture_default_str();
  cmd->add_option("--step", o->step, "bitrate step")->capture_default_str();
  cmd->add_option("--svg", o->svg, "draw a step plot into this SVG file instead of CSV");
  return {cmd, [o]() { return run_ladder(*o); }};
}

}  // namespace vtptool
