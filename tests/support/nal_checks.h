// Checks of a NAL unit's bytes against the start-code emulation rules (H.264 7.4.1, HEVC 7.4.2).
#ifndef VTPARAMGEN_TESTS_SUPPORT_NAL_CHECKS_H_
#define VTPARAMGEN_TESTS_SUPPORT_NAL_CHECKS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vtptest {

// Byte positions i from `from` on where unit[i..i+2] is 00 00 0x with x <= 3: what an RBSP must
// not hold unescaped, and what an escaped unit holds only as 00 00 03.
inline std::vector<size_t> zero_pairs(const std::vector<uint8_t>& u, size_t from = 4) {
  std::vector<size_t> at;
  for (size_t i = from; i + 2 < u.size(); ++i) {
    if (u[i] == 0 && u[i + 1] == 0 && u[i + 2] <= 3) at.push_back(i);
  }
  return at;
}

// No 00 00 00/01/02 after the header (byte 5 on); each 00 00 03 is an escape followed by a byte
// of 00 to 03; the unit does not end in 00.
inline bool valid_escapes(const std::vector<uint8_t>& u) {
  int zeros = 0;
  for (size_t i = 5; i < u.size(); ++i) {
    if (zeros >= 2) {
      if (u[i] <= 2) return false;
      if (u[i] == 3) {
        if (i + 1 < u.size() && u[i + 1] > 3) return false;
        zeros = 0;
        continue;
      }
    }
    zeros = u[i] == 0 ? zeros + 1 : 0;
  }
  return u.back() != 0;
}

}  // namespace vtptest

#endif  // VTPARAMGEN_TESTS_SUPPORT_NAL_CHECKS_H_
