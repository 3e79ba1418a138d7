#include "adaptation/call_settings.h"

#include "platform/property_number.h"

namespace vtpg::adaptation {

uint32_t read_bitrate_ratio(char* value) {
  const int ratio = platform::read_int_property(kBitrateRatioProperty, "80", value);
  return ratio > 0 ? static_cast<uint32_t>(ratio) : kDefaultBitrateRatio;
}

uint32_t read_min_frame_rate(char* value) {
  const int fps = platform::read_int_property(kMinFrameRateProperty, "0", value);
  if (fps <= 0) return kDefaultMinFrameRate;
  VTPG_LOG(platform::kLogInfo, platform::kTagEncodeCap,
           "getAdaptativeFrameRateInfo, min_frame_rate: %d", fps);
  return static_cast<uint32_t>(fps);
}

}  // namespace vtpg::adaptation
