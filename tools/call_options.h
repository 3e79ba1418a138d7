// The options that describe a call, shared by every subcommand that takes them: numbers and
// picture sizes as a person writes them, profiles and levels by name (driver values only through
// their own options), the adaptation inputs the encoder glue passes with the properties to run
// them against, and the warnings of a call that will not work at the far end.
//
// How a subcommand adds the call options:
//
//   auto o = std::make_shared<MyOptions>();        // holds a RunFlags and a ParamSetOptions
//   CLI::App* cmd = app.add_subcommand("name", "...");
//   add_run_flags(cmd, &o->run);                   // --strict, -q/--quiet, --version
//   add_paramset_options(cmd, &o->call, Codec::kH264);  // or std::nullopt: both codecs' options
//   return {cmd, [o]() {
//     Warnings warnings("name");
//     const ParamSetCall call = resolve_paramset_call(o->call, codec, &warnings);  // may throw
//     if (warnings.fail_if_strict(o->run)) return kExitUsage;  // before anything is written
//     warnings.print();
//     const std::vector<Unit> units = write_units(call);  // the library's units of the call
//   }};
//
// The adaptation inputs work the same way: add_adapt_options(cmd, &o->adapt, with_bitrate), then
// resolve_adapt_call() and install_properties() in the run function. UsageError (commands.h)
// carries a bad argument; main() prints it after the subcommand's name and exits 2. main() lists
// every command's add_*_command() in its `commands`.
#ifndef VTPARAMGEN_TOOLS_CALL_OPTIONS_H_
#define VTPARAMGEN_TOOLS_CALL_OPTIONS_H_

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vtparamgen.h"

namespace vtptool {

// ---------------------------------------------------------------------------------------------
// Numbers and sizes
// ---------------------------------------------------------------------------------------------

struct Size {
  uint32_t width;
  uint32_t height;
};

// An unsigned 32-bit number: decimal digits (leading zeros are decimal), or hexadecimal after
// "0x". No sign, no white space.
std::optional<uint32_t> parse_u32(const std::string& text);
// "640x480": two decimal numbers (leading zeros are decimal), 'x' or 'X' between them.
std::optional<Size> parse_size(const std::string& text);
// "640x480".
std::string size_text(Size s);

// ---------------------------------------------------------------------------------------------
// Warnings, --strict and --quiet
// ---------------------------------------------------------------------------------------------

struct RunFlags {
  bool strict = false;  // every warning is an error: exit status 2, nothing written
  bool quiet = false;   // the library's log lines are not shown
};

// --strict, -q/--quiet and --version on a subcommand. --quiet takes effect at once (the stderr
// filter of the host stand-in becomes "*:s").
void add_run_flags(CLI::App* cmd, RunFlags* flags);

// The tool's version line: the library's version from the public header.
std::string version_text();

// What a call does that the far end (or the library) will not do as asked, collected while the
// options are read. Each warning is one sentence without the command's name.
class Warnings {
 public:
  explicit Warnings(std::string command) : command_(std::move(command)) {}
  void add(std::string text) { items_.push_back(std::move(text)); }
  const std::vector<std::string>& items() const { return items_; }
  // Under --strict with any warning: prints each as an error and returns true (the command then
  // exits 2 without writing anything). Otherwise returns false.
  bool fail_if_strict(const RunFlags& flags) const;
  // Prints each warning to stderr as "vtparamgen COMMAND: warning: TEXT".
  void print() const;

 private:
  std::string command_;
  std::vector<std::string> items_;
};

// ---------------------------------------------------------------------------------------------
// Parameter sets of a call (h264, hevc, and whatever compares against them)
// ---------------------------------------------------------------------------------------------

enum class Codec { kH264, kHevc };

const char* codec_name(Codec c);  // "H.264", "HEVC"
// "h264" or "hevc", for positional codec arguments and --codec; throws UsageError naming
// `option` otherwise.
Codec parse_codec(const std::string& option, const std::string& text);

// The options as written; empty strings are options not given.
struct ParamSetOptions {
  std::string profile;         // H.264: baseline, main, high
  std::string driver_profile;  // H.264: the driver's profile value
  std::string level;           // a level name of the codec
  std::string driver_level;    // the driver's level value
  std::string size = "640x480";
  bool swap = false;
};

// --profile and --driver-profile (H.264 only; with std::nullopt they are added too and refused
// for HEVC when resolving), --level, --driver-level, --size, --swap.
void add_paramset_options(CLI::App* cmd, ParamSetOptions* o, std::optional<Codec> codec);

// A resolved call: the driver values passed to the library and what the library writes for them.
struct ParamSetCall {
  Codec codec;
  uint32_t profile;    // driver profile value (H.264; 0 for HEVC)
  uint32_t level;      // driver level value
  Size picture;        // width x height as asked
  bool swap;           // hand the writer (height, width) with the swap flag 1
  uint32_t level_idc;  // H.264 level_idc, or HEVC general_level_idc, as written
  Size coded;          // the coded picture (whole macroblocks, or the HEVC coded luma size)
  Size cropped;        // what a decoder outputs after cropping / the conformance window

