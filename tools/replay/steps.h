// A trace through the adaptation decision as a call's glue drives it: at every point the library
// decides for the offered bitrate at the call's current size, and the size it decides (when it
// decides one) is the current size of the next point. The steps as CSV and as a summary.
#ifndef VTPARAMGEN_TOOLS_REPLAY_STEPS_H_
#define VTPARAMGEN_TOOLS_REPLAY_STEPS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/adapt_call.h"
#include "replay/trace.h"

namespace vtptool {

struct Step {
  uint64_t time_ms;
  uint32_t bitrate;
  Decision d;
  Size size;  // the size the call runs at after this step
  bool size_changed;
};

// The decisions over the trace, starting at `call.current`.
std::vector<Step> replay_steps(const std::vector<TracePoint>& trace, const AdaptCall& call);

// time_ms,kbps,frame_rate,width,height,size_changed,result
std::string steps_csv(const std::vector<Step>& steps);

// Steps, size switches, time at each size and frame rate, frame-rate changes and the mean frame
// rate; each step holds from its time to the next step's.
std::vector<std::string> summary(const std::vector<Step>& steps, const AdaptCall& call);

// "12.345 s".
std::string seconds(uint64_t ms);
// Bit/s as kbit/s with three decimals where needed: "900", "250.500".
std::string kbps_text(uint32_t bps);

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_REPLAY_STEPS_H_
