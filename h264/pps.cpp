// pic_parameter_set_rbsp() of H.264, as one Annex B NAL unit: fixed bytes per profile.
#include <string.h>

#include "h264/profile_level.h"
#include "platform/parameter_set_log.h"
#include "vtparamgen.h"

namespace {

// Start code; nal_unit_header: forbidden_zero_bit 0, nal_ref_idc 3, nal_unit_type 8 (PPS).
// Baseline, CAVLC:
//   pic_parameter_set_id ue 0, seq_parameter_set_id ue 0, entropy_coding_mode_flag 0,
//   bottom_field_pic_order_in_frame_present_flag 0, num_slice_groups_minus1 ue 0,
//   num_ref_idx_l0_default_active_minus1 ue 1, num_ref_idx_l1_default_active_minus1 ue 1,
//   weighted_pred_flag 0, weighted_bipred_idc u(2) 0, pic_init_qp_minus26 se 0,
//   pic_init_qs_minus26 se 0, chroma_qp_index_offset se 0,
//   deblocking_filter_control_present_flag 1, constrained_intra_pred_flag 0,
//   redundant_pic_cnt_present_flag 0, rbsp_stop_one_bit, three rbsp_alignment_zero_bits.
constexpr uint8_t kPpsCavlc[VTPARAMGEN_H264_PPS_SIZE] = {0x00, 0x00, 0x00, 0x01,
                                                         0x68, 0xca, 0x43, 0xc8};
// Main, CABAC: the Baseline fields with entropy_coding_mode_flag 1, ending after
//   redundant_pic_cnt_present_flag as Main's syntax does (transform_8x8_mode_flag is then
//   inferred 0), rbsp_stop_one_bit, three rbsp_alignment_zero_bits. With the High-profile
//   fields a Main stream cannot decode at every far end: some decoders skip them for a Main SPS,
//   others read transform_8x8_mode_flag 1 and expect transform_size_8x8_flag in every I_NxN
//   macroblock, which a Main encoder never writes.
constexpr uint8_t kPpsCabacMain[VTPARAMGEN_H264_PPS_SIZE] = {0x00, 0x00, 0x00, 0x01,
                                                             0x68, 0xea, 0x43, 0xc8};
// High and every unsupported profile (written as High), CABAC: the Main fields, then
//   transform_8x8_mode_flag 1, pic_scaling_matrix_present_flag 0,
//   second_chroma_qp_index_offset se 0, rbsp_stop_one_bit (last bit of the unit).
constexpr uint8_t kPpsCabacHigh[VTPARAMGEN_H264_PPS_SIZE] = {0x00, 0x00, 0x00, 0x01,
                                                             0x68, 0xea, 0x43, 0xcb};

const uint8_t* pps_of(__VENC_DRV_H264_VIDEO_PROFILE_T profile) {
  switch (static_cast<uint32_t>(profile)) {
    case vtpg::h264::kProfileBaseline:
      return kPpsCavlc;
    case vtpg::h264::kProfileMain:
      return kPpsCabacMain;
    default:
      return kPpsCabacHigh;
  }
}

}  // namespace

int H264_EncodePPS_SW(__VENC_DRV_H264_VIDEO_PROFILE_T profile, __VENC_DRV_PARAM_BS_BUF_T* bs,
                      int* size) {
  using namespace vtpg::h264;
  if (find_profile(profile) == nullptr) vtpg::log_unsupported_profile(profile);
  memcpy(bs->buffer, pps_of(profile), VTPARAMGEN_H264_PPS_SIZE);
  *size = VTPARAMGEN_H264_PPS_SIZE;
  return 1;
}
