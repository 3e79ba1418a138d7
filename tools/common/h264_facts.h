// The facts of H.264 the tool needs, each stated once: the NAL unit types (Table 7-1), the
// profiles by profile_idc and constraint flags (Annex A.2, with the sub-profiles RFC 6184 names),
// which profiles carry chroma_format_idc and the bit depths in their SPS (7.3.2.1.1), level 1b
// (7.4.2.1.1, A.3.1, A.3.2) and the levels with their limits (Table ). The checker,
// the field printer, the offer checks and the library's units read them from here. A number
// that names nothing of a table has no name: it is shown as the number itself, never as a name
// made up from its digits.
#ifndef VTPARAMGEN_TOOLS_COMMON_H264_FACTS_H_
#define VTPARAMGEN_TOOLS_COMMON_H264_FACTS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace vtptool {

// ---- NAL unit types (Table 7-1) ------------------------------------------------------------

inline constexpr unsigned kH264NalSps = 7;
inline constexpr unsigned kH264NalPps = 8;

// "SPS", "IDR slice"; "reserved or unspecified" past the table.
inline const char* h264_nal_unit_type_name(unsigned nal_unit_type) {
  static constexpr const char* kNames[] = {"unspecified",
                                           "non-IDR slice",
                                           "slice data partition A",
                                           "slice data partition B",
                                           "slice data partition C",
                                           "IDR slice",
                                           "SEI",
                                           "SPS",
                                           "PPS",
                                           "access unit delimiter",
                                           "end of sequence",
                                           "end of stream",
                                           "filler data",
                                           "SPS extension",
                                           "prefix NAL unit",
                                           "subset SPS",
                                           "depth parameter set",
                                           "reserved",
                                           "reserved",
                                           "auxiliary slice",
                                           "slice extension",
                                           "depth slice extension"};
  return nal_unit_type < std::size(kNames) ? kNames[nal_unit_type] : "reserved or unspecified";
}

// ---- Profiles (A.2) ------------------------------------------------------------------------

// The profiles whose seq_parameter_set_data( ) carries chroma_format_idc, the bit depths,
// qpprime_y_zero_transform_bypass_flag and the scaling matrices (7.3.2.1.1).
inline constexpr int64_t kH264ChromaFormatProfiles[] = {100, 110, 122, 244, 44,  83, 86,
                                                        118, 128, 138, 139, 134, 135};

inline constexpr bool h264_sps_has_chroma_format_idc(int64_t profile_idc) {
  for (int64_t p : kH264ChromaFormatProfiles) {
    if (p == profile_idc) return true;
  }
  return false;
}

// A profile as profile_idc and the constraint flags name it: the profiles of A.2 (Constrained
// Baseline of A.2.1.1, Progressive and Constrained High of A.2.4.1 and A.2.4.2, the Intra
// profiles by constraint_set3_flag) and the sub-profiles of RFC 6184 Table 5, and the profiles of
// Annexes G and H by profile_idc.
enum class H264Profile {
  kUnknown,
  kConstrainedBaseline,
  kBaseline,
  kMain,
  kExtended,
  kHigh,
  kProgressiveHigh,
  kConstrainedHigh,
  kHigh10,
  kHigh10Intra,
  kHigh422,
  kHigh422Intra,
  kHigh444,
  kHigh444Intra,
  kCavlc444Intra,
  kScalableBaseline,
  kScalableHigh,
  kMultiviewHigh,
  kStereoHigh,
};

inline constexpr const char* kH264ProfileNames[] = {"unknown",
                                                    "Constrained Baseline",
                                                    "Baseline",
                                                    "Main",
                                                    "Extended",
                                                    "High",
                                                    "Progressive High",
                                                    "Constrained High",
                                                    "High 10",
                                                    "High 10 Intra",
                                                    "High 4:2:2",
                                                    "High 4:2:2 Intra",
                                                    "High 4:4:4 Predictive",
                                                    "High 4:4:4 Intra",
                                                    "CAVLC 4:4:4 Intra",
                                                    "Scalable Baseline",
                                                    "Scalable High",
                                                    "Multiview High",
                                                    "Stereo High"};

inline constexpr const char* h264_profile_name(H264Profile p) {
  return kH264ProfileNames[static_cast<size_t>(p)];
}

// `iop` is the byte of constraint_set0_flag (its top bit) .. constraint_set5_flag and
// reserved_zero_2bits, as profile-level-id writes it (RFC 6184 8.1).
inline H264Profile h264_profile(int64_t profile_idc, unsigned iop) {
  using P = H264Profile;
  const bool set0 = (iop & 0x80u) != 0, set1 = (iop & 0x40u) != 0, set3 = (iop & 0x10u) != 0,
             set4 = (iop & 0x08u) != 0, set5 = (iop & 0x04u) != 0;
  switch (profile_idc) {
    case 66:
      return set1 ? P::kConstrainedBaseline : P::kBaseline;
    case 77:
      return set0 ? P::kConstrainedBaseline : P::kMain;
    case 88:
      return set0 && set1 ? P::kConstrainedBaseline : set0 ? P::kBaseline : P::kExtended;
    case 100:
      return set4 && set5 ? P::kConstrainedHigh : set4 ? P::kProgressiveHigh : P::kHigh;
    case 110:
      return set3 ? P::kHigh10Intra : P::kHigh10;
    case 122:
      return set3 ? P::kHigh422Intra : P::kHigh422;
    case 244:
      return set3 ? P::kHigh444Intra : P::kHigh444;
    case 44:
      return P::kCavlc444Intra;
    case 83:
      return P::kScalableBaseline;
    case 86:
      return P::kScalableHigh;
    case 118:
      return P::kMultiviewHigh;
    case 128:
      return P::kStereoHigh;
    default:
      return P::kUnknown;
  }
}

