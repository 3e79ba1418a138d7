// The binary arithmetic encoding engine shared by the far-end stand-in encoders: H.264 9.3.4 and
// H.265 9.3.4.3 code bins with the same 9-bit range register, the same rangeTabLPS and the same
// state transitions, so one engine serves both. Context initialisation (the m, n values of each
// ctxIdx and the slice QP they depend on) belongs to each codec's slice writer; this header only
// turns a (m, n, SliceQPY) triple into a context state.
//
// Bits go to an RbspWriter, which also writes the bit-coded slice header before the arithmetic
// coded slice data, so one object holds the whole RBSP of a slice.
//
// I_PCM / pcm_flag: after the bin that selects PCM (coded with EncodeTerminate(1)), the engine is
// flushed, pcm_alignment_zero_bits pad to a byte, the samples are written as u(v) and the engine
// is started again (codILow 0, codIRange 510): see CabacEncoder::flush_for_pcm and start.
#ifndef VTPARAMGEN_TESTS_FAR_END_CABAC_ENCODER_H_
#define VTPARAMGEN_TESTS_FAR_END_CABAC_ENCODER_H_

#include <stdint.h>

#include <algorithm>
#include <vector>

namespace far_end {

// An RBSP being written most significant bit first.
class RbspWriter {
 public:
  void bit(uint32_t b) {
    if (used_ == 0) bytes_.push_back(0);
    if (b != 0) bytes_.back() |= static_cast<uint8_t>(0x80u >> used_);
    used_ = (used_ + 1u) & 7u;
  }
  // u(n), n up to 32.
  void u(uint32_t n, uint32_t value) {
    if (n == 8 && used_ == 0) {  // a whole byte on a byte boundary, as PCM samples are
      bytes_.push_back(static_cast<uint8_t>(value));
      return;
    }
    for (uint32_t i = n; i > 0; --i) bit((value >> (i - 1u)) & 1u);
  }
  void flag(bool f) { bit(f ? 1u : 0u); }
  void ue(uint32_t v) {
    const uint64_t code = uint64_t{v} + 1u;
    uint32_t m = 0;
    while ((code >> (m + 1u)) != 0) ++m;
    u(m, 0);
    for (uint32_t i = m + 1u; i > 0; --i) bit(static_cast<uint32_t>(code >> (i - 1u)) & 1u);
  }
  void se(int32_t v) {
    ue(v > 0 ? 2u * static_cast<uint32_t>(v) - 1u : 2u * static_cast<uint32_t>(-v));
  }
  bool byte_aligned() const { return used_ == 0; }
  // Pads with `b` bits up to the next byte boundary (cabac_alignment_one_bit: 1,
  // pcm_alignment_zero_bit: 0).
  void align_with(uint32_t b) {
    while (!byte_aligned()) bit(b);
  }
  // rbsp_trailing_bits: rbsp_stop_one_bit, then rbsp_alignment_zero_bits.
  void trailing_bits() {
    bit(1);
    align_with(0);
  }
  uint64_t bit_count() const {
    return uint64_t{bytes_.size()} * 8u - (used_ == 0 ? 0u : 8u - used_);
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t used_ = 0;  // bits used in the last byte; 0 when aligned
};

// One context variable: the probability state index and the value of the most probable symbol.
struct CabacContext {
  uint8_t pStateIdx = 0;
  uint8_t valMPS = 0;

  // The initialisation both codecs share: preCtxState = Clip3(1, 126, ((m * Clip3(0, 51,
  // SliceQPY)) >> 4) + n), then the state on the side of 63.5 where preCtxState lies. H.264
  // takes m, n from its tables directly; H.265 derives them from initValue (slopeIdx * 5 - 45,
  // (offsetIdx << 3) - 16) before calling this.
  static CabacContext from_mn(int m, int n, int slice_qp) {
    const int qp = std::clamp(slice_qp, 0, 51);
    const int pre = std::clamp(((m * qp) >> 4) + n, 1, 126);
    CabacContext c;
    if (pre <= 63) {
      c.pStateIdx = static_cast<uint8_t>(63 - pre);
      c.valMPS = 0;
    } else {
      c.pStateIdx = static_cast<uint8_t>(pre - 64);
      c.valMPS = 1;
    }
    return c;
  }
};

class CabacEncoder {
 public:
  // The engine writes into `out`, which must be byte aligned when start() is called (after the
  // slice header's alignment bits, or after PCM samples).
  explicit CabacEncoder(RbspWriter& out) : out_(out) { start(); }

