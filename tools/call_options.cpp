#include "call_options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "commands.h"
#include "vtparamgen.h"
#include "vtparamgen_host.h"

namespace vtptool {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// ---- levels ---------------------------------------------------------------------------------

struct LevelName {
  const char* name;
  uint32_t driver_value;
  bool written;  // the library writes this level; otherwise it falls back to 3.1
};

// Every level of the codec that has a driver value. H.264 levels 6.1 and 6.2 and HEVC 6.1 and
// 6.2 have none.
constexpr LevelName kH264Levels[] = {
    {"1", 2, true},     {"1b", 3, true},    {"1.1", 4, true},  {"1.2", 5, true},
    {"1.3", 6, true},   {"2", 7, true},     {"2.1", 8, true},  {"2.2", 9, true},
    {"3", 10, true},    {"3.1", 11, true},  {"3.2", 12, true}, {"4", 13, true},
    {"4.1", 14, true},  {"4.2", 15, false}, {"5", 16, false},  {"5.1", 17, false},
    {"5.2", 18, false}, {"6", 22, false},
};
constexpr LevelName kHevcLevels[] = {
    {"1", 2, true},    {"2", 7, true},     {"2.1", 8, true},  {"3", 10, true},
    {"3.1", 11, true}, {"4", 13, true},    {"4.1", 14, true}, {"5", 16, true},
    {"5.1", 17, true}, {"5.2", 18, false}, {"6", 22, true},
};

template <size_t N>
std::string level_list(const LevelName (&levels)[N], bool written) {
  std::string out;
  for (const LevelName& l : levels) {
    if (l.written != written) continue;
    if (!out.empty()) out += ", ";
    out += l.name;
  }
  return out;
}

// H.264 Table A-1: MaxFS (macroblocks) by level_idc; level 1b (level_idc 11 with
// constraint_set3_flag, or 9) has that of level 1.
uint32_t h264_max_fs(uint32_t level_idc, bool is_1b) {
  if (is_1b) return 99;
  switch (level_idc) {
    case 9:
    case 10:
      return 99;
    case 11:
    case 12:
    case 13:
    case 20:
      return 396;
    case 21:
      return 792;
    case 22:
    case 30:
      return 1620;
    case 31:
      return 3600;
    case 32:
      return 5120;
    case 40:
    case 41:
      return 8192;
    case 42:
      return 8704;
    case 50:
      return 22080;
    default:
      return 36864;
  }
}

// HEVC Table A.8: MaxLumaPs (samples) by general_level_idc.
uint64_t hevc_max_luma_ps(uint32_t general_level_idc) {
  if (general_level_idc <= 30) return 36864;
  if (general_level_idc <= 60) return 122880;
  if (general_level_idc <= 63) return 245760;
  if (general_level_idc <= 90) return 552960;
  if (general_level_idc <= 93) return 983040;
  if (general_level_idc <= 123) return 2228224;
  if (general_level_idc <= 156) return 8912896;
  return 35651584;
}

// floor(sqrt(v)).
uint64_t isqrt(uint64_t v) {
  uint64_t r = 0;
  for (uint64_t bit = uint64_t{1} << 31; bit != 0; bit >>= 1) {
    if ((r + bit) * (r + bit) <= v) r += bit;
  }
  return r;
}

// The largest HEVC coded side any level admits: sqrt(8 * MaxLumaPs) of level 6.
constexpr uint32_t kHevcMaxSide = 16888;
// Sides above this are coded as 65520 by the library.
constexpr uint32_t kHevcCodedCap = 65520;

struct H264Fit {
  bool fits;
  std::string why;
};

H264Fit h264_fits(uint64_t mbs_w, uint64_t mbs_h, uint32_t level_idc, bool is_1b) {
  const uint64_t max_fs = h264_max_fs(level_idc, is_1b);
  const std::string level = h264_level_name(level_idc, is_1b);
  std::ostringstream why;
  if (mbs_w * mbs_h > max_fs) {
    why << mbs_w * mbs_h << " macroblocks, more than level " << level << " admits (MaxFS " << max_fs
        << ")";
    return {false, why.str()};
  }
  const uint64_t side = isqrt(8 * max_fs);
  if (mbs_w * mbs_w > 8 * max_fs || mbs_h * mbs_h > 8 * max_fs) {
    why << (mbs_w * mbs_w > 8 * max_fs ? mbs_w : mbs_h) << " macroblocks on a side, more than "
        << "level " << level << " admits (sqrt(8*MaxFS) = " << side << ")";
    return {false, why.str()};
  }
  return {true, ""};
}

bool hevc_fits(uint64_t w, uint64_t h, uint32_t general_level_idc) {
  const uint64_t ps = hevc_max_luma_ps(general_level_idc);
  return w * h <= ps && w * w <= 8 * ps && h * h <= 8 * ps;
}

// "width", "height", "width and height" or "".
std::string sides_where(bool width, bool height) {
  if (width && height) return "width and height";
  return width ? "width" : height ? "height" : "";
}

std::string driver_value_help(const std::string& option) {
  return "; a driver value goes through --driver-" + option.substr(2) + " N";
}

// The value of --driver-profile or --driver-level (`what`: profile, level): decimal, or hex
// after 0x. `known` lists the values worth naming in the message, if any.
uint32_t parse_driver_value(const char* what, const std::string& text, const char* known) {
  const auto v = parse_u32(text);
  if (!v) {
    throw UsageError{std::string("--driver-") + what + ": expected the driver's " + what +
                     " value, a decimal number or hex after 0x" + known + ", got '" + text + "'"};
  }
  return *v;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::optional<uint32_t> parse_u32(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const size_t from = hex ? 2 : 0;
  if (text.size() <= from) return std::nullopt;
  uint64_t v = 0;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    v = v * (hex ? 16u : 10u) + static_cast<uint64_t>(d);
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

std::optional<Size> parse_size(const std::string& text) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos || x == 0) return std::nullopt;
  const std::string w = text.substr(0, x), h = text.substr(x + 1);
  auto decimal = [](const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!decimal(w) || !decimal(h)) return std::nullopt;
  const auto pw = parse_u32(w), ph = parse_u32(h);
  if (!pw || !ph) return std::nullopt;
  return Size{*pw, *ph};
}

std::string size_text(Size s) {
  return std::to_string(s.width) + "x" + std::to_string(s.height);
}

// ---------------------------------------------------------------------------------------------

std::string version_text() {
  return std::string("vtparamgen ") + VTPARAMGEN_VERSION_STRING + " (libvtparamgen " +
         VTPARAMGEN_VERSION_STRING + ")";
}

void add_run_flags(CLI::App* cmd, RunFlags* flags) {
  cmd->add_flag("--strict", flags->strict,
                "treat every warning as an error: exit status 2 and nothing written");
  cmd->add_flag_callback(
      "-q,--quiet",
      [flags]() {
        flags->quiet = true;
        vtparamgen_host_set_log_filter("*:s");
      },
      "do not show the library's log lines (they go to stderr, filtered by ANDROID_LOG_TAGS: "
      "'*:s' silences them, '*:e' keeps errors)");
  cmd->set_version_flag("--version", version_text(), "print the library's version and exit");
}

bool Warnings::fail_if_strict(const RunFlags& flags) const {
  if (!flags.strict || items_.empty()) return false;
  for (const std::string& w : items_) {
    std::cerr << "vtparamgen " << command_ << ": error (--strict): " << w << "\n";
  }
  return true;
}

void Warnings::print() const {
  for (const std::string& w : items_) {
    std::cerr << "vtparamgen " << command_ << ": warning: " << w << "\n";
  }
}

// ---------------------------------------------------------------------------------------------

const char* codec_name(Codec c) {
  return c == Codec::kH264 ? "H.264" : "HEVC";
}

Codec parse_codec(const std::string& option, const std::string& text) {
  const std::string t = lower(text);
  if (t == "h264") return Codec::kH264;
  if (t == "hevc") return Codec::kHevc;
  throw UsageError{option + ": expected h264 or hevc, got '" + text + "'"};
}

std::string h264_level_name(uint32_t level_idc, bool constraint_set3) {
  if (level_idc == 9 || (level_idc == 11 && constraint_set3)) return "1b";
  if (level_idc == 0 || level_idc > 62 || level_idc % 10 > 3) {
    return "level_idc " + std::to_string(level_idc);
  }
  const uint32_t major = level_idc / 10, minor = level_idc % 10;
  return std::to_string(major) + (minor ? "." + std::to_string(minor) : "");
}

std::string hevc_level_name(uint32_t general_level_idc) {
  if (general_level_idc == 0 || general_level_idc % 30 > 9 || general_level_idc % 3 != 0 ||
      general_level_idc > 186) {
    return "general_level_idc " + std::to_string(general_level_idc);
  }
  const uint32_t major = general_level_idc / 30, minor = general_level_idc % 30 / 3;
  return std::to_string(major) + (minor ? "." + std::to_string(minor) : "");
}

void add_paramset_options(CLI::App* cmd, ParamSetOptions* o, std::optional<Codec> codec) {
  const bool h264 = !codec || *codec == Codec::kH264;
  const bool hevc = !codec || *codec == Codec::kHevc;
  CLI::Option* profile = nullptr;
  if (h264) {
    profile = cmd->add_option("--profile", o->profile,
                              std::string("H.264 profile: baseline (default), main or high") +
                                  (hevc ? " (HEVC is Main profile only)" : ""));
    cmd->add_option("--driver-profile", o->driver_profile,
                    "H.264: the driver's profile value instead (decimal, or hex after 0x: 1 "
                    "Baseline, 4 Main, 16 High; others are written as High, with a warning)")
        ->excludes(profile);
  }
  std::string level_help = "level name (default 3.1): ";
  if (h264) {
    level_help += std::string(hevc ? "H.264 " : "") + level_list(kH264Levels, true) +
                  " (written as asked), " + level_list(kH264Levels, false) +
                  " (the library writes 3.1 instead, with a warning)";
  }
  if (hevc) {
    level_help += std::string(h264 ? "; HEVC " : "") + level_list(kHevcLevels, true) +
                  " (written as asked), " + level_list(kHevcLevels, false) +
                  " (the library writes 3.1 instead, with a warning)";
  }
  CLI::Option* level = cmd->add_option("--level", o->level, level_help);
  cmd->add_option("--driver-level", o->driver_level,
                  "the driver's level value instead (decimal, or hex after 0x); an unsupported "
                  "value is passed through, with a warning naming what the library writes")
      ->excludes(level);
  cmd->add_option("--size", o->size, "picture size WxH in samples, decimal")->capture_default_str();
  cmd->add_flag("--swap", o->swap, "pass the size as (height, width) with the swap flag 1");
}

namespace {

template <typename Write>
Unit make_unit(const char* name, size_t capacity, Write write) {
  std::vector<unsigned char> buf(capacity);
  __VENC_DRV_PARAM_BS_BUF_T bs{};
  bs.buffer = buf.data();
  int size = 0;
  write(&bs, &size);
  buf.resize(static_cast<size_t>(size));
  return {name, std::move(buf)};
}

}  // namespace

std::vector<Unit> write_units(const ParamSetCall& c) {
  std::vector<Unit> units;
  const auto level = static_cast<__VENC_DRV_VIDEO_LEVEL_T>(c.level);
  if (c.codec == Codec::kH264) {
    const auto profile = static_cast<__VENC_DRV_H264_VIDEO_PROFILE_T>(c.profile);
    units.push_back(make_unit("SPS", VTPARAMGEN_H264_SPS_MAX_SIZE, [&](auto* bs, int* n) {
      H264_EncodeSPS_SW(profile, level, c.first(), c.second(), c.swap_flag(), bs, n);
    }));
    units.push_back(make_unit("PPS", VTPARAMGEN_H264_PPS_SIZE,
                              [&](auto* bs, int* n) { H264_EncodePPS_SW(profile, bs, n); }));
  } else {
    units.push_back(make_unit("VPS", VTPARAMGEN_HEVC_VPS_SIZE,
                              [&](auto* bs, int* n) { HEVC_EncodeVPS_SW(level, bs, n); }));
    units.push_back(make_unit("SPS", VTPARAMGEN_HEVC_SPS_MAX_SIZE, [&](auto* bs, int* n) {
      HEVC_EncodeSPS_SW(level, c.first(), c.second(), c.swap_flag(), bs, n);
    }));
    units.push_back(make_unit("PPS", VTPARAMGEN_HEVC_PPS_SIZE,
                              [&](auto* bs, int* n) { HEVC_EncodePPS_SW(bs, n); }));
  }
  return units;
}

ParamSetCall resolve_paramset_call(const ParamSetOptions& o, Codec codec, Warnings* warnings) {
  ParamSetCall c{};
  c.codec = codec;
  c.swap = o.swap;
  const bool h264 = codec == Codec::kH264;

  // Profile.
  if (!h264 && (!o.profile.empty() || !o.driver_profile.empty())) {
    throw UsageError{std::string(o.profile.empty() ? "--driver-profile" : "--profile") +
                     ": HEVC parameter sets are Main profile only; the option is for H.264"};
  }
  if (h264) {
    c.profile = VENC_DRV_H264_VIDEO_PROFILE_BASELINE;
    if (!o.driver_profile.empty()) {
      c.profile = parse_driver_value("profile", o.driver_profile, " (1 Baseline, 4 Main, 16 High)");
      const bool profile_supported = c.profile == VENC_DRV_H264_VIDEO_PROFILE_BASELINE ||
                                     c.profile == VENC_DRV_H264_VIDEO_PROFILE_MAIN ||
                                     c.profile == VENC_DRV_H264_VIDEO_PROFILE_HIGH;
      if (!profile_supported) {
        warnings->add("--driver-profile " + o.driver_profile +
                      " is not a profile the library supports (1 Baseline, 4 Main, 16 High): it "
                      "writes High (profile_idc 100, constraint flags 0c) instead");
      }
    } else if (!o.profile.empty()) {
      const std::string p = lower(o.profile);
      if (p == "baseline") {
        c.profile = VENC_DRV_H264_VIDEO_PROFILE_BASELINE;
      } else if (p == "main") {
        c.profile = VENC_DRV_H264_VIDEO_PROFILE_MAIN;
      } else if (p == "high") {
        c.profile = VENC_DRV_H264_VIDEO_PROFILE_HIGH;
      } else {
        throw UsageError{"--profile: expected baseline, main or high, got '" + o.profile + "'" +
                         driver_value_help("--profile")};
      }
    }
  }

  // Level.
  c.level = VENC_DRV_VIDEO_LEVEL_3_1;
  bool level_supported = true;
  std::string level_said;  // how the warning names the level asked for
  if (!o.driver_level.empty()) {
    c.level = parse_driver_value("level", o.driver_level, "");
    level_said = "--driver-level " + o.driver_level;
    level_supported = false;
    const LevelName* begin = h264 ? std::begin(kH264Levels) : std::begin(kHevcLevels);
    const LevelName* end = h264 ? std::end(kH264Levels) : std::end(kHevcLevels);
    for (const LevelName* l = begin; l != end; ++l) {
      if (l->driver_value == c.level && l->written) level_supported = true;
    }
  } else if (!o.level.empty()) {
    const LevelName* begin = h264 ? std::begin(kH264Levels) : std::begin(kHevcLevels);
    const LevelName* end = h264 ? std::end(kH264Levels) : std::end(kHevcLevels);
    const std::string name = lower(o.level);
    const LevelName* found = nullptr;
    for (const LevelName* l = begin; l != end; ++l) {
      if (name == l->name) found = l;
    }
    if (!found) {
      const std::string written =
          h264 ? level_list(kH264Levels, true) : level_list(kHevcLevels, true);
      const std::string fallback =
          h264 ? level_list(kH264Levels, false) : level_list(kHevcLevels, false);
      throw UsageError{"--level: expected a level name of " + std::string(codec_name(codec)) +
                       ": " + written + ", or " + fallback +
                       " (which the library replaces), got '" + o.level + "'" +
                       driver_value_help("--level")};
    }
    c.level = found->driver_value;
    level_supported = found->written;
    level_said = "--level " + o.level + " (driver value " + std::to_string(c.level) + ")";
  }

  // What the library writes for them. The mapping functions apply the writers' own tables; their
  // log lines are not wanted here (the writers log the same lines).
  bool is_1b = false;
  {
    LogCapture mute;
    if (h264) {
      c.level_idc = H264_GetLevel(c.level, c.profile);
      is_1b = c.level == VENC_DRV_VIDEO_LEVEL_1b;
    } else {
      c.level_idc = HEVC_GetGeneralLevel_idc(c.level);
    }
  }
  if (!level_supported) {
    warnings->add(level_said + " is not a level the library writes for " + codec_name(codec) +
                  ": it writes " + (h264 ? "level_idc " : "general_level_idc ") +
                  std::to_string(c.level_idc) + " (level " +
                  (h264 ? h264_level_name(c.level_idc, false) : hevc_level_name(c.level_idc)) +
                  ") instead");
  }

  // Picture.
  const auto s = parse_size(o.size);
  if (!s) {
    throw UsageError{"--size: expected WxH, two decimal numbers up to 4294967295, got '" + o.size +
                     "'"};
  }
  c.picture = *s;
  const uint64_t w = s->width, h = s->height;
  if (h264) {
    const uint64_t mw = w == 0 ? 1 : (w + 15) / 16, mh = h == 0 ? 1 : (h + 15) / 16;
    const uint64_t cw = mw * 16, ch = mh * 16;
    const uint64_t crop_w = w == 0 ? cw : cw - 2 * ((cw - w) / 2);
    const uint64_t crop_h = h == 0 ? ch : ch - 2 * ((ch - h) / 2);
    c.coded = {static_cast<uint32_t>(std::min<uint64_t>(cw, 0xFFFFFFFFu)),
               static_cast<uint32_t>(std::min<uint64_t>(ch, 0xFFFFFFFFu))};
    c.cropped = {static_cast<uint32_t>(std::min<uint64_t>(crop_w, 0xFFFFFFFFu)),
                 static_cast<uint32_t>(std::min<uint64_t>(crop_h, 0xFFFFFFFFu))};
    const std::string seen = std::to_string(crop_w) + "x" + std::to_string(crop_h);
    const std::string coded = std::to_string(cw) + "x" + std::to_string(ch);
    const std::string zero = sides_where(w == 0, h == 0);
    if (!zero.empty()) {
      warnings->add("a " + zero + " of 0 is coded as one macroblock: the far end sees " + seen);
    }
    const std::string odd = sides_where(w % 2 == 1, h % 2 == 1);
    if (!odd.empty()) {
      warnings->add(size_text(*s) + " has an odd " + odd +
                    ": 4:2:0 cropping works in pairs of samples, so the far end sees " + seen +
                    " (coded " + coded + ")");
    }
    const H264Fit fit = h264_fits(mw, mh, c.level_idc, is_1b);
    if (!fit.fits) {
      std::string advice = "; no level the library writes holds it";
      for (const LevelName& l : kH264Levels) {
        if (!l.written) continue;
        const uint32_t idc = H264_GetLevel(l.driver_value, c.profile);  // logs nothing for these
        if (h264_fits(mw, mh, idc, l.driver_value == VENC_DRV_VIDEO_LEVEL_1b).fits) {
          advice = std::string("; level ") + l.name + " holds it";
          break;
        }
      }
      warnings->add(size_text(*s) + " is " + fit.why + ": the far end may refuse the stream" +
                    advice);
    }
  } else {
    auto coded_side = [](uint64_t v) {
      return v > kHevcCodedCap ? uint64_t{kHevcCodedCap} : (v + 15) / 16 * 16;
    };
    const uint64_t cw = coded_side(w), ch = coded_side(h);
    const uint64_t crop_w = w > kHevcCodedCap ? cw : cw - 2 * ((cw - w) / 2);
    const uint64_t crop_h = h > kHevcCodedCap ? ch : ch - 2 * ((ch - h) / 2);
    c.coded = {static_cast<uint32_t>(cw), static_cast<uint32_t>(ch)};
    c.cropped = {static_cast<uint32_t>(crop_w), static_cast<uint32_t>(crop_h)};
    const std::string seen = std::to_string(crop_w) + "x" + std::to_string(crop_h);
    const std::string coded = std::to_string(cw) + "x" + std::to_string(ch);
    bool refused = false;
    for (int side = 0; side < 2; ++side) {
      const uint64_t v = side == 0 ? w : h;
      const uint64_t cv = side == 0 ? cw : ch;
      const char* name = side == 0 ? "width" : "height";
      const char* element = side == 0 ? "pic_width_in_luma_samples" : "pic_height_in_luma_samples";
      if (v == 0) {
        warnings->add(std::string("a ") + name + " of 0 gives " + element +
                      " 0, which decoders refuse");
        refused = true;
      } else if (v > kHevcCodedCap) {
        warnings->add(std::string(name) + " " + std::to_string(v) + " is above " +
                      std::to_string(kHevcCodedCap) + ": the SPS codes " + element + " " +
                      std::to_string(kHevcCodedCap) +
                      " without cropping, and decoders refuse "
                      "sides above " +
                      std::to_string(kHevcMaxSide));
        refused = true;
      } else if (cv > kHevcMaxSide) {
        warnings->add(std::string("coded ") + name + " " + std::to_string(cv) + " is above " +
                      std::to_string(kHevcMaxSide) +
                      ", the largest side any HEVC level admits: decoders refuse it");
        refused = true;
      }
    }
    const std::string odd =
        sides_where(w % 2 == 1 && w <= kHevcCodedCap, h % 2 == 1 && h <= kHevcCodedCap);
    if (!odd.empty()) {
      warnings->add(size_text(*s) + " has an odd " + odd +
                    ": the conformance window crops in pairs of samples, so the far end sees " +
                    seen + " (coded " + coded + ")");
    }
    if (!refused && !hevc_fits(cw, ch, c.level_idc)) {
      const uint64_t ps = hevc_max_luma_ps(c.level_idc);
      std::ostringstream why;
      why << size_text(*s) << " (coded " << coded << ", " << cw * ch << " luma samples) is more "
          << "than level " << hevc_level_name(c.level_idc) << " admits (MaxLumaPs " << ps
          << ", at most " << isqrt(8 * ps) << " per side): the far end may refuse the stream";
      std::string advice = "; no level the library writes holds it";
      for (const LevelName& l : kHevcLevels) {
        if (!l.written) continue;
        if (hevc_fits(cw, ch, HEVC_GetGeneralLevel_idc(l.driver_value))) {  // logs nothing here
          advice = std::string("; level ") + l.name + " holds it";
          break;
        }
      }
      warnings->add(why.str() + advice);
    }
  }
  return c;
}

// ---------------------------------------------------------------------------------------------
// Adaptation inputs
// ---------------------------------------------------------------------------------------------

namespace {

constexpr const char* kTuning = "vendor.venc.adaptiveRes.tunning";

uint32_t number_or_none(const std::string& option, const std::string& text, const char* what) {
  if (lower(text) == "none") return kNotAvailable;
  const auto v = parse_u32(text);
  if (!v) {
    throw UsageError{option + ": expected " + what +
                     " (decimal, or hex after 0x) or none (0xFFFFFFFF), got '" + text + "'"};
  }
  return *v;
}

// atoi's reading, as the library reads a property (saturating instead of overflowing).
int64_t property_number(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = std::min<int64_t>(v * 10 + (text[i] - '0'), int64_t{1} << 31);
  }
  return negative ? -v : v;
}

size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

const PropertyInfo* find_property(const std::string& name) {
  for (const PropertyInfo& p : adaptation_properties()) {
    if (name == p.name) return &p;
  }
  return nullptr;
}

}  // namespace

