// Writes the H.264 and HEVC parameter sets of a call and checks one known unit of each.
#include <vtparamgen.h>
#include <vtparamgen_host.h>

#include <cstdio>
#include <cstring>

int main() {
  vtparamgen_host_set_log_filter("*:s");
  unsigned char buf[VTPARAMGEN_H264_SPS_MAX_SIZE];
  __VENC_DRV_PARAM_BS_BUF_T bs{};
  bs.buffer = buf;
  int size = 0;
  const unsigned char sps[] = {0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0xc0, 0x1f, 0x8d, 0x8d, 0x40,
                               0x50, 0x1e, 0xd3, 0x50, 0x50, 0x20, 0x20, 0x78, 0x44, 0x22, 0x9c};
  H264_EncodeSPS_SW(VENC_DRV_H264_VIDEO_PROFILE_BASELINE, VENC_DRV_VIDEO_LEVEL_3_1, 640, 480, 0,
                    &bs, &size);
  if (size != sizeof sps || std::memcmp(buf, sps, sizeof sps) != 0) {
    std::puts("H.264 SPS differs");
    return 1;
  }
  H264_EncodePPS_SW(VENC_DRV_H264_VIDEO_PROFILE_BASELINE, &bs, &size);
  const unsigned char pps[] = {0x00, 0x00, 0x00, 0x01, 0x44, 0x01, 0xc1, 0x73, 0xc0, 0xec, 0x21};
  HEVC_EncodeVPS_SW(VENC_DRV_VIDEO_LEVEL_3_1, &bs, &size);
  HEVC_EncodeSPS_SW(VENC_DRV_VIDEO_LEVEL_3_1, 1280, 720, 0, &bs, &size);
  HEVC_EncodePPS_SW(&bs, &size);
  if (size != sizeof pps || std::memcmp(buf, pps, sizeof pps) != 0) {
    std::puts("HEVC PPS differs");
    return 1;
  }
  std::puts("consumer: H.264 and HEVC parameter sets as expected");
  return 0;
}
