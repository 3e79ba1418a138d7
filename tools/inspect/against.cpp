#include "inspect/against.h"

#include <cstdio>
#include <iostream>
#include <map>

#include "common/commands.h"
#include "common/run_flags.h"
#include "inspect/check.h"
#include "inspect/derived.h"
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
  std::string unit;
  size_t number = kNoUnit;  // the input's unit, or kNoUnit for a unit the input lacks
  std::string field, input, library;
  static constexpr size_t kNoUnit = static_cast<size_t>(-1);
};

// One of the input's different parameter sets (or a unit of the library's the input lacks),
// compared with the library's unit of its kind.
struct UnitComparison {
  std::string unit;
  bool in_input = false;
  size_t number = 0, offset = 0;  // where it stood in its group
  size_t repeats = 0;             // the same unit again later in the input
  bool bytes_identical = false;
  size_t input_size = 0, library_size = 0;
  size_t differences = 0;
};

// What a far end negotiates on, for one SPS of the input (with the PPSs that refer to it) and
// for the library's units: the values an offer and answer carry (profile and level in
// profile-level-id or profile-id and level-id; the picture size against max-fs; the entropy
// coding a decoder of the profile must support).
struct Negotiated {
  size_t number = 0, offset = 0;                          // the input's SPS
  std::string profile[2], level[2], size[2], entropy[2];  // input, library
};

// A unit's derived value of the name given ("profile", "picture size", ...), or "unknown".
std::string derived_value(StreamCodec codec, const ReadUnit& u, const checks::Syntax* sps,
                          const char* name) {
  for (const Derived& d : derive(codec, u, sps)) {
    if (d.name == name) return d.text;
  }
  return "unknown";
}

// HEVC has one entropy coding, CABAC (9.3 of H.265): nothing to negotiate.
constexpr char kHevcEntropy[] = "none to negotiate (HEVC: CABAC only)";
constexpr char kNoPps[] = "no PPS refers to it";

// Element differences in syntax order: the library's elements in their order, each preceded by
// the elements only the input has that come before it in the input.
void compare_fields(const std::string& kind, size_t number, const checks::Syntax& in,
                    const checks::Syntax& lib, std::vector<Difference>* out) {
  size_t next_in = 0;  // input elements before this one are listed
  auto flush_input_only = [&](size_t until) {
    for (; next_in < until; ++next_in) {
      const auto e = in.elements[next_in];
      if (!lib.has(e.name)) {
        out->push_back({kind, number, std::string(e.name), std::to_string(e.value), "absent"});
      }
    }
  };
  for (const auto e : lib.elements) {
    const auto at = in.elements.find(e.name);
    if (!at) {
      out->push_back({kind, number, std::string(e.name), "absent", std::to_string(e.value)});
      continue;
    }
    if (*at >= next_in) flush_input_only(*at + 1);
    const int64_t theirs = in.elements[*at].value;
    if (theirs != e.value) {
      out->push_back(
          {kind, number, std::string(e.name), std::to_string(theirs), std::to_string(e.value)});
    }
  }
  flush_input_only(in.elements.size());
}

// The first reading, for --against: besides the findings of the group compared, its different
// parameter sets (each compared with the library's), how often each repeats, the entropy
// coding of the PPSs that refer to each SPS, its errors, and every finding with the kind of its
// unit.
class AgainstPass : public CheckPass {
 public:
  AgainstPass(const InputPlan& plan, const Selection& sel, size_t compared)
      : CheckPass(plan, sel), compared_(compared) {}

  std::vector<ReadUnit> sets;        // the group's different parameter sets, in the order read
  std::vector<size_t> numbers;       // each one's number in the group
  std::map<size_t, size_t> repeats;  // by number
  std::map<size_t, std::vector<std::string>> entropy;  // by the number of an SPS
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
    const size_t number = r.same_as ? *r.same_as : r.number;
    if (r.same_as) ++repeats[number];
    if (u.set == UnitKind::kSps) {
      sps_held_[u.id] = number;
      // PPSs that came before any SPS of their id refer to the first that comes.
      const auto waiting = pending_.find(u.id);
      if (waiting != pending_.end()) {
        for (const std::string& e : waiting->second) add_entropy(number, e);
        pending_.erase(waiting);
      }
    } else if (u.set == UnitKind::kPps && sel_.codec[index_] == StreamCodec::kH264) {
      // A repeat is not read again: its entropy coding is the one read from the unit it repeats.
      if (!r.same_as) {
        pps_entropy_[number] =
            u.syntax.value_or("entropy_coding_mode_flag", 0) != 0 ? "CABAC" : "CAVLC";
      }
      const auto e = pps_entropy_.find(number);
      if (e == pps_entropy_.end()) return;
      const auto sps = sps_held_.find(u.refers);
      if (sps != sps_held_.end()) {
        add_entropy(sps->second, e->second);
      } else {
        pending_[u.refers].push_back(e->second);
      }
    }
  }

  void add_entropy(size_t sps, const std::string& e) {
    std::vector<std::string>& list = entropy[sps];
    for (const std::string& known : list) {
      if (known == e) return;
    }
    list.push_back(e);
  }

  void checked(size_t index, const GroupReader& reader,
               const std::vector<Violation>& found) override {
    if (index != compared_) return;
    sets = reader.sets();
    numbers = reader.numbers();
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
  std::map<int64_t, size_t> sps_held_;  // the SPS of each id read last, by number
  std::map<size_t, std::string> pps_entropy_;
  std::map<int64_t, std::vector<std::string>> pending_;
};

