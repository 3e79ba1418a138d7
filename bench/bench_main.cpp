// Cost of every exported function against a fair floor: functions of the writers' signatures in
// a shared object of their own that store the finished unit (bench/floor.cpp), alone and with the
// one log question of the SPS writers; GStreamer's writers of the same units as a peer; thread
// scaling of the writers and of the adaptation calls; adaptation with a chosen cost per property
// read. Every figure is the median of interleaved repetitions of one run. See bench/README.md.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "floor.h"
#include "units.h"
#include "vtparamgen.h"
#include "vtparamgen_host.h"
#if VTPG_BENCH_GST
#include "gst_peer.h"
#endif

namespace {

using Bytes = std::vector<uint8_t>;

template <size_t N>
Bytes to_bytes(const std::array<uint8_t, N>& a) {
  return Bytes(a.begin(), a.end());
}

// --- Machine: pinning -------------------------------------------------------------------------

// The CPUs the run may use, the main thread's first. Thread i of a multi-threaded row runs on
// the i-th (modulo their count). Empty when pinning is not possible.
std::vector<int> g_cpus;

bool pin_to(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

// Idle time of each CPU so far, from /proc/stat (empty where there is none).
std::map<int, long long> idle_times() {
  std::map<int, long long> idle;
  FILE* f = std::fopen("/proc/stat", "r");
  if (f == nullptr) return idle;
  char line[512];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    int cpu;
    long long user, nice, system, idle_ticks;
    if (std::sscanf(line, "cpu%d %lld %lld %lld %lld", &cpu, &user, &nice, &system, &idle_ticks) ==
        5) {
      idle[cpu] = idle_ticks;
    }
  }
  std::fclose(f);
  return idle;
}

// The allowed CPU that was idle the longest over a short look (the machine may be shared).
int quietest_cpu(const std::vector<int>& cpus) {
  const auto before = idle_times();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto after = idle_times();
  int best = cpus.back();
  long long most = -1;
  for (int c : cpus) {
    if (before.count(c) == 0 || after.count(c) == 0) continue;
    const long long idle = after.at(c) - before.at(c);
    if (idle > most) most = idle, best = c;
  }
  return best;
}

void setup_pinning(int wanted) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
  }
  if (cpus.empty()) return;
  // The main thread on the wanted CPU (by default the quietest one), the others after it.
  if (wanted < 0) wanted = quietest_cpu(cpus);
  auto first = std::find(cpus.begin(), cpus.end(), wanted);
  if (first == cpus.end()) first = cpus.end() - 1;
  std::rotate(cpus.begin(), first, cpus.end());
  if (pin_to(cpus[0])) g_cpus = cpus;
}

// Called at the start of every benchmark: thread 0 is the main thread, already pinned.
void pin(const benchmark::State& state) {
  if (g_cpus.empty() || state.thread_index() == 0) return;
  pin_to(g_cpus[static_cast<size_t>(state.thread_index()) % g_cpus.size()]);
}

// --- The log, as the media path runs it or captured -----------------------------------------

void discard_line(int, const char*, const char*, void*) {}
void silence_log() {
  vtparamgen_host_set_log_hook(nullptr, nullptr);
  vtparamgen_host_set_log_filter("*:s");
}
void capture_log() {
  vtparamgen_host_set_log_hook(discard_line, nullptr);
}

// The time-stamp counter (or the steady clock where there is none), and its ticks per ns.
uint64_t now_ticks() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

double g_ticks_per_ns = 0;

void calibrate_ticks() {
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  const uint64_t c0 = now_ticks();
  while (Clock::now() - t0 < std::chrono::milliseconds(20)) {
  }
  const uint64_t c1 = now_ticks();
  const double ns = static_cast<double>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
  g_ticks_per_ns = static_cast<double>(c1 - c0) / ns;
}

struct Out {
  uint8_t bytes[64];
  __VENC_DRV_PARAM_BS_BUF_T bs{};
  Out() { bs.buffer = bytes; }
};

// A unit row checks its unit once, so that a fast wrong writer cannot pass. The call is a
// lambda inlined into the timed loop: what is timed is the one call through the PLT.
template <typename Write>
void run_unit(benchmark::State& state, const Bytes& expected, Write write, bool captured) {
  pin(state);
  if (state.thread_index() == 0) captured ? capture_log() : silence_log();
  Out out;
  int size = 0;
  write(&out.bs, &size);
  if (static_cast<size_t>(size) != expected.size() ||
      std::memcmp(out.bytes, expected.data(), expected.size()) != 0) {
    state.SkipWithError("the unit is not the expected one");
    return;
  }
  for (auto _ : state) {
    write(&out.bs, &size);
    benchmark::DoNotOptimize(out.bytes);
    benchmark::DoNotOptimize(size);
    benchmark::ClobberMemory();
  }
  if (state.thread_index() == 0 && captured) silence_log();
}

