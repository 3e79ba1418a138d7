// SetcEncodeconfig: in the call's low-power mode, tell the kernel driver the video call id by
// writing "vilte-vid <id>" to its event file. The path is fixed; nothing a caller passes or a
// property holds changes it.
#include <stdio.h>
#include <string.h>

#include "platform/platform.h"
#include "platform/property_number.h"
#include "vtparamgen.h"

namespace {

constexpr char kLowPowerProperty[] = "vendor.vcodecap.config.lowpower";
constexpr char kEventFile[] = "/d/ovx/hal/event_notify";
constexpr size_t kTextMax = 64;  // "vilte-vid -2147483648" is 21 characters

}  // namespace

int SetcEncodeconfig(int mode, int callId) {
  using namespace vtpg::platform;
  if (mode != 0) return 0;

  char value[kPropertyValueMax] = {};
  if (read_int_property(kLowPowerProperty, "0", value) == 0) {
    VTPG_LOG(kLogInfo, kTagEncodeCap, "configLowPowerMode() is disabled\n");
    return -1;
  }

  char text[kTextMax] = {};
  const int length = snprintf(text, sizeof text, "vilte-vid %d", callId);
  const int fd = open_write_only(kEventFile);
  if (fd < 0) {
    VTPG_LOG(kLogError, kTagEncodeCap, "[ERROR] fail to open ovx driver file\n");
    return 0;
  }
  VTPG_LOG(kLogInfo, kTagEncodeCap, "configLowPowerMode: %s\n", text);
  if (!write_notification(fd, text, static_cast<size_t>(length))) {
    // The line above said what was to be handed over; this one says it was not.
    VTPG_LOG(kLogError, kTagEncodeCap, "[ERROR] fail to write ovx driver file\n");
  }
  close_fd(fd);
  return 0;
}
