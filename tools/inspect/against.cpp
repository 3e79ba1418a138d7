#include "inspect/against.h"

#include <cstdio>
#include <iostream>
#include <map>

#include "common/commands.h"
#include "common/run_flags.h"
#include "inspect/check.h"
#include "inspect/json_writer.h"
#include "inspect/unit.h"

namespace vtptool {
namespace {

// Exit status when the input breaks a rule or differs from the library's units.
constexpr int kExitDiffers = 1;

// The library's parameter sets of the call, as one Annex B stream.
std::vector<uint8_t> library_units(const ParamSetCall& call) {
  LogCapture quiet;  // the writers' log lines are not part of the comparison
  std::vector<uint8_t> stream;
  for (const Unit& u : write_units(call))
    stream.insert(stream.end(), u.bytes.begin(), u.bytes.end());
  return stream;
}

struct Difference {
  std::string unit, field, input, library;
};

struct UnitComparison {
  std::string unit;
  bool in_input = false;
  size_t input_count = 0;
  bool bytes_identical = false;
  size_t input_size = 0, library_size = 0;
};

// Element differences in syntax order: the library's elements in their order, each preceded by
// the elements only the input has that come before it in the input.
void compare_fields(const std::string& kind, const checks::Syntax& in, const checks::Syntax& lib,
                    std::vector<Difference>* out) {
  size_t next_in = 0;  // input elements before this one are listed
  auto flush_input_only = [&](size_t until) {
    for (; next_in < until; ++next_in) {
      const Element& e = in.elements[next_in];
      if (!lib.has(e.name)) out->push_back({kind, e.name, std::to_string(e.value), "absent"});
    }
  };
  for (const Element& e : lib.elements) {
    const auto it = in.index.find(e.name);
    if (it == in.index.end()) {
      out->push_back({kind, e.name, "absent", std::to_string(e.value)});
      continue;
    }
    if (it->second >= next_in) flush_input_only(it->second + 1);
    const int64_t theirs = in.elements[it->second].value;
    if (theirs != e.value) {
      out->push_back({kind, e.name, std::to_string(theirs), std::to_string(e.value)});
    }
  }
  flush_input_only(in.elements.size());
}

// The first reading, for --against: besides the findings of the group compared, its first unit
// of each kind and how many there are, its errors, and every finding with the kind of its unit.
class AgainstPass : public CheckPass {
 public:
  AgainstPass(const InputPlan& plan, const Selection& sel, size_t compared)
      : CheckPass(plan, sel), compared_(compared) {}

  std::map<std::string, ReadUnit> first;
  std::map<std::string, size_t> count;
  std::vector<std::string> errors;
  bool any_parameter_set = false;
  std::vector<Violation> input_findings;  // of the group compared, in unit order
  std::vector<std::string> kinds;         // the kind of each one's unit

 private:
  void seen(GroupReader::Read& r) override {
    if (index_ != compared_) return;
    ReadUnit& u = r.unit;
    if (!r.same_as && !r.kept) {
      // Not a parameter set: its header is checked here, and its errors known at once.
      const std::vector<Violation> own = header_findings(sel_.codec[index_], u, r.number);
      std::vector<const Violation*> mine;
      for (const Violation& v : own) mine.push_back(&v);
      unit_errors(group_label(plan_.groups[index_]), u, mine, &errors);
      for (const Violation& v : own) {
        // Enough of them to show what is wrong; the rest are not kept.
        if (input_findings.size() < kMaxListedErrors) {
          input_findings.push_back(v);
          kinds.push_back(u.kind);
        }
      }
    }
    any_parameter_set = any_parameter_set || u.parameter_set;
    if (!u.parameter_set) return;
    ++count[u.kind];
    if (first.count(u.kind) == 0 && !r.same_as) first.emplace(u.kind, std::move(u));
  }

