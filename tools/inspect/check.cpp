#include "inspect/check.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "common/h264_facts.h"
#include "common/hevc_facts.h"
#include "escape.h"
#include "inspect/rules.h"
#include "inspect/syntax.h"

namespace vtptool {
namespace {

using checks::Issue;
using checks::Reader;
using checks::Syntax;

enum class Kind { kOther, kVps, kSps, kPps };

// How the findings about a unit the parser did not read begin.
constexpr std::string_view kNotRead = "not read by the parser";

struct Unit {
  Kind kind = Kind::kOther;
  Syntax syntax;
  std::vector<Issue> issues;
  int64_t id = -1;      // its own parameter set id
  int64_t refers = -1;  // the id of the SPS (of a PPS) or VPS (of an HEVC SPS) it refers to
  std::optional<size_t> target;  // the unit it refers to, when the group has one
  size_t read_issues = 0;        // issues[0 .. read_issues) were found reading the unit itself
};

Kind kind_of(StreamCodec codec, unsigned type) {
  if (codec == StreamCodec::kH264) {
    return type == kH264NalSps ? Kind::kSps : type == kH264NalPps ? Kind::kPps : Kind::kOther;
  }
  return type == kHevcNalVps   ? Kind::kVps
         : type == kHevcNalSps ? Kind::kSps
         : type == kHevcNalPps ? Kind::kPps
                               : Kind::kOther;
}

const char* syntax_clause(StreamCodec codec, Kind kind) {
  if (codec == StreamCodec::kH264) return kind == Kind::kSps ? "7.3.2.1.1" : "7.3.2.2";
  return kind == Kind::kVps ? "7.3.2.1" : kind == Kind::kSps ? "7.3.2.2.1" : "7.3.2.3.1";
}

const char* kind_name(Kind kind) {
  return kind == Kind::kVps ? "VPS" : kind == Kind::kSps ? "SPS" : "PPS";
}

// forbidden_zero_bit, nal_ref_idc (H.264), nuh_temporal_id_plus1 (HEVC).
void header(StreamCodec codec, const std::vector<uint8_t>& nal, Kind kind,
            std::vector<Issue>* out) {
  if (nal.empty()) return;
  const char* clause = codec == StreamCodec::kH264 ? "7.4.1" : "7.4.2.2";
  if ((nal[0] & 0x80u) != 0) {
    checks::fail(out, {{"forbidden_zero_bit", 1}}, "forbidden_zero_bit shall be 0", clause);
  }
  if (codec == StreamCodec::kH264) {
    const int64_t ref_idc = (nal[0] >> 5) & 3;
    if (kind != Kind::kOther && ref_idc == 0) {
      checks::fail(out, {{"nal_ref_idc", 0}, {"nal_unit_type", nal[0] & 0x1f}},
                   "nal_ref_idc shall not be 0 for a sequence or picture parameter set", clause);
    }
    return;
  }
  if (nal.size() < 2) return;
  const int64_t tid_plus1 = nal[1] & 7;
  if (tid_plus1 == 0) {
    checks::fail(out, {{"nuh_temporal_id_plus1", 0}}, "nuh_temporal_id_plus1 shall not be 0",
                 clause);
  } else if ((kind == Kind::kVps || kind == Kind::kSps) && tid_plus1 != 1) {
    checks::fail(out, {{"TemporalId", tid_plus1 - 1}, {"nal_unit_type", (nal[0] >> 1) & 0x3f}},
                 "TemporalId shall be 0 for a VPS or an SPS", clause);
  }
}

void read(StreamCodec codec, const ParsedUnit& pu, Unit* u, const Syntax* referred) {
  const size_t header_bytes = codec == StreamCodec::kH264 ? 1 : 2;
  const char* clause = codec == StreamCodec::kH264 ? "7.4.1" : "7.4.2.1";
  Reader r(checks::rbsp_of(pu.nal, header_bytes, clause, &u->issues), &u->syntax, &u->issues);
  if (codec == StreamCodec::kH264) {
    if (u->kind == Kind::kSps) checks::read_h264_sps(r);
    if (u->kind == Kind::kPps) checks::read_h264_pps(r, referred);
  } else {
    if (u->kind == Kind::kVps) checks::read_hevc_vps(r);
    if (u->kind == Kind::kSps) checks::read_hevc_sps(r);
    if (u->kind == Kind::kPps) checks::read_hevc_pps(r, referred);
  }
}

// The ids a parameter set has and refers to, as far as it was read.
void ids(StreamCodec codec, Unit* u) {
  const Syntax& s = u->syntax;
  if (codec == StreamCodec::kH264) {
    if (u->kind == Kind::kSps) u->id = s.value_or("seq_parameter_set_id", -1);
    if (u->kind == Kind::kPps) {
      u->id = s.value_or("pic_parameter_set_id", -1);
      u->refers = s.value_or("seq_parameter_set_id", -1);
    }
    return;
  }
  if (u->kind == Kind::kVps) u->id = s.value_or("vps_video_parameter_set_id", -1);
  if (u->kind == Kind::kSps) {
    u->id = s.value_or("sps_seq_parameter_set_id", -1);
    u->refers = s.value_or("sps_video_parameter_set_id", -1);
  }
  if (u->kind == Kind::kPps) {
    u->id = s.value_or("pps_pic_parameter_set_id", -1);
    u->refers = s.value_or("pps_seq_parameter_set_id", -1);
  }
}

// The unit of `kind` with `id` that unit `i` refers to: the last one before it, else the first
// after it (parameter sets may come in any order before the slices that use them).
std::optional<size_t> find_referred(const std::vector<Unit>& units, size_t i, Kind kind,
                                    int64_t id) {
  if (id < 0) return std::nullopt;
  for (size_t k = i; k-- > 0;) {
    if (units[k].kind == kind && units[k].id == id) return k;
  }
  for (size_t k = i + 1; k < units.size(); ++k) {
    if (units[k].kind == kind && units[k].id == id) return k;
  }
  return std::nullopt;
}

// A PPS, read first with no SPS, is read again with its SPS (its syntax and ranges depend on it).
void reread_with(StreamCodec codec, const ParsedUnit& pu, Unit* u, const Syntax& referred) {
  Unit again;
  again.kind = u->kind;
  header(codec, pu.nal, u->kind, &again.issues);
  read(codec, pu, &again, &referred);
  again.id = u->id;
  again.refers = u->refers;
  *u = std::move(again);
}

bool has_nonconformance(const std::vector<Issue>& issues, size_t count) {
  for (size_t i = 0; i < count && i < issues.size(); ++i) {
    if (issues[i].finding == Finding::kNonconforming) return true;
  }
  return false;
}

// Reads every parameter set of the group with the checker's own reader, a PPS with its SPS.
std::vector<Unit> read_all(StreamCodec codec, const std::vector<ParsedUnit>& parsed) {
  std::vector<Unit> units(parsed.size());
  if (codec == StreamCodec::kUnknown) return units;
  // VPSs and SPSs first, as PPSs depend on them; then the PPSs, each with its SPS.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < parsed.size(); ++i) {
      const ParsedUnit& pu = parsed[i];
      Unit& u = units[i];
      if (pu.nal.empty() || (codec == StreamCodec::kHevc && pu.nal.size() < 2)) continue;
      const Kind kind = kind_of(codec, pu.nal_unit_type);
      if ((kind == Kind::kPps) != (pass == 1)) continue;
      u.kind = kind;
      header(codec, pu.nal, kind, &u.issues);
      if (kind == Kind::kOther) continue;
      read(codec, pu, &u, nullptr);
      ids(codec, &u);
      if (kind == Kind::kPps) {
        const std::optional<size_t> sps = find_referred(units, i, Kind::kSps, u.refers);
        if (sps) reread_with(codec, pu, &u, units[*sps].syntax);
        u.target = sps;
      }
      u.read_issues = u.issues.size();
    }
  }
  return units;
}

}  // namespace

