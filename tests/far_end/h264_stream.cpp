#include "far_end/h264_stream.h"

#include <array>
#include <sstream>

#include "far_end/cabac_encoder.h"

namespace far_end {
namespace {

// ----- Reading the library's units back ------------------------------------------------------

// The RBSP of an Annex B unit: start code and NAL header dropped, emulation_prevention_three_byte
// removed.
std::vector<uint8_t> rbsp_of(const std::vector<uint8_t>& unit) {
  std::vector<uint8_t> rbsp;
  uint32_t zeros = 0;
  for (size_t i = 5; i < unit.size(); ++i) {
    if (zeros >= 2 && unit[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = unit[i] == 0 ? zeros + 1 : 0;
    rbsp.push_back(unit[i]);
  }
  return rbsp;
}

class RbspReader {
 public:
  explicit RbspReader(std::vector<uint8_t> rbsp) : bytes_(std::move(rbsp)) {
    // The rbsp_stop_one_bit is the last 1 bit of the unit.
    last_one_ = 0;
    for (size_t i = bytes_.size(); i > 0; --i) {
      if (bytes_[i - 1] != 0) {
        last_one_ = (i - 1) * 8 + 7 - static_cast<size_t>(__builtin_ctz(bytes_[i - 1]));
        break;
      }
    }
  }
  bool ok() const { return pos_ <= last_one_; }
  uint32_t u(uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }
  uint32_t ue() {
    uint32_t zeros = 0;
    while (bit() == 0 && zeros < 32) ++zeros;
    if (zeros >= 32) return 0xFFFFFFFFu;
    return ((1u << zeros) - 1u) + u(zeros);
  }
  int32_t se() {
    const uint32_t k = ue();
    return (k & 1u) != 0 ? static_cast<int32_t>((k + 1u) / 2u) : -static_cast<int32_t>(k / 2u);
  }
  bool more_rbsp_data() const { return pos_ < last_one_; }

 private:
  uint32_t bit() {
    if (pos_ >= bytes_.size() * 8) {
      ++pos_;
      return 0;
    }
    const uint32_t b = (bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1u;
    ++pos_;
    return b;
  }
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
  size_t last_one_ = 0;
};

bool high_profile_syntax(uint32_t profile_idc) {
  switch (profile_idc) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
      return true;
    default:
      return false;
  }
}

// ----- Writing ---------------------------------------------------------------------------------

std::vector<uint8_t> nal_unit(uint8_t header, const std::vector<uint8_t>& rbsp) {
  std::vector<uint8_t> unit = {0, 0, 0, 1, header};
  unit.reserve(rbsp.size() + rbsp.size() / 64 + 8);
  uint32_t zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      unit.push_back(3);  // emulation_prevention_three_byte
      zeros = 0;
    }
    unit.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return unit;
}

// The known sample pattern of the I_PCM macroblocks: every sample differs from its neighbours,
// none is 0, and a shifted or transposed picture differs from it.
uint8_t pattern(int plane, uint32_t x, uint32_t y) {
  switch (plane) {
    case 0:
      return static_cast<uint8_t>(16u + (x * 7u + y * 3u + (x / 16u) * 5u) % 224u);
    case 1:
      return static_cast<uint8_t>(32u + (x * 5u + y * 11u) % 192u);
    default:
      return static_cast<uint8_t>(64u + (x * 13u + y * 2u) % 160u);
  }
}

// A planar 4:2:0 picture at the coded size.
struct Planes {
  uint32_t w = 0, h = 0;  // luma
  std::array<std::vector<uint8_t>, 3> p;
  uint8_t& at(int plane, uint32_t x, uint32_t y) {
    const uint32_t stride = plane == 0 ? w : w / 2;
    return p[static_cast<size_t>(plane)][y * stride + x];
  }
};

enum class MbKind { kPcm, kIntra4x4 };

// Which macroblocks of the intra 4x4 picture are I_PCM: diagonal stripes from the first
// macroblock on, so that every picture, a one-macroblock one too, has a non-flat part. An I_NxN
// macroblock then has PCM neighbours on both sides, on its one side at the picture's edges, or
// none.
bool is_pcm_among_intra(uint32_t mbx, uint32_t mby) {
  return (mbx + mby) % 3 == 0;
}

// m and n of the contexts the slices use (the rest are never coded).
struct ContextInit {
  uint16_t ctx_idx;
  int8_t m;
  int8_t n;
};
// I slices.
constexpr ContextInit kInitI[] = {
    {3, 20, -15},   {4, 2, 54},     {5, 3, 74},                      // mb_type (I slice), bin 0
    {64, -9, 83},   {65, 4, 86},    {66, 0, 97},    {67, -7, 72},    // intra_chroma_pred_mode
    {68, 13, 41},                                                    // prev_intra4x4_pred_mode_flag
    {73, -17, 127}, {74, -13, 102}, {75, 0, 82},    {76, -7, 74},    // coded_block_pattern luma
    {77, -21, 107}, {78, -27, 127}, {79, -31, 127}, {80, -24, 127},  // chroma, bin 0
    {399, 31, 21},  {400, 31, 31},  {401, 25, 50},                   // transform_size_8x8_flag
};
// P slices, cabac_init_idc 0.
constexpr ContextInit kInitP0[] = {
    {11, 23, 33}, {12, 23, 2}, {13, 21, 0},  // mb_skip_flag
};

constexpr size_t kContexts = 460;

class H264Writer {
 public:
  H264Writer(const H264Sps& sps, const H264Pps& pps, const H264StreamOptions& options)
      : sps_(sps), pps_(pps), options_(options) {}

  void write(const std::vector<uint8_t>& sps_unit, const std::vector<uint8_t>& pps_unit,
             H264Stream& stream) {
    Planes recon;
    recon.w = sps_.width_mbs * 16;
    recon.h = sps_.height_mbs * 16;
    recon.p[0].assign(size_t{recon.w} * recon.h, 0);
    recon.p[1].assign(size_t{recon.w / 2} * (recon.h / 2), 0);
    recon.p[2].assign(size_t{recon.w / 2} * (recon.h / 2), 0);

    std::vector<uint8_t> au = sps_unit;
    au.insert(au.end(), pps_unit.begin(), pps_unit.end());
    const std::vector<uint8_t> idr = idr_slice(recon);
    au.insert(au.end(), idr.begin(), idr.end());
    stream.access_units.push_back(std::move(au));
    const Picture shown = crop(recon);
    stream.expected.push_back(shown);
    if (options_.content == H264Content::kPcmThenSkipped) {
      for (uint32_t i = 1; i <= options_.p_pictures; ++i) {
        stream.access_units.push_back(skipped_p_slice(i));
        stream.expected.push_back(shown);
      }
    }
  }

 private:
  bool cabac() const { return pps_.entropy_coding_mode_flag; }
  int slice_qp() const { return 26 + pps_.pic_init_qp_minus26; }

  bool writes_transform_size_flag() const {
    if (!pps_.transform_8x8_mode_flag) return false;
    if (options_.transform_size_flag == TransformSizeFlag::kWheneverThePpsSetsIt) return true;
    return high_profile_syntax(sps_.profile_idc);  // Main and Baseline have no 8x8 transform
  }

  void init_contexts(const ContextInit* table, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      ctx_[table[i].ctx_idx] = CabacContext::from_mn(table[i].m, table[i].n, slice_qp());
    }
  }

  // slice_header() for the one slice of each picture.
  void slice_header(RbspWriter& w, bool idr, bool p_slice, uint32_t frame_num, uint32_t poc_lsb,
                    bool deblocking) const {
    w.ue(0);                                        // first_mb_in_slice
    w.ue(p_slice ? 5 : 7);                          // slice_type: P or I, the same for the picture
    w.ue(0);                                        // pic_parameter_set_id
    w.u(sps_.log2_max_frame_num, frame_num);        // frame_num
    if (idr) w.ue(0);                               // idr_pic_id
    w.u(sps_.log2_max_pic_order_cnt_lsb, poc_lsb);  // pic_order_cnt_lsb
    if (pps_.bottom_field_pic_order_in_frame_present_flag) w.se(0);  // delta_pic_order_cnt_bottom
    if (pps_.redundant_pic_cnt_present_flag) w.ue(0);                // redundant_pic_cnt
    if (p_slice) {
      // The PPS's default may ask for more reference indices than the SPS has reference frames.
      const uint32_t wanted = sps_.max_num_ref_frames - 1u;
      const bool override_needed = pps_.num_ref_idx_l0_default_active_minus1 != wanted;
      if (options_.override_num_ref_idx && override_needed) {
        w.flag(true);  // num_ref_idx_active_override_flag
        w.ue(wanted);  // num_ref_idx_l0_active_minus1
      } else {
        w.flag(false);  // num_ref_idx_active_override_flag
      }
      w.flag(false);  // ref_pic_list_modification_flag_l0
    }
    // dec_ref_pic_marking(): every picture is a reference picture (nal_ref_idc != 0).
    if (idr) {
      w.flag(false);  // no_output_of_prior_pics_flag
      w.flag(false);  // long_term_reference_flag
    } else {
      w.flag(false);  // adaptive_ref_pic_marking_mode_flag: sliding window
    }
    if (cabac() && p_slice) w.ue(0);  // cabac_init_idc
    w.se(0);                          // slice_qp_delta
    if (pps_.deblocking_filter_control_present_flag) {
      w.ue(deblocking ? 0 : 1);  // disable_deblocking_filter_idc
      if (deblocking) {
        w.se(0);  // slice_alpha_c0_offset_div2
        w.se(0);  // slice_beta_offset_div2
      }
    }
  }

  void pcm_samples(RbspWriter& w, Planes& recon, uint32_t mbx, uint32_t mby) const {
    for (uint32_t y = 0; y < 16; ++y) {
      for (uint32_t x = 0; x < 16; ++x) {
        const uint8_t s = pattern(0, mbx * 16 + x, mby * 16 + y);
        w.u(8, s);  // pcm_sample_luma
        recon.at(0, mbx * 16 + x, mby * 16 + y) = s;
      }
    }
    for (int plane = 1; plane <= 2; ++plane) {
      for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
          const uint8_t s = pattern(plane, mbx * 8 + x, mby * 8 + y);
          w.u(8, s);  // pcm_sample_chroma
          recon.at(plane, mbx * 8 + x, mby * 8 + y) = s;
        }
      }
    }
  }

