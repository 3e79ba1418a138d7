// The floor library: each function stores its unit's bytes (a copy of a compile-time size, as
// a writer that knew its answer would) and `*size`.
#include "floor.h"

#include <string.h>

#include "vtparamgen_host.h"

namespace {

template <size_t N>
int store(const std::array<uint8_t, N>& unit, __VENC_DRV_PARAM_BS_BUF_T* bs, int* size) {
  memcpy(bs->buffer, unit.data(), N);
  *size = static_cast<int>(N);
  return 1;
}

// The question of the SPS writers, through the same platform call.
void ask_log() {
  if (__android_log_is_loggable(4, "[VT]VcodecCap", 4) != 0) {
    __android_log_print(4, "[VT]VcodecCap", "[genParameterSets] floor");
  }
}

}  // namespace

#define VTPG_DEFINE_H264_FLOOR(name, profile, level, width, height, bytes)                 \
  namespace {                                                                              \
  constexpr auto kH264_##name = vtpg_bench::unit_bytes(bytes);                             \
  }                                                                                        \
  int floor_h264_sps_##name(__VENC_DRV_H264_VIDEO_PROFILE_T, __VENC_DRV_VIDEO_LEVEL_T,     \
                            unsigned int, unsigned int, unsigned int,                      \
                            __VENC_DRV_PARAM_BS_BUF_T* bs, int* size) {                    \
    return store(kH264_##name, bs, size);                                                  \
  }                                                                                        \
  int floor_log_h264_sps_##name(__VENC_DRV_H264_VIDEO_PROFILE_T, __VENC_DRV_VIDEO_LEVEL_T, \
                                unsigned int, unsigned int, unsigned int,                  \
                                __VENC_DRV_PARAM_BS_BUF_T* bs, int* size) {                \
    ask_log();                                                                             \
    return store(kH264_##name, bs, size);                                                  \
  }
#define VTPG_DEFINE_HEVC_FLOOR(name, level, width, height, bytes)                               \
  namespace {                                                                                   \
  constexpr auto kHevc_##name = vtpg_bench::unit_bytes(bytes);                                  \
  }                                                                                             \
  int floor_hevc_sps_##name(__VENC_DRV_VIDEO_LEVEL_T, unsigned int, unsigned int, unsigned int, \
                            __VENC_DRV_PARAM_BS_BUF_T* bs, int* size) {                         \
    return store(kHevc_##name, bs, size);                                                       \
  }                                                                                             \
  int floor_log_hevc_sps_##name(__VENC_DRV_VIDEO_LEVEL_T, unsigned int, unsigned int,           \
                                unsigned int, __VENC_DRV_PARAM_BS_BUF_T* bs, int* size) {       \
    ask_log();                                                                                  \
    return store(kHevc_##name, bs, size);                                                       \
  }

VTPG_BENCH_H264_SPS(VTPG_DEFINE_H264_FLOOR)
VTPG_BENCH_HEVC_SPS(VTPG_DEFINE_HEVC_FLOOR)
VTPG_BENCH_H264_SPS_COMPOSED(VTPG_DEFINE_H264_FLOOR)
VTPG_BENCH_HEVC_SPS_COMPOSED(VTPG_DEFINE_HEVC_FLOOR)

namespace {
constexpr auto kH264Pps = vtpg_bench::unit_bytes(VTPG_BENCH_H264_PPS_BYTES);
constexpr auto kHevcVps = vtpg_bench::unit_bytes(VTPG_BENCH_HEVC_VPS_BYTES);
constexpr auto kHevcPps = vtpg_bench::unit_bytes(VTPG_BENCH_HEVC_PPS_BYTES);
}  // namespace

int floor_h264_pps(__VENC_DRV_H264_VIDEO_PROFILE_T, __VENC_DRV_PARAM_BS_BUF_T* bs, int* size) {
  return store(kH264Pps, bs, size);
}
int floor_hevc_vps(__VENC_DRV_VIDEO_LEVEL_T, __VENC_DRV_PARAM_BS_BUF_T* bs, int* size) {
  return store(kHevcVps, bs, size);
}
int floor_hevc_pps(__VENC_DRV_PARAM_BS_BUF_T* bs, int* size) {
  return store(kHevcPps, bs, size);
}
