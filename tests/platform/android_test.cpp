// The library built with its Android platform layer (bionic's property call, liblog, and
// open(2) on the real event file), against minimal declarations and the host definitions.
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/test_support.h"

namespace {

using namespace vtptest;

TEST(AndroidPlatformLayer, WritesLogsAndReadsProperties) {
  CleanProperties clean;
  LogCapture log;
  OutBuffer out;
  int size = 0;
  H264_EncodeSPS_SW(VENC_DRV_H264_VIDEO_PROFILE_HIGH, VENC_DRV_VIDEO_LEVEL_4, 1920, 1080, 0,
                    &out.bs, &size);
  EXPECT_EQ(to_hex(out.head(size)),
            "00 00 00 01 67 64 0c 28 ac 1b 1a 80 78 02 27 e5 9a 82 81 01 03 c2 21 14 e0");
  EXPECT_EQ(log.take(), (std::vector<LogLine>{crop_bottom(8), vui_default()}));

  vtparamgen_host_property_set("vendor.zav.vcodeccap.minfsp", "20");
  unsigned out_bitrate, fps = 0;
  getHEVCAdaptativeEncodeInfo(100000, &out_bitrate, 300000, 15, &fps);
  EXPECT_EQ(fps, 20u);

  // The Android layer opens the real path, which this host lacks (the seam is not consulted).
  vtparamgen_host_property_set("vendor.vcodecap.config.lowpower", "1");
  vtparamgen_host_set_event_file("/dev/null");
  log.take();
  if (access("/d/ovx/hal/event_notify", F_OK) != 0) {
    EXPECT_EQ(SetcEncodeconfig(0, 3), 0);
    EXPECT_EQ(log.take(),
              (std::vector<LogLine>{{6, kEncodeCap, "[ERROR] fail to open ovx driver file\n"}}));
  }
  vtparamgen_host_set_event_file(nullptr);
}

}  // namespace
