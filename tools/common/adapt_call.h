// The adaptation inputs of a call (adapt, ladder, replay): the numbers the encoder glue passes,
// with the properties to run them against, and one decision of the library for them.
//
//   add_adapt_options(cmd, &o->adapt, with_bitrate);    // when the command adds them
//   const AdaptCall call = resolve_adapt_call(o->adapt, codec, &warnings);  // in its run
//   install_properties(o->adapt.props, o->adapt.props_file, codec, &warnings);
//   const Decision d = decide(call, bitrate);
#ifndef VTPARAMGEN_TOOLS_COMMON_ADAPT_CALL_H_
#define VTPARAMGEN_TOOLS_COMMON_ADAPT_CALL_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/cli_fwd.h"
#include "common/codec.h"
#include "common/numbers.h"
#include "common/run_flags.h"
#include "vtparamgen.h"

namespace vtptool {

inline constexpr uint32_t kNotAvailable = VTPARAMGEN_NOT_AVAILABLE;

// The options as written, and which of them were given.
struct AdaptOptions {
  std::string bitrate = "500000";
  std::string min_bitrate = "300000";
  std::string target_fps = "30";
  std::string resolution_change = "2";
  std::string ladder = "vga";
  std::string current = "640x480";
  std::vector<std::string> props;
  std::optional<std::string> props_file;
  // Set by add_adapt_options, to tell given options from defaults.
  CLI::Option* resolution_change_opt = nullptr;
  CLI::Option* ladder_opt = nullptr;
  CLI::Option* current_opt = nullptr;
};

// --bitrate (when `with_bitrate`), --min-bitrate, --target-fps, --resolution-change, --ladder,
// --current, --prop (repeatable), --props FILE.
void add_adapt_options(CLI::App* cmd, AdaptOptions* o, bool with_bitrate);

struct AdaptCall {
  Codec codec;
  uint32_t min_bitrate;        // kNotAvailable for "none"
  uint32_t target_fps;         // kNotAvailable for "none"
  uint32_t resolution_change;  // H.264
  uint32_t ladder_mode;        // H.264: 0 VGA ladder, 1 QVGA ladder, other: frame rate only
  Size current;                // H.264
};

// What the command does with --current for HEVC, whose decision never reads it.
enum class HevcCurrent {
  kIgnored,  // nothing
  kKept,     // the call keeps that size throughout (replay shows it on every row)
};

// Parses the inputs and warns about values the decision treats in a way one may not expect:
// resolution-change values other than 0, 1 and 2, current sizes the ladders do not recognise,
// options the codec ignores.
AdaptCall resolve_adapt_call(const AdaptOptions& o, Codec codec, Warnings* warnings,
                             HevcCurrent hevc_current = HevcCurrent::kIgnored);

// Warns about a target frame rate that the frame-rate step-down does not step, saying what the
// command's decisions give for it, computed with the library once the properties are in place:
// `frame_rates(target)` runs the command's decisions (muted) with that target and returns their
// frame rates; `where` names them ("at 500000 bit/s", "over the sweep"). Whether the target
// enters the decisions at all is found by running them with each target the step-down steps.
void warn_target(const AdaptOptions& o, const AdaptCall& call, const std::string& where,
                 const std::function<std::vector<uint32_t>(uint32_t)>& frame_rates,
                 Warnings* warnings);

// "--bitrate" and the like: one bitrate option in bit/s, "none" not accepted.
uint32_t parse_bitrate(const std::string& option, const std::string& text);

// One decision of the library, as the glue asks for it.
struct Decision {
  int result;
  uint32_t frame_rate, width, height, out_bitrate;
};
Decision decide(const AdaptCall& call, uint32_t bitrate);

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_COMMON_ADAPT_CALL_H_
