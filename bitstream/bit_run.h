// Units and tails ready at compile time, and the store of a head word and a ready tail. The SPS
// writers compose what varies (the size codes) in one 64-bit head and take what only depends on
// a few values (the crop or conformance window codes and the constant fields after them) from
// tables built here, made ready for each bit position the head can end on; for the common call
// sizes they keep the whole bit-coded part ready. Every store is a whole 64-bit word, none
// reaches past the unit, and bytes written twice get the same value both times.
#ifndef VTPARAMGEN_BITSTREAM_BIT_RUN_H_
#define VTPARAMGEN_BITSTREAM_BIT_RUN_H_

#include <stdint.h>

#include "bitstream/bit_string.h"
#include "bitstream/word_store.h"

namespace vtpg {

// Bits laid down most significant first from bit 0 of `bytes`, at compile time: the same fields,
// the same bytes as the bit writer gives.
struct UnitBits {
  uint8_t bytes[48] = {};
  uint32_t size = 0;  // bits

  constexpr void u(uint32_t n, uint64_t value) {
    for (uint32_t i = n; i-- > 0;) {
      if (((value >> i) & 1u) != 0) bytes[size / 8] |= static_cast<uint8_t>(0x80u >> (size % 8));
      ++size;
    }
  }
  constexpr void flag(bool f) { u(1, f ? 1u : 0u); }
  constexpr void ue(uint32_t v) {
    BitString code;
    code.ue(v);
    put(code);
  }
  constexpr void put(const BitString& s) { u(s.size(), s.bits()); }
  constexpr void put(const UnitBits& r) {
    for (uint32_t i = 0; i < r.size; ++i) u(1, (uint32_t{r.bytes[i / 8]} >> (7u - i % 8u)) & 1u);
  }
  constexpr uint32_t byte_size() const { return (size + 7) / 8; }
  // Bytes at .. at + 7 as one word, most significant first.
  constexpr uint64_t word(uint32_t at) const {
    uint64_t w = 0;
    for (uint32_t i = 0; i < 8; ++i) w = (w << 8) | bytes[at + i];
    return w;
  }
};

// A run that ends a unit, ready to follow a head whose last byte holds k of its bits (0 to 7):
// the run moved k bits into its first byte, as the whole bytes it then spans.
struct ReadyTail {
  uint64_t first8;  // its first eight bytes (the top k bits 0, where the head's last bits go)
  uint64_t last8;   // its last eight bytes, when it spans eight or more
  uint32_t bytes;   // the bytes it spans: (k + size + 7) / 8
};

constexpr ReadyTail ready_tail(const UnitBits& run, uint32_t k) {
  UnitBits moved;
  moved.size = k;
  moved.put(run);
  const uint32_t bytes = moved.byte_size();
  return {moved.word(0), bytes >= 8 ? moved.word(bytes - 8) : 0, bytes};
}

// Stores a head of p bits (1 to 64, left-aligned in `head`, zero below) and then the tail made
// ready for k = p % 8, as whole bytes from `at`; returns their count m, which must be at least 8.
// Writes bytes at[0, m), nothing else: the head word first, then the tail's words, the last one
// ending exactly on byte m - 1.
inline uint32_t store_head_tail(uint8_t* at, uint64_t head, uint32_t p, const ReadyTail& tail) {
  const uint32_t q = p / 8u;  // the byte where the head ends and the tail begins
  const uint32_t m = q + tail.bytes;
  store_be64(at, head);
  if (tail.bytes >= 8) {
    const uint64_t partial = q < 8 ? (head >> (56u - 8u * q)) & 0xFFu : 0;
    store_be64(at + q, tail.first8 | partial << 56);
    if (tail.bytes > 8) store_be64(at + m - 8, tail.last8);  // (it holds no bit of the head)
  } else {
    // A tail of fewer than eight bytes: one word ending the unit, led by the head's last bytes.
    const uint32_t skip = 8u * (m - 8u);  // bits of the head before that word
    const uint64_t lead = (head & (~uint64_t{0} >> skip)) << skip;
    store_be64(at + m - 8, lead | tail.first8 >> (8u * (8u - tail.bytes)));
  }
  return m;
}

}  // namespace vtpg

#endif  // VTPARAMGEN_BITSTREAM_BIT_RUN_H_
