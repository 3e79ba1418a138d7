// emulation_prevention_three_byte: inside a NAL unit, the bytes 00 00 may not be followed by a
// byte of 00 to 03 (it would read as a start code or an escape). An 03 is inserted after every
// such 00 00, as H.264 7.4.1 and HEVC 7.4.2 require.
#ifndef VTPARAMGEN_BITSTREAM_EMULATION_PREVENTION_H_
#define VTPARAMGEN_BITSTREAM_EMULATION_PREVENTION_H_

#include <stdint.h>
#include <string.h>

namespace vtpg {

// Whether bytes[0, n) hold a zero byte, eight bytes at a time. Per byte, (b & 7f) + 7f has its
// top bit set unless b & 7f is 0, so no carry crosses a byte and nothing wraps.
inline bool has_zero_byte(const uint8_t* bytes, uint32_t n) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr uint64_t kTop = 0x8080808080808080ull;
  auto zero_in = [&](uint32_t at) {
    uint64_t x;
    memcpy(&x, bytes + at, sizeof x);
    return (~(((x & kLow7) + kLow7) | x) & kTop) != 0;
  };
  if (n < 8) {
    for (uint32_t i = 0; i < n; ++i) {
      if (bytes[i] == 0) return true;
    }
    return false;
  }
  for (uint32_t i = 0; i + 8 < n; i += 8) {
    if (zero_in(i)) return true;
  }
  return zero_in(n - 8);  // the last eight bytes, overlapping the words before
}

// Escapes unit[begin, size) in place and returns the new size. The buffer must have room for the
// inserted bytes. Units that need no escape are only read.
inline uint32_t insert_emulation_prevention(uint8_t* unit, uint32_t size, uint32_t begin) {
  if (!has_zero_byte(unit + begin, size - begin)) return size;  // the usual case
  uint32_t zeros = 0;
  for (uint32_t i = begin; i < size; ++i) {
    if (zeros >= 2 && unit[i] <= 3) {
      memmove(unit + i + 1, unit + i, size - i);
      unit[i] = 3;  // emulation_prevention_three_byte
      ++size;
      zeros = 0;
      continue;
    }
    zeros = (unit[i] == 0) ? zeros + 1 : 0;
  }
  return size;
}

}  // namespace vtpg

#endif  // VTPARAMGEN_BITSTREAM_EMULATION_PREVENTION_H_
