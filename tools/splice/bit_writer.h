// Slice headers re-coded by `splice --rewrite`: an RBSP written bit by bit, bits copied from
// another RBSP, and the NAL unit made of it with emulation prevention redone.
#ifndef VTPARAMGEN_TOOLS_SPLICE_BIT_WRITER_H_
#define VTPARAMGEN_TOOLS_SPLICE_BIT_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vtptool::splice {

// Bit `i` of `rbsp`, most significant bit of each byte first.
inline unsigned bit_at(const std::vector<uint8_t>& rbsp, size_t i) {
  return (unsigned{rbsp[i >> 3]} >> (7 - (i & 7))) & 1u;
}

// An RBSP written bit by bit: u(n), ue(v), se(v) (9.1), and bits copied from another RBSP.
class BitWriter {
 public:
  void bit(unsigned b) {
    if (used_ == 0) bytes_.push_back(0);
    if (b != 0) bytes_.back() = static_cast<uint8_t>(bytes_.back() | (0x80u >> used_));
    used_ = (used_ + 1) & 7u;
  }
  void u(uint64_t v, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) bit(static_cast<unsigned>((v >> i) & 1u));
  }
  void ue(uint64_t v) {
    const uint64_t code = v + 1;
    unsigned len = 0;
    while ((code >> len) > 1) ++len;
    u(0, len);
    u(code, len + 1);
  }
  void se(int64_t v) {
    ue(v > 0 ? static_cast<uint64_t>(2 * v - 1) : static_cast<uint64_t>(-2 * v));
  }
  bool aligned() const { return used_ == 0; }
  // Bits [from, to) of `rbsp`.
  void copy(const std::vector<uint8_t>& rbsp, size_t from, size_t to) {
    size_t i = from;
    while (i < to && !aligned()) {
      bit(bit_at(rbsp, i));
      ++i;
    }
    if ((i & 7) == 0) {
      // Both aligned: whole bytes.
      while (i + 8 <= to) {
        bytes_.push_back(rbsp[i >> 3]);
        i += 8;
      }
    }
    for (; i < to; ++i) bit(bit_at(rbsp, i));
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  unsigned used_ = 0;  // bits of the last byte in use; 0 when whole
};

// The NAL unit: its header bytes, then the RBSP with emulation_prevention_three_byte inserted
// wherever two zero bytes would be followed by a byte of 0 to 3, or would end the unit (7.4.1).
inline std::vector<uint8_t> nal_of(const uint8_t* header, size_t header_bytes,
                                   const std::vector<uint8_t>& rbsp) {
  std::vector<uint8_t> out;
  out.reserve(rbsp.size() + rbsp.size() / 64 + 2 + header_bytes);
  out.insert(out.end(), header, header + header_bytes);
  size_t zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  if (zeros != 0) out.push_back(3);
  return out;
}

}  // namespace vtptool::splice

#endif  // VTPARAMGEN_TOOLS_SPLICE_BIT_WRITER_H_
