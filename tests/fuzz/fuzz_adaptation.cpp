// The adaptation functions, property_get and the low-power hook, with fuzzed properties: every
// answer lies in its documented set.
#include <unistd.h>

#include <string>

#include "fuzz_support.h"

namespace {

const char* const kProperties[] = {
    "persist.vendor.vt.bitrate_ratio",       "vendor.zav.vcodeccap.minfsp",
    "vendor.venc.adaptiveRes.tunning",       "vendor.venc.adaptiveRes.minQVGARate",
    "vendor.venc.adaptiveRes.minVGARate",    "vendor.venc.adaptiveRes.VGA10fpsRate",
    "vendor.venc.adaptiveRes.VGA15fpsRate",  "vendor.venc.adaptiveRes.VGA20fpsRate",
    "vendor.venc.adaptiveRes.VGA25fpsRate",  "vendor.venc.adaptiveRes.maxQVGARate",
    "vendor.venc.adaptiveRes.maxQQVGARate",  "vendor.venc.adaptiveRes.QVGA10fpsRate",
    "vendor.venc.adaptiveRes.QVGA15fpsRate", "vendor.venc.adaptiveRes.QVGA20fpsRate",
    "vendor.venc.adaptiveRes.QVGA25fpsRate", "vendor.vcodecap.config.lowpower",
};

std::string event_file;

int min_frame_rate() {
  char v[VTPARAMGEN_PROP_VALUE_MAX];
  if (__system_property_get("vendor.zav.vcodeccap.minfsp", v) < 1) return 10;
  const long long n = std::strtoll(v, nullptr, 10);
  return n <= 0 ? 10 : n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
}

bool is_step(uint32_t f) {
  return f == 5 || f == 10 || f == 15 || f == 20 || f == 25 || f == 30;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_silence_log();
  event_file = "/tmp/vtparamgen_fuzz_event_" + std::to_string(getpid());
  FILE* f = std::fopen(event_file.c_str(), "w");
  if (f) std::fclose(f);
  vtparamgen_host_set_event_file(event_file.c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  vtparamgen_host_property_clear();
  const int props = in.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < props; ++i) {
    const char* name = in.PickValueInArray(kProperties);
    const std::string value = in.ConsumeRandomLengthString(120);
    vtparamgen_host_property_set(name, value.c_str());
  }
  const uint32_t bitrate = in.ConsumeIntegral<uint32_t>();
  const uint32_t min_bitrate = in.ConsumeBool() ? 0xFFFFFFFFu : in.ConsumeIntegral<uint32_t>();
  const uint32_t target =
      in.ConsumeBool() ? in.PickValueInArray({10u, 15u, 20u, 30u}) : in.ConsumeIntegral<uint32_t>();
  const uint32_t change = in.ConsumeIntegralInRange<uint32_t>(0, 4);
  const uint32_t ladder = in.ConsumeIntegralInRange<uint32_t>(0, 3);
  const uint32_t cur_h = in.PickValueInArray({480u, 240u, 120u, 640u, 0u, 1080u});
  const uint32_t cur_w = in.PickValueInArray({640u, 320u, 160u, 480u, 0u, 1920u});
  const int minfps = min_frame_rate();

  unsigned fps = in.ConsumeIntegral<uint32_t>();
  FUZZ_CHECK(getAdaptativeEncodeInfo(bitrate, min_bitrate, target, &fps) == 0);
  FUZZ_CHECK(is_step(fps));

  unsigned out_bitrate = 0, height = 1, width = 1;
  const bool with_h = in.ConsumeBool(), with_w = in.ConsumeBool();
  fps = in.ConsumeIntegral<uint32_t>();
  const int r = getH264AdaptativeEncodeInfo(bitrate, &out_bitrate, min_bitrate, target, &fps,
                                            change, ladder, cur_h, cur_w,
                                            with_h ? &height : nullptr, with_w ? &width : nullptr);
  FUZZ_CHECK(out_bitrate == bitrate);
  if (min_bitrate == 0xFFFFFFFFu) {
    FUZZ_CHECK(r == -1);
    FUZZ_CHECK(fps == (target == 0xFFFFFFFFu ? static_cast<uint32_t>(minfps) : target));
  } else {
    FUZZ_CHECK(r == 0);
    FUZZ_CHECK(is_step(fps) || fps == static_cast<uint32_t>(minfps));
    FUZZ_CHECK(fps >= static_cast<uint32_t>(minfps));
  }
  if (with_h && with_w) {
    FUZZ_CHECK((height == 0 && width == 0) || (height == 480 && width == 640) ||
               (height == 240 && width == 320) || (height == 120 && width == 160));
  } else {
    if (with_h) FUZZ_CHECK(height == 0);
    if (with_w) FUZZ_CHECK(width == 0);
  }

  fps = 0;
  FUZZ_CHECK(getHEVCAdaptativeEncodeInfo(bitrate, &out_bitrate, min_bitrate, target, &fps) == 0);
  FUZZ_CHECK(out_bitrate == bitrate);
  FUZZ_CHECK((is_step(fps) || fps == static_cast<uint32_t>(minfps)) &&
             fps >= static_cast<uint32_t>(minfps));

  char value[VTPARAMGEN_PROP_VALUE_MAX + 16];
  std::memset(value, 'Q', sizeof value);
  const std::string dflt = in.ConsumeRandomLengthString(200);
  const int n = property_get(in.PickValueInArray(kProperties), value,
                             in.ConsumeBool() ? dflt.c_str() : nullptr);
  FUZZ_CHECK(n >= 0 && n <= 91 && value[VTPARAMGEN_PROP_VALUE_MAX] == 'Q');
  FUZZ_CHECK(std::strlen(value) == static_cast<size_t>(n));

  const int lp = SetcEncodeconfig(in.ConsumeIntegralInRange(-1, 1), in.ConsumeIntegral<int>());
  FUZZ_CHECK(lp == 0 || lp == -1);
  FUZZ_CHECK(getH264ResolutionChangeCapabiltiy() == 1 && getHEVCResolutionChangeCapabiltiy() == 0);
  FUZZ_CHECK(getH264AdaptiveDropFrameCapabiltiy() == 1 &&
             getHEVCAdaptiveDropFrameCapabiltiy() == 0);
  return 0;
}