  // Intra_4x4 DC prediction of every block (each block's most probable mode is DC: its
  // neighbours are DC blocks, I_PCM or unavailable) and intra chroma DC, no residual.
  static void predict_intra4x4(Planes& r, uint32_t mbx, uint32_t mby) {
    const bool left_mb = mbx > 0;
    const bool top_mb = mby > 0;
    for (uint32_t by = 0; by < 4; ++by) {
      for (uint32_t bx = 0; bx < 4; ++bx) {
        const uint32_t x0 = mbx * 16 + bx * 4;
        const uint32_t y0 = mby * 16 + by * 4;
        const bool left = bx > 0 || left_mb;
        const bool top = by > 0 || top_mb;
        uint32_t sum = 0;
        for (uint32_t i = 0; i < 4; ++i) {
          if (top) sum += r.at(0, x0 + i, y0 - 1);
          if (left) sum += r.at(0, x0 - 1, y0 + i);
        }
        uint8_t dc = 128;
        if (top && left) {
          dc = static_cast<uint8_t>((sum + 4) >> 3);
        } else if (top || left) {
          dc = static_cast<uint8_t>((sum + 2) >> 2);
        }
        for (uint32_t y = 0; y < 4; ++y) {
          for (uint32_t x = 0; x < 4; ++x) r.at(0, x0 + x, y0 + y) = dc;
        }
      }
    }
    for (int plane = 1; plane <= 2; ++plane) {
      const uint32_t cx = mbx * 8;
      const uint32_t cy = mby * 8;
      for (uint32_t yo = 0; yo < 8; yo += 4) {
        for (uint32_t xo = 0; xo < 8; xo += 4) {
          uint32_t top_sum = 0, left_sum = 0;
          for (uint32_t i = 0; i < 4; ++i) {
            if (top_mb) top_sum += r.at(plane, cx + xo + i, cy - 1);
            if (left_mb) left_sum += r.at(plane, cx - 1, cy + yo + i);
          }
          uint32_t dc = 128;
          const uint32_t both = (top_sum + left_sum + 4) >> 3;
          const uint32_t top = (top_sum + 2) >> 2;
          const uint32_t left = (left_sum + 2) >> 2;
          if ((xo == 0 && yo == 0) || (xo > 0 && yo > 0)) {
            dc = top_mb && left_mb ? both : left_mb ? left : top_mb ? top : 128;
          } else if (xo > 0) {  // the top-right block prefers the samples above
            dc = top_mb ? top : left_mb ? left : 128;
          } else {  // the bottom-left block prefers the samples on the left
            dc = left_mb ? left : top_mb ? top : 128;
          }
          for (uint32_t y = 0; y < 4; ++y) {
            for (uint32_t x = 0; x < 4; ++x) {
              r.at(plane, cx + xo + x, cy + yo + y) = static_cast<uint8_t>(dc);
            }
          }
        }
      }
    }
  }

