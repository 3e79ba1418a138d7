// The units the benchmark writes, with their expected bytes: every H.264 profile at the call
// sizes of the adaptation ladders and the usual camera sizes, the HEVC SPS at the same sizes and
// the fixed units. The writers' rows check their unit once before timing; the floor library
// stores exactly these bytes.
#ifndef VTPARAMGEN_BENCH_UNITS_H_
#define VTPARAMGEN_BENCH_UNITS_H_

#include <stddef.h>
#include <stdint.h>

#include <array>

namespace vtpg_bench {

// "00 00 00 01" as bytes, at compile time (n bytes take 3n - 1 characters).
template <size_t L>
constexpr std::array<uint8_t, L / 3> unit_bytes(const char (&hex)[L]) {
  std::array<uint8_t, L / 3> out{};
  auto nibble = [](char c) -> uint8_t {
    return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  };
  for (size_t i = 0; i < L / 3; ++i) {
    out[i] = static_cast<uint8_t>(nibble(hex[3 * i]) << 4 | nibble(hex[3 * i + 1]));
  }
  return out;
}

}  // namespace vtpg_bench

// X(name, profile, level, width, height, bytes): H264_EncodeSPS_SW(profile, level, width,
// height, swap 0).
#define VTPG_BENCH_H264_SPS(X)                                                 \
  X(Baseline_160x120, 1, 11, 160, 120,                                         \
    "00 00 00 01 67 42 c0 1f 8d 8d 41 42 3f 2c d4 14 08 08 1e 11 08 a7")       \
  X(Baseline_320x240, 1, 11, 320, 240,                                         \
    "00 00 00 01 67 42 c0 1f 8d 8d 40 a0 fd 35 05 02 02 07 84 42 29 c0")       \
  X(Baseline_640x480, 1, 11, 640, 480,                                         \
    "00 00 00 01 67 42 c0 1f 8d 8d 40 50 1e d3 50 50 20 20 78 44 22 9c")       \
  X(Baseline_1280x720, 1, 11, 1280, 720,                                       \
    "00 00 00 01 67 42 c0 1f 8d 8d 40 28 02 dd 35 05 02 02 07 84 42 29 c0")    \
  X(Baseline_1920x1080, 1, 13, 1920, 1080,                                     \
    "00 00 00 01 67 42 c0 28 8d 8d 40 3c 01 13 f2 cd 41 40 80 81 e1 10 8a 70") \
  X(Main_160x120, 4, 11, 160, 120,                                             \
    "00 00 00 01 67 4d 40 1f 8d 8d 41 42 3f 2c d4 14 08 08 1e 11 08 a7")       \
  X(Main_320x240, 4, 11, 320, 240,                                             \
    "00 00 00 01 67 4d 40 1f 8d 8d 40 a0 fd 35 05 02 02 07 84 42 29 c0")       \
  X(Main_640x480, 4, 11, 640, 480,                                             \
    "00 00 00 01 67 4d 40 1f 8d 8d 40 50 1e d3 50 50 20 20 78 44 22 9c")       \
  X(Main_1280x720, 4, 11, 1280, 720,                                           \
    "00 00 00 01 67 4d 40 1f 8d 8d 40 28 02 dd 35 05 02 02 07 84 42 29 c0")    \
  X(Main_1920x1080, 4, 13, 1920, 1080,                                         \
    "00 00 00 01 67 4d 40 28 8d 8d 40 3c 01 13 f2 cd 41 40 80 81 e1 10 8a 70") \
  X(High_160x120, 16, 11, 160, 120,                                            \
    "00 00 00 01 67 64 0c 1f ac 1b 1a 82 84 7e 59 a8 28 10 10 3c 22 11 4e")    \
  X(High_320x240, 16, 11, 320, 240,                                            \
    "00 00 00 01 67 64 0c 1f ac 1b 1a 81 41 fa 6a 0a 04 04 0f 08 84 53 80")    \
  X(High_640x480, 16, 11, 640, 480,                                            \
    "00 00 00 01 67 64 0c 1f ac 1b 1a 80 a0 3d a6 a0 a0 40 40 f0 88 45 38")    \
  X(High_1280x720, 16, 11, 1280, 720,                                          \
    "00 00 00 01 67 64 0c 1f ac 1b 1a 80 50 05 ba 6a 0a 04 04 0f 08 84 53 80") \
  X(High_1920x1080, 16, 13, 1920, 1080,                                        \
    "00 00 00 01 67 64 0c 28 ac 1b 1a 80 78 02 27 e5 9a 82 81 01 03 c2 21 14 e0")

