// Far-end decode of the HEVC parameter sets: the stand-in encoder's slices after the library's
// VPS, SPS and PPS, decoded by FFmpeg's HEVC decoder and by libde265 in-process. Every picture
// sent must come out, at the size the call asked for (an odd side rounded up to the even size
// the 4:2:0 conformance window can express), with every sample the expected mid-grey, and
// neither decoder may report an error or a warning on the way.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "far_end/hevc_decoders.h"
#include "far_end/hevc_stream.h"
#include "support/temp_folder.h"

namespace far_end {
namespace {

constexpr HevcDecoder kDecoders[] = {HevcDecoder::kFfmpeg, HevcDecoder::kLibde265};

// Each test runs in a folder of its own (a ScratchDir), made empty and removed at the end: the
// decoders work in memory, and the folder being empty afterwards shows that neither left a file
// behind.
class InTempFolder {
 public:
  InTempFolder() {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) previous_ = cwd;
    in_ = dir_.ok() && chdir(dir_.path().c_str()) == 0;
  }
  ~InTempFolder() {
    if (!in_) return;
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) ADD_FAILURE() << "chdir back";
    DIR* dir = opendir(dir_.path().c_str());
    while (dir != nullptr) {
      const dirent* e = readdir(dir);
      if (e == nullptr) break;
      const std::string name = e->d_name;
      if (name != "." && name != "..") ADD_FAILURE() << "a decoder left " << name << " behind";
    }
    if (dir != nullptr) closedir(dir);
  }  // dir_ then removes the folder with whatever was left in it
  InTempFolder(const InTempFolder&) = delete;
  InTempFolder& operator=(const InTempFolder&) = delete;
  bool ok() const { return in_; }

 private:
  vtptest::ScratchDir dir_{"vtparamgen_far_end_hevc_"};
  std::string previous_;
  bool in_ = false;
};

// The parameter sets of a failing call, for the failure message.
std::string hex(const Bytes& b) {
  std::string s;
  char byte[4];
  for (uint8_t v : b) {
    std::snprintf(byte, sizeof byte, "%02x ", v);
    s += byte;
  }
  return s;
}
std::string describe(const HevcParameterSets& ps) {
  return "VPS " + hex(ps.vps) + "\nSPS " + hex(ps.sps) + "\nPPS " + hex(ps.pps);
}

// Streams and pictures each decoder decoded and matched in this process, printed at the end
// when the whole program runs at once.
struct Tally {
  unsigned streams = 0, pictures = 0;
  double seconds = 0;
};
Tally g_tally[2];

class TallyPrinter : public ::testing::Environment {
 public:
  void TearDown() override {
    for (HevcDecoder d : kDecoders) {
      const Tally& t = g_tally[static_cast<int>(d)];
      std::printf("[far_end] %s: %u streams, %u pictures decoded and matched, %.2f s decoding\n",
                  decoder_name(d), t.streams, t.pictures, t.seconds);
    }
  }
};
const auto* const g_tally_printer = ::testing::AddGlobalTestEnvironment(new TallyPrinter);

