// vtparamgen inspect: the fields of parameter sets from anywhere (a hardware encoder's dump, a
// far end's SDP, a captured stream), and how they differ from what the library writes for a
// call.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "call_options.h"
#include "commands.h"
#include "escape.h"
#include "inspect/check.h"
#include "inspect_fields.h"
#include "inspect_input.h"

namespace vtptool {
namespace {

// Exit status when the compared parameter sets differ in some field.
constexpr int kExitDiffer = 1;

struct InspectOptions {
  std::string input = "-";
  std::string codec = "auto";
  std::string format = "text";
  std::string against;  // h264 or hevc: compare with the library's units for this call
  ParamSetOptions call;
  RunFlags run;
};

// Reads at most kMaxInputBytes + 1 bytes, so that an oversized input is told apart without
// reading all of it.
std::vector<uint8_t> read_all(const std::string& path) {
  std::vector<uint8_t> data;
  std::FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw UsageError{"FILE: cannot open '" + path + "'"};
  uint8_t buf[65536];
  size_t n = 0;
  while (data.size() <= kMaxInputBytes && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    data.insert(data.end(), buf, buf + n);
  }
  const bool failed = std::ferror(f) != 0;
  if (f != stdin) std::fclose(f);
  if (failed) throw UsageError{"FILE: cannot read '" + path + "'"};
  return data;
}

std::string hex_of(const std::vector<uint8_t>& b) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(b.size() * 2);
  for (uint8_t c : b) {
    s += kDigits[c >> 4];
    s += kDigits[c & 15];
  }
  return s;
}

std::string field_value(const Field& f) {
  if (!f.hex) return std::to_string(f.value);
  char b[24];
  std::snprintf(b, sizeof b, "0x%08llx", static_cast<unsigned long long>(f.value));
  return b;
}

struct Inspected {
  InputRead input;
  StreamCodec codec = StreamCodec::kUnknown;
  std::vector<ParsedUnit> units;
  std::vector<Violation> findings;  // what the checker found in `units`, in unit order
};

Inspected inspect_bytes(const std::vector<uint8_t>& data, StreamCodec forced) {
  Inspected r;
  r.input = read_input(data.data(), data.size());
  if (!r.input.error.empty()) return r;
  r.codec = forced != StreamCodec::kUnknown          ? forced
            : r.input.codec != StreamCodec::kUnknown ? r.input.codec
                                                     : guess_codec(r.input.units);
  if (r.codec == StreamCodec::kUnknown) return r;
  r.units = parse_units(r.codec, r.input.units);
  r.findings = check_units(r.codec, r.units);
  return r;
}

// Problems that make the run fail: the input itself, a refused unit, no parameter set.
std::vector<std::string> problems(const Inspected& r) {
  std::vector<std::string> p;
  if (!r.input.error.empty()) {
    p.push_back(r.input.error);
    return p;
  }
  if (r.codec == StreamCodec::kUnknown) {
    p.push_back(
        "no unit reads as an H.264 SPS or PPS or an HEVC VPS, SPS or PPS; name the codec "
        "with --codec h264|hevc");
    return p;
  }
  bool any_parameter_set = false;
  for (size_t i = 0; i < r.units.size(); ++i) {
    const ParsedUnit& u = r.units[i];
    // A parameter set the parser refused is accounted for by the checker: nonconforming, or
    // one of the lines below.
    if (!u.error.empty() && !refusal_explained(r.findings, i)) {
      p.push_back("offset " + std::to_string(u.offset) + ": " + u.kind + " refused: " + u.error);
    }
    any_parameter_set = any_parameter_set || u.parameter_set;
  }
  for (const Violation& v : r.findings) {
    if (v.finding == Finding::kNotReadByParser || v.finding == Finding::kUnreadable) {
      const ParsedUnit& u = r.units[v.unit];
      p.push_back("offset " + std::to_string(u.offset) + ": " + u.kind + " " + v.rule);
    }
  }
  if (!any_parameter_set && p.empty()) {
    p.push_back(std::string("no ") +
                (r.codec == StreamCodec::kHevc ? "VPS, SPS or PPS" : "SPS or PPS") +
                " in the input");
  }
  return p;
}

// The checker's findings for unit `unit`, under the unit's fields.
void print_findings(const std::vector<Violation>& findings, size_t unit) {
  for (const Violation& v : findings) {
    if (v.unit != unit) continue;
    const char* label = v.finding == Finding::kNonconforming ? "does not conform"
                        : v.finding == Finding::kNote        ? "note"
                                                             : "cannot read";
    std::printf("  %s: %s\n", label, violation_text(v).c_str());
  }
}

void print_verdict(const std::vector<Violation>& findings) {
  size_t broken = 0;
  for (const Violation& v : findings) broken += v.finding == Finding::kNonconforming ? 1u : 0u;
  if (broken != 0) {
    std::printf("\ndoes not conform: %zu %s\n", broken, broken == 1 ? "violation" : "violations");
  } else if (findings_status(findings) == kExitUsage) {
    std::printf("\nno violation found, but not every unit was read (see the errors)\n");
  } else {
    std::printf("\nconforms: no rule the checker knows is broken\n");
  }
}

void print_text(const std::string& name, const Inspected& r) {
  std::printf("%s: %s, %s, %zu NAL units\n", name.c_str(), r.input.format.c_str(),
              stream_codec_name(r.codec), r.units.size());
  size_t width = 0;
  for (const ParsedUnit& u : r.units) {
    for (const Field& f : u.fields) width = f.name.size() > width ? f.name.size() : width;
    for (const Derived& d : u.derived) width = d.name.size() > width ? d.name.size() : width;
  }
  const int w = static_cast<int>(width);
  for (size_t i = 0; i < r.units.size(); ++i) {
    const ParsedUnit& u = r.units[i];
    std::printf("\nunit %zu at offset %zu: %s (nal_unit_type %u, %zu bytes after the start code)",
                i, u.offset, u.kind.c_str(), u.nal_unit_type, u.nal.size());
    if (!u.error.empty()) {
      std::printf(": refused: %s\n", u.error.c_str());
    } else if (!u.parameter_set) {
      std::printf(": skipped\n");
    } else {
      std::printf("\n");
      for (const Field& f : u.fields) {
        std::printf("  %-*s %s\n", w, f.name.c_str(), field_value(f).c_str());
      }
      if (!u.derived.empty()) std::printf("  derived:\n");
      for (const Derived& d : u.derived) {
        std::printf("    %-*s %s\n", w - 2, d.name.c_str(), d.text.c_str());
      }
    }
    print_findings(r.findings, i);
  }
  print_verdict(r.findings);
}

void print_json(const std::string& name, const Inspected& r, const std::vector<std::string>& errs) {
  std::printf("{\"input\": %s, \"format\": %s, \"codec\": %s, \"units\": [",
              json_string(name).c_str(), json_string(r.input.format).c_str(),
              json_string(stream_codec_name(r.codec)).c_str());
  for (size_t i = 0; i < r.units.size(); ++i) {
    const ParsedUnit& u = r.units[i];
    std::printf(
        "%s\n  {\"offset\": %zu, \"nal_unit_type\": %u, \"kind\": %s, \"size\": %zu, "
        "\"bytes\": \"%s\", \"parameter_set\": %s",
        i ? "," : "", u.offset, u.nal_unit_type, json_string(u.kind).c_str(), u.nal.size(),
        hex_of(u.nal).c_str(), u.parameter_set ? "true" : "false");
    if (!u.error.empty()) std::printf(", \"error\": %s", json_string(u.error).c_str());
    if (u.ok && u.parameter_set) {
      std::printf(",\n   \"fields\": {");
      for (size_t j = 0; j < u.fields.size(); ++j) {
        std::printf("%s%s: %lld", j ? ", " : "", json_string(u.fields[j].name).c_str(),
                    static_cast<long long>(u.fields[j].value));
      }
      std::printf("},\n   \"derived\": {");
      for (size_t j = 0; j < u.derived.size(); ++j) {
        const Derived& d = u.derived[j];
        std::printf("%s%s: %s", j ? ", " : "", json_string(d.name).c_str(),
                    d.number ? d.text.c_str() : json_string(d.text).c_str());
      }
      std::printf("}");
    }
    std::printf(",\n   \"findings\": [");
    bool first = true;
    for (const Violation& v : r.findings) {
      if (v.unit != i) continue;
      std::printf("%s%s", first ? "" : ", ", violation_json(v).c_str());
      first = false;
    }
    std::printf("]}");
  }
  std::printf("],\n \"conforms\": %s,\n \"errors\": [",
              findings_status(r.findings) == 0 && errs.empty() ? "true" : "false");
  for (size_t i = 0; i < errs.size(); ++i) {
    std::printf("%s%s", i ? ", " : "", json_string(errs[i]).c_str());
  }
  std::printf("]}\n");
}

StreamCodec stream_codec(Codec c) {
  return c == Codec::kH264 ? StreamCodec::kH264 : StreamCodec::kHevc;
}

StreamCodec codec_option(const std::string& text) {
  if (text == "auto") return StreamCodec::kUnknown;
  return stream_codec(parse_codec("--codec", text));
}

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

const ParsedUnit* first_of(const std::vector<ParsedUnit>& units, const std::string& kind,
                           size_t* count) {
  const ParsedUnit* first = nullptr;
  *count = 0;
  for (const ParsedUnit& u : units) {
    if (u.kind != kind || !u.ok) continue;
    if (first == nullptr) first = &u;
    ++*count;
  }
  return first;
}

// Field differences in syntax order: the library's fields in their order, each preceded by the
// fields only the input has that come before it in the input.
void compare_fields(const std::string& kind, const ParsedUnit& in, const ParsedUnit& lib,
                    std::vector<Difference>* out) {
  std::map<std::string, size_t> in_pos, lib_pos;
  for (size_t i = 0; i < in.fields.size(); ++i) in_pos.emplace(in.fields[i].name, i);
  for (size_t i = 0; i < lib.fields.size(); ++i) lib_pos.emplace(lib.fields[i].name, i);
  size_t next_in = 0;  // input fields before this one are listed
  auto flush_input_only = [&](size_t until) {
    for (; next_in < until; ++next_in) {
      const Field& f = in.fields[next_in];
      if (lib_pos.count(f.name) == 0) out->push_back({kind, f.name, field_value(f), "absent"});
    }
  };
  for (const Field& f : lib.fields) {
    const auto it = in_pos.find(f.name);
    if (it == in_pos.end()) {
      out->push_back({kind, f.name, "absent", field_value(f)});
      continue;
    }
    if (it->second >= next_in) flush_input_only(it->second + 1);
    const Field& theirs = in.fields[it->second];
    if (theirs.value != f.value)
      out->push_back({kind, f.name, field_value(theirs), field_value(f)});
  }
  flush_input_only(in.fields.size());
}

int run_against(const InspectOptions& o, const std::string& name, const Inspected& r,
                const ParamSetCall& call) {
  const StreamCodec codec = stream_codec(call.codec);
  const std::vector<std::string> errs = problems(r);
  if (!errs.empty()) {
    for (const std::string& e : errs)
      std::cerr << "vtparamgen inspect: " << name << ": " << e << "\n";
    return kExitUsage;
  }
  if (r.codec != codec) {
    std::cerr << "vtparamgen inspect: " << name << ": the input holds "
              << stream_codec_name(r.codec) << " parameter sets, --against asks for "
              << stream_codec_name(codec) << "\n";
    return kExitUsage;
  }
  const std::vector<uint8_t> stream = library_units(call);
  const InputRead lib_in = read_input(stream.data(), stream.size());
  const std::vector<ParsedUnit> lib = parse_units(codec, lib_in.units);

  std::vector<Difference> diffs;
  std::vector<UnitComparison> units;
  for (const ParsedUnit& l : lib) {
    UnitComparison c;
    c.unit = l.kind;
    c.library_size = l.nal.size();
    const ParsedUnit* in = first_of(r.units, l.kind, &c.input_count);
    if (in == nullptr) {
      diffs.push_back({l.kind, "(unit)", "absent", "present"});
    } else {
      c.in_input = true;
      c.input_size = in->nal.size();
      c.bytes_identical = in->nal == l.nal;
      compare_fields(l.kind, *in, l, &diffs);
    }
    units.push_back(c);
  }

  // The input's own faults are reported beside the differences: a unit may match the library's
  // field for field and still break a rule (or differ and conform).
  const bool nonconforming = findings_status(r.findings) != 0;
  if (o.format == "json") {
    std::printf("{\"input\": %s, \"against\": %s, \"match\": %s, \"units\": [",
                json_string(name).c_str(), json_string(stream_codec_name(codec)).c_str(),
                diffs.empty() ? "true" : "false");
    for (size_t i = 0; i < units.size(); ++i) {
      const UnitComparison& c = units[i];
      std::printf(
          "%s{\"unit\": %s, \"in_input\": %s, \"bytes_identical\": %s, \"input_size\": %zu, "
          "\"library_size\": %zu}",
          i ? ", " : "", json_string(c.unit).c_str(), c.in_input ? "true" : "false",
          c.bytes_identical ? "true" : "false", c.input_size, c.library_size);
    }
    std::printf("],\n \"differences\": [");
    for (size_t i = 0; i < diffs.size(); ++i) {
      const Difference& d = diffs[i];
      std::printf("%s\n  {\"unit\": %s, \"field\": %s, \"input\": %s, \"library\": %s}",
                  i ? "," : "", json_string(d.unit).c_str(), json_string(d.field).c_str(),
                  json_string(d.input).c_str(), json_string(d.library).c_str());
    }
    std::printf("],\n \"findings\": [");
    for (size_t i = 0; i < r.findings.size(); ++i) {
      std::printf("%s\n  %s", i ? "," : "", violation_json(r.findings[i]).c_str());
    }
    std::printf("]}\n");
    return diffs.empty() && !nonconforming ? 0 : kExitDiffer;
  }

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
  for (const Violation& v : r.findings) {
    if (v.finding == Finding::kNote) continue;
    std::printf("input %s does not conform: %s\n", r.units[v.unit].kind.c_str(),
                violation_text(v).c_str());
  }
  return diffs.empty() && !nonconforming ? 0 : kExitDiffer;
}

// What an SDP's profile and level attributes say against the parameter sets it carries: a far
// end negotiates by the attributes and decodes by the parameter sets.
std::vector<std::string> sdp_mismatches(const Inspected& r) {
  std::vector<std::string> out;
  auto field = [&](const char* kind, const char* name) -> const Field* {
    for (const ParsedUnit& u : r.units) {
      if (u.kind != kind || !u.ok) continue;
      for (const Field& f : u.fields) {
        if (f.name == name) return &f;
      }
      return nullptr;
    }
    return nullptr;
  };
  for (const auto& [name, value] : r.input.sdp_params) {
    if (r.codec == StreamCodec::kH264 && name == "profile-level-id") {
      const Field* p = field("SPS", "profile_idc");
      const Field* l = field("SPS", "level_idc");
      if (p == nullptr || l == nullptr) continue;
      unsigned flags = 0;
      for (int i = 0; i < 6; ++i) {
        const Field* c = field("SPS", ("constraint_set" + std::to_string(i) + "_flag").c_str());
        if (c != nullptr && c->value != 0) flags |= 0x80u >> i;
      }
      char sps[8];
      std::snprintf(sps, sizeof sps, "%02x%02x%02x", static_cast<unsigned>(p->value) & 0xFFu, flags,
                    static_cast<unsigned>(l->value) & 0xFFu);
      std::string lower = value;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower != sps) {
        out.push_back("profile-level-id=" + value + " differs from the SPS, which reads " + sps +
                      " (profile_idc, constraint flags, level_idc)");
      }
      continue;
    }
    if (r.codec != StreamCodec::kHevc) continue;
    const char* syntax = name == "profile-space" ? "general_profile_space"
                         : name == "profile-id"  ? "general_profile_idc"
                         : name == "tier-flag"   ? "general_tier_flag"
                         : name == "level-id"    ? "general_level_idc"
                                                 : nullptr;
    if (syntax == nullptr) continue;
    const Field* f = field("SPS", syntax);
    if (f != nullptr && value != std::to_string(f->value)) {
      out.push_back(name + "=" + value + " differs from the SPS's " + syntax + " " +
                    std::to_string(f->value));
    }
  }
  return out;
}

