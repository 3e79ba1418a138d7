#include "splice/h264_rewrite.h"

#include <memory>
#include <string>
#include <utility>

#include "splice/bit_writer.h"

namespace vtptool::splice {
namespace {

using checks::at;
using checks::Syntax;

std::string v(int64_t x) {
  return std::to_string(x);
}

bool is_b(int64_t t) {
  return t % 5 == 1;
}
bool is_p(int64_t t) {
  return t % 5 == 0 || t % 5 == 3;
}
bool is_intra(int64_t t) {
  return t % 5 == 2 || t % 5 == 4;
}

// Tracks frame_num across the encoder's wraps.
class H264Rewriter final : public SliceRewriter {
 public:
  using SliceRewriter::SliceRewriter;
  std::vector<uint8_t> rewrite(const std::vector<uint8_t>& nal, const SliceReading& s,
                               const Syntax& enc_sps, const Syntax& enc_pps,
                               const PictureSummary& picture, Refusal* refusal) override;

 private:
  // The picture last seen (its first slice's unit), its frame_num and FrameNumOffset.
  size_t picture_unit_ = static_cast<size_t>(-1);
  int64_t prev_frame_num_ = 0, frame_num_offset_ = 0, abs_frame_num_ = 0;
};

}  // namespace

std::vector<Refusal> h264_refusals(const Syntax& enc_sps, const Syntax& enc_pps,
                                   const Syntax& lib_sps, const Syntax& lib_pps,
                                   const SliceUse& use) {
  std::vector<Refusal> out;
  auto same = [&](const Syntax& a, const Syntax& b, const char* unit, const char* name,
                  int64_t inferred, const char* why) {
    const int64_t x = a.value_or(name, inferred), y = b.value_or(name, inferred);
    if (x != y) {
      out.push_back(
          {std::string(unit) + " " + name, "encoder " + v(x) + ", library " + v(y) + ": " + why});
    }
  };
  same(enc_pps, lib_pps, "PPS", "entropy_coding_mode_flag", 0,
       "the slice data's entropy coding differs");
  same(enc_sps, lib_sps, "SPS", "pic_width_in_mbs_minus1", 0, "the picture size differs");
  same(enc_sps, lib_sps, "SPS", "pic_height_in_map_units_minus1", 0, "the picture size differs");
  same(enc_sps, lib_sps, "SPS", "frame_mbs_only_flag", 1, "field coding differs");
  same(enc_sps, lib_sps, "SPS", "mb_adaptive_frame_field_flag", 0,
       "macroblock-adaptive field coding differs");
  same(enc_sps, lib_sps, "SPS", "chroma_format_idc", 1, "the chroma format differs");
  same(enc_sps, lib_sps, "SPS", "separate_colour_plane_flag", 0, "the colour planes differ");
  same(enc_sps, lib_sps, "SPS", "bit_depth_luma_minus8", 0, "the bit depth differs");
  same(enc_sps, lib_sps, "SPS", "bit_depth_chroma_minus8", 0, "the bit depth differs");
  same(enc_sps, lib_sps, "SPS", "qpprime_y_zero_transform_bypass_flag", 0,
       "lossless macroblocks are coded otherwise");
  same(enc_sps, lib_sps, "SPS", "seq_scaling_matrix_present_flag", 0,
       "the scaling matrices differ (the residuals would dequantize otherwise)");
  same(enc_pps, lib_pps, "PPS", "pic_scaling_matrix_present_flag", 0,
       "the scaling matrices differ (the residuals would dequantize otherwise)");
  same(enc_pps, lib_pps, "PPS", "transform_8x8_mode_flag", 0,
       "transform_size_8x8_flag is in the macroblock layer under one and not the other");
  same(enc_pps, lib_pps, "PPS", "constrained_intra_pred_flag", 0,
       "intra prediction from inter macroblocks differs");
  same(enc_pps, lib_pps, "PPS", "chroma_qp_index_offset", 0,
       "the chroma QP is not in the slice header: the chroma would dequantize otherwise");
  same(enc_pps, lib_pps, "PPS", "second_chroma_qp_index_offset",
       enc_pps.value_or("chroma_qp_index_offset", 0),
       "the Cr QP is not in the slice header: the chroma would dequantize otherwise");
  same(enc_pps, lib_pps, "PPS", "num_slice_groups_minus1", 0, "slice groups differ");
  if (use.b_slices != 0) {
    same(enc_sps, lib_sps, "SPS", "direct_8x8_inference_flag", 1,
         "B direct motion vectors are derived otherwise");
    same(enc_pps, lib_pps, "PPS", "weighted_bipred_idc", 0,
         "the B slices' weighted prediction differs");
  }
  for (const char* crop : {"frame_crop_left_offset", "frame_crop_right_offset",
                           "frame_crop_top_offset", "frame_crop_bottom_offset"}) {
    same(enc_sps, lib_sps, "SPS", crop, 0, "the pictures are cropped otherwise");
  }
  const int64_t enc_refs = enc_sps.value_or("max_num_ref_frames", 0);
  const int64_t lib_refs = lib_sps.value_or("max_num_ref_frames", 0);
  if (enc_refs > lib_refs) {
    out.push_back({"SPS max_num_ref_frames",
                   "encoder " + v(enc_refs) + ", library " + v(lib_refs) +
                       ": the slices may refer to more reference frames than the library's SPS "
                       "keeps"});
  }
  if (enc_pps.value_or("weighted_pred_flag", 0) != 0 &&
      lib_pps.value_or("weighted_pred_flag", 0) == 0) {
    out.push_back({"PPS weighted_pred_flag",
                   "encoder 1, library 0: the P slices use weighted prediction, which the "
                   "library's PPS leaves out"});
  }
  const int64_t lib_poc = lib_sps.value_or("pic_order_cnt_type", 0);
  if (lib_poc == 1) {
    out.push_back({"SPS pic_order_cnt_type", "library 1: the rewrite writes types 0 and 2 only"});
  }
  if (lib_poc == 2 && (use.b_slices != 0 || enc_sps.value_or("pic_order_cnt_type", 0) != 2)) {
    out.push_back({"SPS pic_order_cnt_type",
                   "library 2: output order follows decoding order, and the encoder's does not "
                   "or may not"});
  }
  if (use.sp_si_slices != 0) out.push_back({"slice_type", "SP and SI slices are not re-coded"});
  return out;
}

std::vector<uint8_t> H264Rewriter::rewrite(const std::vector<uint8_t>& nal, const SliceReading& s,
                                           const Syntax& enc_sps, const Syntax& enc_pps,
                                           const PictureSummary& picture, Refusal* refusal) {
  const Syntax& h = s.syntax;
  const Syntax& ls = lib_sps_;
  const Syntax& lp = lib_pps_;
  const unsigned type = nal[0] & 0x1fu;
  const bool idr = type == 5;
  const unsigned ref_idc = (nal[0] >> 5) & 3u;
  const int64_t slice_type = h.value_or("slice_type", 2);
  // frame_num across the encoder's wraps (8.2.4.1): a frame number that counts on from the IDR
  // picture, in the library's width.
  const int64_t enc_max = int64_t{1} << (enc_sps.value_or("log2_max_frame_num_minus4", 0) + 4);
  const int64_t lib_max = int64_t{1} << (ls.value_or("log2_max_frame_num_minus4", 0) + 4);
  const int64_t frame_num = h.value_or("frame_num", 0);
  if (picture.first_unit != picture_unit_) {
    picture_unit_ = picture.first_unit;
    if (idr) {
      frame_num_offset_ = 0;
    } else if (frame_num < prev_frame_num_) {
      frame_num_offset_ += enc_max;
    }
    prev_frame_num_ = frame_num;
    abs_frame_num_ = frame_num_offset_ + frame_num;
  }
  auto refuse = [&](std::string element, std::string reason) {
    *refusal = {std::move(element), std::move(reason)};
    return std::vector<uint8_t>();
  };
  if (h.value_or("redundant_pic_cnt", 0) != 0 &&
      lp.value_or("redundant_pic_cnt_present_flag", 0) == 0) {
    return refuse("redundant_pic_cnt", "a redundant slice, which the library's PPS cannot carry");
  }
  BitWriter w;
  w.ue(static_cast<uint64_t>(h.value_or("first_mb_in_slice", 0)));
  w.ue(static_cast<uint64_t>(slice_type));
  w.ue(static_cast<uint64_t>(lp.value_or("pic_parameter_set_id", 0)));
  if (ls.value_or("separate_colour_plane_flag", 0) != 0) {
    w.u(static_cast<uint64_t>(h.value_or("colour_plane_id", 0)), 2);
  }
  w.u(static_cast<uint64_t>(abs_frame_num_ % lib_max),
      static_cast<unsigned>(ls.value_or("log2_max_frame_num_minus4", 0) + 4));
  const bool field = h.value_or("field_pic_flag", 0) != 0;
  if (ls.value_or("frame_mbs_only_flag", 1) == 0) {
    w.u(field ? 1 : 0, 1);
    if (field) w.u(static_cast<uint64_t>(h.value_or("bottom_field_flag", 0)), 1);
  }
  if (idr) w.ue(static_cast<uint64_t>(h.value_or("idr_pic_id", 0)));
  // The bottom field's order count less the top's, of a frame: delta_pic_order_cnt_bottom under
  // type 0, offset_for_top_to_bottom_field + delta_pic_order_cnt[ 1 ] under type 1 (8-6, 8-10).
  const int64_t delta_bottom = enc_sps.value_or("pic_order_cnt_type", 0) != 1
                                   ? h.value_or("delta_pic_order_cnt_bottom", 0)
                               : field ? 0
                                       : enc_sps.value_or("offset_for_top_to_bottom_field", 0) +
                                             h.value_or("delta_pic_order_cnt[1]", 0);
  const bool lib_bottom = lp.value_or("bottom_field_pic_order_in_frame_present_flag", 0) != 0;
  if (ls.value_or("pic_order_cnt_type", 0) == 0) {
    // pic_order_cnt_lsb from the POC the encoder's units give the picture (8.2.1): the top
    // field's of a frame, the field's own otherwise.
    const int64_t max_lsb = int64_t{1} << (ls.value_or("log2_max_pic_order_cnt_lsb_minus4", 0) + 4);
    if (!picture.poc) return refuse("pic_order_cnt_lsb", "the picture's order count is unknown");
    const int64_t top = field ? *picture.poc : *picture.poc - std::min<int64_t>(0, delta_bottom);
    w.u(static_cast<uint64_t>(((top % max_lsb) + max_lsb) % max_lsb),
        static_cast<unsigned>(ls.value_or("log2_max_pic_order_cnt_lsb_minus4", 0) + 4));
    if (lib_bottom && !field) w.se(delta_bottom);
  }
  if (delta_bottom != 0 && !lib_bottom) {
    return refuse("PPS bottom_field_pic_order_in_frame_present_flag",
                  "the encoder's frames order their fields with delta_pic_order_cnt_bottom " +
                      v(delta_bottom) + ", which the library's PPS cannot carry");
  }
  if (lp.value_or("redundant_pic_cnt_present_flag", 0) != 0) {
    w.ue(static_cast<uint64_t>(h.value_or("redundant_pic_cnt", 0)));
  }
  if (is_b(slice_type)) w.u(static_cast<uint64_t>(h.value_or("direct_spatial_mv_pred_flag", 0)), 1);
  int64_t l0 = 0, l1 = 0;
  if (!is_intra(slice_type)) {
    l0 = h.value_or("num_ref_idx_l0_active_minus1",
                    enc_pps.value_or("num_ref_idx_l0_default_active_minus1", 0));
    l1 = h.value_or("num_ref_idx_l1_active_minus1",
                    enc_pps.value_or("num_ref_idx_l1_default_active_minus1", 0));
    // The library's defaults where they give the encoder's counts, else an override.
    const bool override_flag =
        l0 != lp.value_or("num_ref_idx_l0_default_active_minus1", 0) ||
        (is_b(slice_type) && l1 != lp.value_or("num_ref_idx_l1_default_active_minus1", 0));
    w.u(override_flag ? 1 : 0, 1);
    if (override_flag) {
      w.ue(static_cast<uint64_t>(l0));
      if (is_b(slice_type)) w.ue(static_cast<uint64_t>(l1));
    }
    // ref_pic_list_modification( ): picture numbers count frames alike in both widths, since
    // frame_num counts on across the encoder's wraps.
    for (unsigned x = 0; x < (is_b(slice_type) ? 2u : 1u); ++x) {
      const std::string l = "l" + std::to_string(x);
      const bool flag = h.value_or("ref_pic_list_modification_flag_" + l, 0) != 0;
      w.u(flag ? 1 : 0, 1);
      for (uint64_t i = 0; flag; ++i) {
        const int64_t idc = h.value_or(at(l + ".modification_of_pic_nums_idc", i), 3);
        w.ue(static_cast<uint64_t>(idc));
        if (idc == 0 || idc == 1)
          w.ue(static_cast<uint64_t>(h.value_or(at(l + ".abs_diff_pic_num_minus1", i), 0)));
        if (idc == 2) w.ue(static_cast<uint64_t>(h.value_or(at(l + ".long_term_pic_num", i), 0)));
        if (idc == 3 || idc > 5) break;
        if (idc == 4 || idc == 5)
          return refuse("modification_of_pic_nums_idc", "inter-view references");
      }
    }
  }
  const bool enc_weighted = (enc_pps.value_or("weighted_pred_flag", 0) != 0 && is_p(slice_type)) ||
                            (enc_pps.value_or("weighted_bipred_idc", 0) == 1 && is_b(slice_type));
  const bool lib_weighted = (lp.value_or("weighted_pred_flag", 0) != 0 && is_p(slice_type)) ||
                            (lp.value_or("weighted_bipred_idc", 0) == 1 && is_b(slice_type));
  if (enc_weighted != lib_weighted && enc_weighted) {
    return refuse("pred_weight_table( )",
                  "weighted prediction in use, which the library's PPS leaves out");
  }
  if (lib_weighted) {
    const int64_t chroma = ls.value_or("chroma_format_idc", 1);
    w.ue(static_cast<uint64_t>(h.value_or("luma_log2_weight_denom", 0)));
    if (chroma != 0) w.ue(static_cast<uint64_t>(h.value_or("chroma_log2_weight_denom", 0)));
    for (unsigned x = 0; x < (is_b(slice_type) ? 2u : 1u); ++x) {
      const std::string l = "l" + std::to_string(x);
      for (int64_t i = 0; i <= (x == 0 ? l0 : l1); ++i) {
        const auto u = static_cast<uint64_t>(i);
        // Where the encoder sent no table (the default weights), every flag 0.
        const bool luma = h.value_or(at("luma_weight_" + l + "_flag", u), 0) != 0;
        w.u(luma ? 1 : 0, 1);
        if (luma) {
          w.se(h.value_or(at("luma_weight_" + l, u), 0));
          w.se(h.value_or(at("luma_offset_" + l, u), 0));
        }
        if (chroma != 0) {
          const bool c = h.value_or(at("chroma_weight_" + l + "_flag", u), 0) != 0;
          w.u(c ? 1 : 0, 1);
          for (uint64_t j = 0; c && j < 2; ++j) {
            w.se(h.value_or(at("chroma_weight_" + l, u, j), 0));
            w.se(h.value_or(at("chroma_offset_" + l, u, j), 0));
          }
        }
      }
    }
  }
  if (ref_idc != 0) {
    if (idr) {
      w.u(static_cast<uint64_t>(h.value_or("no_output_of_prior_pics_flag", 0)), 1);
      w.u(static_cast<uint64_t>(h.value_or("long_term_reference_flag", 0)), 1);
    } else {
      const bool adaptive = h.value_or("adaptive_ref_pic_marking_mode_flag", 0) != 0;
      w.u(adaptive ? 1 : 0, 1);
      for (uint64_t i = 0; adaptive; ++i) {
        const int64_t op = h.value_or(at("memory_management_control_operation", i), 0);
        w.ue(static_cast<uint64_t>(op));
        if (op == 1 || op == 3)
          w.ue(static_cast<uint64_t>(h.value_or(at("difference_of_pic_nums_minus1", i), 0)));
        if (op == 2) w.ue(static_cast<uint64_t>(h.value_or(at("long_term_pic_num", i), 0)));
        if (op == 3 || op == 6)
          w.ue(static_cast<uint64_t>(h.value_or(at("long_term_frame_idx", i), 0)));
        if (op == 4)
          w.ue(static_cast<uint64_t>(h.value_or(at("max_long_term_frame_idx_plus1", i), 0)));
        if (op == 0) break;
      }
    }
  }
  const bool cabac = lp.value_or("entropy_coding_mode_flag", 0) != 0;
  if (cabac && !is_intra(slice_type)) w.ue(static_cast<uint64_t>(h.value_or("cabac_init_idc", 0)));
  // slice_qp_delta for the library's pic_init_qp_minus26: SliceQPY stays (7-30).
  const int64_t qp =
      26 + enc_pps.value_or("pic_init_qp_minus26", 0) + h.value_or("slice_qp_delta", 0);
  w.se(qp - 26 - lp.value_or("pic_init_qp_minus26", 0));
  const int64_t idc = h.value_or("disable_deblocking_filter_idc", 0);
  const int64_t alpha = h.value_or("slice_alpha_c0_offset_div2", 0);
  const int64_t beta = h.value_or("slice_beta_offset_div2", 0);
  if (lp.value_or("deblocking_filter_control_present_flag", 0) != 0) {
    w.ue(static_cast<uint64_t>(idc));
    if (idc != 1) {
      w.se(alpha);
      w.se(beta);
    }
  } else if (idc != 0 || alpha != 0 || beta != 0) {
    return refuse("PPS deblocking_filter_control_present_flag",
                  "the slices filter with disable_deblocking_filter_idc " + v(idc) +
                      " and offsets, which the library's PPS cannot carry");
  }
  if (cabac) {
    while (!w.aligned()) w.bit(1);  // cabac_alignment_one_bit
  }
  // The slice data, bit-exact, through its rbsp_stop_one_bit (the last bit 1 of the RBSP); then
  // rbsp_alignment_zero_bits up to the byte boundary, which lies elsewhere after a header of
  // another length; then the cabac_zero_words of rbsp_slice_trailing_bits( ) (7.3.2.10), each
  // 0x0000 on a byte boundary, as they came: an encoder appends them to keep the bins of a
  // picture within their bound for the bytes of its slices (7.4.2.10, 9.3), so they stay.
  std::vector<checks::Issue> ignored;
  const std::vector<uint8_t> rbsp = checks::rbsp_of(nal, 1, "", &ignored);
  size_t stop = rbsp.size() * 8;
  while (stop > s.header_bits && bit_at(rbsp, stop - 1) == 0) {
    --stop;
  }
  if (stop <= s.header_bits) return refuse("rbsp_slice_trailing_bits( )", "no rbsp_stop_one_bit");
  w.copy(rbsp, s.header_bits, stop);
  while (!w.aligned()) w.bit(0);
  const size_t zero_words = (stop + 7) / 8 * 8;  // the byte after rbsp_stop_one_bit's
  w.copy(rbsp, zero_words, rbsp.size() * 8);
  return nal_of(nal.data(), 1, w.bytes());
}

std::unique_ptr<SliceRewriter> h264_rewriter(const Syntax& lib_sps, const Syntax& lib_pps) {
  return std::make_unique<H264Rewriter>(lib_sps, lib_pps);
}

}  // namespace vtptool::splice