  MbKind kind(uint32_t mbx, uint32_t mby) const {
    if (options_.content == H264Content::kPcmThenSkipped) return MbKind::kPcm;
    return is_pcm_among_intra(mbx, mby) ? MbKind::kPcm : MbKind::kIntra4x4;
  }

  std::vector<uint8_t> idr_slice(Planes& recon) {
    RbspWriter w;
    // The PCM picture keeps the deblocking filter on: it leaves I_PCM samples (qP 0) and
    // skipped macroblocks without residual unchanged. The intra 4x4 picture switches it off so
    // that its expected samples are the predictions.
    const bool deblocking = options_.content == H264Content::kPcmThenSkipped;
    slice_header(w, true, false, 0, 0, deblocking);
    const uint32_t mbs = sps_.width_mbs * sps_.height_mbs;
    if (!cabac()) {
      for (uint32_t addr = 0; addr < mbs; ++addr) {
        const uint32_t mbx = addr % sps_.width_mbs, mby = addr / sps_.width_mbs;
        if (kind(mbx, mby) == MbKind::kPcm) {
          w.ue(25);         // mb_type I_PCM
          w.align_with(0);  // pcm_alignment_zero_bit
          pcm_samples(w, recon, mbx, mby);
        } else {
          w.ue(0);                                          // mb_type I_NxN
          if (writes_transform_size_flag()) w.flag(false);  // transform_size_8x8_flag
          for (int i = 0; i < 16; ++i) w.flag(true);        // prev_intra4x4_pred_mode_flag
          w.ue(0);                                          // intra_chroma_pred_mode: DC
          w.ue(3);  // coded_block_pattern 0 (me(v) of an intra macroblock)
          predict_intra4x4(recon, mbx, mby);
        }
      }
      w.trailing_bits();
    } else {
      w.align_with(1);  // cabac_alignment_one_bit
      init_contexts(kInitI, sizeof kInitI / sizeof kInitI[0]);
      CabacEncoder e(w);
      for (uint32_t addr = 0; addr < mbs; ++addr) {
        const uint32_t mbx = addr % sps_.width_mbs, mby = addr / sps_.width_mbs;
        const bool has_left = mbx > 0, has_top = mby > 0;
        const bool left_pcm = has_left && kind(mbx - 1, mby) == MbKind::kPcm;
        const bool top_pcm = has_top && kind(mbx, mby - 1) == MbKind::kPcm;
        // mb_type bin 0: ctxIdxInc counts the neighbours that are available and not I_NxN.
        const uint32_t type_inc = (left_pcm ? 1u : 0u) + (top_pcm ? 1u : 0u);
        if (kind(mbx, mby) == MbKind::kPcm) {
          e.decision(ctx_[3 + type_inc], 1);  // mb_type: not I_NxN
          e.terminate(1);                     // mb_type: I_PCM
          e.align_for_pcm();                  // pcm_alignment_zero_bit
          pcm_samples(w, recon, mbx, mby);
          e.start();  // the engine starts again after the samples
        } else {
          e.decision(ctx_[3 + type_inc], 0);                           // mb_type I_NxN
          if (writes_transform_size_flag()) e.decision(ctx_[399], 0);  // transform_size_8x8_flag
          for (int i = 0; i < 16; ++i) e.decision(ctx_[68], 1);  // prev_intra4x4_pred_mode_flag
          e.decision(ctx_[64], 0);  // intra_chroma_pred_mode DC: no neighbour has another mode
          // coded_block_pattern, luma bins b0..b3 (all 0). condTermFlagN is 0 for an
          // unavailable or I_PCM neighbour, 1 for a neighbouring 8x8 block without residual.
          const uint32_t a = has_left && !left_pcm ? 1u : 0u;
          const uint32_t b = has_top && !top_pcm ? 1u : 0u;
          e.decision(ctx_[73 + a + 2 * b], 0);  // b0: left and top macroblocks
          e.decision(ctx_[73 + 1 + 2 * b], 0);  // b1: b0, then the top macroblock
          e.decision(ctx_[73 + a + 2], 0);      // b2: the left macroblock, then b0
          e.decision(ctx_[73 + 3], 0);          // b3: b2 and b1
          // Chroma bin 0: condTermFlagN is 1 only for an I_PCM neighbour here.
          e.decision(ctx_[77 + (left_pcm ? 1u : 0u) + (top_pcm ? 2u : 0u)], 0);
          predict_intra4x4(recon, mbx, mby);
        }
        e.terminate(addr + 1 == mbs ? 1u : 0u);  // end_of_slice_flag
      }
      e.finish_slice();
    }
    return nal_unit(0x65, w.bytes());  // nal_ref_idc 3, nal_unit_type 5 (IDR)
  }

