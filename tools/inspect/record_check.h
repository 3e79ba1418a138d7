// What a decoder configuration record (avcC, hvcC: ISO/IEC 14496-15) states of its stream in
// its header fields, against the SPSs it carries: a player configures its decoder from the
// record and decodes by the parameter sets.
#ifndef VTPARAMGEN_TOOLS_INSPECT_RECORD_CHECK_H_
#define VTPARAMGEN_TOOLS_INSPECT_RECORD_CHECK_H_

#include <vector>

#include "inspect/input.h"
#include "inspect/unit.h"
#include "inspect/violation.h"

namespace vtptool {

// The record's header fields (the group's parameters of an avcC or hvcC group) against each SPS
// of `units` (as read, unit.h); empty for any other group. Each finding's `unit` is the index of
// its SPS in `units`, or Violation::kGroup for a field wrong by itself.
std::vector<Violation> record_violations(const InputGroup& group, StreamCodec codec,
                                         const std::vector<ReadUnit>& units);

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_INSPECT_RECORD_CHECK_H_
