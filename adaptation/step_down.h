// The frame-rate step-down shared by both adaptation entry points.
#ifndef VTPARAMGEN_ADAPTATION_STEP_DOWN_H_
#define VTPARAMGEN_ADAPTATION_STEP_DOWN_H_

#include <stdint.h>

namespace vtpg::adaptation {

// The frame rate for `target_frame_rate` when `bitrate` is offered and `min_bitrate` sustains
// the target: 5, 10, 15, 20, 25 or 30.
uint32_t step_down(uint32_t bitrate, uint32_t min_bitrate, uint32_t target_frame_rate);

}  // namespace vtpg::adaptation

#endif  // VTPARAMGEN_ADAPTATION_STEP_DOWN_H_
