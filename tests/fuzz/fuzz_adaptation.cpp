// The adaptation functions, property_get and the low-power hook, with fuzzed properties:
// - with the tuning switch off, every answer is the one the built-in ladders, limits and
//   step-down rules give (a reference written from the documented thresholds);
// - whatever the properties, an answer does not change when only properties the call did not
//   read change, and a higher offered bitrate never lowers a step-down or HEVC frame rate;
// - the low-power hook writes exactly "vilte-vid <id>" when enabled and nothing otherwise, and
//   leaves no descriptor open.
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "fuzz_support.h"
#include "tests/support/descriptors.h"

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

constexpr uint32_t kMissing = 0xFFFFFFFFu;
std::string event_file;
std::map<std::string, std::string> g_props;  // what the store holds
std::set<std::string> g_read;                // names read by the last call

// atoi's reading, saturating where atoi would overflow.
int number(const std::string& name) {
  const auto it = g_props.find(name);
  if (it == g_props.end() || it->second.empty()) return 0;
  const char* p = it->second.c_str();
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  const int64_t limit = negative ? int64_t{INT32_MAX} + 1 : int64_t{INT32_MAX};
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) v = std::min(v * 10 + (*p - '0'), limit);
  return static_cast<int>(negative ? -v : v);
}

uint32_t min_frame_rate() {
  const int n = number("vendor.zav.vcodeccap.minfsp");
  return n > 0 ? static_cast<uint32_t>(n) : 10u;
}
uint32_t scaled(uint32_t bitrate) {
  const int n = number("persist.vendor.vt.bitrate_ratio");
  const uint64_t s = uint64_t{bitrate} * (n > 0 ? static_cast<uint32_t>(n) : 80u) / 100;
  return s > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(s);
}

// The step-down: for each target, the frame rates taken while minBitrate * n / target exceeds
// the bitrate, first match first; at or above minBitrate the target stays; other targets, 10.
uint32_t step_down(uint32_t bitrate, uint32_t min, uint32_t target) {
  struct Step {
    uint32_t n, fps;
  };
  struct Rule {
    uint32_t target;
    std::vector<Step> steps;
  };
  static const Rule kRules[] = {{10, {{5, 5}}},
                                {15, {{5, 5}, {10, 10}}},
                                {20, {{13, 10}, {15, 15}}},
                                {30, {{10, 10}, {15, 15}, {20, 20}, {25, 25}}}};
  for (const Rule& r : kRules) {
    if (r.target != target) continue;
    if (bitrate >= min) return target;
    for (const Step& s : r.steps) {
      if (uint64_t{min} * s.n / target > bitrate) return s.fps;
    }
    return target;
  }
  return 10;
}

struct H264Out {
  int result;
  uint32_t fps, h, w;
  bool operator==(const H264Out& o) const {
    return result == o.result && fps == o.fps && h == o.h && w == o.w;
  }
};

struct H264In {
  uint32_t bitrate, min, target, change, ladder, cur_h, cur_w;
  bool with_h, with_w;
};

H264Out call_h264(const H264In& a) {
  unsigned out_bitrate = 0, fps = 0xDEAD, h = 1, w = 1;
  g_read.clear();
  const int r = getH264AdaptativeEncodeInfo(a.bitrate, &out_bitrate, a.min, a.target, &fps,
                                            a.change, a.ladder, a.cur_h, a.cur_w,
                                            a.with_h ? &h : nullptr, a.with_w ? &w : nullptr);
  FUZZ_CHECK(out_bitrate == a.bitrate);
  return {r, fps, a.with_h ? h : 0, a.with_w ? w : 0};
}

