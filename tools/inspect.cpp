// vtparamgen inspect: the fields of parameter sets from anywhere (a hardware encoder's dump, a
// far end's offer, GStreamer caps, an MP4 sample entry's record, a captured stream), grouped by
// payload type, what they break of the standards, and how they differ from what the library
// writes for a call.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "call_options.h"
#include "commands.h"
#include "escape.h"
#include "inspect/violation.h"
#include "inspect_fields.h"
#include "inspect_input.h"
#include "inspect_offer_check.h"

namespace vtptool {
namespace {

// Exit status when what was read breaks a rule of the standards, or (with --against) differs
// from the library's units in some field.
constexpr int kExitNonconforming = 1;

// Different parameter sets kept per group for the checks across units.
constexpr size_t kMaxKeptParameterSets = 1024;
// Error lines listed; the rest are counted.
constexpr size_t kMaxListedErrors = 100;

struct InspectOptions {
  std::string input = "-";
  std::string codec = "auto";
  std::string format = "text";
  std::string pt;       // --pt: the payload type to read
  std::string against;  // h264 or hevc: compare with the library's units for this call
  ParamSetOptions call;
  RunFlags run;
};

// Reads at most kMaxInputBytes + 1 bytes, so that an oversized input is told apart without
// reading all of it. The room is taken at once, so the input is never copied while it grows.
std::vector<uint8_t> read_all(const std::string& path) {
  std::vector<uint8_t> data;
  std::FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw UsageError{"FILE: cannot open '" + path + "'"};
  struct stat st;
  size_t room = kMaxInputBytes + 1;
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_size) < room) {
    room = static_cast<size_t>(st.st_size) + 1;
  }
  data.reserve(room);
  uint8_t buf[65536];
  size_t n = 0;
  while (data.size() <= kMaxInputBytes) {
    const size_t want = kMaxInputBytes + 1 - data.size();
    n = std::fread(buf, 1, want < sizeof buf ? want : sizeof buf, f);
    if (n == 0) break;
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

StreamCodec stream_codec(Codec c) {
  return c == Codec::kH264 ? StreamCodec::kH264 : StreamCodec::kHevc;
}

StreamCodec codec_option(const std::string& text) {
  if (text == "auto") return StreamCodec::kUnknown;
  return stream_codec(parse_codec("--codec", text));
}

std::optional<int> pt_option(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const auto v = parse_u32(text);
  if (!v || *v > 127) {
    throw UsageError{"--pt: expected an RTP payload type, 0 to 127 (decimal), got '" + text + "'"};
  }
  return static_cast<int>(*v);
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

// Which groups the options select, with the codec each is read as.
struct Selection {
  std::vector<StreamCodec> codec;  // per group; kUnknown: not selected
  std::vector<bool> chosen;
  std::string error;  // the options select nothing
  size_t groups = 0, units = 0;
  bool all_with_pt = true;
  std::string codecs;  // "h264", "hevc" or "h264+hevc"
};

Selection select_groups(const InputPlan& plan, StreamCodec forced, std::optional<int> pt) {
  Selection s;
  bool any_pt = false, h264 = false, hevc = false;
  std::string pts;
  for (const InputGroup& g : plan.groups) {
    StreamCodec c = g.codec;
    if (c == StreamCodec::kUnknown) c = forced != StreamCodec::kUnknown ? forced : guess_codec(g);
    bool chosen =
        forced == StreamCodec::kUnknown || g.codec == StreamCodec::kUnknown || g.codec == forced;
    if (g.payload_type >= 0) {
      any_pt = true;
      pts += (pts.empty() ? "" : ", ") + std::to_string(g.payload_type);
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
  if (a.fields.size() != b.fields.size() || a.derived.size() != b.derived.size()) return false;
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

// The units of one group as they are read, listed one at a time: a parameter set whose bytes
// and reading repeat an earlier one of its group is listed as that one's repeat, and only the
// different ones are kept for the checks that look at several units.
class GroupReport {
 public:
  GroupReport(const InputGroup& g, StreamCodec codec, bool json)
      : group_(g), codec_(codec), json_(json), label_(group_label(g)), parser_(codec) {}

  // Reads and lists one unit; false when the group holds more different parameter sets than
  // are kept (then `error` says so).
  bool add(InputUnit&& in) {
    const bool maybe_set = header_says_parameter_set(in.nal);
    const uint64_t h = maybe_set ? hash_of(in.nal) : 0;
    if (maybe_set) {
      // A repeat that the parser would read as it read the kept one, since it holds that one
      // and what it depends on still: listed as a repeat without reading it again.
      for (auto [it, end] = by_hash_.equal_range(h); it != end; ++it) {
        if (kept_[it->second].nal == in.nal && still_held(it->second)) {
          print_repeat(in.offset, kept_[it->second], kept_index_[it->second]);
          ++listed_;
          return true;
        }
      }
    }
    ParsedUnit u = parser_.parse(std::move(in));
    std::optional<size_t> same;
    if (u.parameter_set && u.ok) {
      any_parameter_set_ = true;
      size_t kept = kept_.size();
      for (auto [it, end] = by_hash_.equal_range(hash_of(u.nal)); it != end; ++it) {
        const ParsedUnit& k = kept_[it->second];
        if (k.nal == u.nal && same_reading(k, u)) {
          same = kept_index_[it->second];
          kept = it->second;
        }
      }
      Ids ids;
      const bool known = unit_ids(u, &ids);
      if (!same) {
        if (kept_.size() == kMaxKeptParameterSets) {
          error = (label_.empty() ? "" : label_ + ": ") + "more than " +
                  std::to_string(kMaxKeptParameterSets) +
                  " different parameter sets: inspect checks at most " +
                  std::to_string(kMaxKeptParameterSets) + " together";
          return false;
        }
        by_hash_.emplace(hash_of(u.nal), kept_.size());
        kept_index_.push_back(listed_);
        if (known && ids.dep_kind >= 0) ids.dep = held(ids.dep_kind, ids.dep_id);
        ids.known = known;
        kept_ids_.push_back(ids);
      }
      if (known) held_[{ids.kind, ids.id}] = kept;
    }
    if (!u.error.empty()) {
      errors.push_back((label_.empty() ? "" : label_ + ": ") + "offset " +
                       std::to_string(u.offset) + ": " + u.kind + " refused: " + u.error);
    }
    if (json_) {
      print_json_unit(u, same);
    } else {
      print_text_unit(u, same);
    }
    ++listed_;
    if (u.parameter_set && u.ok && !same) kept_.push_back(std::move(u));
    return true;
  }

  // The group's violations: its stated profile and level against its units, and the rules
  // across its units.
  std::vector<Violation> violations() const { return offer_violations(group_, codec_, kept_); }

  bool any_parameter_set() const { return any_parameter_set_; }
  size_t listed() const { return listed_; }

  std::vector<std::string> errors;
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
    if (codec_ == StreamCodec::kH264) return (b[0] & 0x1fu) == 7 || (b[0] & 0x1fu) == 8;
    const unsigned type = (b[0] >> 1) & 0x3fu;
    return type >= 32 && type <= 34;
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
    const Ids& ids = kept_ids_[k];
    if (!ids.known || held(ids.kind, ids.id) != k) return false;
    return ids.dep_kind < 0 || held(ids.dep_kind, ids.dep_id) == ids.dep;
  }

  void print_repeat(size_t offset, const ParsedUnit& k, size_t first) {
    if (json_) {
      std::printf(
          "%s\n    {\"offset\": %zu, \"nal_unit_type\": %u, \"kind\": %s, \"size\": %zu, "
          "\"bytes\": \"%s\", \"parameter_set\": true, \"same_as\": %zu}",
          listed_ ? "," : "", offset, k.nal_unit_type, json_string(k.kind).c_str(), k.nal.size(),
          hex_of(k.nal).c_str(), first);
    } else {
      std::printf(
          "\nunit %zu at offset %zu: %s (nal_unit_type %u, %zu bytes after the start code): the "
          "bytes of unit %zu again\n",
          listed_, offset, k.kind.c_str(), k.nal_unit_type, k.nal.size(), first);
    }
  }

  void print_text_unit(const ParsedUnit& u, std::optional<size_t> same) {
    std::printf("\nunit %zu at offset %zu: %s (nal_unit_type %u, %zu bytes after the start code)",
                listed_, u.offset, u.kind.c_str(), u.nal_unit_type, u.nal.size());
    if (!u.error.empty()) {
      std::printf(": refused: %s\n", u.error.c_str());
      return;
    }
    if (!u.parameter_set) {
      std::printf(": skipped\n");
      return;
    }
    if (same) {
      std::printf(": the bytes of unit %zu again\n", *same);
      return;
    }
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

  void print_json_unit(const ParsedUnit& u, std::optional<size_t> same) {
    std::printf(
        "%s\n    {\"offset\": %zu, \"nal_unit_type\": %u, \"kind\": %s, \"size\": %zu, "
        "\"bytes\": \"%s\", \"parameter_set\": %s",
        listed_ ? "," : "", u.offset, u.nal_unit_type, json_string(u.kind).c_str(), u.nal.size(),
        hex_of(u.nal).c_str(), u.parameter_set ? "true" : "false");
    if (!u.error.empty()) std::printf(", \"error\": %s", json_string(u.error).c_str());
    if (same) {
      std::printf(", \"same_as\": %zu}", *same);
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
    std::printf("}");
  }

  const InputGroup& group_;
  StreamCodec codec_;
  bool json_;
  std::string label_;
  UnitParser parser_;
  size_t listed_ = 0;
  bool any_parameter_set_ = false;
  std::vector<ParsedUnit> kept_;
  std::vector<size_t> kept_index_;  // each kept unit's number in the group
  std::vector<Ids> kept_ids_;
  std::unordered_multimap<uint64_t, size_t> by_hash_;
  std::map<std::pair<int, int64_t>, size_t> held_;  // kept set the parser holds per id
};

std::string violation_unit(const Violation& v) {
  if (v.unit_offset == Violation::kGroup) return "the payload type";
  return v.unit + " at offset " + std::to_string(v.unit_offset);
}

// The whole report: every selected group with its units and violations, streamed as the units
// are read, then the errors.
class Report : public UnitSink {
 public:
  Report(std::string name, const InputPlan& plan, const Selection& sel, bool json)
      : name_(std::move(name)), plan_(plan), sel_(sel), json_(json) {}

  void begin() {
    if (json_) {
      std::printf("{\"input\": %s, \"format\": %s, \"codec\": %s, \"payload_types\": [",
                  json_string(name_).c_str(), json_string(plan_.format).c_str(),
                  json_string(sel_.codecs).c_str());
      return;
    }
    std::printf("%s: %s, %s, %zu NAL units", name_.c_str(), plan_.format.c_str(),
                sel_.codecs.c_str(), sel_.units);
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
      add_error((label.empty() ? "" : label + ": ") +
                "no unit reads as an H.264 SPS or PPS or an HEVC VPS, SPS or PPS; name the codec "
                "with --codec h264|hevc");
    }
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
      std::printf("},\n   \"units\": [");
    } else if (!label.empty()) {
      std::printf("\n%s: %s%s%s, %zu NAL units%s\n", label.c_str(), g.encoding.c_str(),
                  g.encoding.empty() ? "" : ", ", stream_codec_name(codec), g.units,
                  g.units == 0 ? ": no parameter sets" : "");
      size_t width = 44;
      for (const auto& p : g.params) width = p.first.size() > width ? p.first.size() : width;
      for (const auto& p : g.params) {
        std::printf("  %-*s %s\n", static_cast<int>(width), p.first.c_str(), p.second.c_str());
      }
    }
    ++groups_printed_;
    if (codec != StreamCodec::kUnknown) {
      current_ = std::make_unique<GroupReport>(g, codec, json_);
    }
    open_ = true;
    current_index_ = index;
    return true;
  }

  bool unit(InputUnit&& u, size_t) override {
    if (!current_) return true;
    if (current_->add(std::move(u))) return true;
    add_error(current_->error);
    stopped_ = true;
    return false;
  }

  // Ends the last group; returns the exit status.
  int finish() {
    end_group();
    if (json_) {
      std::printf("],\n \"conforms\": %s,\n \"errors\": [", !errors_.empty()  ? "null"
                                                            : violations_ > 0 ? "false"
                                                                              : "true");
      for (size_t i = 0; i < errors_.size(); ++i) {
        std::printf("%s%s", i ? ", " : "", json_string(errors_[i]).c_str());
      }
      std::printf("]}\n");
    }
    for (const std::string& e : errors_) {
      std::cerr << "vtparamgen inspect: " << name_ << ": " << e << "\n";
    }
    if (!errors_.empty()) return kExitUsage;
    if (violations_ > 0) {
      std::cerr << "vtparamgen inspect: " << name_
                << ": read, and does not conform: " << violations_
                << (violations_ == 1 ? " violation" : " violations") << "\n";
      return kExitNonconforming;
    }
    return 0;
  }

  void add_error(const std::string& e) {
    if (errors_.size() < kMaxListedErrors) {
      errors_.push_back(e);
    } else if (errors_.size() == kMaxListedErrors) {
      errors_.push_back("... and more errors (only the first " + std::to_string(kMaxListedErrors) +
                        " are listed)");
    }
  }

 private:
  void end_group() {
    if (!open_) return;
    open_ = false;
    std::vector<Violation> v;
    if (current_) {
      for (const std::string& e : current_->errors) add_error(e);
      if (current_->listed() > 0 && !current_->any_parameter_set() && current_->errors.empty() &&
          !stopped_) {
        const std::string label = group_label(plan_.groups[current_index_]);
        add_error(
            (label.empty() ? "" : label + ": ") + "no " +
            (sel_.codec[current_index_] == StreamCodec::kHevc ? "VPS, SPS or PPS" : "SPS or PPS") +
            " in the input");
      }
      if (!stopped_) v = current_->violations();
    }
    violations_ += v.size();
    if (json_) {
      std::printf("],\n   \"violations\": [");
      for (size_t i = 0; i < v.size(); ++i) {
        std::printf("%s\n    {\"unit_offset\": ", i ? "," : "");
        if (v[i].unit_offset == Violation::kGroup) {
          std::printf("null");
        } else {
          std::printf("%zu", v[i].unit_offset);
        }
        std::printf(", \"unit\": %s, \"element\": %s, \"value\": %s, \"rule\": %s, \"clause\": %s}",
                    v[i].unit.empty() ? "null" : json_string(v[i].unit).c_str(),
                    json_string(v[i].element).c_str(), json_string(v[i].value).c_str(),
                    json_string(v[i].rule).c_str(), json_string(v[i].clause).c_str());
      }
      std::printf("]}");
    } else if (!v.empty()) {
      const std::string label = group_label(plan_.groups[current_index_]);
      std::printf("\n%s%s (%zu %s):\n", label.empty() ? "" : (label + ": ").c_str(),
                  "does not conform", v.size(), v.size() == 1 ? "violation" : "violations");
      for (const Violation& x : v) {
        std::printf("  %s: %s (%s)\n    %s: %s\n", violation_unit(x).c_str(), x.rule.c_str(),
                    x.clause.c_str(), x.element.c_str(), x.value.c_str());
      }
    }
    current_.reset();
  }

  std::string name_;
  const InputPlan& plan_;
  const Selection& sel_;
  bool json_;
  std::unique_ptr<GroupReport> current_;
  bool open_ = false, stopped_ = false;
  size_t current_index_ = 0, groups_printed_ = 0, violations_ = 0;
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

// The first readable unit of each kind of one group, and how many there are, read as they come.
class FirstOfEach : public UnitSink {
 public:
  FirstOfEach(size_t index, StreamCodec codec) : index_(index), parser_(codec) {}
  bool group(size_t index, const InputGroup& g) override {
    in_ = index == index_;
    if (in_) label_ = group_label(g);
    return true;
  }
  bool unit(InputUnit&& in, size_t) override {
    if (!in_) return true;
    ParsedUnit u = parser_.parse(std::move(in));
    if (!u.error.empty()) {
      errors.push_back((label_.empty() ? "" : label_ + ": ") + "offset " +
                       std::to_string(u.offset) + ": " + u.kind + " refused: " + u.error);
      if (errors.size() > kMaxListedErrors) return false;
    }
    any_parameter_set = any_parameter_set || u.parameter_set;
    if (!u.ok) return true;
    ++count[u.kind];
    if (first.count(u.kind) == 0) first.emplace(u.kind, std::move(u));
    return true;
  }
  std::map<std::string, ParsedUnit> first;
  std::map<std::string, size_t> count;
  std::vector<std::string> errors;
  bool any_parameter_set = false;

 private:
  size_t index_;
  bool in_ = false;
  std::string label_;
  UnitParser parser_;
};

int run_against(const InspectOptions& o, const std::string& name, const std::vector<uint8_t>& data,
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
  FirstOfEach in(matching.front(), codec);
  read_units(data.data(), data.size(), plan, &in);
  if (!in.errors.empty()) {
    for (const std::string& e : in.errors) fail(e);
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
    std::printf("]}\n");
    return diffs.empty() ? 0 : kExitNonconforming;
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
  return diffs.empty() ? 0 : kExitNonconforming;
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
    const std::vector<uint8_t> data = read_all(o.input);
    const InputPlan plan = plan_input(data.data(), data.size());
    if (!room_for_units(plan)) throw std::bad_alloc();
    const Selection sel = select_groups(plan, forced, pt);
    return run_against(o, name, data, plan, sel, call);
  }
  const std::vector<uint8_t> data = read_all(o.input);
  const InputPlan plan = plan_input(data.data(), data.size());
  if (!room_for_units(plan)) throw std::bad_alloc();
  const Selection sel = select_groups(plan, forced, pt);
  Report report(name, plan, sel, o.format == "json");
  if (!plan.error.empty() || !sel.error.empty()) {
    // Nothing is read: the JSON form still says why, the text form only on stderr.
    report.add_error(!plan.error.empty() ? plan.error : sel.error);
    if (o.format == "json") report.begin();
    return report.finish();
  }
  report.begin();
  read_units(data.data(), data.size(), plan, &report);
  return report.finish();
}

}  // namespace

Command add_inspect_command(CLI::App& app) {
  auto o = std::make_shared<InspectOptions>();
  CLI::App* cmd = app.add_subcommand(
      "inspect",
      "print the fields of H.264/HEVC parameter sets (Annex B, hex, base64, an SDP offer, "
      "GStreamer caps, avcC/hvcC records) per payload type with what they break of the "
      "standards, or compare them with the library's for a call");
  cmd->add_option("FILE", o->input, "input file, or - for standard input")->capture_default_str();
  cmd->add_option("--codec", o->codec,
                  "auto, h264 or hevc: read only that codec's payload types, and units that "
                  "nothing names as that codec")
      ->capture_default_str();
  cmd->add_option("--pt", o->pt, "read only this RTP payload type of an offer or caps");
  cmd->add_option("--format", o->format, "text or json")->capture_default_str();
  cmd->add_option("--against", o->against,
                  "h264 or hevc: print only the fields that differ from the library's parameter "
                  "sets for the call that the options below describe; exit 1 when any differ");
  add_paramset_options(cmd, &o->call, std::nullopt);
  add_run_flags(cmd, &o->run);
  cmd->footer(
      "Exit status: 0 every parameter set read and conforming (with --against: every field "
      "matches), 1 read, and does not conform (with --against: some field differs or a unit is "
      "missing), 2 cannot read (an unreadable or refused input, a bad argument, a warning of "
      "the call under --strict).");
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