  std::vector<uint8_t> skipped_p_slice(uint32_t index) {
    RbspWriter w;
    const uint32_t frame_num = index & ((1u << sps_.log2_max_frame_num) - 1u);
    const uint32_t poc = (2u * index) & ((1u << sps_.log2_max_pic_order_cnt_lsb) - 1u);
    slice_header(w, false, true, frame_num, poc, true);
    const uint32_t mbs = sps_.width_mbs * sps_.height_mbs;
    if (!cabac()) {
      w.ue(mbs);  // mb_skip_run: the whole picture
      w.trailing_bits();
    } else {
      w.align_with(1);  // cabac_alignment_one_bit
      init_contexts(kInitP0, sizeof kInitP0 / sizeof kInitP0[0]);
      CabacEncoder e(w);
      for (uint32_t addr = 0; addr < mbs; ++addr) {
        e.decision(ctx_[11], 1);  // mb_skip_flag: no neighbour is coded, so ctxIdxInc is 0
        e.terminate(addr + 1 == mbs ? 1u : 0u);  // end_of_slice_flag
      }
      e.finish_slice();
    }
    return nal_unit(0x41, w.bytes());  // nal_ref_idc 2, nal_unit_type 1
  }

  Picture crop(Planes& r) const {
    Picture p;
    const uint32_t x0 = 2 * sps_.crop_left, y0 = 2 * sps_.crop_top;
    p.width = r.w - 2 * (sps_.crop_left + sps_.crop_right);
    p.height = r.h - 2 * (sps_.crop_top + sps_.crop_bottom);
    for (uint32_t y = 0; y < p.height; ++y) {
      for (uint32_t x = 0; x < p.width; ++x) p.y.push_back(r.at(0, x0 + x, y0 + y));
    }
    for (int plane = 1; plane <= 2; ++plane) {
      std::vector<uint8_t>& out = plane == 1 ? p.u : p.v;
      for (uint32_t y = 0; y < p.height / 2; ++y) {
        for (uint32_t x = 0; x < p.width / 2; ++x)
          out.push_back(r.at(plane, x0 / 2 + x, y0 / 2 + y));
      }
    }
    return p;
  }

