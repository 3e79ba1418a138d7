// vtparamgen inspect: the fields of parameter sets from anywhere (a hardware encoder's dump, a
// far end's offer, GStreamer caps, an MP4 sample entry's record, a captured stream), grouped by
// payload type, what they break of the standards, and how they differ from what the library
// writes for a call.
//
// The input is read twice after it is planned (input.h): the first reading checks each
// group's parameter sets (the checker needs a group's every set at once: a PPS may come before
// its SPS) and keeps only the findings; the second lists the units one at a time with their
// findings. Either keeps one group's different parameter sets at a time, never the input's
// every unit.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "call_options.h"
#include "commands.h"
#include "common/h264_facts.h"
#include "common/hevc_facts.h"
#include "escape.h"
#include "inspect/check.h"
#include "inspect/fields.h"
#include "inspect/input.h"
#include "inspect/offer_check.h"
#include "inspect/slices.h"

namespace vtptool {
namespace {

// Exit status when what was read breaks a rule of the standards, or (with --against) differs
// from the library's units in some field.
constexpr int kExitNonconforming = 1;

// Different parameter sets kept per group for the checks across units.
constexpr size_t kMaxKeptParameterSets = 1024;
// Findings kept from the first reading for the second, over the whole input.
constexpr size_t kMaxKeptFindings = 65536;
// Error lines listed; the rest are counted.
constexpr size_t kMaxListedErrors = 100;

struct InspectOptions {
  std::string input = "-";
  std::string codec = "auto";
  std::string format = "text";
  std::optional<std::string> pt;  // --pt: the payload type to read
  std::string against;            // h264 or hevc: compare with the library's units for this call
  bool slices = false;            // --slices: every slice header field by field
  std::string sdp;                // --sdp: the offer or answer of a capture's RTP streams
  ParamSetOptions call;
  RunFlags run;
};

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

StreamCodec stream_codec(Codec c) {
  return c == Codec::kH264 ? StreamCodec::kH264 : StreamCodec::kHevc;
}

StreamCodec codec_option(const std::string& text) {
  if (text == "auto") return StreamCodec::kUnknown;
  return stream_codec(parse_codec("--codec", text));
}

std::optional<int> pt_option(const std::optional<std::string>& given) {
  if (!given) return std::nullopt;
  const std::string& text = *given;
  const char* what = "an RTP payload type, 0 to 127";
  const uint32_t v = number_option("--pt", text, what);
  if (v > 127) {
    throw UsageError{std::string("--pt: expected ") + what + " (" + kNumberForm + "), got '" +
                     text + "'"};
  }
  return static_cast<int>(v);
}

// How a group is named in the output and in its errors; empty for a plain stream.
std::string group_label(const InputGroup& g) {
  const std::string line = g.line > 0 ? "line " + std::to_string(g.line) : std::string();
  if (g.source == "avcC" || g.source == "hvcC") {
    return g.source + " record" + (line.empty() ? "" : " (" + line + ")");
  }
  if (g.payload_type >= 0) {
    return "payload type " + std::to_string(g.payload_type) + " (" + g.source +
           (line.empty() ? "" : ", " + line) + ")";
  }
  if (g.source == "caps") return "caps (" + line + ")";
  return g.source;
}

// "1 NAL unit", "2 NAL units".
std::string nal_units(size_t n) {
  return std::to_string(n) + (n == 1 ? " NAL unit" : " NAL units");
}

std::string labelled(const std::string& label, const std::string& text) {
  return label.empty() ? text : label + ": " + text;
}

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

Selection select_groups(const InputPlan& plan, StreamCodec forced, std::optional<int> pt) {
  Selection s;
  bool any_pt = false, h264 = false, hevc = false;
  std::string pts;
  std::set<int> listed_pts;
  for (const InputGroup& g : plan.groups) {
    StreamCodec c = g.codec;
    if (c == StreamCodec::kUnknown && forced != StreamCodec::kUnknown) c = forced;
    if (c == StreamCodec::kUnknown) {
      const CodecGuess guess = guess_codec_of(g);
      c = guess.codec;
      if (guess.close) {
        s.notes.push_back(labelled(group_label(g), std::string("read as ") + stream_codec_name(c) +
                                                       ", a close guess (" + guess.why +
                                                       "); --codec names the codec"));
      }
    }
    bool chosen =
        forced == StreamCodec::kUnknown || g.codec == StreamCodec::kUnknown || g.codec == forced;
    if (g.payload_type >= 0) {
      any_pt = true;
      // Each number once, though several media descriptions may use it.
      if (listed_pts.insert(g.payload_type).second) {
        pts += (pts.empty() ? "" : ", ") + std::to_string(g.payload_type);
      }
    }
    if (pt && g.payload_type != *pt) chosen = false;
    s.codec.push_back(c);
    s.chosen.push_back(chosen);
    if (!chosen) continue;
    ++s.groups;
    s.units += g.units;
    s.all_with_pt = s.all_with_pt && g.payload_type >= 0;
    h264 = h264 || c == StreamCodec::kH264;
    hevc = hevc || c == StreamCodec::kHevc;
  }
  s.codecs = h264 && hevc ? "h264+hevc" : h264 ? "h264" : hevc ? "hevc" : "unknown";
  if (!plan.error.empty() || s.groups > 0) return s;
  if (pt && !any_pt) {
    s.error =
        "--pt " + std::to_string(*pt) + ": the input (" + plan.format + ") has no payload types";
  } else if (pt) {
    s.error = "--pt " + std::to_string(*pt) + ": no payload type " + std::to_string(*pt) +
              (forced != StreamCodec::kUnknown ? std::string(" of ") + stream_codec_name(forced)
                                               : std::string()) +
              " in the input (it has " + pts + ")";
  } else {
    s.error = std::string("--codec ") + stream_codec_name(forced) + ": no " +
              stream_codec_name(forced) + " parameter sets in the input";
  }
  return s;
}

uint64_t hash_of(const std::vector<uint8_t>& b) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (uint8_t c : b) h = (h ^ c) * 1099511628211ull;
  return h;
}

bool same_reading(const ParsedUnit& a, const ParsedUnit& b) {
  if (a.ok != b.ok || a.error != b.error || a.fields.size() != b.fields.size() ||
      a.derived.size() != b.derived.size()) {
    return false;
  }
  for (size_t i = 0; i < a.fields.size(); ++i) {
    if (a.fields[i].name != b.fields[i].name || a.fields[i].value != b.fields[i].value) {
      return false;
    }
  }
  for (size_t i = 0; i < a.derived.size(); ++i) {
    if (a.derived[i].name != b.derived[i].name || a.derived[i].text != b.derived[i].text) {
      return false;
    }
  }
  return true;
}

// ---- Reading a group ------------------------------------------------------------------------

// The units of one group, read one at a time with the group's own parser (so that a PPS finds
// only an SPS of its group). A parameter set whose bytes and reading repeat an earlier one of
// the group is a repeat of that one; only the different ones are kept, for the checker. Both
// readings of the input read each group alike, so a unit has the same number in both.
class GroupReader {
 public:
  struct Read {
    ParsedUnit unit;                // a repeat that was not parsed again has no fields
    size_t number = 0;              // the unit's number in its group
    std::optional<size_t> same_as;  // a repeat: the number of the unit it repeats
    bool kept = false;              // a VPS, SPS or PPS by its header, kept for the checker
  };