std::vector<checks::Syntax> read_units(StreamCodec codec, const std::vector<ParsedUnit>& parsed) {
  std::vector<checks::Syntax> out;
  for (Unit& u : read_all(codec, parsed)) out.push_back(std::move(u.syntax));
  return out;
}

std::vector<Violation> check_units(StreamCodec codec, const std::vector<ParsedUnit>& parsed) {
  std::vector<Unit> units = read_all(codec, parsed);
  // Rules of each unit, and across units.
  for (size_t i = 0; i < units.size(); ++i) {
    Unit& u = units[i];
    std::vector<Issue>* out = &u.issues;
    if (u.kind == Kind::kSps && codec == StreamCodec::kHevc) {
      u.target = find_referred(units, i, Kind::kVps, u.refers);
      if (!u.target) {
        checks::fail(out, {{"sps_video_parameter_set_id", u.refers}},
                     "the SPS refers to a VPS that is not in the input", "7.4.3.2.1");
      }
    }
    bool missing_reference = false;  // explains a parser's refusal (BROKEN_LINK)
    if (u.kind == Kind::kPps && !u.target && u.refers >= 0) {
      missing_reference = true;
      checks::fail(
          out,
          {{codec == StreamCodec::kH264 ? "seq_parameter_set_id" : "pps_seq_parameter_set_id",
            u.refers}},
          "the PPS refers to an SPS that is not in the input",
          codec == StreamCodec::kH264 ? "7.4.2.2" : "7.4.3.3.1");
    }
    if (codec == StreamCodec::kH264) {
      if (u.kind == Kind::kSps) {
        checks::h264_sps_rules(u.syntax, out);
        checks::h264_profile_rules(u.syntax, out);
        checks::h264_level_rules(u.syntax, out);
      }
      if (u.kind == Kind::kPps && u.target)
        checks::h264_pps_rules(u.syntax, units[*u.target].syntax, out);
    } else {
      if (u.kind == Kind::kVps) {
        checks::hevc_vps_rules(u.syntax, out);
        checks::hevc_hrd_rules(u.syntax, out);
      }
      if (u.kind == Kind::kSps) {
        checks::hevc_sps_rules(u.syntax, out);
        if (u.target) checks::hevc_sps_vps_rules(u.syntax, units[*u.target].syntax, out);
        checks::hevc_profile_rules(u.syntax, out);
        checks::hevc_level_rules(u.syntax, out);
        checks::hevc_hrd_rules(u.syntax, out);
      }
      if (u.kind == Kind::kPps && u.target)
        checks::hevc_pps_rules(u.syntax, units[*u.target].syntax, out);
    }
    // How far the unit was read, and what the parser made of it.
    const ParsedUnit& pu = parsed[i];
    const bool refused = pu.parameter_set && !pu.ok;
    if (u.kind == Kind::kOther) continue;
    if (refused) {
      // Refused for, or at least with, a fault found in the unit itself (what other units say
      // of it does not tell why the parser refused it).
      if (has_nonconformance(u.issues, u.read_issues) || missing_reference) continue;
      Issue why;
      if (u.syntax.complete && u.target && parsed[*u.target].parameter_set &&
          !parsed[*u.target].ok) {
        // A PPS (or SPS) whose own SPS (or VPS) the parser refused: that unit's findings say why.
        why.finding = Finding::kNote;
        why.rule = std::string(kNotRead) + ", which did not read the " +
                   std::string(kind_name(units[*u.target].kind)) + " it refers to (unit " +
                   std::to_string(*u.target) + "): " + pu.error;
      } else if (u.syntax.complete) {
        why.finding = Finding::kNotReadByParser;
        why.rule = std::string(kNotRead) + ": " + pu.error +
                   "; every element the checker reads in it is within the standard's ranges";
      } else {
        why.finding = Finding::kUnreadable;
        why.rule = "refused: " + pu.error;
        if (!u.syntax.ended_inside.empty()) {
          why.rule += "; the unit ends inside " + u.syntax.ended_inside;
        } else if (!u.syntax.not_followed.empty()) {
          why.rule += "; it carries " + u.syntax.not_followed + ", which the checker does not read";
        }
      }
      u.issues.push_back(std::move(why));
    } else if (!u.syntax.complete) {
      if (!u.syntax.ended_inside.empty()) {
        checks::fail(out, {},
                     std::string("the RBSP ends inside ") + u.syntax.ended_inside + ": the " +
                         kind_name(u.kind) + " syntax is incomplete",
                     syntax_clause(codec, u.kind));
      } else if (!u.syntax.not_followed.empty()) {
        out->push_back({Finding::kNote,
                        {},
                        "the checker does not read " + u.syntax.not_followed +
                            ": what follows it is not checked",
                        syntax_clause(codec, u.kind)});
      }
    }
  }
  std::vector<Violation> found;
  for (size_t i = 0; i < units.size(); ++i) {
    for (Issue& is : units[i].issues) {
      found.push_back(
          {i, is.finding, std::move(is.elements), std::move(is.rule), std::move(is.clause)});
    }
  }
  return found;
}

