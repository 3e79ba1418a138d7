// `replay --svg`: the offered bitrate, the decided frame rate and (H.264) the decided picture
// size over the trace's time, as step plots that stay small however long the trace.
#ifndef VTPARAMGEN_TOOLS_REPLAY_PLOT_H_
#define VTPARAMGEN_TOOLS_REPLAY_PLOT_H_

#include <string>
#include <vector>

#include "replay/steps.h"

namespace vtptool {

struct PlotInfo {
  std::vector<std::string> title_lines;  // one per topic; the plot breaks each to fit its width
  bool sizes;                            // draw the picture-size panel (H.264 only)
};

std::string draw_svg(const std::vector<Step>& steps, const PlotInfo& info);

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_REPLAY_PLOT_H_