// "Constrained Baseline"; "profile_idc 12" for a profile_idc of no profile.
inline std::string h264_profile_name(int64_t profile_idc, unsigned iop) {
  const H264Profile p = h264_profile(profile_idc, iop);
  return p != H264Profile::kUnknown ? h264_profile_name(p)
                                    : "profile_idc " + std::to_string(profile_idc);
}

// The Baseline, Main and Extended profiles: their levels are those of A.3.1, and level 1b is
// level_idc 11 with constraint_set3_flag. In every other profile (A.3.2, CAVLC 4:4:4 Intra
// included) constraint_set3_flag says something else (the Intra profiles, 7.4.2.1.1) and level
// 1b is level_idc 9.
inline constexpr bool h264_level_1b_by_constraint_set3(int64_t profile_idc) {
  return profile_idc == 66 || profile_idc == 77 || profile_idc == 88;
}

// Whether profile_idc, constraint_set3_flag and level_idc state level 1b.
inline constexpr bool h264_level_1b(int64_t profile_idc, bool constraint_set3_flag,
                                    int64_t level_idc) {
  return h264_level_1b_by_constraint_set3(profile_idc) ? level_idc == 11 && constraint_set3_flag
                                                       : level_idc == 9;
}

// ---- Levels (Table A-1, with the frame_mbs_only_flag and direct_8x8_inference_flag columns of
// Tables) ------------------------------------------------------------------------

struct H264LevelRow {
  const char* name;
  int64_t level_idc;    // ten times the level number; level 1b: 9
  int64_t max_fs;       // MaxFS, macroblocks
  int64_t max_dpb_mbs;  // MaxDpbMbs, macroblocks
  int64_t max_br;       // MaxBR, in 1000 bits/s (VCL, Baseline to Extended)
  int64_t max_cpb;      // MaxCPB, in 1000 bits
  bool frame_mbs_only;  // Table: frame_mbs_only_flag equal to 1 at this level
  bool direct_8x8;      // Table A-4: direct_8x8_inference_flag equal to 1 at this level
  int64_t max_mbps;     // MaxMBPS, macroblocks/s
};
// Level 1b is listed under level_idc 9, however the unit writes it.
inline constexpr H264LevelRow kH264LevelTable[] = {
    {"1", 10, 99, 396, 64, 175, true, false, 1485},
    {"1b", 9, 99, 396, 128, 350, true, false, 1485},
    {"1.1", 11, 396, 900, 192, 500, true, false, 3000},
    {"1.2", 12, 396, 2376, 384, 1000, true, false, 6000},
    {"1.3", 13, 396, 2376, 768, 2000, true, false, 11880},
    {"2", 20, 396, 2376, 2000, 2000, true, false, 11880},
    {"2.1", 21, 792, 4752, 4000, 4000, false, false, 19800},
    {"2.2", 22, 1620, 8100, 4000, 4000, false, false, 20250},
    {"3", 30, 1620, 8100, 10000, 10000, false, true, 40500},
    {"3.1", 31, 3600, 18000, 14000, 14000, false, true, 108000},
    {"3.2", 32, 5120, 20480, 20000, 20000, false, true, 216000},
    {"4", 40, 8192, 32768, 20000, 25000, false, true, 245760},
    {"4.1", 41, 8192, 32768, 50000, 62500, false, true, 245760},
    {"4.2", 42, 8704, 34816, 50000, 62500, true, true, 522240},
    {"5", 50, 22080, 110400, 135000, 135000, true, true, 589824},
    {"5.1", 51, 36864, 184320, 240000, 240000, true, true, 983040},
    {"5.2", 52, 36864, 184320, 240000, 240000, true, true, 2073600},
    {"6", 60, 139264, 696320, 240000, 240000, true, true, 4177920},
    {"6.1", 61, 139264, 696320, 480000, 480000, true, true, 8355840},
    {"6.2", 62, 139264, 696320, 800000, 800000, true, true, 16711680},
};

// The row of a level_idc as the table lists it (9 for level 1b); null for a number of no level.
inline const H264LevelRow* h264_level_row(int64_t level_idc) {
  for (const H264LevelRow& l : kH264LevelTable) {
    if (l.level_idc == level_idc) return &l;
  }
  return nullptr;
}

// The level a unit states: level 1b where h264_level_1b( ) says so, else the row of level_idc.
inline const H264LevelRow* h264_stated_level(int64_t profile_idc, bool constraint_set3_flag,
                                             int64_t level_idc) {
  return h264_level_1b(profile_idc, constraint_set3_flag, level_idc) ? h264_level_row(9)
                                                                     : h264_level_row(level_idc);
}

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_COMMON_H264_FACTS_H_
