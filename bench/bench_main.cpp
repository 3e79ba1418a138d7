// Cost of every exported function, against the floor of a plain copy of the same bytes through
// a function call. Run: ./build/default/bench/vtparamgen_bench (see bench/README.md).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "vtparamgen.h"
#include "vtparamgen_host.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes hex(const char* text) {
  Bytes out;
  unsigned v;
  int n;
  while (std::sscanf(text, "%2x%n", &v, &n) == 1) {
    out.push_back(static_cast<uint8_t>(v));
    text += n;
    while (*text == ' ') ++text;
  }
  return out;
}

const Bytes kSpsBaseline = hex("00 00 00 01 67 42 c0 1f 8d 8d 40 50 1e d3 50 50 20 20 78 44 22 9c");
const Bytes kSpsHigh =
    hex("00 00 00 01 67 64 0c 28 ac 1b 1a 80 78 02 27 e5 9a 82 81 01 03 c2 21 14 e0");
const Bytes kPpsCavlc = hex("00 00 00 01 68 ca 43 c8");
const Bytes kVps =
    hex("00 00 00 01 40 01 0c 01 ff ff 01 60 00 00 03 00 00 03 00 00 03 00 00 03 00 5d ac 09");
const Bytes kHevcSps720 =
    hex("00 00 00 01 42 01 01 01 60 00 00 03 00 00 03 00 00 03 00 00 03 00 5d a0 02 80 80 2d 1f e5 "
        "ad 24 94 92 ec 80");
const Bytes kHevcSps1080 =
    hex("00 00 00 01 42 01 01 01 60 00 00 03 00 00 03 00 00 03 00 00 03 00 7b a0 03 c0 80 11 07 cb "
        "96 b4 92 52 4b b2");
const Bytes kHevcPps = hex("00 00 00 01 44 01 c1 73 c0 ec 21");

// The log as it is silenced on the device's media path, or captured (formatted, then dropped).
void discard_line(int, const char*, const char*, void*) {}
void silence_log() {
  vtparamgen_host_set_log_hook(nullptr, nullptr);
  vtparamgen_host_set_log_filter("*:s");
}
void capture_log() {
  vtparamgen_host_set_log_hook(discard_line, nullptr);
}

struct Out {
  uint8_t bytes[64];
  __VENC_DRV_PARAM_BS_BUF_T bs{};
  Out() { bs.buffer = bytes; }
};

// A writer benchmark checks its unit once, so that a fast wrong writer cannot pass.
template <typename Write>
void run_writer(benchmark::State& state, const Bytes& expected, Write write, bool captured) {
  captured ? capture_log() : silence_log();
  Out out;
  int size = 0;
  write(&out.bs, &size);
  if (static_cast<size_t>(size) != expected.size() ||
      std::memcmp(out.bytes, expected.data(), expected.size()) != 0) {
    state.SkipWithError("the writer's unit is not the expected one");
    return;
  }
  for (auto _ : state) {
    write(&out.bs, &size);
    benchmark::DoNotOptimize(out.bytes);
    benchmark::DoNotOptimize(size);
    benchmark::ClobberMemory();
  }
  silence_log();
}

// The floor: the finished bytes copied through a call that the compiler cannot inline.
__attribute__((noinline)) void copy_unit(const uint8_t* from, size_t n, uint8_t* to, int* size) {
  std::memcpy(to, from, n);
  *size = static_cast<int>(n);
}

