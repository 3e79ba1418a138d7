// The HEVC slice segment header as the checker reads it: the syntax of 7.3.6.1 with
// st_ref_pic_set( num_short_term_ref_pic_sets ) (7.3.7), ref_pic_lists_modification( ) (7.3.6.2)
// and pred_weight_table( ) (7.3.6.3), one element a line, each with the range its semantics
// (7.4.7.1 to 7.4.8) give it, under the SPS and PPS the slice activates; then byte_alignment( ).
#include <cstdint>
#include <string>
#include <vector>

#include "inspect/rules.h"
#include "inspect/slices.h"
#include "inspect/st_ref_pic_set.h"

namespace vtptool::checks {
namespace {

constexpr char kHeader[] = "7.4.7.1";
constexpr char kLists[] = "7.4.7.2";
constexpr char kWeights[] = "7.4.7.3";
constexpr char kStRps[] = "7.4.8";
constexpr int64_t kMax32 = 4294967294;

constexpr uint64_t kB = 0, kP = 1, kI = 2;

using Rps = ShortTermRps;

// st_ref_pic_set( idx ) as read under `p` ("st_ref_pic_set(i)." in the SPS, "st_ref_pic_set." in
// a slice header) from the elements of `syntax`, predicted from `sets` (7-61, 7-62).
Rps derive(const Syntax& s, const std::string& p, size_t idx, const std::vector<Rps>& sets) {
  Rps out;
  if (s.value_or(p + "inter_ref_pic_set_prediction_flag", 0) != 0) {
    const auto delta_idx = static_cast<size_t>(s.value_or(p + "delta_idx_minus1", 0) + 1);
    if (delta_idx > idx) return out;
    const Rps& ref = sets[idx - delta_idx];
    const int64_t delta_rps = (1 - 2 * s.value_or(p + "delta_rps_sign", 0)) *
                              (s.value_or(p + "abs_delta_rps_minus1", 0) + 1);
    const size_t n = ref.size();
    std::vector<bool> used(n + 1), use_delta(n + 1);
    for (size_t j = 0; j <= n; ++j) {
      used[j] = s.value_or(at(p + "used_by_curr_pic_flag", j), 0) != 0;
      use_delta[j] = s.value_or(at(p + "use_delta_flag", j), 1) != 0;
    }
    return predicted_st_ref_pic_set(ref, delta_rps, used, use_delta);  // 7-61, 7-62
  }
  int64_t poc = 0;
  const int64_t neg = s.value_or(p + "num_negative_pics", 0);
  const int64_t pos = s.value_or(p + "num_positive_pics", 0);
  for (int64_t i = 0; i < neg; ++i) {
    const auto u = static_cast<uint64_t>(i);
    poc -= s.value_or(at(p + "delta_poc_s0_minus1", u), 0) + 1;
    out.s0.push_back(poc);
    out.used0.push_back(s.value_or(at(p + "used_by_curr_pic_s0_flag", u), 0) != 0);
  }
  poc = 0;
  for (int64_t i = 0; i < pos; ++i) {
    const auto u = static_cast<uint64_t>(i);
    poc += s.value_or(at(p + "delta_poc_s1_minus1", u), 0) + 1;
    out.s1.push_back(poc);
    out.used1.push_back(s.value_or(at(p + "used_by_curr_pic_s1_flag", u), 0) != 0);
  }
  return out;
}

std::vector<Rps> sps_sets(const Syntax& sps) {
  std::vector<Rps> sets;
  const int64_t n = sps.value_or("num_short_term_ref_pic_sets", 0);
  for (int64_t i = 0; i < n; ++i) {
    sets.push_back(
        derive(sps, "st_ref_pic_set(" + std::to_string(i) + ").", static_cast<size_t>(i), sets));
  }
  return sets;
}

// st_ref_pic_set( num_short_term_ref_pic_sets ) in the slice header, and the set it codes
// (7-61, 7-62 when predicted from a set of the SPS; 7-63 to 7-66 when coded).
Rps slice_st_ref_pic_set(Reader& r, const std::vector<Rps>& sets, int64_t dpb_minus1) {
  Rps out;
  const size_t idx = sets.size();
  if (idx != 0 && r.flag("st_ref_pic_set.inter_ref_pic_set_prediction_flag")) {
    Range d = range(0, static_cast<int64_t>(idx) - 1, kStRps, Next::kStop);
    d.bounds_text = "0 to stRpsIdx - 1";
    d.from = {{"num_short_term_ref_pic_sets", static_cast<int64_t>(idx)}};
    const uint64_t delta_idx_minus1 = r.ue("st_ref_pic_set.delta_idx_minus1", d);
    const bool sign = r.flag("st_ref_pic_set.delta_rps_sign");
    const auto abs_minus1 =
        static_cast<int64_t>(r.ue("st_ref_pic_set.abs_delta_rps_minus1", range(0, 32767, kStRps)));
    if (!r.ok()) return out;
    const Rps& ref = sets[idx - 1 - delta_idx_minus1];
    const size_t n = ref.size();
    std::vector<bool> used(n + 1), use_delta(n + 1, true);
    for (size_t j = 0; j <= n && r.ok(); ++j) {
      used[j] = r.flag(sub("st_ref_pic_set.used_by_curr_pic_flag", j));
      if (!used[j]) use_delta[j] = r.flag(sub("st_ref_pic_set.use_delta_flag", j));
    }
    if (!r.ok()) return out;
    return predicted_st_ref_pic_set(ref, (sign ? -1 : 1) * (abs_minus1 + 1), used, use_delta);
  }
  Range neg_r = range(0, dpb_minus1, kStRps, Next::kStop);
  neg_r.bounds_text = "0 to sps_max_dec_pic_buffering_minus1[ sps_max_sub_layers_minus1 ]";
  neg_r.from = {{"sps_max_dec_pic_buffering_minus1[ sps_max_sub_layers_minus1 ]", dpb_minus1}};
  const auto neg = static_cast<int64_t>(r.ue("st_ref_pic_set.num_negative_pics", neg_r));
  Range pos_r = range(0, dpb_minus1 - neg, kStRps, Next::kStop);
  pos_r.bounds_text =
      "0 to sps_max_dec_pic_buffering_minus1[ sps_max_sub_layers_minus1 ] - num_negative_pics";
  pos_r.from = neg_r.from;
  const auto pos = static_cast<int64_t>(r.ue("st_ref_pic_set.num_positive_pics", pos_r));
  int64_t poc = 0;
  for (int64_t i = 0; i < neg && r.ok(); ++i) {
    const auto u = static_cast<uint64_t>(i);
    poc -= static_cast<int64_t>(
               r.ue(sub("st_ref_pic_set.delta_poc_s0_minus1", u), range(0, 32767, kStRps))) +
           1;
    out.s0.push_back(poc);
    out.used0.push_back(r.flag(sub("st_ref_pic_set.used_by_curr_pic_s0_flag", u)));
  }
  poc = 0;
  for (int64_t i = 0; i < pos && r.ok(); ++i) {
    const auto u = static_cast<uint64_t>(i);
    poc += static_cast<int64_t>(
               r.ue(sub("st_ref_pic_set.delta_poc_s1_minus1", u), range(0, 32767, kStRps))) +
           1;
    out.s1.push_back(poc);
    out.used1.push_back(r.flag(sub("st_ref_pic_set.used_by_curr_pic_s1_flag", u)));
  }
  return out;
}

void weights(Reader& r, unsigned x, int64_t refs, int64_t chroma_array_type, int64_t high_bits) {
  const std::string l = "l" + std::to_string(x);
  const std::string luma_flag = "luma_weight_" + l + "_flag";
  const std::string chroma_flag = "chroma_weight_" + l + "_flag";
  const std::string luma_weight = "delta_luma_weight_" + l, luma_offset = "luma_offset_" + l;
  const std::string chroma_weight = "delta_chroma_weight_" + l;
  const std::string chroma_offset = "delta_chroma_offset_" + l;
  std::vector<bool> luma(static_cast<size_t>(refs)), chroma(static_cast<size_t>(refs));
  for (int64_t i = 0; i < refs && r.ok(); ++i) {
    luma[static_cast<size_t>(i)] = r.flag(sub(luma_flag, static_cast<uint64_t>(i)));
  }
  if (chroma_array_type != 0) {
    for (int64_t i = 0; i < refs && r.ok(); ++i) {
      chroma[static_cast<size_t>(i)] = r.flag(sub(chroma_flag, static_cast<uint64_t>(i)));
    }
  }
  const int64_t wp_offset = int64_t{1} << (high_bits - 1);  // WpOffsetHalfRangeY / C for 8 bits
  for (int64_t i = 0; i < refs && r.ok(); ++i) {
    const auto u = static_cast<uint64_t>(i);
    if (luma[static_cast<size_t>(i)]) {
      r.se(sub(luma_weight, u), range(-128, 127, kWeights));
      r.se(sub(luma_offset, u), range(-wp_offset, wp_offset - 1, kWeights));
    }
    if (chroma[static_cast<size_t>(i)]) {
      for (uint64_t j = 0; j < 2; ++j) {
        r.se(sub(chroma_weight, u, j), range(-128, 127, kWeights));
        r.se(sub(chroma_offset, u, j), range(-4 * wp_offset, 4 * wp_offset - 1, kWeights));
      }
    }
  }
}

}  // namespace

std::vector<ShortTermRps> hevc_sps_rps(const Syntax& sps) {
  return sps_sets(sps);
}

ShortTermRps hevc_slice_rps(const Syntax& header, const Syntax& sps) {
  const std::vector<Rps> sets = sps_sets(sps);
  if (header.value_or("short_term_ref_pic_set_sps_flag", 1) == 0) {
    return derive(header, "st_ref_pic_set.", sets.size(), sets);
  }
  const auto idx = static_cast<size_t>(header.value_or("short_term_ref_pic_set_idx", 0));
  return idx < sets.size() ? sets[idx] : Rps();
}

void read_hevc_slice_header(Reader& r, const SliceContext& c) {
  const Syntax& sps = *c.sps;
  const Syntax& pps = *c.pps;
  const unsigned type = c.nal_unit_type;
  const bool irap = type >= 16 && type <= 23;
  const bool idr = type == 19 || type == 20;
  // The picture in CTBs (7-10 to 7-19).
  const int64_t min_cb = sps.value_or("log2_min_luma_coding_block_size_minus3", 0) + 3;
  const int64_t ctb_log2 = min_cb + sps.value_or("log2_diff_max_min_luma_coding_block_size", 0);
  const int64_t ctb = int64_t{1} << ctb_log2;
  const int64_t width_ctbs = (sps.value_or("pic_width_in_luma_samples", 0) + ctb - 1) / ctb;
  const int64_t height_ctbs = (sps.value_or("pic_height_in_luma_samples", 0) + ctb - 1) / ctb;
  const int64_t pic_size_ctbs = width_ctbs * height_ctbs;
  const int64_t chroma_array_type =
      sps.value_or("separate_colour_plane_flag", 0) != 0 ? 0 : sps.value_or("chroma_format_idc", 1);
  const int64_t sub_layers = sps.value_or("sps_max_sub_layers_minus1", 0);
  const int64_t dpb_minus1 =
      sps.value_or(at("sps_max_dec_pic_buffering_minus1", static_cast<uint64_t>(sub_layers)), 0);

  const bool first = r.flag("first_slice_segment_in_pic_flag");
  if (irap) r.flag("no_output_of_prior_pics_flag");
  r.ue("slice_pic_parameter_set_id", range(0, 63, kHeader));
  bool dependent = false;
  if (!first) {
    if (pps.value_or("dependent_slice_segments_enabled_flag", 0) != 0) {
      dependent = r.flag("dependent_slice_segment_flag");
    }
    Range a = range(0, pic_size_ctbs - 1, kHeader);
    a.bounds_text = "0 to PicSizeInCtbsY - 1";
    a.from = {{"PicSizeInCtbsY", pic_size_ctbs}};
    r.u("slice_segment_address", ceil_log2(pic_size_ctbs), a);
  }
  if (dependent && c.independent == nullptr && r.ok()) {
    r.issue({{"dependent_slice_segment_flag", 1}},
            "a dependent slice segment follows an independent slice segment of its picture",
            kHeader);
  }
  // A dependent slice segment takes the values of its independent one's header.
  const Syntax& own = dependent && c.independent != nullptr ? *c.independent : r.syntax();
  uint64_t slice_type = static_cast<uint64_t>(own.value_or("slice_type", kI));
  int64_t l0 = 0, l1 = 0;
  if (!dependent) {
    for (int64_t i = 0; i < pps.value_or("num_extra_slice_header_bits", 0); ++i) {
      r.flag(sub("slice_reserved_flag", static_cast<uint64_t>(i)));
    }
    slice_type = r.ue("slice_type", range(0, 2, kHeader, Next::kStop));
    if (!r.ok()) return;
    if (irap && slice_type != kI) {
      r.issue({{"slice_type", static_cast<int64_t>(slice_type)},
               {"nal_unit_type", static_cast<int64_t>(type)}},
              "the slices of an IRAP picture are I slices (slice_type 2)", kHeader);
    }
    const int64_t profile = sps.value_or("general_profile_idc", 0);
    if (profile == 3 && slice_type != kI) {
      r.issue({{"slice_type", static_cast<int64_t>(slice_type)}, {"general_profile_idc", 3}},
              "a Main Still Picture stream has one picture, of I slices", "A.3.4");
    }
    if (pps.value_or("output_flag_present_flag", 0) != 0) r.flag("pic_output_flag");
    if (sps.value_or("separate_colour_plane_flag", 0) != 0) {
      r.u("colour_plane_id", 2, range(0, 2, kHeader));
    }
    int64_t total_curr = 0;  // NumPicTotalCurr (7-55)
    bool temporal_mvp = false;
    if (!idr) {
      const int64_t lsb_bits = sps.value_or("log2_max_pic_order_cnt_lsb_minus4", 0) + 4;
      Range lsb = range(0, (int64_t{1} << lsb_bits) - 1, kHeader);
      lsb.bounds_text = "0 to MaxPicOrderCntLsb - 1";
      lsb.from = {{"MaxPicOrderCntLsb", int64_t{1} << lsb_bits}};
      r.u("slice_pic_order_cnt_lsb", static_cast<unsigned>(lsb_bits), lsb);
      std::vector<Rps> own_sets;
      if (c.hevc_sets == nullptr) own_sets = sps_sets(sps);
      const std::vector<Rps>& sets = c.hevc_sets != nullptr ? *c.hevc_sets : own_sets;
      const auto num_sets = static_cast<int64_t>(sets.size());
      Rps current;
      if (!r.flag("short_term_ref_pic_set_sps_flag")) {
        const Rps coded = slice_st_ref_pic_set(r, sets, dpb_minus1);
        if (r.ok()) current = coded;
      } else if (r.ok()) {
        if (num_sets == 0) {
          r.issue({{"short_term_ref_pic_set_sps_flag", 1}, {"num_short_term_ref_pic_sets", 0}},
                  "short_term_ref_pic_set_sps_flag 1 names a set of the SPS, which has none",
                  kHeader);
        }
        int64_t idx = 0;
        if (num_sets > 1) {
          Range s = range(0, num_sets - 1, kHeader);
          s.bounds_text = "0 to num_short_term_ref_pic_sets - 1";
          s.from = {{"num_short_term_ref_pic_sets", num_sets}};
          idx = static_cast<int64_t>(r.u("short_term_ref_pic_set_idx", ceil_log2(num_sets), s));
        }
        if (idx < num_sets) current = sets[static_cast<size_t>(idx)];
      }
      total_curr = current.used();
      if (sps.value_or("long_term_ref_pics_present_flag", 0) != 0) {
        const int64_t lt_sps = sps.value_or("num_long_term_ref_pics_sps", 0);
        int64_t num_lt_sps = 0;
        if (lt_sps > 0) {
          num_lt_sps = static_cast<int64_t>(
              r.ue("num_long_term_sps", range(0, lt_sps, kHeader, Next::kStop)));
        }
        Range lt = range(0, dpb_minus1 - static_cast<int64_t>(current.size()) - num_lt_sps, kHeader,
                         Next::kStop);
        lt.bounds_text =
            "0 to sps_max_dec_pic_buffering_minus1[ HighestTid ] - NumNegativePics - "
            "NumPositivePics - num_long_term_sps";
        const auto num_lt = static_cast<int64_t>(r.ue("num_long_term_pics", lt));
        for (int64_t i = 0; i < num_lt_sps + num_lt && r.ok(); ++i) {
          const auto u = static_cast<uint64_t>(i);
          if (i < num_lt_sps) {
            int64_t idx = 0;
            if (lt_sps > 1) {
              idx = static_cast<int64_t>(
                  r.u(sub("lt_idx_sps", u), ceil_log2(lt_sps), range(0, lt_sps - 1, kHeader)));
            }
            total_curr +=
                sps.value_or(at("used_by_curr_pic_lt_sps_flag", static_cast<uint64_t>(idx)), 0);
          } else {
            r.u(sub("poc_lsb_lt", u), static_cast<unsigned>(lsb_bits));
            total_curr += r.flag(sub("used_by_curr_pic_lt_flag", u)) ? 1 : 0;
          }
          if (r.flag(sub("delta_poc_msb_present_flag", u))) {
            r.ue(sub("delta_poc_msb_cycle_lt", u), range(0, kMax32, kHeader));
          }
        }
      }
      if (sps.value_or("sps_temporal_mvp_enabled_flag", 0) != 0) {
        temporal_mvp = r.flag("slice_temporal_mvp_enabled_flag");
      }
    }
    if (sps.value_or("sample_adaptive_offset_enabled_flag", 0) != 0) {
      r.flag("slice_sao_luma_flag");
      if (chroma_array_type != 0) r.flag("slice_sao_chroma_flag");
    }
    if (slice_type == kP || slice_type == kB) {
      if (r.ok() && total_curr == 0) {
        r.issue({{"slice_type", static_cast<int64_t>(slice_type)}, {"NumPicTotalCurr", 0}},
                "a P or B slice has a picture to refer to: NumPicTotalCurr shall not be 0", kLists);
      }
      l0 = pps.value_or("num_ref_idx_l0_default_active_minus1", 0) + 1;
      l1 = pps.value_or("num_ref_idx_l1_default_active_minus1", 0) + 1;
      if (r.flag("num_ref_idx_active_override_flag")) {
        l0 = static_cast<int64_t>(
                 r.ue("num_ref_idx_l0_active_minus1", range(0, 14, kHeader, Next::kStop))) +
             1;
        if (slice_type == kB) {
          l1 = static_cast<int64_t>(
                   r.ue("num_ref_idx_l1_active_minus1", range(0, 14, kHeader, Next::kStop))) +
               1;
        }
      }
      if (slice_type != kB) l1 = 0;
      if (pps.value_or("lists_modification_present_flag", 0) != 0 && total_curr > 1) {
        const unsigned bits = ceil_log2(total_curr);
        Range e = range(0, total_curr - 1, kLists);
        e.bounds_text = "0 to NumPicTotalCurr - 1";
        e.from = {{"NumPicTotalCurr", total_curr}};
        if (r.flag("ref_pic_list_modification_flag_l0")) {
          for (int64_t i = 0; i < l0 && r.ok(); ++i) {
            r.u(sub("list_entry_l0", static_cast<uint64_t>(i)), bits, e);
          }
        }
        if (slice_type == kB && r.flag("ref_pic_list_modification_flag_l1")) {
          for (int64_t i = 0; i < l1 && r.ok(); ++i) {
            r.u(sub("list_entry_l1", static_cast<uint64_t>(i)), bits, e);
          }
        }
      }
      if (slice_type == kB) r.flag("mvd_l1_zero_flag");
      if (pps.value_or("cabac_init_present_flag", 0) != 0) r.flag("cabac_init_flag");
      if (temporal_mvp) {
        bool from_l0 = true;
        if (slice_type == kB) from_l0 = r.flag("collocated_from_l0_flag");
        const int64_t refs = from_l0 ? l0 : l1;
        if (refs > 1) {
          Range cr = range(0, refs - 1, kHeader);
          cr.bounds_text =
              from_l0 ? "0 to num_ref_idx_l0_active_minus1" : "0 to num_ref_idx_l1_active_minus1";
          cr.from = {{from_l0 ? "num_ref_idx_l0_active_minus1" : "num_ref_idx_l1_active_minus1",
                      refs - 1}};
          r.ue("collocated_ref_idx", cr);
        }
      }
      if ((pps.value_or("weighted_pred_flag", 0) != 0 && slice_type == kP) ||
          (pps.value_or("weighted_bipred_flag", 0) != 0 && slice_type == kB)) {
        r.ue("luma_log2_weight_denom", range(0, 7, kWeights));
        if (chroma_array_type != 0) r.se("delta_chroma_log2_weight_denom", range(-7, 7, kWeights));
        const int64_t bits = 8;  // WpOffsetBdShift is 0 without high_precision_offsets_enabled_flag
        weights(r, 0, l0, chroma_array_type, bits);
        if (slice_type == kB) weights(r, 1, l1, chroma_array_type, bits);
      }
      r.ue("five_minus_max_num_merge_cand", range(0, 4, kHeader));
    }
    const int64_t qp_bd = 6 * sps.value_or("bit_depth_luma_minus8", 0);
    const int64_t delta = r.se("slice_qp_delta", range(-(26 + qp_bd) - 25, 51 + 26, kHeader));
    const int64_t qp = 26 + pps.value_or("init_qp_minus26", 0) + delta;
    if (r.ok() && (qp < -qp_bd || qp > 51)) {
      r.issue({{"SliceQpY", qp},
               {"init_qp_minus26", pps.value_or("init_qp_minus26", 0)},
               {"slice_qp_delta", delta},
               {"QpBdOffsetY", qp_bd}},
              "SliceQpY = 26 + init_qp_minus26 + slice_qp_delta shall be in the range of "
              "-QpBdOffsetY to +51, inclusive",
              kHeader);
    }
    if (pps.value_or("pps_slice_chroma_qp_offsets_present_flag", 0) != 0) {
      r.se("slice_cb_qp_offset", range(-12, 12, kHeader));
      r.se("slice_cr_qp_offset", range(-12, 12, kHeader));
    }
    if (pps.value_or("chroma_qp_offset_list_enabled_flag", 0) != 0) {
      r.flag("cu_chroma_qp_offset_enabled_flag");
    }
    bool override_flag = false;
    if (pps.value_or("deblocking_filter_override_enabled_flag", 0) != 0) {
      override_flag = r.flag("deblocking_filter_override_flag");
    }
    bool deblocking_disabled = pps.value_or("pps_deblocking_filter_disabled_flag", 0) != 0;
    if (override_flag) {
      deblocking_disabled = r.flag("slice_deblocking_filter_disabled_flag");
      if (!deblocking_disabled) {
        r.se("slice_beta_offset_div2", range(-6, 6, kHeader));
        r.se("slice_tc_offset_div2", range(-6, 6, kHeader));
      }
    }
    const bool sao = r.syntax().value_or("slice_sao_luma_flag", 0) != 0 ||
                     r.syntax().value_or("slice_sao_chroma_flag", 0) != 0;
    if (pps.value_or("pps_loop_filter_across_slices_enabled_flag", 0) != 0 &&
        (sao || !deblocking_disabled)) {
      r.flag("slice_loop_filter_across_slices_enabled_flag");
    }
  }
  const bool tiles = pps.value_or("tiles_enabled_flag", 0) != 0;
  const bool sync = pps.value_or("entropy_coding_sync_enabled_flag", 0) != 0;
  if (tiles || sync) {
    // The range of num_entry_point_offsets (7.4.7.1): by CTB rows, tiles, or both.
    const int64_t cols = pps.value_or("num_tile_columns_minus1", 0) + 1;
    const int64_t rows = pps.value_or("num_tile_rows_minus1", 0) + 1;
    const int64_t most = !tiles  ? height_ctbs - 1
                         : !sync ? cols * rows - 1
                                 : cols * height_ctbs - 1;
    Range e = range(0, most, kHeader, Next::kStop);
    e.bounds_text = !tiles ? "0 to PicHeightInCtbsY - 1"
                    : !sync
                        ? "0 to ( num_tile_columns_minus1 + 1 ) * ( num_tile_rows_minus1 + 1 ) - 1"
                        : "0 to ( num_tile_columns_minus1 + 1 ) * PicHeightInCtbsY - 1";
    const uint64_t n = r.ue("num_entry_point_offsets", e);
    if (n > 0 && r.ok()) {
      const uint64_t len = r.ue("offset_len_minus1", range(0, 31, kHeader, Next::kStop));
      if (r.room_for(n, static_cast<unsigned>(len + 1), "entry_point_offset_minus1")) {
        for (uint64_t i = 0; i < n && r.ok(); ++i) {
          r.u(sub("entry_point_offset_minus1", i), static_cast<unsigned>(len + 1));
        }
      }
    }
  }
  if (pps.value_or("slice_segment_header_extension_present_flag", 0) != 0) {
    const uint64_t len =
        r.ue("slice_segment_header_extension_length", range(0, 256, kHeader, Next::kStop));
    for (uint64_t i = 0; i < len && r.ok(); ++i) r.skip_bits(8);
  }
  if (!r.ok()) return;
  // byte_alignment( ): alignment_bit_equal_to_one, then alignment_bit_equal_to_zero up to the
  // byte boundary where slice_segment_data( ) begins (7.3.2.12).
  const size_t at_bit = r.position();
  const uint64_t one = r.position() < r.size() ? r.skip_bits(1) : 0;
  int64_t ones = 0;
  while (r.position() % 8 != 0 && r.position() < r.size())
    ones += static_cast<int64_t>(r.skip_bits(1));
  if (one != 1 || ones != 0) {
    r.issue({{"alignment_bit_equal_to_one", static_cast<int64_t>(one)},
             {"alignment_bit_equal_to_zero equal to 1", ones},
             {"bit position after the header's last element", static_cast<int64_t>(at_bit)}},
            "byte_alignment( ) shall be one bit 1 then bits 0 up to the byte boundary: the header "
            "did not end where the slice segment data begins (an element read with another width "
            "than it was written with)",
            "7.3.2.12");
  }
  if (!r.more_rbsp_data()) {
    r.issue({{"bit position after slice_segment_header( )", static_cast<int64_t>(r.position())},
             {"bits in the RBSP", static_cast<int64_t>(r.size())}},
            "slice_segment_data( ) holds at least one coding tree unit: nothing is left of the "
            "slice segment after its header",
            "7.3.8.1");
  }
}

}  // namespace vtptool::checks
