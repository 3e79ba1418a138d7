#include "splice/hevc_rewrite.h"

#include <memory>
#include <set>
#include <string>
#include <utility>

#include "splice/bit_writer.h"

namespace vtptool::splice {
namespace {

using checks::at;
using checks::ceil_log2;
using checks::ShortTermRps;
using checks::Syntax;

constexpr int64_t kB = 0, kP = 1, kI = 2;

std::string v(int64_t x) {
  return std::to_string(x);
}

// The differences a re-coded slice segment header mends, or that each slice is checked against
// as it is re-coded: the header's own elements and the PPS defaults it can override.
const std::set<std::string>& mended() {
  static const std::set<std::string> kMended = {
      // Ids: the re-coded slices name the library's PPS, which names its SPS.
      "sps_seq_parameter_set_id", "pps_seq_parameter_set_id", "pps_pic_parameter_set_id",
      // slice_pic_order_cnt_lsb in the library's width, from PicOrderCntVal.
      "log2_max_pic_order_cnt_lsb_minus4",
      // The slice's short-term set, named in the library's SPS or sent in the header; its size
      // checked against the library's picture buffer; long-term pictures refused where used.
      "num_short_term_ref_pic_sets", "st_ref_pic_set", "sps_max_dec_pic_buffering_minus1",
      "long_term_ref_pics_present_flag", "num_long_term_ref_pics_sps", "lt_ref_pic_poc_lsb_sps",
      "used_by_curr_pic_lt_sps_flag",
      // Slice-level switches written as the slices used them, refused where the library's units
      // cannot carry the value in use.
      "sps_temporal_mvp_enabled_flag", "sample_adaptive_offset_enabled_flag",
      "dependent_slice_segments_enabled_flag", "output_flag_present_flag",
      "num_extra_slice_header_bits", "cabac_init_present_flag",
      "pps_slice_chroma_qp_offsets_present_flag", "weighted_pred_flag", "weighted_bipred_flag",
      "lists_modification_present_flag", "slice_segment_header_extension_present_flag",
      // Defaults a slice overrides: the reference counts, the QP, the in-loop filters.
      "num_ref_idx_l0_default_active_minus1", "num_ref_idx_l1_default_active_minus1",
      "init_qp_minus26", "pps_loop_filter_across_slices_enabled_flag",
      "deblocking_filter_control_present_flag", "deblocking_filter_override_enabled_flag",
      "pps_deblocking_filter_disabled_flag", "pps_beta_offset_div2", "pps_tc_offset_div2"};
  return kMended;
}

// Follows PicOrderCntVal as a decoder of the re-coded stream derives it (8.3.1).
class HevcRewriter final : public SliceRewriter {
 public:
  using SliceRewriter::SliceRewriter;
  std::vector<uint8_t> rewrite(const std::vector<uint8_t>& nal, const SliceReading& s,
                               const Syntax& enc_sps, const Syntax& enc_pps,
                               const PictureSummary& picture, Refusal* refusal) override;

