// The HEVC writers and level mapping on any arguments; the three units parse back with
// GStreamer's codecparsers to the fields the request asks for.
#include "fuzz_expect.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  conformance::gst_setup();
  fuzz_silence_log();
  return 0;
}

namespace {

std::vector<uint8_t> sps(uint32_t l, uint32_t w, uint32_t h, uint32_t swap, uint8_t fill) {
  Guarded out(VTPARAMGEN_HEVC_SPS_MAX_SIZE, fill);
  int size = -1;
  FUZZ_CHECK(
      HEVC_EncodeSPS_SW(static_cast<__VENC_DRV_VIDEO_LEVEL_T>(l), w, h, swap, &out.bs, &size) == 1);
  FUZZ_CHECK(size >= 31 && size <= VTPARAMGEN_HEVC_SPS_MAX_SIZE);
  FUZZ_CHECK(out.untouched_from(static_cast<size_t>(size)));
  FUZZ_CHECK(out.bytes[static_cast<size_t>(size) - 1] != 0);
  return std::vector<uint8_t>(out.bytes.begin(), out.bytes.begin() + size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint32_t level = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 24)
                                          : in.ConsumeIntegral<uint32_t>();
  const uint32_t w = in.ConsumeIntegral<uint32_t>() >> in.ConsumeIntegralInRange(0, 31);
  const uint32_t h = in.ConsumeIntegral<uint32_t>() >> in.ConsumeIntegralInRange(0, 31);
  const uint32_t swap = in.ConsumeIntegralInRange<uint32_t>(0, 3);
  const uint8_t fill = in.ConsumeIntegral<uint8_t>();

  const std::vector<uint8_t> a = sps(level, w, h, swap, fill);
  FUZZ_CHECK(a == sps(level, w, h, swap, static_cast<uint8_t>(~fill)));
  if (swap == 1) FUZZ_CHECK(a == sps(level, h, w, 0, fill));
  // No 00 00 0x after the fixed prefix: the bit-coded part needs no escaping.
  for (size_t i = 22; i + 2 < a.size(); ++i)
    FUZZ_CHECK(!(a[i] == 0 && a[i + 1] == 0 && a[i + 2] <= 3));

  Guarded vps(VTPARAMGEN_HEVC_VPS_SIZE, fill);
  int n = -1;
  FUZZ_CHECK(HEVC_EncodeVPS_SW(static_cast<__VENC_DRV_VIDEO_LEVEL_T>(level), &vps.bs, &n) == 1);
  FUZZ_CHECK(n == VTPARAMGEN_HEVC_VPS_SIZE && vps.untouched_from(28));
  FUZZ_CHECK(vps.bytes[25] == a[22]);  // the same general_level_idc in both

  Guarded pps(VTPARAMGEN_HEVC_PPS_SIZE, fill);
  FUZZ_CHECK(HEVC_EncodePPS_SW(&pps.bs, &n) == 1);
  FUZZ_CHECK(n == VTPARAMGEN_HEVC_PPS_SIZE && pps.untouched_from(11));

  const uint32_t idc = HEVC_GetGeneralLevel_idc(level);
  FUZZ_CHECK(idc == 30 || idc == 60 || idc == 63 || idc == 90 || idc == 93 || idc == 120 ||
             idc == 123 || idc == 150 || idc == 153 || idc == 180);
  FUZZ_CHECK(idc == vps.bytes[25]);
  FUZZ_CHECK(idc == hevc_level_idc(level));

  const uint32_t width = swap == 1 ? h : w, height = swap == 1 ? w : h;
  if (hevc_parsers_read(width, height)) {
    const conformance::Parsed g = conformance::gst_parse_hevc(
        std::vector<uint8_t>(vps.bytes.begin(), vps.bytes.begin() + VTPARAMGEN_HEVC_VPS_SIZE), a,
        std::vector<uint8_t>(pps.bytes.begin(), pps.bytes.begin() + VTPARAMGEN_HEVC_PPS_SIZE));
    FUZZ_CHECK(g.ok && g.warnings == 0);
    const vtptest::HevcExpect e = hevc_expect(level, width, height);
    check_fields(e.vps, g.fields, "HEVC VPS");  // (the SPS's PTL overwrites)
    check_fields(e.sps, g.fields, "HEVC SPS");
    check_fields(e.pps, g.fields, "HEVC PPS");
    FUZZ_CHECK(g.display_width == e.display_width);
    FUZZ_CHECK(g.display_height == e.display_height);
  }
  return 0;
}
