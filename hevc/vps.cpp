// video_parameter_set_rbsp() of HEVC: 28 fixed bytes but for general_level_idc.
#include <string.h>

#include "bitstream/bit_run.h"
#include "hevc/level.h"
#include "hevc/profile_tier_level.h"
#include "vtparamgen.h"

namespace {

// vps_video_parameter_set_id u(4) 0, vps_base_layer_internal_flag 1,
// vps_base_layer_available_flag 1, vps_max_layers_minus1 u(6) 0, vps_max_sub_layers_minus1 u(3)
// 0, vps_temporal_id_nesting_flag 1, vps_reserved_0xffff_16bits.
constexpr uint8_t kVpsHead[] = {0x0c, 0x01, 0xff, 0xff};

// vps_sub_layer_ordering_info_present_flag 1, vps_max_dec_pic_buffering_minus1[0] ue 1,
// vps_max_num_reorder_pics[0] ue 0, vps_max_latency_increase_plus1[0] ue 0,
// vps_max_layer_id u(6) 0, vps_num_layer_sets_minus1 ue 0, vps_timing_info_present_flag 0,
// vps_extension_flag 0, rbsp_stop_one_bit (the last bit of the unit).
constexpr uint8_t kVpsTail[] = {0xac, 0x09};

// The whole unit with general_level_idc 0: start code, nal_unit_header(), the fields before
// profile_tier_level(), profile_tier_level() up to general_level_idc, general_level_idc, and the
// fields after it.
struct Unit {
  uint8_t bytes[VTPARAMGEN_HEVC_VPS_SIZE];
};
constexpr Unit kVps = [] {
  Unit u{};
  uint32_t at = 0;
  for (uint8_t b : vtpg::hevc::kStartCode) u.bytes[at++] = b;
  for (uint8_t b : vtpg::hevc::kVpsNalHeader) u.bytes[at++] = b;
  for (uint8_t b : kVpsHead) u.bytes[at++] = b;
  for (uint8_t b : vtpg::hevc::kProfileTierLevel) u.bytes[at++] = b;
  u.bytes[at++] = 0;  // general_level_idc
  for (uint8_t b : kVpsTail) u.bytes[at++] = b;
  return u;
}();
constexpr uint32_t kLevelByte = VTPARAMGEN_HEVC_VPS_SIZE - sizeof kVpsTail - 1;

// Bytes 20 to 27 as one big-endian word, general_level_idc left 0.
constexpr uint64_t kLastWord = [] {
  uint64_t w = 0;
  for (uint32_t i = VTPARAMGEN_HEVC_VPS_SIZE - 8; i < VTPARAMGEN_HEVC_VPS_SIZE; ++i) {
    w = (w << 8) | kVps.bytes[i];
  }
  return w;
}();
constexpr uint32_t kLevelShift = 8 * (VTPARAMGEN_HEVC_VPS_SIZE - 1 - kLevelByte);

}  // namespace

// Three stores: bytes 0 to 15 and 16 to 23 as they are, then bytes 20 to 27 with the level.
int HEVC_EncodeVPS_SW(__VENC_DRV_VIDEO_LEVEL_T level, __VENC_DRV_PARAM_BS_BUF_T* bs, int* size) {
  uint8_t level_idc = vtpg::hevc::find_general_level_idc(level);
  if (level_idc == 0) level_idc = vtpg::hevc::general_level_idc(level);  // the error line, 93
  uint8_t* const nal = bs->buffer;
  memcpy(nal, kVps.bytes, 24);
  vtpg::store_be64(nal + VTPARAMGEN_HEVC_VPS_SIZE - 8,
                   kLastWord | uint64_t{level_idc} << kLevelShift);
  *size = VTPARAMGEN_HEVC_VPS_SIZE;
  return 1;
}
