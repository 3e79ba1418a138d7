// The H.264 writers and mappings on any arguments: writes stay within the reported unit and the
// documented maximum, the output does not depend on the buffer, cursors move as documented.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_silence_log();
  return 0;
}

namespace {

std::vector<uint8_t> sps(uint32_t p, uint32_t l, uint32_t w, uint32_t h, uint32_t swap,
                         uint8_t fill) {
  Guarded out(VTPARAMGEN_H264_SPS_MAX_SIZE, fill);
  int size = -1;
  FUZZ_CHECK(H264_EncodeSPS_SW(static_cast<__VENC_DRV_H264_VIDEO_PROFILE_T>(p),
                               static_cast<__VENC_DRV_VIDEO_LEVEL_T>(l), w, h, swap, &out.bs,
                               &size) == 1);
  FUZZ_CHECK(size >= 20 && size <= VTPARAMGEN_H264_SPS_MAX_SIZE);
  FUZZ_CHECK(out.untouched_from(static_cast<size_t>(size)));
  FUZZ_CHECK(out.bytes[static_cast<size_t>(size) - 1] != 0);  // ends with the stop bit's byte
  return std::vector<uint8_t>(out.bytes.begin(), out.bytes.begin() + size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint32_t profile =
      in.ConsumeBool() ? in.PickValueInArray({1u, 4u, 16u}) : in.ConsumeIntegral<uint32_t>();
  const uint32_t level = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 16)
                                          : in.ConsumeIntegral<uint32_t>();
  const uint32_t w = in.ConsumeIntegral<uint32_t>() >> in.ConsumeIntegralInRange(0, 31);
  const uint32_t h = in.ConsumeIntegral<uint32_t>() >> in.ConsumeIntegralInRange(0, 31);
  const uint32_t swap = in.ConsumeIntegralInRange<uint32_t>(0, 3);
  const uint8_t fill = in.ConsumeIntegral<uint8_t>();

  // SPS: the same bytes whatever the buffer held; the swap flag 1 is the swapped call.
  const std::vector<uint8_t> a = sps(profile, level, w, h, swap, fill);
  FUZZ_CHECK(a == sps(profile, level, w, h, swap, static_cast<uint8_t>(~fill)));
  if (swap == 1) FUZZ_CHECK(a == sps(profile, level, h, w, 0, fill));

  // PPS.
  {
    Guarded out(VTPARAMGEN_H264_PPS_SIZE, fill);
    int n = -1;
    FUZZ_CHECK(
        H264_EncodePPS_SW(static_cast<__VENC_DRV_H264_VIDEO_PROFILE_T>(profile), &out.bs, &n) == 1);
    FUZZ_CHECK(n == VTPARAMGEN_H264_PPS_SIZE && out.untouched_from(8));
  }

  // Companion writers at any offset: crop takes 1 or 5 to 17 bits, the VUI exactly 66, and
  // neither touches a byte after its last bit.
  {
    const int cursor0 = in.ConsumeIntegralInRange<int>(0, 64);
    std::vector<uint8_t> buf(32, fill);
    buf[static_cast<size_t>(cursor0 / 8)] &= static_cast<uint8_t>(0xFF00u >> (cursor0 % 8));
    const std::vector<uint8_t> before = buf;
    int cursor = cursor0;
    FUZZ_CHECK(H264_EncodeSPS_SW_Crop(w, h, swap, buf.data(), &cursor) == 1);
    const int crop_bits = cursor - cursor0;
    FUZZ_CHECK(crop_bits == 1 || (crop_bits >= 5 && crop_bits <= VTPARAMGEN_H264_CROP_MAX_BITS));
    const int after_crop = cursor;
    FUZZ_CHECK(H264_EncodeSPS_SW_VUI(w, h, swap, buf.data(), &cursor) == 1);
    FUZZ_CHECK(cursor - after_crop == VTPARAMGEN_H264_VUI_BITS);
    const size_t end = static_cast<size_t>(cursor + 7) / 8;
    for (size_t i = 0; i < buf.size(); ++i) {
      if (i < static_cast<size_t>(cursor0 / 8) || i >= end) FUZZ_CHECK(buf[i] == before[i]);
    }
  }

  // Mappings stay inside their documented sets.
  const uint32_t idc = H264_GetProfile(profile);
  FUZZ_CHECK(idc == 66 || idc == 77 || idc == 100);
  const uint32_t level_idc = H264_GetLevel(level, profile);
  FUZZ_CHECK(level_idc == 9 || (level_idc >= 10 && level_idc <= 41));
  const uint32_t frames = H264_GetVencDpbSize(in.ConsumeIntegral<uint32_t>(), w, h);
  FUZZ_CHECK(frames >= 1 && frames <= 16);
  return 0;
}
