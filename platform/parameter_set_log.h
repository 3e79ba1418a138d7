// Log lines shared by the H.264 and HEVC parameter-set functions.
#ifndef VTPARAMGEN_PLATFORM_PARAMETER_SET_LOG_H_
#define VTPARAMGEN_PLATFORM_PARAMETER_SET_LOG_H_

#include <stdint.h>

#include "platform/platform.h"

namespace vtpg {

inline void log_unsupported_profile(uint32_t profile) {
  VTPG_LOG(platform::kLogError, platform::kTagVcodecCap,
           "[genParameterSets][tid: %d] profile %u unsupported", platform::thread_id(), profile);
}

inline void log_unsupported_level(uint32_t level) {
  VTPG_LOG(platform::kLogError, platform::kTagVcodecCap,
           "[genParameterSets][tid: %d] level %u unsupported", platform::thread_id(), level);
}

}  // namespace vtpg

#endif  // VTPARAMGEN_PLATFORM_PARAMETER_SET_LOG_H_
