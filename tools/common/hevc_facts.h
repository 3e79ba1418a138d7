// The facts of H.265 the tool needs, each stated once: the NAL unit types (Table 7-1), the
// profiles by general_profile_idc with what each allows of an SPS (A.3), the tiers and levels
// with their limits (Tables A.8 and A.9), the CPB and bit-rate factors of the profiles (Table
// A.10) and MaxDpbSize. The checker, the field printer, the offer checks and the library's
// units read them from here. A number that names nothing of a table has no name: it is shown as
// the number itself.
#ifndef VTPARAMGEN_TOOLS_COMMON_HEVC_FACTS_H_
#define VTPARAMGEN_TOOLS_COMMON_HEVC_FACTS_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace vtptool {

// ---- NAL unit types (Table 7-1) ------------------------------------------------------------

inline constexpr unsigned kHevcNalVps = 32;
inline constexpr unsigned kHevcNalSps = 33;
inline constexpr unsigned kHevcNalPps = 34;

// "SPS", "IDR_W_RADL slice"; "reserved or unspecified" for the others.
inline const char* hevc_nal_unit_type_name(unsigned nal_unit_type) {
  static constexpr const char* kSlices[] = {
      "TRAIL_N slice", "TRAIL_R slice", "TSA_N slice",  "TSA_R slice",  "STSA_N slice",
      "STSA_R slice",  "RADL_N slice",  "RADL_R slice", "RASL_N slice", "RASL_R slice"};
  static constexpr const char* kIrap[] = {"BLA_W_LP slice",   "BLA_W_RADL slice", "BLA_N_LP slice",
                                          "IDR_W_RADL slice", "IDR_N_LP slice",   "CRA slice"};
  static constexpr const char* kOther[] = {"VPS",
                                           "SPS",
                                           "PPS",
                                           "access unit delimiter",
                                           "end of sequence",
                                           "end of bitstream",
                                           "filler data",
                                           "prefix SEI",
                                           "suffix SEI"};
  if (nal_unit_type < 10) return kSlices[nal_unit_type];
  if (nal_unit_type >= 16 && nal_unit_type <= 21) return kIrap[nal_unit_type - 16];
  if (nal_unit_type >= 32 && nal_unit_type <= 40) return kOther[nal_unit_type - 32];
  return "reserved or unspecified";
}

// ---- Profiles (A.3, and the profiles of Annexes G to I by their number) ----------------------

struct HevcProfileRow {
  int64_t idc;       // general_profile_idc, and the j of general_profile_compatibility_flag[ j ]
  const char* name;  // "Main", "format range extensions"
  // The clause of Annex A whose constraints the checker holds an SPS to; null for the profiles
  // of the multi-layer annexes, whose constraints it does not check.
  const char* clause;
  // chroma_format_idc and bit_depth_*_minus8 at most; -1 where the general constraint flags say
  // (format range extensions and later).
  int max_chroma_format_idc;
  int max_bit_depth_minus8;
  bool one_picture;  // sps_max_dec_pic_buffering_minus1 equal to 0
  bool tile_sizes;   // tile columns of 256 luma samples and rows of 64 at least
  // CpbVclFactor / CpbBrVclFactor and CpbNalFactor / CpbBrNalFactor (Table A.10); 0 where they
  // depend on the general constraint flags.
  int64_t cpb_vcl_factor, cpb_nal_factor;
};

// clang-format off
inline constexpr HevcProfileRow kHevcProfileTable[] = {
    {1, "Main", "A.3.2", 1, 0, false, true, 1000, 1100},
    {2, "Main 10", "A.3.3", 1, 2, false, true, 1000, 1100},
    {3, "Main Still Picture", "A.3.4", 1, 0, true, true, 1000, 1100},
    {4, "format range extensions", "A.3.5", -1, -1, false, false, 0, 0},
    {5, "high throughput", "A.3.6", -1, -1, false, false, 0, 0},
    {6, "multiview Main", nullptr, -1, -1, false, false, 0, 0},
    {7, "scalable Main", nullptr, -1, -1, false, false, 0, 0},
    {8, "3D Main", nullptr, -1, -1, false, false, 0, 0},
    {9, "screen content coding extensions", "A.3.7", -1, -1, false, false, 0, 0},
    {10, "scalable format range extensions", nullptr, -1, -1, false, false, 0, 0},
    {11, "high throughput screen content coding extensions", "A.3.8", -1, -1, false, false, 0, 0},
};
// clang-format on

