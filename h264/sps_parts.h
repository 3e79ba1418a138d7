// The two parts of the H.264 SPS that have writers of their own: frame cropping and the VUI.
// Both append at a BitWriter, so the SPS writer lays them down in its own pass.
#ifndef VTPARAMGEN_H264_SPS_PARTS_H_
#define VTPARAMGEN_H264_SPS_PARTS_H_

#include <stdint.h>

#include "bitstream/bit_writer.h"
#include "platform/platform.h"

namespace vtpg::h264 {

// frame_cropping_flag and, when set, frame_crop_{left,right,top,bottom}_offset (1 to 17 bits);
// logs the bottom crop when `log_info` (the info lines of "[VT]VcodecCap" are wanted).
void write_frame_cropping(BitWriter& bw, uint32_t first, uint32_t second, uint32_t swap,
                          bool log_info);

// vui_parameters_present_flag and vui_parameters() (66 bits); logs the colour default when
// `log_info`.
void write_vui(BitWriter& bw, bool log_info);

// Whether the info lines of the SPS writers are wanted: asked once per call, so that a silenced
// log costs one question.
inline bool info_lines_wanted() {
  return platform::log_enabled(platform::kLogInfo, platform::kTagVcodecCap);
}

// Whether an exported companion writer may start at `cursor` and append `bits` bits.
inline bool cursor_usable(int cursor, int bits) {
  return cursor >= 0 && cursor <= INT32_MAX - bits;
}

}  // namespace vtpg::h264

#endif  // VTPARAMGEN_H264_SPS_PARTS_H_
