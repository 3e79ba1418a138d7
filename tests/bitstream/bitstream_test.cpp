// The bit-writing primitives and the internal bit writer that every bit-coded writer uses.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "bitstream/bit_writer.h"
#include "bitstream/emulation_prevention.h"
#include "support/test_support.h"

namespace {

using vtptest::Bytes;
using vtptest::hex;
using vtptest::to_hex;

struct PutbitsCase {
  const char* before;  // bytes from the cursor's byte on; "" = any content
  int cursor;
  int value;
  int length;
  const char* after;
  int cursor_after;
};

// A row prints and is named by its cursor and field: "cursor 7, u(32) 0x12345678",
// "at7_u32_0x12345678".
void PrintTo(const PutbitsCase& c, std::ostream* os) {
  *os << "cursor " << c.cursor << ", u(" << c.length << ") 0x" << std::hex << c.value << std::dec;
}
std::string putbits_name(const testing::TestParamInfo<PutbitsCase>& info) {
  const PutbitsCase& c = info.param;
  return vtptest::format("at%d_u%d_0x%x", c.cursor, c.length, static_cast<unsigned>(c.value));
}

class PutbitsTest : public testing::TestWithParam<PutbitsCase> {};

TEST_P(PutbitsTest, WritesFieldAndAdvancesCursor) {
  const PutbitsCase& c = GetParam();
  const Bytes expected = hex(c.after);
  // "any" content: the result must not depend on it, so try two fills.
  for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
    Bytes buf(8, fill);
    const Bytes before = hex(c.before);
    std::copy(before.begin(), before.end(), buf.begin() + c.cursor / 8);
    int cursor = c.cursor;
    enc_putbits(buf.data(), &cursor, c.value, c.length);
    EXPECT_EQ(to_hex(buf.data() + c.cursor / 8, expected.size()), to_hex(expected))
        << "fill " << int(fill);
    EXPECT_EQ(cursor, c.cursor_after);
    // Nothing past the bytes the rules reach.
    for (size_t i = static_cast<size_t>(c.cursor / 8) + expected.size(); i < buf.size(); ++i)
      EXPECT_EQ(buf[i], fill);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PutbitsTest,
    testing::Values(PutbitsCase{"", 0, 5, 3, "a0", 3}, PutbitsCase{"a0", 3, 1, 2, "a8", 5},
                    PutbitsCase{"", 0, 0, 0, "00", 0}, PutbitsCase{"a0", 3, 0, 0, "a0", 3},
                    PutbitsCase{"80", 1, 0xABCD, 16, "d5 e6 80", 17},
                    PutbitsCase{"", 0, 0xABCD, 16, "ab cd 00", 16},
                    PutbitsCase{"80", 4, 0xABCD, 16, "8a bc d0", 20},
                    PutbitsCase{"fe", 7, 0x12345678, 32, "fe 24 68 ac f0", 39},
                    PutbitsCase{"00", 7, 0x7FFFFFFF, 31, "01 ff ff ff fc", 38},
                    PutbitsCase{"", 0, 0x7FFFFFFF, 32, "7f ff ff ff 00", 32},
                    // A second byte of the buffer: the cursor counts from the buffer's start.
                    PutbitsCase{"12", 8, 1, 1, "80", 9}),
    putbits_name);

TEST(Putbits, OutOfContractArgumentsAreDefined) {
  // Values wider than the field keep only their low bits; bits before the cursor survive.
  Bytes buf = {0xa0, 0x55};
  int cursor = 3;
  enc_putbits(buf.data(), &cursor, 0xFF, 2);  // as 0b11
  EXPECT_EQ(to_hex(buf), "b8 55");
  EXPECT_EQ(cursor, 5);
  enc_putbits(buf.data(), &cursor, -1, 3);  // two's complement, low 3 bits
  EXPECT_EQ(to_hex(buf), "bf 55");
  EXPECT_EQ(cursor, 8);

  // Lengths outside 0..32, negative cursors, and cursors that would pass INT_MAX write nothing.
  const Bytes orig = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc};
  struct Bad {
    int cursor, value, length;
  };
  for (const Bad b : {Bad{0, 1, -1}, Bad{0, 1, 33}, Bad{0, 1, INT_MAX}, Bad{-1, 1, 1},
                      Bad{INT_MIN, 1, 8}, Bad{INT_MAX - 3, 1, 8}}) {
    Bytes copy = orig;
    int c = b.cursor;
    // The buffer pointer stays in bounds: nothing may be written or even addressed.
    enc_putbits(copy.data(), &c, b.value, b.length);
    EXPECT_EQ(copy, orig) << b.cursor << " " << b.length;
    EXPECT_EQ(c, b.cursor);
  }
}

