// The input reader of `vtparamgen inspect` on arbitrary bytes, the checker on every unit it
// yields, and GStreamer's codecparsers reading the same units: no crash, offsets inside the
// input, units within their bound, every finding tied to a unit with its rule (and clause), a
// unit cannot be read only when its bits end inside its syntax (or it has no header), and the
// tool's reading of a unit equal to GStreamer's wherever GStreamer reads it.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "gst_agreement.h"
#include "gst_units.h"
#include "tools/inspect/check.h"
#include "tools/inspect/input.h"
#include "tools/inspect/syntax.h"
#include "tools/inspect/unit.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_silence_log();
  conformance::gst_read_units(vtptool::StreamCodec::kH264,
                              {});  // sets GStreamer up once, outside the runs
  return 0;
}

namespace {

void check_findings(vtptool::StreamCodec codec, const std::vector<vtptool::InputUnit>& in) {
  const std::vector<vtptool::ReadUnit> read = vtptool::read_each(codec, in);
  const std::vector<vtptool::Violation> found = vtptool::check_units(codec, read);
  const std::vector<vtptool::checks::Syntax> syntax = vtptool::group_syntax(codec, read);
  FUZZ_CHECK(syntax.size() == read.size());
  for (const vtptool::Violation& v : found) {
    FUZZ_CHECK(v.unit < read.size());
    FUZZ_CHECK(!v.rule.empty());
    if (v.finding == vtptool::Finding::kNonconforming) FUZZ_CHECK(!v.clause.empty());
    // Cannot be read: the unit has no header, or its bits end inside its syntax.
    if (v.finding == vtptool::Finding::kUnreadable) {
      FUZZ_CHECK(!read[v.unit].error.empty() || !syntax[v.unit].ended_inside.empty());
    }
  }
  const int status = vtptool::findings_status(found);
  FUZZ_CHECK(status >= 0 && status <= 2);
  conformance::Agreement a;
  conformance::agree(codec, in, &a);
  for (const std::string& d : a.differences) std::fprintf(stderr, "%s\n", d.c_str());
  FUZZ_CHECK(a.differences.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vtptool::InputRead r = vtptool::read_input(data, size);
  // No unit when the input cannot be read; an input may also hold none and be read (a payload
  // type without parameter sets is checked by its attributes alone).
  FUZZ_CHECK(r.error.empty() || r.units.empty());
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
    check_findings(c, r.units);
  }
  return 0;
}
