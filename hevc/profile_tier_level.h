// Fixed bytes of the HEVC parameter sets: NAL unit headers and the profile_tier_level()
// structure that the VPS and the SPS share (Main profile, Main tier, one sub-layer).
#ifndef VTPARAMGEN_HEVC_PROFILE_TIER_LEVEL_H_
#define VTPARAMGEN_HEVC_PROFILE_TIER_LEVEL_H_

#include <stdint.h>

namespace vtpg::hevc {

inline constexpr uint8_t kStartCode[] = {0x00, 0x00, 0x00, 0x01};

// nal_unit_header(): forbidden_zero_bit 0, nal_unit_type u(6), nuh_layer_id u(6) 0,
// nuh_temporal_id_plus1 u(3) 1.
inline constexpr uint8_t kVpsNalHeader[] = {0x40, 0x01};  // nal_unit_type 32, VPS_NUT
inline constexpr uint8_t kSpsNalHeader[] = {0x42, 0x01};  // nal_unit_type 33, SPS_NUT

// profile_tier_level(1, 0) up to general_level_idc, already escaped: the payload's nine zero
// bytes (three compatibility bytes, six constraint bytes) carry four
// emulation_prevention_three_bytes.
inline constexpr uint8_t kProfileTierLevel[] = {
    0x01,  // general_profile_space 0, general_tier_flag 0 (Main), general_profile_idc 1 (Main)
    0x60,  // general_profile_compatibility_flag[0..7]: [1] and [2] set
    0x00,  // general_profile_compatibility_flag[8..15]
    0x00,  // general_profile_compatibility_flag[16..23]
    0x03,  // emulation_prevention_three_byte
    0x00,  // general_profile_compatibility_flag[24..31]
    0x00,  // general_progressive_source_flag, general_interlaced_source_flag,
           // general_non_packed_constraint_flag, general_frame_only_constraint_flag, then the
           // 44 remaining constraint and reserved bits, all 0 (six bytes in all)
    0x03,  // emulation_prevention_three_byte
    0x00,
    0x00,
    0x03,  // emulation_prevention_three_byte
    0x00,
    0x00,
    0x03,  // emulation_prevention_three_byte
    0x00,
};
// general_level_idc u(8) follows; every value of it is at least 30, so it needs no escape.

}  // namespace vtpg::hevc

#endif  // VTPARAMGEN_HEVC_PROFILE_TIER_LEVEL_H_