TEST(ExpGolomb, LengthAndCodeWord) {
  struct Case {
    int value, length, code;
  };
  const Case cases[] = {{0, 1, 1},
                        {1, 3, 2},
                        {2, 3, 3},
                        {3, 5, 4},
                        {6, 5, 7},
                        {7, 7, 8},
                        {29, 9, 30},
                        {39, 11, 40},
                        {254, 15, 255},
                        {255, 17, 256},
                        {65534, 31, 0xFFFF},
                        {65535, 33, 0x10000},
                        {131070, 33, 0x1FFFF},
                        // Outside the contract: negative values code as 0; above 131070 the count
                        // of halvings stops at 16 and the low 16 bits of value + 1 remain.
                        {-1, 1, 1},
                        {INT_MIN, 1, 1},
                        {131071, 33, 0x10000},
                        {INT_MAX, 33, 0x10000}};
  for (const Case& c : cases) {
    int length = -7, code = -7;
    enc_unsigned_exp_golomb(c.value, &length, &code);
    EXPECT_EQ(length, c.length) << c.value;
    EXPECT_EQ(code, c.code) << c.value;
  }
}

TEST(ExpGolomb, CodeAppendedInTwoPiecesIsTheUeCode) {
  // 65535 codes as 16 zero bits, a one bit and 16 zero bits: 33 bits in two pieces.
  Bytes buf(6, 0xEE);
  int length, code, cursor = 0;
  enc_unsigned_exp_golomb(65535, &length, &code);
  enc_putbits(buf.data(), &cursor, code >> 16, length - 16);  // 17 bits: 16 zeros and the marker
  enc_putbits(buf.data(), &cursor, code & 0xFFFF, 16);
  EXPECT_EQ(cursor, 33);
  EXPECT_EQ(to_hex(buf.data(), 5), "00 00 80 00 00");
}

TEST(Log2Ceil, Table) {
  struct Case {
    int n, k;
  };
  const Case cases[] = {{-5, 1},
                        {0, 1},
                        {1, 1},
                        {2, 1},
                        {3, 2},
                        {4, 2},
                        {5, 3},
                        {8, 3},
                        {9, 4},
                        {16, 4},
                        {17, 5},
                        {1 << 29, 29},
                        {(1 << 29) + 1, 30},
                        {1 << 30, 30},
                        {(1 << 30) + 1, 31},
                        {INT_MAX, 31},
                        {INT_MIN, 1}};
  for (const Case& c : cases) EXPECT_EQ(enc_log2ceil(c.n), c.k) << c.n;
}

// emulation_prevention_three_byte after every 00 00 that a byte of 00 to 03 follows, from
// `begin` on; the zero-byte search before it looks at eight bytes at a time, so the zeros stand
// in every place of a word, in the last (overlapping) word, and in units shorter than a word.
TEST(EmulationPrevention, EscapesEveryZeroPairBeforeALowByte) {
  const std::string ff8 = "ff ff ff ff ff ff ff ff ";
  struct Case {
    std::string in;
    uint32_t begin;
    std::string out;
  };
  const Case cases[] = {
      {"67 42 00 00 01", 0, "67 42 00 00 03 01"},
      {"00 00 00 00", 0, "00 00 03 00 00"},
      {"00 00 03", 0, "00 00 03 03"},
      {"00 00 04 00 00 05", 0, "00 00 04 00 00 05"},
      {"00 00 00 01 67 00 00 02", 5, "00 00 00 01 67 00 00 03 02"},
      {ff8 + "ff ff ff", 0, ff8 + "ff ff ff"},
      {ff8 + "00 00 02", 0, ff8 + "00 00 03 02"},
      {ff8 + ff8 + "00 00 01 ff", 0, ff8 + ff8 + "00 00 03 01 ff"},
      {ff8 + ff8 + "ff 00 00 01", 0, ff8 + ff8 + "ff 00 00 03 01"},
      {"00 00 01 " + ff8 + ff8, 0, "00 00 03 01 " + ff8 + ff8},
      {ff8 + "ff ff ff 00 00 00 ff " + ff8, 0, ff8 + "ff ff ff 00 00 03 00 ff " + ff8},
  };
  for (const Case& c : cases) {
    Bytes unit = hex(c.in);
    const uint32_t size = static_cast<uint32_t>(unit.size());
    unit.resize(unit.size() + 8, 0xEE);  // room for the escapes
    const uint32_t escaped = vtpg::insert_emulation_prevention(unit.data(), size, c.begin);
    EXPECT_EQ(to_hex(unit.data(), escaped), to_hex(hex(c.out))) << c.in;
  }
}

