// The options that describe a call's parameter sets (h264, hevc, and whatever compares against
// them): profiles and levels by name, driver values only through their own options, the picture
// size; and what the library writes for them, with the warnings of a call that will not work at
// the far end.
//
//   auto o = std::make_shared<MyOptions>();             // holds a RunFlags and a ParamSetOptions
//   CLI::App* cmd = app.add_subcommand("name", "...");
//   add_run_flags(cmd, &o->run);                        // --strict, -q/--quiet, --version
//   add_paramset_options(cmd, &o->call, Codec::kH264);  // or std::nullopt: both codecs' options
//   return {cmd, [o]() {
//     Warnings warnings("name");
//     const ParamSetCall call = resolve_paramset_call(o->call, codec, &warnings);  // may throw
//     if (warnings.fail_if_strict(o->run)) return kExitUsage;  // before anything is written
//     warnings.print();
//     const std::vector<Unit> units = write_units(call);  // the library's units of the call
//   }};
#ifndef VTPARAMGEN_TOOLS_COMMON_PARAMSET_CALL_H_
#define VTPARAMGEN_TOOLS_COMMON_PARAMSET_CALL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/cli_fwd.h"
#include "common/codec.h"
#include "common/numbers.h"
#include "common/run_flags.h"
#include "common/units.h"

namespace vtptool {

// The options as written; nothing for an option not given (an empty value is given, and refused
// as any other value the option cannot take).
struct ParamSetOptions {
  std::optional<std::string> profile;         // H.264: baseline, main, high
  std::optional<std::string> driver_profile;  // H.264: the driver's profile value
  std::optional<std::string> level;           // a level name of the codec
  std::optional<std::string> driver_level;    // the driver's level value
  std::string size = "640x480";
  bool swap = false;
};

// --profile and --driver-profile (H.264 only; with std::nullopt they are added too and refused
// for HEVC when resolving), --level, --driver-level, --size, --swap.
void add_paramset_options(CLI::App* cmd, ParamSetOptions* o, std::optional<Codec> codec);

// A resolved call: the driver values passed to the library and what its units say.
struct ParamSetCall {
  Codec codec;
  uint32_t profile;  // driver profile value (H.264; 0 for HEVC)
  uint32_t level;    // driver level value
  Size picture;      // width x height as asked
  bool swap;         // hand the writer (height, width) with the swap flag 1
  SpsView sps;       // the library's SPS for them, read back: level, coded and cropped size

  WriterArgs writer_args() const {
    return {codec,
            profile,
            level,
            swap ? picture.height : picture.width,
            swap ? picture.width : picture.height,
            swap ? 1u : 0u};
  }
};

// Parses the options for `codec` (defaults: Baseline, level 3.1, 640x480), writes the call's SPS
// to read back what the library makes of it, and adds the warnings of the call: unsupported
// driver values (naming what the library writes instead), a picture larger than the level
// admits, zero, odd or oversized sides. Throws UsageError for an option that cannot be read.
ParamSetCall resolve_paramset_call(const ParamSetOptions& o, Codec codec, Warnings* warnings);

// The library's parameter sets of a call, each an Annex B unit as the writer wrote it; the
// writers log as they always do.
std::vector<Unit> write_units(const ParamSetCall& call);

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_COMMON_PARAMSET_CALL_H_
