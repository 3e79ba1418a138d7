// Annex A of H.264 for one SPS and its PPSs: the constraints of each profile (A.2) that a
// parameter set can break, applied for the profile that profile_idc names and for every
// profile a constraint_setN_flag promises; and the level limits of A.3 (Table ).
#include <cstdint>
#include <string>
#include <vector>

#include "common/h264_facts.h"
#include "inspect/rules.h"

namespace vtptool::checks {
namespace {

// What a profile of A.2 requires of an SPS and its PPSs. -1: no constraint.
struct ProfileConstraints {
  const char* name;
  const char* clause;
  bool frame_mbs_only;          // frame_mbs_only_flag equal to 1
  bool direct_8x8_inference;    // direct_8x8_inference_flag equal to 1
  bool no_high_sps_elements;    // chroma_format_idc, the bit depths, qpprime_y_zero_transform_
                                // bypass_flag and seq_scaling_matrix_present_flag not present
  int max_chroma_format_idc;    // chroma_format_idc at most
  int max_bit_depth_minus8;     // bit_depth_luma_minus8 and bit_depth_chroma_minus8 at most
  bool no_transform_bypass;     // qpprime_y_zero_transform_bypass_flag equal to 0
  bool intra;                   // max_num_ref_frames 0; max_num_reorder_frames and
                                // max_dec_frame_buffering 0 when present
  bool cavlc;                   // entropy_coding_mode_flag equal to 0
  bool no_weighted_prediction;  // weighted_pred_flag and weighted_bipred_idc equal to 0
  int max_slice_groups_minus1;  // num_slice_groups_minus1 at most
  bool no_redundant_pictures;   // redundant_pic_cnt_present_flag equal to 0
  bool no_high_pps_elements;    // transform_8x8_mode_flag, pic_scaling_matrix_present_flag and
                                // second_chroma_qp_index_offset not present
};

// clang-format off
constexpr ProfileConstraints kBaseline{h264_profile_name(H264Profile::kBaseline), "A.2.1",
    true, false, true, -1, -1, false, false, true, true, 7, false, true};
constexpr ProfileConstraints kMain{h264_profile_name(H264Profile::kMain), "A.2.2",
    false, false, true, -1, -1, false, false, false, false, 0, true, true};
constexpr ProfileConstraints kExtended{h264_profile_name(H264Profile::kExtended), "A.2.3",
    false, true, true, -1, -1, false, false, true, false, 7, false, true};
constexpr ProfileConstraints kHigh{h264_profile_name(H264Profile::kHigh), "A.2.4",
    false, false, false, 1, 0, true, false, false, false, 0, true, false};
constexpr ProfileConstraints kHigh10{h264_profile_name(H264Profile::kHigh10), "A.2.5",
    false, false, false, 1, 2, true, false, false, false, 0, true, false};
constexpr ProfileConstraints kHigh422{h264_profile_name(H264Profile::kHigh422), "A.2.6",
    false, false, false, 2, 2, true, false, false, false, 0, true, false};
constexpr ProfileConstraints kHigh444{h264_profile_name(H264Profile::kHigh444), "A.2.7",
    false, false, false, 3, 6, false, false, false, false, 0, true, false};
constexpr ProfileConstraints kHigh10Intra{h264_profile_name(H264Profile::kHigh10Intra), "A.2.8",
    false, false, false, 1, 2, true, true, false, false, 0, true, false};
constexpr ProfileConstraints kHigh422Intra{h264_profile_name(H264Profile::kHigh422Intra), "A.2.9",
    false, false, false, 2, 2, true, true, false, false, 0, true, false};
constexpr ProfileConstraints kHigh444Intra{h264_profile_name(H264Profile::kHigh444Intra), "A.2.10",
    false, false, false, 3, 6, false, true, false, false, 0, true, false};
constexpr ProfileConstraints kCavlc444Intra{h264_profile_name(H264Profile::kCavlc444Intra), "A.2.11",
    false, false, false, 3, 6, false, true, true, false, 0, true, false};
// clang-format on

// A profile that applies to the SPS, and why.
struct Applies {
  const ProfileConstraints* profile;
  Element because;  // profile_idc, or the constraint flag that promises it
};

std::vector<Applies> profiles_of(const Syntax& s) {
  std::vector<Applies> out;
  const int64_t p = s.value_or("profile_idc", 0);
  const bool cs3 = s.value_or("constraint_set3_flag", 0) == 1;
  const Element idc{"profile_idc", p};
  switch (p) {
    case 66:
      out.push_back({&kBaseline, idc});
      break;
    case 77:
      out.push_back({&kMain, idc});
      break;
    case 88:
      out.push_back({&kExtended, idc});
      break;
    case 100:
      out.push_back({&kHigh, idc});
      // High with constraint_set3_flag also obeys the High 10 Intra constraints (A.2.4, NOTE).
      if (cs3) out.push_back({&kHigh10Intra, {"constraint_set3_flag", 1}});
      break;
    case 110:
      out.push_back({cs3 ? &kHigh10Intra : &kHigh10, idc});
      break;
    case 122:
      out.push_back({cs3 ? &kHigh422Intra : &kHigh422, idc});
      break;
    case 244:
      out.push_back({cs3 ? &kHigh444Intra : &kHigh444, idc});
      break;
    case 44:
      out.push_back({&kCavlc444Intra, idc});
      break;
    default:
      break;
  }
  // constraint_set0_flag, constraint_set1_flag and constraint_set2_flag promise the constraints
  // of A.2.1, A.2.2 and A.2.3 whatever profile_idc says (7.4.2.1.1).
  const ProfileConstraints* promised[] = {&kBaseline, &kMain, &kExtended};
  for (int n = 0; n < 3; ++n) {
    const std::string name = "constraint_set" + std::to_string(n) + "_flag";
    if (s.value_or(name, 0) != 1) continue;
    bool already = false;
    for (const Applies& a : out) already = already || a.profile == promised[n];
    if (!already) out.push_back({promised[n], {name, 1}});
  }
  return out;
}

std::string under(const Applies& a, const std::string& rule) {
  return std::string("the ") + a.profile->name + " profile (" +
         (a.because.name == "profile_idc" ? "profile_idc " + std::to_string(a.because.value)
                                          : a.because.name + " 1") +
         "): " + rule;
}

void sps_constraints(const Syntax& s, const Applies& a, std::vector<Issue>* out) {
  const ProfileConstraints& c = *a.profile;
  if (c.frame_mbs_only && s.value_or("frame_mbs_only_flag", 1) == 0) {
    fail(out, {{"frame_mbs_only_flag", 0}, a.because},
         under(a,
               "sequence parameter sets shall have frame_mbs_only_flag equal to 1 (no field "
               "or MBAFF coding)"),
         c.clause);
  }
  if (c.direct_8x8_inference && s.value_or("direct_8x8_inference_flag", 1) == 0) {
    fail(out, {{"direct_8x8_inference_flag", 0}, a.because},
         under(a, "sequence parameter sets shall have direct_8x8_inference_flag equal to 1"),
         c.clause);
  }
  if (c.no_high_sps_elements && s.has("chroma_format_idc")) {
    fail(out, {{"profile_idc", s.value_or("profile_idc", 0)}, a.because},
         under(a,
               "chroma_format_idc, bit_depth_luma_minus8, bit_depth_chroma_minus8, "
               "qpprime_y_zero_transform_bypass_flag and seq_scaling_matrix_present_flag shall "
               "not be present (they are, for this profile_idc)"),
         c.clause);
  }
  // (A value beyond its syntax range, reported as such, is not held against the profile too.)
  const int64_t chroma_format_idc = s.value_or("chroma_format_idc", 1);
  if (c.max_chroma_format_idc >= 0 && chroma_format_idc <= 3 &&
      chroma_format_idc > c.max_chroma_format_idc) {
    fail(out, {{"chroma_format_idc", s.value_or("chroma_format_idc", 1)}, a.because},
         under(a, "chroma_format_idc shall be in the range of 0 to " +
                      std::to_string(c.max_chroma_format_idc)),
         c.clause);
  }
  if (c.max_bit_depth_minus8 >= 0) {
    for (const char* name : {"bit_depth_luma_minus8", "bit_depth_chroma_minus8"}) {
      if (s.value_or(name, 0) > c.max_bit_depth_minus8 && s.value_or(name, 0) <= 6) {
        fail(out, {{name, s.value_or(name, 0)}, a.because},
             under(a, std::string(name) + (c.max_bit_depth_minus8 == 0
                                               ? " shall be 0"
                                               : " shall be in the range of 0 to " +
                                                     std::to_string(c.max_bit_depth_minus8))),
             c.clause);
      }
    }
  }
  if (c.no_transform_bypass && s.value_or("qpprime_y_zero_transform_bypass_flag", 0) == 1) {
    fail(out, {{"qpprime_y_zero_transform_bypass_flag", 1}, a.because},
         under(a, "qpprime_y_zero_transform_bypass_flag shall be 0"), c.clause);
  }
  if (c.intra) {
    if (s.value_or("max_num_ref_frames", 0) != 0) {
      fail(out, {{"max_num_ref_frames", s.value_or("max_num_ref_frames", 0)}, a.because},
           under(a, "every picture is an IDR picture: max_num_ref_frames shall be 0"), c.clause);
    }
    for (const char* name : {"max_num_reorder_frames", "max_dec_frame_buffering"}) {
      if (s.value_or(name, 0) != 0) {
        fail(out, {{name, s.value_or(name, 0)}, a.because},
             under(a, std::string(name) + " shall be 0 when the bitstream restriction is present"),
             c.clause);
      }
    }
  }
}

void pps_constraints(const Syntax& pps, const Applies& a, std::vector<Issue>* out) {
  const ProfileConstraints& c = *a.profile;
  if (c.cavlc && pps.value_or("entropy_coding_mode_flag", 0) == 1) {
    fail(out, {{"entropy_coding_mode_flag", 1}, a.because},
         under(a,
               "picture parameter sets shall have entropy_coding_mode_flag equal to 0 (CAVLC; "
               "no CABAC)"),
         c.clause);
  }
  if (c.no_weighted_prediction &&
      (pps.value_or("weighted_pred_flag", 0) != 0 || pps.value_or("weighted_bipred_idc", 0) != 0)) {
    fail(out,
         {{"weighted_pred_flag", pps.value_or("weighted_pred_flag", 0)},
          {"weighted_bipred_idc", pps.value_or("weighted_bipred_idc", 0)},
          a.because},
         under(a,
               "picture parameter sets shall have weighted_pred_flag and weighted_bipred_idc "
               "both equal to 0"),
         c.clause);
  }
  const int64_t groups = pps.value_or("num_slice_groups_minus1", 0);
  if (groups > c.max_slice_groups_minus1) {
    fail(out, {{"num_slice_groups_minus1", groups}, a.because},
         under(a, c.max_slice_groups_minus1 == 0
                      ? std::string("picture parameter sets shall have num_slice_groups_minus1 "
                                    "equal to 0 (no slice groups)")
                      : "num_slice_groups_minus1 shall be in the range of 0 to 7"),
         c.clause);
  }
  if (c.no_redundant_pictures && pps.value_or("redundant_pic_cnt_present_flag", 0) == 1) {
    fail(out, {{"redundant_pic_cnt_present_flag", 1}, a.because},
         under(a, "picture parameter sets shall have redundant_pic_cnt_present_flag equal to 0"),
         c.clause);
  }
  if (c.no_high_pps_elements && pps.has("transform_8x8_mode_flag")) {
    fail(out,
         {{"transform_8x8_mode_flag", *pps.get("transform_8x8_mode_flag")},
          {"pic_scaling_matrix_present_flag", pps.value_or("pic_scaling_matrix_present_flag", 0)},
          a.because},
         under(a,
               "transform_8x8_mode_flag, pic_scaling_matrix_present_flag and "
               "second_chroma_qp_index_offset shall not be present in picture parameter sets"),
         c.clause);
  }
}

// ---- A.3: levels -----------------------------------------------------------------------------

using Level = H264LevelRow;

// cpbBrVclFactor and cpbBrNalFactor: 1000 and 1200 for Baseline to Extended (A.3.1 items i, j),
// Table A-2 for the High profiles (A.3.3 items g, h).
void cpb_br_factors(int64_t profile_idc, int64_t* vcl, int64_t* nal) {
  switch (profile_idc) {
    case 100:
      *vcl = 1250, *nal = 1500;
      return;
    case 110:
      *vcl = 3000, *nal = 3600;
      return;
    case 122:
    case 244:
    case 44:
      *vcl = 4000, *nal = 4800;
      return;
    default:
      *vcl = 1000, *nal = 1200;
      return;
  }
}

bool has_level_limits(int64_t p) {
  return p == 66 || p == 77 || p == 88 || p == 100 || p == 110 || p == 122 || p == 244 || p == 44;
}

}  // namespace

void h264_profile_rules(const Syntax& s, std::vector<Issue>* out) {
  const int64_t p = s.value_or("profile_idc", 0);
  if (!has_level_limits(p) && !h264_sps_has_chroma_format_idc(p)) {
    fail(out, {{"profile_idc", p}},
         "profile_idc shall name a profile: 66, 77, 88, 100, 110, 122, 244 or 44 (Annex A), or "
         "those of Annexes G to J",
         "A.2");
  }
  for (const Applies& a : profiles_of(s)) sps_constraints(s, a, out);
}

void h264_pps_rules(const Syntax& pps, const Syntax& sps, std::vector<Issue>* out) {
  for (const Applies& a : profiles_of(sps)) pps_constraints(pps, a, out);
}

void h264_level_rules(const Syntax& s, std::vector<Issue>* out) {
  const int64_t p = s.value_or("profile_idc", 0);
  if (!has_level_limits(p) || !s.has("level_idc")) return;
  const int64_t level_idc = *s.get("level_idc");
  const bool low_profiles = h264_level_1b_by_constraint_set3(p);  // A.3.1; the others A.3.2
  const char* common = low_profiles ? "A.3.1" : "A.3.2";
  if (low_profiles && level_idc == 9) {
    fail(out, {{"level_idc", 9}, {"profile_idc", p}},
         "level 1b is level_idc 11 with constraint_set3_flag 1 in the Baseline, Constrained "
         "Baseline, Main and Extended profiles; level_idc 9 is how the High profiles write it",
         common);
    return;
  }
  // Level 1b: level_idc 11 with constraint_set3_flag 1 in Baseline, Constrained Baseline, Main
  // and Extended; level_idc 9 in the others.
  const Level* level = h264_stated_level(p, s.value_or("constraint_set3_flag", 0) == 1, level_idc);
  if (level == nullptr) {
    fail(out, {{"level_idc", level_idc}},
         "level_idc shall be ten times a level number of Table A-1 (or 9 for level 1b in the High "
         "profiles)",
         common);
    return;
  }
  const auto w = s.get("pic_width_in_mbs_minus1");
  const auto h = s.get("pic_height_in_map_units_minus1");
  const int64_t frame_mbs_only = s.value_or("frame_mbs_only_flag", 1);
  const std::string at_level = std::string(" at level ") + level->name;
  if (w && h) {
    const int64_t width = *w + 1;                            // PicWidthInMbs
    const int64_t height = (*h + 1) * (2 - frame_mbs_only);  // FrameHeightInMbs
    const int64_t frame = mul_sat(width, height);
    const char* item_fs = low_profiles ? "A.3.1 item e" : "A.3.2 item c";
    const char* item_w = low_profiles ? "A.3.1 item f" : "A.3.2 item d";
    const char* item_h = low_profiles ? "A.3.1 item g" : "A.3.2 item e";
    const char* item_dpb = low_profiles ? "A.3.1 item h" : "A.3.2 item f";
    if (frame > level->max_fs) {
      fail(out, {{"PicWidthInMbs", width}, {"FrameHeightInMbs", height}, {"MaxFS", level->max_fs}},
           "PicWidthInMbs * FrameHeightInMbs shall be less than or equal to MaxFS" + at_level,
           item_fs);
    }
    if (mul_sat(width, width) > level->max_fs * 8) {
      fail(out, {{"PicWidthInMbs", width}, {"MaxFS", level->max_fs}},
           "PicWidthInMbs shall be less than or equal to Sqrt( MaxFS * 8 )" + at_level, item_w);
    }
    if (mul_sat(height, height) > level->max_fs * 8) {
      fail(out, {{"FrameHeightInMbs", height}, {"MaxFS", level->max_fs}},
           "FrameHeightInMbs shall be less than or equal to Sqrt( MaxFS * 8 )" + at_level, item_h);
    }
    // MaxDpbFrames = Min( MaxDpbMbs / ( PicWidthInMbs * FrameHeightInMbs ), 16 ).
    const int64_t quotient = frame > 0 ? level->max_dpb_mbs / frame : 16;
    const int64_t max_dpb_frames = quotient < 16 ? quotient : 16;
    const std::vector<Element> dpb_from = {{"MaxDpbFrames", max_dpb_frames},
                                           {"MaxDpbMbs", level->max_dpb_mbs},
                                           {"PicWidthInMbs * FrameHeightInMbs", frame}};
    if (const auto refs = s.get("max_num_ref_frames"); refs && *refs > max_dpb_frames) {
      std::vector<Element> e{{"max_num_ref_frames", *refs}};
      e.insert(e.end(), dpb_from.begin(), dpb_from.end());
      fail(out, e,
           "max_num_ref_frames shall be in the range of 0 to MaxDpbFrames, inclusive" + at_level,
           std::string("7.4.2.1.1, ") + item_dpb);
    }
    if (const auto b = s.get("max_dec_frame_buffering"); b && *b > max_dpb_frames) {
      std::vector<Element> e{{"max_dec_frame_buffering", *b}};
      e.insert(e.end(), dpb_from.begin(), dpb_from.end());
      fail(out, e, "max_dec_frame_buffering shall be less than or equal to MaxDpbFrames" + at_level,
           item_dpb);
    }
  } else {
    // Without the picture size only the bound of every level holds.
    if (const auto refs = s.get("max_num_ref_frames"); refs && *refs > 16) {
      fail(out, {{"max_num_ref_frames", *refs}},
           "max_num_ref_frames shall be at most MaxDpbFrames, which is at most 16", "7.4.2.1.1");
    }
  }
  // HRD: BitRate and CpbSize within the level for at least one SchedSelIdx.
  int64_t vcl_factor = 0, nal_factor = 0;
  cpb_br_factors(p, &vcl_factor, &nal_factor);
  for (int pass = 0; pass < 2; ++pass) {
    const std::string prefix = pass == 0 ? "vcl_hrd." : "nal_hrd.";
    const int64_t factor = pass == 0 ? vcl_factor : nal_factor;
    const auto cnt = s.get(prefix + "cpb_cnt_minus1");
    if (!cnt) continue;
    const int64_t br_scale = s.value_or(prefix + "bit_rate_scale", 0);
    const int64_t cpb_scale = s.value_or(prefix + "cpb_size_scale", 0);
    bool some_fits = false;
    int64_t first_rate = 0, first_size = 0;
    for (int64_t i = 0; i <= *cnt && i <= 31; ++i) {
      const auto br = s.get(at(prefix + "bit_rate_value_minus1", static_cast<uint64_t>(i)));
      const auto cs = s.get(at(prefix + "cpb_size_value_minus1", static_cast<uint64_t>(i)));
      if (!br || !cs) {
        some_fits = true;  // not read whole: nothing to hold against the level
        break;
      }
      // BitRate (E-71) and CpbSize (E-72).
      const int64_t rate = (*br + 1) << (6 + br_scale);
      const int64_t size = (*cs + 1) << (4 + cpb_scale);
      if (i == 0) first_rate = rate, first_size = size;
      if (rate <= factor * level->max_br && size <= factor * level->max_cpb) some_fits = true;
    }
    if (!some_fits) {
      const char* item = low_profiles ? (pass == 0 ? "A.3.1 item i" : "A.3.1 item j")
                                      : (pass == 0 ? "A.3.3 item g" : "A.3.3 item h");
      fail(out,
           {{"BitRate[ 0 ]", first_rate},
            {"CpbSize[ 0 ]", first_size},
            {pass == 0 ? "cpbBrVclFactor * MaxBR" : "cpbBrNalFactor * MaxBR",
             factor * level->max_br},
            {pass == 0 ? "cpbBrVclFactor * MaxCPB" : "cpbBrNalFactor * MaxCPB",
             factor * level->max_cpb}},
           "for at least one SchedSelIdx of the " + std::string(pass == 0 ? "VCL" : "NAL") +
               " HRD parameters, BitRate shall be at most the level's MaxBR and CpbSize at most "
               "its MaxCPB (in units of the factor)" +
               at_level,
           item);
    }
  }
  // A.3.3 items c and d: direct_8x8_inference_flag and frame_mbs_only_flag by level.
  const bool intra =
      s.value_or("constraint_set3_flag", 0) == 1 && (p == 100 || p == 110 || p == 122 || p == 244);
  const bool constrained_high = p == 100 && s.value_or("constraint_set4_flag", 0) == 1 &&
                                s.value_or("constraint_set5_flag", 0) == 1;
  if (level->direct_8x8 && (p == 77 || p == 100 || p == 110 || p == 122 || p == 244) && !intra &&
      !constrained_high && s.value_or("direct_8x8_inference_flag", 1) == 0) {
    fail(out, {{"direct_8x8_inference_flag", 0}, {"profile_idc", p}},
         "sequence parameter sets shall have direct_8x8_inference_flag equal to 1" + at_level +
             " (Table A-4)",
         "A.3.3 item c");
  }
  if (level->frame_mbs_only && p != 66 && frame_mbs_only == 0) {
    fail(out, {{"frame_mbs_only_flag", 0}, {"profile_idc", p}},
         "sequence parameter sets shall have frame_mbs_only_flag equal to 1" + at_level +
             (p == 88 ? " (Table A-5)" : " (Table A-4)"),
         "A.3.3 item d");
  }
}

}  // namespace vtptool::checks
