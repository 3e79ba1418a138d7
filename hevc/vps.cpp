// video_parameter_set_rbsp() of HEVC: 28 fixed bytes but for general_level_idc.
#include <string.h>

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

}  // namespace

int HEVC_EncodeVPS_SW(__VENC_DRV_VIDEO_LEVEL_T level, __VENC_DRV_PARAM_BS_BUF_T* bs, int* size) {
  using namespace vtpg::hevc;
  uint8_t* p = put_prefix(bs->buffer, kVpsNalHeader, kVpsHead, general_level_idc(level));
  p = put_bytes(p, kVpsTail);
  *size = static_cast<int>(p - bs->buffer);
  return 1;
}
