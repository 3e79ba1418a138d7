// The checker of `vtparamgen inspect`: every unit of a group, as read (unit.h), is checked against
// the semantics and limits of its standard (element ranges, cropping inside the picture, profile
// and level limits, the DPB and reorder bounds of the VUI, the NAL unit header and the RBSP
// trailing bits), and across units (a PPS refers to an SPS present, an HEVC SPS to a VPS, and
// the VPS and SPS state the same profile, tier and level). Rules are grouped by codec
// (h264_*.cpp, hevc_*.cpp) and name their clause.
#ifndef VTPARAMGEN_TOOLS_INSPECT_CHECK_H_
#define VTPARAMGEN_TOOLS_INSPECT_CHECK_H_

#include <string>
#include <vector>

#include "inspect/input.h"
#include "inspect/syntax.h"
#include "inspect/unit.h"
#include "inspect/violation.h"

namespace vtptool {

// Checks one group of units (the units of one input, or of one payload type of an offer) in
// the order given; a PPS is read again with the SPS it refers to within the same group (the last
// of its id before it, else the first after it). Units that are not parameter sets are checked
// for their NAL unit header only. The result is in unit order, each unit's findings in syntax
// order. A unit whose bits end before its syntax does, or that has no header, is kUnreadable.
std::vector<Violation> check_units(StreamCodec codec, const std::vector<ReadUnit>& units);
// One unit as a group of its own (a unit that is not a parameter set: its NAL unit header).
std::vector<Violation> check_unit(StreamCodec codec, const ReadUnit& unit);

// The reading of each unit of a group as the checker judges it, in unit order: a PPS read with
// its SPS (empty for units that are not parameter sets).
std::vector<checks::Syntax> group_syntax(StreamCodec codec, const std::vector<ReadUnit>& units);

// The unit of a group a PPS (or an HEVC SPS) refers to: of `kind` and `id`, the last one before
// unit `i`, else the first after it (parameter sets may come in any order before the slices that
// use them); -1 when the group has none.
long referred_unit(const std::vector<ReadUnit>& units, size_t i, UnitKind kind, int64_t id);

// The exit status the findings call for: 2 when some unit cannot be read (kUnreadable), else 1
// when some unit does not conform, else 0.
int findings_status(const std::vector<Violation>& findings);

// "frame_crop_right_offset 400, PicWidthInSamplesL 640: the cropping window must lie inside
// the coded picture (7.4.2.1.1)".
std::string violation_text(const Violation& v);

const char* finding_name(Finding f);  // "nonconforming", "unreadable", "note"

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_INSPECT_CHECK_H_