inline const HevcProfileRow* hevc_profile_row(int64_t general_profile_idc) {
  for (const HevcProfileRow& p : kHevcProfileTable) {
    if (p.idc == general_profile_idc) return &p;
  }
  return nullptr;
}

// The profile's name; general_profile_idc 0 leaves the profile to the lowest compatibility flag
// set (`compatibility` holds general_profile_compatibility_flag[ j ] in bit 31 - j, as the
// syntax writes them). "general_profile_idc 12" for a number of no profile.
inline std::string hevc_profile_name(int64_t general_profile_idc, uint32_t compatibility) {
  int64_t idc = general_profile_idc;
  if (idc == 0) {
    for (unsigned j = 1; j < 32; ++j) {
      if ((compatibility >> (31 - j)) & 1u) {
        idc = j;
        break;
      }
    }
  }
  const HevcProfileRow* p = hevc_profile_row(idc);
  return p != nullptr ? p->name : "general_profile_idc " + std::to_string(general_profile_idc);
}

// ---- Tiers and levels (Tables A.8 and A.9): general_level_idc is 30 times the level number ----

struct HevcLevelRow {
  int64_t level_idc;
  const char* name;
  int64_t max_luma_ps;  // MaxLumaPs, samples
  // MaxCPB in units of CpbVclFactor / CpbNalFactor bits, and MaxBR in units of CpbBrVclFactor /
  // CpbBrNalFactor bits/s, for the Main and the High tier; 0: the level has no High tier.
  int64_t max_cpb_main, max_cpb_high;
  int64_t max_br_main, max_br_high;
  int64_t max_tile_rows, max_tile_cols;
  int64_t max_luma_sr;  // MaxLumaSr, samples/s (Table A.9)
};
// clang-format off
inline constexpr HevcLevelRow kHevcLevelTable[] = {
    {30, "1", 36864, 350, 0, 128, 0, 1, 1, 552960},
    {60, "2", 122880, 1500, 0, 1500, 0, 1, 1, 3686400},
    {63, "2.1", 245760, 3000, 0, 3000, 0, 1, 1, 7372800},
    {90, "3", 552960, 6000, 0, 6000, 0, 2, 2, 16588800},
    {93, "3.1", 983040, 10000, 0, 10000, 0, 3, 3, 33177600},
    {120, "4", 2228224, 12000, 30000, 12000, 30000, 5, 5, 66846720},
    {123, "4.1", 2228224, 20000, 50000, 20000, 50000, 5, 5, 133693440},
    {150, "5", 8912896, 25000, 100000, 25000, 100000, 11, 10, 267386880},
    {153, "5.1", 8912896, 40000, 160000, 40000, 160000, 11, 10, 534773760},
    {156, "5.2", 8912896, 60000, 240000, 60000, 240000, 11, 10, 1069547520},
    {180, "6", 35651584, 60000, 240000, 60000, 240000, 22, 20, 1069547520},
    {183, "6.1", 35651584, 120000, 480000, 120000, 480000, 22, 20, 2139095040},
    {186, "6.2", 35651584, 240000, 800000, 240000, 800000, 22, 20, 4278190080},
};
// clang-format on

inline const HevcLevelRow* hevc_level_row(int64_t general_level_idc) {
  for (const HevcLevelRow& l : kHevcLevelTable) {
    if (l.level_idc == general_level_idc) return &l;
  }
  return nullptr;
}

inline const char* hevc_tier_name(int64_t general_tier_flag) {
  return general_tier_flag != 0 ? "High" : "Main";
}

// MaxDpbSize for a picture of `pic_size_in_samples_y` at a level of `max_luma_ps`;
// maxDpbPicBuf is 7 where the screen content tools may keep the current picture as a reference.
inline constexpr int64_t hevc_max_dpb_size(int64_t pic_size_in_samples_y, int64_t max_luma_ps,
                                           bool scc) {
  const int64_t buf = scc ? 7 : 6;
  auto at_most_16 = [](int64_t v) { return v < 16 ? v : 16; };
  if (pic_size_in_samples_y <= (max_luma_ps >> 2)) return at_most_16(4 * buf);
  if (pic_size_in_samples_y <= (max_luma_ps >> 1)) return at_most_16(2 * buf);
  if (pic_size_in_samples_y <= ((3 * max_luma_ps) >> 2)) return at_most_16((4 * buf) / 3);
  return buf;
}

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_COMMON_HEVC_FACTS_H_
