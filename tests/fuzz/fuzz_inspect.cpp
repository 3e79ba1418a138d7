// The input reader of `vtparamgen inspect` on arbitrary bytes, GStreamer's codecparsers on
// every unit it yields, and the checker on what they read: no crash, offsets inside the input,
// units within their bound, each unit either read or refused with a reason, every finding tied
// to a unit with its rule (and clause), every refusal accounted for, and the checker's own
// reading of a unit equal to GStreamer's wherever both read it whole.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tools/inspect/check.h"
#include "tools/inspect/fields.h"
#include "tools/inspect/input.h"
#include "tools/inspect/syntax.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_silence_log();
  vtptool::parse_units(vtptool::StreamCodec::kH264,
                       {});  // sets GStreamer up once, outside the runs
  return 0;
}

namespace {

void check_findings(vtptool::StreamCodec codec, const std::vector<vtptool::ParsedUnit>& parsed) {
  const std::vector<vtptool::Violation> found = vtptool::check_units(codec, parsed);
  for (const vtptool::Violation& v : found) {
    FUZZ_CHECK(v.unit < parsed.size());
    FUZZ_CHECK(!v.rule.empty());
    if (v.finding == vtptool::Finding::kNonconforming) FUZZ_CHECK(!v.clause.empty());
  }
  const int status = vtptool::findings_status(found);
  FUZZ_CHECK(status >= 0 && status <= 2);
  const std::vector<vtptool::checks::Syntax> read = vtptool::read_units(codec, parsed);
  FUZZ_CHECK(read.size() == parsed.size());
  for (size_t i = 0; i < parsed.size(); ++i) {
    const vtptool::ParsedUnit& p = parsed[i];
    // A parameter set the parser refused is a nonconformance, or a line saying why.
    if (p.parameter_set && !p.ok) FUZZ_CHECK(vtptool::refusal_explained(found, i));
    if (!p.ok || !p.parameter_set || !read[i].complete) continue;
    // GStreamer reads one hrd_parameters( ) of a VPS, however many vps_num_hrd_parameters
    // announces, and what follows from where it stopped.
    if (read[i].value_or("vps_num_hrd_parameters", 0) > 0) continue;
    for (const vtptool::Field& f : p.fields) {
      const auto mine = read[i].get(f.name);
      if (!mine) continue;
      if (*mine != f.value) {
        std::fprintf(stderr, "unit %zu: %s is %lld to GStreamer, %lld to the checker\n", i,
                     f.name.c_str(), static_cast<long long>(f.value),
                     static_cast<long long>(*mine));
      }
      FUZZ_CHECK(*mine == f.value);
    }
  }
}

}  // namespace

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
    check_findings(c, parsed);
  }
  return 0;
}