  const H264Sps& sps_;
  const H264Pps& pps_;
  const H264StreamOptions& options_;
  std::array<CabacContext, kContexts> ctx_{};
};

}  // namespace

bool parse_h264_sps(const std::vector<uint8_t>& unit, H264Sps& sps, std::string& why) {
  if (unit.size() < 8 || (unit[4] & 0x1F) != 7) {
    why = "not an SPS unit";
    return false;
  }
  RbspReader r(rbsp_of(unit));
  sps.profile_idc = r.u(8);
  sps.constraint_flags = r.u(8);
  sps.level_idc = r.u(8);
  r.ue();  // seq_parameter_set_id
  if (high_profile_syntax(sps.profile_idc)) {
    sps.chroma_format_idc = r.ue();
    const uint32_t depth_luma = r.ue(), depth_chroma = r.ue();
    r.u(1);  // qpprime_y_zero_transform_bypass_flag
    const uint32_t scaling = r.u(1);
    if (sps.chroma_format_idc != 1 || depth_luma != 0 || depth_chroma != 0 || scaling != 0) {
      why = "only 8-bit 4:2:0 without scaling matrices is coded";
      return false;
    }
  }
  sps.log2_max_frame_num = r.ue() + 4;
  sps.pic_order_cnt_type = r.ue();
  if (sps.pic_order_cnt_type != 0) {
    why = "only pic_order_cnt_type 0 is coded";
    return false;
  }
  sps.log2_max_pic_order_cnt_lsb = r.ue() + 4;
  sps.max_num_ref_frames = r.ue();
  r.u(1);  // gaps_in_frame_num_value_allowed_flag
  sps.width_mbs = r.ue() + 1;
  sps.height_mbs = r.ue() + 1;
  sps.frame_mbs_only_flag = r.u(1) != 0;
  r.u(1);             // direct_8x8_inference_flag
  if (r.u(1) != 0) {  // frame_cropping_flag
    sps.crop_left = r.ue();
    sps.crop_right = r.ue();
    sps.crop_top = r.ue();
    sps.crop_bottom = r.ue();
  }
  if (!r.ok() || !sps.frame_mbs_only_flag || sps.max_num_ref_frames == 0 ||
      sps.log2_max_frame_num > 16 || sps.log2_max_pic_order_cnt_lsb > 16) {
    why = "SPS fields outside what the stand-in codes";
    return false;
  }
  return true;
}

