// Rules among the elements of an HEVC VPS, SPS and PPS and between them: the picture size in
// whole minimum coding blocks and the conformance window (7.4.3.2.1), the VUI and HRD
// relations (E.3), and what an SPS shares with its VPS (7.4.3.2.1, 7.4.4).
#include <cstdint>
#include <numeric>
#include <string>

#include "common/hevc_facts.h"
#include "inspect/rules.h"

namespace vtptool::checks {
namespace {

constexpr char kSps[] = "7.4.3.2.1";

void sub_layer_hrd_order(const Syntax& s, const std::string& p, std::vector<Issue>* out) {
  for (int64_t i = 1; i < 32; ++i) {
    const std::string br = at(p + "bit_rate_value_minus1", static_cast<uint64_t>(i));
    if (!s.has(br)) return;
    const std::string br0 = at(p + "bit_rate_value_minus1", static_cast<uint64_t>(i - 1));
    const std::string cs = at(p + "cpb_size_value_minus1", static_cast<uint64_t>(i));
    const std::string cs0 = at(p + "cpb_size_value_minus1", static_cast<uint64_t>(i - 1));
    if (*s.get(br) <= s.value_or(br0, 0)) {
      fail(out, {{br, *s.get(br)}, {br0, s.value_or(br0, 0)}},
           "bit_rate_value_minus1[ i ] shall be greater than bit_rate_value_minus1[ i - 1 ]",
           "E.3.3");
    }
    if (s.has(cs) && *s.get(cs) > s.value_or(cs0, 0)) {
      fail(out, {{cs, *s.get(cs)}, {cs0, s.value_or(cs0, 0)}},
           "cpb_size_value_minus1[ i ] shall be less than or equal to cpb_size_value_minus1[ i - 1 "
           "]",
           "E.3.3");
    }
  }
}

void hrd_order(const Syntax& s, const std::string& prefix, std::vector<Issue>* out) {
  for (int layer = 0; layer < 7; ++layer) {
    for (const char* kind : {"nal_sub_layer_hrd(", "vcl_sub_layer_hrd("}) {
      sub_layer_hrd_order(s, prefix + kind + std::to_string(layer) + ").", out);
    }
  }
}

}  // namespace

void hevc_vps_rules(const Syntax& vps, std::vector<Issue>* out) {
  for (int64_t i = 0; i < 7; ++i) {
    const std::string name = at("vps_max_dec_pic_buffering_minus1", static_cast<uint64_t>(i));
    if (const auto v = vps.get(name); v && *v > 15) {
      fail(out, {{name, *v}},
           name + " shall be in the range of 0 to MaxDpbSize - 1, and MaxDpbSize is at most 16",
           "7.4.3.1");
    }
  }
  for (int64_t k = 0; k < 1024; ++k) {
    const std::string prefix = "hrd_parameters(" + std::to_string(k) + ").";
    if (!vps.has(prefix + "fixed_pic_rate_general_flag[0]")) break;
    hrd_order(vps, prefix, out);
  }
}

void hevc_sps_rules(const Syntax& s, std::vector<Issue>* out) {
  const auto w = s.get("pic_width_in_luma_samples");
  const auto h = s.get("pic_height_in_luma_samples");
  const auto min_cb_minus3 = s.get("log2_min_luma_coding_block_size_minus3");
  if (w && h && min_cb_minus3) {
    if (*min_cb_minus3 <= 27) {
      const int64_t min_cb = int64_t{1} << (*min_cb_minus3 + 3);  // MinCbSizeY
      for (const auto& [name, v] :
           {std::pair<const char*, int64_t>{"pic_width_in_luma_samples", *w},
            {"pic_height_in_luma_samples", *h}}) {
        if (v == 0 || v % min_cb != 0) {
          fail(out, {{name, v}, {"MinCbSizeY", min_cb}},
               std::string(name) + " shall not be 0 and shall be an integer multiple of MinCbSizeY",
               kSps);
        }
      }
    }
    if (s.value_or("conformance_window_flag", 0) == 1) {
      const int64_t chroma = s.value_or("chroma_format_idc", 1);
      const bool separate = s.value_or("separate_colour_plane_flag", 0) == 1;
      // SubWidthC and SubHeightC (Table 6-1).
      const int64_t sub_w = (chroma == 1 || chroma == 2) && !separate ? 2 : 1;
      const int64_t sub_h = chroma == 1 && !separate ? 2 : 1;
      const int64_t left = s.value_or("conf_win_left_offset", 0);
      const int64_t right = s.value_or("conf_win_right_offset", 0);
      const int64_t top = s.value_or("conf_win_top_offset", 0);
      const int64_t bottom = s.value_or("conf_win_bottom_offset", 0);
      if (sub_w * (left + right) >= *w) {
        fail(out,
             {{"conf_win_left_offset", left},
              {"conf_win_right_offset", right},
              {"SubWidthC", sub_w},
              {"pic_width_in_luma_samples", *w}},
             "the conformance window shall lie inside the picture: SubWidthC * "
             "( conf_win_left_offset + conf_win_right_offset ) shall be less than "
             "pic_width_in_luma_samples",
             kSps);
      }
      if (sub_h * (top + bottom) >= *h) {
        fail(out,
             {{"conf_win_top_offset", top},
              {"conf_win_bottom_offset", bottom},
              {"SubHeightC", sub_h},
              {"pic_height_in_luma_samples", *h}},
             "the conformance window shall lie inside the picture: SubHeightC * "
             "( conf_win_top_offset + conf_win_bottom_offset ) shall be less than "
             "pic_height_in_luma_samples",
             kSps);
      }
    }
  }
  if (s.value_or("aspect_ratio_idc", 0) == 255) {
    const int64_t sw = s.value_or("sar_width", 0), sh = s.value_or("sar_height", 0);
    if (sw != 0 && sh != 0 && std::gcd(sw, sh) != 1) {
      fail(out, {{"sar_width", sw}, {"sar_height", sh}},
           "sar_width and sar_height shall be relatively prime or equal to 0", "E.3.1");
    }
  }
  hrd_order(s, "", out);
}

void hevc_sps_vps_rules(const Syntax& sps, const Syntax& vps, std::vector<Issue>* out) {
  const auto sps_layers = sps.get("sps_max_sub_layers_minus1");
  const auto vps_layers = vps.get("vps_max_sub_layers_minus1");
  if (sps_layers && vps_layers && *sps_layers > *vps_layers) {
    fail(out,
         {{"sps_max_sub_layers_minus1", *sps_layers}, {"vps_max_sub_layers_minus1", *vps_layers}},
         "sps_max_sub_layers_minus1 shall be less than or equal to vps_max_sub_layers_minus1",
         kSps);
  }
  if (vps.value_or("vps_temporal_id_nesting_flag", 0) == 1 &&
      sps.value_or("sps_temporal_id_nesting_flag", 1) == 0) {
    fail(out, {{"sps_temporal_id_nesting_flag", 0}, {"vps_temporal_id_nesting_flag", 1}},
         "when vps_temporal_id_nesting_flag is 1, sps_temporal_id_nesting_flag shall be 1", kSps);
  }
  // The DPB sizes: each of the SPS at most its VPS's (7.4.3.2.1), and the VPS's within MaxDpbSize
  // of the level for the SPS's pictures (7.4.3.1, A-2). A value not sent for a lower sub-layer
  // is inferred equal to the highest sub-layer's.
  auto dpb_at = [](const Syntax& s, const char* pre, int64_t i, int64_t top) {
    const std::string name =
        at(std::string(pre) + "max_dec_pic_buffering_minus1", static_cast<uint64_t>(i));
    const std::string top_name =
        at(std::string(pre) + "max_dec_pic_buffering_minus1", static_cast<uint64_t>(top));
    return s.has(name) ? std::make_pair(name, s.get(name))
                       : std::make_pair(top_name, s.get(top_name));
  };
  if (sps_layers && vps_layers && *sps_layers <= *vps_layers && *vps_layers <= 6) {
    for (int64_t i = 0; i <= *sps_layers; ++i) {
      const auto [sps_name, sps_dpb] = dpb_at(sps, "sps_", i, *sps_layers);
      const auto [vps_name, vps_dpb] = dpb_at(vps, "vps_", i, *vps_layers);
      if (sps_dpb && vps_dpb && *sps_dpb > *vps_dpb) {
        fail(out, {{"SPS " + sps_name, *sps_dpb}, {"VPS " + vps_name, *vps_dpb}},
             "sps_max_dec_pic_buffering_minus1[ i ] shall be less than or equal to "
             "vps_max_dec_pic_buffering_minus1[ i ]",
             kSps);
      }
    }
  }
  const HevcLevelRow* level = hevc_level_row(vps.value_or("general_level_idc", 0));
  const auto w = sps.get("pic_width_in_luma_samples");
  const auto h = sps.get("pic_height_in_luma_samples");
  if (level != nullptr && w && h && *w > 0 && *h > 0) {
    const int64_t size = mul_sat(*w, *h);
    const int64_t max_dpb =
        hevc_max_dpb_size(size, level->max_luma_ps, sps.value_or("sps_scc_extension_flag", 0) == 1);
    for (int64_t i = 0; i < 7; ++i) {
      const std::string name = at("vps_max_dec_pic_buffering_minus1", static_cast<uint64_t>(i));
      const auto v = vps.get(name);
      // Beyond 15 the VPS's own rule reports it.
      if (v && *v <= 15 && *v + 1 > max_dpb) {
        fail(out,
             {{"VPS " + name, *v},
              {"MaxDpbSize", max_dpb},
              {"PicSizeInSamplesY", size},
              {"MaxLumaPs", level->max_luma_ps}},
             name + " shall be in the range of 0 to MaxDpbSize - 1 at level " + level->name +
                 " for the pictures of the SPS that refers to it",
             "7.4.3.1, A.4 (A-2)");
      }
    }
  }
  // Both profile_tier_level( ) structures state the profile, tier and level of the same coded
  // video sequence (the base layer).
  for (const char* name :
       {"general_profile_space", "general_profile_idc", "general_tier_flag", "general_level_idc"}) {
    const auto a = sps.get(name), b = vps.get(name);
    if (a && b && *a != *b) {
      fail(out, {{std::string("SPS ") + name, *a}, {std::string("VPS ") + name, *b}},
           std::string("the SPS and its VPS state the profile, tier and level of the same coded "
                       "video sequence: ") +
               name + " shall agree",
           "7.4.4");
    }
  }
}

}  // namespace vtptool::checks
