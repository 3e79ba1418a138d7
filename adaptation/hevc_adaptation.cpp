// getHEVCAdaptativeEncodeInfo: the frame rate of an HEVC call from the bitrate the network
// allows; the picture size stays as the caller has it.
#include "adaptation/call_settings.h"
#include "adaptation/step_down.h"
#include "platform/platform.h"
#include "vtparamgen.h"

int getHEVCAdaptativeEncodeInfo(unsigned int bitrate, unsigned int* outBitrate,
                                unsigned int minBitrate, unsigned int targetFrameRate,
                                unsigned int* outFrameRate) {
  using namespace vtpg::adaptation;
  char value[vtpg::platform::kPropertyValueMax] = {};
  *outBitrate = bitrate;
  const uint32_t scaled = scale_bitrate(bitrate, read_bitrate_ratio(value));
  const uint32_t min_frame_rate = read_min_frame_rate(value);
  *outFrameRate = raise_to_minimum(step_down(scaled, minBitrate, targetFrameRate), min_frame_rate);
  return 0;
}
