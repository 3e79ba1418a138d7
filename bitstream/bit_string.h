// A short run of syntax elements, at most 64 bits, assembled in a register: at compile time for
// the runs whose every value is fixed (so that a writer lays them down in one step), at run
// time for short variable runs such as the crop offsets. BitWriter::put appends one.
#ifndef VTPARAMGEN_BITSTREAM_BIT_STRING_H_
#define VTPARAMGEN_BITSTREAM_BIT_STRING_H_

#include <stdint.h>

namespace vtpg {

class BitString {
 public:
  // u(n): the n low bits of `value` (which must fit); the string stays within 64 bits.
  constexpr void u(uint32_t n, uint32_t value) {
    bits_ = (bits_ << n) | value;
    size_ += n;
  }
  constexpr void flag(bool f) { u(1, f ? 1u : 0u); }
  // ue(v) for v up to 65534: M zero bits and the M + 1 bits of v + 1 are v + 1 in 2M + 1 bits.
  constexpr void ue(uint32_t v) {
    const uint32_t code = v + 1u;
    u(2u * (31u - static_cast<uint32_t>(__builtin_clz(code))) + 1u, code);
  }
  // Appends a shorter string; the two stay within 64 bits.
  constexpr void put(const BitString& s) {
    bits_ = (bits_ << s.size_) | s.bits_;
    size_ += s.size_;
  }
  constexpr uint64_t bits() const { return bits_; }
  constexpr uint32_t size() const { return size_; }

 private:
  uint64_t bits_ = 0;
  uint32_t size_ = 0;
};

}  // namespace vtpg

#endif  // VTPARAMGEN_BITSTREAM_BIT_STRING_H_
