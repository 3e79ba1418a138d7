// HEVC_GetGeneralLevel_idc and the level mapping shared by the VPS and SPS writers.
#include "hevc/level.h"

#include "platform/parameter_set_log.h"
#include "vtparamgen.h"

namespace vtpg::hevc {

uint8_t general_level_idc(uint32_t level) {
  const uint8_t idc = find_general_level_idc(level);
  if (idc != 0) return idc;
  log_unsupported_level(level);
  return kGeneralLevelIdcDefault;
}

}  // namespace vtpg::hevc

unsigned int HEVC_GetGeneralLevel_idc(unsigned int level) {
  return vtpg::hevc::general_level_idc(level);
}
