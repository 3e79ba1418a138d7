// `ladder --svg`: the decisions of a sweep as step plots of frame rate (and, for H.264, picture
// size) against the offered bitrate, drawn from the change points only.
#ifndef VTPARAMGEN_TOOLS_ADAPT_LADDER_PLOT_H_
#define VTPARAMGEN_TOOLS_ADAPT_LADDER_PLOT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/adapt_call.h"
#include "common/properties.h"

namespace vtptool {

// One step of a sweep: the offered bitrate and the decision for it.
struct Sample {
  uint32_t bitrate;
  Decision d;
};

// Bit/s as kbit/s: "288", "112.5".
std::string kbps(uint64_t bps);

// The title: every input that shapes the plot, bitrates in the axis's kbit/s; one entry per
// topic (the plot breaks each to fit its width).
std::vector<std::string> plot_title(const AdaptCall& in, const EffectiveSettings& s, uint32_t from,
                                    uint32_t to, uint32_t step);

// `changes`: the first sample and every one whose decision differs from the one before; `last`:
// the last offered bitrate of the sweep.
std::string draw_svg(const std::vector<Sample>& changes, uint32_t last, bool with_size,
                     const std::vector<std::string>& title);

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_ADAPT_LADDER_PLOT_H_