  explicit GroupReader(StreamCodec codec) : codec_(codec), parser_(codec) {}

  // Reads the next unit of the group; false when it would be one different parameter set more
  // than are kept (then `error` says so).
  bool read(InputUnit&& in, Read* out) {
    out->number = read_;
    const bool maybe_set = header_says_parameter_set(in.nal);
    const uint64_t h = maybe_set ? hash_of(in.nal) : 0;
    if (maybe_set) {
      // A repeat that the parser would read as it read the kept one, since it holds that one
      // and what it depends on still: not read again.
      for (auto [it, end] = by_hash_.equal_range(h); it != end; ++it) {
        const ParsedUnit& k = sets_[it->second];
        if (k.ok && k.nal == in.nal && still_held(it->second)) {
          out->unit.offset = in.offset;
          out->unit.nal = std::move(in.nal);
          out->unit.nal_unit_type = k.nal_unit_type;
          out->unit.kind = k.kind;
          out->unit.parameter_set = true;
          out->unit.ok = true;
          out->same_as = numbers_[it->second];
          ++read_;
          return true;
        }
      }
    }
    out->unit = parser_.parse(std::move(in));
    const ParsedUnit& u = out->unit;
    if (!maybe_set) {
      ++read_;
      return true;
    }
    size_t kept = sets_.size();
    for (auto [it, end] = by_hash_.equal_range(h); it != end; ++it) {
      if (sets_[it->second].nal == u.nal && same_reading(sets_[it->second], u)) {
        out->same_as = numbers_[it->second];
        kept = it->second;
      }
    }
    Ids ids;
    const bool known = u.ok && unit_ids(u, &ids);
    if (!out->same_as) {
      if (sets_.size() == kMaxKeptParameterSets) {
        error = "more than " + std::to_string(kMaxKeptParameterSets) +
                " different parameter sets: inspect checks at most " +
                std::to_string(kMaxKeptParameterSets) + " together";
        return false;
      }
      by_hash_.emplace(h, sets_.size());
      numbers_.push_back(read_);
      if (known && ids.dep_kind >= 0) ids.dep = held(ids.dep_kind, ids.dep_id);
      ids.known = known;
      ids_.push_back(ids);
      sets_.push_back(u);
      out->kept = true;
    }
    if (known) held_[{ids.kind, ids.id}] = kept;
    ++read_;
    return true;
  }

  // The group's different parameter sets in the order read, and each one's number.
  const std::vector<ParsedUnit>& sets() const { return sets_; }
  const std::vector<size_t>& numbers() const { return numbers_; }
  StreamCodec codec() const { return codec_; }

  std::string error;

