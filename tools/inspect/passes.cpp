#include "inspect/passes.h"

#include <algorithm>
#include <set>

#include "inspect/check.h"
#include "inspect/offer_check.h"

namespace vtptool {
namespace {

uint64_t hash_of(const std::vector<uint8_t>& b) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (uint8_t c : b) h = (h ^ c) * 1099511628211ull;
  return h;
}

bool same_reading(const checks::Syntax& a, const checks::Syntax& b) {
  if (a.elements.size() != b.elements.size() || a.complete != b.complete) return false;
  for (size_t i = 0; i < a.elements.size(); ++i) {
    if (a.elements[i].name != b.elements[i].name || a.elements[i].value != b.elements[i].value) {
      return false;
    }
  }
  return true;
}

}  // namespace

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

std::string labelled(const std::string& label, const std::string& text) {
  return label.empty() ? text : label + ": " + text;
}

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

// ---- GroupReader ----------------------------------------------------------------------------

size_t GroupReader::held(UnitKind kind, int64_t id) const {
  const auto it = held_.find({static_cast<int>(kind), id});
  return it == held_.end() ? kNone : it->second;
}

UnitKind GroupReader::dependency(UnitKind kind) const {
  if (kind == UnitKind::kPps) return UnitKind::kSps;
  if (kind == UnitKind::kSps && codec_ == StreamCodec::kHevc) return UnitKind::kVps;
  return UnitKind::kOther;
}

// Whether kept set `k` is held under its id, and still the set it depended on.
bool GroupReader::still_held(size_t k) const {
  const ReadUnit& u = sets_[k];
  if (!ids_[k].known || held(u.set, u.id) != k) return false;
  const UnitKind dep = dependency(u.set);
  return dep == UnitKind::kOther || held(dep, u.refers) == ids_[k].dep;
}

const checks::Syntax* GroupReader::sps_of(const ReadUnit& pps) const {
  if (pps.set != UnitKind::kPps) return nullptr;
  const size_t k = held(UnitKind::kSps, pps.refers);
  return k == kNone ? nullptr : &sets_[k].syntax;
}

bool GroupReader::read(InputUnit&& in, Read* out) {
  // `out` may hold the unit read before: it is replaced only now, once the next one is in memory,
  // so that the allocator reuses its room rather than return it and ask again.
  out->same_as.reset();
  out->kept = false;
  out->number = read_;
  const bool maybe_set = !in.nal.empty() && (codec_ != StreamCodec::kHevc || in.nal.size() >= 2) &&
                         unit_kind(codec_, codec_ == StreamCodec::kH264
                                               ? in.nal[0] & 0x1fu
                                               : (in.nal[0] >> 1) & 0x3fu) != UnitKind::kOther;
  const uint64_t h = maybe_set ? hash_of(in.nal) : 0;
  if (maybe_set) {
    // A repeat that would read as the kept one read, since what it depends on is held still:
    // not read again.
    for (auto [it, end] = by_hash_.equal_range(h); it != end; ++it) {
      const ReadUnit& k = sets_[it->second];
      if (k.nal == in.nal && still_held(it->second)) {
        // Emptied field by field: most units repeat the one before them in `out`.
        ReadUnit& u = out->unit;
        u.offset = in.offset;
        u.nal = std::move(in.nal);
        u.nal_unit_type = k.nal_unit_type;
        if (u.kind != k.kind) u.kind = k.kind;
        u.set = k.set;
        u.parameter_set = true;
        if (!u.error.empty()) u.error.clear();
        if (!u.syntax.elements.empty() || u.syntax.complete || !u.syntax.ended_inside.empty() ||
            !u.syntax.not_followed.empty()) {
          u.syntax = checks::Syntax();
        }
        if (!u.issues.empty()) u.issues.clear();
        u.id = k.id;
        u.refers = k.refers;
        out->same_as = numbers_[it->second];
        ++read_;
        return true;
      }
    }
  }
  out->unit = read_unit(codec_, std::move(in));
  ReadUnit& u = out->unit;
  if (!maybe_set) {
    ++read_;
    return true;
  }
  const UnitKind dep_kind = dependency(u.set);
  const size_t dep = dep_kind == UnitKind::kOther ? kNone : held(dep_kind, u.refers);
  if (u.set == UnitKind::kPps && dep != kNone) reread_with(codec_, sets_[dep].syntax, &u);
  size_t kept = sets_.size();
  for (auto [it, end] = by_hash_.equal_range(h); it != end; ++it) {
    if (sets_[it->second].nal == u.nal && same_reading(sets_[it->second].syntax, u.syntax)) {
      out->same_as = numbers_[it->second];
      kept = it->second;
    }
  }
  const bool known = u.id >= 0 && (dep_kind == UnitKind::kOther || u.refers >= 0);
  if (!out->same_as) {
    if (sets_.size() == kMaxKeptParameterSets) {
      error = "more than " + std::to_string(kMaxKeptParameterSets) +
              " different parameter sets: inspect checks at most " +
              std::to_string(kMaxKeptParameterSets) + " together";
      return false;
    }
    by_hash_.emplace(h, sets_.size());
    numbers_.push_back(read_);
    ids_.push_back({known, dep});
    sets_.push_back(u);
    out->kept = true;
  }
  if (known) held_[{static_cast<int>(u.set), u.id}] = kept;
  ++read_;
  return true;
}

// ---- Findings of one unit -------------------------------------------------------------------

std::vector<Violation> header_findings(StreamCodec codec, const ReadUnit& u, size_t number) {
  std::vector<Violation> found = check_unit(codec, u);
  for (Violation& v : found) v.unit = number;
  return found;
}

void unit_errors(const std::string& label, const ReadUnit& u,
                 const std::vector<const Violation*>& findings, std::vector<std::string>* out) {
  const std::string at = "offset " + std::to_string(u.offset) + ": ";
  for (const Violation* v : findings) {
    if (v->finding != Finding::kUnreadable) continue;
    out->push_back(labelled(
        label, at + (u.error.empty() ? u.kind + " cannot be read: " : "") + violation_text(*v)));
  }
}

// ---- CheckPass ------------------------------------------------------------------------------

bool CheckPass::group(size_t index, const InputGroup&) {
  end_group();
  if (!sel_.chosen[index] || sel_.codec[index] == StreamCodec::kUnknown) return true;
  reader_ = std::make_unique<GroupReader>(sel_.codec[index]);
  index_ = index;
  return true;
}

bool CheckPass::unit(InputUnit&& in, size_t) {
  if (!reader_) return true;
  GroupReader::Read& r = last_;
  if (!reader_->read(std::move(in), &r)) {
    reader_.reset();  // the next reading stops here too, and says why
    return false;
  }
  seen(r);
  return true;
}

void CheckPass::end_group() {
  if (!reader_) return;
  const std::vector<ReadUnit>& sets = reader_->sets();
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
    error = "more than " + std::to_string(kMaxKeptFindings) + " findings: inspect lists at most " +
            std::to_string(kMaxKeptFindings);
  }
  checked(index_, *reader_, f);
  findings[index_] = std::move(f);
  reader_.reset();
}

}  // namespace vtptool