int findings_status(const std::vector<Violation>& findings) {
  int status = 0;
  for (const Violation& v : findings) {
    if (v.finding == Finding::kNotReadByParser || v.finding == Finding::kUnreadable) return 2;
    if (v.finding == Finding::kNonconforming) status = 1;
  }
  return status;
}

bool refusal_explained(const std::vector<Violation>& findings, size_t unit) {
  for (const Violation& v : findings) {
    if (v.unit != unit) continue;
    // A note explains a refusal only when it says the unit was not read (its SPS or VPS was not).
    if (v.finding != Finding::kNote || v.rule.compare(0, kNotRead.size(), kNotRead) == 0) {
      return true;
    }
  }
  return false;
}

const char* finding_name(Finding f) {
  switch (f) {
    case Finding::kNonconforming:
      return "nonconforming";
    case Finding::kNotReadByParser:
      return "not read by the parser";
    case Finding::kUnreadable:
      return "unreadable";
    case Finding::kNote:
      return "note";
  }
  return "nonconforming";
}

std::string violation_text(const Violation& v) {
  std::string s;
  for (size_t i = 0; i < v.elements.size(); ++i) {
    const Element& e = v.elements[i];
    s += (i ? ", " : "") + e.name + " " + (e.text.empty() ? std::to_string(e.value) : e.text);
  }
  if (!s.empty()) s += ": ";
  s += v.rule;
  if (!v.clause.empty()) s += " (" + v.clause + ")";
  return s;
}

std::string violation_json(const Violation& v) {
  std::string s = "{\"finding\": " + json_string(finding_name(v.finding)) + ", \"elements\": {";
  for (size_t i = 0; i < v.elements.size(); ++i) {
    const Element& e = v.elements[i];
    s += (i ? ", " : "") + json_string(e.name) + ": " +
         (e.text.empty() ? std::to_string(e.value) : json_string(e.text));
  }
  s += "}, \"rule\": " + json_string(v.rule) + ", \"clause\": " + json_string(v.clause) + "}";
  return s;
}

}  // namespace vtptool