const std::vector<PropertyInfo>& adaptation_properties() {
  static const std::vector<PropertyInfo> kProperties = {
      {"persist.vendor.vt.bitrate_ratio", "bitrate ratio, percent (built-in 80)", false, false},
      {"vendor.zav.vcodeccap.minfsp", "minimum frame rate, fps (built-in 10)", false, false},
      {kTuning, "switch of the twelve threshold overrides", true, false},
      {"vendor.venc.adaptiveRes.minQVGARate", "VGA row 0 and the 320x240 -> 160x120 limit", true,
       true},
      {"vendor.venc.adaptiveRes.minVGARate", "VGA row 1", true, true},
      {"vendor.venc.adaptiveRes.VGA10fpsRate", "VGA row 2", true, true},
      {"vendor.venc.adaptiveRes.VGA15fpsRate", "VGA row 3", true, true},
      {"vendor.venc.adaptiveRes.VGA20fpsRate", "VGA row 4", true, true},
      {"vendor.venc.adaptiveRes.VGA25fpsRate", "VGA row 5", true, true},
      {"vendor.venc.adaptiveRes.maxQVGARate", "the move up to 640x480", true, true},
      {"vendor.venc.adaptiveRes.maxQQVGARate", "the move from 160x120 up to 320x240", true, true},
      {"vendor.venc.adaptiveRes.QVGA10fpsRate", "QVGA row 0", true, true},
      {"vendor.venc.adaptiveRes.QVGA15fpsRate", "QVGA row 1", true, true},
      {"vendor.venc.adaptiveRes.QVGA20fpsRate", "QVGA row 2", true, true},
      {"vendor.venc.adaptiveRes.QVGA25fpsRate", "QVGA row 3", true, true},
  };
  return kProperties;
}

