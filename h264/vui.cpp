// vui_parameters() of the H.264 SPS: the same 66 bits on every call. BT.601 625-line colour
// primaries with transfer and matrix left unspecified, no aspect ratio, timing or HRD, and a
// bitstream restriction of one reorder frame and a two-frame DPB.
#include "h264/sps_parts.h"
#include "platform/platform.h"
#include "vtparamgen.h"

namespace vtpg::h264 {

static_assert(kVuiSignalType.size() + kVuiRestriction.size() == VTPARAMGEN_H264_VUI_BITS);

void write_vui(BitWriter& bw, bool log_info) {
  bw.put(kVuiSignalType);
  if (log_info) log_vui_default();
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
