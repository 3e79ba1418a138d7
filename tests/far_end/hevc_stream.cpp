#include "far_end/hevc_stream.h"

#include <algorithm>

#include "far_end/cabac_encoder.h"
#include "vtparamgen.h"
#include "vtparamgen_host.h"

namespace far_end {
namespace {

// ---------------------------------------------------------------------------------------------
// Reading the parameter sets
// ---------------------------------------------------------------------------------------------

// The RBSP of an Annex B unit: start code and NAL unit header dropped, every
// emulation_prevention_three_byte removed.
Bytes rbsp_of(const Bytes& unit) {
  Bytes out;
  uint32_t zeros = 0;
  for (size_t i = 6; i < unit.size(); ++i) {
    if (zeros >= 2 && unit[i] == 3) {
      zeros = 0;
      continue;
    }
    out.push_back(unit[i]);
    zeros = unit[i] == 0 ? zeros + 1 : 0;
  }
  return out;
}

class BitReader {
 public:
  explicit BitReader(Bytes bytes) : bytes_(std::move(bytes)) {}
  uint32_t bit() {
    if (pos_ >= bytes_.size() * 8) {
      overrun_ = true;
      return 0;
    }
    const uint32_t b = (bytes_[pos_ / 8] >> (7u - pos_ % 8u)) & 1u;
    ++pos_;
    return b;
  }
  uint32_t u(uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }
  bool flag() { return bit() != 0; }
  uint32_t ue() {
    uint32_t zeros = 0;
    while (bit() == 0 && !overrun_ && zeros < 32) ++zeros;
    if (zeros >= 32) {
      overrun_ = true;
      return 0;
    }
    return static_cast<uint32_t>((uint64_t{1} << zeros) - 1u + u(zeros));
  }
  int32_t se() {
    const uint32_t k = ue();
    return (k & 1u) != 0 ? static_cast<int32_t>((k + 1u) / 2u) : -static_cast<int32_t>(k / 2u);
  }
  void skip(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) bit();
  }
  bool overrun() const { return overrun_; }
  // rbsp_trailing_bits: a stop bit, then zero bits to the end of the RBSP.
  bool at_trailing_bits() {
    if (bit() != 1) return false;
    while (pos_ < bytes_.size() * 8) {
      if (bit() != 0) return false;
    }
    return !overrun_;
  }

