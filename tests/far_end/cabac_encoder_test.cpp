// The shared arithmetic encoding engine against an arithmetic decoding engine written here
// (DecodeDecision, DecodeBypass and DecodeTerminate over a 9-bit codIOffset). The far-end streams
// check the engine through real decoders, but only with the few contexts their slices use; here
// long random runs reach every state, long runs of outstanding bits (carries), bypass bins and
// PCM-style restarts.
#include "far_end/cabac_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using far_end::CabacContext;
using far_end::CabacEncoder;
using far_end::RbspWriter;

// The decoder's copy of rangeTabLPS and transIdxLPS, typed in separately from the encoder's.
constexpr uint8_t kLps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205},
    {116, 142, 169, 195}, {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166},
    {95, 116, 137, 158},  {90, 110, 130, 150},  {85, 104, 123, 142},  {81, 99, 117, 135},
    {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},   {66, 80, 95, 110},
    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},
    {41, 50, 59, 69},     {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},
    {33, 41, 48, 56},     {32, 39, 46, 53},     {30, 37, 43, 50},     {29, 35, 41, 48},
    {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},     {23, 28, 33, 39},
    {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},
    {14, 18, 21, 24},     {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},
    {12, 14, 17, 20},     {11, 14, 16, 19},     {11, 13, 15, 18},     {10, 12, 15, 17},
    {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},      {8, 10, 12, 14},
    {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2},
};
constexpr uint8_t kNextLps[64] = {0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12,
                                  13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24,
                                  24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33,
                                  33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};