 private:
  size_t picture_unit_ = static_cast<size_t>(-1);
  bool first_picture_ = true;
  int64_t prev_tid0_poc_ = 0;  // prevTid0Pic's PicOrderCntVal in the re-coded stream
  int64_t poc_offset_ = 0;     // the encoder's PicOrderCntVal less the re-coded stream's
  std::string poc_refusal_;    // the current picture's, when its POC cannot be carried
};

}  // namespace

std::vector<Refusal> hevc_refusals(const std::vector<Difference>& differences) {
  std::vector<Refusal> out;
  for (const Difference& d : differences) {
    if (d.effect == Effect::kNone || mended().count(rule_name(d.element)) != 0) continue;
    out.push_back({d.unit + " " + d.element,
                   "encoder " + d.encoder + ", library " + d.library + ": " + d.what});
  }
  return out;
}

std::vector<uint8_t> HevcRewriter::rewrite(const std::vector<uint8_t>& nal, const SliceReading& s,
                                           const Syntax& enc_sps, const Syntax& enc_pps,
                                           const PictureSummary& picture, Refusal* refusal) {
  const Syntax& h = s.syntax;
  const Syntax& ls = lib_sps_;
  const Syntax& lp = lib_pps_;
  auto refuse = [&](std::string element, std::string reason) {
    *refusal = {std::move(element), std::move(reason)};
    return std::vector<uint8_t>();
  };
  if (nal.size() < 3) return refuse("nal_unit_header( )", "the unit is too short");
  const unsigned type = (nal[0] >> 1) & 0x3fu;
  const unsigned tid = (nal[1] & 7u) - 1u;
  const bool irap = type >= 16 && type <= 23;
  const bool idr = type == 19 || type == 20;
  const int64_t lsb_bits = ls.value_or("log2_max_pic_order_cnt_lsb_minus4", 0) + 4;
  const int64_t max_lsb = int64_t{1} << lsb_bits;

  // PicOrderCntVal as the decoder of the re-coded stream derives it from the library's
  // slice_pic_order_cnt_lsb (8.3.1), against the one the encoder's units give the picture.
  if (picture.first_unit != picture_unit_) {
    picture_unit_ = picture.first_unit;
    poc_refusal_.clear();
    if (!picture.poc) {
      poc_refusal_ = "the picture's order count is unknown";
    } else {
      const int64_t poc = *picture.poc;
      const bool no_rasl_output =
          idr || (type >= 16 && type <= 18) || (type == 21 && first_picture_);
      if (irap && no_rasl_output) poc_offset_ = 0;
      int64_t derived = 0;
      if (idr) {
        derived = 0;
      } else {
        const int64_t lsb = (((poc - poc_offset_) % max_lsb) + max_lsb) % max_lsb;
        int64_t msb = 0;
        if (!(irap && no_rasl_output)) {
          const int64_t prev_lsb = ((prev_tid0_poc_ % max_lsb) + max_lsb) % max_lsb;
          const int64_t prev_msb = prev_tid0_poc_ - prev_lsb;
          if (lsb < prev_lsb && prev_lsb - lsb >= max_lsb / 2) {
            msb = prev_msb + max_lsb;
          } else if (lsb > prev_lsb && lsb - prev_lsb > max_lsb / 2) {
            msb = prev_msb - max_lsb;
          } else {
            msb = prev_msb;
          }
        }
        derived = msb + lsb;
      }
      // An IRAP picture that starts a coded video sequence sets where its order counts begin:
      // only their differences within the sequence reach the decoding (the reference picture
      // sets, the motion vector scaling).
      if (irap && no_rasl_output) poc_offset_ = poc - derived;
      if (derived + poc_offset_ != poc) {
        poc_refusal_ = "PicOrderCntVal " + v(poc) + " cannot be carried in " + v(lsb_bits) +
                       " bits: a decoder of the library's units derives " +
                       v(derived + poc_offset_);
      }
      const bool rasl_radl = type >= 6 && type <= 9;
      const bool sub_layer_non_ref = type <= 14 && type % 2 == 0;
      if (tid == 0 && !rasl_radl && !sub_layer_non_ref) prev_tid0_poc_ = derived;
    }
    first_picture_ = false;
  }
  if (!poc_refusal_.empty()) return refuse("slice_pic_order_cnt_lsb", poc_refusal_);

  const int64_t chroma_array_type =
      ls.value_or("separate_colour_plane_flag", 0) != 0 ? 0 : ls.value_or("chroma_format_idc", 1);
  const int64_t min_cb = ls.value_or("log2_min_luma_coding_block_size_minus3", 0) + 3;
  const int64_t ctb =
      int64_t{1} << (min_cb + ls.value_or("log2_diff_max_min_luma_coding_block_size", 0));
  const int64_t pic_size_ctbs = ((ls.value_or("pic_width_in_luma_samples", 0) + ctb - 1) / ctb) *
                                ((ls.value_or("pic_height_in_luma_samples", 0) + ctb - 1) / ctb);

  BitWriter w;
  const bool first = h.value_or("first_slice_segment_in_pic_flag", 1) != 0;
  w.u(first ? 1 : 0, 1);
  if (irap) w.u(static_cast<uint64_t>(h.value_or("no_output_of_prior_pics_flag", 0)), 1);
  w.ue(static_cast<uint64_t>(lp.value_or("pps_pic_parameter_set_id", 0)));
  const bool dependent = h.value_or("dependent_slice_segment_flag", 0) != 0;
  if (dependent && lp.value_or("dependent_slice_segments_enabled_flag", 0) == 0) {
    return refuse("dependent_slice_segment_flag",
                  "a dependent slice segment, which the library's PPS cannot carry "
                  "(dependent_slice_segments_enabled_flag 0)");
  }
  if (!first) {
    if (lp.value_or("dependent_slice_segments_enabled_flag", 0) != 0) w.u(dependent ? 1 : 0, 1);
    w.u(static_cast<uint64_t>(h.value_or("slice_segment_address", 0)), ceil_log2(pic_size_ctbs));
  }
  if (!dependent) {
    for (int64_t i = 0; i < lp.value_or("num_extra_slice_header_bits", 0); ++i) w.u(0, 1);
    const int64_t slice_type = h.value_or("slice_type", kI);
    w.ue(static_cast<uint64_t>(slice_type));
    const int64_t output = h.value_or("pic_output_flag", 1);
    if (lp.value_or("output_flag_present_flag", 0) != 0) {
      w.u(static_cast<uint64_t>(output), 1);
    } else if (output == 0) {
      return refuse("pic_output_flag",
                    "a picture not output, which the library's PPS cannot say "
                    "(output_flag_present_flag 0)");
    }
    if (ls.value_or("separate_colour_plane_flag", 0) != 0) {
      w.u(static_cast<uint64_t>(h.value_or("colour_plane_id", 0)), 2);
    }
    int64_t total_curr = 0;  // NumPicTotalCurr (7-55), the same under both units
    bool temporal_mvp = false;
    if (!idr) {
      w.u(static_cast<uint64_t>((((*picture.poc - poc_offset_) % max_lsb) + max_lsb) % max_lsb),
          static_cast<unsigned>(lsb_bits));
      // The slice's short-term set: the library's SPS's own where one matches, else sent in
      // the header, coded without prediction from the SPS's sets.
      const ShortTermRps rps = checks::hevc_slice_rps(h, enc_sps);
      const int64_t lib_dpb_minus1 =
          ls.value_or(at("sps_max_dec_pic_buffering_minus1",
                         static_cast<uint64_t>(ls.value_or("sps_max_sub_layers_minus1", 0))),
                      0);
      const int64_t lt = h.value_or("num_long_term_sps", 0) + h.value_or("num_long_term_pics", 0);
      if (lt != 0) {
        return refuse("num_long_term_pics",
                      "the slice refers to long-term pictures, which the rewrite does not carry");
      }
      if (static_cast<int64_t>(rps.size()) > lib_dpb_minus1) {
        return refuse("SPS sps_max_dec_pic_buffering_minus1",
                      "the slice keeps " + v(static_cast<int64_t>(rps.size())) +
                          " reference pictures and the library's SPS holds " + v(lib_dpb_minus1) +
                          " besides the current one");
      }
      total_curr = rps.used();
      const std::vector<ShortTermRps> sets = checks::hevc_sps_rps(ls);
      size_t match = sets.size();
      for (size_t i = 0; i < sets.size() && match == sets.size(); ++i) {
        if (sets[i] == rps) match = i;
      }
      w.u(match < sets.size() ? 1 : 0, 1);  // short_term_ref_pic_set_sps_flag
      if (match < sets.size()) {
        if (sets.size() > 1) {
          w.u(match, ceil_log2(static_cast<int64_t>(sets.size())));  // short_term_ref_pic_set_idx
        }
      } else {
        // st_ref_pic_set( num_short_term_ref_pic_sets ) (7.3.7).
        if (!sets.empty()) w.u(0, 1);  // inter_ref_pic_set_prediction_flag
        w.ue(rps.s0.size());
        w.ue(rps.s1.size());
        int64_t prev = 0;
        for (size_t i = 0; i < rps.s0.size(); ++i) {
          w.ue(static_cast<uint64_t>(prev - rps.s0[i] - 1));  // delta_poc_s0_minus1
          w.u(rps.used0[i] ? 1 : 0, 1);
          prev = rps.s0[i];
        }
        prev = 0;
        for (size_t i = 0; i < rps.s1.size(); ++i) {
          w.ue(static_cast<uint64_t>(rps.s1[i] - prev - 1));  // delta_poc_s1_minus1
          w.u(rps.used1[i] ? 1 : 0, 1);
          prev = rps.s1[i];
        }
      }
      if (ls.value_or("long_term_ref_pics_present_flag", 0) != 0) {
        if (ls.value_or("num_long_term_ref_pics_sps", 0) > 0) w.ue(0);  // num_long_term_sps
        w.ue(0);                                                        // num_long_term_pics
      }
      temporal_mvp = h.value_or("slice_temporal_mvp_enabled_flag", 0) != 0;
      if (ls.value_or("sps_temporal_mvp_enabled_flag", 0) != 0) {
        w.u(temporal_mvp ? 1 : 0, 1);
      } else if (temporal_mvp) {
        return refuse("slice_temporal_mvp_enabled_flag",
                      "the slice predicts motion from the collocated picture, which the library's "
                      "SPS leaves out (sps_temporal_mvp_enabled_flag 0)");
      }
    }
    const bool sao_luma = h.value_or("slice_sao_luma_flag", 0) != 0;
    const bool sao_chroma = h.value_or("slice_sao_chroma_flag", 0) != 0;
    if (ls.value_or("sample_adaptive_offset_enabled_flag", 0) != 0) {
      w.u(sao_luma ? 1 : 0, 1);
      if (chroma_array_type != 0) w.u(sao_chroma ? 1 : 0, 1);
    } else if (sao_luma || sao_chroma) {
      return refuse("slice_sao_luma_flag",
                    "the slice codes SAO parameters in its slice data, which the library's SPS "
                    "leaves out (sample_adaptive_offset_enabled_flag 0)");
    }
    if (slice_type == kP || slice_type == kB) {
      const int64_t l0 = h.value_or("num_ref_idx_l0_active_minus1",
                                    enc_pps.value_or("num_ref_idx_l0_default_active_minus1", 0));
      const int64_t l1 = h.value_or("num_ref_idx_l1_active_minus1",
                                    enc_pps.value_or("num_ref_idx_l1_default_active_minus1", 0));
      // The library's defaults where they give the slice's counts, else an override.
      const bool override_flag =
          l0 != lp.value_or("num_ref_idx_l0_default_active_minus1", 0) ||
          (slice_type == kB && l1 != lp.value_or("num_ref_idx_l1_default_active_minus1", 0));
      w.u(override_flag ? 1 : 0, 1);
      if (override_flag) {
        w.ue(static_cast<uint64_t>(l0));
        if (slice_type == kB) w.ue(static_cast<uint64_t>(l1));
      }
      const bool mod_l0 = h.value_or("ref_pic_list_modification_flag_l0", 0) != 0;
      const bool mod_l1 = h.value_or("ref_pic_list_modification_flag_l1", 0) != 0;
      if (lp.value_or("lists_modification_present_flag", 0) != 0 && total_curr > 1) {
        const unsigned bits = ceil_log2(total_curr);
        w.u(mod_l0 ? 1 : 0, 1);
        for (int64_t i = 0; mod_l0 && i <= l0; ++i) {
          w.u(static_cast<uint64_t>(h.value_or(at("list_entry_l0", static_cast<uint64_t>(i)), 0)),
              bits);
        }
        if (slice_type == kB) {
          w.u(mod_l1 ? 1 : 0, 1);
          for (int64_t i = 0; mod_l1 && i <= l1; ++i) {
            w.u(static_cast<uint64_t>(h.value_or(at("list_entry_l1", static_cast<uint64_t>(i)), 0)),
                bits);
          }
        }
      } else if (mod_l0 || mod_l1) {
        return refuse("ref_pic_lists_modification( )",
                      "the slice reorders its reference lists, which the library's PPS cannot "
                      "carry (lists_modification_present_flag 0)");
      }
      if (slice_type == kB) w.u(static_cast<uint64_t>(h.value_or("mvd_l1_zero_flag", 0)), 1);
      const int64_t cabac_init = h.value_or("cabac_init_flag", 0);
      if (lp.value_or("cabac_init_present_flag", 0) != 0) {
        w.u(static_cast<uint64_t>(cabac_init), 1);
      } else if (cabac_init != 0) {
        return refuse("cabac_init_flag",
                      "the slice data's CABAC contexts start from the other initialization "
                      "table, which the library's PPS cannot name (cabac_init_present_flag 0)");
      }
      if (temporal_mvp) {
        const int64_t from_l0 = h.value_or("collocated_from_l0_flag", 1);
        if (slice_type == kB) w.u(static_cast<uint64_t>(from_l0), 1);
        if ((from_l0 != 0 ? l0 : l1) > 0) {
          w.ue(static_cast<uint64_t>(h.value_or("collocated_ref_idx", 0)));
        }
      }
      const bool enc_weighted = h.has("luma_log2_weight_denom");
      const bool lib_weighted = (lp.value_or("weighted_pred_flag", 0) != 0 && slice_type == kP) ||
                                (lp.value_or("weighted_bipred_flag", 0) != 0 && slice_type == kB);
      if (enc_weighted && !lib_weighted) {
        return refuse("pred_weight_table( )",
                      "weighted prediction in use, which the library's PPS leaves out");
      }
      if (lib_weighted) {
        // Where the encoder sent no table, the default weights: every flag 0.
        w.ue(static_cast<uint64_t>(h.value_or("luma_log2_weight_denom", 0)));
        if (chroma_array_type != 0) w.se(h.value_or("delta_chroma_log2_weight_denom", 0));
        for (unsigned x = 0; x < (slice_type == kB ? 2u : 1u); ++x) {
          const std::string l = "l" + std::to_string(x);
          const int64_t refs = (x == 0 ? l0 : l1) + 1;
          for (int64_t i = 0; i < refs; ++i) {
            w.u(static_cast<uint64_t>(
                    h.value_or(at("luma_weight_" + l + "_flag", static_cast<uint64_t>(i)), 0)),
                1);
          }
          if (chroma_array_type != 0) {
            for (int64_t i = 0; i < refs; ++i) {
              w.u(static_cast<uint64_t>(
                      h.value_or(at("chroma_weight_" + l + "_flag", static_cast<uint64_t>(i)), 0)),
                  1);
            }
          }
          for (int64_t i = 0; i < refs; ++i) {
            const auto u = static_cast<uint64_t>(i);
            if (h.value_or(at("luma_weight_" + l + "_flag", u), 0) != 0) {
              w.se(h.value_or(at("delta_luma_weight_" + l, u), 0));
              w.se(h.value_or(at("luma_offset_" + l, u), 0));
            }
            if (h.value_or(at("chroma_weight_" + l + "_flag", u), 0) != 0) {
              for (uint64_t j = 0; j < 2; ++j) {
                w.se(h.value_or(at("delta_chroma_weight_" + l, u, j), 0));
                w.se(h.value_or(at("delta_chroma_offset_" + l, u, j), 0));
              }
            }
          }
        }
      }
      w.ue(static_cast<uint64_t>(h.value_or("five_minus_max_num_merge_cand", 0)));
    }
    // slice_qp_delta for the library's init_qp_minus26: SliceQpY stays (7-54).
    const int64_t qp =
        26 + enc_pps.value_or("init_qp_minus26", 0) + h.value_or("slice_qp_delta", 0);
    w.se(qp - 26 - lp.value_or("init_qp_minus26", 0));
    const int64_t cb = h.value_or("slice_cb_qp_offset", 0),
                  cr = h.value_or("slice_cr_qp_offset", 0);
    if (lp.value_or("pps_slice_chroma_qp_offsets_present_flag", 0) != 0) {
      w.se(cb);
      w.se(cr);
    } else if (cb != 0 || cr != 0) {
      return refuse("slice_cb_qp_offset", "the slice offsets its chroma QPs (" + v(cb) + ", " +
                                              v(cr) +
                                              "), which the library's PPS cannot carry "
                                              "(pps_slice_chroma_qp_offsets_present_flag 0)");
    }
    if (h.value_or("cu_chroma_qp_offset_enabled_flag", 0) != 0) {
      return refuse("cu_chroma_qp_offset_enabled_flag",
                    "chroma QP offsets per coding unit, which the library's PPS leaves out");
    }
    // The deblocking the slice is filtered with (7.4.7.1: the PPS's unless overridden), told in
    // the library's PPS's terms.
    const bool enc_override = h.value_or("deblocking_filter_override_flag", 0) != 0;
    const bool disabled = enc_override
                              ? h.value_or("slice_deblocking_filter_disabled_flag", 0) != 0
                              : enc_pps.value_or("pps_deblocking_filter_disabled_flag", 0) != 0;
    const int64_t beta = enc_override ? h.value_or("slice_beta_offset_div2", 0)
                                      : enc_pps.value_or("pps_beta_offset_div2", 0);
    const int64_t tc = enc_override ? h.value_or("slice_tc_offset_div2", 0)
                                    : enc_pps.value_or("pps_tc_offset_div2", 0);
    const bool lib_disabled = lp.value_or("pps_deblocking_filter_disabled_flag", 0) != 0;
    const bool same =
        disabled == lib_disabled && (disabled || (beta == lp.value_or("pps_beta_offset_div2", 0) &&
                                                  tc == lp.value_or("pps_tc_offset_div2", 0)));
    if (lp.value_or("deblocking_filter_override_enabled_flag", 0) != 0) {
      w.u(same ? 0 : 1, 1);  // deblocking_filter_override_flag
      if (!same) {
        w.u(disabled ? 1 : 0, 1);
        if (!disabled) {
          w.se(beta);
          w.se(tc);
        }
      }
    } else if (!same) {
      return refuse("PPS deblocking_filter_override_enabled_flag",
                    std::string("the slice is deblocked ") +
                        (disabled ? "not at all" : "with offsets " + v(beta) + ", " + v(tc)) +
                        ", which the library's PPS cannot say");
    }
    // Filtering across the slice's left and upper boundaries: the slice's own flag, else the
    // PPS's (7.4.7.1). The first slice of a picture has no such boundary.
    const int64_t across =
        h.value_or("slice_loop_filter_across_slices_enabled_flag",
                   enc_pps.value_or("pps_loop_filter_across_slices_enabled_flag", 0));
    const int64_t lib_across = lp.value_or("pps_loop_filter_across_slices_enabled_flag", 0);
    if (lib_across != 0 && (sao_luma || sao_chroma || !disabled)) {
      w.u(static_cast<uint64_t>(across), 1);
    } else if (across != lib_across && !first && (sao_luma || sao_chroma || !disabled)) {
      return refuse("slice_loop_filter_across_slices_enabled_flag",
                    "the slice is filtered across its boundaries with the slices before it, "
                    "which the library's PPS cannot say "
                    "(pps_loop_filter_across_slices_enabled_flag 0)");
    }
  }
  // Entry points: the library's PPS has tiles or wavefronts only where the encoder's has the same
  // (a difference there is refused for the whole stream), and then the slice's are copied.
  if (lp.value_or("tiles_enabled_flag", 0) != 0 ||
      lp.value_or("entropy_coding_sync_enabled_flag", 0) != 0) {
    const int64_t n = h.value_or("num_entry_point_offsets", 0);
    w.ue(static_cast<uint64_t>(n));
    if (n > 0) {
      const int64_t len = h.value_or("offset_len_minus1", 0);
      w.ue(static_cast<uint64_t>(len));
      for (int64_t i = 0; i < n; ++i) {
        w.u(static_cast<uint64_t>(
                h.value_or(at("entry_point_offset_minus1", static_cast<uint64_t>(i)), 0)),
            static_cast<unsigned>(len + 1));
      }
    }
  } else if (h.value_or("num_entry_point_offsets", 0) != 0) {
    return refuse("num_entry_point_offsets",
                  "the slice data has entry points, which the library's PPS does not carry");
  }
  if (lp.value_or("slice_segment_header_extension_present_flag", 0) != 0) w.ue(0);
  // byte_alignment( ) (7.3.2.12), then slice_segment_data( ) and its trailing bits with any
  // cabac_zero_words (7.3.2.11) as they were: both headers end on a byte boundary.
  w.u(1, 1);
  while (!w.aligned()) w.u(0, 1);
  std::vector<checks::Issue> ignored;
  const std::vector<uint8_t> rbsp = checks::rbsp_of(nal, 2, "", &ignored);
  if (s.header_bits % 8 != 0 || s.header_bits >= rbsp.size() * 8) {
    return refuse("byte_alignment( )", "the encoder's header does not end on a byte boundary");
  }
  w.copy(rbsp, s.header_bits, rbsp.size() * 8);
  return nal_of(nal.data(), 2, w.bytes());
}

std::unique_ptr<SliceRewriter> hevc_rewriter(const Syntax& lib_sps, const Syntax& lib_pps) {
  return std::make_unique<HevcRewriter>(lib_sps, lib_pps);
}

}  // namespace vtptool::splice
