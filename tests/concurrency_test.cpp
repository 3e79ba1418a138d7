// Many threads call every exported function at once, each on its own buffers, while another
// thread flips a property underneath. Writers must give exactly their single-threaded bytes;
// each adaptation answer must be the single-threaded answer for one of the two values the
// flipped property held (a call reads each property once). Run under the thread sanitizer too.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#include "support/test_support.h"

namespace {

using namespace vtptest;

struct Answers {
  Bytes h264_sps, h264_pps, hevc_vps, hevc_sps, hevc_pps, bits;
  unsigned dpb, level_idc, hevc_level;
  unsigned step, h264_fps, h264_h, h264_w, hevc_fps;
  int h264_result, lowpower;
  // What reads no property: the same in every call.
  bool same_fixed(const Answers& o) const {
    return h264_sps == o.h264_sps && h264_pps == o.h264_pps && hevc_vps == o.hevc_vps &&
           hevc_sps == o.hevc_sps && hevc_pps == o.hevc_pps && bits == o.bits && dpb == o.dpb &&
           level_idc == o.level_idc && hevc_level == o.hevc_level && step == o.step &&
           lowpower == o.lowpower;
  }
  bool same_h264(const Answers& o) const {
    return h264_fps == o.h264_fps && h264_h == o.h264_h && h264_w == o.h264_w &&
           h264_result == o.h264_result;
  }
  bool same_hevc(const Answers& o) const { return hevc_fps == o.hevc_fps; }
};

// Each adaptation call reads the flipped property once, so each answers as for one value; two
// calls in a row may see different ones.
bool consistent(const Answers& got, const Answers& a, const Answers& b) {
  return got.same_fixed(a) && (got.same_h264(a) || got.same_h264(b)) &&
         (got.same_hevc(a) || got.same_hevc(b));
}

// One call of every exported function, for request number `i`.
Answers call_everything(unsigned i) {
  Answers a{};
  const unsigned w = 16 + (i * 37) % 2000, h = 16 + (i * 53) % 2000;
  const auto profile = static_cast<__VENC_DRV_H264_VIDEO_PROFILE_T>(i % 3 == 0   ? 1
                                                                    : i % 3 == 1 ? 4
                                                                                 : 16);
  const auto level = static_cast<__VENC_DRV_VIDEO_LEVEL_T>(2 + i % 21);
  OutBuffer out;
  int size = 0;
  H264_EncodeSPS_SW(profile, level, w, h, i % 2, &out.bs, &size);
  a.h264_sps = out.head(size);
  H264_EncodePPS_SW(profile, &out.bs, &size);
  a.h264_pps = out.head(size);
  HEVC_EncodeVPS_SW(level, &out.bs, &size);
  a.hevc_vps = out.head(size);
  HEVC_EncodeSPS_SW(level, w, h, i % 2, &out.bs, &size);
  a.hevc_sps = out.head(size);
  HEVC_EncodePPS_SW(&out.bs, &size);
  a.hevc_pps = out.head(size);
  Bytes bits(24, 0);
  int cursor = static_cast<int>(i % 8);
  enc_putbits(bits.data(), &cursor, static_cast<int>(i & 0x7FF), 11);
  int length, code;
  enc_unsigned_exp_golomb(static_cast<int>(i % 1000), &length, &code);
  enc_putbits(bits.data(), &cursor, code, length);
  H264_EncodeSPS_SW_Crop(w, h, 0, bits.data(), &cursor);
  H264_EncodeSPS_SW_VUI(0, 0, 0, bits.data(), &cursor);
  bits.push_back(static_cast<uint8_t>(enc_log2ceil(static_cast<int>(i))));
  a.bits = bits;
  a.level_idc = H264_GetLevel(level, profile) + 1000 * H264_GetProfile(profile);
  a.dpb = H264_GetVencDpbSize(a.level_idc % 1000, w, h);
  a.hevc_level = HEVC_GetGeneralLevel_idc(level);
  getAdaptativeEncodeInfo(100000 + (i * 5003) % 400000, 300000, i % 2 ? 30 : 15, &a.step);
  unsigned out_bitrate;
  a.h264_result =
      getH264AdaptativeEncodeInfo(100000 + (i * 14009) % 900000, &out_bitrate, 300000, 30,
                                  &a.h264_fps, 1 + i % 2, i % 3, 480, 640, &a.h264_h, &a.h264_w);
  getHEVCAdaptativeEncodeInfo(100000 + (i * 6007) % 400000, &out_bitrate, 300000, 30, &a.hevc_fps);
  char value[VTPARAMGEN_PROP_VALUE_MAX];
  property_get("persist.vendor.vt.bitrate_ratio", value, "80");
  a.lowpower = SetcEncodeconfig(0, static_cast<int>(i));
  a.lowpower +=
      getH264ResolutionChangeCapabiltiy() * 10 + getHEVCResolutionChangeCapabiltiy() * 100 +
      getH264AdaptiveDropFrameCapabiltiy() * 1000 + getHEVCAdaptiveDropFrameCapabiltiy() * 10000;
  return a;
}

struct Flip {
  const char* name;
  const char* a;
  const char* b;
};

TEST(Concurrency, EveryFunctionFromManyThreadsWithPropertiesFlipping) {
  CleanProperties clean;
  vtparamgen_host_set_log_filter("*:s");
  const std::string event = temp_path("concurrency_event");
  std::ofstream(event).close();
  vtparamgen_host_set_event_file(event.c_str());
  vtparamgen_host_property_set("vendor.vcodecap.config.lowpower", "1");
  vtparamgen_host_property_set("vendor.venc.adaptiveRes.tunning", "1");

  const Flip flips[] = {{"vendor.zav.vcodeccap.minfsp", "0", "25"},
                        {"persist.vendor.vt.bitrate_ratio", "80", "40"},
                        {"vendor.venc.adaptiveRes.VGA15fpsRate", "0", "900"}};
  constexpr unsigned kRequests = 64;
  constexpr int kThreads = 16;
  constexpr int kRounds = 150;
  std::atomic<long> calls{0};
  for (const Flip& flip : flips) {
    // The single-threaded answers for both values of the flipped property.
    std::vector<Answers> with_a, with_b;
    vtparamgen_host_property_set(flip.name, flip.a);
    for (unsigned i = 0; i < kRequests; ++i) with_a.push_back(call_everything(i));
    vtparamgen_host_property_set(flip.name, flip.b);
    for (unsigned i = 0; i < kRequests; ++i) with_b.push_back(call_everything(i));
    int differing = 0;
    for (unsigned i = 0; i < kRequests; ++i) {
      differing += !with_a[i].same_h264(with_b[i]) || !with_a[i].same_hevc(with_b[i]);
    }
    ASSERT_GT(differing, 0) << flip.name << " changes no answer: the flip would prove nothing";

    std::atomic<bool> stop{false};
    std::thread flipper([&] {
      for (unsigned n = 0; !stop.load(); ++n) {
        vtparamgen_host_property_set(flip.name, n % 2 ? flip.a : flip.b);
        std::this_thread::yield();
      }
    });
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&, t] {
        for (int round = 0; round < kRounds; ++round) {
          const unsigned i = static_cast<unsigned>(t * 7 + round) % kRequests;
          const Answers got = call_everything(i);
          if (!consistent(got, with_a[i], with_b[i])) ++wrong;
          calls.fetch_add(1);
        }
      });
    }
    for (auto& w : workers) w.join();
    stop = true;
    flipper.join();
    EXPECT_EQ(wrong.load(), 0) << flip.name;
    vtparamgen_host_property_set(flip.name, flip.a);  // back to the first value
  }
  std::printf("%d threads, %ld rounds of every exported function (%ld calls)\n", kThreads,
              calls.load(), calls.load() * 22);
  vtparamgen_host_set_event_file(nullptr);
  vtparamgen_host_set_log_filter(nullptr);
  std::remove(event.c_str());
}

}  // namespace

