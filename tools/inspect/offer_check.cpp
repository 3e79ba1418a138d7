#include "inspect/offer_check.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>

#include "common/h264_facts.h"
#include "common/hevc_facts.h"
#include "inspect/record_check.h"

namespace vtptool {
namespace {

// The value of an element of the unit's reading, when the unit has it.
std::optional<Element> field(const ReadUnit& u, const std::string& name) {
  const auto i = u.syntax.elements.find(name);
  if (!i) return std::nullopt;
  return u.syntax.elements[*i].element();
}

// The parameter as the group states it; for an a=fmtp line that leaves it out, the payload
// format's default, marked as such (none for a parameter without one).
struct Stated {
  std::string value;
  std::string shown;  // as the violation shows it
};

std::optional<Stated> stated(const InputGroup& g, const std::string& name, const char* fallback) {
  for (const auto& [key, value] : g.params) {
    std::string k = key;
    for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (k == name) return Stated{value, value};
  }
  if (!g.sdp_defaults || fallback == nullptr) return std::nullopt;
  return Stated{fallback, std::string("absent, so ") + fallback};
}

// ---- H.264: profile-level-id (RFC 6184 8.1) -----------------------------------------------

constexpr const char* kRfc6184 = "RFC 6184 8.1";

// Sub-profiles as profile-level-id names them (RFC 6184 Table 5, with the Constrained and
// Progressive High of H.264 A.2.4.1 and A.2.4.2): profile_idc and the constraint flags of the
// profile-iop byte, by the one table of H.264's profiles.
using SubProfile = H264Profile;

const char* sub_profile_name(SubProfile p) {
  return p == SubProfile::kUnknown ? "unnamed" : h264_profile_name(p);
}

// The profiles of Annexes G and H have no sub-profile of RFC 6184: they are compared byte for
// byte.
SubProfile sub_profile(unsigned profile_idc, unsigned iop) {
  const SubProfile p = h264_profile(profile_idc, iop);
  return p >= SubProfile::kScalableBaseline ? SubProfile::kUnknown : p;
}

// Whether a stream of sub-profile `s` uses only coding tools of sub-profile `f`.
bool within(SubProfile s, SubProfile f) {
  using P = SubProfile;
  if (s == f) return s != P::kUnknown;
  switch (s) {
    case P::kConstrainedBaseline:
      return f != P::kHigh10Intra && f != P::kHigh422Intra && f != P::kHigh444Intra &&
             f != P::kCavlc444Intra && f != P::kUnknown;
    case P::kBaseline:
      return f == P::kExtended;
    case P::kConstrainedHigh:
      return f == P::kProgressiveHigh || f == P::kHigh || f == P::kHigh10 || f == P::kHigh422 ||
             f == P::kHigh444;
    case P::kMain:
    case P::kProgressiveHigh:
    case P::kHigh:
      return f == P::kHigh || f == P::kHigh10 || f == P::kHigh422 || f == P::kHigh444;
    case P::kHigh10:
      return f == P::kHigh422 || f == P::kHigh444;
    case P::kHigh422:
      return f == P::kHigh444;
    case P::kHigh10Intra:
      return f == P::kHigh10 || f == P::kHigh422 || f == P::kHigh444 || f == P::kHigh422Intra ||
             f == P::kHigh444Intra;
    case P::kHigh422Intra:
      return f == P::kHigh422 || f == P::kHigh444 || f == P::kHigh444Intra;
    case P::kHigh444Intra:
    case P::kCavlc444Intra:
      return f == P::kHigh444 || f == P::kHigh444Intra;
    default:
      return false;
  }
}

// The level that profile_idc, the constraint flags and level_idc state (level 1b by H.264
// 7.4.2.1.1), and its rank: H.264 Table A-1 lists the levels in order, level 1b between 1 and
// 1.1. Nothing for a level_idc of no level.
const H264LevelRow* stated_level(unsigned profile_idc, unsigned iop, unsigned level_idc) {
  return h264_stated_level(profile_idc, (iop & 0x10u) != 0, level_idc);
}

size_t level_rank(const H264LevelRow* l) {
  return static_cast<size_t>(l - kH264LevelTable);
}

std::string hex3(unsigned a, unsigned b, unsigned c) {
  char s[8];
  std::snprintf(s, sizeof s, "%02x%02x%02x", a & 0xFFu, b & 0xFFu, c & 0xFFu);
  return s;
}

void h264(const InputGroup& g, const std::vector<ReadUnit>& units, std::vector<Violation>* out) {
  const std::optional<Stated> pli = stated(g, "profile-level-id", "42000a");
  if (!pli) return;
  unsigned bytes[3] = {0, 0, 0};
  bool valid = pli->value.size() == 6;
  for (size_t i = 0; i < pli->value.size() && valid; ++i) {
    valid = std::isxdigit(static_cast<unsigned char>(pli->value[i])) != 0;
  }
  if (!valid) {
    out->push_back({Violation::kGroup,
                    Finding::kNonconforming,
                    {{"profile-level-id", 0, pli->shown}},
                    "profile-level-id is three bytes in base16: profile_idc, profile-iop, "
                    "level_idc",
                    kRfc6184});
    return;
  }
  for (int i = 0; i < 3; ++i) {
    bytes[i] = static_cast<unsigned>(
        std::stoul(pli->value.substr(2 * static_cast<size_t>(i), 2), nullptr, 16));
  }
  const SubProfile offered = sub_profile(bytes[0], bytes[1]);
  const H264LevelRow* offered_level = stated_level(bytes[0], bytes[1], bytes[2]);
  if (offered_level == nullptr) {
    out->push_back({Violation::kGroup,
                    Finding::kNonconforming,
                    {{"profile-level-id", 0, pli->shown}, {"level_idc", bytes[2]}},
                    "the level_idc byte of profile-level-id names no level of H.264 Table A-1",
                    "RFC 6184 8.1, H.264 Table A-1"});
  }
  for (size_t i = 0; i < units.size(); ++i) {
    const ReadUnit& u = units[i];
    if (u.set != UnitKind::kSps) continue;
    const std::optional<Element> p = field(u, "profile_idc");
    const std::optional<Element> l = field(u, "level_idc");
    if (!p || !l) continue;
    unsigned iop = 0;
    std::string flags;
    for (unsigned k = 0; k < 6; ++k) {
      const std::optional<Element> c = field(u, "constraint_set" + std::to_string(k) + "_flag");
      if (c.has_value() && c->value != 0) iop |= 0x80u >> k;
      flags += c.has_value() && c->value != 0 ? '1' : '0';
    }
    const auto profile_idc = static_cast<unsigned>(p->value);
    const auto level_idc = static_cast<unsigned>(l->value);
    const SubProfile sps = sub_profile(profile_idc, iop);
    const std::string sps_bytes = hex3(profile_idc, iop, level_idc);
    const bool same_profile = offered == SubProfile::kUnknown || sps == SubProfile::kUnknown
                                  ? bytes[0] == profile_idc && (bytes[1] & 0xFCu) == iop
                                  : within(sps, offered);
    if (!same_profile) {
      out->push_back({i,
                      Finding::kNonconforming,
                      {{"profile-level-id", 0, pli->shown + " (" + sub_profile_name(offered) + ")"},
                       {"profile_idc", p->value},
                       {"constraint_set0_flag..constraint_set5_flag", 0, flags},
                       {"profile", 0, std::string(sub_profile_name(sps)) + " (" + sps_bytes + ")"}},
                      "the SPS uses coding tools outside the sub-profile that profile-level-id "
                      "states for the stream",
                      kRfc6184});
    }
    // A level_idc of no level is the checker's finding (A.3.1, A.3.2).
    const H264LevelRow* level = stated_level(profile_idc, iop, level_idc);
    if (offered_level != nullptr && level != nullptr &&
        level_rank(level) > level_rank(offered_level)) {
      out->push_back(
          {i,
           Finding::kNonconforming,
           {{"profile-level-id", 0, pli->shown + " (level " + offered_level->name + ")"},
            {"level_idc", l->value},
            {"level", 0, level->name}},
           "the SPS's level is above the default level of profile-level-id, which is the lowest "
           "level a decoder of the stream must support",
           kRfc6184});
    }
  }
}

// ---- Receiver limits: max-fs, max-mbps (RFC 6184 8.1); max-lps, max-lsr (RFC 7798 7.1) -------

// A limit the a=fmtp line states as a decimal integer; a value that is not one is a finding of
// the attribute itself.
std::optional<uint64_t> limit(const InputGroup& g, const char* name, const char* clause,
                              std::vector<Violation>* out) {
  const std::optional<Stated> v = stated(g, name, nullptr);
  if (!v) return std::nullopt;
  bool digits = !v->value.empty() && v->value.size() <= 19;
  for (char c : v->value) digits = digits && std::isdigit(static_cast<unsigned char>(c)) != 0;
  if (!digits) {
    out->push_back({Violation::kGroup,
                    Finding::kNonconforming,
                    {{name, 0, v->shown}},
                    std::string(name) + " is a decimal integer",
                    clause});
    return std::nullopt;
  }
  return std::stoull(v->value);
}

// The rate of a unit's VUI timing as a fraction (pictures per second = num / den), when the unit
// states one.
struct Rate {
  uint64_t num = 0, den = 0;
  std::string text;  // "30", "29.970"
};

std::optional<Rate> vui_rate(const ReadUnit& u, const char* present, const char* units_in_tick,
                             const char* time_scale, uint64_t ticks_per_picture) {
  const std::optional<Element> p = field(u, present);
  const std::optional<Element> n = field(u, units_in_tick);
  const std::optional<Element> t = field(u, time_scale);
  if (!p || p->value == 0 || !n || !t || n->value <= 0 || t->value <= 0) {
    return std::nullopt;
  }
  Rate r{static_cast<uint64_t>(t->value), ticks_per_picture * static_cast<uint64_t>(n->value), {}};
  char s[32];
  std::snprintf(s, sizeof s, "%.3f", static_cast<double>(r.num) / static_cast<double>(r.den));
  r.text = s;
  return r;
}

// Whether `per_picture` at `rate` pictures per second exceeds `max` per second.
bool above(uint64_t per_picture, const Rate& rate, uint64_t max) {
  return static_cast<long double>(per_picture) * static_cast<long double>(rate.num) >
         static_cast<long double>(max) * static_cast<long double>(rate.den);
}

// The highest level a payload type states for its receiver (RFC 6184 8.1): that of max-recv-level
// when present (its bytes profile-iop and level_idc; level 1b for level_idc 11 with bit 4 of
// profile-iop set, or level_idc 9 with it clear), else the default level of profile-level-id.
struct HighestLevel {
  const H264LevelRow* row = nullptr;
  Element stated;  // the parameter that states it, as the violation shows it
};

std::optional<HighestLevel> h264_highest_level(const InputGroup& g, std::vector<Violation>* out) {
  const std::optional<Stated> pli = stated(g, "profile-level-id", "42000a");
  if (!pli || pli->value.size() != 6) return std::nullopt;
  for (char c : pli->value) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
  }
  const auto byte = [](const std::string& v, size_t i) {
    return static_cast<unsigned>(std::stoul(v.substr(2 * i, 2), nullptr, 16));
  };
  const H264LevelRow* dflt =
      stated_level(byte(pli->value, 0), byte(pli->value, 1), byte(pli->value, 2));
  if (dflt == nullptr) return std::nullopt;  // named by the profile-level-id check
  const std::optional<Stated> recv = stated(g, "max-recv-level", nullptr);
  if (!recv) {
    return HighestLevel{dflt, {"profile-level-id", 0, pli->shown + " (level " + dflt->name + ")"}};
  }
  bool hex = recv->value.size() == 4;
  for (char c : recv->value) hex = hex && std::isxdigit(static_cast<unsigned char>(c)) != 0;
  const unsigned iop = hex ? byte(recv->value, 0) : 0, level_idc = hex ? byte(recv->value, 1) : 0;
  const bool level_1b =
      (level_idc == 11 && (iop & 0x10u) != 0) || (level_idc == 9 && (iop & 0x10u) == 0);
  const H264LevelRow* row = !hex       ? nullptr
                            : level_1b ? h264_level_row(9)
                                       : h264_level_row(level_idc);
  if (row == nullptr) {
    out->push_back({Violation::kGroup,
                    Finding::kNonconforming,
                    {{"max-recv-level", 0, recv->shown}},
                    "max-recv-level is two bytes in base16, profile-iop and the level_idc of a "
                    "level of H.264 Table A-1",
                    kRfc6184});
    return std::nullopt;
  }
  if (level_rank(row) <= level_rank(dflt)) {
    out->push_back({Violation::kGroup,
                    Finding::kNonconforming,
                    {{"max-recv-level", 0, recv->shown + " (level " + row->name + ")"},
                     {"profile-level-id", 0, pli->shown + " (level " + dflt->name + ")"}},
                    "max-recv-level is present only for a highest level above the default level "
                    "of profile-level-id",
                    kRfc6184});
    return HighestLevel{dflt, {"profile-level-id", 0, pli->shown + " (level " + dflt->name + ")"}};
  }
  return HighestLevel{row, {"max-recv-level", 0, recv->shown + " (level " + row->name + ")"}};
}

void h264_limits(const InputGroup& g, const std::vector<ReadUnit>& units,
                 std::vector<Violation>* out) {
  const std::optional<uint64_t> max_fs = limit(g, "max-fs", kRfc6184, out);
  const std::optional<uint64_t> max_mbps = limit(g, "max-mbps", kRfc6184, out);
  const std::optional<HighestLevel> highest = h264_highest_level(g, out);
  // A limit only raises the highest level's: it is at least that level's MaxFS or MaxMBPS.
  struct Floor {
    const char* name;
    const std::optional<uint64_t>& value;
    const char* table_name;
    int64_t H264LevelRow::*column;
  };
  for (const Floor& f : {Floor{"max-fs", max_fs, "MaxFS", &H264LevelRow::max_fs},
                         Floor{"max-mbps", max_mbps, "MaxMBPS", &H264LevelRow::max_mbps}}) {
    if (!f.value || !highest) continue;
    const int64_t floor = highest->row->*f.column;
    if (*f.value >= static_cast<uint64_t>(floor)) continue;
    out->push_back(
        {Violation::kGroup,
         Finding::kNonconforming,
         {{f.name, static_cast<int64_t>(*f.value)}, highest->stated, {f.table_name, floor}},
         std::string(f.name) + " is below the " + f.table_name +
             " of the highest level the payload type states; it may only raise "
             "that level's limit",
         "RFC 6184 8.1, H.264 Table A-1"});
  }
  if (!max_fs && !max_mbps) return;
  for (size_t i = 0; i < units.size(); ++i) {
    const ReadUnit& u = units[i];
    if (u.set != UnitKind::kSps || !u.syntax.ended_inside.empty()) continue;
    const checks::Syntax& s = u.syntax;
    if (!s.has("pic_width_in_mbs_minus1") || !s.has("pic_height_in_map_units_minus1")) continue;
    // FrameSizeInMbs = PicWidthInMbs * FrameHeightInMbs (7-13, 7-17, 7-18).
    const auto width = static_cast<uint64_t>(s.value_or("pic_width_in_mbs_minus1", 0)) + 1;
    const auto map_units =
        static_cast<uint64_t>(s.value_or("pic_height_in_map_units_minus1", 0)) + 1;
    const auto height =
        (2 - static_cast<uint64_t>(s.value_or("frame_mbs_only_flag", 1) != 0)) * map_units;
    const uint64_t frame = width * height;
    const std::vector<Element> size = {{"PicWidthInMbs", static_cast<int64_t>(width)},
                                       {"FrameHeightInMbs", static_cast<int64_t>(height)},
                                       {"FrameSizeInMbs", static_cast<int64_t>(frame)}};
    if (max_fs && frame > *max_fs) {
      std::vector<Element> e = {{"max-fs", static_cast<int64_t>(*max_fs)}};
      e.insert(e.end(), size.begin(), size.end());
      out->push_back({i, Finding::kNonconforming, e,
                      "the SPS's frames are larger than max-fs, the largest frame in macroblocks "
                      "the receiver decodes",
                      kRfc6184});
    }
    if (!max_mbps) continue;
    // Frames per second of the VUI timing: time_scale / (2 * num_units_in_tick) (E.2.1).
    const std::optional<Rate> rate =
        vui_rate(u, "timing_info_present_flag", "num_units_in_tick", "time_scale", 2);
    std::vector<Element> e = {{"max-mbps", static_cast<int64_t>(*max_mbps)},
                              {"FrameSizeInMbs", static_cast<int64_t>(frame)}};
    if (!rate) {
      e.push_back({"timing_info_present_flag", s.value_or("timing_info_present_flag", 0)});
      out->push_back({i, Finding::kNote, e,
                      "max-mbps cannot be checked: the SPS states no frame rate (no VUI timing)",
                      kRfc6184});
      continue;
    }
    if (above(frame, *rate, *max_mbps)) {
      e.push_back({"num_units_in_tick", s.value_or("num_units_in_tick", 0)});
      e.push_back({"time_scale", s.value_or("time_scale", 0)});
      e.push_back({"frame rate (VUI timing)", 0, rate->text});
      out->push_back({i, Finding::kNonconforming, e,
                      "FrameSizeInMbs at the frame rate of the VUI timing is above max-mbps, the "
                      "macroblocks per second the receiver decodes",
                      kRfc6184});
    }
  }
}

// ---- HEVC: profile-space, profile-id, tier-flag, level-id (RFC 7798 7.1) --------------------

constexpr const char* kRfc7798 = "RFC 7798 7.1";

void hevc(const InputGroup& g, const std::vector<ReadUnit>& units, std::vector<Violation>* out) {
  struct Param {
    const char* name;
    const char* fallback;
    unsigned max;
    std::optional<Stated> value;
    unsigned number = 0;
  };
  Param params[] = {{"profile-space", "0", 3, std::nullopt},
                    {"profile-id", "1", 31, std::nullopt},
                    {"tier-flag", "0", 1, std::nullopt},
                    {"level-id", "93", 255, std::nullopt}};
  for (Param& p : params) {
    p.value = stated(g, p.name, p.fallback);
    if (!p.value) continue;
    const std::string& v = p.value->value;
    bool digits = !v.empty() && v.size() <= 3;
    for (char c : v) digits = digits && std::isdigit(static_cast<unsigned char>(c)) != 0;
    if (digits) p.number = static_cast<unsigned>(std::stoul(v));
    if (!digits || p.number > p.max) {
      out->push_back(
          {Violation::kGroup,
           Finding::kNonconforming,
           {{p.name, 0, p.value->shown}},
           std::string(p.name) + " is a decimal number from 0 to " + std::to_string(p.max),
           kRfc7798});
      p.value.reset();
    }
  }
  const Param& space = params[0];
  const Param& id = params[1];
  const Param& tier = params[2];
  const Param& level = params[3];
  for (size_t i = 0; i < units.size(); ++i) {
    const ReadUnit& u = units[i];
    if (u.set != UnitKind::kSps && u.set != UnitKind::kVps) continue;
    const std::optional<Element> f_space = field(u, "general_profile_space");
    const std::optional<Element> f_idc = field(u, "general_profile_idc");
    const std::optional<Element> f_tier = field(u, "general_tier_flag");
    const std::optional<Element> f_level = field(u, "general_level_idc");
    if (space.value && f_space.has_value() && f_space->value != space.number) {
      out->push_back(
          {i,
           Finding::kNonconforming,
           {{"profile-space", 0, space.value->shown}, {"general_profile_space", f_space->value}},
           "profile-space is the general_profile_space of the stream",
           kRfc7798});
    }
    if (id.value && f_idc.has_value()) {
      const std::optional<Element> f_compat =
          field(u, "general_profile_compatibility_flag[" + std::to_string(id.number) + "]");
      const bool compatible = f_compat.has_value() && f_compat->value != 0;
      if (f_idc->value != id.number && !compatible) {
        out->push_back(
            {i,
             Finding::kNonconforming,
             {{"profile-id", 0, id.value->shown},
              {"general_profile_idc", f_idc->value},
              {"general_profile_compatibility_flag[" + std::to_string(id.number) + "]", 0}},
             "the stream conforms to the profile that profile-id states: general_profile_idc "
             "equal to it, or its compatibility flag set",
             kRfc7798});
      }
    }
    if (tier.value && f_tier.has_value() && f_tier->value > tier.number) {
      out->push_back({i,
                      Finding::kNonconforming,
                      {{"tier-flag", 0, tier.value->shown}, {"general_tier_flag", f_tier->value}},
                      "a High tier stream under tier-flag 0, which states the Main tier",
                      kRfc7798});
    }
    if (level.value && f_level.has_value() && f_level->value > level.number) {
      out->push_back({i,
                      Finding::kNonconforming,
                      {{"level-id", 0, level.value->shown}, {"general_level_idc", f_level->value}},
                      "the stream's general_level_idc is above the level that level-id states",
                      kRfc7798});
    }
  }
}

// The highest level a payload type states for its receiver (RFC 7798 7.1): max-recv-level-id
// when present (there only for a level above level-id's), else level-id; both 30 times the
// level number.
std::optional<std::pair<const HevcLevelRow*, Element>> hevc_highest_level(
    const InputGroup& g, std::vector<Violation>* out) {
  const auto number = [](const std::string& v) -> std::optional<unsigned> {
    bool digits = !v.empty() && v.size() <= 3;
    for (char c : v) digits = digits && std::isdigit(static_cast<unsigned char>(c)) != 0;
    if (!digits) return std::nullopt;
    return static_cast<unsigned>(std::stoul(v));
  };
  const std::optional<Stated> level_id = stated(g, "level-id", "93");
  const std::optional<unsigned> dflt_idc = level_id ? number(level_id->value) : std::nullopt;
  const HevcLevelRow* dflt = dflt_idc ? hevc_level_row(*dflt_idc) : nullptr;
  if (dflt == nullptr) return std::nullopt;
  const Element by_level_id{"level-id", 0, level_id->shown + " (level " + dflt->name + ")"};
  const std::optional<Stated> recv = stated(g, "max-recv-level-id", nullptr);
  if (!recv) return std::make_pair(dflt, by_level_id);
  const std::optional<unsigned> idc = number(recv->value);
  const HevcLevelRow* row = idc ? hevc_level_row(*idc) : nullptr;
  if (row == nullptr) {
    out->push_back({Violation::kGroup,
                    Finding::kNonconforming,
                    {{"max-recv-level-id", 0, recv->shown}},
                    "max-recv-level-id is a decimal number, 30 times a level of H.265 Table A.8",
                    kRfc7798});
    return std::nullopt;
  }
  if (row->level_idc <= dflt->level_idc) {
    out->push_back(
        {Violation::kGroup,
         Finding::kNonconforming,
         {{"max-recv-level-id", 0, recv->shown + " (level " + row->name + ")"}, by_level_id},
         "max-recv-level-id is present only for a highest level above that of "
         "level-id",
         kRfc7798});
    return std::make_pair(dflt, by_level_id);
  }
  return std::make_pair(
      row, Element{"max-recv-level-id", 0, recv->shown + " (level " + row->name + ")"});
}

void hevc_limits(const InputGroup& g, const std::vector<ReadUnit>& units,
                 std::vector<Violation>* out) {
  const std::optional<uint64_t> max_lps = limit(g, "max-lps", kRfc7798, out);
  const std::optional<uint64_t> max_lsr = limit(g, "max-lsr", kRfc7798, out);
  const auto highest = hevc_highest_level(g, out);
  // A limit raises those of the highest level at most sixteenfold: it is from the level's
  // MaxLumaPs or MaxLumaSr to 16 times it.
  struct Range {
    const char* name;
    const std::optional<uint64_t>& value;
    const char* table_name;
    int64_t HevcLevelRow::*column;
    const char* table;
  };
  for (const Range& r :
       {Range{"max-lps", max_lps, "MaxLumaPs", &HevcLevelRow::max_luma_ps, "H.265 Table A.8"},
        Range{"max-lsr", max_lsr, "MaxLumaSr", &HevcLevelRow::max_luma_sr, "H.265 Table A.9"}}) {
    if (!r.value || !highest) continue;
    const auto floor = static_cast<uint64_t>(highest->first->*r.column);
    if (*r.value >= floor && *r.value <= 16 * floor) continue;
    out->push_back({Violation::kGroup,
                    Finding::kNonconforming,
                    {{r.name, static_cast<int64_t>(*r.value)},
                     highest->second,
                     {r.table_name, static_cast<int64_t>(floor)}},
                    std::string(r.name) + " is " + (*r.value < floor ? "below" : "above 16 times") +
                        " the " + r.table_name +
                        " of the highest level the payload type states; it is from that level's "
                        "limit to 16 times it",
                    std::string(kRfc7798) + ", " + r.table});
  }
  if (!max_lps && !max_lsr) return;
  for (size_t i = 0; i < units.size(); ++i) {
    const ReadUnit& u = units[i];
    if (u.set != UnitKind::kSps || !u.syntax.ended_inside.empty()) continue;
    const checks::Syntax& s = u.syntax;
    if (!s.has("pic_width_in_luma_samples") || !s.has("pic_height_in_luma_samples")) continue;
    // PicSizeInSamplesY (7-19 .. 7-22 of H.265).
    const auto w = static_cast<uint64_t>(s.value_or("pic_width_in_luma_samples", 0));
    const auto h = static_cast<uint64_t>(s.value_or("pic_height_in_luma_samples", 0));
    const uint64_t samples = w * h;
    const std::vector<Element> size = {{"pic_width_in_luma_samples", static_cast<int64_t>(w)},
                                       {"pic_height_in_luma_samples", static_cast<int64_t>(h)},
                                       {"PicSizeInSamplesY", static_cast<int64_t>(samples)}};
    if (max_lps && samples > *max_lps) {
      std::vector<Element> e = {{"max-lps", static_cast<int64_t>(*max_lps)}};
      e.insert(e.end(), size.begin(), size.end());
      out->push_back({i, Finding::kNonconforming, e,
                      "the SPS's pictures are larger than max-lps, the largest picture in luma "
                      "samples the receiver decodes",
                      kRfc7798});
    }
    if (!max_lsr) continue;
    // Pictures per second of the VUI timing: vui_time_scale / vui_num_units_in_tick (E.3.1).
    const std::optional<Rate> rate =
        vui_rate(u, "vui_timing_info_present_flag", "vui_num_units_in_tick", "vui_time_scale", 1);
    std::vector<Element> e = {{"max-lsr", static_cast<int64_t>(*max_lsr)},
                              {"PicSizeInSamplesY", static_cast<int64_t>(samples)}};
    if (!rate) {
      e.push_back({"vui_timing_info_present_flag", s.value_or("vui_timing_info_present_flag", 0)});
      out->push_back({i, Finding::kNote, e,
                      "max-lsr cannot be checked: the SPS states no picture rate (no VUI timing)",
                      kRfc7798});
      continue;
    }
    if (above(samples, *rate, *max_lsr)) {
      e.push_back({"vui_num_units_in_tick", s.value_or("vui_num_units_in_tick", 0)});
      e.push_back({"vui_time_scale", s.value_or("vui_time_scale", 0)});
      e.push_back({"picture rate (VUI timing)", 0, rate->text});
      out->push_back({i, Finding::kNonconforming, e,
                      "PicSizeInSamplesY at the picture rate of the VUI timing is above max-lsr, "
                      "the luma samples per second the receiver decodes",
                      kRfc7798});
    }
  }
}

}  // namespace

std::vector<Violation> offer_violations(const InputGroup& group, StreamCodec codec,
                                        const std::vector<ReadUnit>& units) {
  std::vector<Violation> out;
  if (codec == StreamCodec::kH264) {
    h264(group, units, &out);
    h264_limits(group, units, &out);
  }
  if (codec == StreamCodec::kHevc) {
    hevc(group, units, &out);
    hevc_limits(group, units, &out);
  }
  for (Violation& v : record_violations(group, codec, units)) out.push_back(std::move(v));
  return out;
}

}  // namespace vtptool
