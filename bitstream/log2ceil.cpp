// enc_log2ceil: base-2 logarithm rounded up.
#include <stdint.h>

#include "vtparamgen.h"

int enc_log2ceil(int n) {
  if (n < 2) return 1;
  // A 32-bit unsigned power reaches 2^31, above every int, so the loop ends for every n.
  int k = 0;
  for (uint32_t p = 1; p < static_cast<uint32_t>(n); p <<= 1) ++k;
  return k;
}
