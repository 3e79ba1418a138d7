// vui_parameters() of the H.264 SPS: the same 66 bits on every call. BT.601 625-line colour
// primaries with transfer and matrix left unspecified, no aspect ratio, timing or HRD, and a
// bitstream restriction of one reorder frame and a two-frame DPB.
#include "h264/sps_parts.h"
#include "platform/platform.h"
#include "vtparamgen.h"

namespace vtpg::h264 {
namespace {

// vui_parameters_present_flag up to matrix_coefficients: 33 bits.
constexpr BitString kVuiSignalType = [] {
  BitString b;
  b.flag(1);  // vui_parameters_present_flag
  b.flag(0);  // aspect_ratio_info_present_flag
  b.flag(0);  // overscan_info_present_flag
  b.flag(1);  // video_signal_type_present_flag
  b.u(3, 5);  //   video_format: unspecified
  b.flag(0);  //   video_full_range_flag: limited range
  b.flag(1);  //   colour_description_present_flag
  b.u(8, 5);  //     colour_primaries: BT.601 625-line (BT.470 System B, G)
  b.u(8, 2);  //     transfer_characteristics: unspecified
  b.u(8, 2);  //     matrix_coefficients: unspecified
  return b;
}();

// chroma_loc_info_present_flag up to max_dec_frame_buffering: 33 bits.
constexpr BitString kVuiRestriction = [] {
  BitString b;
  b.flag(0);  // chroma_loc_info_present_flag
  b.flag(0);  // timing_info_present_flag
  b.flag(0);  // nal_hrd_parameters_present_flag
  b.flag(0);  // vcl_hrd_parameters_present_flag (so no low_delay_hrd_flag)
  b.flag(0);  // pic_struct_present_flag
  b.flag(1);  // bitstream_restriction_flag
  b.flag(1);  //   motion_vectors_over_pic_boundaries_flag
  b.ue(0);    //   max_bytes_per_pic_denom: no limit
  b.ue(0);    //   max_bits_per_mb_denom: no limit
  b.ue(16);   //   log2_max_mv_length_horizontal
  b.ue(16);   //   log2_max_mv_length_vertical
  b.ue(1);    //   max_num_reorder_frames
  b.ue(2);    //   max_dec_frame_buffering
  return b;
}();

static_assert(kVuiSignalType.size() + kVuiRestriction.size() == VTPARAMGEN_H264_VUI_BITS);

}  // namespace

void write_vui(BitWriter& bw, bool log_info) {
  bw.put(kVuiSignalType);
  if (log_info) {
    __android_log_print(platform::kLogInfo, platform::kTagVcodecCap,
                        "[genParameterSets] H264_EncodeSPS_SW_VUI default BT601\n");
  }
  bw.put(kVuiRestriction);
}

}  // namespace vtpg::h264

int H264_EncodeSPS_SW_VUI(unsigned int, unsigned int, unsigned int, unsigned char* buffer,
                          int* cursor) {
  if (!vtpg::h264::cursor_usable(*cursor, VTPARAMGEN_H264_VUI_BITS)) {
    // Out of contract: nothing is appended, but the colour default is still logged.
    uint8_t scratch[12] = {};
    vtpg::BitWriter discard(scratch, 0);
    vtpg::h264::write_vui(discard, vtpg::h264::info_lines_wanted());
    return 1;
  }
  vtpg::BitWriter bw(buffer, static_cast<uint32_t>(*cursor));
  vtpg::h264::write_vui(bw, vtpg::h264::info_lines_wanted());
  *cursor = static_cast<int>(bw.flush());
  return 1;
}
