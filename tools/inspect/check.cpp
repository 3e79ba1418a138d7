#include "inspect/check.h"

#include <optional>
#include <utility>

#include "inspect/rules.h"
#include "inspect/syntax.h"

namespace vtptool {
namespace {

using checks::Issue;
using checks::Syntax;

// forbidden_zero_bit, nal_ref_idc (H.264), nuh_temporal_id_plus1 (HEVC).
void header(StreamCodec codec, const std::vector<uint8_t>& nal, UnitKind kind,
            std::vector<Issue>* out) {
  if (nal.empty()) return;
  const char* clause = codec == StreamCodec::kH264 ? "7.4.1" : "7.4.2.2";
  if ((nal[0] & 0x80u) != 0) {
    checks::fail(out, {{"forbidden_zero_bit", 1}}, "forbidden_zero_bit shall be 0", clause);
  }
  if (codec == StreamCodec::kH264) {
    const int64_t ref_idc = (nal[0] >> 5) & 3;
    if (kind != UnitKind::kOther && ref_idc == 0) {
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
  } else if ((kind == UnitKind::kVps || kind == UnitKind::kSps) && tid_plus1 != 1) {
    checks::fail(out, {{"TemporalId", tid_plus1 - 1}, {"nal_unit_type", (nal[0] >> 1) & 0x3f}},
                 "TemporalId shall be 0 for a VPS or an SPS", clause);
  }
}

struct Unit {
  const ReadUnit* in = nullptr;
  checks::Syntax syntax;  // as read, or (a PPS) read again with its SPS
  std::vector<Issue> issues;
  std::optional<size_t> target;  // the unit it refers to, when the group has one
};

// The units of a group, without copies of them.
using Units = std::vector<const ReadUnit*>;

long referred(const Units& units, size_t i, UnitKind kind, int64_t id) {
  if (id < 0) return -1;
  for (size_t k = i; k-- > 0;) {
    if (units[k]->set == kind && units[k]->id == id) return static_cast<long>(k);
  }
  for (size_t k = i + 1; k < units.size(); ++k) {
    if (units[k]->set == kind && units[k]->id == id) return static_cast<long>(k);
  }
  return -1;
}

Units pointers(const std::vector<ReadUnit>& read) {
  Units out;
  out.reserve(read.size());
  for (const ReadUnit& u : read) out.push_back(&u);
  return out;
}

// Every unit of the group with its header checked, a PPS read again with its SPS.
std::vector<Unit> read_all(StreamCodec codec, const Units& read) {
  std::vector<Unit> units(read.size());
  for (size_t i = 0; i < read.size(); ++i) units[i].in = read[i];
  if (codec == StreamCodec::kUnknown) return units;
  for (size_t i = 0; i < units.size(); ++i) {
    Unit& u = units[i];
    if (!u.in->error.empty()) continue;
    header(codec, u.in->nal, u.in->set, &u.issues);
    if (u.in->set == UnitKind::kPps) {
      const long sps = referred(read, i, UnitKind::kSps, u.in->refers);
      if (sps >= 0) u.target = static_cast<size_t>(sps);
    }
    if (!u.target) {
      u.syntax = u.in->syntax;
      u.issues.insert(u.issues.end(), u.in->issues.begin(), u.in->issues.end());
      continue;
    }
    ReadUnit again = *u.in;  // a PPS: small
    reread_with(codec, read[*u.target]->syntax, &again);
    u.syntax = std::move(again.syntax);
    for (Issue& is : again.issues) u.issues.push_back(std::move(is));
  }
  return units;
}

std::vector<Violation> check_all(StreamCodec codec, const Units& read);

}  // namespace

long referred_unit(const std::vector<ReadUnit>& units, size_t i, UnitKind kind, int64_t id) {
  return referred(pointers(units), i, kind, id);
}

std::vector<checks::Syntax> group_syntax(StreamCodec codec, const std::vector<ReadUnit>& read) {
  std::vector<checks::Syntax> out;
  for (Unit& u : read_all(codec, pointers(read))) out.push_back(std::move(u.syntax));
  return out;
}

std::vector<Violation> check_units(StreamCodec codec, const std::vector<ReadUnit>& read) {
  return check_all(codec, pointers(read));
}

std::vector<Violation> check_unit(StreamCodec codec, const ReadUnit& unit) {
  return check_all(codec, {&unit});
}

namespace {

std::vector<Violation> check_all(StreamCodec codec, const Units& read) {
  std::vector<Unit> units = read_all(codec, read);
  // Rules of each unit, and across units.
  for (size_t i = 0; i < units.size(); ++i) {
    Unit& u = units[i];
    std::vector<Issue>* out = &u.issues;
    const UnitKind kind = u.in->set;
    if (!u.in->error.empty()) {
      out->push_back({Finding::kUnreadable, {}, u.in->error, ""});
      continue;
    }
    if (kind == UnitKind::kOther) continue;
    if (kind == UnitKind::kSps && codec == StreamCodec::kHevc) {
      const long vps = referred(read, i, UnitKind::kVps, u.in->refers);
      if (vps >= 0) u.target = static_cast<size_t>(vps);
      if (!u.target) {
        checks::fail(out, {{"sps_video_parameter_set_id", u.in->refers}},
                     "the SPS refers to a VPS that is not in the input", "7.4.3.2.1");
      }
    }
    if (kind == UnitKind::kPps && !u.target && u.in->refers >= 0) {
      checks::fail(
          out,
          {{codec == StreamCodec::kH264 ? "seq_parameter_set_id" : "pps_seq_parameter_set_id",
            u.in->refers}},
          "the PPS refers to an SPS that is not in the input",
          codec == StreamCodec::kH264 ? "7.4.2.2" : "7.4.3.3.1");
    }
    const Syntax& s = u.syntax;
    if (codec == StreamCodec::kH264) {
      if (kind == UnitKind::kSps) {
        checks::h264_sps_rules(s, out);
        checks::h264_profile_rules(s, out);
        checks::h264_level_rules(s, out);
      }
      if (kind == UnitKind::kPps && u.target)
        checks::h264_pps_rules(s, units[*u.target].syntax, out);
    } else {
      if (kind == UnitKind::kVps) {
        checks::hevc_vps_rules(s, out);
        checks::hevc_hrd_rules(s, out);
      }
      if (kind == UnitKind::kSps) {
        checks::hevc_sps_rules(s, out);
        if (u.target) checks::hevc_sps_vps_rules(s, units[*u.target].syntax, out);
        checks::hevc_profile_rules(s, out);
        checks::hevc_level_rules(s, out);
        checks::hevc_hrd_rules(s, out);
      }
      if (kind == UnitKind::kPps && u.target)
        checks::hevc_pps_rules(s, units[*u.target].syntax, out);
    }
    // How far the unit was read: bits that end inside the syntax leave it unread; an extension
    // the checker does not follow leaves the rest unchecked.
    if (s.complete) continue;
    if (!s.ended_inside.empty()) {
      out->push_back({Finding::kUnreadable,
                      {},
                      std::string("the RBSP ends inside ") + s.ended_inside + ": the " +
                          kind_name(kind) + " syntax is incomplete",
                      syntax_clause(codec, kind)});
    } else if (!s.not_followed.empty()) {
      out->push_back(
          {Finding::kNote,
           {},
           "the checker does not read " + s.not_followed + ": what follows it is not checked",
           syntax_clause(codec, kind)});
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

}  // namespace

int findings_status(const std::vector<Violation>& findings) {
  int status = 0;
  for (const Violation& v : findings) {
    if (v.finding == Finding::kUnreadable) return 2;
    if (v.finding == Finding::kNonconforming) status = 1;
  }
  return status;
}

const char* finding_name(Finding f) {
  switch (f) {
    case Finding::kNonconforming:
      return "nonconforming";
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

}  // namespace vtptool
