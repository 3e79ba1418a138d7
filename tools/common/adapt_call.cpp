#include "common/adapt_call.h"

#include <CLI/CLI.hpp>
#include <algorithm>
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
        ->type_name("B")
        ->capture_default_str();
  }
  cmd->add_option("--min-bitrate", o->min_bitrate,
                  "bit/s that sustain the target frame rate, or none (0xFFFFFFFF: not "
                  "available)" +
                      form)
      ->type_name("B|none")
      ->capture_default_str();
  cmd->add_option("--target-fps", o->target_fps,
                  "target frame rate: 10, 15, 20 or 30 are stepped down; none (0xFFFFFFFF)" + form)
      ->type_name("F|none")
      ->capture_default_str();
  o->resolution_change_opt =
      cmd->add_option("--resolution-change", o->resolution_change,
                      "H.264: 0 none, 1 between 640x480 and 320x240, 2 down to 160x120 too" + form)
          ->type_name("0|1|2")
          ->capture_default_str();
  o->ladder_opt = cmd->add_option("--ladder", o->ladder,
                                  "H.264: vga, qvga, none (frame rate only), or the glue's "
                                  "ladderMode number" +
                                      form)
                      ->type_name("vga|qvga|none|N")
                      ->capture_default_str();
  o->current_opt = cmd->add_option("--current", o->current,
                                   "H.264: current picture size WxH, decimal (640x480, 320x240, "
                                   "160x120)")
                       ->type_name("WxH")
                       ->capture_default_str();
  cmd->add_option("--prop", o->props,
                  "a property as name=value, read as a line of a property file (repeatable; "
                  "after --props)")
      ->type_name("NAME=VALUE");
  cmd->add_option("--props", o->props_file,
                  "a file of name=value lines ('#' starts a comment), read by the property "
                  "store: at most 1 MiB, values of at most 91 bytes of UTF-8")
      ->type_name("FILE");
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
    return c;
  }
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

namespace {

// The step-down steps a target when, with the bitrate above every threshold, it gives the target
// back (getAdaptativeEncodeInfo answers a fixed rate for the others).
bool step_down_steps(uint32_t target) {
  unsigned int fps = 0;
  getAdaptativeEncodeInfo(0xFFFFFFFFu, 0, target, &fps);
  return fps == target;
}

std::string fps_range(const std::vector<uint32_t>& rates) {
  if (rates.empty()) return "no frame rate";
  const auto [lo, hi] = std::minmax_element(rates.begin(), rates.end());
  return *lo == *hi ? std::to_string(*lo) + " fps"
                    : std::to_string(*lo) + " to " + std::to_string(*hi) + " fps";
}

}  // namespace

void warn_target(const AdaptOptions& o, const AdaptCall& c, const std::string& where,
                 const std::function<std::vector<uint32_t>(uint32_t)>& frame_rates,
                 Warnings* warnings) {
  // H.264 without a minimum bitrate takes the target as it stands
  // (VTPARAMGEN_ADAPT_NO_MIN_BITRATE).
  if (c.codec == Codec::kH264 && c.min_bitrate == kNotAvailable) return;
  if (step_down_steps(c.target_fps)) return;
  std::vector<uint32_t> stepped;  // the targets the step-down steps, asked of the library
  for (uint32_t t = 1; t <= 120; ++t) {
    if (step_down_steps(t)) stepped.push_back(t);
  }
  std::vector<uint32_t> given;
  bool read = false;  // some stepped target changes a decision
  {
    LogMute mute;  // the decisions log as they always do; not here
    given = frame_rates(c.target_fps);
    for (uint32_t t : stepped) read = read || frame_rates(t) != given;
  }
  std::string list;
  for (size_t i = 0; i < stepped.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == stepped.size() ? " and " : ", ") + std::to_string(stepped[i]);
  }
  std::string text = "--target-fps " + shown(o.target_fps);
  if (c.target_fps == kNotAvailable) {
    text += " stands for no target only when --min-bitrate is none (H.264); here it is";
  } else {
    text += " is";
  }
  text += " a target the frame-rate step-down does not step (it steps " + list + " fps)";
  const bool one = given.size() == 1;
  if (read) {
    text += std::string(one ? ": the decision gives " : ": the decisions give ") +
            fps_range(given) + " for it " + where;
  } else {
    text += std::string(one ? ", and no target changes the decision "
                            : ", and no target changes the decisions ") +
            where + (one ? ": it gives " : ": they give ") + fps_range(given);
  }
  warnings->add(text);
}

}  // namespace vtptool
