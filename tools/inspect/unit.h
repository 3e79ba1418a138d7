// A NAL unit as inspect reads it: its header, what kind of unit it is, and for a VPS, SPS or PPS
// its syntax elements in syntax order (syntax.h), with what the reading found in the unit itself
// (its byte pattern, each element against its range). The one reading of a unit in the tool.
#ifndef VTPARAMGEN_TOOLS_INSPECT_UNIT_H_
#define VTPARAMGEN_TOOLS_INSPECT_UNIT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "inspect/input.h"
#include "inspect/syntax.h"

namespace vtptool {

enum class UnitKind { kOther, kVps, kSps, kPps };

struct ReadUnit {
  size_t offset = 0;  // see InputUnit::offset
  std::vector<uint8_t> nal;
  unsigned nal_unit_type = 0;
  std::string kind;  // "SPS", "PPS", "VPS", or what the unit is ("IDR slice", "SEI", ...)
  UnitKind set = UnitKind::kOther;
  bool parameter_set = false;  // a VPS, SPS or PPS by its header: its syntax is read
  // Why the unit has no header to read (an empty NAL unit; an HEVC unit of one byte).
  std::string error;
  checks::Syntax syntax;
  std::vector<checks::Issue> issues;  // found reading the RBSP: its byte pattern, the ranges
  int64_t id = -1;                    // its own parameter set id, as far as it was read
  int64_t refers = -1;  // the id of the SPS (of a PPS) or VPS (of an HEVC SPS) it refers to
};

// Reads one unit. A PPS is read with the SPS it refers to when `referred` is given (its syntax
// and ranges depend on it), else alone.
ReadUnit read_unit(StreamCodec codec, InputUnit in, const checks::Syntax* referred = nullptr);

// Reads a PPS again, with the SPS it refers to.
void reread_with(StreamCodec codec, const checks::Syntax& referred, ReadUnit* u);

// Every unit alone, in order.
std::vector<ReadUnit> read_each(StreamCodec codec, const std::vector<InputUnit>& units);

// The kind of parameter set a nal_unit_type names (kOther for the rest).
UnitKind unit_kind(StreamCodec codec, unsigned nal_unit_type);
const char* kind_name(UnitKind kind);  // "VPS", "SPS", "PPS", "other"
// The syntax table of a parameter set: "7.3.2.1.1" for an H.264 SPS, ...
const char* syntax_clause(StreamCodec codec, UnitKind kind);

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_INSPECT_UNIT_H_