// --- Row registry ----------------------------------------------------------------------------

// What a row is, for the tables after the run.
struct RowInfo {
  std::string unit;  // "H264_SPS/Baseline_640x480", "HEVC_VPS", "Primitives/enc_putbits", ...
  std::string role;  // "lib", "floor", "floor_log", "gst", "gst_nal", "captured", ...
};
std::map<std::string, RowInfo> g_rows;  // by benchmark name (without the thread suffix)

std::string register_row(const std::string& unit, const std::string& role) {
  const std::string name = unit + "/" + role;
  g_rows[name] = {unit, role};
  return name;
}

// The thread-scaling rows of a writer or its floor: 1, 2, 4, 8 threads and one per CPU.
template <typename Call>
void add_scaling_rows(const std::string& unit, const std::string& role, const Bytes& expected,
                      Call call) {
  const std::string name = register_row(unit, role);
  benchmark::RegisterBenchmark(
      name.c_str(), [expected, call](benchmark::State& s) { run_unit(s, expected, call, false); })
      ->ThreadRange(1, 8)
      ->ThreadPerCpu()
      ->UseRealTime();
}

// One row per unit times the library's writer, its floor and floor+log in turn, in chunks of
// kChunk calls, the order rotating every round, so that all three meet the same spells of a
// shared machine. The row reports each as ns per call and the library's ratio to each, per
// repetition; the tables take the medians of the repetitions.
constexpr int kChunk = 256;

template <typename Write>
bool writes_unit(const Bytes& expected, Write write) {
  Out out;
  int size = 0;
  write(&out.bs, &size);
  return static_cast<size_t>(size) == expected.size() &&
         std::memcmp(out.bytes, expected.data(), expected.size()) == 0;
}

template <typename Lib, typename Floor, typename FloorLog>
void run_paired(benchmark::State& state, const Bytes& expected, Lib lib, Floor floor,
                FloorLog floor_log, bool has_log) {
  pin(state);
  silence_log();
  if (!writes_unit(expected, lib) || !writes_unit(expected, floor) ||
      (has_log && !writes_unit(expected, floor_log))) {
    state.SkipWithError("the unit is not the expected one");
    return;
  }
  Out out;
  int size = 0;
  auto chunk = [&](auto& write) {
    const uint64_t t0 = now_ticks();
    for (int i = 0; i < kChunk; ++i) {
      write(&out.bs, &size);
      benchmark::DoNotOptimize(out.bytes);
      benchmark::DoNotOptimize(size);
      benchmark::ClobberMemory();
    }
    return now_ticks() - t0;
  };
  uint64_t ticks[3] = {};
  unsigned round = 0;
  for (auto _ : state) {
    for (unsigned j = 0; j < 3; ++j) {
      switch ((round + j) % 3) {
        case 0:
          ticks[0] += chunk(lib);
          break;
        case 1:
          ticks[1] += chunk(floor);
          break;
        default:
          if (has_log) ticks[2] += chunk(floor_log);
      }
    }
    ++round;
  }
  const double per_call = g_ticks_per_ns * static_cast<double>(state.iterations()) * kChunk;
  state.counters["lib"] = static_cast<double>(ticks[0]) / per_call;
  state.counters["floor"] = static_cast<double>(ticks[1]) / per_call;
  state.counters["x_floor"] = static_cast<double>(ticks[0]) / static_cast<double>(ticks[1]);
  if (has_log) {
    state.counters["floor_log"] = static_cast<double>(ticks[2]) / per_call;
    state.counters["x_floor_log"] = static_cast<double>(ticks[0]) / static_cast<double>(ticks[2]);
  }
}

template <typename Lib, typename Floor, typename FloorLog>
void add_paired_row(const std::string& unit, const Bytes& expected, Lib lib, Floor floor,
                    FloorLog floor_log, bool has_log) {
  const std::string name = register_row(unit, "paired");
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
    run_paired(s, expected, lib, floor, floor_log, has_log);
  });
}

