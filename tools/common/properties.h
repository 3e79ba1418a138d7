// The properties a decision runs against, through the host stand-in's store and only through it:
// the file that VTPARAMGEN_PROPERTY_FILE names (seeded by the store), a --props file and --prop
// values are all read by the store's one reader, with its rules (1 MiB per file, no NUL, values
// of at most 91 bytes of UTF-8, white space trimmed as the store trims it, one change per file),
// and a refusal names the file and line. What the tool then says about them (names the library
// never reads, values it reads as off or not set) comes from the store's values as the library
// reads them.
#ifndef VTPARAMGEN_TOOLS_COMMON_PROPERTIES_H_
#define VTPARAMGEN_TOOLS_COMMON_PROPERTIES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/codec.h"
#include "common/run_flags.h"

namespace vtptool {

// An unset VTPARAMGEN_PROPERTY_FILE is fine; a file the store refuses throws UsageError with the
// store's reason (the file and line), so that no decision runs on properties other than asked.
void check_property_file_environment();

// Puts the --props file and then each --prop value into the store, and warns about the
// properties of every source (these and the seeded ones) that the decision of `codec` never
// reads, or reads as off or not set. A refused file or value throws UsageError with the store's
// reason.
void install_properties(const std::vector<std::string>& props,
                        const std::optional<std::string>& props_file, Codec codec,
                        Warnings* warnings);

// The properties of the adaptation decisions.
struct PropertyInfo {
  const char* name;
  const char* meaning;  // one phrase
  bool h264_only;       // read only by the H.264 decision (the tuning switch and overrides)
  bool override;        // a threshold override, kbit/s, read only while tuning is on
};
const std::vector<PropertyInfo>& adaptation_properties();

// atoi's reading, as the library reads a property (saturating instead of overflowing): leading
// white space, a sign, digits up to the first other character.
int64_t property_number(const std::string& text);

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

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_COMMON_PROPERTIES_H_