  // Initialisation of the encoding engine: codILow 0, codIRange 510, the first bit suppressed.
  void start() {
    low_ = 0;
    range_ = 510;
    first_bit_ = true;
    outstanding_ = 0;
  }

  // EncodeDecision: one bin with the probability model `ctx`, which is updated.
  void decision(CabacContext& ctx, uint32_t bin) {
    const uint32_t q = (range_ >> 6) & 3u;
    const uint32_t lps = kRangeTabLps[ctx.pStateIdx][q];
    range_ -= lps;
    if (bin != ctx.valMPS) {
      low_ += range_;
      range_ = lps;
      if (ctx.pStateIdx == 0) ctx.valMPS = static_cast<uint8_t>(1u - ctx.valMPS);
      ctx.pStateIdx = kTransIdxLps[ctx.pStateIdx];
    } else {
      ctx.pStateIdx = static_cast<uint8_t>(std::min(ctx.pStateIdx + 1, 62));
    }
    renormalise();
  }

  // EncodeBypass: one equiprobable bin.
  void bypass(uint32_t bin) {
    low_ <<= 1;
    if (bin != 0) low_ += range_;
    if (low_ >= 1024) {
      put_bit(1);
      low_ -= 1024;
    } else if (low_ < 512) {
      put_bit(0);
    } else {
      low_ -= 512;
      ++outstanding_;
    }
  }

  // EncodeTerminate: end_of_slice_flag, end_of_slice_segment_flag, the I_PCM bin of mb_type,
  // pcm_flag. A 1 flushes the engine; the flush's last bit is 1 and is the rbsp_stop_one_bit
  // when it ends a slice.
  void terminate(uint32_t bin) {
    range_ -= 2;
    if (bin != 0) {
      low_ += range_;
      flush();
    } else {
      renormalise();
    }
  }

  // After terminate(1) for PCM: pcm_alignment_zero_bits. The caller then writes the samples
  // with out.u(bit_depth, sample) and calls start().
  void align_for_pcm() { out_.align_with(0); }

  // Ends a slice whose last bin was terminate(1): rbsp_alignment_zero_bits after the stop bit
  // the flush wrote.
  void finish_slice() { out_.align_with(0); }

 private:
  // EncodeFlush: codIRange 2, renormalisation, then the last two bits of codILow with the final
  // bit forced to 1.
  void flush() {
    range_ = 2;
    renormalise();
    put_bit((low_ >> 9) & 1u);
    out_.u(2, ((low_ >> 7) & 3u) | 1u);
  }

  // RenormE.
  void renormalise() {
    while (range_ < 256) {
      if (low_ < 256) {
        put_bit(0);
      } else if (low_ >= 512) {
        low_ -= 512;
        put_bit(1);
      } else {
        low_ -= 256;
        ++outstanding_;
      }
      range_ <<= 1;
      low_ <<= 1;
    }
  }

  // PutBit: one resolved bit followed by the outstanding bits, which take its opposite value.
  void put_bit(uint32_t b) {
    if (first_bit_) {
      first_bit_ = false;
    } else {
      out_.bit(b);
    }
    for (; outstanding_ > 0; --outstanding_) out_.bit(1u - b);
  }

  // rangeTabLPS[pStateIdx][qCodIRangeIdx].
  static constexpr uint8_t kRangeTabLps[64][4] = {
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
  // transIdxLPS[pStateIdx]; transIdxMPS is pStateIdx + 1 up to 62 (63 is never a context's
  // state: it belongs to the terminating bin, which has no model).
  static constexpr uint8_t kTransIdxLps[64] = {
      0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12, 13, 13, 15, 15, 16, 16,
      18, 18, 19, 19, 21, 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30,
      31, 32, 32, 33, 33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63,
  };

  RbspWriter& out_;
  uint32_t low_ = 0;    // codILow, 10 bits between steps
  uint32_t range_ = 0;  // codIRange, 9 bits
  bool first_bit_ = true;
  uint32_t outstanding_ = 0;
};

}  // namespace far_end

#endif  // VTPARAMGEN_TESTS_FAR_END_CABAC_ENCODER_H_