// What is wrong with a decode, or "" when every picture came out as sent.
std::string judge(const DecodeResult& r, const HevcStream& s) {
  std::string faults;
  for (const std::string& m : r.messages) faults += m + "\n";
  if (r.pictures.size() != s.access_units.size()) {
    faults += "output " + std::to_string(r.pictures.size()) + " pictures of " +
              std::to_string(s.access_units.size()) + " sent\n";
  }
  for (size_t i = 0; i < r.pictures.size(); ++i) {
    const Picture& p = r.pictures[i];
    const std::string which = "picture " + std::to_string(i) + ": ";
    // No reordering and no latency allowance in the SPS (sps_max_num_reorder_pics 0,
    // sps_max_latency_increase_plus1 0): a picture may be held back by nothing but its own
    // access unit, which is what a call needs of the far end (one decoding thread here).
    if (r.access_units_in[i] != i + 1) {
      faults += which + "came out after " + std::to_string(r.access_units_in[i]) +
                " access units, not " + std::to_string(i + 1) + "\n";
    }
    if (p.width != s.width || p.height != s.height) {
      faults += which + std::to_string(p.width) + "x" + std::to_string(p.height) + ", not " +
                std::to_string(s.width) + "x" + std::to_string(s.height) + "\n";
      continue;
    }
    const std::vector<uint8_t>* planes[3] = {&p.y, &p.cb, &p.cr};
    const size_t sizes[3] = {size_t{s.width} * s.height,
                             size_t{(s.width + 1) / 2} * ((s.height + 1) / 2),
                             size_t{(s.width + 1) / 2} * ((s.height + 1) / 2)};
    for (int c = 0; c < 3; ++c) {
      if (planes[c]->size() != sizes[c]) {
        faults += which + "plane " + std::to_string(c) + " has the wrong size\n";
        continue;
      }
      for (size_t k = 0; k < sizes[c]; ++k) {
        if ((*planes[c])[k] != 128) {
          faults += which + "plane " + std::to_string(c) + " sample " + std::to_string(k) + " is " +
                    std::to_string((*planes[c])[k]) + ", not 128\n";
          break;
        }
      }
    }
  }
  return faults;
}

// Decodes `s` with `d`, adds a match to the tally, and returns the faults. FFmpeg also tells
// what it read of the SPS: Main profile, the level and the coded size the stand-in wrote for.
std::string decode_and_judge(HevcDecoder d, const HevcStream& s, const HevcSps& sps) {
  const auto start = std::chrono::steady_clock::now();
  const DecodeResult r = decode_hevc(d, s.access_units);
  Tally& t = g_tally[static_cast<int>(d)];
  t.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string faults = judge(r, s);
  if (d == HevcDecoder::kFfmpeg) {
    const int expected[4] = {1, static_cast<int>(sps.general_level_idc),
                             static_cast<int>(sps.pic_width_in_luma_samples),
                             static_cast<int>(sps.pic_height_in_luma_samples)};
    const int read[4] = {r.profile, r.level, r.coded_width, r.coded_height};
    const char* names[4] = {"general_profile_idc", "general_level_idc", "coded width",
                            "coded height"};
    for (int i = 0; i < 4; ++i) {
      if (read[i] != expected[i]) {
        faults += std::string(names[i]) + " read as " + std::to_string(read[i]) + ", not " +
                  std::to_string(expected[i]) + "\n";
      }
    }
  }
  if (faults.empty()) {
    ++t.streams;
    t.pictures += static_cast<unsigned>(r.pictures.size());
  }
  return faults;
}

// ---------------------------------------------------------------------------------------------
// The sweep: every HEVC level the library supports x the call sizes x the swap flag.
// ---------------------------------------------------------------------------------------------

struct Level {
  uint32_t value;        // __VENC_DRV_VIDEO_LEVEL_T
  uint32_t level_idc;    // general_level_idc the SPS must carry
  uint32_t max_luma_ps;  // MaxLumaPs of the general level limits
};
constexpr Level kLevels[] = {
    {2, 30, 36864},     {7, 60, 122880},     {8, 63, 245760},    {10, 90, 552960},
    {11, 93, 983040},   {13, 120, 2228224},  {14, 123, 2228224}, {16, 150, 8912896},
    {17, 153, 8912896}, {22, 180, 35651584},
};

struct Size {
  uint32_t width, height;
};
constexpr Size kSizes[] = {
    // call sizes
    {176, 144},
    {320, 240},
    {352, 288},
    {640, 480},
    {480, 640},
    {1280, 720},
    {720, 1280},
    {1920, 1080},
    {1080, 1920},
    {854, 480},
    // odd sides
    {177, 145},
    {1, 1},
    {15, 17},
    {33, 31},
    // coded sizes that are not a multiple of the 32x32 coding tree block
    {48, 48},
    {80, 64},
    {1296, 736},
};

struct SweepRow {
  Level level;
  Size size;
  uint32_t swap;
  uint32_t index;
};

void PrintTo(const SweepRow& r, std::ostream* os) {
  *os << "level value " << r.level.value << ", " << r.size.width << "x" << r.size.height
      << ", swap " << r.swap;
}

