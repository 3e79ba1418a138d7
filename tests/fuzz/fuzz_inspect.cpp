// The input reader of `vtparamgen inspect` on arbitrary bytes, and GStreamer's codecparsers on
// every unit it yields: no crash, offsets inside the input, units within their bound, and each
// unit either read or refused with a reason.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tools/inspect_fields.h"
#include "tools/inspect_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_silence_log();
  vtptool::parse_units(vtptool::StreamCodec::kH264,
                       {});  // sets GStreamer up once, outside the runs
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vtptool::InputRead r = vtptool::read_input(data, size);
  FUZZ_CHECK(r.error.empty() != r.units.empty());  // units, or a reason for none
  // The planning pass finds what the reading pass reads: the same units, within the bounds.
  const vtptool::InputPlan plan = vtptool::plan_input(data, size);
  FUZZ_CHECK(plan.error == r.error);
  FUZZ_CHECK(plan.units == r.units.size() && plan.units <= vtptool::kMaxUnits);
  FUZZ_CHECK(plan.groups.size() <= vtptool::kMaxGroups);
  size_t largest = 0;
  for (const vtptool::InputUnit& u : r.units)
    largest = u.nal.size() > largest ? u.nal.size() : largest;
  FUZZ_CHECK(plan.largest_unit == largest);
  for (const vtptool::InputUnit& u : r.units) {
    FUZZ_CHECK(u.offset < size);
    FUZZ_CHECK(u.nal.size() <= size);
    FUZZ_CHECK(u.nal.size() <= vtptool::kMaxUnitBytes);
  }
  const vtptool::StreamCodec guessed = vtptool::guess_codec(r.units);
  FUZZ_CHECK(guessed == vtptool::StreamCodec::kUnknown || !r.units.empty());
  for (vtptool::StreamCodec c : {vtptool::StreamCodec::kH264, vtptool::StreamCodec::kHevc}) {
    const std::vector<vtptool::ParsedUnit> parsed = vtptool::parse_units(c, r.units);
    FUZZ_CHECK(parsed.size() == r.units.size());
    for (const vtptool::ParsedUnit& p : parsed) {
      FUZZ_CHECK(p.ok == p.error.empty());
      FUZZ_CHECK(p.fields.empty() || (p.ok && p.parameter_set));
    }
  }
  return 0;
}