void add_adapt_options(CLI::App* cmd, AdaptOptions* o, bool with_bitrate) {
  if (with_bitrate) {
    cmd->add_option("--bitrate", o->bitrate, "offered bitrate, bit/s (decimal, or hex after 0x)")
        ->capture_default_str();
  }
  cmd->add_option("--min-bitrate", o->min_bitrate,
                  "bit/s that sustain the target frame rate, or none (0xFFFFFFFF: not available)")
      ->capture_default_str();
  cmd->add_option("--target-fps", o->target_fps,
                  "target frame rate: 10, 15, 20 or 30 are stepped down; none (0xFFFFFFFF)")
      ->capture_default_str();
  o->resolution_change_opt =
      cmd->add_option("--resolution-change", o->resolution_change,
                      "H.264: 0 none, 1 between 640x480 and 320x240, 2 down to 160x120 too")
          ->capture_default_str();
  o->ladder_opt = cmd->add_option("--ladder", o->ladder,
                                  "H.264: vga, qvga, none (frame rate only), or the glue's "
                                  "ladderMode number")
                      ->capture_default_str();
  o->current_opt = cmd->add_option("--current", o->current,
                                   "H.264: current picture size WxH (640x480, 320x240, 160x120)")
                       ->capture_default_str();
  cmd->add_option("--prop", o->props, "a property as name=value (repeatable; after --props)");
  cmd->add_option("--props", o->props_file, "a file of name=value lines ('#' starts a comment)");
}