bool parse_h264_pps(const std::vector<uint8_t>& unit, H264Pps& pps, std::string& why) {
  if (unit.size() < 6 || (unit[4] & 0x1F) != 8) {
    why = "not a PPS unit";
    return false;
  }
  RbspReader r(rbsp_of(unit));
  r.ue();  // pic_parameter_set_id
  r.ue();  // seq_parameter_set_id
  pps.entropy_coding_mode_flag = r.u(1) != 0;
  pps.bottom_field_pic_order_in_frame_present_flag = r.u(1) != 0;
  const uint32_t slice_groups = r.ue();
  pps.num_ref_idx_l0_default_active_minus1 = r.ue();
  r.ue();  // num_ref_idx_l1_default_active_minus1
  pps.weighted_pred_flag = r.u(1) != 0;
  r.u(2);  // weighted_bipred_idc
  pps.pic_init_qp_minus26 = r.se();
  r.se();  // pic_init_qs_minus26
  r.se();  // chroma_qp_index_offset
  pps.deblocking_filter_control_present_flag = r.u(1) != 0;
  const bool constrained_intra = r.u(1) != 0;
  pps.redundant_pic_cnt_present_flag = r.u(1) != 0;
  if (r.more_rbsp_data()) {
    pps.has_high_profile_fields = true;
    pps.transform_8x8_mode_flag = r.u(1) != 0;
    if (r.u(1) != 0) {
      why = "pic_scaling_matrix_present_flag is not coded";
      return false;
    }
    r.se();  // second_chroma_qp_index_offset
  }
  if (!r.ok() || slice_groups != 0 || pps.weighted_pred_flag || constrained_intra) {
    why = "PPS fields outside what the stand-in codes";
    return false;
  }
  return true;
}

bool write_h264_stream(const std::vector<uint8_t>& sps_unit, const std::vector<uint8_t>& pps_unit,
                       const H264StreamOptions& options, H264Stream& stream, std::string& why) {
  H264Sps sps;
  H264Pps pps;
  if (!parse_h264_sps(sps_unit, sps, why) || !parse_h264_pps(pps_unit, pps, why)) return false;
  stream = H264Stream{};
  H264Writer(sps, pps, options).write(sps_unit, pps_unit, stream);
  return true;
}

std::string picture_difference(const Picture& expected, const Picture& got) {
  std::ostringstream s;
  if (expected.width != got.width || expected.height != got.height) {
    s << "size " << got.width << "x" << got.height << ", expected " << expected.width << "x"
      << expected.height;
    return s.str();
  }
  if (expected.y == got.y && expected.u == got.u && expected.v == got.v) return {};
  const std::vector<uint8_t>* planes_e[] = {&expected.y, &expected.u, &expected.v};
  const std::vector<uint8_t>* planes_g[] = {&got.y, &got.u, &got.v};
  static const char* const names[] = {"Y", "Cb", "Cr"};
  for (int p = 0; p < 3; ++p) {
    const uint32_t w = p == 0 ? expected.width : expected.width / 2;
    if (planes_e[p]->size() != planes_g[p]->size()) {
      s << names[p] << " plane holds " << planes_g[p]->size() << " samples, expected "
        << planes_e[p]->size();
      return s.str();
    }
    for (size_t i = 0; i < planes_e[p]->size(); ++i) {
      if ((*planes_e[p])[i] != (*planes_g[p])[i]) {
        s << names[p] << " sample (" << i % w << ", " << i / w << ") is " << int{(*planes_g[p])[i]}
          << ", expected " << int{(*planes_e[p])[i]};
        return s.str();
      }
    }
  }
  return {};
}

}  // namespace far_end
