// A rule of a standard that what inspect read breaks: the unit, the syntax elements or
// parameters involved with their values, the rule in a short sentence, and where the standard
// states it. inspect lists them under the group of units they concern; any makes it exit 1.
#ifndef VTPARAMGEN_TOOLS_INSPECT_VIOLATION_H_
#define VTPARAMGEN_TOOLS_INSPECT_VIOLATION_H_

#include <cstddef>
#include <string>

namespace vtptool {

struct Violation {
  static constexpr size_t kGroup = static_cast<size_t>(-1);
  size_t unit_offset = kGroup;  // InputUnit::offset of the unit; kGroup: the group as a whole
  std::string unit;             // its kind ("SPS", "PPS", "VPS"), empty for the group
  std::string element;          // syntax elements or parameters, e.g. "profile-level-id, level_idc"
  std::string value;            // their values as read, in the same order
  std::string rule;             // what the standard requires, in a short sentence
  std::string clause;           // e.g. "H.264 7.4.2.1.1", "RFC 6184 8.1"
};

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_INSPECT_VIOLATION_H_