int run_inspect(const InspectOptions& o) {
  if (o.format != "text" && o.format != "json") {
    throw UsageError{"--format: expected text or json, got '" + o.format + "'"};
  }
  const StreamCodec forced = codec_option(o.codec);
  if (!o.against.empty()) {
    // The call is read (and warned about) before the input, as h264 and hevc do.
    Warnings warnings("inspect");
    const ParamSetCall call =
        resolve_paramset_call(o.call, parse_codec("--against", o.against), &warnings);
    if (warnings.fail_if_strict(o.run)) return kExitUsage;
    warnings.print();
    const std::vector<uint8_t> data = read_all(o.input);
    return run_against(o, o.input == "-" ? "standard input" : o.input, inspect_bytes(data, forced),
                       call);
  }
  const std::vector<uint8_t> data = read_all(o.input);
  const std::string name = o.input == "-" ? "standard input" : o.input;
  const Inspected r = inspect_bytes(data, forced);
  Warnings warnings("inspect");
  for (const std::string& w : sdp_mismatches(r)) warnings.add(name + ": " + w);
  if (warnings.fail_if_strict(o.run)) return kExitUsage;
  warnings.print();
  const std::vector<std::string> errs = problems(r);
  if (o.format == "json") {
    print_json(name, r, errs);
  } else if (r.input.error.empty()) {
    print_text(name, r);
  }
  for (const std::string& e : errs)
    std::cerr << "vtparamgen inspect: " << name << ": " << e << "\n";
  return errs.empty() ? findings_status(r.findings) : kExitUsage;
}

}  // namespace