 private:
  // A parameter set's id and the id of the one it refers to (a PPS its SPS; an HEVC SPS its
  // VPS), as its fields give them.
  struct Ids {
    bool known = false;
    int kind = 0;  // 0 VPS, 1 SPS, 2 PPS
    int64_t id = 0;
    int dep_kind = -1;
    int64_t dep_id = 0;
    size_t dep = kNone;  // the kept set of that id the parser held when this one was read
  };
  static constexpr size_t kNone = static_cast<size_t>(-1);

  bool header_says_parameter_set(const std::vector<uint8_t>& b) const {
    if (b.empty()) return false;
    if (codec_ == StreamCodec::kH264) {
      return (b[0] & 0x1fu) == kH264NalSps || (b[0] & 0x1fu) == kH264NalPps;
    }
    const unsigned type = (b[0] >> 1) & 0x3fu;
    return b.size() >= 2 && type >= kHevcNalVps && type <= kHevcNalPps;
  }

  bool unit_ids(const ParsedUnit& u, Ids* ids) const {
    auto get = [&](const char* name, int64_t* v) {
      for (const Field& f : u.fields) {
        if (f.name == name) {
          *v = f.value;
          return true;
        }
      }
      return false;
    };
    const bool h264 = codec_ == StreamCodec::kH264;
    if (u.kind == "VPS" && !h264) {
      ids->kind = 0;
      return get("vps_video_parameter_set_id", &ids->id);
    }
    if (u.kind == "SPS") {
      ids->kind = 1;
      if (h264) return get("seq_parameter_set_id", &ids->id);
      ids->dep_kind = 0;
      return get("sps_seq_parameter_set_id", &ids->id) &&
             get("sps_video_parameter_set_id", &ids->dep_id);
    }
    if (u.kind == "PPS") {
      ids->kind = 2;
      ids->dep_kind = 1;
      return h264 ? get("pic_parameter_set_id", &ids->id) &&
                        get("seq_parameter_set_id", &ids->dep_id)
                  : get("pps_pic_parameter_set_id", &ids->id) &&
                        get("pps_seq_parameter_set_id", &ids->dep_id);
    }
    return false;
  }

  size_t held(int kind, int64_t id) const {
    const auto it = held_.find({kind, id});
    return it == held_.end() ? kNone : it->second;
  }

  // Whether the parser holds kept set `k` under its id, and still the set it depended on.
  bool still_held(size_t k) const {
    const Ids& ids = ids_[k];
    if (!ids.known || held(ids.kind, ids.id) != k) return false;
    return ids.dep_kind < 0 || held(ids.dep_kind, ids.dep_id) == ids.dep;
  }

  StreamCodec codec_;
  UnitParser parser_;
  size_t read_ = 0;
  std::vector<ParsedUnit> sets_;
  std::vector<size_t> numbers_;
  std::vector<Ids> ids_;
  std::unordered_multimap<uint64_t, size_t> by_hash_;
  std::map<std::pair<int, int64_t>, size_t> held_;  // kept set the parser holds per id
};

// The findings about a unit that is not a parameter set: its NAL unit header.
std::vector<Violation> header_findings(StreamCodec codec, ParsedUnit* u, size_t number) {
  std::vector<ParsedUnit> one;
  one.push_back(std::move(*u));
  std::vector<Violation> found = check_units(codec, one);
  *u = std::move(one.front());
  for (Violation& v : found) v.unit = number;
  return found;
}

// What a unit gives to the errors, with the findings about it: a refusal they do not account
// for, and each finding that says it cannot be read.
void unit_errors(const std::string& label, const ParsedUnit& u, size_t number,
                 const std::vector<Violation>& findings, std::vector<std::string>* out) {
  const std::string at = "offset " + std::to_string(u.offset) + ": " + u.kind;
  if (!u.error.empty() && !refusal_explained(findings, number)) {
    out->push_back(labelled(label, at + " refused: " + u.error));
  }
  for (const Violation& v : findings) {
    if (v.unit != number) continue;
    if (v.finding == Finding::kNotReadByParser || v.finding == Finding::kUnreadable) {
      out->push_back(labelled(label, at + " " + v.rule));
    }
  }
}

// The first reading: each selected group's parameter sets checked together, with what the
// group states of them (an offer's profile and level). Keeps the findings, by group, each
// `unit` the unit's number in its group (or Violation::kGroup), in unit order.
class CheckPass : public UnitSink {
 public:
  CheckPass(const InputPlan& plan, const Selection& sel)
      : findings(plan.groups.size()), plan_(plan), sel_(sel) {}

  bool group(size_t index, const InputGroup&) override {
    end_group();
    if (!sel_.chosen[index] || sel_.codec[index] == StreamCodec::kUnknown) return true;
    reader_ = std::make_unique<GroupReader>(sel_.codec[index]);
    index_ = index;
    return true;
  }

