// The SPS companion writers: frame cropping and the VUI, at every bit offset.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <climits>

#include "support/test_support.h"

namespace {

using namespace vtptest;

struct CropCase {
  unsigned a1, a2, swap;
  int cursor;
  const char* before;  // "" = any content
  const char* after;
  int cursor_after;
  unsigned logged_bottom;
};

// A row prints and is named by its arguments and cursor: "1920, 1080, swap 0 at bit 3",
// "1920x1080_swap0_at3".
void PrintTo(const CropCase& c, std::ostream* os) {
  *os << c.a1 << ", " << c.a2 << ", swap " << c.swap << " at bit " << c.cursor;
}
std::string crop_name(const testing::TestParamInfo<CropCase>& info) {
  const CropCase& c = info.param;
  return format("%ux%u_swap%u_at%d", c.a1, c.a2, c.swap, c.cursor);
}

class CropTest : public testing::TestWithParam<CropCase> {};

TEST_P(CropTest, AppendsFlagAndOffsets) {
  const CropCase& c = GetParam();
  LogCapture log;
  for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
    Bytes buf(8, fill);
    const Bytes before = hex(c.before);
    std::copy(before.begin(), before.end(), buf.begin());
    int cursor = c.cursor;
    EXPECT_EQ(H264_EncodeSPS_SW_Crop(c.a1, c.a2, c.swap, buf.data(), &cursor), 1);
    const Bytes after = hex(c.after);
    EXPECT_EQ(to_hex(buf.data(), after.size()), to_hex(after));
    EXPECT_EQ(cursor, c.cursor_after);
    for (size_t i = after.size(); i < buf.size(); ++i) EXPECT_EQ(buf[i], fill) << i;
    EXPECT_EQ(log.take(), std::vector<LogLine>{crop_bottom(c.logged_bottom)});
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CropTest,
                         testing::Values(CropCase{640, 480, 0, 0, "", "00", 1, 0},
                                         CropCase{480, 640, 1, 0, "", "00", 1, 0},
                                         CropCase{640, 480, 0, 8, "12 aa", "12 00", 9, 0},
                                         CropCase{640, 480, 0, 3, "a0", "a0", 4, 0},
                                         CropCase{1920, 1080, 0, 0, "", "f2 80", 9, 8},
                                         CropCase{1080, 1920, 1, 0, "", "f2 80", 9, 8},
                                         CropCase{1080, 1920, 0, 0, "", "cb 80", 9, 0},
                                         CropCase{1920, 1080, 0, 3, "a0", "be 50", 12, 8},
                                         CropCase{160, 120, 0, 0, "", "f2 80", 9, 8},
                                         CropCase{320, 180, 0, 0, "", "f3 80", 9, 12},
                                         CropCase{82, 62, 0, 0, "", "c4 50", 13, 2},
                                         CropCase{641, 481, 0, 0, "", "c4 44 00", 17, 15},
                                         CropCase{641, 481, 0, 6, "fc", "ff 11 10", 23, 15},
                                         CropCase{639, 480, 0, 0, "", "f8", 5, 0},
                                         CropCase{640, 479, 0, 0, "", "f8", 5, 1},
                                         CropCase{0, 0, 0, 0, "", "00", 1, 0},
                                         CropCase{0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, "", "f8", 5, 1},
                                         CropCase{1920, 1080, 2, 0, "", "f2 80", 9, 8}),
                         crop_name);

struct VuiCase {
  int cursor;
  const char* before;
  const char* after;
};

void PrintTo(const VuiCase& c, std::ostream* os) {
  *os << "at bit " << c.cursor;
}
std::string vui_name(const testing::TestParamInfo<VuiCase>& info) {
  return "at" + std::to_string(info.param.cursor);
}

class VuiTest : public testing::TestWithParam<VuiCase> {};

TEST_P(VuiTest, Appends66Bits) {
  const VuiCase& c = GetParam();
  LogCapture log;
  for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xAA}}) {
    Bytes buf(14, fill);
    const Bytes before = hex(c.before);
    std::copy(before.begin(), before.end(), buf.begin());
    int cursor = c.cursor;
    // The three leading arguments are not read.
    EXPECT_EQ(H264_EncodeSPS_SW_VUI(640, 480, 1, buf.data(), &cursor), 1);
    const Bytes after = hex(c.after);
    EXPECT_EQ(to_hex(buf.data(), after.size()), to_hex(after));
    EXPECT_EQ(cursor, c.cursor + 66);
    for (size_t i = after.size(); i < buf.size(); ++i) EXPECT_EQ(buf[i], fill) << i;
    EXPECT_EQ(log.take(), std::vector<LogLine>{vui_default()});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, VuiTest,
    testing::Values(VuiCase{0, "", "9a 82 81 01 03 c2 21 14 c0"},
                    VuiCase{1, "80", "cd 41 40 80 81 e1 10 8a 60"},
                    VuiCase{3, "a0", "b3 50 50 20 20 78 44 22 98"},
                    VuiCase{5, "f8", "fc d4 14 08 08 1e 11 08 a6"},
                    // Ends exactly on a byte boundary: byte 9 keeps its content.
                    VuiCase{6, "fc aa aa aa aa aa aa aa aa aa", "fe 6a 0a 04 04 0f 08 84 53 aa"},
                    VuiCase{7, "fe", "ff 35 05 02 02 07 84 42 29 80"},
                    VuiCase{8, "12", "12 9a 82 81 01 03 c2 21 14 c0"}),
    vui_name);