// The built-in ladders and limits (tuning off), in bits per second after scaling.
H264Out reference_h264(const H264In& a) {
  const uint32_t minfps = min_frame_rate();
  if (a.min == kMissing) return {-1, a.target == kMissing ? minfps : a.target, 0, 0};
  const uint32_t s = scaled(a.bitrate);
  const bool sized = a.change != 0 && a.with_h && a.with_w;
  uint32_t fps;
  uint32_t h = 0, w = 0;
  auto size = [&](uint32_t height) {
    h = height;
    w = height * 4 / 3;
  };
  const bool vga = a.cur_h == 480 && a.cur_w == 640, qvga = a.cur_h == 240 && a.cur_w == 320,
             qqvga = a.cur_h == 120 && a.cur_w == 160;
  if (!sized) {
    fps = step_down(s, a.min, a.target);
  } else if (a.ladder == 0 && vga) {
    // minQVGARate 90, minVGARate 288, VGA10/15/20/25fpsRate 341, 448, 555, 661 kbps.
    if (a.change != 1 && s < 90000) {
      fps = 10, size(120);
    } else if (s < 288000) {
      fps = 10, size(240);
    } else {
      fps = s < 341000 ? 10 : s < 448000 ? 15 : s < 555000 ? 20 : s < 661000 ? 25 : 30;
      size(480);
    }
  } else if (a.ladder == 0 && qvga) {
    fps = 10;
    size(s > 384000 ? 480 : a.change == 2 && s < 90000 ? 120 : 240);  // maxQVGA, minQVGA
  } else if (a.ladder == 0 && qqvga) {
    fps = 10;
    size(s > 384000 ? 480 : s > 120000 ? 240 : 120);  // maxQVGA, maxQQVGA
  } else if (a.ladder == 1 && qvga) {
    // QVGA10fpsRate 90 (from 160x120), then 288 kbps before the 224 and 277 rows, 331 for 25.
    if (a.change != 1 && s < 90000) {
      fps = 10, size(120);
    } else {
      fps = s < 288000 ? 10 : s < 331000 ? 25 : 30;
      size(240);
    }
  } else if (a.ladder == 1 && qqvga) {
    fps = 10;
    size(s > 120000 ? 240 : 120);  // maxQQVGA; never up to 640x480
  } else if (a.ladder <= 1) {
    fps = step_down(a.bitrate, a.min, a.target);  // a size the mode does not know
    size(240);
  } else {
    fps = step_down(a.bitrate, a.min, a.target);
  }
  return {0, fps < minfps ? minfps : fps, h, w};
}

uint32_t call_hevc(uint32_t bitrate, uint32_t min, uint32_t target) {
  unsigned out_bitrate = 0, fps = 0;
  g_read.clear();
  FUZZ_CHECK(getHEVCAdaptativeEncodeInfo(bitrate, &out_bitrate, min, target, &fps) == 0);
  FUZZ_CHECK(out_bitrate == bitrate);
  return fps;
}

void set_property(const std::string& name, const std::string& text) {
  const std::string value = text.c_str();  // what the C string says: up to a NUL
  if (vtparamgen_host_property_set(name.c_str(), value.c_str()) == 0) g_props[name] = value;
}

// Sets one property the last call did not read to a new value; false when it read them all.
bool change_an_unread_property(FuzzedDataProvider& in) {
  std::vector<const char*> unread;
  for (const char* p : kProperties) {
    if (g_read.count(p) == 0) unread.push_back(p);
  }
  if (unread.empty()) return false;
  const char* name = unread[in.ConsumeIntegralInRange<size_t>(0, unread.size() - 1)];
  set_property(name, in.ConsumeBool() ? std::to_string(in.ConsumeIntegral<int>())
                                      : in.ConsumeRandomLengthString(20));
  return true;
}