class Decoder {
 public:
  explicit Decoder(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  void start() {
    range_ = 510;
    offset_ = read(9);
  }
  uint32_t decision(CabacContext& c) {
    const uint32_t lps = kLps[c.pStateIdx][(range_ >> 6) & 3u];
    range_ -= lps;
    uint32_t bin;
    if (offset_ >= range_) {
      bin = 1u - c.valMPS;
      offset_ -= range_;
      range_ = lps;
      if (c.pStateIdx == 0) c.valMPS = static_cast<uint8_t>(1u - c.valMPS);
      c.pStateIdx = kNextLps[c.pStateIdx];
    } else {
      bin = c.valMPS;
      if (c.pStateIdx < 62) ++c.pStateIdx;
    }
    renormalise();
    return bin;
  }
  uint32_t bypass() {
    offset_ = (offset_ << 1) | read(1);
    if (offset_ >= range_) {
      offset_ -= range_;
      return 1;
    }
    return 0;
  }
  uint32_t terminate() {
    range_ -= 2;
    if (offset_ >= range_) return 1;  // no renormalisation: the engine stops here
    renormalise();
    return 0;
  }
  uint32_t read(uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t b = pos_ < bytes_.size() * 8 ? (bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1u : 0;
      v = (v << 1) | b;
      ++pos_;
    }
    return v;
  }
  void skip_to_byte() { pos_ = (pos_ + 7) / 8 * 8; }
  size_t pos() const { return pos_; }

 private:
  void renormalise() {
    while (range_ < 256) {
      range_ <<= 1;
      offset_ = (offset_ << 1) | read(1);
    }
  }
  const std::vector<uint8_t>& bytes_;
  size_t pos_ = 0;
  uint32_t range_ = 0, offset_ = 0;
};

enum class Op { kDecision, kBypass, kPcm };
struct Step {
  Op op;
  uint32_t ctx;
  uint32_t bin;
};

// Random runs of skewed decisions (long MPS runs and LPS bursts drive every state), bypass
// bins, and PCM breaks (terminate 1, alignment, a sample byte, restart); every run ends with
// terminate 1 and its last flushed bit as the stop bit.
TEST(CabacEncoder, RandomRunsDecodeBackBitExact) {
  std::mt19937 rng(20261222);
  for (int run = 0; run < 200; ++run) {
    const size_t n = 1 + rng() % 4000;
    std::vector<Step> steps;
    const uint32_t skew = rng() % 100;  // percent of 1 bins
    for (size_t i = 0; i < n; ++i) {
      const uint32_t kind = rng() % 100;
      const uint32_t bin = (rng() % 100) < skew ? 1u : 0u;
      if (kind < 2) {
        steps.push_back({Op::kPcm, 0, static_cast<uint32_t>(rng() & 0xFF)});
      } else if (kind < 20) {
        steps.push_back({Op::kBypass, 0, static_cast<uint32_t>(rng() & 1u)});
      } else {
        steps.push_back({Op::kDecision, static_cast<uint32_t>(rng() % 8), bin});
      }
    }
    CabacContext enc_ctx[8], dec_ctx[8];
    for (int i = 0; i < 8; ++i) {
      enc_ctx[i] = CabacContext::from_mn(static_cast<int>(rng() % 80) - 40,
                                         static_cast<int>(rng() % 127), 26);
      dec_ctx[i] = enc_ctx[i];
    }
    RbspWriter w;
    w.u(3, 5);        // a header before the slice data
    w.align_with(1);  // cabac_alignment_one_bit
    CabacEncoder e(w);
    for (const Step& s : steps) {
      if (s.op == Op::kDecision) {
        e.decision(enc_ctx[s.ctx], s.bin);
      } else if (s.op == Op::kBypass) {
        e.bypass(s.bin);
      } else {
        e.terminate(0);
        e.terminate(1);
        e.align_for_pcm();
        w.u(8, s.bin);
        e.start();
      }
    }
    e.terminate(1);
    e.finish_slice();
    const std::vector<uint8_t>& bytes = w.bytes();
    ASSERT_FALSE(bytes.empty());

    Decoder d(bytes);
    ASSERT_EQ(d.read(3), 5u);
    d.skip_to_byte();
    d.start();
    for (size_t i = 0; i < steps.size(); ++i) {
      const Step& s = steps[i];
      if (s.op == Op::kDecision) {
        ASSERT_EQ(d.decision(dec_ctx[s.ctx]), s.bin) << "run " << run << " step " << i;
      } else if (s.op == Op::kBypass) {
        ASSERT_EQ(d.bypass(), s.bin) << "run " << run << " step " << i;
      } else {
        ASSERT_EQ(d.terminate(), 0u) << "run " << run << " step " << i;
        ASSERT_EQ(d.terminate(), 1u) << "run " << run << " step " << i;
        // The decoder has read exactly up to the flush's last bit; the samples follow the
        // alignment bits.
        d.skip_to_byte();
        ASSERT_EQ(d.read(8), s.bin) << "run " << run << " step " << i;
        d.start();
      }
    }
    ASSERT_EQ(d.terminate(), 1u) << "run " << run;
    // The flush's last bit is the rbsp_stop_one_bit: the decoder has read the whole slice up
    // to it, and only alignment zeros follow.
    ASSERT_EQ(d.pos() - 1, bytes.size() * 8 - 1 - __builtin_ctz(bytes.back())) << "run " << run;
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(enc_ctx[i].pStateIdx, dec_ctx[i].pStateIdx);
      EXPECT_EQ(enc_ctx[i].valMPS, dec_ctx[i].valMPS);
    }
  }
}

// The context initialisation both codecs share, at its clipping points.
TEST(CabacEncoder, ContextInitialisationClipsAndSplitsAt64) {
  // Worked out by hand: (m * clip(qp)) >> 4 is an arithmetic shift (rounds towards minus
  // infinity), then + n, then clipped to 1..126.
  const struct {
    int m, n, qp;
    int pre;
  } cases[] = {{0, 64, 26, 64},  {0, 63, 26, 63},    {0, 127, 26, 126},
               {0, -5, 26, 1},   {20, -15, 26, 17},  {-9, 83, 60, 54},
               {-9, 83, -3, 83}, {-28, 127, 51, 37}, {-1, 0, 1, 1}};
  for (const auto& c : cases) {
    const CabacContext ctx = CabacContext::from_mn(c.m, c.n, c.qp);
    if (c.pre <= 63) {
      EXPECT_EQ(ctx.valMPS, 0) << c.m << " " << c.n << " " << c.qp;
      EXPECT_EQ(ctx.pStateIdx, 63 - c.pre) << c.m << " " << c.n << " " << c.qp;
    } else {
      EXPECT_EQ(ctx.valMPS, 1) << c.m << " " << c.n << " " << c.qp;
      EXPECT_EQ(ctx.pStateIdx, c.pre - 64) << c.m << " " << c.n << " " << c.qp;
    }
  }
}

}  // namespace
