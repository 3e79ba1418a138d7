// enc_log2ceil: base-2 logarithm rounded up.
#include <stdint.h>

#include "vtparamgen.h"

int enc_log2ceil(int n) {
  if (n < 2) return 1;
  // The smallest k with 2^k >= n: the bit length of n - 1 (1 to 31 for every int above 1).
  const uint32_t below = static_cast<uint32_t>(n) - 1u;
  return 32 - __builtin_clz(below);
}