void BM_CopyFloor(benchmark::State& state) {
  Out out;
  int size = 0;
  for (auto _ : state) {
    copy_unit(kSpsBaseline.data(), kSpsBaseline.size(), out.bytes, &size);
    benchmark::DoNotOptimize(out.bytes);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyFloor);
BENCHMARK(BM_CopyFloor)->ThreadRange(2, 8)->UseRealTime();
BENCHMARK(BM_CopyFloor)->ThreadPerCpu()->UseRealTime();

#define WRITER_BENCH(name, expected, call)                                                 \
  void BM_##name(benchmark::State& state) {                                                \
    run_writer(                                                                            \
        state, expected, [](__VENC_DRV_PARAM_BS_BUF_T* bs, int* size) { call; },           \
        state.range(0) != 0);                                                              \
  }                                                                                        \
  BENCHMARK(BM_##name)->Arg(0)->ArgName("log_captured");                                   \
  BENCHMARK(BM_##name)->Arg(1)->ArgName("log_captured");                                   \
  BENCHMARK(BM_##name)->Arg(0)->ArgName("log_captured")->ThreadRange(2, 8)->UseRealTime(); \
  BENCHMARK(BM_##name)->Arg(0)->ArgName("log_captured")->ThreadPerCpu()->UseRealTime();

WRITER_BENCH(H264_SPS_Baseline_640x480, kSpsBaseline,
             H264_EncodeSPS_SW(VENC_DRV_H264_VIDEO_PROFILE_BASELINE, VENC_DRV_VIDEO_LEVEL_3_1, 640,
                               480, 0, bs, size))
WRITER_BENCH(H264_SPS_High_1920x1080, kSpsHigh,
             H264_EncodeSPS_SW(VENC_DRV_H264_VIDEO_PROFILE_HIGH, VENC_DRV_VIDEO_LEVEL_4, 1920, 1080,
                               0, bs, size))
WRITER_BENCH(H264_PPS, kPpsCavlc, H264_EncodePPS_SW(VENC_DRV_H264_VIDEO_PROFILE_BASELINE, bs, size))
WRITER_BENCH(HEVC_VPS, kVps, HEVC_EncodeVPS_SW(VENC_DRV_VIDEO_LEVEL_3_1, bs, size))
WRITER_BENCH(HEVC_SPS_1280x720, kHevcSps720,
             HEVC_EncodeSPS_SW(VENC_DRV_VIDEO_LEVEL_3_1, 1280, 720, 0, bs, size))
WRITER_BENCH(HEVC_SPS_1920x1080, kHevcSps1080,
             HEVC_EncodeSPS_SW(VENC_DRV_VIDEO_LEVEL_4_1, 1920, 1080, 0, bs, size))
WRITER_BENCH(HEVC_PPS, kHevcPps, HEVC_EncodePPS_SW(bs, size))

void BM_H264_Crop_1920x1080(benchmark::State& state) {
  silence_log();
  uint8_t buf[8] = {};
  for (auto _ : state) {
    int cursor = 3;
    H264_EncodeSPS_SW_Crop(1920, 1080, 0, buf, &cursor);
    benchmark::DoNotOptimize(cursor);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_H264_Crop_1920x1080);

void BM_H264_VUI(benchmark::State& state) {
  silence_log();
  uint8_t buf[16] = {};
  for (auto _ : state) {
    int cursor = 3;
    H264_EncodeSPS_SW_VUI(0, 0, 0, buf, &cursor);
    benchmark::DoNotOptimize(cursor);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_H264_VUI);

void BM_Primitives(benchmark::State& state) {
  uint8_t buf[16] = {};
  int v = 0;
  for (auto _ : state) {
    int cursor = 5, length, code;
    enc_unsigned_exp_golomb(v & 0xFFFF, &length, &code);
    enc_putbits(buf, &cursor, code, length);
    benchmark::DoNotOptimize(enc_log2ceil(v));
    benchmark::DoNotOptimize(buf);
    ++v;
  }
}
BENCHMARK(BM_Primitives);

void BM_Mappings(benchmark::State& state) {
  silence_log();
  unsigned v = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(H264_GetProfile(v % 2 ? 1 : 16));
    benchmark::DoNotOptimize(H264_GetLevel(2 + v % 13, 16));
    benchmark::DoNotOptimize(H264_GetVencDpbSize(31, 640, 480));
    benchmark::DoNotOptimize(HEVC_GetGeneralLevel_idc(v % 2 ? 11 : 22));
    ++v;
  }
}
BENCHMARK(BM_Mappings);

void BM_StepDown(benchmark::State& state) {
  unsigned fps, b = 0;
  for (auto _ : state) {
    getAdaptativeEncodeInfo(100000 + (b++ % 300000), 300000, 30, &fps);
    benchmark::DoNotOptimize(fps);
  }
}
BENCHMARK(BM_StepDown);

// The H.264 entry point reads three properties, fifteen with the tuning switch on.
void BM_H264Adaptation(benchmark::State& state) {
  silence_log();
  vtparamgen_host_property_clear();
  if (state.range(0)) vtparamgen_host_property_set("vendor.venc.adaptiveRes.tunning", "1");
  unsigned out_bitrate, fps, h, w, b = 0;
  for (auto _ : state) {
    getH264AdaptativeEncodeInfo(200000 + (b++ % 600000), &out_bitrate, 300000, 30, &fps, 2, 0, 480,
                                640, &h, &w);
    benchmark::DoNotOptimize(fps);
  }
  vtparamgen_host_property_clear();
}
BENCHMARK(BM_H264Adaptation)->Arg(0)->Arg(1)->ArgName("tuning");

void BM_HEVCAdaptation(benchmark::State& state) {
  silence_log();
  vtparamgen_host_property_clear();
  unsigned out_bitrate, fps, b = 0;
  for (auto _ : state) {
    getHEVCAdaptativeEncodeInfo(200000 + (b++ % 600000), &out_bitrate, 300000, 30, &fps);
    benchmark::DoNotOptimize(fps);
  }
}
BENCHMARK(BM_HEVCAdaptation);

// Prints every result as a ratio to the copy floor of the same run, after the usual table. With
// --benchmark_repetitions=N each benchmark's fastest repetition counts (the least disturbed by
// the rest of the machine).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      const double ns =
          r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMicrosecond ? 1000 : 1);
      const std::string name = r.run_name.str();
      bool seen = false;
      for (Result& old : results_) {
        if (old.name == name) {
          old.ns = ns < old.ns ? ns : old.ns;
          seen = true;
        }
      }
      // With one thread per core the per-call real time divides by the thread count.
      if (!seen) results_.push_back({name, ns, static_cast<int>(r.threads)});
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::map<int, double> floor;           // copy floor per thread count
    std::map<std::string, double> single;  // single-thread time per benchmark
    for (const auto& r : results_) {
      if (r.name.rfind("BM_CopyFloor", 0) == 0) floor[r.threads] = r.ns;
      if (r.threads == 1) single[r.name] = r.ns;
    }
    if (floor.count(1) == 0) return;
    std::printf("\n%-64s %9s %8s %10s\n", "benchmark (per call)", "ns/call", "x copy", "scaling");
    for (const auto& r : results_) {
      const double f = floor.count(r.threads) ? floor[r.threads] : 0.0;
      // Throughput with N threads against N times the single-thread throughput.
      std::string base = r.name.substr(0, r.name.find("/real_time"));
      double scaling = 0;
      if (r.threads > 1 && single.count(base)) scaling = single[base] / (r.ns * r.threads);
      std::printf("%-64s %9.2f %8.2f", r.name.c_str(), r.ns, f > 0 ? r.ns / f : 0.0);
      if (scaling > 0) std::printf(" %9.0f%%", scaling * 100);
      std::printf("\n");
    }
    std::printf(
        "(%ld cores; multi-threaded rows: real time per call over all threads, against the "
        "copy floor with as many threads)\n",
        sysconf(_SC_NPROCESSORS_ONLN));
  }

 private:
  struct Result {
    std::string name;
    double ns;
    int threads;
  };
  std::vector<Result> results_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