  void checked(size_t index, const GroupReader& reader,
               const std::vector<Violation>& found) override {
    if (index != compared_) return;
    const std::string label = group_label(plan_.groups[index]);
    for (size_t k = 0; k < reader.sets().size(); ++k) {
      std::vector<const Violation*> mine;
      for (const Violation& v : found) {
        if (v.unit == reader.numbers()[k]) mine.push_back(&v);
      }
      unit_errors(label, reader.sets()[k], mine, &errors);
    }
    std::vector<Violation> merged;
    std::vector<std::string> merged_kinds;
    size_t a = 0, b = 0;
    auto kind_of = [&](const Violation& v) -> std::string {
      for (size_t k = 0; k < reader.numbers().size(); ++k) {
        if (reader.numbers()[k] == v.unit) return reader.sets()[k].kind;
      }
      return "payload type";
    };
    while (a < found.size() || b < input_findings.size()) {
      if (b == input_findings.size() ||
          (a < found.size() && found[a].unit <= input_findings[b].unit)) {
        merged_kinds.push_back(kind_of(found[a]));
        merged.push_back(found[a++]);
      } else {
        merged_kinds.push_back(kinds[b]);
        merged.push_back(input_findings[b++]);
      }
    }
    input_findings = std::move(merged);
    kinds = std::move(merged_kinds);
  }