  bool unit(InputUnit&& in, size_t) override {
    if (!reader_) return true;
    GroupReader::Read r;
    if (!reader_->read(std::move(in), &r)) {
      reader_.reset();  // the second reading stops here too, and says why
      return false;
    }
    seen(r);
    return true;
  }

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
  void end_group() {
    if (!reader_) return;
    const std::vector<ParsedUnit>& sets = reader_->sets();
    std::vector<Violation> f = check_units(reader_->codec(), sets);
    for (Violation& v : offer_violations(plan_.groups[index_], reader_->codec(), sets)) {
      f.push_back(std::move(v));
    }
    for (Violation& v : f) {
      if (v.unit != Violation::kGroup) v.unit = reader_->numbers()[v.unit];
    }
    std::stable_sort(f.begin(), f.end(),
                     [](const Violation& a, const Violation& b) { return a.unit < b.unit; });
    kept_ += f.size();
    if (kept_ > kMaxKeptFindings && error.empty()) {
      error = "more than " + std::to_string(kMaxKeptFindings) +
              " findings: inspect lists at most " + std::to_string(kMaxKeptFindings);
    }
    checked(index_, *reader_, f);
    findings[index_] = std::move(f);
    reader_.reset();
  }

  std::unique_ptr<GroupReader> reader_;
  size_t kept_ = 0;
};

// ---- The listing ----------------------------------------------------------------------------

const char* finding_label(Finding f) {
  return f == Finding::kNonconforming ? "does not conform"
         : f == Finding::kNote        ? "note"
                                      : "cannot read";
}

// One group's units as they are read, each with its findings, and the group's errors.
class GroupReport {
 public:
  GroupReport(const InputGroup& g, StreamCodec codec, bool json,
              const std::vector<Violation>& findings)
      : codec_(codec), json_(json), label_(group_label(g)), reader_(codec), findings_(findings) {
    for (const Violation& v : findings_) count(v);
  }

  // The findings about the group as a whole, which come with its parameters.
  std::vector<const Violation*> group_findings() const {
    std::vector<const Violation*> out;
    for (const Violation& v : findings_) {
      if (v.unit == Violation::kGroup) out.push_back(&v);
    }
    return out;
  }

  // Reads and lists one unit; false when the group holds more different parameter sets than
  // are kept (then `error` says so).
  bool add(InputUnit&& in) {
    GroupReader::Read r;
    time_ = in.time;
    if (!reader_.read(std::move(in), &r)) {
      error = labelled(label_, reader_.error);
      return false;
    }
    ParsedUnit& u = r.unit;
    std::vector<Violation> own;  // a unit that is not a parameter set is checked here
    const std::vector<Violation>* found = &findings_;
    size_t first = next_, last = next_;
    if (!r.same_as) {
      if (r.kept) {
        while (next_ < findings_.size() && findings_[next_].unit < r.number) ++next_;
        first = last = next_;
        while (last < findings_.size() && findings_[last].unit == r.number) ++last;
        next_ = last;
      } else {
        own = header_findings(codec_, &u, r.number);
        for (const Violation& v : own) count(v);
        found = &own;
        first = 0;
        last = own.size();
      }
      // The findings of this unit alone, for the errors.
      const std::vector<Violation> mine(found->begin() + static_cast<std::ptrdiff_t>(first),
                                        found->begin() + static_cast<std::ptrdiff_t>(last));
      unit_errors(label_, u, r.number, mine, &errors);
      any_parameter_set_ = any_parameter_set_ || u.parameter_set;
    }
    if (json_) {
      print_json_unit(r, *found, first, last);
    } else {
      print_text_unit(r, *found, first, last);
    }
    ++listed_;
    return true;
  }

  bool any_parameter_set() const { return any_parameter_set_; }
  size_t listed() const { return listed_; }
  size_t nonconforming() const { return nonconforming_; }

  std::vector<std::string> errors;
  std::string error;

 private:
  void count(const Violation& v) { nonconforming_ += v.finding == Finding::kNonconforming; }

  void print_text_unit(const GroupReader::Read& r, const std::vector<Violation>& found,
                       size_t first, size_t last) const {
    const ParsedUnit& u = r.unit;
    std::printf("\nunit %zu at offset %zu", r.number, u.offset);
    if (time_ != kNoTime) std::printf(" (time %.3f s)", time_);
    std::printf(": %s (nal_unit_type %u, %zu bytes after the start code)", u.kind.c_str(),
                u.nal_unit_type, u.nal.size());
    if (r.same_as) {
      std::printf(": the bytes of unit %zu again\n", *r.same_as);
      return;
    }
    if (!u.error.empty()) {
      std::printf(": refused: %s\n", u.error.c_str());
    } else if (!u.parameter_set) {
      std::printf(": skipped\n");
    } else {
      size_t width = 44;
      for (const Field& f : u.fields) width = f.name.size() > width ? f.name.size() : width;
      for (const Derived& d : u.derived)
        width = d.name.size() + 2 > width ? d.name.size() + 2 : width;
      const int w = static_cast<int>(width);
      std::printf("\n");
      for (const Field& f : u.fields) {
        std::printf("  %-*s %s\n", w, f.name.c_str(), field_value(f).c_str());
      }
      if (!u.derived.empty()) std::printf("  derived:\n");
      for (const Derived& d : u.derived) {
        std::printf("    %-*s %s\n", w - 2, d.name.c_str(), d.text.c_str());
      }
    }
    for (size_t i = first; i < last; ++i) {
      std::printf("  %s: %s\n", finding_label(found[i].finding), violation_text(found[i]).c_str());
    }
  }