std::vector<SweepRow> sweep_rows() {
  std::vector<SweepRow> rows;
  for (const Level& l : kLevels) {
    for (const Size& s : kSizes) {
      for (uint32_t swap : {0u, 1u}) {
        rows.push_back({l, s, swap, static_cast<uint32_t>(rows.size())});
      }
    }
  }
  return rows;
}

std::string sweep_name(const ::testing::TestParamInfo<SweepRow>& info) {
  const SweepRow& r = info.param;
  return "level" + std::to_string(r.level.level_idc) + "_" + std::to_string(r.size.width) + "x" +
         std::to_string(r.size.height) + (r.swap == 1 ? "_swapped" : "");
}

// Which general level limit a coded picture breaks, or "" when the level allows it: the luma
// picture size MaxLumaPs, and each side at most Sqrt(MaxLumaPs * 8).
std::string level_limit_broken(const Level& l, uint32_t coded_w, uint32_t coded_h) {
  const double max_side = std::sqrt(8.0 * l.max_luma_ps);
  if (uint64_t{coded_w} * coded_h > l.max_luma_ps) {
    return "PicSizeInSamplesY " + std::to_string(uint64_t{coded_w} * coded_h) + " > MaxLumaPs " +
           std::to_string(l.max_luma_ps);
  }
  if (coded_w > max_side || coded_h > max_side) {
    return "a side above Sqrt(MaxLumaPs * 8) = " + std::to_string(static_cast<int>(max_side));
  }
  return "";
}

class HevcFarEndSweep : public ::testing::TestWithParam<SweepRow> {};

TEST_P(HevcFarEndSweep, EveryPictureDecodesAtTheCallSize) {
  const SweepRow& row = GetParam();
  InTempFolder folder;
  ASSERT_TRUE(folder.ok());
  const HevcParameterSets ps =
      library_parameter_sets(row.level.value, row.swap == 1 ? row.size.height : row.size.width,
                             row.swap == 1 ? row.size.width : row.size.height, row.swap);
  HevcStream stream;
  std::string why;
  HevcStreamOptions options;
  options.qp_start = row.index;  // the sweep's IDR pictures meet every QP of the list
  ASSERT_TRUE(encode_hevc_stream(ps, options, stream, why)) << why;

  // The call asked for width x height; an odd side comes out one larger.
  EXPECT_EQ(stream.width, row.size.width + (row.size.width & 1u));
  EXPECT_EQ(stream.height, row.size.height + (row.size.height & 1u));
  HevcSps sps;
  ASSERT_TRUE(parse_sps(ps.sps, sps, why)) << why;
  EXPECT_EQ(sps.general_level_idc, row.level.level_idc);

  // Pictures beyond the level: the library still announces the level it was given. Neither
  // decoder holds a stream to the limits of its general_level_idc, so such a stream decodes
  // here; a decoder built to a level's limits would refuse it by the limit named.
  const std::string broken =
      level_limit_broken(row.level, sps.pic_width_in_luma_samples, sps.pic_height_in_luma_samples);
  if (!broken.empty()) {
    RecordProperty("level_limit_broken", broken);
    std::printf("[far_end] beyond level %u: %s; decoded regardless\n", row.level.level_idc,
                broken.c_str());
  }
  for (HevcDecoder d : kDecoders) {
    EXPECT_EQ(decode_and_judge(d, stream, sps), "") << decoder_name(d) << "\n" << describe(ps);
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, HevcFarEndSweep, ::testing::ValuesIn(sweep_rows()), sweep_name);

// ---------------------------------------------------------------------------------------------
// Beyond the sweep
// ---------------------------------------------------------------------------------------------

// 8-bit POC LSBs wrap after 256 pictures; the decoders must carry the POC MSB over the wrap to
// find each picture's reference (the one just before it).
TEST(HevcFarEnd, PocLsbWrapKeepsTheReferenceChain) {
  InTempFolder folder;
  ASSERT_TRUE(folder.ok());
  HevcStreamOptions options;
  options.pictures = 301;
  options.idr_period = 0;
  const HevcParameterSets ps = library_parameter_sets(11, 176, 144, 0);
  HevcSps sps;
  std::string why;
  ASSERT_TRUE(parse_sps(ps.sps, sps, why)) << why;
  ASSERT_EQ(sps.log2_max_pic_order_cnt_lsb, 8u);
  HevcStream stream;
  ASSERT_TRUE(encode_hevc_stream(ps, options, stream, why)) << why;
  for (HevcDecoder d : kDecoders) {
    EXPECT_EQ(decode_and_judge(d, stream, sps), "") << decoder_name(d);
  }
}

// The harness itself: streams with a fault must be caught by each decoder, even where the
// decoder conceals the fault with a picture that looks right (FFmpeg puts a grey picture in
// place of a missing reference, the very grey the stream should show).
struct BrokenStream {
  const char* what;
  void (*spoil)(HevcStream&);
  // FFmpeg's pictures come out exactly as expected: only its message shows the fault.
  bool ffmpeg_conceals;
};

void drop_last_idr_bytes(HevcStream& s) {
  Bytes& au = s.access_units[0];
  au.resize(au.size() - std::min<size_t>(au.size() / 4, 64));
}
// A TRAIL_R picture lost on the way: the next one refers to a picture the decoder never got.
void lose_a_picture(HevcStream& s) {
  s.access_units.erase(s.access_units.begin() + 2);
}
void drop_the_idr_picture(HevcStream& s) {
  // Keep the parameter sets of the first access unit, drop its IDR slice.
  Bytes& au = s.access_units[0];
  for (size_t i = 4; i + 4 < au.size(); ++i) {
    if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 0 && au[i + 3] == 1 &&
        ((au[i + 4] >> 1) & 0x3F) == 19) {
      au.resize(i);
      break;
    }
  }
}
void flip_a_slice_data_bit(HevcStream& s) {
  Bytes& au = s.access_units[1];
  au[au.size() / 2] ^= 0x10;
}