// The internal writer and enc_putbits must agree byte for byte on any field sequence from any
// start offset: a random walk over u(n) and ue(v) fields.
TEST(BitWriter, MatchesPutbitsForRandomFieldSequences) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 2000; ++round) {
    const uint32_t start = static_cast<uint32_t>(rng() % 24);
    Bytes a(64, static_cast<uint8_t>(rng()));
    // Writers start where the bits from the cursor to the end of its byte are 0.
    a[start / 8] = static_cast<uint8_t>(a[start / 8] & ~(0xFFu >> (start % 8)));
    Bytes b = a;
    const Bytes orig = b;
    int cursor = static_cast<int>(start);
    vtpg::BitWriter bw(b.data(), start);
    const int fields = 1 + static_cast<int>(rng() % 12);
    for (int f = 0; f < fields; ++f) {
      if (rng() % 2) {
        const int n = static_cast<int>(rng() % 33);
        const uint32_t v = n == 0 ? 0 : static_cast<uint32_t>(rng()) >> (32 - n);
        // enc_putbits takes at most 2^31 - 1 for 32 bits: split such values into 16 + 16.
        if (n == 32) {
          enc_putbits(a.data(), &cursor, static_cast<int>(v >> 16), 16);
          enc_putbits(a.data(), &cursor, static_cast<int>(v & 0xFFFF), 16);
        } else {
          enc_putbits(a.data(), &cursor, static_cast<int>(v), n);
        }
        bw.u(static_cast<uint32_t>(n), v);
      } else {
        const int v = static_cast<int>(rng() % 131071);
        int length, code;
        enc_unsigned_exp_golomb(v, &length, &code);
        if (length > 32) {
          enc_putbits(a.data(), &cursor, code >> 16, length - 16);
          enc_putbits(a.data(), &cursor, code & 0xFFFF, 16);
        } else {
          enc_putbits(a.data(), &cursor, code, length);
        }
        bw.ue(static_cast<uint32_t>(v));
      }
    }
    const uint32_t end = bw.flush();
    ASSERT_EQ(end, static_cast<uint32_t>(cursor));
    const size_t used = (end + 7) / 8;
    ASSERT_EQ(to_hex(a.data(), used), to_hex(b.data(), used)) << "round " << round;
    // The internal writer never touches the bytes after its last bit.
    ASSERT_TRUE(std::equal(b.begin() + static_cast<long>(used), b.end(),
                           orig.begin() + static_cast<long>(used)))
        << "round " << round;
  }
}

TEST(BitWriter, LeavesBytesAfterTheLastBitUntouched) {
  // Ends exactly on a byte boundary after a multi-byte field: enc_putbits would clear the next
  // byte, the internal writer does not.
  Bytes buf(4, 0x5A);
  vtpg::BitWriter bw(buf.data(), 4);
  bw.u(12, 0xABC);
  EXPECT_EQ(bw.flush(), 16u);
  EXPECT_EQ(to_hex(buf), "5a bc 5a 5a");
  // ue(2^32 - 2): 31 zero bits, then 32 bits.
  Bytes big(12, 0x77);
  vtpg::BitWriter bw2(big.data(), 0);
  bw2.ue(0xFFFFFFFEu);
  EXPECT_EQ(bw2.flush(), 63u);
  EXPECT_EQ(to_hex(big), "00 00 00 01 ff ff ff fe 77 77 77 77");
}

}  // namespace