  size_t compared_;
};

void print_json(const std::string& name, StreamCodec codec,
                const std::vector<UnitComparison>& units, const std::vector<Difference>& diffs,
                const std::vector<Violation>& findings) {
  JsonWriter w(stdout);
  w.begin_object();
  w.key("input");
  w.string(name);
  w.key("against");
  w.string(stream_codec_name(codec));
  w.key("match");
  w.boolean(diffs.empty());
  w.key("units");
  w.begin_array();
  for (const UnitComparison& c : units) {
    w.begin_object();
    w.key("unit");
    w.string(c.unit);
    w.key("in_input");
    w.boolean(c.in_input);
    w.key("bytes_identical");
    w.boolean(c.bytes_identical);
    w.key("input_size");
    w.number(static_cast<uint64_t>(c.input_size));
    w.key("library_size");
    w.number(static_cast<uint64_t>(c.library_size));
    w.end_object();
  }
  w.end_array();
  w.line(1);
  w.key("differences");
  w.begin_array();
  for (const Difference& d : diffs) {
    w.line(2);
    w.begin_object();
    w.key("unit");
    w.string(d.unit);
    w.key("field");
    w.string(d.field);
    w.key("input");
    w.string(d.input);
    w.key("library");
    w.string(d.library);
    w.end_object();
  }
  w.end_array();
  w.line(1);
  w.key("findings");
  w.begin_array();
  for (const Violation& v : findings) {
    w.line(2);
    write_violation(w, v);
  }
  w.end_array();
  w.end_object();
  w.finish();
}

void print_text(const std::vector<UnitComparison>& units, const std::vector<Difference>& diffs,
                const std::vector<Violation>& findings, const std::vector<std::string>& kinds) {
  size_t width = 0;
  for (const Difference& d : diffs) width = d.field.size() > width ? d.field.size() : width;
  for (const UnitComparison& c : units) {
    size_t n = 0;
    for (const Difference& d : diffs) n += d.unit == c.unit ? 1u : 0u;
    if (!c.in_input) {
      std::printf("%s: not in the input\n", c.unit.c_str());
      continue;
    }
    const std::string fields = n == 0   ? std::string("every field matches")
                               : n == 1 ? std::string("1 field differs")
                                        : std::to_string(n) + " fields differ";
    std::printf("%s: %s; bytes %s (input %zu, library %zu bytes after the start code)%s\n",
                c.unit.c_str(), fields.c_str(), c.bytes_identical ? "identical" : "differ",
                c.input_size, c.library_size,
                c.input_count > 1 ? " (the first of the input's units is compared)" : "");
    for (const Difference& d : diffs) {
      if (d.unit != c.unit) continue;
      std::printf("  %-*s input %s, library %s\n", static_cast<int>(width), d.field.c_str(),
                  d.input.c_str(), d.library.c_str());
    }
  }
  std::printf("%s\n", diffs.empty() ? "match: the input's parameter sets are the library's, field "
                                      "for field"
                                    : "differ");
  for (size_t i = 0; i < findings.size(); ++i) {
    if (findings[i].finding == Finding::kNote) continue;
    std::printf("input %s does not conform: %s\n", kinds[i].c_str(),
                violation_text(findings[i]).c_str());
  }
}

}  // namespace

int run_against(const std::string& name, bool json, const InputFile& data, const InputPlan& plan,
                const Selection& sel, const ParamSetCall& call) {
  const StreamCodec codec = call.codec == Codec::kH264 ? StreamCodec::kH264 : StreamCodec::kHevc;
  auto fail = [&](const std::string& e) {
    std::cerr << "vtparamgen inspect: " << name << ": " << e << "\n";
    return kExitUsage;
  };
  if (!plan.error.empty()) return fail(plan.error);
  if (!sel.error.empty()) return fail(sel.error);
  std::vector<size_t> matching;
  std::string others;
  for (size_t i = 0; i < plan.groups.size(); ++i) {
    if (!sel.chosen[i]) continue;
    if (sel.codec[i] == codec) {
      matching.push_back(i);
    } else if (sel.codec[i] != StreamCodec::kUnknown) {
      others = stream_codec_name(sel.codec[i]);
    }
  }
  if (matching.empty()) {
    if (!others.empty()) {
      return fail("the input holds " + others + " parameter sets, --against asks for " +
                  stream_codec_name(codec));
    }
    return fail(
        "no unit reads as an H.264 SPS or PPS or an HEVC VPS, SPS or PPS; name the codec with "
        "--codec h264|hevc");
  }
  if (matching.size() > 1) {
    std::string which;
    for (size_t i : matching) {
      which += (which.empty() ? "" : ", ") + group_label(plan.groups[i]);
    }
    return fail("--against compares one group of parameter sets, the input has " +
                std::to_string(matching.size()) + " of " + stream_codec_name(codec) + " (" + which +
                "): name one with --pt");
  }
  // Only the group compared is read.
  Selection only = sel;
  for (size_t i = 0; i < only.chosen.size(); ++i) only.chosen[i] = i == matching.front();
  AgainstPass in(plan, only, matching.front());
  data.read_units(&in);
  in.finish();
  if (!in.errors.empty()) {
    for (size_t i = 0; i < in.errors.size() && i < kMaxListedErrors; ++i) fail(in.errors[i]);
    return kExitUsage;
  }
  if (!in.any_parameter_set) {
    return fail(std::string("no ") +
                (codec == StreamCodec::kHevc ? "VPS, SPS or PPS" : "SPS or PPS") + " in the input");
  }
  const std::vector<uint8_t> stream = library_units(call);
  const InputRead lib_in = read_input(stream.data(), stream.size());
  const std::vector<ReadUnit> lib = read_each(codec, lib_in.units);
  const std::vector<checks::Syntax> lib_syntax = group_syntax(codec, lib);

  std::vector<Difference> diffs;
  std::vector<UnitComparison> units;
  for (size_t k = 0; k < lib.size(); ++k) {
    const ReadUnit& l = lib[k];
    UnitComparison c;
    c.unit = l.kind;
    c.library_size = l.nal.size();
    const auto it = in.first.find(l.kind);
    c.input_count = in.count[l.kind];
    if (it == in.first.end()) {
      diffs.push_back({l.kind, "(unit)", "absent", "present"});
    } else {
      const ReadUnit& theirs = it->second;
      c.in_input = true;
      c.input_size = theirs.nal.size();
      c.bytes_identical = theirs.nal == l.nal;
      compare_fields(l.kind, theirs.syntax, lib_syntax[k], &diffs);
    }
    units.push_back(c);
  }

  // The input's own faults are reported beside the differences: a unit may match the library's
  // element for element and still break a rule (or differ and conform).
  const std::vector<Violation>& findings = in.input_findings;
  const bool nonconforming = findings_status(findings) != 0;
  const int status = diffs.empty() && !nonconforming ? 0 : kExitDiffers;
  if (json) {
    print_json(name, codec, units, diffs, findings);
  } else {
    print_text(units, diffs, findings, in.kinds);
  }
  return status;
}

}  // namespace vtptool
