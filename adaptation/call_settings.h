// Settings that both adaptation entry points read on every call: the bitrate ratio and the
// minimum frame rate.
#ifndef VTPARAMGEN_ADAPTATION_CALL_SETTINGS_H_
#define VTPARAMGEN_ADAPTATION_CALL_SETTINGS_H_

#include <stdint.h>

namespace vtpg::adaptation {

inline constexpr char kBitrateRatioProperty[] = "persist.vendor.vt.bitrate_ratio";
inline constexpr char kMinFrameRateProperty[] = "vendor.zav.vcodeccap.minfsp";

inline constexpr uint32_t kDefaultBitrateRatio = 80;  // percent of the offered bitrate
inline constexpr uint32_t kDefaultMinFrameRate = 10;

// The bitrate ratio in percent; 0, a negative number or no number means 80.
uint32_t read_bitrate_ratio(char* value);

// The minimum frame rate; 0, a negative number or no number means 10. A set value is logged.
uint32_t read_min_frame_rate(char* value);

// ratio percent of the bitrate, rounded down, saturating at 0xFFFFFFFF.
inline uint32_t scale_bitrate(uint32_t bitrate, uint32_t ratio_percent) {
  const uint64_t scaled = uint64_t{bitrate} * ratio_percent / 100;
  return scaled > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(scaled);
}

inline uint32_t raise_to_minimum(uint32_t frame_rate, uint32_t min_frame_rate) {
  return frame_rate < min_frame_rate ? min_frame_rate : frame_rate;
}

}  // namespace vtpg::adaptation

#endif  // VTPARAMGEN_ADAPTATION_CALL_SETTINGS_H_
