#include "inspect/record_check.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace vtptool {
namespace {

constexpr const char* kAvcRecord = "ISO/IEC 14496-15 5.3.3.1.2";
constexpr const char* kHevcRecord = "ISO/IEC 14496-15 8.3.3.1.2";

std::optional<int64_t> param(const InputGroup& g, const std::string& name) {
  for (const auto& [key, value] : g.params) {
    if (key == name) return std::strtoll(value.c_str(), nullptr, 0);
  }
  return std::nullopt;
}

// The value of an element of the SPS's reading, when it has it.
std::optional<int64_t> element(const checks::Syntax& sps, const std::string& name) {
  return sps.get(name);
}

// The SPS's profile_tier_level( ) compatibility flags as one number, flag 0 its highest bit
// (the order of the record's general_profile_compatibility_flags); nullopt unless all 32 were
// read.
std::optional<int64_t> compatibility_flags(const checks::Syntax& sps) {
  int64_t flags = 0;
  for (unsigned j = 0; j < 32; ++j) {
    const std::optional<int64_t> f = sps.get(checks::at("general_profile_compatibility_flag", j));
    if (!f) return std::nullopt;
    flags = (flags << 1) | (*f != 0 ? 1 : 0);
  }
  return flags;
}

struct Checker {
  const InputGroup& g;
  const char* clause;
  std::vector<Violation>* out;

  // The record's field `field` must equal (or, `at_least`, be no lower than) the SPS's element
  // `name`, whose absence means `absent`.
  // `absent` stands only for an element the syntax leaves out, not for one the reading did not
  // reach (`read_past`: the SPS was read beyond where the element would be).
  void compare(size_t unit, const checks::Syntax& sps, const char* field, const char* name,
               std::optional<int64_t> absent, bool at_least, const char* rule,
               bool read_past = true) {
    compare_value(unit, field, name, element(sps, name), read_past ? absent : std::nullopt,
                  at_least, rule);
  }

  void compare_value(size_t unit, const char* field, const char* name, std::optional<int64_t> value,
                     std::optional<int64_t> absent, bool at_least, const char* rule) {
    const std::optional<int64_t> stated = param(g, field);
    if (!value) value = absent;
    if (!stated || !value) return;
    if (at_least ? *stated >= *value : *stated == *value) return;
    Violation v;
    v.unit = unit;
    v.elements = {{field, *stated}, {name, *value}};
    v.rule = rule;
    v.clause = clause;
    out->push_back(std::move(v));
  }
};

}  // namespace

