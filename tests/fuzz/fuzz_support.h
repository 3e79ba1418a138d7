// Shared by the fuzz targets: a checked abort, a silenced log, and an output buffer with a
// guard region that proves where a writer stopped.
#ifndef VTPARAMGEN_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define VTPARAMGEN_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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
