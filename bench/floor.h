// The floor of the writers' cost: functions with the writers' signatures, in a shared object of
// their own (called through the PLT like the library's), that store the finished unit and
// `*size` and return 1. The `floor_log_` ones first ask the log the one question an SPS writer
// asks ("are the info lines of [VT]VcodecCap wanted?").
#ifndef VTPARAMGEN_BENCH_FLOOR_H_
#define VTPARAMGEN_BENCH_FLOOR_H_

#include "units.h"
#include "vtparamgen.h"

#define VTPG_FLOOR_API __attribute__((visibility("default")))

#define VTPG_DECLARE_H264_FLOOR(name, profile, level, width, height, bytes)                      \
  VTPG_FLOOR_API int floor_h264_sps_##name(__VENC_DRV_H264_VIDEO_PROFILE_T,                      \
                                           __VENC_DRV_VIDEO_LEVEL_T, unsigned int, unsigned int, \
                                           unsigned int, __VENC_DRV_PARAM_BS_BUF_T*, int*);      \
  VTPG_FLOOR_API int floor_log_h264_sps_##name(                                                  \
      __VENC_DRV_H264_VIDEO_PROFILE_T, __VENC_DRV_VIDEO_LEVEL_T, unsigned int, unsigned int,     \
      unsigned int, __VENC_DRV_PARAM_BS_BUF_T*, int*);
#define VTPG_DECLARE_HEVC_FLOOR(name, level, width, height, bytes)                               \
  VTPG_FLOOR_API int floor_hevc_sps_##name(__VENC_DRV_VIDEO_LEVEL_T, unsigned int, unsigned int, \
                                           unsigned int, __VENC_DRV_PARAM_BS_BUF_T*, int*);      \
  VTPG_FLOOR_API int floor_log_hevc_sps_##name(__VENC_DRV_VIDEO_LEVEL_T, unsigned int,           \
                                               unsigned int, unsigned int,                       \
                                               __VENC_DRV_PARAM_BS_BUF_T*, int*);

VTPG_BENCH_H264_SPS(VTPG_DECLARE_H264_FLOOR)
VTPG_BENCH_HEVC_SPS(VTPG_DECLARE_HEVC_FLOOR)
VTPG_BENCH_H264_SPS_COMPOSED(VTPG_DECLARE_H264_FLOOR)
VTPG_BENCH_HEVC_SPS_COMPOSED(VTPG_DECLARE_HEVC_FLOOR)
VTPG_FLOOR_API int floor_h264_pps(__VENC_DRV_H264_VIDEO_PROFILE_T, __VENC_DRV_PARAM_BS_BUF_T*,
                                  int*);
VTPG_FLOOR_API int floor_hevc_vps(__VENC_DRV_VIDEO_LEVEL_T, __VENC_DRV_PARAM_BS_BUF_T*, int*);
VTPG_FLOOR_API int floor_hevc_pps(__VENC_DRV_PARAM_BS_BUF_T*, int*);

#endif  // VTPARAMGEN_BENCH_FLOOR_H_
