// A parameter set written out one syntax element at a time, bit by bit, as the standards'
// descriptors define them (u(n): n bits, most significant first; ue(v): the Exp-Golomb code,
// H.264 9.1 and HEVC 9.2), without any of the library's code: the model that the writers' bytes
// are held to.
#ifndef VTPARAMGEN_TESTS_SUPPORT_BIT_MODEL_H_
#define VTPARAMGEN_TESTS_SUPPORT_BIT_MODEL_H_

#include <cstdint>
#include <vector>

namespace vtptest {

class BitModel {
 public:
  // Starts after whole bytes already written (start code, NAL unit header, fixed fields).
  explicit BitModel(const std::vector<uint8_t>& head = {}) : bytes_(head), bits_(8 * head.size()) {}

  void u(unsigned n, uint64_t value) {
    for (unsigned i = n; i-- > 0;) bit((value >> i) & 1);
  }
  void flag(bool f) { bit(f); }
  // codeNum v: as many 0 bits as v + 1 has bits after its leading 1, then v + 1.
  void ue(uint64_t v) {
    const uint64_t code = v + 1;
    unsigned leading_zeros = 0;
    while ((code >> (leading_zeros + 1)) != 0) ++leading_zeros;
    u(leading_zeros, 0);
    u(leading_zeros + 1, code);
  }
  // rbsp_trailing_bits(): rbsp_stop_one_bit and the rbsp_alignment_zero_bits.
  std::vector<uint8_t> trailing_bits() {
    bit(1);
    while (bits_ % 8 != 0) bit(0);
    return bytes_;
  }

 private:
  void bit(uint64_t b) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() = static_cast<uint8_t>(bytes_.back() | (0x80u >> (bits_ % 8)));
    ++bits_;
  }
  std::vector<uint8_t> bytes_;
  uint64_t bits_;
};

}  // namespace vtptest

#endif  // VTPARAMGEN_TESTS_SUPPORT_BIT_MODEL_H_