  void print_json_unit(const GroupReader::Read& r, const std::vector<Violation>& found,
                       size_t first, size_t last) const {
    const ParsedUnit& u = r.unit;
    std::printf(
        "%s\n    {\"offset\": %zu, \"nal_unit_type\": %u, \"kind\": %s, \"size\": %zu, "
        "\"bytes\": \"%s\", \"parameter_set\": %s",
        listed_ ? "," : "", u.offset, u.nal_unit_type, json_string(u.kind).c_str(), u.nal.size(),
        hex_of(u.nal).c_str(), u.parameter_set ? "true" : "false");
    if (time_ != kNoTime) std::printf(", \"time\": %.6f", time_);
    if (!u.error.empty()) std::printf(", \"error\": %s", json_string(u.error).c_str());
    if (r.same_as) {
      std::printf(", \"same_as\": %zu}", *r.same_as);
      return;
    }
    if (u.ok && u.parameter_set) {
      std::printf(",\n     \"fields\": {");
      for (size_t j = 0; j < u.fields.size(); ++j) {
        std::printf("%s%s: %lld", j ? ", " : "", json_string(u.fields[j].name).c_str(),
                    static_cast<long long>(u.fields[j].value));
      }
      std::printf("},\n     \"derived\": {");
      for (size_t j = 0; j < u.derived.size(); ++j) {
        const Derived& d = u.derived[j];
        std::printf("%s%s: %s", j ? ", " : "", json_string(d.name).c_str(),
                    d.number ? d.text.c_str() : json_string(d.text).c_str());
      }
      std::printf("}");
    }
    std::printf(",\n     \"findings\": [");
    for (size_t i = first; i < last; ++i) {
      std::printf("%s%s", i > first ? ", " : "", violation_json(found[i]).c_str());
    }
    std::printf("]}");
  }

  StreamCodec codec_;
  bool json_;
  std::string label_;
  GroupReader reader_;
  const std::vector<Violation>& findings_;  // of the first reading
  size_t next_ = 0;                         // the first of them not yet listed
  double time_ = kNoTime;                   // of the unit listed, where the input gives one
  size_t listed_ = 0;
  size_t nonconforming_ = 0;
  bool any_parameter_set_ = false;
};

// The whole report: every selected group with its units and findings, listed as the units are
// read, then the verdict and the errors.
class Report : public UnitSink {
 public:
  Report(std::string name, const InputPlan& plan, const Selection& sel, bool json,
         const std::vector<std::vector<Violation>>* findings)
      : name_(std::move(name)), plan_(plan), sel_(sel), json_(json), findings_(findings) {}

  void begin() {
    if (json_) {
      std::printf("{\"input\": %s, \"format\": %s, \"codec\": %s, \"payload_types\": [",
                  json_string(name_).c_str(), json_string(plan_.format).c_str(),
                  json_string(sel_.codecs).c_str());
      return;
    }
    std::printf("%s: %s, %s, %s", name_.c_str(), plan_.format.c_str(), sel_.codecs.c_str(),
                nal_units(sel_.units).c_str());
    if (sel_.groups > 1) {
      std::printf(" in %zu %s", sel_.groups, sel_.all_with_pt ? "payload types" : "groups");
    }
    std::printf("\n");
  }

  bool group(size_t index, const InputGroup&) override {
    end_group();
    if (!sel_.chosen[index]) return true;
    const InputGroup& g = plan_.groups[index];  // with its counts
    const StreamCodec codec = sel_.codec[index];
    const std::string label = group_label(g);
    if (codec == StreamCodec::kUnknown) {
      add_error(labelled(label,
                         "no unit reads as an H.264 SPS or PPS or an HEVC VPS, SPS or PPS; name "
                         "the codec with --codec h264|hevc"));
    } else {
      current_ = std::make_unique<GroupReport>(g, codec, json_, (*findings_)[index]);
    }
    const std::vector<const Violation*> about_group =
        current_ ? current_->group_findings() : std::vector<const Violation*>();
    if (json_) {
      std::printf("%s\n  {\"payload_type\": ", groups_printed_ ? "," : "");
      if (g.payload_type >= 0) {
        std::printf("%d", g.payload_type);
      } else {
        std::printf("null");
      }
      std::printf(", \"source\": %s, \"line\": ",
                  g.source.empty() ? "null" : json_string(g.source).c_str());
      if (g.line > 0) {
        std::printf("%zu", g.line);
      } else {
        std::printf("null");
      }
      std::printf(", \"encoding\": %s, \"codec\": %s, \"parameters\": {",
                  g.encoding.empty() ? "null" : json_string(g.encoding).c_str(),
                  json_string(stream_codec_name(codec)).c_str());
      for (size_t i = 0; i < g.params.size(); ++i) {
        std::printf("%s%s: %s", i ? ", " : "", json_string(g.params[i].first).c_str(),
                    json_string(g.params[i].second).c_str());
      }
      std::printf("},\n   \"findings\": [");
      for (size_t i = 0; i < about_group.size(); ++i) {
        std::printf("%s%s", i ? ", " : "", violation_json(*about_group[i]).c_str());
      }
      std::printf("],\n   \"units\": [");
    } else if (!label.empty()) {
      std::printf("\n%s: %s%s%s, %s%s\n", label.c_str(), g.encoding.c_str(),
                  g.encoding.empty() ? "" : ", ", stream_codec_name(codec),
                  nal_units(g.units).c_str(), g.units == 0 ? ": no parameter sets" : "");
      size_t width = 44;
      for (const auto& p : g.params) width = p.first.size() > width ? p.first.size() : width;
      for (const auto& p : g.params) {
        std::printf("  %-*s %s\n", static_cast<int>(width), p.first.c_str(), p.second.c_str());
      }
      for (const Violation* v : about_group) {
        std::printf("  %s: %s\n", finding_label(v->finding), violation_text(*v).c_str());
      }
    } else {
      // A stream's counts.
      for (const auto& p : g.params) std::printf("%s: %s\n", p.first.c_str(), p.second.c_str());
    }
    ++groups_printed_;
    open_ = true;
    current_index_ = index;
    errors_before_group_ = errors_.size();
    return true;
  }

