// The H.264 sequence and picture parameter sets as the checker reads them: the syntax of
// 7.3.2.1.1, 7.3.2.2, E.1.1 and E.1.2, one element a line, each with the range its semantics
// (7.4.2.1.1, 7.4.2.2, E.2.1, E.2.2) give it. Ranges that depend on other syntax structures or
// on the level (cropping, max_num_ref_frames, the VUI's DPB bounds) are in h264_rules.cpp and
// h264_annex_a.cpp.
#include <cstdint>
#include <string>

#include "common/h264_facts.h"
#include "inspect/read.h"
#include "inspect/vui_picture.h"

namespace vtptool::checks {
namespace {

constexpr char kSps[] = "7.4.2.1.1";
constexpr char kScalingList[] = "7.4.2.1.1.1";
constexpr char kPps[] = "7.4.2.2";
constexpr char kVui[] = "E.2.1";
constexpr char kHrd[] = "E.2.2";
constexpr int64_t kMax32 = 4294967294;    // 2^32 - 2, the top of the ue(v) ranges
constexpr int64_t kMaxSe32 = 2147483647;  // 2^31 - 1

// scaling_list( ) (7.3.2.1.1.1) of `size` coefficients, its elements named
// "<prefix>.delta_scale[j]".
void scaling_list(Reader& r, const std::string& prefix, unsigned size) {
  int64_t last = 8, next = 8;
  for (unsigned j = 0; j < size && r.ok(); ++j) {
    if (next != 0) {
      const int64_t delta = r.se(at(prefix + ".delta_scale", j), range(-128, 127, kScalingList));
      next = (last + delta + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
}

void hrd_parameters(Reader& r, const std::string& p) {
  const uint64_t cpb_cnt_minus1 = r.ue(p + "cpb_cnt_minus1", range(0, 31, kHrd, Next::kStop));
  r.u(p + "bit_rate_scale", 4);
  r.u(p + "cpb_size_scale", 4);
  for (uint64_t i = 0; i <= cpb_cnt_minus1 && r.ok(); ++i) {
    r.ue(at(p + "bit_rate_value_minus1", i), range(0, kMax32, kHrd));
    r.ue(at(p + "cpb_size_value_minus1", i), range(0, kMax32, kHrd));
    r.flag(at(p + "cbr_flag", i));
  }
  r.u(p + "initial_cpb_removal_delay_length_minus1", 5);
  r.u(p + "cpb_removal_delay_length_minus1", 5);
  r.u(p + "dpb_output_delay_length_minus1", 5);
  r.u(p + "time_offset_length", 5);
}

void vui_parameters(Reader& r) {
  vui_picture_elements(r, kVui, "Table E-1", "matrix_coefficients");
  if (r.flag("timing_info_present_flag")) {
    r.u("num_units_in_tick", 32, range(1, 4294967295, kVui));
    r.u("time_scale", 32, range(1, 4294967295, kVui));
    r.flag("fixed_frame_rate_flag");
  }
  const bool nal = r.flag("nal_hrd_parameters_present_flag");
  if (nal) hrd_parameters(r, "nal_hrd.");
  const bool vcl = r.flag("vcl_hrd_parameters_present_flag");
  if (vcl) hrd_parameters(r, "vcl_hrd.");
  if (nal || vcl) r.flag("low_delay_hrd_flag");
  r.flag("pic_struct_present_flag");
  if (r.flag("bitstream_restriction_flag")) {
    r.flag("motion_vectors_over_pic_boundaries_flag");
    r.ue("max_bytes_per_pic_denom", range(0, 16, kVui));
    r.ue("max_bits_per_mb_denom", range(0, 16, kVui));
    // The current edition allows 0 to 15; editions before it allowed 16 (the inferred value
    // was 16 then), which FFmpeg and the decoders still take. 16 is noted, not counted.
    for (const char* name : {"log2_max_mv_length_horizontal", "log2_max_mv_length_vertical"}) {
      const uint64_t v = r.ue(name, range(0, 16, kVui));
      if (r.ok() && v == 16) {
        r.issue({{name, 16}},
                "the current edition allows 0 to 15; the editions before it allowed 16", kVui,
                Finding::kNote);
      }
    }
    r.ue("max_num_reorder_frames");
    r.ue("max_dec_frame_buffering");
  }
}

}  // namespace

void read_h264_sps(Reader& r) {
  const auto profile_idc = static_cast<int64_t>(r.u("profile_idc", 8));
  for (int i = 0; i < 6; ++i) r.flag("constraint_set" + std::to_string(i) + "_flag");
  r.u("reserved_zero_2bits", 2, range(0, 0, kSps));
  r.u("level_idc", 8);
  r.ue("seq_parameter_set_id", range(0, 31, kSps));
  if (h264_sps_has_chroma_format_idc(profile_idc)) {
    const uint64_t chroma_format_idc = r.ue("chroma_format_idc", range(0, 3, kSps));
    if (chroma_format_idc == 3) r.flag("separate_colour_plane_flag");
    r.ue("bit_depth_luma_minus8", range(0, 6, kSps));
    r.ue("bit_depth_chroma_minus8", range(0, 6, kSps));
    r.flag("qpprime_y_zero_transform_bypass_flag");
    if (r.flag("seq_scaling_matrix_present_flag")) {
      const unsigned lists = chroma_format_idc != 3 ? 8 : 12;
      for (unsigned i = 0; i < lists && r.ok(); ++i) {
        if (r.flag(at("seq_scaling_list_present_flag", i))) {
          scaling_list(r, "scaling_list(" + std::to_string(i) + ")", i < 6 ? 16 : 64);
        }
      }
    }
  }
  r.ue("log2_max_frame_num_minus4", range(0, 12, kSps));
  const uint64_t poc_type = r.ue("pic_order_cnt_type", range(0, 2, kSps));
  if (poc_type == 0) {
    r.ue("log2_max_pic_order_cnt_lsb_minus4", range(0, 12, kSps));
  } else if (poc_type == 1) {
    r.flag("delta_pic_order_always_zero_flag");
    r.se("offset_for_non_ref_pic", range(-kMaxSe32, kMaxSe32, kSps));
    r.se("offset_for_top_to_bottom_field", range(-kMaxSe32, kMaxSe32, kSps));
    const uint64_t cycle =
        r.ue("num_ref_frames_in_pic_order_cnt_cycle", range(0, 255, kSps, Next::kStop));
    for (uint64_t i = 0; i < cycle && r.ok(); ++i) {
      r.se(at("offset_for_ref_frame", i), range(-kMaxSe32, kMaxSe32, kSps));
    }
  }
  r.ue("max_num_ref_frames");
  r.flag("gaps_in_frame_num_value_allowed_flag");
  r.ue("pic_width_in_mbs_minus1");
  r.ue("pic_height_in_map_units_minus1");
  if (!r.flag("frame_mbs_only_flag")) r.flag("mb_adaptive_frame_field_flag");
  r.flag("direct_8x8_inference_flag");
  if (r.flag("frame_cropping_flag")) {
    r.ue("frame_crop_left_offset");
    r.ue("frame_crop_right_offset");
    r.ue("frame_crop_top_offset");
    r.ue("frame_crop_bottom_offset");
  }
  if (r.flag("vui_parameters_present_flag")) vui_parameters(r);
  r.trailing_bits("7.3.2.11");
}

void read_h264_pps(Reader& r, const Syntax* sps) {
  r.ue("pic_parameter_set_id", range(0, 255, kPps));
  r.ue("seq_parameter_set_id", range(0, 31, kPps));
  r.flag("entropy_coding_mode_flag");
  r.flag("bottom_field_pic_order_in_frame_present_flag");
  const uint64_t groups_minus1 = r.ue("num_slice_groups_minus1", range(0, 7, kPps, Next::kStop));
  // PicSizeInMapUnits of the SPS (7-16), when the SPS is in the group.
  int64_t map_units = -1, width = -1;
  if (sps != nullptr && sps->has("pic_width_in_mbs_minus1") &&
      sps->has("pic_height_in_map_units_minus1")) {
    width = *sps->get("pic_width_in_mbs_minus1") + 1;
    map_units = width * (*sps->get("pic_height_in_map_units_minus1") + 1);
  }
  auto in_map = [&](const char* bound) {
    Range g = range(0, map_units - 1, kPps);
    g.from = {{"PicSizeInMapUnits", map_units}};
    g.bounds_text = bound;
    return g;
  };
  if (groups_minus1 > 0 && r.ok()) {
    const uint64_t map_type = r.ue("slice_group_map_type", range(0, 6, kPps, Next::kStop));
    if (map_type == 0) {
      for (uint64_t i = 0; i <= groups_minus1 && r.ok(); ++i) {
        const std::string name = at("run_length_minus1", i);
        if (map_units < 0) {
          r.ue(name);
        } else {
          r.ue(name, in_map("0 to PicSizeInMapUnits - 1"));
        }
      }
    } else if (map_type == 2) {
      for (uint64_t i = 0; i < groups_minus1 && r.ok(); ++i) {
        const auto top_left = static_cast<int64_t>(r.ue(at("top_left", i)));
        const auto bottom_right = static_cast<int64_t>(r.ue(at("bottom_right", i)));
        if (!r.ok()) break;
        if (top_left > bottom_right || (map_units >= 0 && bottom_right >= map_units)) {
          r.issue({{at("top_left", i), top_left},
                   {at("bottom_right", i), bottom_right},
                   {"PicSizeInMapUnits", map_units}},
                  "top_left shall be less than or equal to bottom_right, and bottom_right less "
                  "than PicSizeInMapUnits",
                  kPps);
        } else if (width > 0 && top_left % width > bottom_right % width) {
          r.issue({{at("top_left", i), top_left},
                   {at("bottom_right", i), bottom_right},
                   {"PicWidthInMbs", width}},
                  "top_left % PicWidthInMbs shall be less than or equal to bottom_right % "
                  "PicWidthInMbs",
                  kPps);
        }
      }
    } else if (map_type >= 3 && map_type <= 5) {
      r.flag("slice_group_change_direction_flag");
      if (map_units < 0) {
        r.ue("slice_group_change_rate_minus1");
      } else {
        r.ue("slice_group_change_rate_minus1", in_map("0 to PicSizeInMapUnits - 1"));
      }
    } else if (map_type == 6) {
      const uint64_t size_minus1 = r.ue("pic_size_in_map_units_minus1");
      if (r.ok() && map_units >= 0 && static_cast<int64_t>(size_minus1) != map_units - 1) {
        r.issue({{"pic_size_in_map_units_minus1", static_cast<int64_t>(size_minus1)},
                 {"PicSizeInMapUnits", map_units}},
                "pic_size_in_map_units_minus1 shall be equal to PicSizeInMapUnits - 1", kPps);
      }
      // slice_group_id[ i ]: Ceil( Log2( num_slice_groups_minus1 + 1 ) ) bits each, read without
      // keeping every value (a picture may have hundreds of thousands of map units).
      const unsigned bits = ceil_log2(static_cast<int64_t>(groups_minus1 + 1));
      if (r.room_for(size_minus1 + 1, bits, "slice_group_id")) {
        int64_t first_bad = -1, bad_value = 0;
        for (uint64_t i = 0; i <= size_minus1 && r.ok(); ++i) {
          const uint64_t id = r.skip_bits(bits);
          if (id > groups_minus1 && first_bad < 0) {
            first_bad = static_cast<int64_t>(i);
            bad_value = static_cast<int64_t>(id);
          }
        }
        if (first_bad >= 0) {
          r.issue({{at("slice_group_id", static_cast<uint64_t>(first_bad)), bad_value},
                   {"num_slice_groups_minus1", static_cast<int64_t>(groups_minus1)}},
                  "slice_group_id shall be in the range of 0 to num_slice_groups_minus1, "
                  "inclusive",
                  kPps);
        }
      }
    }
  }
  r.ue("num_ref_idx_l0_default_active_minus1", range(0, 31, kPps));
  r.ue("num_ref_idx_l1_default_active_minus1", range(0, 31, kPps));
  r.flag("weighted_pred_flag");
  r.u("weighted_bipred_idc", 2, range(0, 2, kPps));
  // QpBdOffsetY = 6 * bit_depth_luma_minus8 (7-4) widens the range of pic_init_qp_minus26.
  const int64_t bit_depth_luma_minus8 =
      sps != nullptr ? sps->value_or("bit_depth_luma_minus8", 0) : 0;
  Range qp = range(-(26 + 6 * bit_depth_luma_minus8), 25, kPps);
  qp.bounds_text = "-(26 + QpBdOffsetY) to +25";
  qp.from = {{"QpBdOffsetY", 6 * bit_depth_luma_minus8}};
  r.se("pic_init_qp_minus26", qp);
  r.se("pic_init_qs_minus26", range(-26, 25, kPps));
  r.se("chroma_qp_index_offset", range(-12, 12, kPps));
  r.flag("deblocking_filter_control_present_flag");
  r.flag("constrained_intra_pred_flag");
  r.flag("redundant_pic_cnt_present_flag");
  if (r.more_rbsp_data()) {
    const bool transform_8x8 = r.flag("transform_8x8_mode_flag");
    if (r.flag("pic_scaling_matrix_present_flag")) {
      const int64_t chroma_format_idc = sps != nullptr ? sps->value_or("chroma_format_idc", 1) : 1;
      const unsigned lists = 6 + (transform_8x8 ? (chroma_format_idc != 3 ? 2 : 6) : 0);
      for (unsigned i = 0; i < lists && r.ok(); ++i) {
        if (r.flag(at("pic_scaling_list_present_flag", i))) {
          scaling_list(r, "scaling_list(" + std::to_string(i) + ")", i < 6 ? 16 : 64);
        }
      }
    }
    r.se("second_chroma_qp_index_offset", range(-12, 12, kPps));
  }
  r.trailing_bits("7.3.2.11");
}

}  // namespace vtptool::checks