std::vector<Violation> record_violations(const InputGroup& g, StreamCodec codec,
                                         const std::vector<ReadUnit>& units) {
  std::vector<Violation> out;
  const bool avcc = g.source == "avcC" && codec == StreamCodec::kH264;
  const bool hvcc = g.source == "hvcC" && codec == StreamCodec::kHevc;
  if (!avcc && !hvcc) return out;
  Checker c{g, avcc ? kAvcRecord : kHevcRecord, &out};
  if (const std::optional<int64_t> length = param(g, "lengthSizeMinusOne");
      length && *length == 2) {
    Violation v;
    v.unit = Violation::kGroup;
    v.elements = {{"lengthSizeMinusOne", 2}};
    v.rule = "lengthSizeMinusOne is 0, 1 or 3: NAL unit lengths of 1, 2 or 4 bytes";
    v.clause = c.clause;
    out.push_back(std::move(v));
  }
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i].set != UnitKind::kSps || !units[i].error.empty()) continue;
    const checks::Syntax& u = units[i].syntax;
    if (avcc) {
      c.compare(i, u, "AVCProfileIndication", "profile_idc", std::nullopt, false,
                "AVCProfileIndication is the profile_idc of the record's SPS");
      int64_t flags = 0;
      bool all = true;
      for (int k = 0; k < 6; ++k) {
        const std::optional<int64_t> f = element(u, "constraint_set" + std::to_string(k) + "_flag");
        all = all && f.has_value();
        flags |= f.value_or(0) << (7 - k);
      }
      if (all) {
        c.compare_value(i, "profile_compatibility", "constraint_set0_flag..constraint_set5_flag",
                        flags, std::nullopt, false,
                        "profile_compatibility is the byte between profile_idc and level_idc of "
                        "the record's SPS");
      }
      c.compare(i, u, "AVCLevelIndication", "level_idc", std::nullopt, true,
                "AVCLevelIndication is no lower than the level_idc of each SPS in the record");
      // Absent from an SPS of a profile without them, chroma_format_idc is 1 and the bit depths
      // 0 (7.4.2.1.1); log2_max_frame_num_minus4 follows where they would be.
      const bool past = u.has("log2_max_frame_num_minus4");
      c.compare(i, u, "chroma_format", "chroma_format_idc", 1, false,
                "chroma_format is the chroma_format_idc of the record's SPS", past);
      c.compare(i, u, "bit_depth_luma_minus8", "bit_depth_luma_minus8", 0, false,
                "bit_depth_luma_minus8 is the SPS's bit_depth_luma_minus8", past);
      c.compare(i, u, "bit_depth_chroma_minus8", "bit_depth_chroma_minus8", 0, false,
                "bit_depth_chroma_minus8 is the SPS's bit_depth_chroma_minus8", past);
      continue;
    }
    c.compare(i, u, "general_profile_space", "general_profile_space", std::nullopt, false,
              "general_profile_space is the SPS's");
    c.compare(i, u, "general_tier_flag", "general_tier_flag", std::nullopt, false,
              "general_tier_flag is the SPS's");
    c.compare(i, u, "general_profile_idc", "general_profile_idc", std::nullopt, false,
              "general_profile_idc is the SPS's");
    c.compare_value(i, "general_profile_compatibility_flags",
                    "general_profile_compatibility_flag[0..31]", compatibility_flags(u),
                    std::nullopt, false, "general_profile_compatibility_flags are the SPS's");
    c.compare(i, u, "general_level_idc", "general_level_idc", std::nullopt, true,
              "general_level_idc is no lower than the general_level_idc of each SPS in the record");
    c.compare(i, u, "chromaFormat", "chroma_format_idc", std::nullopt, false,
              "chromaFormat is the SPS's chroma_format_idc");
    c.compare(i, u, "bitDepthLumaMinus8", "bit_depth_luma_minus8", std::nullopt, false,
              "bitDepthLumaMinus8 is the SPS's bit_depth_luma_minus8");
    c.compare(i, u, "bitDepthChromaMinus8", "bit_depth_chroma_minus8", std::nullopt, false,
              "bitDepthChromaMinus8 is the SPS's bit_depth_chroma_minus8");
  }
  // Under the sample entry 'hvc1' every parameter set is in the record: array_completeness 1
  // for the arrays of VPS, SPS and PPS.
  bool hvc1 = false;
  for (const auto& [key, value] : g.params)
    hvc1 = hvc1 || (key == "sample entry" && value == "hvc1");
  for (size_t a = 0; hvcc && hvc1; ++a) {
    const std::string at = "[" + std::to_string(a) + "]";
    const std::optional<int64_t> type = param(g, "NAL_unit_type" + at);
    const std::optional<int64_t> complete = param(g, "array_completeness" + at);
    if (!type || !complete) break;
    if (*type < 32 || *type > 34 || *complete == 1) continue;
    // A note, not a finding: GStreamer's h265parse writes 0 under hvc1 with every parameter set
    // in the record, which players read all the same.
    Violation v;
    v.unit = Violation::kGroup;
    v.finding = Finding::kNote;
    v.elements = {{"array_completeness" + at, *complete}, {"NAL_unit_type" + at, *type}};
    v.rule =
        "under the sample entry hvc1, array_completeness is 1 for the arrays of VPS, SPS and "
        "PPS (the samples carry none)";
    v.clause = kHevcRecord;
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace vtptool
