// The checker of `vtparamgen inspect` alone, without GStreamer beside it (which keeps the other
// target slow): the units of arbitrary bytes are checked as read, for both codecs. No
// crash, no unbounded work on counts read from the unit, every finding tied to a unit with its
// rule and, for a nonconformance, its clause; reading the same units twice finds the same. Each
// group's stated profile and level (an offer's, a record's) is checked against its own units:
// every finding of the offer checks names a unit of the group, or the group, with its clause.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "tools/inspect/check.h"
#include "tools/inspect/input.h"
#include "tools/inspect/json_writer.h"
#include "tools/inspect/offer_check.h"
#include "tools/inspect/syntax.h"
#include "tools/inspect/unit.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_silence_log();
  return 0;
}

namespace {

// The groups of an input, each with its units.
class Groups : public vtptool::UnitSink {
 public:
  bool group(size_t, const vtptool::InputGroup& g) override {
    groups.push_back({g, {}});
    return true;
  }
  bool unit(vtptool::InputUnit&& u, size_t) override {
    if (!groups.empty()) groups.back().second.push_back(std::move(u));
    return true;
  }
  std::vector<std::pair<vtptool::InputGroup, std::vector<vtptool::InputUnit>>> groups;
};

void check_offers(const uint8_t* data, size_t size) {
  const vtptool::InputPlan plan = vtptool::plan_input(data, size);
  if (!plan.error.empty()) return;
  Groups g;
  vtptool::read_units(data, size, plan, &g);
  for (const auto& [group, in] : g.groups) {
    for (vtptool::StreamCodec codec : {vtptool::StreamCodec::kH264, vtptool::StreamCodec::kHevc}) {
      const std::vector<vtptool::ReadUnit> units = vtptool::read_each(codec, in);
      for (const vtptool::Violation& v : vtptool::offer_violations(group, codec, units)) {
        FUZZ_CHECK(v.unit == vtptool::Violation::kGroup || v.unit < units.size());
        FUZZ_CHECK(v.finding == vtptool::Finding::kNonconforming);
        FUZZ_CHECK(!v.rule.empty() && v.clause.rfind("RFC ", 0) == 0);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_offers(data, size);
  const vtptool::InputRead r = vtptool::read_input(data, size);
  for (vtptool::StreamCodec codec : {vtptool::StreamCodec::kH264, vtptool::StreamCodec::kHevc}) {
    const std::vector<vtptool::ReadUnit> units = vtptool::read_each(codec, r.units);
    const std::vector<vtptool::Violation> found = vtptool::check_units(codec, units);
    for (const vtptool::Violation& v : found) {
      FUZZ_CHECK(v.unit < units.size());
      FUZZ_CHECK(!v.rule.empty());
      // Cannot be read: no header, or the bits end inside the syntax.
      if (v.finding == vtptool::Finding::kUnreadable) {
        FUZZ_CHECK(!units[v.unit].error.empty() || v.rule.find("ends inside") != std::string::npos);
      }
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
