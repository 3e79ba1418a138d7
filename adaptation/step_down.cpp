// getAdaptativeEncodeInfo: lower the frame rate in fixed steps as the offered share of the
// needed bitrate falls. A step f of a rule is taken when minBitrate * n / target exceeds the
// offered bitrate; the thresholds are computed in 64 bits, so they are exact for every
// minBitrate.
#include "adaptation/step_down.h"

#include "vtparamgen.h"

namespace vtpg::adaptation {
namespace {

struct Step {
  uint32_t share;       // n of the threshold minBitrate * n / target
  uint32_t frame_rate;  // the answer when that threshold exceeds the bitrate
};

struct Rule {
  uint32_t target;
  Step steps[4];
  uint32_t step_count;
};

// Tried in order; the first threshold above the bitrate wins, else the target stays.
constexpr Rule kRules[] = {
    {10, {{5, 5}}, 1},
    {15, {{5, 5}, {10, 10}}, 2},
    {20, {{13, 10}, {15, 15}}, 2},  // 65 % of minBitrate, not 50 %, steps down to 10
    {30, {{10, 10}, {15, 15}, {20, 20}, {25, 25}}, 4},
};

// Any other target (25, 24, 60, 0 ...) is answered with 10.
constexpr uint32_t kUnsupportedTargetFrameRate = 10;

}  // namespace

uint32_t step_down(uint32_t bitrate, uint32_t min_bitrate, uint32_t target_frame_rate) {
  for (const Rule& rule : kRules) {
    if (rule.target != target_frame_rate) continue;
    if (bitrate >= min_bitrate) return rule.target;
    for (uint32_t i = 0; i < rule.step_count; ++i) {
      const uint64_t threshold = uint64_t{min_bitrate} * rule.steps[i].share / rule.target;
      if (threshold > bitrate) return rule.steps[i].frame_rate;
    }
    return rule.target;
  }
  return kUnsupportedTargetFrameRate;
}

}  // namespace vtpg::adaptation

int getAdaptativeEncodeInfo(unsigned int bitrate, unsigned int minBitrate,
                            unsigned int targetFrameRate, unsigned int* outFrameRate) {
  *outFrameRate = vtpg::adaptation::step_down(bitrate, minBitrate, targetFrameRate);
  return 0;
}
