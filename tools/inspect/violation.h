// What the checker of `vtparamgen inspect` finds in a unit or a group of units: the syntax
// elements (and the variables derived from them, or the parameters an offer states) a rule
// reads, their values, the rule in one sentence and the clause that states it: of ITU-T H.264
// or H.265, or of the RTP payload format (RFC 6184, RFC 7798) for what an offer states.
#ifndef VTPARAMGEN_TOOLS_INSPECT_VIOLATION_H_
#define VTPARAMGEN_TOOLS_INSPECT_VIOLATION_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vtptool {

enum class Finding {
  // The unit breaks a rule of the standard: read, and does not conform.
  kNonconforming,
  // The unit cannot be read: its bits end before its syntax does (named by the element they end
  // inside), or it has no NAL unit header.
  kUnreadable,
  // A value the current edition of the standard no longer allows but earlier editions did, or a
  // rule the units give too little to check (an offer's max-mbps without VUI timing); shown, and
  // not counted against the unit.
  kNote,
};

struct Element {
  std::string name;  // a syntax element or a derived variable, as the standard writes it
  int64_t value = 0;
  // A value that is not a number, as written (an offer's "640c1f (level 3.1)"); shown in place
  // of `value` when set.
  std::string text = {};
};

struct Violation {
  // `unit` of a finding about the group as a whole (a payload type's parameters).
  static constexpr size_t kGroup = static_cast<size_t>(-1);
  size_t unit = 0;  // index of the unit in the list checked, or kGroup
  Finding finding = Finding::kNonconforming;
  std::vector<Element> elements;
  std::string rule;    // one sentence: what must hold, or why the unit cannot be read
  std::string clause;  // "7.4.2.1.1", "A.3.1 item e", "RFC 6184 8.1"; empty for a unit of no header
};

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_INSPECT_VIOLATION_H_
