// enc_unsigned_exp_golomb: the ue(v) code of a value, as (length, code word).
#include <stdint.h>

#include "vtparamgen.h"

void enc_unsigned_exp_golomb(int value, int* length, int* code) {
  // M = floor(log2(value + 1)), counted by halving and stopping at 16.
  uint32_t m = 0;
  if (value > 0) {
    for (uint32_t t = static_cast<uint32_t>(value) + 1u; t > 1 && m < 16; t >>= 1) ++m;
  }
  *length = static_cast<int>(2 * m + 1);
  if (m == 0) {
    *code = 1;  // ue(0), and every negative value
    return;
  }
  const uint32_t top = 1u << m;
  *code = static_cast<int>(top | ((static_cast<uint32_t>(value) + 1u) & (top - 1u)));
}