  // The writer's (first, second, swap) arguments.
  unsigned first() const { return swap ? picture.height : picture.width; }
  unsigned second() const { return swap ? picture.width : picture.height; }
  unsigned swap_flag() const { return swap ? 1u : 0u; }
};

// Parses the options for `codec` (defaults: Baseline, level 3.1, 640x480) and adds the warnings
// of the call: unsupported driver values (naming what the library writes instead), a picture
// larger than the level admits, zero, odd or oversized sides. Throws UsageError for an option
// that cannot be read.
ParamSetCall resolve_paramset_call(const ParamSetOptions& o, Codec codec, Warnings* warnings);

// The library's parameter sets of a call, each an Annex B unit as the writer wrote it.
struct Unit {
  const char* name;                  // VPS, SPS, PPS
  std::vector<unsigned char> bytes;  // start code, NAL unit header, payload

  // The NAL unit without its four-byte start code, as SDP and the MP4 records carry it.
  std::vector<unsigned char> nal() const {
    return std::vector<unsigned char>(bytes.begin() + 4, bytes.end());
  }
};
// H.264: SPS, PPS; HEVC: VPS, SPS, PPS. The writers log as they always do.
std::vector<Unit> write_units(const ParamSetCall& call);

// Level name of an H.264 level_idc (with constraint_set3_flag for 1b) or of an HEVC
// general_level_idc: "3.1", "1b"; "level_idc N" for one without a name.
std::string h264_level_name(uint32_t level_idc, bool constraint_set3);
std::string hevc_level_name(uint32_t general_level_idc);

// ---------------------------------------------------------------------------------------------
// Adaptation inputs (adapt, ladder, and whatever replays decisions)
// ---------------------------------------------------------------------------------------------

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
  std::string props_file;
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

// Parses the inputs and warns about values the decision treats in a way one may not expect:
// resolution-change values other than 0, 1 and 2, target frame rates the step-down does not
// know, current sizes the ladders do not recognise, options the codec ignores.
AdaptCall resolve_adapt_call(const AdaptOptions& o, Codec codec, Warnings* warnings);
// "--bitrate" and the like: one bitrate option, "none" not accepted.
uint32_t parse_bitrate(const std::string& option, const std::string& text);

// Puts the --props file and then the --prop values into the property store, and warns about the
// properties in the store (these and those seeded from VTPARAMGEN_PROPERTY_FILE) that the
// decision of `codec` never reads, or reads as off or not set. A bad --props line throws
// UsageError with the file and line.
void install_properties(const AdaptOptions& o, Codec codec, Warnings* warnings);

// Reads name=value lines (blank lines and '#' lines skipped, white space around both trimmed).
// Throws UsageError "WHAT FILE:LINE: ..." for a line that is not name=value, or WHAT: cannot
// read FILE.
std::vector<std::pair<std::string, std::string>> read_property_lines(const std::string& what,
                                                                     const std::string& path);

// An unset VTPARAMGEN_PROPERTY_FILE is fine; one that names a file that cannot be read, or that
// holds a line that is not name=value, throws UsageError (the host stand-in would only warn).
void check_property_file_environment();

// The properties of the adaptation decisions.
struct PropertyInfo {
  const char* name;
  const char* meaning;  // one phrase
  bool h264_only;       // read only by the H.264 decision (the tuning switch and overrides)
  bool override;        // a threshold override, kbit/s, read only while tuning is on
};
const std::vector<PropertyInfo>& adaptation_properties();

// The library's log lines while alive, as "I/[VT]EncodeCap: text" (not nested: one at a time).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::vector<std::string> lines;
};

// The settings a decision runs with, read from the property store as the library reads them
// (absent, empty, 0, negative or not a number: the built-in value).
struct EffectiveSettings {
  uint32_t bitrate_ratio;   // percent
  uint32_t min_frame_rate;  // fps
  bool tuning;              // the overrides are read
  // The overrides in effect (tuning on and a positive value), bit/s, saturating; 0 if not.
  std::vector<std::pair<const PropertyInfo*, uint32_t>> overrides;
  uint32_t override_or(const char* name, uint32_t builtin) const;
};
EffectiveSettings read_effective_settings();

// One decision of the library, as the glue asks for it.
struct Decision {
  int result;
  uint32_t frame_rate, width, height, out_bitrate;
};
Decision decide(const AdaptCall& call, uint32_t bitrate);

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_CALL_OPTIONS_H_
