// What a payload type states of its stream (profile-level-id of RFC 6184; profile-space,
// profile-id, tier-flag, level-id of RFC 7798) against the parameter sets it carries: a far
// end negotiates by the attributes and decodes by the parameter sets.
#ifndef VTPARAMGEN_TOOLS_INSPECT_OFFER_CHECK_H_
#define VTPARAMGEN_TOOLS_INSPECT_OFFER_CHECK_H_

#include <vector>

#include "inspect/input.h"
#include "inspect/unit.h"
#include "inspect/violation.h"

namespace vtptool {

// The group's parameters against its own units (the VPSs and SPSs as read): each
// finding is a nonconformance whose `unit` is the index in `units` of the VPS or SPS it is
// about, or Violation::kGroup for a parameter that cannot be read as its payload format writes
// it.
std::vector<Violation> offer_violations(const InputGroup& group, StreamCodec codec,
                                        const std::vector<ReadUnit>& units);

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_INSPECT_OFFER_CHECK_H_
