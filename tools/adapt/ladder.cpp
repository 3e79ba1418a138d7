// vtparamgen ladder: the adaptation decisions of a call swept over the offered bitrate, as CSV,
// as an SVG step plot, or as the table of thresholds in effect.
#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapt/ladder_plot.h"
#include "adapt/ladder_table.h"
#include "common/adapt_call.h"
#include "common/commands.h"
#include "common/escape.h"
#include "common/files.h"
#include "common/properties.h"

namespace vtptool {
namespace {

struct LadderOptions {
  RunFlags run;
  std::string codec = "h264";
  AdaptOptions adapt;
  std::string from = "0";
  std::string to = "1000000";
  std::string step = "5000";
  std::optional<std::string> svg;
  bool table = false;
};

constexpr uint32_t kMaxSteps = 1000000;

struct Sweep {
  uint32_t from, to, step;
  uint32_t last() const {
    return static_cast<uint32_t>(from + uint64_t{(to - from) / step} * step);
  }
};

Sweep resolve_sweep(const LadderOptions& o) {
  Sweep s{parse_bitrate("--from", o.from), parse_bitrate("--to", o.to),
          parse_bitrate("--step", o.step)};
  if (s.step == 0) throw UsageError{"--step: expected at least 1 bit/s, got " + quoted(o.step)};
  if (s.to < s.from) {
    throw UsageError{"--to: expected a bitrate not below --from (" + std::to_string(s.from) +
                     "), got " + quoted(o.to)};
  }
  if ((s.to - s.from) / s.step > kMaxSteps) {
    throw UsageError{"--step: " + shown(o.step) + " makes more than a million steps from " +
                     std::to_string(s.from) + " to " + std::to_string(s.to) +
                     "; expected a larger step"};
  }
  return s;
}

bool same(const Decision& a, const Decision& b) {
  return a.frame_rate == b.frame_rate && a.width == b.width && a.height == b.height &&
         a.result == b.result;
}

// The decision at every step, each as a CSV row to `csv` when given; returns the change points.
std::vector<Sample> sweep(const AdaptCall& in, const Sweep& s, Output* csv) {
  std::vector<Sample> changes;  // the first sample and every one that differs from the one before
  LogMute quiet;                // the calls' log lines are not part of the sweep's output
  if (csv != nullptr) csv->write("bitrate,frame_rate,width,height,result\n");
  for (uint64_t b = s.from; b <= s.to; b += s.step) {
    const Sample x{static_cast<uint32_t>(b), decide(in, static_cast<uint32_t>(b))};
    if (csv != nullptr) {
      csv->printf("%u,%u,%u,%u,%d\n", x.bitrate, x.d.frame_rate, x.d.width, x.d.height, x.d.result);
    }
    if (changes.empty() || !same(changes.back().d, x.d)) changes.push_back(x);
  }
  return changes;
}

int run_ladder(const LadderOptions& o) {
  Warnings warnings("ladder");
  const Codec codec = parse_codec("--codec", o.codec);
  const AdaptCall in = resolve_adapt_call(o.adapt, codec, &warnings);
  const Sweep s = resolve_sweep(o);
  check_file_option("--svg", o.svg);
  if (o.table && o.svg) {
    throw UsageError{"--table: prints the thresholds; expected either --table or --svg"};
  }
  install_properties(o.adapt.props, o.adapt.props_file, codec, &warnings);
  warn_target(
      o.adapt, in, "over the sweep",
      [&](uint32_t target) {
        AdaptCall with = in;
        with.target_fps = target;
        std::vector<uint32_t> rates;
        for (uint64_t b = s.from; b <= s.to; b += s.step) {
          rates.push_back(decide(with, static_cast<uint32_t>(b)).frame_rate);
        }
        return rates;
      },
      &warnings);
  if (warnings.fail_if_strict(o.run)) return kExitUsage;
  warnings.print();
  const EffectiveSettings settings = read_effective_settings();
  if (o.table) {
    Output out = Output::standard();
    out.write(threshold_table(in, settings));
    out.close();
    return kExitOk;
  }
  if (!o.svg) {
    Output out = Output::standard();
    sweep(in, s, &out);
    out.close();
    return kExitOk;
  }
  const std::vector<Sample> changes = sweep(in, s, nullptr);
  const std::string doc = draw_svg(changes, s.last(), codec == Codec::kH264,
                                   plot_title(in, settings, s.from, s.to, s.step));
  Output out = Output::file("--svg", *o.svg);
  out.write(doc);
  out.close();
  print_summary(o.run, "ladder",
                "wrote " + shown(*o.svg, 256) + " (" +
                    std::to_string((s.to - s.from) / s.step + 1) + " bitrate steps, " +
                    std::to_string(changes.size() - 1) + " changes, " + std::to_string(doc.size()) +
                    " bytes)");
  return kExitOk;
}

}  // namespace

Command add_ladder_command(CLI::App& app) {
  auto o = std::make_shared<LadderOptions>();
  CLI::App* cmd = app.add_subcommand(
      "ladder",
      "sweep the offered bitrate and print the decisions as CSV, draw them as SVG, or print the "
      "thresholds in effect");
  cmd->add_option("--codec", o->codec, "h264 or hevc")
      ->type_name("h264|hevc")
      ->capture_default_str();
  add_adapt_options(cmd, &o->adapt, false);
  const std::string form = std::string("; ") + kNumberForm;
  cmd->add_option("--from", o->from, "first offered bitrate, bit/s" + form)
      ->type_name("B")
      ->capture_default_str();
  cmd->add_option("--to", o->to, "last offered bitrate, bit/s" + form)
      ->type_name("B")
      ->capture_default_str();
  cmd->add_option("--step", o->step, "bitrate step, bit/s (at most a million steps)" + form)
      ->type_name("B")
      ->capture_default_str();
  cmd->add_option("--svg", o->svg,
                  "draw a step plot into this SVG file instead of CSV (the summary goes to "
                  "stderr)")
      ->type_name("FILE");
  cmd->add_flag("--table", o->table,
                "print the thresholds in effect after the bitrate ratio and the overrides, as "
                "offered bitrates, and which property sets each");
  add_run_flags(cmd, &o->run);
  return {cmd, [o]() { return run_ladder(*o); }};
}

}  // namespace vtptool
