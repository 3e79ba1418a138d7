#include "common/paramset_call.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <sstream>

#include "common/commands.h"
#include "common/escape.h"
#include "common/level_names.h"
#include "vtparamgen.h"

namespace vtptool {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// ---- the driver's values -----------------------------------------------------------------

struct DriverProfile {
  const char* name;
  uint32_t value;
  uint32_t profile_idc;  // the profile in the standard
};
constexpr DriverProfile kDriverProfiles[] = {
    {"baseline", VENC_DRV_H264_VIDEO_PROFILE_BASELINE, 66},
    {"main", VENC_DRV_H264_VIDEO_PROFILE_MAIN, 77},
    {"high", VENC_DRV_H264_VIDEO_PROFILE_HIGH, 100},
};

const DriverProfile* driver_profile(uint32_t value) {
  for (const DriverProfile& p : kDriverProfiles) {
    if (p.value == value) return &p;
  }
  return nullptr;
}

// The driver's level enumeration, shared by both codecs: every level that has a value there.
// (H.264 levels 6.1 and 6.2 and HEVC 6.1 and 6.2 have none.)
struct DriverLevel {
  const char* name;
  uint32_t value;
};
constexpr DriverLevel kDriverLevels[] = {
    {"1", 2},    {"1b", 3},   {"1.1", 4}, {"1.2", 5},  {"1.3", 6},  {"2", 7},
    {"2.1", 8},  {"2.2", 9},  {"3", 10},  {"3.1", 11}, {"3.2", 12}, {"4", 13},
    {"4.1", 14}, {"4.2", 15}, {"5", 16},  {"5.1", 17}, {"5.2", 18}, {"6", 22},
};

// The level of the standard with that name, for the codec.
const LevelLimit* codec_level(Codec codec, const std::string& name) {
  if (codec == Codec::kH264) {
    for (const LevelLimit& l : kH264Levels) {
      if (name == l.name) return &l;
    }
  } else {
    for (const LevelLimit& l : kHevcLevels) {
      if (name == l.name) return &l;
    }
  }
  return nullptr;
}

// The name of the level the library writes for a driver level value, from its own mapping
// (whose error line for an unsupported value is not wanted here).
std::string library_level_name(Codec codec, uint32_t value, uint32_t profile) {
  LogCapture mute;
  if (codec == Codec::kH264) {
    const uint32_t idc = H264_GetLevel(value, profile);
    // Level 1b is level_idc 9 in High, else 11 with constraint_set3_flag (set for 1b only).
    return h264_level_name(idc, value == VENC_DRV_VIDEO_LEVEL_1b);
  }
  return hevc_level_name(HEVC_GetGeneralLevel_idc(value));
}

// A level of the driver's enumeration for a codec: its name, value, and whether the library
// writes it as asked (otherwise it writes level 3.1 instead).
struct CallLevel {
  const char* name;
  uint32_t value;
  bool written;
};

const std::vector<CallLevel>& call_levels(Codec codec) {
  auto build = [](Codec c) {
    std::vector<CallLevel> out;
    for (const DriverLevel& l : kDriverLevels) {
      if (codec_level(c, l.name) == nullptr) continue;
      out.push_back(
          {l.name, l.value,
           library_level_name(c, l.value, VENC_DRV_H264_VIDEO_PROFILE_BASELINE) == l.name});
    }
    return out;
  };
  static const std::vector<CallLevel> h264 = build(Codec::kH264);
  static const std::vector<CallLevel> hevc = build(Codec::kHevc);
  return codec == Codec::kH264 ? h264 : hevc;
}

std::string level_list(Codec codec, bool written) {
  std::string out;
  for (const CallLevel& l : call_levels(codec)) {
    if (l.written != written) continue;
    if (!out.empty()) out += ", ";
    out += l.name;
  }
  return out;
}

std::string driver_value_help(const std::string& option) {
  return "; a driver value goes through --driver-" + option.substr(2) + " N";
}

// "width", "height", "width and height" or "".
std::string sides_where(bool width, bool height) {
  if (width && height) return "width and height";
  return width ? "width" : height ? "height" : "";
}

std::string size_of(uint64_t w, uint64_t h) {
  return std::to_string(w) + "x" + std::to_string(h);
}

// ---- the steps of resolving a call -------------------------------------------------------

uint32_t resolve_profile(const ParamSetOptions& o, Codec codec) {
  if (codec == Codec::kHevc) {
    if (o.profile || o.driver_profile) {
      throw UsageError{std::string(o.profile ? "--profile" : "--driver-profile") +
                       ": HEVC parameter sets are Main profile only; the option is for H.264"};
    }
    return 0;
  }
  if (o.driver_profile) {
    return number_option("--driver-profile", *o.driver_profile,
                         "the driver's profile value (1 Baseline, 4 Main, 16 High)");
  }
  if (!o.profile) return VENC_DRV_H264_VIDEO_PROFILE_BASELINE;
  for (const DriverProfile& p : kDriverProfiles) {
    if (lower(*o.profile) == p.name) return p.value;
  }
  throw UsageError{"--profile: expected baseline, main or high, got " + quoted(*o.profile) +
                   driver_value_help("--profile")};
}

// The driver level value, and how a warning names what was asked.
struct AskedLevel {
  uint32_t value;
  std::string said;  // "--level 5 (driver value 16)", "--driver-level 15"
  std::string name;  // the level asked for, "" for a driver value of no level
};

AskedLevel resolve_level(const ParamSetOptions& o, Codec codec) {
  if (o.driver_level) {
    AskedLevel a{number_option("--driver-level", *o.driver_level, "the driver's level value"),
                 "--driver-level " + *o.driver_level, ""};
    for (const CallLevel& l : call_levels(codec)) {
      if (l.value == a.value) a.name = l.name;
    }
    return a;
  }
  if (!o.level) return {VENC_DRV_VIDEO_LEVEL_3_1, "", "3.1"};
  for (const CallLevel& l : call_levels(codec)) {
    if (lower(*o.level) == l.name) {
      return {l.value, "--level " + *o.level + " (driver value " + std::to_string(l.value) + ")",
              l.name};
    }
  }
  throw UsageError{"--level: expected a level name of " + std::string(codec_name(codec)) + ": " +
                   level_list(codec, true) + ", or " + level_list(codec, false) +
                   " (which the library replaces), got " + quoted(*o.level) +
                   driver_value_help("--level")};
}

// The level of the unit, by name.
std::string unit_level_name(const ParamSetCall& c) {
  return c.codec == Codec::kH264 ? h264_level_name(c.sps.level_idc, c.sps.level_1b)
                                 : hevc_level_name(c.sps.level_idc);
}

void warn_driver_values(const ParamSetOptions& o, const ParamSetCall& c, const AskedLevel& level,
                        Warnings* warnings) {
  if (c.codec == Codec::kH264 && o.driver_profile) {
    const DriverProfile* p = driver_profile(c.profile);
    if (p == nullptr || p->profile_idc != c.sps.profile_idc) {
      char flags[8];
      std::snprintf(flags, sizeof flags, "%02x", c.sps.constraint_flags);
      std::string name = "profile_idc " + std::to_string(c.sps.profile_idc);
      for (const DriverProfile& q : kDriverProfiles) {
        if (q.profile_idc == c.sps.profile_idc) {
          name = std::string(1, static_cast<char>(std::toupper(q.name[0]))) + (q.name + 1);
        }
      }
      warnings->add("--driver-profile " + shown(*o.driver_profile) +
                    " is not a profile the library supports (1 Baseline, 4 Main, 16 High): it "
                    "writes " +
                    name + " (profile_idc " + std::to_string(c.sps.profile_idc) +
                    ", constraint flags " + flags + ") instead");
    }
  }
  const std::string written = unit_level_name(c);
  if (written != level.name) {
    warnings->add(shown(level.said) + " is not a level the library writes for " +
                  codec_name(c.codec) + ": it writes " +
                  (c.codec == Codec::kH264 ? "level_idc " : "general_level_idc ") +
                  std::to_string(c.sps.level_idc) + " (level " + written + ") instead");
  }
}

// Sides of 0, odd sides, and sides the SPS codes otherwise than asked: what the far end sees,
// from the unit.
void warn_picture(const ParamSetCall& c, Warnings* warnings) {
  const uint64_t w = c.picture.width, h = c.picture.height;
  const SpsView& s = c.sps;
  const std::string seen = size_of(s.cropped_width, s.cropped_height);
  const std::string coded = size_of(s.coded_width, s.coded_height);
  if (c.codec == Codec::kH264) {
    const std::string zero = sides_where(w == 0, h == 0);
    if (!zero.empty()) {
      const uint64_t mbs = (w == 0 ? s.coded_width : s.coded_height) / 16;
      warnings->add(
          "a " + zero + " of 0 is coded as " +
          (mbs == 1 ? std::string("one macroblock") : std::to_string(mbs) + " macroblocks") +
          ": the far end sees " + seen);
    }
    const std::string odd =
        sides_where(w % 2 == 1 && s.cropped_width != w, h % 2 == 1 && s.cropped_height != h);
    if (!odd.empty()) {
      warnings->add(size_text(c.picture) + " has an odd " + odd +
                    ": 4:2:0 cropping works in pairs of samples, so the far end sees " + seen +
                    " (coded " + coded + ")");
    }
    return;
  }
  bool capped[2] = {false, false};
  for (int side = 0; side < 2; ++side) {
    const uint64_t asked = side == 0 ? w : h;
    const uint64_t in_unit = side == 0 ? s.coded_width : s.coded_height;
    const char* name = side == 0 ? "width" : "height";
    const char* element = side == 0 ? "pic_width_in_luma_samples" : "pic_height_in_luma_samples";
    if (in_unit == 0) {
      warnings->add(std::string("a ") + name + " of 0 gives " + element +
                    " 0, which decoders refuse");
    } else if (in_unit < asked) {
      capped[side] = true;
      warnings->add(std::string(name) + " " + std::to_string(asked) + " is above " +
                    std::to_string(in_unit) + ": the SPS codes " + element + " " +
                    std::to_string(in_unit) +
                    " without cropping, and decoders refuse sides above " +
                    std::to_string(isqrt(8 * std::rbegin(kHevcLevels)->max)));
    }
  }
  const std::string odd = sides_where(w % 2 == 1 && !capped[0] && s.cropped_width != w,
                                      h % 2 == 1 && !capped[1] && s.cropped_height != h);
  if (!odd.empty()) {
    warnings->add(size_text(c.picture) + " has an odd " + odd +
                  ": the conformance window crops in pairs of samples, so the far end sees " +
                  seen + " (coded " + coded + ")");
  }
}

// Why a coded picture does not fit a level, or "" when it does (H.264 A.3.1 items a to c on
// MaxFS and the side limit in macroblocks; H.265 A.4.1 on MaxLumaPs and the side limit).
std::string misfit(Codec codec, const LevelLimit& l, uint64_t coded_w, uint64_t coded_h) {
  std::ostringstream why;
  if (codec == Codec::kH264) {
    const uint64_t mbs_w = coded_w / 16, mbs_h = coded_h / 16, max_fs = l.max;
    if (mbs_w * mbs_h > max_fs) {
      why << mbs_w * mbs_h << " macroblocks, more than level " << l.name << " admits (MaxFS "
          << max_fs << ")";
    } else if (mbs_w * mbs_w > 8 * max_fs || mbs_h * mbs_h > 8 * max_fs) {
      why << (mbs_w * mbs_w > 8 * max_fs ? mbs_w : mbs_h) << " macroblocks on a side, more than "
          << "level " << l.name << " admits (sqrt(8*MaxFS) = " << isqrt(8 * max_fs) << ")";
    }
    return why.str();
  }
  const uint64_t ps = l.max;
  if (coded_w * coded_h > ps || coded_w * coded_w > 8 * ps || coded_h * coded_h > 8 * ps) {
    why << "(coded " << size_of(coded_w, coded_h) << ", " << coded_w * coded_h
        << " luma samples) is more than level " << l.name << " admits (MaxLumaPs " << ps
        << ", at most " << isqrt(8 * ps) << " per side)";
  }
  return why.str();
}

// A picture larger than the unit's level admits, with the lowest level the library writes that
// holds it.
void warn_level_limits(const ParamSetCall& c, Warnings* warnings) {
  const SpsView& s = c.sps;
  const uint64_t largest_side = isqrt(8 * std::rbegin(kHevcLevels)->max);
  if (c.codec == Codec::kHevc) {
    if (s.coded_width == 0 || s.coded_height == 0) return;  // refused anyway
    if (s.coded_width < c.picture.width || s.coded_height < c.picture.height) return;
    for (int side = 0; side < 2; ++side) {
      const uint64_t v = side == 0 ? s.coded_width : s.coded_height;
      if (v > largest_side) {
        warnings->add(std::string("coded ") + (side == 0 ? "width " : "height ") +
                      std::to_string(v) + " is above " + std::to_string(largest_side) +
                      ", the largest side any HEVC level admits: decoders refuse it");
        return;
      }
    }
  }
  const LevelLimit* level =
      c.codec == Codec::kH264 ? h264_level(s.level_idc, s.level_1b) : hevc_level(s.level_idc);
  if (level == nullptr) return;
  const std::string why = misfit(c.codec, *level, s.coded_width, s.coded_height);
  if (why.empty()) return;
  std::string advice = "; no level the library writes holds it";
  for (const CallLevel& l : call_levels(c.codec)) {
    const LevelLimit* limit = codec_level(c.codec, l.name);
    if (l.written && limit != nullptr &&
        misfit(c.codec, *limit, s.coded_width, s.coded_height).empty()) {
      advice = std::string("; level ") + l.name + " holds it";
      break;
    }
  }
  const std::string what = size_text(c.picture) + (c.codec == Codec::kH264 ? " is " : " ");
  warnings->add(what + why + ": the far end may refuse the stream" + advice);
}

}  // namespace

