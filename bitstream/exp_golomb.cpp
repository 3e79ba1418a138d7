// enc_unsigned_exp_golomb: the ue(v) code of a value, as (length, code word).
#include <stdint.h>

#include "vtparamgen.h"

void enc_unsigned_exp_golomb(int value, int* length, int* code) {
  // M = floor(log2(value + 1)), at most 16 (the count of halvings stops there); 0 for value 0
  // and for every negative value, whose code is that of 0.
  uint32_t m = 0;
  if (value > 0) {
    const uint32_t t = static_cast<uint32_t>(value) + 1u;  // at most 2^31
    m = 31u - static_cast<uint32_t>(__builtin_clz(t));
    if (m > 16) m = 16;
  }
  *length = static_cast<int>(2 * m + 1);
  const uint32_t top = 1u << m;
  const uint32_t rest = m == 0 ? 0 : (static_cast<uint32_t>(value) + 1u) & (top - 1u);
  *code = static_cast<int>(top | rest);
}
