// Rules among the elements of an H.264 SPS and between a PPS and its SPS: the cropping window
// (7.4.2.1.1), direct_8x8_inference_flag, the reserved constraint flags, the VUI and HRD
// relations (E.2.1, E.2.2), and what the profile and the constraint_setN_flags allow (A.2).
#include <cstdint>
#include <numeric>
#include <string>

#include "inspect/rules.h"

namespace vtptool::checks {

void fail(std::vector<Issue>* out, std::vector<Element> elements, std::string rule,
          std::string clause) {
  out->push_back(
      {Finding::kNonconforming, std::move(elements), std::move(rule), std::move(clause)});
}

namespace {

constexpr char kSps[] = "7.4.2.1.1";
constexpr char kVui[] = "E.2.1";
constexpr char kHrd[] = "E.2.2";

int64_t flag_of(const Syntax& s, int n) {
  return s.value_or("constraint_set" + std::to_string(n) + "_flag", 0);
}

void cropping(const Syntax& s, std::vector<Issue>* out) {
  if (s.value_or("frame_cropping_flag", 0) == 0) return;
  const auto w = s.get("pic_width_in_mbs_minus1");
  const auto h = s.get("pic_height_in_map_units_minus1");
  const auto left = s.get("frame_crop_left_offset"), right = s.get("frame_crop_right_offset");
  const auto top = s.get("frame_crop_top_offset"), bottom = s.get("frame_crop_bottom_offset");
  if (!w || !h || !left || !right || !top || !bottom) return;
  const int64_t frame_mbs_only = s.value_or("frame_mbs_only_flag", 1);
  const int64_t chroma_format_idc = s.value_or("chroma_format_idc", 1);
  // ChromaArrayType, then CropUnitX and CropUnitY (7-19 to 7-22).
  const int64_t chroma_array_type =
      s.value_or("separate_colour_plane_flag", 0) != 0 ? 0 : chroma_format_idc;
  const int64_t sub_width_c = chroma_format_idc == 3 ? 1 : 2;
  const int64_t sub_height_c = chroma_format_idc == 1 ? 2 : 1;
  const int64_t crop_unit_x = chroma_array_type == 0 ? 1 : sub_width_c;
  const int64_t crop_unit_y = (chroma_array_type == 0 ? 1 : sub_height_c) * (2 - frame_mbs_only);
  const int64_t width = (*w + 1) * 16;                          // PicWidthInSamplesL
  const int64_t height = (*h + 1) * (2 - frame_mbs_only) * 16;  // 16 * FrameHeightInMbs
  if (crop_unit_x * (*left + *right) >= width) {
    fail(out,
         {{"frame_crop_left_offset", *left},
          {"frame_crop_right_offset", *right},
          {"CropUnitX", crop_unit_x},
          {"PicWidthInSamplesL", width}},
         "the cropping window shall lie inside the coded picture: frame_crop_left_offset shall be "
         "in the range of 0 to PicWidthInSamplesL / CropUnitX - (frame_crop_right_offset + 1)",
         kSps);
  }
  if (crop_unit_y * (*top + *bottom) >= height) {
    fail(out,
         {{"frame_crop_top_offset", *top},
          {"frame_crop_bottom_offset", *bottom},
          {"CropUnitY", crop_unit_y},
          {"16 * FrameHeightInMbs", height}},
         "the cropping window shall lie inside the coded picture: frame_crop_top_offset shall be "
         "in the range of 0 to 16 * FrameHeightInMbs / CropUnitY - (frame_crop_bottom_offset + 1)",
         kSps);
  }
}

// The constraint flags that are reserved for a profile_idc shall be 0 (7.4.2.1.1).
void reserved_constraint_flags(const Syntax& s, std::vector<Issue>* out) {
  const int64_t p = s.value_or("profile_idc", 0);
  const int64_t level_idc = s.value_or("level_idc", 0);
  const bool baseline_main_extended = p == 66 || p == 77 || p == 88;
  if (flag_of(s, 3) == 1) {
    const bool defined = (baseline_main_extended && level_idc == 11) || p == 100 || p == 110 ||
                         p == 122 || p == 244 || p == 44;
    if (!defined) {
      fail(out, {{"constraint_set3_flag", 1}, {"profile_idc", p}, {"level_idc", level_idc}},
           "constraint_set3_flag shall be 0 for profile_idc 66, 77 or 88 with a level_idc other "
           "than 11 (level 1b), and for the profiles that do not define it",
           kSps);
    }
  } else if (p == 44) {
    fail(out, {{"constraint_set3_flag", 0}, {"profile_idc", 44}},
         "constraint_set3_flag shall be 1 when profile_idc is 44 (CAVLC 4:4:4 Intra)", kSps);
  }
  if (flag_of(s, 4) == 1) {
    if (p != 77 && p != 88 && p != 100 && p != 110 && p != 118 && p != 128 && p != 134) {
      fail(out, {{"constraint_set4_flag", 1}, {"profile_idc", p}},
           "constraint_set4_flag shall be 0 unless profile_idc is 77, 88, 100, 110, 118, 128 or "
           "134",
           kSps);
    } else if ((p == 77 || p == 88 || p == 100 || p == 110) &&
               s.value_or("frame_mbs_only_flag", 1) == 0) {
      fail(out, {{"constraint_set4_flag", 1}, {"frame_mbs_only_flag", 0}, {"profile_idc", p}},
           "constraint_set4_flag equal to 1 indicates that frame_mbs_only_flag is 1", kSps);
    }
  }
  if (flag_of(s, 5) == 1 && p != 77 && p != 88 && p != 100 && p != 118) {
    fail(out, {{"constraint_set5_flag", 1}, {"profile_idc", p}},
         "constraint_set5_flag shall be 0 unless profile_idc is 77, 88, 100 or 118", kSps);
  }
}

void vui(const Syntax& s, std::vector<Issue>* out) {
  if (s.value_or("vui_parameters_present_flag", 0) == 0) return;
  if (s.value_or("aspect_ratio_idc", 0) == 255) {
    const int64_t w = s.value_or("sar_width", 0), h = s.value_or("sar_height", 0);
    if (w != 0 && h != 0 && std::gcd(w, h) != 1) {
      fail(out, {{"sar_width", w}, {"sar_height", h}},
           "sar_width and sar_height shall be relatively prime or equal to 0", kVui);
    }
  }
  if (const auto m = s.get("matrix_coefficients")) {
    const int64_t chroma = s.value_or("chroma_format_idc", 1);
    const int64_t luma_depth = s.value_or("bit_depth_luma_minus8", 0) + 8;
    const int64_t chroma_depth = s.value_or("bit_depth_chroma_minus8", 0) + 8;
    if (*m == 0 && (chroma != 3 || chroma_depth != luma_depth)) {
      fail(out,
           {{"matrix_coefficients", 0},
            {"chroma_format_idc", chroma},
            {"BitDepthY", luma_depth},
            {"BitDepthC", chroma_depth}},
           "matrix_coefficients shall not be 0 (GBR) unless chroma_format_idc is 3 and BitDepthC "
           "equals BitDepthY",
           kVui);
    }
    if (*m == 8 && chroma_depth != luma_depth && !(chroma_depth == luma_depth + 1 && chroma == 3)) {
      fail(out,
           {{"matrix_coefficients", 8}, {"BitDepthY", luma_depth}, {"BitDepthC", chroma_depth}},
           "matrix_coefficients shall not be 8 (YCgCo) unless BitDepthC equals BitDepthY, or "
           "BitDepthY + 1 with chroma_format_idc 3",
           kVui);
    }
  }
  if (s.value_or("fixed_frame_rate_flag", 0) == 1 && s.value_or("low_delay_hrd_flag", 0) == 1) {
    fail(out, {{"fixed_frame_rate_flag", 1}, {"low_delay_hrd_flag", 1}},
         "when fixed_frame_rate_flag is 1, low_delay_hrd_flag shall be 0", kVui);
  }
  for (const char* p : {"nal_hrd.", "vcl_hrd."}) {
    const std::string prefix = p;
    const auto cnt = s.get(prefix + "cpb_cnt_minus1");
    if (!cnt) continue;
    if (s.value_or("low_delay_hrd_flag", 0) == 1 && *cnt != 0) {
      fail(out, {{"low_delay_hrd_flag", 1}, {prefix + "cpb_cnt_minus1", *cnt}},
           "when low_delay_hrd_flag is 1, cpb_cnt_minus1 shall be 0", kHrd);
    }
    for (int64_t i = 1; i <= *cnt && i <= 31; ++i) {  // (a count beyond 31 is reported)
      const std::string br = at(prefix + "bit_rate_value_minus1", static_cast<uint64_t>(i));
      const std::string br0 = at(prefix + "bit_rate_value_minus1", static_cast<uint64_t>(i - 1));
      const std::string cs = at(prefix + "cpb_size_value_minus1", static_cast<uint64_t>(i));
      const std::string cs0 = at(prefix + "cpb_size_value_minus1", static_cast<uint64_t>(i - 1));
      if (s.has(br) && s.has(br0) && *s.get(br) <= *s.get(br0)) {
        fail(out, {{br, *s.get(br)}, {br0, *s.get(br0)}},
             "bit_rate_value_minus1[ SchedSelIdx ] shall be greater than "
             "bit_rate_value_minus1[ SchedSelIdx - 1 ]",
             kHrd);
      }
      if (s.has(cs) && s.has(cs0) && *s.get(cs) > *s.get(cs0)) {
        fail(out, {{cs, *s.get(cs)}, {cs0, *s.get(cs0)}},
             "cpb_size_value_minus1[ SchedSelIdx ] shall be less than or equal to "
             "cpb_size_value_minus1[ SchedSelIdx - 1 ]",
             kHrd);
      }
    }
  }
  // The delay lengths of the NAL and the VCL hrd_parameters( ) shall be equal.
  for (const char* name :
       {"initial_cpb_removal_delay_length_minus1", "cpb_removal_delay_length_minus1",
        "dpb_output_delay_length_minus1", "time_offset_length"}) {
    const auto nal = s.get(std::string("nal_hrd.") + name);
    const auto vcl = s.get(std::string("vcl_hrd.") + name);
    if (nal && vcl && *nal != *vcl) {
      fail(out, {{std::string("nal_hrd.") + name, *nal}, {std::string("vcl_hrd.") + name, *vcl}},
           std::string(name) + " shall be equal in both hrd_parameters( ) of the VUI", kHrd);
    }
  }
  if (s.value_or("bitstream_restriction_flag", 0) == 1) {
    const auto reorder = s.get("max_num_reorder_frames");
    const auto buffering = s.get("max_dec_frame_buffering");
    const auto refs = s.get("max_num_ref_frames");
    if (reorder && buffering && *reorder > *buffering) {
      fail(out, {{"max_num_reorder_frames", *reorder}, {"max_dec_frame_buffering", *buffering}},
           "max_num_reorder_frames shall be in the range of 0 to max_dec_frame_buffering, "
           "inclusive",
           kVui);
    }
    if (buffering && refs && *buffering < *refs) {
      fail(out, {{"max_dec_frame_buffering", *buffering}, {"max_num_ref_frames", *refs}},
           "max_dec_frame_buffering shall be greater than or equal to max_num_ref_frames", kVui);
    }
  }
}

}  // namespace

void h264_sps_rules(const Syntax& s, std::vector<Issue>* out) {
  cropping(s, out);
  if (s.value_or("frame_mbs_only_flag", 1) == 0 &&
      s.value_or("direct_8x8_inference_flag", 1) == 0) {
    fail(out, {{"frame_mbs_only_flag", 0}, {"direct_8x8_inference_flag", 0}},
         "when frame_mbs_only_flag is 0, direct_8x8_inference_flag shall be 1", kSps);
  }
  reserved_constraint_flags(s, out);
  vui(s, out);
}

}  // namespace vtptool::checks