void add_paramset_options(CLI::App* cmd, ParamSetOptions* o, std::optional<Codec> codec) {
  const bool h264 = !codec || *codec == Codec::kH264;
  const bool hevc = !codec || *codec == Codec::kHevc;
  if (h264) {
    CLI::Option* profile =
        cmd->add_option("--profile", o->profile,
                        std::string("H.264 profile: baseline (default), main or high") +
                            (hevc ? " (HEVC is Main profile only)" : ""))
            ->type_name("baseline|main|high");
    cmd->add_option("--driver-profile", o->driver_profile,
                    std::string("H.264: the driver's profile value instead (") + kNumberForm +
                        ": 1 Baseline, 4 Main, 16 High; others are written as High, with a "
                        "warning)")
        ->type_name("N")
        ->excludes(profile);
  }
  std::string level_help = "level name (default 3.1): ";
  if (h264) {
    level_help += std::string(hevc ? "H.264 " : "") + level_list(Codec::kH264, true) +
                  " (written as asked), " + level_list(Codec::kH264, false) +
                  " (the library writes 3.1 instead, with a warning)";
  }
  if (hevc) {
    level_help += std::string(h264 ? "; HEVC " : "") + level_list(Codec::kHevc, true) +
                  " (written as asked), " + level_list(Codec::kHevc, false) +
                  " (the library writes 3.1 instead, with a warning)";
  }
  CLI::Option* level = cmd->add_option("--level", o->level, level_help)->type_name("NAME");
  cmd->add_option("--driver-level", o->driver_level,
                  std::string("the driver's level value instead (") + kNumberForm +
                      "); an unsupported value is passed through, with a warning naming what "
                      "the library writes")
      ->type_name("N")
      ->excludes(level);
  cmd->add_option("--size", o->size, "picture size WxH in samples, decimal")
      ->type_name("WxH")
      ->capture_default_str();
  cmd->add_flag("--swap", o->swap, "pass the size as (height, width) with the swap flag 1");
}

ParamSetCall resolve_paramset_call(const ParamSetOptions& o, Codec codec, Warnings* warnings) {
  ParamSetCall c{};
  c.codec = codec;
  c.swap = o.swap;
  c.profile = resolve_profile(o, codec);
  const AskedLevel level = resolve_level(o, codec);
  c.level = level.value;
  c.picture = size_option("--size", o.size);
  {
    LogCapture mute;  // the writers log again when the command writes its units
    const std::vector<Unit> units = write_library_units(c.writer_args());
    c.sps = read_sps(codec, unit_named(units, "SPS"));
  }
  warn_driver_values(o, c, level, warnings);
  warn_picture(c, warnings);
  warn_level_limits(c, warnings);
  return c;
}

std::vector<Unit> write_units(const ParamSetCall& call) {
  return write_library_units(call.writer_args());
}

}  // namespace vtptool