std::string where(size_t number, size_t offset) {
  return "unit " + std::to_string(number) + " at offset " + std::to_string(offset);
}

// The names of the values that differ, in the table's order; empty when none does.
std::string negotiated_differences(const Negotiated& n) {
  std::string out;
  const std::pair<const char*, const std::string*> rows[] = {{"profile", n.profile},
                                                             {"level", n.level},
                                                             {"picture size", n.size},
                                                             {"entropy coding", n.entropy}};
  for (const auto& [name, v] : rows) {
    // An SPS without a PPS states no entropy coding: nothing to differ in.
    if (v[0] != v[1] && v[0] != kNoPps) out += (out.empty() ? "" : ", ") + std::string(name);
  }
  return out;
}

void print_json(const std::string& name, StreamCodec codec,
                const std::vector<Negotiated>& negotiated, const std::vector<UnitComparison>& units,
                const std::vector<Difference>& diffs, const std::vector<Violation>& findings) {
  JsonWriter w(stdout);
  w.begin_object();
  w.key("input");
  w.string(name);
  w.key("against");
  w.string(stream_codec_name(codec));
  w.key("match");
  w.boolean(diffs.empty());
  w.line(1);
  w.key("negotiated");
  w.begin_array();
  for (const Negotiated& n : negotiated) {
    w.line(2);
    w.begin_object();
    w.key("sps");
    w.number(static_cast<uint64_t>(n.number));
    w.key("offset");
    w.number(static_cast<uint64_t>(n.offset));
    const std::pair<const char*, const std::string*> rows[] = {{"profile", n.profile},
                                                               {"level", n.level},
                                                               {"picture_size", n.size},
                                                               {"entropy_coding", n.entropy}};
    for (const auto& [key, v] : rows) {
      w.key(key);
      w.begin_object();
      w.key("input");
      w.string(v[0]);
      w.key("library");
      w.string(v[1]);
      w.end_object();
    }
    w.key("same");
    w.boolean(negotiated_differences(n).empty());
    w.end_object();
  }
  w.end_array();
  w.line(1);
  w.key("units");
  w.begin_array();
  for (const UnitComparison& c : units) {
    w.line(2);
    w.begin_object();
    w.key("unit");
    w.string(c.unit);
    w.key("in_input");
    w.boolean(c.in_input);
    if (c.in_input) {
      w.key("number");
      w.number(static_cast<uint64_t>(c.number));
      w.key("offset");
      w.number(static_cast<uint64_t>(c.offset));
      w.key("repeats");
      w.number(static_cast<uint64_t>(c.repeats));
    }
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
    w.key("number");
    if (d.number == Difference::kNoUnit) {
      w.null();
    } else {
      w.number(static_cast<uint64_t>(d.number));
    }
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

// The negotiation block of each SPS, then each unit's comparison with its differing fields.
void print_text(const std::vector<Negotiated>& negotiated, const std::vector<UnitComparison>& units,
                const std::vector<Difference>& diffs, const std::vector<Violation>& findings,
                const std::vector<std::string>& kinds) {
  for (const Negotiated& n : negotiated) {
    const std::string head = "the input's SPS " + where(n.number, n.offset);
    const std::pair<const char*, const std::string*> rows[] = {{"profile", n.profile},
                                                               {"level", n.level},
                                                               {"picture size", n.size},
                                                               {"entropy coding", n.entropy}};
    size_t w = head.size();
    for (const auto& row : rows) w = row.second[0].size() > w ? row.second[0].size() : w;
    std::printf("%-16s %-*s  the library's\n", "negotiated on", static_cast<int>(w), head.c_str());
    for (const auto& [name, v] : rows) {
      std::printf("  %-14s %-*s  %s\n", name, static_cast<int>(w), v[0].c_str(), v[1].c_str());
    }
    const std::string differ = negotiated_differences(n);
    std::printf("  %s\n", differ.empty() ? "a far end negotiates the same for both"
                                         : ("a far end negotiates differently: " + differ).c_str());
    std::printf("\n");
  }
  size_t width = 0;
  for (const Difference& d : diffs) width = d.field.size() > width ? d.field.size() : width;
  for (const UnitComparison& c : units) {
    if (!c.in_input) {
      std::printf("%s: not in the input\n", c.unit.c_str());
      continue;
    }
    const size_t n = c.differences;
    const std::string fields = n == 0   ? std::string("every field matches")
                               : n == 1 ? std::string("1 field differs")
                                        : std::to_string(n) + " fields differ";
    const std::string repeated = c.repeats == 0 ? std::string()
                                 : c.repeats == 1
                                     ? std::string(", repeated once")
                                     : ", repeated " + std::to_string(c.repeats) + " times";
    std::printf("%s: %s; bytes %s (input %zu, library %zu bytes after the start code); %s%s\n",
                c.unit.c_str(), fields.c_str(), c.bytes_identical ? "identical" : "differ",
                c.input_size, c.library_size, where(c.number, c.offset).c_str(), repeated.c_str());
    for (const Difference& d : diffs) {
      if (d.unit != c.unit || d.number != c.number) continue;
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
  std::vector<Negotiated> negotiated;
  // The library's units by kind (one of each), and what a far end negotiates on for them.
  std::map<std::string, size_t> lib_of;
  Negotiated lib_values;
  lib_values.entropy[1] = codec == StreamCodec::kHevc ? kHevcEntropy : "none";
  const checks::Syntax* lib_sps = nullptr;
  for (size_t k = 0; k < lib.size(); ++k) {
    lib_of.emplace(lib[k].kind, k);
    if (lib[k].set == UnitKind::kSps) {
      lib_sps = &lib_syntax[k];
      lib_values.profile[1] = derived_value(codec, lib[k], nullptr, "profile");
      lib_values.level[1] = derived_value(codec, lib[k], nullptr, "level");
      lib_values.size[1] = derived_value(codec, lib[k], nullptr, "picture size");
    }
  }
  for (const ReadUnit& l : lib) {
    if (l.set == UnitKind::kPps && codec == StreamCodec::kH264) {
      lib_values.entropy[1] = derived_value(codec, l, lib_sps, "entropy coding");
    }
  }
  // Every different parameter set of the input against the library's unit of its kind.
  std::map<std::string, bool> in_input;
  for (size_t k = 0; k < in.sets.size(); ++k) {
    const ReadUnit& theirs = in.sets[k];
    const auto l = lib_of.find(theirs.kind);
    if (l == lib_of.end()) continue;
    in_input[theirs.kind] = true;
    UnitComparison c;
    c.unit = theirs.kind;
    c.in_input = true;
    c.number = in.numbers[k];
    c.offset = theirs.offset;
    const auto r = in.repeats.find(c.number);
    c.repeats = r == in.repeats.end() ? 0 : r->second;
    c.input_size = theirs.nal.size();
    c.library_size = lib[l->second].nal.size();
    c.bytes_identical = theirs.nal == lib[l->second].nal;
    const size_t before = diffs.size();
    compare_fields(theirs.kind, c.number, theirs.syntax, lib_syntax[l->second], &diffs);
    c.differences = diffs.size() - before;
    units.push_back(c);
    if (theirs.set != UnitKind::kSps) continue;
    Negotiated n = lib_values;
    n.number = c.number;
    n.offset = c.offset;
    n.profile[0] = derived_value(codec, theirs, nullptr, "profile");
    n.level[0] = derived_value(codec, theirs, nullptr, "level");
    n.size[0] = derived_value(codec, theirs, nullptr, "picture size");
    if (codec == StreamCodec::kHevc) {
      n.entropy[0] = kHevcEntropy;
    } else {
      const auto e = in.entropy.find(c.number);
      n.entropy[0] = kNoPps;
      if (e != in.entropy.end()) {
        n.entropy[0].clear();
        for (const std::string& x : e->second)
          n.entropy[0] += (n.entropy[0].empty() ? "" : ", ") + x;
      }
    }
    negotiated.push_back(n);
  }
  for (const ReadUnit& l : lib) {
    if (in_input.count(l.kind) != 0) continue;
    UnitComparison c;
    c.unit = l.kind;
    c.library_size = l.nal.size();
    diffs.push_back({l.kind, Difference::kNoUnit, "(unit)", "absent", "present"});
    units.push_back(c);
  }

  // The input's own faults are reported beside the differences: a unit may match the library's
  // element for element and still break a rule (or differ and conform).
  const std::vector<Violation>& findings = in.input_findings;
  const bool nonconforming = findings_status(findings) != 0;
  const int status = diffs.empty() && !nonconforming ? 0 : kExitDiffers;
  if (json) {
    print_json(name, codec, negotiated, units, diffs, findings);
  } else {
    print_text(negotiated, units, diffs, findings, in.kinds);
  }
  return status;
}

}  // namespace vtptool