  bool unit(InputUnit&& u, size_t) override {
    if (!current_) return true;
    if (current_->add(std::move(u))) return true;
    add_error(current_->error);
    stopped_ = true;
    return false;
  }

  // Ends the last group, prints the verdict and the errors; returns the exit status.
  int finish() {
    end_group();
    if (json_) {
      std::printf("],\n \"conforms\": %s,\n \"errors\": [",
                  errors_.empty() && nonconforming_ == 0 ? "true" : "false");
      for (size_t i = 0; i < errors_.size(); ++i) {
        std::printf("%s%s", i ? ", " : "", json_string(errors_[i]).c_str());
      }
      std::printf("]}\n");
    } else if (begun_text_) {
      // Payload types without parameter sets are checked by their attributes alone.
      const char* alone = sel_.units == 0 ? " (the attributes alone: no parameter sets came)" : "";
      if (nonconforming_ != 0) {
        std::printf("\ndoes not conform: %zu %s%s\n", nonconforming_,
                    nonconforming_ == 1 ? "violation" : "violations", alone);
      } else if (!errors_.empty()) {
        std::printf("\nno violation found, but not every unit was read (see the errors)\n");
      } else if (sel_.units == 0) {
        std::printf(
            "\nconforms by the attributes alone: no parameter sets came, so no unit was "
            "checked\n");
      } else {
        std::printf("\nconforms: no rule the checker knows is broken\n");
      }
    }
    for (const std::string& e : errors_) {
      std::cerr << "vtparamgen inspect: " << name_ << ": " << e << "\n";
    }
    if (!errors_.empty()) return kExitUsage;
    return nonconforming_ > 0 ? kExitNonconforming : 0;
  }

  void add_error(const std::string& e) {
    if (errors_.size() < kMaxListedErrors) {
      errors_.push_back(e);
    } else if (errors_.size() == kMaxListedErrors) {
      errors_.push_back("... and more errors (only the first " + std::to_string(kMaxListedErrors) +
                        " are listed)");
    }
  }

  // Text is listed (the input could be read).
  void begin_text() {
    begun_text_ = !json_;
    begin();
  }

 private:
  void end_group() {
    if (!open_) return;
    open_ = false;
    size_t broken = 0;
    if (current_) {
      for (const std::string& e : current_->errors) add_error(e);
      if (current_->listed() > 0 && !current_->any_parameter_set() && current_->errors.empty() &&
          !stopped_) {
        add_error(labelled(group_label(plan_.groups[current_index_]),
                           std::string("no ") +
                               (sel_.codec[current_index_] == StreamCodec::kHevc ? "VPS, SPS or PPS"
                                                                                 : "SPS or PPS") +
                               " in the input"));
      }
      broken = current_->nonconforming();
    }
    nonconforming_ += broken;
    const bool group_errors = errors_.size() > errors_before_group_;
    if (json_) {
      std::printf("],\n   \"conforms\": %s}", broken == 0 && !group_errors ? "true" : "false");
    } else if (sel_.groups > 1) {
      const std::string label = group_label(plan_.groups[current_index_]);
      if (broken != 0) {
        std::printf("\n%s: does not conform: %zu %s\n", label.c_str(), broken,
                    broken == 1 ? "violation" : "violations");
      } else if (group_errors) {
        std::printf("\n%s: not every unit was read (see the errors)\n", label.c_str());
      } else if (plan_.groups[current_index_].units == 0) {
        std::printf("\n%s: conforms by its attributes alone: no parameter sets came\n",
                    label.c_str());
      } else {
        std::printf("\n%s: conforms\n", label.c_str());
      }
    }
    current_.reset();
  }

