// The fuzzers' side of the expected-field model (tests/support/unit_expect.h): a FUZZ_CHECK on
// the fields GStreamer's codecparsers read back from the written units, and the DPB mapping.
#ifndef VTPARAMGEN_TESTS_FUZZ_FUZZ_EXPECT_H_
#define VTPARAMGEN_TESTS_FUZZ_FUZZ_EXPECT_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "fuzz_support.h"
#include "gst_parse.h"
#include "tests/support/unit_expect.h"

using vtptest::Fields;
using vtptest::h264_expect;
using vtptest::h264_level_idc;
using vtptest::h264_level_supported;
using vtptest::h264_mbs;
using vtptest::h264_pad;
using vtptest::h264_profile_idc;
using vtptest::h264_profile_supported;
using vtptest::hevc_expect;
using vtptest::hevc_level_idc;
using vtptest::hevc_parsers_read;

// The first field of `want` that `got` lacks or holds otherwise; FUZZ_CHECK fails on it.
inline void check_fields(const Fields& want, const Fields& got, const char* unit) {
  for (const auto& kv : want) {
    const auto it = got.find(kv.first);
    if (it == got.end() || it->second != kv.second) {
      std::fprintf(stderr, "%s: %s is %lld, expected %lld\n", unit, kv.first.c_str(),
                   it == got.end() ? -1LL : static_cast<long long>(it->second),
                   static_cast<long long>(kv.second));
      FUZZ_CHECK(!"field read back differs");
    }
  }
}

// --- H.264 -----------------------------------------------------------------------------------

struct H264Request {
  uint32_t profile, level, width, height;  // width and height as meant (after the swap flag)
};

// MaxDpbMbs of each level_idc (H.264 Table A-1); 384 bytes per macroblock in 4:2:0.
inline uint32_t h264_max_dpb_bytes(uint32_t level_idc) {
  static const std::pair<uint32_t, uint32_t> kMaxDpbMbs[] = {
      {9, 396},    {10, 396},   {11, 900},    {12, 2376},   {13, 2376},   {20, 2376},
      {21, 4752},  {22, 8100},  {30, 8100},   {31, 18000},  {32, 20480},  {40, 32768},
      {41, 32768}, {42, 34816}, {50, 110400}, {51, 184320}, {52, 184320},
  };
  for (const auto& row : kMaxDpbMbs) {
    if (row.first == level_idc) return row.second * 384;
  }
  return 184320 * 384;
}
// Frames of the DPB: the frame size modulo 2^32; none fitting or more than 16 give 16.
inline uint32_t h264_dpb_frames(uint32_t level_idc, uint32_t w, uint32_t h) {
  const uint32_t frame =
      static_cast<uint32_t>(uint64_t{w} * h % (uint64_t{1} << 32) * 3 % (uint64_t{1} << 32)) / 2;
  if (frame == 0) return 16;
  const uint32_t n = h264_max_dpb_bytes(level_idc) / frame;
  return n == 0 || n > 16 ? 16 : n;
}

// GStreamer reads the units whole while the coded size fits its gint.
inline bool gst_reads_h264(const H264Request& r) {
  return h264_mbs(r.width) * 16 <= 0x7FFFFFFF && h264_mbs(r.height) * 16 <= 0x7FFFFFFF;
}

#endif  // VTPARAMGEN_TESTS_FUZZ_FUZZ_EXPECT_H_
