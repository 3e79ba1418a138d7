// Whole-word stores in the order of every H.264 and HEVC bitstream: most significant byte first,
// whatever the byte order of the machine that runs the writer. The writers compose 32- and
// 64-bit words in registers and store each in one move; on a little-endian machine the word is
// byte-swapped first, on a big-endian machine it is already in bitstream order.
#ifndef VTPARAMGEN_BITSTREAM_WORD_STORE_H_
#define VTPARAMGEN_BITSTREAM_WORD_STORE_H_

#include <limits.h>
#include <stdint.h>
#include <string.h>

// What the stores assume of the machine: 8-bit bytes, and words laid out either least or most
// significant byte first (not a mixed order).
#if !defined(__BYTE_ORDER__) || !defined(__ORDER_LITTLE_ENDIAN__) || !defined(__ORDER_BIG_ENDIAN__)
#error "the word stores need the compiler's __BYTE_ORDER__ (GCC or clang)"
#endif
static_assert(CHAR_BIT == 8, "the word stores write 8-bit bytes");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ || __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__,
              "the word stores need a little-endian or a big-endian machine");

namespace vtpg {

inline constexpr bool kBigEndianMachine = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// Stores `v` as four bytes, most significant first.
inline void store_be32(uint8_t* at, uint32_t v) {
  if constexpr (!kBigEndianMachine) v = __builtin_bswap32(v);
  memcpy(at, &v, sizeof v);
}

// Stores `v` as eight bytes, most significant first.
inline void store_be64(uint8_t* at, uint64_t v) {
  if constexpr (!kBigEndianMachine) v = __builtin_bswap64(v);
  memcpy(at, &v, sizeof v);
}

}  // namespace vtpg

#endif  // VTPARAMGEN_BITSTREAM_WORD_STORE_H_