  std::string name_;
  const InputPlan& plan_;
  const Selection& sel_;
  bool json_;
  const std::vector<std::vector<Violation>>* findings_;
  std::unique_ptr<GroupReport> current_;
  bool open_ = false, stopped_ = false, begun_text_ = false;
  size_t current_index_ = 0, groups_printed_ = 0, nonconforming_ = 0;
  size_t errors_before_group_ = 0;
  std::vector<std::string> errors_;
};

// ---- --against ------------------------------------------------------------------------------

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

// The first reading, for --against: besides the findings of the group compared, its first
// readable unit of each kind and how many there are, its errors, and every finding with the
// kind of its unit.
class AgainstPass : public CheckPass {
 public:
  AgainstPass(const InputPlan& plan, const Selection& sel, size_t compared)
      : CheckPass(plan, sel), compared_(compared) {}

  std::map<std::string, ParsedUnit> first;
  std::map<std::string, size_t> count;
  std::vector<std::string> errors;
  bool any_parameter_set = false;
  std::vector<Violation> input_findings;  // of the group compared, in unit order
  std::vector<std::string> kinds;         // the kind of each one's unit

 private:
  void seen(GroupReader::Read& r) override {
    if (index_ != compared_) return;
    ParsedUnit& u = r.unit;
    if (!r.same_as && !r.kept) {
      // Not a parameter set: its header is checked here, and its errors known at once.
      const std::vector<Violation> own = header_findings(sel_.codec[index_], &u, r.number);
      unit_errors(group_label(plan_.groups[index_]), u, r.number, own, &errors);
      for (const Violation& v : own) {
        // Enough of them to show what is wrong; the rest are not kept.
        if (input_findings.size() < kMaxListedErrors) {
          input_findings.push_back(v);
          kinds.push_back(u.kind);
        }
      }
    }
    any_parameter_set = any_parameter_set || u.parameter_set;
    if (!u.ok || !u.parameter_set) return;
    ++count[u.kind];
    if (first.count(u.kind) == 0 && !u.fields.empty()) first.emplace(u.kind, std::move(u));
  }

