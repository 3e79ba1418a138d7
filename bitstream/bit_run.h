// A run of syntax elements of up to 128 bits composed in registers, and the store of a whole
// unit's bit-coded part in exact-size 64-bit words. The writers compose what varies (level,
// picture size) in one run and take what only depends on a few values (the crop or conformance
// window codes and the constant fields after them) from tables built at compile time, then lay
// the two down together: three or four stores, no byte written twice with different values and
// none written past the unit.
#ifndef VTPARAMGEN_BITSTREAM_BIT_RUN_H_
#define VTPARAMGEN_BITSTREAM_BIT_RUN_H_

#include <stdint.h>
#include <string.h>

#include "bitstream/bit_string.h"

namespace vtpg {

__extension__ typedef unsigned __int128 uint128;

// Bits most significant first, right-aligned: the last field appended is in the low bits.
class BitRun {
 public:
  // u(n): the n low bits of `value` (which must fit); the run stays within 128 bits.
  constexpr void u(uint32_t n, uint64_t value) {
    bits_ = (bits_ << n) | value;
    size_ += n;
  }
  constexpr void flag(bool f) { u(1, f ? 1u : 0u); }
  // ue(v) for v up to 2^32 - 2: M zero bits and the M + 1 bits of v + 1 are v + 1 in 2M + 1 bits.
  constexpr void ue(uint32_t v) {
    const uint32_t code = v + 1u;
    u(2u * (31u - static_cast<uint32_t>(__builtin_clz(code))) + 1u, code);
  }
  constexpr void put(const BitString& s) { u(s.size(), s.bits()); }

  constexpr uint128 bits() const { return bits_; }
  constexpr uint32_t size() const { return size_; }
  // The same bits moved to the top of 128 (the first bit at weight 2^127); 0 for an empty run.
  constexpr uint128 left_aligned() const { return size_ == 0 ? 0 : bits_ << (128u - size_); }

 private:
  uint128 bits_ = 0;
  uint32_t size_ = 0;
};

// A run kept left-aligned, as the tables hold the parts that end a unit.
struct AlignedRun {
  uint128 bits;  // first bit at weight 2^127, zero below the run
  uint32_t size;
};

constexpr AlignedRun aligned(const BitRun& r) {
  return {r.left_aligned(), r.size()};
}

// A whole unit laid down bit by bit at compile time, for the tables of units ready for the
// common call sizes: the same fields, the same bytes, read back as big-endian words.
struct UnitBits {
  uint8_t bytes[48] = {};
  uint32_t size = 0;  // bits

  constexpr void u(uint32_t n, uint64_t value) {
    for (uint32_t i = n; i-- > 0;) {
      if (((value >> i) & 1u) != 0) bytes[size / 8] |= static_cast<uint8_t>(0x80u >> (size % 8));
      ++size;
    }
  }
  constexpr void put(const BitString& s) { u(s.size(), s.bits()); }
  constexpr void put(const AlignedRun& r) {
    for (uint32_t i = 0; i < r.size; ++i) u(1, static_cast<uint64_t>(r.bits >> (127u - i)) & 1u);
  }
  constexpr uint32_t byte_size() const { return (size + 7) / 8; }
  // Bytes at .. at + 7 as one word, most significant first.
  constexpr uint64_t word(uint32_t at) const {
    uint64_t w = 0;
    for (uint32_t i = 0; i < 8; ++i) w = (w << 8) | bytes[at + i];
    return w;
  }
};

// Stores `v` as eight bytes, most significant first.
inline void store_be64(uint8_t* at, uint64_t v) {
  const uint64_t be = __builtin_bswap64(v);
  memcpy(at, &be, sizeof be);
}

inline uint64_t high64(uint128 v) {
  return static_cast<uint64_t>(v >> 64);
}
inline uint64_t low64(uint128 v) {
  return static_cast<uint64_t>(v & ~uint64_t{0});
}

// Stores the run `head` (1 to 127 bits) followed by `tail` as whole bytes from `at`, the bits
// after the last one up to the end of its byte 0, and returns the byte count m. The two runs
// together hold 57 to 192 bits (m from 8 to 24). Bytes at[0, m) are written, nothing else:
// the last store ends exactly on byte m - 1 and overlaps the one before it with the same bytes.
inline uint32_t store_run(uint8_t* at, const BitRun& head, const AlignedRun& tail) {
  const uint32_t p = head.size();
  // Bits 0..127 and 128..191 of the concatenation.
  const uint128 first = (head.bits() << (128u - p)) | (tail.bits >> p);
  const uint128 spill = (tail.bits & ((uint128{1} << p) - 1u)) << (128u - p);
  const uint64_t w1 = high64(first);
  const uint64_t w2 = low64(first);
  const uint64_t w3 = high64(spill);
  const uint32_t m = (p + tail.size + 7u) / 8u;
  store_be64(at, w1);
  uint64_t last;  // bytes m - 8 .. m - 1
  if (m > 16) {
    store_be64(at + 8, w2);
    last = low64(((uint128{w2} << 64) | w3) >> (8u * (24u - m)));
  } else {
    last = low64(first >> (8u * (16u - m)));
  }
  store_be64(at + m - 8, last);
  return m;
}

// A run that ends a unit, ready to follow a head of any length: the run moved right by the
// head's bits in its last byte (k, 0 to 7), as the whole bytes it then spans.
struct ReadyTail {
  uint64_t first8;  // its first eight bytes (the top k bits 0, where the head's last bits go)
  uint64_t last8;   // its last eight bytes, when it spans eight or more
  uint32_t bytes;   // the bytes it spans: (k + size + 7) / 8
};

constexpr ReadyTail ready_tail(const AlignedRun& run, uint32_t k) {
  const uint128 v = run.bits >> k;
  const uint32_t bytes = (k + run.size + 7u) / 8u;
  const uint64_t last8 =
      bytes >= 8 ? static_cast<uint64_t>((v >> (8u * (16u - bytes))) & ~uint64_t{0}) : 0;
  return {static_cast<uint64_t>(v >> 64), last8, bytes};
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
