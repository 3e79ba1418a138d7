// The bit writer under every bit-coded parameter set: u(n), ue(v), flags and the RBSP stop bit,
// laid down most significant bit first through a 64-bit accumulator that is flushed in whole
// bytes. Its bytes are exactly those of enc_putbits for the same fields:
//   - the bits of the first byte before the start position are kept, the rest of it is cleared;
//   - every later byte is stored whole, so the bits after the last field up to the end of its
//     byte are 0;
//   - no byte after the one holding the last bit is touched.
#ifndef VTPARAMGEN_BITSTREAM_BIT_WRITER_H_
#define VTPARAMGEN_BITSTREAM_BIT_WRITER_H_

#include <stdint.h>

#include "bitstream/bit_string.h"
#include "bitstream/word_store.h"

namespace vtpg {

class BitWriter {
 public:
  // Starts at bit `bit_pos` of `buffer` (bit n lives in byte n / 8 at weight 0x80 >> n % 8).
  BitWriter(uint8_t* buffer, uint32_t bit_pos)
      : buf_(buffer), byte_(bit_pos >> 3), pending_(bit_pos & 7u) {
    if (pending_ != 0) acc_ = uint32_t{buf_[byte_]} >> (8u - pending_);
  }

  // u(n): the n low bits of `value`, n at most 32; `value` must fit in n bits.
  void u(uint32_t n, uint32_t value) {
    acc_ = (acc_ << n) | value;  // acc_ holds fewer than 32 bits: none is shifted out
    pending_ += n;
    if (pending_ >= 32) {
      pending_ -= 32;
      store_be32(buf_ + byte_, static_cast<uint32_t>(acc_ >> pending_));
      byte_ += 4;
      acc_ &= (uint64_t{1} << pending_) - 1u;  // keep only the bits not stored yet
    }
  }

  void flag(bool f) { u(1, f ? 1u : 0u); }

  // ue(v) for v up to 2^32 - 2: M zero bits, then the M + 1 bits of v + 1 (one field of
  // 2M + 1 bits while that fits 32 bits).
  void ue(uint32_t v) {
    const uint32_t code = v + 1u;
    const uint32_t m = 31u - static_cast<uint32_t>(__builtin_clz(code));
    if (m < 16) {
      u(2u * m + 1u, code);
    } else {
      u(m, 0);
      u(m + 1u, code);
    }
  }

  // Appends a run assembled beforehand.
  void put(const BitString& s) {
    if (s.size() > 32) {
      u(s.size() - 32u, static_cast<uint32_t>(s.bits() >> 32));
      u(32, static_cast<uint32_t>(s.bits() & 0xFFFFFFFFu));
    } else {
      u(s.size(), static_cast<uint32_t>(s.bits()));
    }
  }

  // rbsp_stop_one_bit; the rbsp_alignment_zero_bits are the zero bits that flush() leaves.
  void rbsp_stop_one_bit() { u(1, 1); }

  // Stores the pending bits (the last byte zero-padded) and returns the bit position reached.
  uint32_t flush() {
    while (pending_ >= 8) {
      pending_ -= 8;
      buf_[byte_++] = static_cast<uint8_t>(acc_ >> pending_);
    }
    if (pending_ != 0) {
      const uint64_t rest = acc_ & ((uint64_t{1} << pending_) - 1u);
      buf_[byte_] = static_cast<uint8_t>(rest << (8u - pending_));
    }
    return byte_ * 8u + pending_;
  }

 private:
  uint8_t* const buf_;
  uint32_t byte_;     // next byte to store
  uint32_t pending_;  // bits in acc_ not stored yet; below 32 between calls
  uint64_t acc_ = 0;
};

}  // namespace vtpg

#endif  // VTPARAMGEN_BITSTREAM_BIT_WRITER_H_