#define VTPG_H264_ROWS(name, profile, level, width, height, bytes)        \
  {                                                                       \
    const Bytes expected = to_bytes(vtpg_bench::unit_bytes(bytes));       \
    const auto p = static_cast<__VENC_DRV_H264_VIDEO_PROFILE_T>(profile); \
    const auto l = static_cast<__VENC_DRV_VIDEO_LEVEL_T>(level);          \
    const std::string unit = "H264_SPS/" #name;                           \
    auto lib = [=](__VENC_DRV_PARAM_BS_BUF_T* bs, int* size) {            \
      return H264_EncodeSPS_SW(p, l, width, height, 0, bs, size);         \
    };                                                                    \
    auto floor = [=](__VENC_DRV_PARAM_BS_BUF_T* bs, int* size) {          \
      return floor_h264_sps_##name(p, l, width, height, 0, bs, size);     \
    };                                                                    \
    auto floor_log = [=](__VENC_DRV_PARAM_BS_BUF_T* bs, int* size) {      \
      return floor_log_h264_sps_##name(p, l, width, height, 0, bs, size); \
    };                                                                    \
    add_paired_row(unit, expected, lib, floor, floor_log, true);          \
    if (std::string(#name) == "Baseline_640x480") {                       \
      add_scaling_rows(unit, "lib_threads", expected, lib);               \
      add_scaling_rows(unit, "floor_threads", expected, floor);           \
    }                                                                     \
    add_gst_h264_rows(unit, expected);                                    \
  }

#define VTPG_HEVC_ROWS(name, level, width, height, bytes)              \
  {                                                                    \
    const Bytes expected = to_bytes(vtpg_bench::unit_bytes(bytes));    \
    const auto l = static_cast<__VENC_DRV_VIDEO_LEVEL_T>(level);       \
    const std::string unit = "HEVC_SPS/" #name;                        \
    auto lib = [=](__VENC_DRV_PARAM_BS_BUF_T* bs, int* size) {         \
      return HEVC_EncodeSPS_SW(l, width, height, 0, bs, size);         \
    };                                                                 \
    auto floor = [=](__VENC_DRV_PARAM_BS_BUF_T* bs, int* size) {       \
      return floor_hevc_sps_##name(l, width, height, 0, bs, size);     \
    };                                                                 \
    auto floor_log = [=](__VENC_DRV_PARAM_BS_BUF_T* bs, int* size) {   \
      return floor_log_hevc_sps_##name(l, width, height, 0, bs, size); \
    };                                                                 \
    add_paired_row(unit, expected, lib, floor, floor_log, true);       \
    if (std::string(#name) == "1280x720") {                            \
      add_scaling_rows(unit, "lib_threads", expected, lib);            \
      add_scaling_rows(unit, "floor_threads", expected, floor);        \
    }                                                                  \
    add_gst_hevc_rows(unit, expected);                                 \
  }

// --- GStreamer peer rows ---------------------------------------------------------------------

#if VTPG_BENCH_GST
void add_peer_rows(const std::string& unit, const Bytes& ours, vtpg_bench::GstPeer* peer) {
  if (peer == nullptr) {
    std::fprintf(stderr, "GStreamer cannot parse %s: no peer row\n", unit.c_str());
    return;
  }
  for (bool nal_pass : {false, true}) {
    const std::string name = register_row(unit, nal_pass ? "gst_nal" : "gst");
    benchmark::RegisterBenchmark(name.c_str(), [peer, nal_pass, ours](benchmark::State& s) {
      pin(s);
      uint8_t out[64];
      const size_t n = peer->write(out, nal_pass);
      if (n == 0) {
        s.SkipWithError("the peer's writer failed");
        return;
      }
      // Whether the peer's unit is byte for byte ours (it need not be: a raw unit without
      // emulation_prevention_three_bytes, another nal_ref_idc, or other choices of its own).
      std::string label = "other bytes";
      if (n == ours.size()) {
        size_t differ = 0, at = 0;
        for (size_t i = 0; i < n; ++i) {
          if (out[i] != ours[i]) ++differ, at = i;
        }
        if (differ == 0) label = "same bytes";
        if (differ == 1 && at == 4) label = "same bytes but the NAL unit header";
      }
      s.SetLabel(label);
      for (auto _ : s) {
        benchmark::DoNotOptimize(peer->write(out, nal_pass));
        benchmark::ClobberMemory();
      }
    });
  }
}
#endif

void add_gst_h264_rows([[maybe_unused]] const std::string& unit,
                       [[maybe_unused]] const Bytes& ours) {
#if VTPG_BENCH_GST
  add_peer_rows(unit, ours, vtpg_bench::gst_h264_sps_peer(ours.data(), ours.size()));
#endif
}

void add_gst_hevc_rows([[maybe_unused]] const std::string& unit,
                       [[maybe_unused]] const Bytes& ours) {
#if VTPG_BENCH_GST
  static const Bytes vps = to_bytes(vtpg_bench::unit_bytes(VTPG_BENCH_HEVC_VPS_BYTES));
  add_peer_rows(unit, ours,
                vtpg_bench::gst_hevc_sps_peer(vps.data(), vps.size(), ours.data(), ours.size()));
#endif
}

// --- Fixed units, companions, primitives, mappings --------------------------------------------

void add_fixed_rows() {
  const Bytes pps = to_bytes(vtpg_bench::unit_bytes(VTPG_BENCH_H264_PPS_BYTES));
  const Bytes vps = to_bytes(vtpg_bench::unit_bytes(VTPG_BENCH_HEVC_VPS_BYTES));
  const Bytes hevc_pps = to_bytes(vtpg_bench::unit_bytes(VTPG_BENCH_HEVC_PPS_BYTES));
  const auto baseline = VENC_DRV_H264_VIDEO_PROFILE_BASELINE;
  const auto level = VENC_DRV_VIDEO_LEVEL_3_1;
  auto none = [](__VENC_DRV_PARAM_BS_BUF_T*, int*) { return 0; };
  add_paired_row(
      "H264_PPS", pps,
      [=](__VENC_DRV_PARAM_BS_BUF_T* bs, int* size) {
        return H264_EncodePPS_SW(baseline, bs, size);
      },
      [=](__VENC_DRV_PARAM_BS_BUF_T* bs, int* size) { return floor_h264_pps(baseline, bs, size); },
      none, false);
  add_paired_row(
      "HEVC_VPS", vps,
      [=](__VENC_DRV_PARAM_BS_BUF_T* bs, int* size) { return HEVC_EncodeVPS_SW(level, bs, size); },
      [=](__VENC_DRV_PARAM_BS_BUF_T* bs, int* size) { return floor_hevc_vps(level, bs, size); },
      none, false);
  add_paired_row(
      "HEVC_PPS", hevc_pps,
      [](__VENC_DRV_PARAM_BS_BUF_T* bs, int* size) { return HEVC_EncodePPS_SW(bs, size); },
      [](__VENC_DRV_PARAM_BS_BUF_T* bs, int* size) { return floor_hevc_pps(bs, size); }, none,
      false);

  // With the log captured: every line formatted (with gettid) and handed to a hook.
  const Bytes sps = to_bytes(
      vtpg_bench::unit_bytes("00 00 00 01 67 42 c0 1f 8d 8d 40 50 1e d3 50 50 20 20 78 44 22 9c"));
  const std::string captured = register_row("H264_SPS/Baseline_640x480", "log_captured");
  benchmark::RegisterBenchmark(captured.c_str(), [sps](benchmark::State& s) {
    run_unit(
        s, sps,
        [](__VENC_DRV_PARAM_BS_BUF_T* bs, int* size) {
          return H264_EncodeSPS_SW(VENC_DRV_H264_VIDEO_PROFILE_BASELINE, VENC_DRV_VIDEO_LEVEL_3_1,
                                   640, 480, 0, bs, size);
        },
        true);
  });
}

// One call per iteration on inputs that change, so that nothing is hoisted out of the loop.
void add_primitive_rows() {
  benchmark::RegisterBenchmark(register_row("Primitives/enc_putbits", "lib").c_str(),
                               [](benchmark::State& s) {
                                 pin(s);
                                 uint8_t buf[16] = {};
                                 uint32_t i = 0;
                                 for (auto _ : s) {
                                   int cursor = static_cast<int>(i & 7u);
                                   const int length = static_cast<int>(1u + (i & 31u));
                                   enc_putbits(buf, &cursor, static_cast<int>(i & 1u), length);
                                   benchmark::DoNotOptimize(cursor);
                                   benchmark::ClobberMemory();
                                   ++i;
                                 }
                               });
  benchmark::RegisterBenchmark(register_row("Primitives/enc_unsigned_exp_golomb", "lib").c_str(),
                               [](benchmark::State& s) {
                                 pin(s);
                                 int v = 0;
                                 for (auto _ : s) {
                                   int length, code;
                                   enc_unsigned_exp_golomb(v & 0xFFFF, &length, &code);
                                   benchmark::DoNotOptimize(length);
                                   benchmark::DoNotOptimize(code);
                                   ++v;
                                 }
                               });
  benchmark::RegisterBenchmark(register_row("Primitives/enc_log2ceil", "lib").c_str(),
                               [](benchmark::State& s) {
                                 pin(s);
                                 int v = 0;
                                 for (auto _ : s) {
                                   benchmark::DoNotOptimize(enc_log2ceil(v));
                                   v += 12345;
                                   v &= 0x3FFFFFFF;
                                 }
                               });
  benchmark::RegisterBenchmark(register_row("Companions/H264_EncodeSPS_SW_Crop", "lib").c_str(),
                               [](benchmark::State& s) {
                                 pin(s);
                                 silence_log();
                                 uint8_t buf[8] = {};
                                 for (auto _ : s) {
                                   int cursor = 3;
                                   H264_EncodeSPS_SW_Crop(1920, 1080, 0, buf, &cursor);
                                   benchmark::DoNotOptimize(cursor);
                                   benchmark::ClobberMemory();
                                 }
                               });
  benchmark::RegisterBenchmark(register_row("Companions/H264_EncodeSPS_SW_VUI", "lib").c_str(),
                               [](benchmark::State& s) {
                                 pin(s);
                                 silence_log();
                                 uint8_t buf[16] = {};
                                 for (auto _ : s) {
                                   int cursor = 3;
                                   H264_EncodeSPS_SW_VUI(0, 0, 0, buf, &cursor);
                                   benchmark::DoNotOptimize(cursor);
                                   benchmark::ClobberMemory();
                                 }
                               });
  benchmark::RegisterBenchmark(
      register_row("Mappings/four", "lib").c_str(), [](benchmark::State& s) {
        pin(s);
        silence_log();
        unsigned v = 0;
        for (auto _ : s) {
          benchmark::DoNotOptimize(H264_GetProfile(v % 2 ? 1 : 16));
          benchmark::DoNotOptimize(H264_GetLevel(2 + v % 13, 16));
          benchmark::DoNotOptimize(H264_GetVencDpbSize(31, 640, 480));
          benchmark::DoNotOptimize(HEVC_GetGeneralLevel_idc(v % 2 ? 11 : 22));
          ++v;
        }
      });
  benchmark::RegisterBenchmark(
      register_row("Adaptation/step_down", "lib").c_str(), [](benchmark::State& s) {
        pin(s);
        unsigned fps, b = 0;
        for (auto _ : s) {
          getAdaptativeEncodeInfo(100000 + (b++ % 300000), 300000, 30, &fps);
          benchmark::DoNotOptimize(fps);
        }
      });
}

// --- Adaptation: property reads at a chosen cost, thread scaling -----------------------------

// The property hook of the host stand-in runs on every read: here it makes each read cost the
// chosen time, as a device's property area would.
void slow_read(const char*, const char*, void* ctx) {
  const uint64_t ticks = *static_cast<const uint64_t*>(ctx);
  const uint64_t until = now_ticks() + ticks;
  while (now_ticks() < until) {
  }
}

std::vector<int> g_read_costs_ns = {100, 300};

void h264_adaptation(benchmark::State& state, bool tuning, int read_ns) {
  pin(state);
  static uint64_t ticks = 0;
  if (state.thread_index() == 0) {
    silence_log();
    vtparamgen_host_property_clear();
    if (tuning) vtparamgen_host_property_set("vendor.venc.adaptiveRes.tunning", "1");
    ticks = static_cast<uint64_t>(read_ns * g_ticks_per_ns);
    vtparamgen_host_set_property_hook(read_ns > 0 ? slow_read : nullptr, &ticks);
  }
  unsigned out_bitrate, fps, h, w, b = static_cast<unsigned>(state.thread_index()) * 7919u;
  for (auto _ : state) {
    getH264AdaptativeEncodeInfo(200000 + (b++ % 600000), &out_bitrate, 300000, 30, &fps, 2, 0, 480,
                                640, &h, &w);
    benchmark::DoNotOptimize(fps);
  }
  if (state.thread_index() == 0) {
    vtparamgen_host_set_property_hook(nullptr, nullptr);
    vtparamgen_host_property_clear();
  }
}

void hevc_adaptation(benchmark::State& state) {
  pin(state);
  if (state.thread_index() == 0) {
    silence_log();
    vtparamgen_host_property_clear();
  }
  unsigned out_bitrate, fps, b = static_cast<unsigned>(state.thread_index()) * 7919u;
  for (auto _ : state) {
    getHEVCAdaptativeEncodeInfo(200000 + (b++ % 600000), &out_bitrate, 300000, 30, &fps);
    benchmark::DoNotOptimize(fps);
  }
}

void add_adaptation_rows() {
  for (bool tuning : {false, true}) {
    const std::string unit = tuning ? "Adaptation/H264_tuning" : "Adaptation/H264";
    const std::string name = register_row(unit, "lib");
    benchmark::RegisterBenchmark(name.c_str(),
                                 [tuning](benchmark::State& s) { h264_adaptation(s, tuning, 0); })
        ->ThreadRange(1, 8)
        ->ThreadPerCpu()
        ->UseRealTime();
    for (int ns : g_read_costs_ns) {
      const std::string role = "read_" + std::to_string(ns) + "ns";
      benchmark::RegisterBenchmark(
          register_row(unit, role).c_str(),
          [tuning, ns](benchmark::State& s) { h264_adaptation(s, tuning, ns); });
    }
  }
  benchmark::RegisterBenchmark(register_row("Adaptation/HEVC", "lib").c_str(), hevc_adaptation)
      ->ThreadRange(1, 8)
      ->ThreadPerCpu()
      ->UseRealTime();
}

// --- Property reads ---------------------------------------------------------------------------

// The exported property reader on a property that is set: one read of the host stand-in's
// lock-free store, no hook installed, as the adaptation calls make theirs.
void property_read(benchmark::State& state) {
  pin(state);
  if (state.thread_index() == 0) {
    silence_log();
    vtparamgen_host_property_clear();
    vtparamgen_host_property_set("vendor.zav.vcodeccap.minfsp", "15");
  }
  char value[VTPARAMGEN_PROP_VALUE_MAX];
  for (auto _ : state) {
    benchmark::DoNotOptimize(property_get("vendor.zav.vcodeccap.minfsp", value, "10"));
    benchmark::ClobberMemory();
  }
  if (state.thread_index() == 0) vtparamgen_host_property_clear();
}

// The same in a store of 24,000 names of 40 bytes that agree in their first, middle and last
// eight bytes (a family of properties that differ in two words), the one read among them.
void property_read_among_alike(benchmark::State& state) {
  pin(state);
  silence_log();
  vtparamgen_host_property_clear();
  std::string text;
  char name[64];
  for (int i = 0; i < 24000; ++i) {
    std::snprintf(name, sizeof name, "vendor.x%08d.middle.%08dlast.one", i, 24000 - i);
    text += name;
    text += "=15\n";
  }
  vtparamgen_host_property_set_text(text.data(), text.size(), nullptr, nullptr, nullptr, nullptr,
                                    0);
  std::snprintf(name, sizeof name, "vendor.x%08d.middle.%08dlast.one", 12000, 12000);
  char value[VTPARAMGEN_PROP_VALUE_MAX];
  for (auto _ : state) {
    benchmark::DoNotOptimize(property_get(name, value, "10"));
    benchmark::ClobberMemory();
  }
  vtparamgen_host_property_clear();
}

void add_property_rows() {
  benchmark::RegisterBenchmark(register_row("Properties/property_get", "lib").c_str(),
                               property_read)
      ->ThreadRange(1, 8)
      ->ThreadPerCpu()
      ->UseRealTime();
  benchmark::RegisterBenchmark(register_row("Properties/property_get", "among_24000_alike").c_str(),
                               property_read_among_alike);
}

// --- The tables after the run ----------------------------------------------------------------

std::string base_name(const std::string& run_name) {
  std::string n = run_name;
  for (const char* suffix : {"/real_time", "/threads:"}) {
    const size_t at = n.find(suffix);
    if (at != std::string::npos) n = n.substr(0, at);
  }
  return n;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The SPS rows of a size the writers do not keep ready (see units.h).
bool composed(const std::string& unit) {
  return unit.find("1366x768") != std::string::npos;
}

class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& r : runs) {
      if (r.error_occurred) {
        shown.push_back(r);
        continue;
      }
      if (r.run_type == Run::RT_Iteration && r.counters.count("lib") != 0) {
        // A paired row: the library, its floors and the ratios of this repetition.
        std::string unit = base_name(r.run_name.str());
        unit = unit.substr(0, unit.rfind("/paired"));
        for (const char* c : {"lib", "floor", "floor_log", "x_floor", "x_floor_log"}) {
          const auto it = r.counters.find(c);
          if (it != r.counters.end()) samples_[{unit + "/" + c, 1}].ns.push_back(it->second.value);
        }
        if (r.repetitions <= 1) shown.push_back(r);
      } else if (r.run_type == Run::RT_Iteration) {
        const double ns =
            r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMicrosecond ? 1000 : 1);
        Sample& s = samples_[{base_name(r.run_name.str()), static_cast<int>(r.threads)}];
        s.ns.push_back(ns);
        if (!r.report_label.empty()) s.label = r.report_label;
        if (r.repetitions <= 1) shown.push_back(r);
      } else if (r.aggregate_name == "median") {
        shown.push_back(r);
      }
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    print_units();
    print_others();
    print_scaling();
  }

 private:
  struct Sample {
    std::vector<double> ns;
    std::string label;
  };
  std::map<std::pair<std::string, int>, Sample> samples_;

  double get(const std::string& unit, const std::string& role, int threads = 1) const {
    const auto it = samples_.find({unit + "/" + role, threads});
    return it == samples_.end() || it->second.ns.empty() ? 0 : median(it->second.ns);
  }
  size_t reps(const std::string& unit, const std::string& role) const {
    const auto it = samples_.find({unit + "/" + role, 1});
    return it == samples_.end() ? 0 : it->second.ns.size();
  }

  void print_units() const {
    std::printf(
        "\nMedians of interleaved repetitions, ns per call, log silenced; floor: the unit stored "
        "by a function of the writer's signature in its own shared object; floor+log: the same "
        "with the SPS writers' log question.\n");
    std::printf("%-28s %8s %8s %9s %8s %10s %9s %9s  %s\n", "unit", "library", "floor", "floor+log",
                "x floor", "x fl+log", "GStreamer", "+NAL pass", "reps");
    std::vector<std::string> units;
    for (const auto& [name, info] : g_rows) {
      if (info.role == "paired") {
        units.push_back(info.unit);
      }
    }
    // SPS rows first, in the order of units.h; then the fixed units.
    auto order = [](const std::string& u) { return u.find("_SPS") != std::string::npos ? 0 : 1; };
    std::stable_sort(units.begin(), units.end(), [&](const std::string& a, const std::string& b) {
      return order(a) < order(b);
    });
    for (const std::string& u : units) {
      if (reps(u, "lib") == 0) continue;
      const double lib = get(u, "lib"), fl = get(u, "floor"), fll = get(u, "floor_log");
      const double gst = get(u, "gst"), gst_nal = get(u, "gst_nal");
      std::printf("%-28s %8.2f %8.2f", u.c_str(), lib, fl);
      fll > 0 ? std::printf(" %9.2f", fll) : std::printf(" %9s", "");
      std::printf(" %8.2f", fl > 0 ? get(u, "x_floor") : 0.0);
      fll > 0 ? std::printf(" %10.2f", get(u, "x_floor_log")) : std::printf(" %10s", "");
      gst > 0 ? std::printf(" %9.1f", gst) : std::printf(" %9s", "");
      gst_nal > 0 ? std::printf(" %9.1f", gst_nal) : std::printf(" %9s", "");
      std::printf("  %zu%s\n", reps(u, "lib"), composed(u) ? "  (no call size: composed)" : "");
    }
    // The targets.
    double worst_sps = 0, worst_fixed = 0, worst_prim = 0;
    for (const std::string& u : units) {
      if (composed(u)) continue;  // the targets are for the call sizes
      if (u.find("_SPS") != std::string::npos) {
        worst_sps = std::max(worst_sps, get(u, "x_floor_log"));
      } else {
        worst_fixed = std::max(worst_fixed, get(u, "x_floor"));
      }
    }
    const double pps_floor = get("H264_PPS", "floor");
    for (const char* p : {"enc_putbits", "enc_unsigned_exp_golomb", "enc_log2ceil"}) {
      const double lib = get(std::string("Primitives/") + p, "lib");
      if (pps_floor > 0) worst_prim = std::max(worst_prim, lib / pps_floor);
    }
    auto verdict = [](double worst, double limit) {
      return worst == 0 ? "no rows" : worst <= limit ? "met" : "not met";
    };
    std::printf(
        "targets: SPS writers <= 2x floor+log: worst %.2f (%s); fixed units <= 1.5x "
        "floor: worst %.2f (%s); primitives <= 2x floor (the H264_PPS floor): worst "
        "%.2f (%s)\n",
        worst_sps, verdict(worst_sps, 2), worst_fixed, verdict(worst_fixed, 1.5), worst_prim,
        verdict(worst_prim, 2));
  }

  void print_others() const {
    const double pps_floor = get("H264_PPS", "floor");
    const double sps_floor_log = get("H264_SPS/Baseline_640x480", "floor_log");
    std::printf("\n%-48s %9s %9s\n", "other rows (one thread)", "ns/call", "x floor");
    for (const auto& [name, info] : g_rows) {
      const bool unit_row = info.unit.rfind("H264_", 0) == 0 || info.unit.rfind("HEVC_", 0) == 0;
      if (unit_row && info.role != "log_captured") continue;
      const double ns = get(info.unit, info.role);
      if (ns <= 0) continue;
      // Rows that ask the log are set against floor+log, the others against the bare floor.
      const bool asks_log = info.unit.rfind("Companions/", 0) == 0 ||
                            info.unit.rfind("Mappings/", 0) == 0 || info.role == "log_captured";
      const double f = asks_log ? sps_floor_log : pps_floor;
      std::printf("%-48s %9.2f %9.2f%s\n", name.c_str(), ns, f > 0 ? ns / f : 0.0,
                  asks_log ? " (x floor+log)" : "");
    }
  }

  void print_scaling() const {
    std::printf("\n%-42s %7s %9s %9s %12s %10s\n", "thread scaling (real time per call)", "threads",
                "ns/call", "scaling", "floor scales", "of floor's");
    // Each writer against its own floor, the other rows against the H.264 SPS floor.
    auto floor_of = [](const std::string& name) {
      const size_t at = name.rfind("/lib_threads");
      return at != std::string::npos ? name.substr(0, at) + "/floor_threads"
                                     : std::string("H264_SPS/Baseline_640x480/floor_threads");
    };
    for (const auto& [key, sample] : samples_) {
      if (key.second != 1) continue;
      bool scaled = false;
      for (const auto& [k2, s2] : samples_) {
        if (k2.first == key.first && k2.second > 1) scaled = true;
      }
      if (!scaled) continue;
      const double single = median(sample.ns);
      std::printf("%-42s %7d %9.2f %8.0f%% %12s\n", key.first.c_str(), 1, single, 100.0, "");
      for (const auto& [k2, s2] : samples_) {
        if (k2.first != key.first || k2.second == 1) continue;
        const double ns = median(s2.ns);
        // Throughput with N threads against N times the single-thread throughput.
        const double scaling = single / (ns * k2.second);
        double floor_scaling = 0;
        const auto f1 = samples_.find({floor_of(key.first), 1});
        const auto fn = samples_.find({floor_of(key.first), k2.second});
        if (f1 != samples_.end() && fn != samples_.end()) {
          floor_scaling = median(f1->second.ns) / (median(fn->second.ns) * k2.second);
        }
        std::printf("%-42s %7d %9.2f %8.0f%% %11.0f%% %9.0f%%\n", "", k2.second, ns, scaling * 100,
                    floor_scaling * 100, floor_scaling > 0 ? 100 * scaling / floor_scaling : 0.0);
      }
    }
    std::printf("(%ld CPUs online; ", sysconf(_SC_NPROCESSORS_ONLN));
    if (g_cpus.empty()) {
      std::printf("not pinned)\n");
    } else {
      std::printf("main thread pinned to CPU %d, thread i of a row to the i-th CPU after it)\n",
                  g_cpus[0]);
    }
  }
};