Command add_inspect_command(CLI::App& app) {
  auto o = std::make_shared<InspectOptions>();
  CLI::App* cmd = app.add_subcommand(
      "inspect",
      "print the fields of H.264/HEVC parameter sets (Annex B, hex, base64, SDP a=fmtp), or "
      "compare them with the library's for a call");
  cmd->add_option("FILE", o->input, "input file, or - for standard input")->capture_default_str();
  cmd->add_option("--codec", o->codec, "auto, h264 or hevc")->capture_default_str();
  cmd->add_option("--format", o->format, "text or json")->capture_default_str();
  cmd->add_option("--against", o->against,
                  "h264 or hevc: print only the fields that differ from the library's parameter "
                  "sets for the call that the options below describe; exit 1 when any differ");
  add_paramset_options(cmd, &o->call, std::nullopt);
  add_run_flags(cmd, &o->run);
  cmd->footer(
      "Every unit is checked against the semantics and limits of its standard; each violation "
      "names its elements, their values, the rule and its clause. Exit status: 0 every "
      "parameter set read and conforming (with --against: and every field matches), 1 read, and "
      "some unit does not conform (with --against: or some field differs, or a unit is "
      "missing), 2 an unreadable input or a unit that cannot be read (also one the parser "
      "refuses although the standard allows it), a bad argument, or a warning under --strict.");
  return {cmd, [o]() { return run_inspect(*o); }};
}

}  // namespace vtptool