// A size that is no call size, composed from the size codes and a ready tail.
#define VTPG_BENCH_H264_SPS_COMPOSED(X)                                        \
  X(Baseline_1366x768, 1, 13, 1366, 768,                                       \
    "00 00 00 01 67 42 c0 28 8d 8d 40 2b 03 0f 37 35 05 02 02 07 84 42 29 c0") \
  X(High_1366x768, 16, 13, 1366, 768,                                          \
    "00 00 00 01 67 64 0c 28 ac 1b 1a 80 56 06 1e 6e 6a 0a 04 04 0f 08 84 53 80")

// X(name, level, width, height, bytes): HEVC_EncodeSPS_SW(level, width, height, swap 0).
#define VTPG_BENCH_HEVC_SPS(X)                                                                   \
  X(160x120, 11, 160, 120,                                                                       \
    "00 00 00 01 42 01 01 01 60 00 00 03 00 00 03 00 00 03 00 00 03 00 5d a0 14 20 20 7c b9 6b " \
    "49 25 24 bb 20")                                                                            \
  X(320x240, 11, 320, 240,                                                                       \
    "00 00 00 01 42 01 01 01 60 00 00 03 00 00 03 00 00 03 00 00 03 00 5d a0 0a 08 0f 1f e5 ad " \
    "24 94 92 ec 80")                                                                            \
  X(640x480, 11, 640, 480,                                                                       \
    "00 00 00 01 42 01 01 01 60 00 00 03 00 00 03 00 00 03 00 00 03 00 5d a0 05 02 01 e1 fe 5a " \
    "d2 49 49 2e c8")                                                                            \
  X(1280x720, 11, 1280, 720,                                                                     \
    "00 00 00 01 42 01 01 01 60 00 00 03 00 00 03 00 00 03 00 00 03 00 5d a0 02 80 80 2d 1f e5 " \
    "ad 24 94 92 ec 80")                                                                         \
  X(1920x1080, 14, 1920, 1080,                                                                   \
    "00 00 00 01 42 01 01 01 60 00 00 03 00 00 03 00 00 03 00 00 03 00 7b a0 03 c0 80 11 07 cb " \
    "96 b4 92 52 4b b2")

#define VTPG_BENCH_HEVC_SPS_COMPOSED(X)                                                          \
  X(1366x768, 13, 1366, 768,                                                                     \
    "00 00 00 01 42 01 01 01 60 00 00 03 00 00 03 00 00 03 00 00 03 00 78 a0 02 b0 80 30 1c de " \
    "5a d2 49 49 2e c8")

// The fixed units: the Baseline H.264 PPS, the HEVC VPS at level 3.1 and the HEVC PPS.
#define VTPG_BENCH_H264_PPS_BYTES "00 00 00 01 68 ca 43 c8"
#define VTPG_BENCH_HEVC_VPS_BYTES \
  "00 00 00 01 40 01 0c 01 ff ff 01 60 00 00 03 00 00 03 00 00 03 00 00 03 00 5d ac 09"
#define VTPG_BENCH_HEVC_PPS_BYTES "00 00 00 01 44 01 c1 73 c0 ec 21"

#endif  // VTPARAMGEN_BENCH_UNITS_H_
