// enc_putbits: append one bit field at a bit cursor.
#include <limits.h>
#include <stdint.h>

#include "vtparamgen.h"

void enc_putbits(unsigned char* buffer, int* cursor, int value, int length) {
  const int pos = *cursor;
  if (pos < 0 || length < 0 || length > 32 || pos > INT_MAX - length) return;

  uint32_t v = static_cast<uint32_t>(value);
  if (length < 32) v &= (1u << length) - 1u;  // only the field's own bits

  unsigned char* p = buffer + (pos >> 3);
  const uint32_t off = static_cast<uint32_t>(pos) & 7u;
  const uint32_t end = off + static_cast<uint32_t>(length);
  if (off == 0) *p = 0;  // entering a fresh byte clears it
  if (end <= 8) {
    *p = static_cast<unsigned char>(*p | static_cast<unsigned char>(v << (8u - end)));
  } else {
    *p = static_cast<unsigned char>(*p | static_cast<unsigned char>(v >> (end - 8u)));
    uint32_t r = end - 8u;  // bits still to place
    ++p;
    while (r >= 8) {
      r -= 8;
      *p++ = static_cast<unsigned char>(v >> r);
    }
    // The rest of the field, or 0 into the byte after a field that ends on a byte boundary.
    *p = static_cast<unsigned char>((v & ((1u << r) - 1u)) << (8u - r));
  }
  *cursor = pos + length;
}
