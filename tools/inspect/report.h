// The report of `vtparamgen inspect`: the input, its groups (payload types, caps, records, or one
// plain stream), each group's units as read with their derived values and findings, and the
// verdicts. A renderer receives the report in order as the units are read (the input's every
// unit is never held at once) and writes it as text or as JSON.
#ifndef VTPARAMGEN_TOOLS_INSPECT_REPORT_H_
#define VTPARAMGEN_TOOLS_INSPECT_REPORT_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "inspect/derived.h"
#include "inspect/input.h"
#include "inspect/slices.h"
#include "inspect/unit.h"
#include "inspect/violation.h"

namespace vtptool {

struct ReportHead {
  std::string input;   // the file's name, or "standard input"
  std::string format;  // "annexb", "sdp", ...
  std::string codecs;  // "h264", "hevc" or "h264+hevc"
  size_t units = 0, groups = 0;
  bool all_with_pt = true;  // every group is a payload type
};

struct ReportGroup {
  // With its parameters: a payload type's attributes, or a plain stream's counts (its stream,
  // pictures, the units listed and each change of SPS content).
  const InputGroup* group = nullptr;
  std::string label;  // empty for a plain stream
  StreamCodec codec = StreamCodec::kUnknown;
  std::vector<const Violation*> findings;  // about the group as a whole
};

struct ReportUnit {
  size_t number = 0;  // in its group
  const ReadUnit* unit = nullptr;
  std::optional<size_t> same_as;  // a repeat of an earlier unit of the group: not listed again
  double time = kNoTime;          // when it was sent, where the input says (InputUnit::time)
  std::vector<Derived> derived;
  std::vector<const Violation*> findings;
};

struct GroupVerdict {
  std::string label;
  size_t violations = 0;
  bool unread = false;   // some unit of the group could not be read
  bool several = false;  // the input has more than one group
  size_t units = 0;      // the group's units (none: checked by its attributes alone)
};

struct ReportVerdict {
  size_t violations = 0;
  bool unread = false;  // some error was found
  size_t units = 0;     // the units of the groups read (none: the attributes alone were checked)
  // A plain stream's slices, each read under the parameter sets it activates (null: none read).
  const SliceReport* slices = nullptr;
};

class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual void begin(const ReportHead& head) = 0;
  virtual void group(const ReportGroup& group) = 0;
  virtual void unit(const ReportUnit& unit) = 0;
  virtual void end_group(const GroupVerdict& verdict) = 0;
  // `errors` are also said on standard error by the caller.
  virtual void end(const ReportVerdict& verdict, const std::vector<std::string>& errors) = 0;
};

std::unique_ptr<Renderer> text_renderer();
std::unique_ptr<Renderer> json_renderer();

// "does not conform", "note", "cannot read": how a finding is labelled under its unit.
const char* finding_label(Finding f);

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_INSPECT_REPORT_H_