uint32_t parse_bitrate(const std::string& option, const std::string& text) {
  const auto v = parse_u32(text);
  if (!v) {
    throw UsageError{option +
                     ": expected a bitrate in bit/s, decimal (or hex after 0x) up to "
                     "4294967295, got '" +
                     text + "'"};
  }
  return *v;
}

AdaptCall resolve_adapt_call(const AdaptOptions& o, Codec codec, Warnings* warnings) {
  AdaptCall c{};
  c.codec = codec;
  c.min_bitrate = number_or_none("--min-bitrate", o.min_bitrate, "a bitrate in bit/s");
  c.target_fps = number_or_none("--target-fps", o.target_fps, "a frame rate");
  const auto change = parse_u32(o.resolution_change);
  if (!change) {
    throw UsageError{"--resolution-change: expected 0, 1 or 2, got '" + o.resolution_change + "'"};
  }
  c.resolution_change = *change;
  const std::string ladder = lower(o.ladder);
  if (ladder == "vga") {
    c.ladder_mode = VTPARAMGEN_LADDER_VGA;
  } else if (ladder == "qvga") {
    c.ladder_mode = VTPARAMGEN_LADDER_QVGA;
  } else if (ladder == "none") {
    c.ladder_mode = VTPARAMGEN_LADDER_FRAME_RATE_ONLY;
  } else if (const auto v = parse_u32(o.ladder)) {
    c.ladder_mode = *v;
  } else {
    throw UsageError{
        "--ladder: expected vga, qvga, none (frame rate only) or the glue's "
        "ladderMode number, got '" +
        o.ladder + "'"};
  }
  const auto cur = parse_size(o.current);
  if (!cur)
    throw UsageError{"--current: expected WxH, two decimal numbers, got '" + o.current + "'"};
  c.current = *cur;

  const bool h264 = codec == Codec::kH264;
  if (!h264) {
    for (const CLI::Option* opt : {o.resolution_change_opt, o.ladder_opt, o.current_opt}) {
      if (opt != nullptr && opt->count() > 0) {
        warnings->add(opt->get_name() +
                      " is ignored for HEVC: the HEVC decision changes the frame rate only");
      }
    }
  }
  const bool stepped =
      c.target_fps == 10 || c.target_fps == 15 || c.target_fps == 20 || c.target_fps == 30;
  if (c.target_fps == kNotAvailable) {
    if (!h264 || c.min_bitrate != kNotAvailable) {
      warnings->add(
          "--target-fps none stands for no target only when --min-bitrate is none "
          "(H.264); here the frame-rate step-down answers 10 fps for it");
    }
  } else if (!stepped && (!h264 || c.min_bitrate != kNotAvailable)) {
    warnings->add("--target-fps " + o.target_fps +
                  ": the frame-rate step-down knows 10, 15, 20 and 30 fps and answers 10 fps for "
                  "any other target");
  }
  if (h264 && c.resolution_change > 2) {
    warnings->add("--resolution-change " + o.resolution_change +
                  ": the library knows 0, 1 and 2; above 2 a ladder walk starts at row 0 as for "
                  "2, but 320x240 never moves down to 160x120 (that needs exactly 2)");
  }
  if (h264 && c.min_bitrate != kNotAvailable && c.resolution_change != 0 && c.ladder_mode <= 1) {
    const bool vga = c.current.width == 640 && c.current.height == 480;
    const bool qvga = c.current.width == 320 && c.current.height == 240;
    const bool qqvga = c.current.width == 160 && c.current.height == 120;
    if (c.ladder_mode == 0 && !vga && !qvga && !qqvga) {
      warnings->add("--current " + o.current +
                    " is not 640x480, 320x240 or 160x120: in VGA-ladder mode the library logs an "
                    "error and only steps the frame rate down, from the unscaled bitrate");
    } else if (c.ladder_mode == 1 && !qvga && !qqvga) {
      warnings->add("--current " + o.current +
                    " is not 320x240 or 160x120: in QVGA-ladder mode the library answers 320x240 "
                    "and no rule chooses the frame rate (it stays at the minimum frame rate)");
    }
  }
  return c;
}

