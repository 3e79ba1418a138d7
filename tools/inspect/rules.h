// The rule sets of the checker, three files per codec: *_syntax.cpp reads a parameter set as its
// syntax table writes it, holding each element to its range; *_rules.cpp holds the rules between
// elements and between units; *_annex_a.cpp the profile and level limits of Annex A.
#ifndef VTPARAMGEN_TOOLS_INSPECT_RULES_H_
#define VTPARAMGEN_TOOLS_INSPECT_RULES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "inspect/syntax.h"

namespace vtptool::checks {

// a * b for the non-negative values of syntax elements, saturated at INT64_MAX.
inline int64_t mul_sat(int64_t a, int64_t b) {
  int64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? INT64_MAX : r;
}

// Adds a nonconformance.
void fail(std::vector<Issue>* out, std::vector<Element> elements, std::string rule,
          std::string clause);

// ---- H.264 -----------------------------------------------------------------------------------

// seq_parameter_set_data( ) and the rest of seq_parameter_set_rbsp( ), after the NAL unit header.
void read_h264_sps(Reader& r);
// pic_parameter_set_rbsp( ); `sps` is the SPS it refers to, null when the group has none.
void read_h264_pps(Reader& r, const Syntax* sps);

// The rules among the elements of one SPS: cropping, direct_8x8_inference_flag, the VUI, the
// HRD, what the constraint flags promise of the SPS itself.
void h264_sps_rules(const Syntax& sps, std::vector<Issue>* out);
// The rules of a PPS read with its SPS: what the profile and the SPS's constraint flags allow.
void h264_pps_rules(const Syntax& pps, const Syntax& sps, std::vector<Issue>* out);
// Annex A: the profile's SPS constraints (A.2) and the level limits (A.3).
void h264_profile_rules(const Syntax& sps, std::vector<Issue>* out);
void h264_level_rules(const Syntax& sps, std::vector<Issue>* out);

// ---- H.265 -----------------------------------------------------------------------------------

void read_hevc_vps(Reader& r);
void read_hevc_sps(Reader& r);
void read_hevc_pps(Reader& r, const Syntax* sps);

void hevc_vps_rules(const Syntax& vps, std::vector<Issue>* out);
void hevc_sps_rules(const Syntax& sps, std::vector<Issue>* out);
// The SPS against its VPS: sub-layers, temporal nesting and the profile, tier and level.
void hevc_sps_vps_rules(const Syntax& sps, const Syntax& vps, std::vector<Issue>* out);
// The rules of a PPS read with its SPS, the tile limits of the SPS's profile and level included.
void hevc_pps_rules(const Syntax& pps, const Syntax& sps, std::vector<Issue>* out);
// Annex A: the profile's constraints (A.3) and the tier and level limits (A.4).
void hevc_profile_rules(const Syntax& sps, std::vector<Issue>* out);
void hevc_level_rules(const Syntax& sps, std::vector<Issue>* out);
// A.4.2: the bit rate and CPB size of every sub-layer's HRD parameters (of an SPS's VUI or of a
// VPS) within the tier and level the unit states.
void hevc_hrd_rules(const Syntax& ps, std::vector<Issue>* out);

}  // namespace vtptool::checks

#endif  // VTPARAMGEN_TOOLS_INSPECT_RULES_H_
