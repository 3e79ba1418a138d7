// pic_parameter_set_rbsp() of HEVC: the same 11 bytes on every call.
#include <string.h>

#include "vtparamgen.h"

namespace {

constexpr uint8_t kPps[VTPARAMGEN_HEVC_PPS_SIZE] = {
    0x00,
    0x00,
    0x00,
    0x01,  // start code
    0x44,
    0x01,  // nal_unit_header: nal_unit_type 34 (PPS_NUT)
    // pps_pic_parameter_set_id ue 0, pps_seq_parameter_set_id ue 0,
    // dependent_slice_segments_enabled_flag 0, output_flag_present_flag 0,
    // num_extra_slice_header_bits u(3) 0, sign_data_hiding_enabled_flag 1
    0xc1,
    // cabac_init_present_flag 0, num_ref_idx_l0_default_active_minus1 ue 0,
    // num_ref_idx_l1_default_active_minus1 ue 0, init_qp_minus26 se 0,
    // constrained_intra_pred_flag 0, transform_skip_enabled_flag 0, cu_qp_delta_enabled_flag 1,
    // diff_cu_qp_delta_depth ue 0
    0x73,
    // pps_cb_qp_offset se 0, pps_cr_qp_offset se 0, pps_slice_chroma_qp_offsets_present_flag 0,
    // weighted_pred_flag 0, weighted_bipred_flag 0, transquant_bypass_enabled_flag 0,
    // tiles_enabled_flag 0, entropy_coding_sync_enabled_flag 0
    0xc0,
    // pps_loop_filter_across_slices_enabled_flag 1, deblocking_filter_control_present_flag 1,
    // deblocking_filter_override_enabled_flag 1, pps_deblocking_filter_disabled_flag 0,
    // pps_beta_offset_div2 se 0, pps_tc_offset_div2 se 0, pps_scaling_list_data_present_flag 0,
    // lists_modification_present_flag 0
    0xec,
    // log2_parallel_merge_level_minus2 ue 3, slice_segment_header_extension_present_flag 0,
    // pps_extension_present_flag 0, rbsp_stop_one_bit
    0x21,
};

}  // namespace

int HEVC_EncodePPS_SW(__VENC_DRV_PARAM_BS_BUF_T* bs, int* size) {
  memcpy(bs->buffer, kPps, sizeof kPps);
  *size = VTPARAMGEN_HEVC_PPS_SIZE;
  return 1;
}
