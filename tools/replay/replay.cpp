// vtparamgen replay: a bitrate trace through the adaptation decision, as a call's glue drives it
// (the size decided at one step is the current size of the next), as CSV, a summary and a plot.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/adapt_call.h"
#include "common/commands.h"
#include "common/escape.h"
#include "common/files.h"
#include "common/properties.h"
#include "replay/plot.h"
#include "replay/steps.h"
#include "replay/trace.h"

namespace vtptool {
namespace {

struct ReplayOptions {
  std::string trace;
  std::string codec = "h264";
  AdaptOptions adapt;
  RunFlags run;
  std::optional<std::string> csv;  // nothing: the CSV goes to standard output, unless --svg
  std::optional<std::string> svg;
};

// The plot's title: the trace and every input that shapes the decisions, one entry per topic.
std::vector<std::string> plot_title(const ReplayOptions& o, const AdaptCall& call) {
  std::vector<std::string> lines;
  lines.push_back(std::string(codec_name(call.codec)) + " replay of " + shown(o.trace, 256));
  std::string t = call.codec == Codec::kH264
                      ? "ladder " + shown(o.adapt.ladder) + ", resolution change " +
                            std::to_string(call.resolution_change) + ", start "
                      : std::string("size ");
  t += size_text(call.current) + ", min bitrate " +
       (call.min_bitrate == kNotAvailable ? std::string("none")
                                          : kbps_text(call.min_bitrate) + " kbit/s") +
       ", target " +
       (call.target_fps == kNotAvailable ? std::string("none")
                                         : std::to_string(call.target_fps) + " frames/s");
  const EffectiveSettings eff = read_effective_settings();
  t += ", bitrate ratio " + std::to_string(eff.bitrate_ratio) + " %, minimum frame rate " +
       std::to_string(eff.min_frame_rate) + " frames/s";
  lines.push_back(t);
  std::string props;
  for (const auto& [p, bps] : eff.overrides) {
    props += (props.empty() ? "overrides: " : ", ") + std::string(p->name) + " " + kbps_text(bps) +
             " kbit/s";
  }
  if (!props.empty()) lines.push_back(props);
  return lines;
}

int run_replay(const ReplayOptions& o) {
  Warnings warnings("replay");
  const Codec codec = parse_codec("--codec", o.codec);
  check_file_option("--csv", o.csv);
  check_file_option("--svg", o.svg);
  const AdaptCall call = resolve_adapt_call(o.adapt, codec, &warnings, HevcCurrent::kKept);
  const Trace trace = parse_trace(read_whole_file("TRACE", o.trace, kMaxTraceBytes));
  if (!trace.error.empty()) throw UsageError{"TRACE " + shown(o.trace, 256) + ": " + trace.error};
  const std::string column = kbps_column_warning(trace);
  if (!column.empty()) warnings.add("TRACE " + shown(o.trace, 256) + ": " + column);
  install_properties(o.adapt.props, o.adapt.props_file, codec, &warnings);
  warn_target(
      o.adapt, call, "over the trace",
      [&](uint32_t target) {
        AdaptCall with = call;
        with.target_fps = target;
        std::vector<uint32_t> rates;
        for (const Step& s : replay_steps(trace.points, with)) rates.push_back(s.d.frame_rate);
        return rates;
      },
      &warnings);
  if (warnings.fail_if_strict(o.run)) return kExitUsage;
  warnings.print();

  std::vector<Step> steps;
  {
    LogMute quiet;  // the calls' log lines are not part of the replay's output
    steps = replay_steps(trace.points, call);
  }
  if (o.svg) {
    Output svg = Output::file("--svg", *o.svg);
    svg.write(draw_svg(steps, {plot_title(o, call), codec == Codec::kH264}));
    svg.close();
  }
  // The steps go to --csv, or to standard output; the summary always to stderr, so that standard
  // output holds nothing but the CSV.
  const bool csv_to_stdout = o.csv ? *o.csv == "-" : !o.svg;
  Output csv = o.csv ? Output::file_or_standard("--csv", *o.csv) : Output::standard();
  if (o.csv || !o.svg) csv.write(steps_csv(steps));
  csv.close();
  if (!o.run.quiet) {
    // Beside the CSV on standard output the summary is a note; without it, the summary is what
    // the run shows, and losing it is trouble as losing any other output is.
    const std::vector<std::string> lines = summary(steps, call);
    if (csv_to_stdout) {
      for (const std::string& l : lines) std::cerr << l << "\n";
    } else {
      Output err = Output::standard_error();
      for (const std::string& l : lines) err.write(l + "\n");
      err.close();
    }
  }
  return kExitOk;
}

}  // namespace

Command add_replay_command(CLI::App& app) {
  auto o = std::make_shared<ReplayOptions>();
  CLI::App* cmd = app.add_subcommand(
      "replay",
      "replay a bitrate trace (CSV time_ms,kbps) through the adaptation decision, the decided "
      "size becoming the next step's current size; CSV, a summary (on stderr), and an SVG plot");
  cmd->add_option("TRACE", o->trace,
                  "trace file: time_ms,kbps lines (header optional, kbit/s with up to three "
                  "decimals)")
      ->type_name("FILE")
      ->required();
  cmd->add_option("--codec", o->codec, "h264 or hevc")
      ->type_name("h264|hevc")
      ->capture_default_str();
  add_adapt_options(cmd, &o->adapt, false);
  cmd->add_option("--csv", o->csv,
                  "write the steps as CSV to this file instead of standard output (- for "
                  "standard output)")
      ->type_name("FILE");
  cmd->add_option("--svg", o->svg,
                  "draw bitrate, frame rate and size over time into this file (the steps then go "
                  "to standard output only with --csv -)")
      ->type_name("FILE");
  add_run_flags(cmd, &o->run);
  return {cmd, [o]() { return run_replay(*o); }};
}

}  // namespace vtptool
