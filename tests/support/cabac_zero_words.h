// Slices with cabac_zero_words after their trailing bits (H.264 7.3.2.10, H.265 7.3.2.11), for
// the tests of what is copied after a re-coded slice header: each word 0x0000, written 0x000003
// in the NAL unit (H.264 7.4.1, H.265 7.4.2).
#ifndef VTPARAMGEN_TESTS_SUPPORT_CABAC_ZERO_WORDS_H_
#define VTPARAMGEN_TESTS_SUPPORT_CABAC_ZERO_WORDS_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vtptest {

struct ZeroWords {
  std::string stream;          // Annex B, each unit after a four-byte start code
  std::vector<size_t> counts;  // the words after each unit: 1 to 3 after a slice, else none
};

// `units` (NAL units without their start codes) with words after each unit `is_slice` names.
template <typename IsSlice>
ZeroWords with_cabac_zero_words(const std::vector<std::string>& units, IsSlice is_slice) {
  ZeroWords z;
  for (size_t i = 0; i < units.size(); ++i) {
    z.counts.push_back(is_slice(static_cast<unsigned char>(units[i][0])) ? 1 + i % 3 : 0);
    z.stream += std::string("\0\0\0\1", 4) + units[i];
    for (size_t w = 0; w < z.counts.back(); ++w) z.stream.append("\0\0\3", 3);
  }
  return z;
}

// Each unit of `padded` is the one of `plain` followed by its words, as they came.
inline void expect_words_kept(const std::vector<std::string>& plain,
                              const std::vector<std::string>& padded, const ZeroWords& z) {
  ASSERT_EQ(plain.size(), z.counts.size());
  ASSERT_EQ(padded.size(), z.counts.size());
  auto tail = [](const std::string& nal) {
    std::string out;
    for (size_t i = nal.size() > 8 ? nal.size() - 8 : 0; i < nal.size(); ++i) {
      static const char kHex[] = "0123456789abcdef";
      const auto b = static_cast<unsigned char>(nal[i]);
      out += {' ', kHex[b >> 4], kHex[b & 15]};
    }
    return out;
  };
  for (size_t i = 0; i < plain.size(); ++i) {
    std::string expected = plain[i];
    for (size_t w = 0; w < z.counts[i]; ++w) expected.append("\0\0\3", 3);
    EXPECT_TRUE(padded[i] == expected)
        << "unit " << i << " with " << z.counts[i] << " words ends in" << tail(padded[i])
        << ", not in" << tail(expected);
  }
}

}  // namespace vtptest

#endif  // VTPARAMGEN_TESTS_SUPPORT_CABAC_ZERO_WORDS_H_
