// enc_putbits, enc_unsigned_exp_golomb and enc_log2ceil on any arguments; written fields and
// ue(v) codes are read back bit by bit as a decoder reads them.
#include <climits>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_silence_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int value = in.ConsumeIntegral<int>();
  const int length = in.ConsumeIntegralInRange<int>(-4, 40);
  // Cursors near the buffer, plus the extreme ones (which must write nothing).
  int cursor = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(0, 200)
                                : in.PickValueInArray({-1, INT_MIN, INT_MAX, INT_MAX - 7});
  const uint8_t fill = in.ConsumeIntegral<uint8_t>();
  std::vector<uint8_t> buf(40, fill);
  const int start = cursor;
  // Out of contract: nothing may be written (and no byte addressed).
  const bool valid = start >= 0 && length >= 0 && length <= 32 && start <= INT_MAX - length;
  // An in-contract cursor beyond the small buffer would write past it: not a case to try.
  if (valid && start > 160) return 0;
  // The bits after the cursor in its byte are 0, as a writer leaves them (new bits are OR-ed).
  if (valid) buf[static_cast<size_t>(start) / 8] &= static_cast<uint8_t>(0xFF00u >> (start % 8));
  const std::vector<uint8_t> before = buf;
  enc_putbits(buf.data(), &cursor, value, length);
  if (valid) {
    FUZZ_CHECK(cursor == start + length);
    // Only the bytes from the cursor's byte up to the byte after the field change, and bits
    // before the cursor in its byte are kept.
    const size_t first = static_cast<size_t>(start) / 8;
    const size_t last = static_cast<size_t>(start + length) / 8;  // may be the byte after
    for (size_t i = 0; i < buf.size(); ++i) {
      if (i < first || i > last) FUZZ_CHECK(buf[i] == before[i]);
    }
    const unsigned keep = static_cast<unsigned>(start) % 8;
    const uint8_t mask = static_cast<uint8_t>(0xFF00u >> keep);
    if (keep != 0) FUZZ_CHECK((buf[first] & mask) == (before[first] & mask));
    // A value of the contract (0 <= value < 2^length) reads back, most significant bit first.
    if (value >= 0 && (length == 32 || value < (int64_t{1} << length))) {
      BitReader br(buf.data(), buf.size() * 8, static_cast<size_t>(start));
      FUZZ_CHECK(br.u(static_cast<unsigned>(length)) == static_cast<uint64_t>(value));
    }
  } else {
    FUZZ_CHECK(cursor == start);
    FUZZ_CHECK(buf == before);
  }

  int ue_length = -1, code = -1;
  enc_unsigned_exp_golomb(value, &ue_length, &code);
  FUZZ_CHECK(ue_length >= 1 && ue_length <= 33 && ue_length % 2 == 1);
  const int m = (ue_length - 1) / 2;
  FUZZ_CHECK(code >= (1 << m) && code < (2 << m));  // the marker bit, then m bits
  if (value >= 0 && value <= 131070) {
    FUZZ_CHECK(code == value + 1);
    // Written as a writer writes it (a 33-bit code as its leading zero and 32 bits), the code
    // decodes to the value.
    std::vector<uint8_t> coded(8, 0);
    int at = in.ConsumeIntegralInRange<int>(0, 16);
    const int from = at;
    if (ue_length > 32) {
      enc_putbits(coded.data(), &at, 0, 1);
      enc_putbits(coded.data(), &at, code, 32);
    } else {
      enc_putbits(coded.data(), &at, code, ue_length);
    }
    FUZZ_CHECK(at == from + ue_length);
    BitReader br(coded.data(), static_cast<size_t>(at), static_cast<size_t>(from));
    FUZZ_CHECK(br.ue() == static_cast<uint64_t>(value) && br.ok() &&
               br.position() == static_cast<size_t>(at));
  }

  const int k = enc_log2ceil(value);
  if (value < 2) {
    FUZZ_CHECK(k == 1);
  } else {
    FUZZ_CHECK(k >= 1 && k <= 31);
    FUZZ_CHECK((int64_t{1} << k) >= value && (int64_t{1} << (k - 1)) < value);
  }
  return 0;
}
