// The checker of `vtparamgen inspect` alone, without GStreamer in front of it (which keeps the
// other target slow): the units of arbitrary bytes are checked as read, for both codecs. No
// crash, no unbounded work on counts read from the unit, every finding tied to a unit with its
// rule and, for a nonconformance, its clause; reading the same units twice finds the same.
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
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vtptool::InputRead r = vtptool::read_input(data, size);
  for (vtptool::StreamCodec codec : {vtptool::StreamCodec::kH264, vtptool::StreamCodec::kHevc}) {
    // The units as the parser would have left them: every parameter set read.
    std::vector<vtptool::ParsedUnit> units;
    for (const vtptool::InputUnit& in : r.units) {
      vtptool::ParsedUnit u;
      u.offset = in.offset;
      u.nal = in.nal;
      if (!in.nal.empty()) {
        u.nal_unit_type =
            codec == vtptool::StreamCodec::kH264 ? in.nal[0] & 0x1fu : (in.nal[0] >> 1) & 0x3fu;
      }
      u.parameter_set = codec == vtptool::StreamCodec::kH264
                            ? u.nal_unit_type == 7 || u.nal_unit_type == 8
                            : u.nal_unit_type >= 32 && u.nal_unit_type <= 34;
      u.ok = true;
      units.push_back(std::move(u));
    }
    const std::vector<vtptool::Violation> found = vtptool::check_units(codec, units);
    for (const vtptool::Violation& v : found) {
      FUZZ_CHECK(v.unit < units.size());
      FUZZ_CHECK(!v.rule.empty());
      // Nothing was refused, so nothing is "cannot read".
      FUZZ_CHECK(v.finding != vtptool::Finding::kNotReadByParser &&
                 v.finding != vtptool::Finding::kUnreadable);
      if (v.finding == vtptool::Finding::kNonconforming) FUZZ_CHECK(!v.clause.empty());
      FUZZ_CHECK(!vtptool::violation_text(v).empty());
      FUZZ_CHECK(vtptool::violation_json(v).front() == '{');
    }
    const std::vector<vtptool::Violation> again = vtptool::check_units(codec, units);
    FUZZ_CHECK(again.size() == found.size());
    for (size_t i = 0; i < found.size(); ++i) {
      FUZZ_CHECK(vtptool::violation_text(again[i]) == vtptool::violation_text(found[i]));
    }
  }
  return 0;
}
