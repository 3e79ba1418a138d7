#include "inspect/offer_check.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>

#include "common/h264_facts.h"
#include "inspect/record_check.h"

namespace vtptool {
namespace {

// The value of an element of the unit's reading, when the unit has it.
const Element* field(const ReadUnit& u, const std::string& name) {
  const auto it = u.syntax.index.find(name);
  return it == u.syntax.index.end() ? nullptr : &u.syntax.elements[it->second];
}

// The parameter as the group states it; for an a=fmtp line that leaves it out, the payload
// format's default, marked as such.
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
  if (!g.sdp_defaults) return std::nullopt;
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
    const Element* p = field(u, "profile_idc");
    const Element* l = field(u, "level_idc");
    if (p == nullptr || l == nullptr) continue;
    unsigned iop = 0;
    std::string flags;
    for (unsigned k = 0; k < 6; ++k) {
      const Element* c = field(u, "constraint_set" + std::to_string(k) + "_flag");
      if (c != nullptr && c->value != 0) iop |= 0x80u >> k;
      flags += c != nullptr && c->value != 0 ? '1' : '0';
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
    const Element* f_space = field(u, "general_profile_space");
    const Element* f_idc = field(u, "general_profile_idc");
    const Element* f_tier = field(u, "general_tier_flag");
    const Element* f_level = field(u, "general_level_idc");
    if (space.value && f_space != nullptr && f_space->value != space.number) {
      out->push_back(
          {i,
           Finding::kNonconforming,
           {{"profile-space", 0, space.value->shown}, {"general_profile_space", f_space->value}},
           "profile-space is the general_profile_space of the stream",
           kRfc7798});
    }
    if (id.value && f_idc != nullptr) {
      const Element* f_compat =
          field(u, "general_profile_compatibility_flag[" + std::to_string(id.number) + "]");
      const bool compatible = f_compat != nullptr && f_compat->value != 0;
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
    if (tier.value && f_tier != nullptr && f_tier->value > tier.number) {
      out->push_back({i,
                      Finding::kNonconforming,
                      {{"tier-flag", 0, tier.value->shown}, {"general_tier_flag", f_tier->value}},
                      "a High tier stream under tier-flag 0, which states the Main tier",
                      kRfc7798});
    }
    if (level.value && f_level != nullptr && f_level->value > level.number) {
      out->push_back({i,
                      Finding::kNonconforming,
                      {{"level-id", 0, level.value->shown}, {"general_level_idc", f_level->value}},
                      "the stream's general_level_idc is above the level that level-id states",
                      kRfc7798});
    }
  }
}

}  // namespace

std::vector<Violation> offer_violations(const InputGroup& group, StreamCodec codec,
                                        const std::vector<ReadUnit>& units) {
  std::vector<Violation> out;
  if (codec == StreamCodec::kH264) h264(group, units, &out);
  if (codec == StreamCodec::kHevc) hevc(group, units, &out);
  for (Violation& v : record_violations(group, codec, units)) out.push_back(std::move(v));
  return out;
}

}  // namespace vtptool