 private:
  Bytes bytes_;
  size_t pos_ = 0;
  bool overrun_ = false;
};

bool fail(std::string& why, const std::string& text) {
  why = text;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Writing the slices
// ---------------------------------------------------------------------------------------------

constexpr uint32_t kTrailR = 1;     // TRAIL_R: a trailing picture used for reference
constexpr uint32_t kIdrWRadl = 19;  // IDR_W_RADL
constexpr uint32_t kSliceP = 1;
constexpr uint32_t kSliceI = 2;
constexpr uint32_t kMaxNumMergeCand = 5;  // five_minus_max_num_merge_cand 0

// An Annex B unit: start code, NAL unit header (nuh_layer_id 0, nuh_temporal_id_plus1 1) and
// the RBSP with an emulation_prevention_three_byte after every 00 00 that precedes 00 to 03.
Bytes nal_unit(uint32_t type, const Bytes& rbsp) {
  Bytes out = {0, 0, 0, 1, static_cast<uint8_t>(type << 1), 1};
  uint32_t zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

uint32_t ceil_log2(uint32_t n) {
  uint32_t r = 0;
  while ((1u << r) < n) ++r;
  return r;
}

// initValue of each context the stand-in codes, by initType: 0 for I slices, 1 for P slices
// without cabac_init_flag (cu_skip_flag and merge_idx occur in P slices only).
constexpr uint8_t kSplitCuFlagInit[2][3] = {{139, 141, 157}, {107, 139, 126}};
constexpr uint8_t kCuSkipFlagInit[3] = {197, 185, 201};
constexpr uint8_t kPartModeInit[2] = {184, 154};  // the first bin
constexpr uint8_t kPrevIntraLumaPredFlagInit[2] = {184, 154};
constexpr uint8_t kIntraChromaPredModeInit[2] = {63, 152};
constexpr uint8_t kMergeIdxInit = 122;
constexpr uint8_t kSplitTransformFlagInit[2][3] = {{153, 138, 138}, {124, 138, 94}};
constexpr uint8_t kCbfLumaInit[2][2] = {{111, 141}, {153, 111}};
constexpr uint8_t kCbfChromaInit[2][4] = {{94, 138, 182, 154}, {149, 107, 167, 154}};

// The context variables of one slice, initialised at its QP: m = slopeIdx * 5 - 45 and
// n = (offsetIdx << 3) - 16 from initValue, then the state both codecs derive from m and n.
struct HevcContexts {
  CabacContext split_cu_flag[3];
  CabacContext cu_skip_flag[3];
  CabacContext part_mode;
  CabacContext prev_intra_luma_pred_flag;
  CabacContext intra_chroma_pred_mode;
  CabacContext merge_idx;
  CabacContext split_transform_flag[3];
  CabacContext cbf_luma[2];
  CabacContext cbf_chroma[4];  // cbf_cb and cbf_cr share their contexts

  HevcContexts(uint32_t init_type, int slice_qp) {
    auto init = [slice_qp](uint8_t init_value) {
      const int m = (init_value >> 4) * 5 - 45;
      const int n = ((init_value & 15) << 3) - 16;
      return CabacContext::from_mn(m, n, slice_qp);
    };
    for (int i = 0; i < 3; ++i) {
      split_cu_flag[i] = init(kSplitCuFlagInit[init_type][i]);
      cu_skip_flag[i] = init(kCuSkipFlagInit[i]);
      split_transform_flag[i] = init(kSplitTransformFlagInit[init_type][i]);
    }
    part_mode = init(kPartModeInit[init_type]);
    prev_intra_luma_pred_flag = init(kPrevIntraLumaPredFlagInit[init_type]);
    intra_chroma_pred_mode = init(kIntraChromaPredModeInit[init_type]);
    merge_idx = init(kMergeIdxInit);
    for (int i = 0; i < 2; ++i) cbf_luma[i] = init(kCbfLumaInit[init_type][i]);
    for (int i = 0; i < 4; ++i) cbf_chroma[i] = init(kCbfChromaInit[init_type][i]);
  }
};

// The slice data of one picture: the CTUs in raster order, each a coding quadtree.
class SliceDataWriter {
 public:
  SliceDataWriter(const HevcSps& sps, bool intra, uint32_t picture, int slice_qp, RbspWriter& out)
      : sps_(sps),
        intra_(intra),
        picture_(picture),
        ctx_(intra ? 0u : 1u, slice_qp),
        cabac_(out),
        width_(sps.pic_width_in_luma_samples),
        height_(sps.pic_height_in_luma_samples),
        grid_w_((width_ + (1u << sps.log2_min_cb_size) - 1u) >> sps.log2_min_cb_size),
        grid_h_((height_ + (1u << sps.log2_min_cb_size) - 1u) >> sps.log2_min_cb_size),
        ct_depth_(grid_w_ * grid_h_, 0),
        skip_(grid_w_ * grid_h_, 0) {}

  void write() {
    const uint32_t ctb = 1u << sps_.log2_ctb_size;
    const uint32_t ctbs_w = (width_ + ctb - 1u) / ctb;
    const uint32_t ctbs_h = (height_ + ctb - 1u) / ctb;
    for (uint32_t y = 0; y < ctbs_h; ++y) {
      for (uint32_t x = 0; x < ctbs_w; ++x) {
        // slice_sao_luma_flag and slice_sao_chroma_flag are 0: no sao() syntax in the CTU.
        coding_quadtree(x * ctb, y * ctb, sps_.log2_ctb_size, 0);
        const bool last = (y + 1u == ctbs_h) && (x + 1u == ctbs_w);
        cabac_.terminate(last ? 1u : 0u);  // end_of_slice_segment_flag
      }
    }
    cabac_.finish_slice();
  }

 private:
  // A choice that varies over the picture and from picture to picture, so that both values of
  // the optional flags occur and their neighbours (the context increments) vary.
  bool choose(uint32_t x0, uint32_t y0, uint32_t salt) const {
    const uint32_t h = (x0 >> 4) * 7u + (y0 >> 4) * 13u + picture_ * 5u + salt * 3u;
    return ((h ^ (h >> 2)) & 1u) != 0;
  }

  uint32_t cell(uint32_t x, uint32_t y) const {
    return (y >> sps_.log2_min_cb_size) * grid_w_ + (x >> sps_.log2_min_cb_size);
  }

  // Marks a coding unit's area (clipped to the picture) in a grid of minimum coding blocks.
  void mark(std::vector<uint8_t>& grid, uint32_t x0, uint32_t y0, uint32_t log2, uint8_t v) {
    const uint32_t size = 1u << log2;
    for (uint32_t y = y0; y < std::min(y0 + size, height_); y += 1u << sps_.log2_min_cb_size) {
      for (uint32_t x = x0; x < std::min(x0 + size, width_); x += 1u << sps_.log2_min_cb_size) {
        grid[cell(x, y)] = v;
      }
    }
  }

  // With one slice and no tiles, the left and above neighbours are available whenever they lie
  // inside the picture: they precede the current block in z-scan order.
  void coding_quadtree(uint32_t x0, uint32_t y0, uint32_t log2, uint32_t depth) {
    const uint32_t size = 1u << log2;
    bool split;
    if (x0 + size <= width_ && y0 + size <= height_ && log2 > sps_.log2_min_cb_size) {
      split = choose(x0, y0, depth);
      const uint32_t inc = (x0 > 0 && ct_depth_[cell(x0 - 1u, y0)] > depth ? 1u : 0u) +
                           (y0 > 0 && ct_depth_[cell(x0, y0 - 1u)] > depth ? 1u : 0u);
      cabac_.decision(ctx_.split_cu_flag[inc], split ? 1u : 0u);  // split_cu_flag
    } else {
      // Not coded: inferred 1 where the block crosses the picture's edge, down to the minimum
      // coding block size.
      split = log2 > sps_.log2_min_cb_size;
    }
    if (split) {
      const uint32_t half = size >> 1;
      for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t x = x0 + (i & 1u) * half;
        const uint32_t y = y0 + (i >> 1) * half;
        if (x < width_ && y < height_) coding_quadtree(x, y, log2 - 1u, depth + 1u);
      }
      return;
    }
    mark(ct_depth_, x0, y0, log2, static_cast<uint8_t>(depth));
    if (intra_) {
      intra_coding_unit(x0, y0, log2);
    } else {
      skipped_coding_unit(x0, y0, log2);
    }
  }

  // cu_skip_flag 1 and the merge candidate: every candidate of a skipped CU here is the zero
  // motion vector into the previous picture, so any merge_idx copies it.
  void skipped_coding_unit(uint32_t x0, uint32_t y0, uint32_t log2) {
    const uint32_t inc = (x0 > 0 && skip_[cell(x0 - 1u, y0)] != 0 ? 1u : 0u) +
                         (y0 > 0 && skip_[cell(x0, y0 - 1u)] != 0 ? 1u : 0u);
    cabac_.decision(ctx_.cu_skip_flag[inc], 1);  // cu_skip_flag
    mark(skip_, x0, y0, log2, 1);
    // prediction_unit: merge_idx, truncated rice with cMax MaxNumMergeCand - 1; the first bin
    // has a context, the others are bypass bins.
    const uint32_t merge_idx = (counter_++) % kMaxNumMergeCand;
    for (uint32_t i = 0; i < kMaxNumMergeCand - 1u; ++i) {
      const uint32_t bin = i < merge_idx ? 1u : 0u;
      if (i == 0) {
        cabac_.decision(ctx_.merge_idx, bin);
      } else {
        cabac_.bypass(bin);
      }
      if (bin == 0) break;
    }
  }

  // An intra CU with no residual: every prediction block on a most probable mode or another
  // mode (all predict the same flat grey without residual), the chroma mode varied, and a
  // transform tree whose cbf flags are all 0.
  void intra_coding_unit(uint32_t x0, uint32_t y0, uint32_t log2) {
    bool nxn = false;
    if (log2 == sps_.log2_min_cb_size) {
      // part_mode: PART_NxN only where its 4 transform blocks are at least the minimum size.
      nxn = log2 > sps_.log2_min_tb_size && choose(x0, y0, 11);
      cabac_.decision(ctx_.part_mode, nxn ? 0u : 1u);
    }
    const uint32_t parts = nxn ? 4u : 1u;
    bool prev[4];
    for (uint32_t i = 0; i < parts; ++i) {
      prev[i] = (counter_ + i) % 5u != 4u;
      cabac_.decision(ctx_.prev_intra_luma_pred_flag, prev[i] ? 1u : 0u);
    }
    for (uint32_t i = 0; i < parts; ++i) {
      if (prev[i]) {
        const uint32_t mpm_idx = (counter_ + i) % 3u;  // truncated rice, cMax 2, bypass
        cabac_.bypass(mpm_idx > 0 ? 1u : 0u);
        if (mpm_idx > 0) cabac_.bypass(mpm_idx > 1 ? 1u : 0u);
      } else {
        const uint32_t rem = (counter_ * 7u + i) % 32u;  // rem_intra_luma_pred_mode, 5 bypass
        for (int b = 4; b >= 0; --b) cabac_.bypass((rem >> b) & 1u);
      }
    }
    // intra_chroma_pred_mode: 4 (the luma mode) is the bin 0; 0 to 3 are 1 then two bypass bins.
    const uint32_t chroma = counter_ % 5u;
    if (chroma == 4) {
      cabac_.decision(ctx_.intra_chroma_pred_mode, 0);
    } else {
      cabac_.decision(ctx_.intra_chroma_pred_mode, 1);
      cabac_.bypass(chroma >> 1);
      cabac_.bypass(chroma & 1u);
    }
    ++counter_;
    const uint32_t max_depth = sps_.max_transform_hierarchy_depth_intra + (nxn ? 1u : 0u);
    transform_tree(x0, y0, log2, 0, max_depth, nxn, false);
  }

  void transform_tree(uint32_t x0, uint32_t y0, uint32_t log2, uint32_t depth, uint32_t max_depth,
                      bool intra_split, bool parent_cbf_chroma) {
    bool split;
    if (log2 <= sps_.log2_max_tb_size && log2 > sps_.log2_min_tb_size && depth < max_depth &&
        !(intra_split && depth == 0)) {
      split = choose(x0, y0, 17 + depth);
      cabac_.decision(ctx_.split_transform_flag[5u - log2], split ? 1u : 0u);
    } else {
      split = log2 > sps_.log2_max_tb_size || (intra_split && depth == 0);
    }
    const bool chroma = log2 > 2 && sps_.chroma_format_idc != 0;
    if (chroma && (depth == 0 || parent_cbf_chroma)) {
      cabac_.decision(ctx_.cbf_chroma[depth], 0);  // cbf_cb
      cabac_.decision(ctx_.cbf_chroma[depth], 0);  // cbf_cr
    }
    if (split) {
      const uint32_t half = 1u << (log2 - 1u);
      for (uint32_t i = 0; i < 4; ++i) {
        transform_tree(x0 + (i & 1u) * half, y0 + (i >> 1) * half, log2 - 1u, depth + 1u, max_depth,
                       intra_split, false);
      }
      return;
    }
    // cbf_luma is coded for every intra transform block; no transform_unit syntax follows it
    // (no cbf is set, so neither is cu_qp_delta_abs).
    cabac_.decision(ctx_.cbf_luma[depth == 0 ? 1 : 0], 0);
  }

  const HevcSps& sps_;
  const bool intra_;
  const uint32_t picture_;
  HevcContexts ctx_;
  CabacEncoder cabac_;
  const uint32_t width_, height_;
  const uint32_t grid_w_, grid_h_;
  std::vector<uint8_t> ct_depth_;  // CtDepth per minimum coding block
  std::vector<uint8_t> skip_;      // cu_skip_flag per minimum coding block
  uint32_t counter_ = 0;
};

void slice_segment_header(const HevcSps& sps, const HevcPps& pps, uint32_t nal_type, uint32_t poc,
                          int32_t slice_qp_delta, RbspWriter& w) {
  const bool idr = nal_type == kIdrWRadl;
  const uint32_t slice_type = idr ? kSliceI : kSliceP;
  w.flag(true);                                         // first_slice_segment_in_pic_flag
  if (nal_type >= 16 && nal_type <= 23) w.flag(false);  // no_output_of_prior_pics_flag
  w.ue(0);                                              // slice_pic_parameter_set_id
  for (uint32_t i = 0; i < pps.num_extra_slice_header_bits; ++i) w.flag(false);
  w.ue(slice_type);
  if (pps.output_flag_present_flag) w.flag(true);  // pic_output_flag
  if (!idr) {
    w.u(sps.log2_max_pic_order_cnt_lsb, poc & ((1u << sps.log2_max_pic_order_cnt_lsb) - 1u));
    w.flag(true);  // short_term_ref_pic_set_sps_flag: the SPS's set 0
    if (sps.num_short_term_ref_pic_sets > 1) {
      w.u(ceil_log2(sps.num_short_term_ref_pic_sets), 0);  // short_term_ref_pic_set_idx
    }
    // slice_temporal_mvp_enabled_flag: on wherever the SPS allows it.
    if (sps.sps_temporal_mvp_enabled_flag) w.flag(true);
  }
  if (sps.sample_adaptive_offset_enabled_flag) {
    w.flag(false);                                  // slice_sao_luma_flag
    if (sps.chroma_format_idc != 0) w.flag(false);  // slice_sao_chroma_flag
  }
  if (slice_type == kSliceP) {
    // One active reference, the one picture of the set: override a PPS default of more.
    const bool override = pps.num_ref_idx_l0_default_active != 1;
    w.flag(override);       // num_ref_idx_active_override_flag
    if (override) w.ue(0);  // num_ref_idx_l0_active_minus1
    // ref_pic_lists_modification: NumPicTotalCurr is 1, nothing to modify.
    if (pps.cabac_init_present_flag) w.flag(false);  // cabac_init_flag
    // With temporal MVP, the collocated picture is RefPicList0[0] (collocated_from_l0_flag
    // inferred 1 in a P slice; collocated_ref_idx absent with one active reference).
    w.ue(5 - kMaxNumMergeCand);  // five_minus_max_num_merge_cand
  }
  w.se(slice_qp_delta);
  if (pps.pps_slice_chroma_qp_offsets_present_flag) {
    w.se(0);  // slice_cb_qp_offset
    w.se(0);  // slice_cr_qp_offset
  }
  if (pps.deblocking_filter_override_enabled_flag) w.flag(false);  // deblocking_filter_override
  const bool slice_deblocking_filter_disabled_flag = pps.pps_deblocking_filter_disabled_flag;
  if (pps.pps_loop_filter_across_slices_enabled_flag && !slice_deblocking_filter_disabled_flag) {
    w.flag(true);  // slice_loop_filter_across_slices_enabled_flag
  }
  if (pps.slice_segment_header_extension_present_flag) w.ue(0);
  // byte_alignment(): alignment_bit_equal_to_one, then zero bits.
  w.bit(1);
  w.align_with(0);
}

}  // namespace

uint32_t HevcSps::output_width() const {
  return pic_width_in_luma_samples - 2u * (conf_win_left_offset + conf_win_right_offset);
}
uint32_t HevcSps::output_height() const {
  return pic_height_in_luma_samples - 2u * (conf_win_top_offset + conf_win_bottom_offset);
}

bool parse_sps(const Bytes& unit, HevcSps& sps, std::string& why) {
  if (nal_unit_type(unit) != 33) return fail(why, "not an SPS NAL unit");
  BitReader r(rbsp_of(unit));
  r.skip(4);                                      // sps_video_parameter_set_id
  const uint32_t max_sub_layers_minus1 = r.u(3);  // sps_max_sub_layers_minus1
  r.skip(1);                                      // sps_temporal_id_nesting_flag
  if (max_sub_layers_minus1 != 0) return fail(why, "more than one sub-layer");
  // profile_tier_level(1, 0): profile space, tier, profile, 32 compatibility flags, 4 source
  // flags, 43 + 1 reserved bits, then the level.
  r.skip(2 + 1 + 5 + 32 + 4 + 43 + 1);
  sps.general_level_idc = r.u(8);
  r.ue();  // sps_seq_parameter_set_id
  sps.chroma_format_idc = r.ue();
  if (sps.chroma_format_idc != 1) return fail(why, "not 4:2:0");
  sps.pic_width_in_luma_samples = r.ue();
  sps.pic_height_in_luma_samples = r.ue();
  if (r.flag()) {  // conformance_window_flag
    sps.conf_win_left_offset = r.ue();
    sps.conf_win_right_offset = r.ue();
    sps.conf_win_top_offset = r.ue();
    sps.conf_win_bottom_offset = r.ue();
  }
  sps.bit_depth_luma = r.ue() + 8u;
  sps.bit_depth_chroma = r.ue() + 8u;
  sps.log2_max_pic_order_cnt_lsb = r.ue() + 4u;
  r.skip(1);  // sps_sub_layer_ordering_info_present_flag (one sub-layer: one entry either way)
  sps.sps_max_dec_pic_buffering = r.ue() + 1u;
  r.ue();  // sps_max_num_reorder_pics
  r.ue();  // sps_max_latency_increase_plus1
  sps.log2_min_cb_size = r.ue() + 3u;
  sps.log2_ctb_size = sps.log2_min_cb_size + r.ue();
  sps.log2_min_tb_size = r.ue() + 2u;
  sps.log2_max_tb_size = sps.log2_min_tb_size + r.ue();
  sps.max_transform_hierarchy_depth_inter = r.ue();
  sps.max_transform_hierarchy_depth_intra = r.ue();
  if (r.flag()) return fail(why, "scaling lists");  // scaling_list_enabled_flag
  sps.amp_enabled_flag = r.flag();
  sps.sample_adaptive_offset_enabled_flag = r.flag();
  sps.pcm_enabled_flag = r.flag();
  if (sps.pcm_enabled_flag) return fail(why, "PCM");
  sps.num_short_term_ref_pic_sets = r.ue();
  if (sps.num_short_term_ref_pic_sets == 0) return fail(why, "no short-term reference set");
  // st_ref_pic_set(0): the first set has no inter_ref_pic_set_prediction_flag. Later sets are
  // not parsed: the stand-in names set 0 only and reads nothing after them but what follows.
  if (sps.num_short_term_ref_pic_sets != 1) return fail(why, "more than one reference set");
  sps.num_negative_pics = r.ue();
  sps.num_positive_pics = r.ue();
  uint32_t poc = 0;
  for (uint32_t i = 0; i < sps.num_negative_pics && !r.overrun(); ++i) {
    poc += r.ue() + 1u;  // delta_poc_s0_minus1
    sps.delta_poc_s0.push_back(poc);
    sps.used_by_curr_pic_s0.push_back(r.flag());
  }
  for (uint32_t i = 0; i < sps.num_positive_pics && !r.overrun(); ++i) {
    r.ue();     // delta_poc_s1_minus1
    r.skip(1);  // used_by_curr_pic_s1_flag
  }
  sps.long_term_ref_pics_present_flag = r.flag();
  if (sps.long_term_ref_pics_present_flag) return fail(why, "long-term references");
  sps.sps_temporal_mvp_enabled_flag = r.flag();
  sps.strong_intra_smoothing_enabled_flag = r.flag();
  sps.vui_parameters_present_flag = r.flag();
  if (sps.vui_parameters_present_flag) return fail(why, "VUI");
  if (r.flag()) return fail(why, "SPS extensions");  // sps_extension_present_flag
  if (!r.at_trailing_bits()) return fail(why, "SPS does not end with rbsp_trailing_bits");
  return true;
}

bool parse_pps(const Bytes& unit, HevcPps& pps, std::string& why) {
  if (nal_unit_type(unit) != 34) return fail(why, "not a PPS NAL unit");
  BitReader r(rbsp_of(unit));
  r.ue();  // pps_pic_parameter_set_id
  r.ue();  // pps_seq_parameter_set_id
  pps.dependent_slice_segments_enabled_flag = r.flag();
  pps.output_flag_present_flag = r.flag();
  pps.num_extra_slice_header_bits = r.u(3);
  r.skip(1);  // sign_data_hiding_enabled_flag: no residual is coded
  pps.cabac_init_present_flag = r.flag();
  pps.num_ref_idx_l0_default_active = r.ue() + 1u;
  r.ue();  // num_ref_idx_l1_default_active_minus1: no B slices
  pps.init_qp = 26 + r.se();
  r.skip(1);  // constrained_intra_pred_flag: every CU of an intra picture is intra
  r.skip(1);  // transform_skip_enabled_flag: no residual
  pps.cu_qp_delta_enabled_flag = r.flag();
  if (pps.cu_qp_delta_enabled_flag) r.ue();  // diff_cu_qp_delta_depth
  r.se();                                    // pps_cb_qp_offset
  r.se();                                    // pps_cr_qp_offset
  pps.pps_slice_chroma_qp_offsets_present_flag = r.flag();
  pps.weighted_pred_flag = r.flag();
  r.skip(1);  // weighted_bipred_flag: no B slices
  pps.transquant_bypass_enabled_flag = r.flag();
  pps.tiles_enabled_flag = r.flag();
  pps.entropy_coding_sync_enabled_flag = r.flag();
  if (pps.weighted_pred_flag) return fail(why, "weighted prediction");
  if (pps.transquant_bypass_enabled_flag) return fail(why, "transquant bypass");
  if (pps.tiles_enabled_flag || pps.entropy_coding_sync_enabled_flag) {
    return fail(why, "tiles or wavefronts");
  }
  pps.pps_loop_filter_across_slices_enabled_flag = r.flag();
  if (r.flag()) {  // deblocking_filter_control_present_flag
    pps.deblocking_filter_override_enabled_flag = r.flag();
    pps.pps_deblocking_filter_disabled_flag = r.flag();
    if (!pps.pps_deblocking_filter_disabled_flag) {
      r.se();  // pps_beta_offset_div2
      r.se();  // pps_tc_offset_div2
    }
  }
  if (r.flag()) return fail(why, "PPS scaling lists");  // pps_scaling_list_data_present_flag
  pps.lists_modification_present_flag = r.flag();
  pps.log2_parallel_merge_level = r.ue() + 2u;
  pps.slice_segment_header_extension_present_flag = r.flag();
  if (r.flag()) return fail(why, "PPS extensions");  // pps_extension_present_flag
  if (!r.at_trailing_bits()) return fail(why, "PPS does not end with rbsp_trailing_bits");
  return true;
}

HevcParameterSets library_parameter_sets(uint32_t level, uint32_t width, uint32_t height,
                                         uint32_t swap) {
  HevcParameterSets ps;
  // The writers' info lines are not this suite's business: keep them off stderr.
  vtparamgen_host_set_log_hook([](int, const char*, const char*, void*) {}, nullptr);
  uint8_t buf[64];
  __VENC_DRV_PARAM_BS_BUF_T bs{};
  bs.buffer = buf;
  int size = 0;
  const auto lvl = static_cast<__VENC_DRV_VIDEO_LEVEL_T>(level);
  HEVC_EncodeVPS_SW(lvl, &bs, &size);
  ps.vps.assign(buf, buf + size);
  HEVC_EncodeSPS_SW(lvl, width, height, swap, &bs, &size);
  ps.sps.assign(buf, buf + size);
  HEVC_EncodePPS_SW(&bs, &size);
  ps.pps.assign(buf, buf + size);
  vtparamgen_host_set_log_hook(nullptr, nullptr);
  return ps;
}

Bytes HevcStream::joined() const {
  Bytes out;
  for (const Bytes& au : access_units) out.insert(out.end(), au.begin(), au.end());
  return out;
}

bool encode_hevc_stream(const HevcParameterSets& ps, const HevcStreamOptions& options,
                        HevcStream& stream, std::string& why) {
  HevcSps sps;
  HevcPps pps;
  if (!parse_sps(ps.sps, sps, why) || !parse_pps(ps.pps, pps, why)) return false;
  if (sps.num_negative_pics != 1 || sps.num_positive_pics != 0 || !sps.used_by_curr_pic_s0[0]) {
    return fail(why, "the reference set does not name one earlier picture used by the current");
  }
  if (sps.bit_depth_luma != 8 || sps.bit_depth_chroma != 8) return fail(why, "not 8-bit");
  if (options.slice_qp_delta.empty()) return fail(why, "no slice QP");
  // Each TRAIL_R picture lies the set's distance after the one it refers to.
  const uint32_t poc_step = sps.delta_poc_s0[0];

  stream = HevcStream{};
  stream.width = sps.output_width();
  stream.height = sps.output_height();
  uint32_t poc = 0;
  for (uint32_t pic = 0; pic < options.pictures; ++pic) {
    const bool idr = pic == 0 || (options.idr_period != 0 && pic % options.idr_period == 0);
    const uint32_t type = idr ? kIdrWRadl : kTrailR;
    poc = idr ? 0 : poc + poc_step;
    const int32_t qp_delta =
        options.slice_qp_delta[(options.qp_start + pic) % options.slice_qp_delta.size()];
    RbspWriter w;
    slice_segment_header(sps, pps, type, poc, qp_delta, w);
    SliceDataWriter data(sps, idr, pic, pps.init_qp + qp_delta, w);
    data.write();
    Bytes au;
    if (idr) {
      for (const Bytes* unit : {&ps.vps, &ps.sps, &ps.pps}) {
        au.insert(au.end(), unit->begin(), unit->end());
      }
    }
    const Bytes slice = nal_unit(type, w.bytes());
    au.insert(au.end(), slice.begin(), slice.end());
    stream.access_units.push_back(std::move(au));
  }
  return true;
}

}  // namespace far_end