std::vector<std::pair<std::string, std::string>> read_property_lines(const std::string& what,
                                                                     const std::string& path) {
  // A FIFO or a device would block the tool or never end: only regular files are read.
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    throw UsageError{what + ": '" + path + "' is not a regular file"};
  }
  std::ifstream in(path);
  if (!in) throw UsageError{what + ": cannot read '" + path + "'"};
  std::vector<std::pair<std::string, std::string>> out;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    const size_t eq = t.find('=');
    if (eq == std::string::npos || trim(t.substr(0, eq)).empty()) {
      throw UsageError{what + " " + path + ":" + std::to_string(number) +
                       ": expected name=value, got '" + line + "'"};
    }
    out.emplace_back(trim(t.substr(0, eq)), trim(t.substr(eq + 1)));
  }
  if (in.bad()) throw UsageError{what + ": cannot read '" + path + "'"};
  return out;
}

namespace {

// Sets one property as the platform's property service would: a value it refuses (over 91
// bytes, not UTF-8) is an error of the option that gave it, not a property silently left unset.
void set_property(const std::string& name, const std::string& value, const std::string& what) {
  if (vtparamgen_host_property_set(name.c_str(), value.c_str()) != 0) {
    throw UsageError{what + ": the property service refuses " + name + "='" + value +
                     "' (values are at most " + std::to_string(VTPARAMGEN_PROP_VALUE_MAX - 1) +
                     " bytes of UTF-8)"};
  }
}

}  // namespace

