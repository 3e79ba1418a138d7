// vtparamgen adapt: one adaptation decision of a call, as the glue asks for it, against chosen
// properties.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "common/adapt_call.h"
#include "common/commands.h"
#include "common/files.h"
#include "common/properties.h"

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
  install_properties(o.adapt.props, o.adapt.props_file, codec, &warnings);
  warn_target(
      o.adapt, in, "at " + std::to_string(bitrate) + " bit/s",
      [&](uint32_t target) {
        AdaptCall with = in;
        with.target_fps = target;
        return std::vector<uint32_t>{decide(with, bitrate).frame_rate};
      },
      &warnings);
  if (warnings.fail_if_strict(o.run)) return kExitUsage;
  warnings.print();
  Decision d;
  std::vector<std::string> lines;
  {
    LogCapture log;
    d = decide(in, bitrate);
    lines = log.lines;
  }
  Output out = Output::standard();
  out.printf("frame rate: %u\n", d.frame_rate);
  if (codec == Codec::kH264) {
    if (d.width == 0) {
      out.printf("picture size: unchanged (0x0)\n");
    } else {
      out.printf("picture size: %ux%u\n", d.width, d.height);
    }
  }
  out.printf("result: %d\n", d.result);
  if (!o.run.quiet) {
    out.printf("log lines: %zu\n", lines.size());
    for (const std::string& l : lines) out.printf("  %s\n", l.c_str());
  }
  out.close();
  return kExitOk;
}

}  // namespace

Command add_adapt_command(CLI::App& app) {
  auto o = std::make_shared<AdaptCommand>();
  CLI::App* cmd = app.add_subcommand("adapt", "one adaptation decision, as the glue asks for it");
  cmd->add_option("codec", o->codec, "h264 or hevc")->type_name("h264|hevc")->required();
  add_adapt_options(cmd, &o->adapt, true);
  add_run_flags(cmd, &o->run);
  return {cmd, [o]() { return run_adapt(*o); }};
}

}  // namespace vtptool