using vtptest::open_descriptors;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_silence_log();
  event_file = fuzz_temp_path("event_notify");
  vtparamgen_host_set_event_file(event_file.c_str());
  vtparamgen_host_set_property_hook(
      [](const char* name, const char*, void*) { g_read.insert(name); }, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  vtparamgen_host_property_clear();
  g_props.clear();
  const int props = in.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < props; ++i) {
    const char* name = in.PickValueInArray(kProperties);
    set_property(name, in.ConsumeBool() ? std::to_string(in.ConsumeIntegral<int>())
                                        : in.ConsumeRandomLengthString(100));
  }
  const bool tuned = number("vendor.venc.adaptiveRes.tunning") != 0;
  H264In a;
  // Offered bitrates near the ladders' and limits' bounds (after the bitrate ratio) half the
  // time, where a changed row or a > turned >= shows.
  static const uint32_t kBounds[] = {90000,  120000, 224000, 277000, 288000, 331000,
                                     341000, 384000, 448000, 555000, 661000};
  const int ratio = number("persist.vendor.vt.bitrate_ratio");
  const uint64_t percent = ratio > 0 ? static_cast<uint64_t>(ratio) : 80u;
  const uint64_t near = uint64_t{in.PickValueInArray(kBounds)} * 100 / percent;
  const int64_t delta = in.ConsumeIntegralInRange<int64_t>(-3, 3);
  a.bitrate = in.ConsumeBool()   ? static_cast<uint32_t>(std::min<uint64_t>(
                                     UINT32_MAX, static_cast<uint64_t>(std::max<int64_t>(
                                                     0, static_cast<int64_t>(near) + delta))))
              : in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 1000000)
                                 : in.ConsumeIntegral<uint32_t>();
  a.min = in.ConsumeBool() ? kMissing : in.ConsumeIntegral<uint32_t>();
  a.target =
      in.ConsumeBool() ? in.PickValueInArray({10u, 15u, 20u, 30u}) : in.ConsumeIntegral<uint32_t>();
  a.change = in.ConsumeIntegralInRange<uint32_t>(0, 4);
  a.ladder = in.ConsumeIntegralInRange<uint32_t>(0, 3);
  if (in.ConsumeBool()) {  // one of the three sizes of a call
    a.cur_h = in.PickValueInArray({480u, 240u, 120u});
    a.cur_w = a.cur_h * 4 / 3;
  } else {
    a.cur_h = in.PickValueInArray({480u, 240u, 120u, 640u, 0u, 1080u});
    a.cur_w = in.PickValueInArray({640u, 320u, 160u, 480u, 0u, 1920u});
  }
  a.with_h = in.ConsumeProbability<float>() >= 0.1f;  // mostly both outputs given
  a.with_w = in.ConsumeProbability<float>() >= 0.1f;
  const uint32_t more = in.ConsumeIntegral<uint32_t>();
  const uint32_t higher = a.bitrate > UINT32_MAX - more ? UINT32_MAX : a.bitrate + more;

  // The step-down: the documented rules, and never lower for a higher bitrate.
  unsigned fps = in.ConsumeIntegral<uint32_t>(), fps_higher = 0;
  FUZZ_CHECK(getAdaptativeEncodeInfo(a.bitrate, a.min, a.target, &fps) == 0);
  FUZZ_CHECK(fps == step_down(a.bitrate, a.min, a.target));
  FUZZ_CHECK(getAdaptativeEncodeInfo(higher, a.min, a.target, &fps_higher) == 0);
  FUZZ_CHECK(fps_higher >= fps || a.min == kMissing);

  // H.264: the reference while untuned; the same answer after an unread property changes.
  const H264Out got = call_h264(a);
  if (!tuned) {
    FUZZ_CHECK(got == reference_h264(a));
    // And on both sides of every bound, for this call's mode, size and change argument.
    H264In at = a;
    for (const uint32_t bound : kBounds) {
      for (const int64_t d : {-1, 0, 1}) {
        at.bitrate = static_cast<uint32_t>(static_cast<int64_t>(bound * 100 / percent) + d);
        FUZZ_CHECK(call_h264(at) == reference_h264(at));
      }
    }
  }
  if (got.result == 0) FUZZ_CHECK(got.fps >= min_frame_rate());
  if (change_an_unread_property(in)) FUZZ_CHECK(call_h264(a) == got);

  // HEVC: the step-down of the scaled bitrate, raised to the minimum; never lower for more.
  const uint32_t hevc = call_hevc(a.bitrate, a.min, a.target);
  const uint32_t expected_hevc =
      a.min == kMissing ? 0u
                        : std::max(step_down(scaled(a.bitrate), a.min, a.target), min_frame_rate());
  if (a.min != kMissing) FUZZ_CHECK(hevc == expected_hevc);
  FUZZ_CHECK(call_hevc(higher, a.min, a.target) >= hevc || a.min == kMissing);
  call_hevc(a.bitrate, a.min, a.target);  // (records what it reads)
  if (change_an_unread_property(in)) FUZZ_CHECK(call_hevc(a.bitrate, a.min, a.target) == hevc);

  char value[VTPARAMGEN_PROP_VALUE_MAX + 16];
  std::memset(value, 'Q', sizeof value);
  const std::string dflt = in.ConsumeRandomLengthString(200);
  const char* name = in.PickValueInArray(kProperties);
  const int n = property_get(name, value, in.ConsumeBool() ? dflt.c_str() : nullptr);
  FUZZ_CHECK(n >= 0 && n <= 91 && value[VTPARAMGEN_PROP_VALUE_MAX] == 'Q');
  FUZZ_CHECK(std::strlen(value) == static_cast<size_t>(n));
  const auto held = g_props.find(name);
  if (held != g_props.end() && !held->second.empty()) FUZZ_CHECK(value == held->second);

  // Low power: exactly the text in the event file, or nothing; no descriptor left open.
  { std::ofstream(event_file, std::ios::trunc).close(); }
  const int mode = in.ConsumeIntegralInRange(-1, 1);
  const int call_id = in.ConsumeIntegral<int>();
  const int fds = open_descriptors();
  const int lp = SetcEncodeconfig(mode, call_id);
  FUZZ_CHECK(open_descriptors() == fds);
  const bool enabled = mode == 0 && number("vendor.vcodecap.config.lowpower") != 0;
  FUZZ_CHECK(lp == (mode == 0 && !enabled ? -1 : 0));
  std::ifstream written(event_file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(written)), {});
  FUZZ_CHECK(bytes == (enabled ? "vilte-vid " + std::to_string(call_id) : std::string()));

  FUZZ_CHECK(getH264ResolutionChangeCapabiltiy() == 1 && getHEVCResolutionChangeCapabiltiy() == 0);
  FUZZ_CHECK(getH264AdaptiveDropFrameCapabiltiy() == 1 &&
             getHEVCAdaptiveDropFrameCapabiltiy() == 0);
  return 0;
}