void install_properties(const AdaptOptions& o, Codec codec, Warnings* warnings) {
  // Where each property came from, in the order given; later sources win, as in the store.
  std::vector<std::pair<std::string, std::string>> named;  // name, source
  if (const char* env = std::getenv("VTPARAMGEN_PROPERTY_FILE"); env != nullptr && *env) {
    for (const auto& nv : read_property_lines("VTPARAMGEN_PROPERTY_FILE", env)) {
      named.emplace_back(nv.first, "VTPARAMGEN_PROPERTY_FILE");
    }
  }
  if (!o.props_file.empty()) {
    for (const auto& nv : read_property_lines("--props", o.props_file)) {
      set_property(nv.first, nv.second, "--props " + o.props_file);
      named.emplace_back(nv.first, "--props");
    }
  }
  for (const std::string& p : o.props) {
    const size_t eq = p.find('=');
    if (eq == std::string::npos || eq == 0) {
      throw UsageError{"--prop: expected name=value, got '" + p + "'"};
    }
    set_property(p.substr(0, eq), p.substr(eq + 1), "--prop");
    named.emplace_back(p.substr(0, eq), "--prop");
  }

  auto value_of = [](const std::string& name) {
    char value[VTPARAMGEN_PROP_VALUE_MAX] = {};
    __system_property_get(name.c_str(), value);
    return std::string(value);
  };
  const bool tuning_on = property_number(value_of(kTuning)) != 0;
  std::map<std::string, bool> seen;
  for (const auto& [name, source] : named) {
    if (seen[name]) continue;
    seen[name] = true;
    const PropertyInfo* info = find_property(name);
    const std::string value = value_of(name);
    const std::string said = "property " + name + " (" + source + ")";
    const std::string said_value = "property " + name + "='" + value + "' (" + source + ")";
    if (info == nullptr) {
      std::string hint;
      size_t best = 4;  // suggest only close spellings
      for (const PropertyInfo& p : adaptation_properties()) {
        const size_t d = edit_distance(lower(name), lower(p.name));
        if (d < best) {
          best = d;
          hint = std::string("; did you mean ") + p.name + "?";
        }
      }
      if (name == "vendor.vcodecap.config.lowpower") {
        warnings->add(said +
                      " switches the low-power notification only; no adaptation decision "
                      "reads it");
      } else {
        warnings->add(said + " is never read by the library" + hint);
      }
      continue;
    }
    if (codec == Codec::kHevc && info->h264_only) {
      warnings->add(said +
                    " is not read by the HEVC decision (it reads the bitrate ratio and the "
                    "minimum frame rate only)");
      continue;
    }
    const int64_t v = property_number(value);
    if (info->name == std::string(kTuning)) {
      if (v == 0 && value != "0") {
        warnings->add(said_value + " reads as off (only a non-zero number turns it on)");
      }
      continue;
    }
    if (v <= 0) {
      warnings->add(said_value +
                    " reads as not set (empty, 0, negative or not a number): the built-in value "
                    "applies");
    } else if (info->override && !tuning_on) {
      warnings->add(said + " is read only while " + kTuning +
                    " is a non-zero number: it changes nothing here");
    } else if (info->override && v > 4294967) {
      warnings->add(said + "=" + value +
                    " kbit/s is above 4294967: the threshold saturates at 4294967295 bit/s");
    }
  }
}