// Hooks and filters are installed, replaced and removed, and each replaced hook's context freed
// at once, while other threads call functions that log (with the log enabled) and read
// properties. Each hook checks that it was called with its own kind of context and that the
// context is alive; under the address sanitizer a context freed too early is a finding.
struct HookContext {
  uint32_t magic;
  std::atomic<long> calls{0};
};
constexpr uint32_t kLogA = 0x4C4F4741, kLogB = 0x4C4F4742, kPropA = 0x50524F41, kDead = 0;
std::atomic<long> g_wrong_context{0};

void count_call(void* ctx, uint32_t magic) {
  auto* c = static_cast<HookContext*>(ctx);
  if (c->magic != magic) ++g_wrong_context;
  c->calls.fetch_add(1, std::memory_order_relaxed);
}
void log_hook_a(int, const char*, const char*, void* ctx) {
  count_call(ctx, kLogA);
}
void log_hook_b(int, const char*, const char*, void* ctx) {
  count_call(ctx, kLogB);
}
void property_hook_a(const char*, const char*, void* ctx) {
  count_call(ctx, kPropA);
}

void retire(HookContext* c) {
  if (c == nullptr) return;
  c->magic = kDead;  // a late call sees this (or, under the sanitizer, freed memory)
  delete c;
}

TEST(Concurrency, HooksAndFiltersReplacedWhileCallsLogAndReadProperties) {
  CleanProperties clean;
  vtparamgen_host_property_set("vendor.zav.vcodeccap.minfsp", "12");  // the HEVC call logs it
  // Lines that reach no hook go to stderr: into a file of our own for the test's length.
  const std::string sink = temp_path("stderr.txt");
  fflush(stderr);
  const int saved_stderr = dup(2);
  const int sink_fd = open(sink.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(sink_fd, 0);
  dup2(sink_fd, 2);
  close(sink_fd);
  g_wrong_context = 0;

  std::atomic<bool> stop{false};
  std::atomic<long> replacements{0};
  std::thread log_churn([&] {
    HookContext* installed = nullptr;
    for (unsigned n = 0; !stop.load(); ++n) {
      HookContext* next = nullptr;
      if (n % 3 != 2) next = new HookContext{n % 3 == 0 ? kLogA : kLogB};
      vtparamgen_host_set_log_hook(next == nullptr        ? nullptr
                                   : next->magic == kLogA ? log_hook_a
                                                          : log_hook_b,
                                   next);
      retire(installed);  // the replacement returned: no call is inside the old hook
      installed = next;
      ++replacements;
    }
    vtparamgen_host_set_log_hook(nullptr, nullptr);
    retire(installed);
  });
  std::thread property_churn([&] {
    HookContext* installed = nullptr;
    for (unsigned n = 0; !stop.load(); ++n) {
      HookContext* next = n % 2 ? new HookContext{kPropA} : nullptr;
      vtparamgen_host_set_property_hook(next ? property_hook_a : nullptr, next);
      retire(installed);
      installed = next;
      ++replacements;
    }
    vtparamgen_host_set_property_hook(nullptr, nullptr);
    retire(installed);
  });
  std::thread filter_churn([&] {
    const char* const filters[] = {"*:i", "[VT]VcodecCap:e [VT]EncodeCap:i *:s", "*:e",
                                   "[VT]VcodecCap:i"};
    for (unsigned n = 0; !stop.load(); ++n) {
      vtparamgen_host_set_log_filter(filters[n % 4]);
      ++replacements;
    }
  });

  constexpr int kThreads = 8;
  constexpr int kRounds = 3000;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([t] {
      for (int round = 0; round < kRounds; ++round) {
        OutBuffer out;
        int size = 0;
        // Logs its crop and VUI lines, and an error line for the unsupported level.
        H264_EncodeSPS_SW(static_cast<__VENC_DRV_H264_VIDEO_PROFILE_T>(16),
                          static_cast<__VENC_DRV_VIDEO_LEVEL_T>(round % 2 ? 11 : 99), 640,
                          static_cast<unsigned>(480 + t), 0, &out.bs, &size);
        unsigned out_bitrate, fps = 0;
        getHEVCAdaptativeEncodeInfo(400000, &out_bitrate, 300000, 30, &fps);
        char value[VTPARAMGEN_PROP_VALUE_MAX];
        property_get("vendor.zav.vcodeccap.minfsp", value, "10");
      }
    });
  }
  for (auto& w : workers) w.join();
  stop = true;
  log_churn.join();
  property_churn.join();
  filter_churn.join();
  vtparamgen_host_set_log_filter(nullptr);
  fflush(stderr);
  dup2(saved_stderr, 2);
  close(saved_stderr);
  EXPECT_EQ(g_wrong_context.load(), 0);
  std::printf("%d threads x %d rounds logging and reading during %ld replacements\n", kThreads,
              kRounds, replacements.load());
}
