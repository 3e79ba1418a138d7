// enc_putbits, enc_unsigned_exp_golomb and enc_log2ceil on any arguments.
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
  const std::vector<uint8_t> before = buf;
  const int start = cursor;
  // Out of contract: nothing may be written (and no byte addressed).
  const bool valid = start >= 0 && length >= 0 && length <= 32 && start <= INT_MAX - length;
  // An in-contract cursor beyond the small buffer would write past it: not a case to try.
  if (valid && start > 160) return 0;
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
  } else {
    FUZZ_CHECK(cursor == start);
    FUZZ_CHECK(buf == before);
  }

  int ue_length = -1, code = -1;
  enc_unsigned_exp_golomb(value, &ue_length, &code);
  FUZZ_CHECK(ue_length >= 1 && ue_length <= 33 && ue_length % 2 == 1);
  const int m = (ue_length - 1) / 2;
  FUZZ_CHECK(code >= (1 << m) && code < (2 << m));  // the marker bit, then m bits
  if (value >= 0 && value <= 131070) FUZZ_CHECK(code == value + 1);

  const int k = enc_log2ceil(value);
  if (value < 2) {
    FUZZ_CHECK(k == 1);
  } else {
    FUZZ_CHECK(k >= 1 && k <= 31);
    FUZZ_CHECK((int64_t{1} << k) >= value && (int64_t{1} << (k - 1)) < value);
  }
  return 0;
}
