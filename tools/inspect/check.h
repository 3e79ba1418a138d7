// The checker of `vtparamgen inspect`: each unit of a group is read by the checker's own reader
// (inspect/syntax.h) and checked against the semantics and limits of its standard (element
// ranges, cropping inside the picture, profile and level limits, the DPB and reorder bounds of
// the VUI, the NAL unit header and the RBSP trailing bits), and across units (a PPS refers to
// an SPS present, an HEVC SPS to a VPS, and the VPS and SPS state the same profile, tier and
// level). Rules are grouped by codec (h264_*.cpp, hevc_*.cpp) and name their clause.
#ifndef VTPARAMGEN_TOOLS_INSPECT_CHECK_H_
#define VTPARAMGEN_TOOLS_INSPECT_CHECK_H_

#include <string>
#include <vector>

#include "inspect/fields.h"
#include "inspect/input.h"
#include "inspect/violation.h"

namespace vtptool {

namespace checks {
struct Syntax;
}

// Checks one group of units (the units of one input, or of one payload type of an offer) in
// the order given; a PPS is checked against the SPS it refers to within the same group. Units
// that are not parameter sets are checked for their NAL unit header only. The result is in
// unit order, each unit's findings in syntax order.
std::vector<Violation> check_units(StreamCodec codec, const std::vector<ParsedUnit>& units);

// The checker's own reading of each unit of a group, in unit order (empty for units that are
// not parameter sets), for tests that hold it against GStreamer's (inspect/syntax.h).
std::vector<checks::Syntax> read_units(StreamCodec codec, const std::vector<ParsedUnit>& units);

// The exit status the findings call for: 2 when some unit cannot be read (kNotReadByParser,
// kUnreadable), else 1 when some unit does not conform, else 0.
int findings_status(const std::vector<Violation>& findings);

// True when the unit's refusal by the parser is accounted for by the findings (a value the
// standard forbids, or a line saying why it was not read), so that it needs no line of its own.
bool refusal_explained(const std::vector<Violation>& findings, size_t unit);

// "frame_crop_right_offset 400, PicWidthInSamplesL 640: the cropping window must lie inside
// the coded picture (7.4.2.1.1)"; a parser refusal reads as its rule.
std::string violation_text(const Violation& v);

// The JSON object of one finding: {"finding": ..., "elements": {...}, "rule": ..., "clause": ...}.
std::string violation_json(const Violation& v);

const char* finding_name(Finding f);  // "nonconforming", "not read by the parser", ...

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_INSPECT_CHECK_H_