TEST(Companions, UnusableCursorsWriteNothingButStillLog) {
  LogCapture log;
  for (int bad : {-1, -8, INT_MIN, INT_MAX, INT_MAX - 16}) {
    Bytes buf(8, 0x5A);
    int cursor = bad;
    EXPECT_EQ(H264_EncodeSPS_SW_Crop(1920, 1080, 0, buf.data(), &cursor), 1);
    EXPECT_EQ(cursor, bad);
    EXPECT_EQ(H264_EncodeSPS_SW_VUI(0, 0, 0, buf.data(), &cursor), 1);
    EXPECT_EQ(cursor, bad);
    EXPECT_EQ(buf, Bytes(8, 0x5A));
    EXPECT_EQ(log.take(), (std::vector<LogLine>{crop_bottom(8), vui_default()}));
  }
}

// The largest cursors the companions accept (INT_MAX less their longest output, 17 and 66 bits)
// write as at any other cursor and end at INT_MAX: the buffer is 256 MiB of address space, of
// which only the last pages are ever touched.
TEST(Companions, LargestUsableCursorsWrite) {
  constexpr size_t kBytes = size_t{1} << 28;  // bits 0 to INT_MAX
  void* const map = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (map == MAP_FAILED) GTEST_SKIP() << "no 256 MiB of address space";
  uint8_t* const buf = static_cast<uint8_t*>(map);
  LogCapture log;
  // Writes with `writer` at `cursor`, whose byte holds `before`, and returns the bytes from the
  // cursor's byte to the end of the buffer.
  auto at_cursor = [&](int cursor, const char* before, auto writer) {
    uint8_t* const at = buf + cursor / 8;
    at[0] = hex(before)[0];
    EXPECT_EQ(writer(&cursor), 1);
    EXPECT_EQ(cursor, INT_MAX);
    return to_hex(at, static_cast<size_t>(buf + kBytes - at));
  };
  // The crop of 641x481 (17 bits) from bit 6 of a byte, and the VUI from bit 5: rows of the
  // tables above, moved to the end of the buffer.
  EXPECT_EQ(at_cursor(INT_MAX - 17, "fc",
                      [&](int* c) { return H264_EncodeSPS_SW_Crop(641, 481, 0, buf, c); }),
            "ff 11 10");
  EXPECT_EQ(
      at_cursor(INT_MAX - 66, "f8", [&](int* c) { return H264_EncodeSPS_SW_VUI(0, 0, 0, buf, c); }),
      "fc d4 14 08 08 1e 11 08 a6");
  EXPECT_EQ(log.take(), (std::vector<LogLine>{crop_bottom(15), vui_default()}));
  munmap(map, kBytes);
}

}  // namespace
