// The passes of `vtparamgen inspect` over a planned input (input.h): which groups the options
// select, the reading of one group's units one at a time (a repeat of an earlier parameter set
// is known as such and not read again), and the first pass, which checks each group's
// different parameter sets together and keeps only the findings.
#ifndef VTPARAMGEN_TOOLS_INSPECT_PASSES_H_
#define VTPARAMGEN_TOOLS_INSPECT_PASSES_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "inspect/input.h"
#include "inspect/syntax.h"
#include "inspect/unit.h"
#include "inspect/violation.h"

namespace vtptool {

// Different parameter sets kept per group for the checks across units.
inline constexpr size_t kMaxKeptParameterSets = 1024;
// Findings kept from the first reading for the second, over the whole input.
inline constexpr size_t kMaxKeptFindings = 65536;
// Error lines listed; the rest are counted.
inline constexpr size_t kMaxListedErrors = 100;

// How a group is named in the output and in its errors; empty for a plain stream.
std::string group_label(const InputGroup& g);
std::string labelled(const std::string& label, const std::string& text);

// Which groups the options select, with the codec each is read as.
struct Selection {
  std::vector<StreamCodec> codec;  // per group; kUnknown: not selected
  std::vector<bool> chosen;
  std::string error;  // the options select nothing
  size_t groups = 0, units = 0;
  bool all_with_pt = true;
  std::string codecs;              // "h264", "hevc" or "h264+hevc"
  std::vector<std::string> notes;  // for stderr: a codec guessed from headers that fit both
};
Selection select_groups(const InputPlan& plan, StreamCodec forced, std::optional<int> pt);

// The units of one group, read one at a time (so that a PPS finds only an SPS of its group, the
// one of its id read last). A parameter set whose bytes and reading repeat an earlier one of the
// group is a repeat of that one; only the different ones are kept, for the checker. Every
// reading of the input reads each group alike, so a unit has the same number in each.
class GroupReader {
 public:
  struct Read {
    ReadUnit unit;                  // a repeat that was not read again has no syntax
    size_t number = 0;              // the unit's number in its group
    std::optional<size_t> same_as;  // a repeat: the number of the unit it repeats
    bool kept = false;              // a VPS, SPS or PPS by its header, kept for the checker
  };

  explicit GroupReader(StreamCodec codec) : codec_(codec) {}

  // Reads the next unit of the group; false when it would be one different parameter set more
  // than are kept (then `error` says so).
  bool read(InputUnit&& in, Read* out);

  // The SPS a PPS of the group was read with (null when none was held).
  const checks::Syntax* sps_of(const ReadUnit& pps) const;

  // The group's different parameter sets in the order read, and each one's number.
  const std::vector<ReadUnit>& sets() const { return sets_; }
  const std::vector<size_t>& numbers() const { return numbers_; }
  StreamCodec codec() const { return codec_; }

  std::string error;

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  struct Ids {
    bool known = false;
    size_t dep = kNone;  // the kept set of the id it refers to, held when this one was read
  };

  size_t held(UnitKind kind, int64_t id) const;
  UnitKind dependency(UnitKind kind) const;
  bool still_held(size_t k) const;

  StreamCodec codec_;
  size_t read_ = 0;
  std::vector<ReadUnit> sets_;
  std::vector<size_t> numbers_;
  std::vector<Ids> ids_;
  std::unordered_multimap<uint64_t, size_t> by_hash_;
  std::map<std::pair<int, int64_t>, size_t> held_;  // kept set held per kind and id
};

// The findings about a unit that is not a parameter set: its NAL unit header.
std::vector<Violation> header_findings(StreamCodec codec, const ReadUnit& u, size_t number);

// The error lines of a unit: each finding about it that says it cannot be read.
void unit_errors(const std::string& label, const ReadUnit& u,
                 const std::vector<const Violation*>& findings, std::vector<std::string>* out);

// The first reading: each selected group's parameter sets checked together, with what the
// group states of them (an offer's profile and level). Keeps the findings, by group, each
// `unit` the unit's number in its group (or Violation::kGroup), in unit order.
class CheckPass : public UnitSink {
 public:
  CheckPass(const InputPlan& plan, const Selection& sel)
      : findings(plan.groups.size()), plan_(plan), sel_(sel) {}

  bool group(size_t index, const InputGroup&) override;
  bool unit(InputUnit&& in, size_t) override;
  void finish() { end_group(); }

  std::vector<std::vector<Violation>> findings;
  std::string error;  // the input holds more findings than are kept

 protected:
  virtual void seen(GroupReader::Read&) {}
  virtual void checked(size_t, const GroupReader&, const std::vector<Violation>&) {}

  const InputPlan& plan_;
  const Selection& sel_;
  size_t index_ = 0;

 private:
  void end_group();

  std::unique_ptr<GroupReader> reader_;
  GroupReader::Read last_;  // the unit read last, replaced by the next
  size_t kept_ = 0;
};

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_INSPECT_PASSES_H_
