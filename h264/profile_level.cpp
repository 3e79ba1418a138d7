// H264_GetProfile and H264_GetLevel: the driver's profile and level values as profile_idc and
// level_idc, for outside callers. The SPS writer applies the same tables itself.
#include "h264/profile_level.h"

#include "platform/parameter_set_log.h"
#include "vtparamgen.h"

using namespace vtpg::h264;

unsigned int H264_GetProfile(unsigned int profile) {
  const ProfileRow* row = find_profile(profile);
  if (row == nullptr) {
    vtpg::log_unsupported_profile(profile);
    return kProfileDefault.profile_idc;
  }
  return row->profile_idc;
}

unsigned int H264_GetLevel(unsigned int level, unsigned int profile) {
  const uint8_t level_idc = find_level_idc(level, profile);
  if (level_idc == 0) {
    vtpg::log_unsupported_level(level);
    return kLevelIdcDefault;
  }
  return level_idc;
}