void check_property_file_environment() {
  if (const char* env = std::getenv("VTPARAMGEN_PROPERTY_FILE"); env != nullptr && *env) {
    read_property_lines("VTPARAMGEN_PROPERTY_FILE", env);
  }
}

uint32_t EffectiveSettings::override_or(const char* name, uint32_t builtin) const {
  for (const auto& [info, bps] : overrides) {
    if (std::string(info->name) == name) return bps;
  }
  return builtin;
}

EffectiveSettings read_effective_settings() {
  auto number = [](const char* name) {
    char value[VTPARAMGEN_PROP_VALUE_MAX] = {};
    __system_property_get(name, value);
    return property_number(value);
  };
  EffectiveSettings s{};
  const int64_t ratio = number("persist.vendor.vt.bitrate_ratio");
  s.bitrate_ratio = ratio > 0 ? static_cast<uint32_t>(ratio) : 80;
  const int64_t fps = number("vendor.zav.vcodeccap.minfsp");
  s.min_frame_rate = fps > 0 ? static_cast<uint32_t>(fps) : 10;
  s.tuning = number(kTuning) != 0;
  if (s.tuning) {
    for (const PropertyInfo& p : adaptation_properties()) {
      if (!p.override) continue;
      const int64_t kbps = number(p.name);
      if (kbps > 0) {
        s.overrides.emplace_back(
            &p, static_cast<uint32_t>(std::min<int64_t>(kbps * 1000, 0xFFFFFFFFll)));
      }
    }
  }
  return s;
}

LogCapture::LogCapture() {
  vtparamgen_host_set_log_hook(
      [](int prio, const char* tag, const char* text, void* ctx) {
        std::string t(text);
        if (!t.empty() && t.back() == '\n') t.pop_back();
        const char letter = prio == 6 ? 'E' : prio == 4 ? 'I' : '?';
        static_cast<LogCapture*>(ctx)->lines.push_back(std::string(1, letter) + "/" + tag + ": " +
                                                       t);
      },
      this);
}

LogCapture::~LogCapture() {
  vtparamgen_host_set_log_hook(nullptr, nullptr);
}

Decision decide(const AdaptCall& in, uint32_t bitrate) {
  Decision d{0, 0, 0, 0, 0};
  if (in.codec == Codec::kHevc) {
    d.result = getHEVCAdaptativeEncodeInfo(bitrate, &d.out_bitrate, in.min_bitrate, in.target_fps,
                                           &d.frame_rate);
  } else {
    d.result = getH264AdaptativeEncodeInfo(
        bitrate, &d.out_bitrate, in.min_bitrate, in.target_fps, &d.frame_rate, in.resolution_change,
        in.ladder_mode, in.current.height, in.current.width, &d.height, &d.width);
  }
  return d;
}

}  // namespace vtptool
