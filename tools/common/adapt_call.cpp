#include "common/adapt_call.h"

#include <CLI/CLI.hpp>
#include <cctype>

#include "common/commands.h"
#include "common/escape.h"

namespace vtptool {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

uint32_t number_or_none(const std::string& option, const std::string& text, const char* what) {
  if (lower(text) == "none") return kNotAvailable;
  return number_option(option, text, std::string(what) + " or none (0xFFFFFFFF)");
}

uint32_t ladder_mode(const std::string& text) {
  const std::string ladder = lower(text);
  if (ladder == "vga") return VTPARAMGEN_LADDER_VGA;
  if (ladder == "qvga") return VTPARAMGEN_LADDER_QVGA;
  if (ladder == "none") return VTPARAMGEN_LADDER_FRAME_RATE_ONLY;
  if (const auto v = parse_number(text)) return *v;
  throw UsageError{
      "--ladder: expected vga, qvga, none (frame rate only) or the glue's ladderMode "
      "number (" +
      std::string(kNumberForm) + "), got " + quoted(text)};
}

void warn_ignored_for_hevc(const AdaptOptions& o, HevcCurrent hevc_current, Warnings* warnings) {
  for (const CLI::Option* opt : {o.resolution_change_opt, o.ladder_opt, o.current_opt}) {
    if (opt == nullptr || opt->count() == 0) continue;
    if (opt == o.current_opt && hevc_current == HevcCurrent::kKept) {
      warnings->add("--current " + shown(o.current) +
                    " does not enter the HEVC decision, which changes the frame rate only: the "
                    "call keeps that size throughout");
    } else {
      warnings->add(opt->get_name() +
                    " is ignored for HEVC: the HEVC decision changes the frame rate only");
    }
  }
}

void warn_target(const AdaptOptions& o, const AdaptCall& c, Warnings* warnings) {
  const bool h264 = c.codec == Codec::kH264;
  const bool stepped =
      c.target_fps == 10 || c.target_fps == 15 || c.target_fps == 20 || c.target_fps == 30;
  if (c.target_fps == kNotAvailable) {
    if (!h264 || c.min_bitrate != kNotAvailable) {
      warnings->add(
          "--target-fps none stands for no target only when --min-bitrate is none "
          "(H.264); here the frame-rate step-down answers 10 fps for it");
    }
  } else if (!stepped && (!h264 || c.min_bitrate != kNotAvailable)) {
    warnings->add("--target-fps " + shown(o.target_fps) +
                  ": the frame-rate step-down knows 10, 15, 20 and 30 fps and answers 10 fps for "
                  "any other target");
  }
}

// The current sizes a ladder mode recognises; what the library does with any other.
void warn_current(const AdaptOptions& o, const AdaptCall& c, Warnings* warnings) {
  if (c.min_bitrate == kNotAvailable || c.resolution_change == 0 || c.ladder_mode > 1) return;
  const bool vga = c.current.width == 640 && c.current.height == 480;
  const bool qvga = c.current.width == 320 && c.current.height == 240;
  const bool qqvga = c.current.width == 160 && c.current.height == 120;
  if (c.ladder_mode == VTPARAMGEN_LADDER_VGA && !vga && !qvga && !qqvga) {
    warnings->add("--current " + shown(o.current) +
                  " is not 640x480, 320x240 or 160x120: in VGA-ladder mode the library logs an "
                  "error, answers 320x240 and steps the frame rate down from the unscaled "
                  "bitrate");
  } else if (c.ladder_mode == VTPARAMGEN_LADDER_QVGA && !qvga && !qqvga) {
    warnings->add("--current " + shown(o.current) +
                  " is not 320x240 or 160x120: in QVGA-ladder mode the library answers 320x240 "
                  "and no rule chooses the frame rate (it stays at the minimum frame rate)");
  }
}

}  // namespace

void add_adapt_options(CLI::App* cmd, AdaptOptions* o, bool with_bitrate) {
  const std::string form = std::string("; ") + kNumberForm;
  if (with_bitrate) {
    cmd->add_option("--bitrate", o->bitrate, "offered bitrate, bit/s" + form)
        ->capture_default_str();
  }
  cmd->add_option("--min-bitrate", o->min_bitrate,
                  "bit/s that sustain the target frame rate, or none (0xFFFFFFFF: not "
                  "available)" +
                      form)
      ->capture_default_str();
  cmd->add_option("--target-fps", o->target_fps,
                  "target frame rate: 10, 15, 20 or 30 are stepped down; none (0xFFFFFFFF)" + form)
      ->capture_default_str();
  o->resolution_change_opt =
      cmd->add_option("--resolution-change", o->resolution_change,
                      "H.264: 0 none, 1 between 640x480 and 320x240, 2 down to 160x120 too" + form)
          ->capture_default_str();
  o->ladder_opt = cmd->add_option("--ladder", o->ladder,
                                  "H.264: vga, qvga, none (frame rate only), or the glue's "
                                  "ladderMode number" +
                                      form)
                      ->capture_default_str();
  o->current_opt = cmd->add_option("--current", o->current,
                                   "H.264: current picture size WxH, decimal (640x480, 320x240, "
                                   "160x120)")
                       ->capture_default_str();
  cmd->add_option("--prop", o->props,
                  "a property as name=value, read as a line of a property file (repeatable; "
                  "after --props)");
  cmd->add_option("--props", o->props_file,
                  "a file of name=value lines ('#' starts a comment), read by the property "
                  "store: at most 1 MiB, values of at most 91 bytes of UTF-8");
}

uint32_t parse_bitrate(const std::string& option, const std::string& text) {
  return number_option(option, text, "a bitrate in bit/s up to 4294967295");
}

AdaptCall resolve_adapt_call(const AdaptOptions& o, Codec codec, Warnings* warnings,
                             HevcCurrent hevc_current) {
  AdaptCall c{};
  c.codec = codec;
  c.min_bitrate = number_or_none("--min-bitrate", o.min_bitrate, "a bitrate in bit/s");
  c.target_fps = number_or_none("--target-fps", o.target_fps, "a frame rate");
  c.resolution_change = number_option("--resolution-change", o.resolution_change,
                                      "0, 1 or 2 (the glue's resolutionChange number)");
  c.ladder_mode = ladder_mode(o.ladder);
  c.current = size_option("--current", o.current);
  if (codec == Codec::kHevc) {
    warn_ignored_for_hevc(o, hevc_current, warnings);
    warn_target(o, c, warnings);
    return c;
  }
  warn_target(o, c, warnings);
  if (c.resolution_change > 2) {
    warnings->add("--resolution-change " + shown(o.resolution_change) +
                  ": the library knows 0, 1 and 2; above 2 a ladder walk starts at row 0 as for "
                  "2, but 320x240 never moves down to 160x120 (that needs exactly 2)");
  }
  warn_current(o, c, warnings);
  return c;
}

Decision decide(const AdaptCall& in, uint32_t bitrate) {
  Decision d{0, 0, 0, 0, 0};
  if (in.codec == Codec::kHevc) {
    d.result = getHEVCAdaptativeEncodeInfo(bitrate, &d.out_bitrate, in.min_bitrate, in.target_fps,
                                           &d.frame_rate);
  } else {
    d.result = getH264AdaptativeEncodeInfo(
        bitrate, &d.out_bitrate, in.min_bitrate, in.target_fps, &d.frame_rate, in.resolution_change,
        in.ladder_mode, in.current.height, in.current.width, &d.height, &d.width);
  }
  return d;
}

}  // namespace vtptool