const BrokenStream kBroken[] = {
    {"truncated IDR slice", drop_last_idr_bytes, false},
    // FFmpeg puts a generated grey picture in place of the lost one.
    {"lost reference picture", lose_a_picture, true},
    {"no IDR picture", drop_the_idr_picture, false},
    {"a flipped bit in skipped CUs", flip_a_slice_data_bit, false},
};

// An IDR picture and three TRAIL_R pictures.
const HevcStreamOptions kOneIdr = {4, 0, {0, -4, 6, 11}, 0};

class HevcFarEndHarness : public ::testing::TestWithParam<BrokenStream> {};

TEST_P(HevcFarEndHarness, EachDecoderShowsTheFault) {
  InTempFolder folder;
  ASSERT_TRUE(folder.ok());
  HevcStream stream;
  std::string why;
  ASSERT_TRUE(encode_hevc_stream(library_parameter_sets(11, 640, 480, 0), kOneIdr, stream, why))
      << why;
  GetParam().spoil(stream);
  for (HevcDecoder d : kDecoders) {
    const DecodeResult r = decode_hevc(d, stream.access_units);
    const std::string faults = judge(r, stream);
    EXPECT_NE(faults, "") << decoder_name(d) << " accepted a stream with a " << GetParam().what;
    if (d == HevcDecoder::kFfmpeg && GetParam().ffmpeg_conceals) {
      DecodeResult pictures_only = r;
      pictures_only.messages.clear();
      EXPECT_FALSE(r.messages.empty());
      EXPECT_EQ(judge(pictures_only, stream), "") << "FFmpeg no longer conceals the fault";
    }
    std::printf("[far_end] %s, %s: %s", GetParam().what, decoder_name(d), faults.c_str());
  }
}

void PrintTo(const BrokenStream& b, std::ostream* os) {
  *os << b.what;
}

std::string broken_name(const ::testing::TestParamInfo<BrokenStream>& info) {
  std::string name;
  for (const char* c = info.param.what; *c; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) != 0 ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Faults, HevcFarEndHarness, ::testing::ValuesIn(kBroken), broken_name);

}  // namespace
}  // namespace far_end