  void checked(size_t index, const GroupReader& reader,
               const std::vector<Violation>& found) override {
    if (index != compared_) return;
    const std::string label = group_label(plan_.groups[index]);
    for (size_t k = 0; k < reader.sets().size(); ++k) {
      unit_errors(label, reader.sets()[k], reader.numbers()[k], found, &errors);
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

int run_against(const InspectOptions& o, const std::string& name, const InputFile& data,
                const InputPlan& plan, const Selection& sel, const ParamSetCall& call) {
  const StreamCodec codec = stream_codec(call.codec);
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
  const std::vector<ParsedUnit> lib = parse_units(codec, lib_in.units);

  std::vector<Difference> diffs;
  std::vector<UnitComparison> units;
  for (const ParsedUnit& l : lib) {
    UnitComparison c;
    c.unit = l.kind;
    c.library_size = l.nal.size();
    const auto it = in.first.find(l.kind);
    c.input_count = in.count[l.kind];
    if (it == in.first.end()) {
      diffs.push_back({l.kind, "(unit)", "absent", "present"});
    } else {
      const ParsedUnit& theirs = it->second;
      c.in_input = true;
      c.input_size = theirs.nal.size();
      c.bytes_identical = theirs.nal == l.nal;
      compare_fields(l.kind, theirs, l, &diffs);
    }
    units.push_back(c);
  }

  // The input's own faults are reported beside the differences: a unit may match the library's
  // field for field and still break a rule (or differ and conform).
  const std::vector<Violation>& findings = in.input_findings;
  const bool nonconforming = findings_status(findings) != 0;
  const int status = diffs.empty() && !nonconforming ? 0 : kExitNonconforming;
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
    for (size_t i = 0; i < findings.size(); ++i) {
      std::printf("%s\n  %s", i ? "," : "", violation_json(findings[i]).c_str());
    }
    std::printf("]}\n");
    return status;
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
  for (size_t i = 0; i < findings.size(); ++i) {
    if (findings[i].finding == Finding::kNote) continue;
    std::printf("input %s does not conform: %s\n", in.kinds[i].c_str(),
                violation_text(findings[i]).c_str());
  }
  return status;
}

// Whether the process may still take what reading the largest unit takes (the unit, the
// parser's copies, its hex in JSON), so that running out of memory is found here rather than
// inside GStreamer, whose allocator aborts.
bool room_for_units(const InputPlan& plan) {
  const size_t need = plan.largest_unit * 5 + (size_t{8} << 20);
  std::unique_ptr<char[]> probe(new (std::nothrow) char[need]);
  return probe != nullptr;
}

int run_inspect(const InspectOptions& o) {
  if (o.format != "text" && o.format != "json") {
    throw UsageError{"--format: expected text or json, got '" + o.format + "'"};
  }
  const StreamCodec forced = codec_option(o.codec);
  const std::optional<int> pt = pt_option(o.pt);
  const std::string name = o.input == "-" ? "standard input" : o.input;
  // GStreamer takes its memory before the input does (its allocator aborts when it cannot).
  { UnitParser ready(StreamCodec::kH264); }
  if (!o.against.empty()) {
    // The call is read (and warned about) before the input, as h264 and hevc do.
    Warnings warnings("inspect");
    const ParamSetCall call =
        resolve_paramset_call(o.call, parse_codec("--against", o.against), &warnings);
    if (warnings.fail_if_strict(o.run)) return kExitUsage;
    warnings.print();
    InputFile data;
    if (!data.open(o.input, forced, pt, o.sdp)) throw UsageError{data.error()};
    const InputPlan& plan = data.plan();
    if (!room_for_units(plan)) throw std::bad_alloc();
    const Selection sel = select_groups(plan, forced, pt);
    return run_against(o, name, data, plan, sel, call);
  }
  InputFile data;
  if (!data.open(o.input, forced, pt, o.sdp)) throw UsageError{data.error()};
  for (const std::string& n : data.notes()) {
    std::cerr << "vtparamgen inspect: " << name << ": " << n << "\n";
  }
  const InputPlan& plan = data.plan();
  if (!room_for_units(plan)) throw std::bad_alloc();
  const Selection sel = select_groups(plan, forced, pt);
  for (const std::string& n : sel.notes)
    std::cerr << "vtparamgen inspect: " << name << ": " << n << "\n";
  CheckPass checked(plan, sel);
  if (plan.error.empty() && sel.error.empty()) {
    data.read_units(&checked);
    checked.finish();
  }
  Report report(name, plan, sel, o.format == "json", &checked.findings);
  const std::string error = !plan.error.empty()  ? plan.error
                            : !sel.error.empty() ? sel.error
                                                 : checked.error;
  if (!error.empty()) {
    // Nothing is listed: the JSON form still says why, the text form only on stderr.
    report.add_error(error);
    if (o.format == "json") report.begin();
    return report.finish();
  }
  report.begin_text();
  data.read_units(&report);
  int status = report.finish();
  // A stream's slices, each read under the parameter sets it activates (inspect/slices.h), for a
  // stream short enough to be kept whole (InputFile::stream_bytes); a longer one's pictures are
  // counted in its listing.
  const std::vector<uint8_t>* stream = data.stream_bytes();
  if (o.format == "text" && plan.format == "annexb" && sel.groups == 1 && sel.chosen[0] &&
      sel.codec[0] != StreamCodec::kUnknown && status != kExitUsage) {
    if (stream == nullptr) {
      std::cerr << "vtparamgen inspect: " << name << ": the slices of a stream of more than "
                << kMaxKeptStreamBytes << " bytes are counted per picture, not listed\n";
    } else {
      const InputPlan raw = plan_input(stream->data(), stream->size());
      if (raw.error.empty() &&
          print_slices(stream->data(), stream->size(), raw, sel.codec[0], o.slices) != 0) {
        status = kExitNonconforming;
      }
    }
  }
  return status;
}

}  // namespace

Command add_inspect_command(CLI::App& app) {
  auto o = std::make_shared<InspectOptions>();
  CLI::App* cmd = app.add_subcommand(
      "inspect",
      "print the fields of H.264/HEVC parameter sets (Annex B, hex, base64, an SDP offer, "
      "GStreamer caps, avcC/hvcC records) per payload type with what they break of the "
      "standards, or compare them with the library's for a call");
  cmd->add_option("FILE", o->input, "input file, or - for standard input")
      ->type_name("")
      ->capture_default_str();
  cmd->add_option("--codec", o->codec,
                  "auto, h264 or hevc: read only that codec's payload types, and units that "
                  "nothing names as that codec")
      ->type_name("auto|h264|hevc")
      ->capture_default_str();
  cmd->add_option("--pt", o->pt,
                  "read only this RTP payload type of an offer, caps or capture (with --codec: "
                  "the codec of that payload type in a capture)")
      ->type_name("N");
  cmd->add_option("--format", o->format, "text or json")
      ->type_name("text|json")
      ->capture_default_str();
  cmd->add_option("--sdp", o->sdp,
                  "the offer or answer that negotiated a capture's RTP streams, read before the "
                  "SDP the capture holds")
      ->type_name("FILE");
  cmd->add_option("--against", o->against,
                  "h264 or hevc: print only the fields that differ from the library's parameter "
                  "sets for the call that the options below describe; exit 1 when any differ")
      ->type_name("h264|hevc");
  cmd->add_flag("--slices", o->slices,
                "list every slice header of a stream field by field (by default one line per "
                "picture)");
  add_paramset_options(cmd, &o->call, std::nullopt);
  add_run_flags(cmd, &o->run);
  cmd->footer(
      "Every unit is checked against the semantics and limits of its standard, and each payload "
      "type's profile and level attributes against its own units; each violation names its "
      "elements, their values, the rule and its clause. Exit status: 0 every parameter set read "
      "and conforming (with --against: and every field matches), 1 read, and some unit does not "
      "conform (with --against: or some field differs, or a unit is missing), 2 cannot read (an "
      "unreadable or refused input, a unit the parser refuses although the standard allows it, "
      "a bad argument, an output that could not be written, a warning of the call under "
      "--strict).");
  return {cmd, [o]() {
            try {
              return run_inspect(*o);
            } catch (const std::bad_alloc&) {
              std::fflush(stdout);
              std::cerr << "vtparamgen inspect: out of memory reading '" << o->input << "'\n";
              return kExitUsage;
            }
          }};
}

}  // namespace vtptool
