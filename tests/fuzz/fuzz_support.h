// Shared by the fuzz targets: a checked abort, a silenced or captured log, a bit reader for
// reading written fields back, a temporary folder of the process's own, and an output buffer
// with a guard region that proves where a writer stopped.
#ifndef VTPARAMGEN_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define VTPARAMGEN_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "vtparamgen.h"
#include "vtparamgen_host.h"

#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

inline void fuzz_silence_log() {
  vtparamgen_host_set_log_filter("*:s");
}

// The log enabled into the capture hook: every line is formatted and kept until taken.
struct FuzzLogLine {
  int prio;
  std::string tag, text;
  bool operator==(const FuzzLogLine& o) const {
    return prio == o.prio && tag == o.tag && text == o.text;
  }
};
inline std::vector<FuzzLogLine>& fuzz_log_lines() {
  static std::vector<FuzzLogLine>* const lines = new std::vector<FuzzLogLine>;
  return *lines;
}
inline void fuzz_capture_log() {
  vtparamgen_host_set_log_hook(
      [](int prio, const char* tag, const char* text, void*) {
        fuzz_log_lines().push_back({prio, tag, text});
      },
      nullptr);
}
inline std::vector<FuzzLogLine> fuzz_take_log() {
  std::vector<FuzzLogLine> out;
  out.swap(fuzz_log_lines());
  return out;
}

// Reads bits from the first bit of a buffer on, as a decoder does: u(n) and ue(v).
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t bits, size_t cursor = 0)
      : data_(data), bits_(bits), pos_(cursor) {}
  bool ok() const { return ok_; }
  size_t position() const { return pos_; }
  uint64_t u(unsigned n) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
      if (pos_ >= bits_) {
        ok_ = false;
        return 0;
      }
      v = v << 1 | ((data_[pos_ / 8] >> (7 - pos_ % 8)) & 1u);
      ++pos_;
    }
    return v;
  }
  uint64_t ue() {
    unsigned zeros = 0;
    while (u(1) == 0) {
      if (!ok_ || ++zeros > 32) {
        ok_ = false;
        return 0;
      }
    }
    return (uint64_t{1} << zeros) - 1 + u(zeros);
  }

 private:
  const uint8_t* data_;
  size_t bits_;
  size_t pos_;
  bool ok_ = true;
};

// A file in a temporary folder of this fuzzer process's own (tests/support/temp_folder.h),
// removed at exit. (A crash leaves it: libFuzzer's own crash handling ends the process;
// scripts/fuzz.sh runs the fuzzers with TMPDIR in a work folder that it removes in every case.)
inline std::string fuzz_temp_path(const char* name) {
  return vtptest::ProcessTempDir::path(vtptest::RemovedAt::kExit) + name;
}

// `room` bytes a writer may use, then a guard region; filled with `fill`.
struct Guarded {
  static constexpr size_t kGuard = 64;
  Guarded(size_t room, uint8_t fill) : bytes(room + kGuard, fill), room_(room), fill_(fill) {
    bs.buffer = bytes.data();
  }
  // Every byte from `from` on (the reported end) still holds the fill.
  bool untouched_from(size_t from) const {
    for (size_t i = from; i < bytes.size(); ++i) {
      if (bytes[i] != fill_) return false;
    }
    return true;
  }
  size_t room() const { return room_; }
  std::vector<uint8_t> bytes;
  __VENC_DRV_PARAM_BS_BUF_T bs{};

 private:
  size_t room_;
  uint8_t fill_;
};

#endif  // VTPARAMGEN_TESTS_FUZZ_FUZZ_SUPPORT_H_