// Our options, taken out of argv before Google Benchmark reads it:
//   --vtpg_cpu=N               the CPU of the main thread (default: the quietest one allowed)
//   --vtpg_read_cost_ns=A,B,.. the property read costs of the adaptation rows (default 100,300)
int take_options(int argc, char** argv, int* cpu) {
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--vtpg_cpu=", 0) == 0) {
      *cpu = std::atoi(a.c_str() + 11);
    } else if (a.rfind("--vtpg_read_cost_ns=", 0) == 0) {
      g_read_costs_ns.clear();
      const char* p = a.c_str() + 20;
      while (*p) {
        const int v = std::atoi(p);
        if (v > 0) g_read_costs_ns.push_back(v);
        while (*p && *p != ',') ++p;
        if (*p == ',') ++p;
      }
    } else {
      argv[out++] = argv[i];
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int cpu = -1;
  argc = take_options(argc, argv, &cpu);
  // Defaults of the full run, before the caller's own flags (which win).
  std::vector<char*> args = {argv[0]};
  char reps[] = "--benchmark_repetitions=31";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char min_time[] = "--benchmark_min_time=0.02";
  args.push_back(reps);
  args.push_back(interleave);
  args.push_back(min_time);
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());

  setup_pinning(cpu);
  calibrate_ticks();
  silence_log();
  VTPG_BENCH_H264_SPS(VTPG_H264_ROWS)
  VTPG_BENCH_HEVC_SPS(VTPG_HEVC_ROWS)
  VTPG_BENCH_H264_SPS_COMPOSED(VTPG_H264_ROWS)
  VTPG_BENCH_HEVC_SPS_COMPOSED(VTPG_HEVC_ROWS)
  add_fixed_rows();
  add_primitive_rows();
  add_adaptation_rows();
  add_property_rows();

  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
