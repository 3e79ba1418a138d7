#include "common/properties.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "common/commands.h"
#include "common/escape.h"
#include "common/spelling.h"
#include "vtparamgen.h"
#include "vtparamgen_host.h"

namespace vtptool {
namespace {

constexpr const char* kTuning = "vendor.venc.adaptiveRes.tunning";

// Room for the store's reasons (file names are cut at 256 bytes, names and lines at 64).
constexpr size_t kReasonBytes = 1024;

// The names a source set, in order.
struct Named {
  std::vector<std::pair<std::string, std::string>>* list;  // name, source
  const char* source;
};

void collect(const char* name, const char*, void* ctx) {
  auto* n = static_cast<Named*>(ctx);
  n->list->emplace_back(name, n->source);
}

const PropertyInfo* find_property(const std::string& name) {
  for (const PropertyInfo& p : adaptation_properties()) {
    if (name == p.name) return &p;
  }
  return nullptr;
}

std::string value_of(const std::string& name) {
  char value[VTPARAMGEN_PROP_VALUE_MAX] = {};
  __system_property_get(name.c_str(), value);
  return value;
}

// The names the library never reads are warned about one by one up to this many; the rest are
// counted in one more warning.
constexpr size_t kUnknownNamesShown = 8;

void warn_unknown(const std::string& name, const std::string& said, Warnings* warnings) {
  if (name == "vendor.vcodecap.config.lowpower") {
    warnings->add(said +
                  " switches the low-power notification only; no adaptation decision reads it");
    return;
  }
  std::vector<std::string> known;
  for (const PropertyInfo& p : adaptation_properties()) known.push_back(p.name);
  const std::string near = closest(name, known, 3);  // suggest only close spellings
  warnings->add(said + " is never read by the library" +
                (near.empty() ? "" : "; did you mean " + near + "?"));
}

// What the decision makes of one property it knows.
void warn_known(const PropertyInfo& info, const std::string& name, const std::string& source,
                Codec codec, bool tuning_on, Warnings* warnings) {
  const std::string value = value_of(name);
  const std::string said = "property " + name + " (" + source + ")";
  const std::string said_value = "property " + name + "=" + quoted(value) + " (" + source + ")";
  if (codec == Codec::kHevc && info.h264_only) {
    warnings->add(said +
                  " is not read by the HEVC decision (it reads the bitrate ratio and the "
                  "minimum frame rate only)");
    return;
  }
  const int64_t v = property_number(value);
  if (info.name == std::string(kTuning)) {
    if (v == 0 && value != "0") {
      warnings->add(said_value + " reads as off (only a non-zero number turns it on)");
    }
    return;
  }
  if (v <= 0) {
    warnings->add(said_value +
                  " reads as not set (empty, 0, negative or not a number): the built-in value "
                  "applies");
  } else if (info.override && !tuning_on) {
    warnings->add(said + " is read only while " + kTuning +
                  " is a non-zero number: it changes nothing here");
  } else if (info.override && v > 4294967) {
    warnings->add(said + "=" + shown(value) +
                  " kbit/s is above 4294967: the threshold saturates at 4294967295 bit/s");
  }
}

}  // namespace

void check_property_file_environment() {
  char why[kReasonBytes] = {};
  if (vtparamgen_host_property_seed_report(nullptr, nullptr, why, sizeof why) < 0) {
    throw UsageError{std::string("VTPARAMGEN_PROPERTY_FILE: ") + shown(why, sizeof why)};
  }
}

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

void install_properties(const std::vector<std::string>& props,
                        const std::optional<std::string>& props_file, Codec codec,
                        Warnings* warnings) {
  // Where each property came from, in the order given; later sources win, as in the store.
  std::vector<std::pair<std::string, std::string>> named;  // name, source
  char why[kReasonBytes] = {};
  Named seeded{&named, "VTPARAMGEN_PROPERTY_FILE"};
  if (vtparamgen_host_property_seed_report(collect, &seeded, why, sizeof why) < 0) {
    throw UsageError{std::string("VTPARAMGEN_PROPERTY_FILE: ") + shown(why, sizeof why)};
  }
  if (props_file) {
    if (props_file->empty()) throw UsageError{"--props: expected a file name, got ''"};
    Named from_file{&named, "--props"};
    if (vtparamgen_host_property_load_file_report(props_file->c_str(), collect, &from_file, why,
                                                  sizeof why) < 0) {
      throw UsageError{std::string("--props: ") + shown(why, sizeof why)};
    }
  }
  for (const std::string& p : props) {
    // One name=value, read as a line of a property file is.
    if (p.find('\n') != std::string::npos) {
      throw UsageError{"--prop: expected one name=value, got " + quoted(p)};
    }
    std::vector<std::pair<std::string, std::string>> one;
    Named from_option{&one, "--prop"};
    const int n = vtparamgen_host_property_set_text(p.data(), p.size(), nullptr, collect,
                                                    &from_option, why, sizeof why);
    if (n < 0) throw UsageError{std::string("--prop: ") + shown(why, sizeof why)};
    if (n != 1) throw UsageError{"--prop: expected name=value, got " + quoted(p)};
    named.insert(named.end(), one.begin(), one.end());
  }

  const bool tuning_on = property_number(value_of(kTuning)) != 0;
  std::unordered_set<std::string> seen;
  size_t unknown = 0;
  for (const auto& [name, source] : named) {
    if (!seen.insert(name).second) continue;
    const PropertyInfo* info = find_property(name);
    if (info != nullptr) {
      warn_known(*info, name, source, codec, tuning_on, warnings);
    } else if (++unknown <= kUnknownNamesShown) {
      warn_unknown(name, "property " + shown(name) + " (" + source + ")", warnings);
    }
  }
  if (unknown > kUnknownNamesShown) {
    warnings->add("and " + std::to_string(unknown - kUnknownNamesShown) +
                  " more properties that the library never reads");
  }
}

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

uint32_t EffectiveSettings::override_or(const char* name, uint32_t builtin) const {
  for (const auto& [info, bps] : overrides) {
    if (std::string(info->name) == name) return bps;
  }
  return builtin;
}

EffectiveSettings read_effective_settings() {
  auto number = [](const char* name) { return property_number(value_of(name)); };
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

}  // namespace vtptool
