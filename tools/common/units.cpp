#include "common/units.h"

#include <utility>

#include "vtparamgen.h"

namespace vtptool {
namespace {

template <typename Write>
Unit make_unit(const char* name, size_t capacity, Write write) {
  std::vector<unsigned char> buf(capacity);
  __VENC_DRV_PARAM_BS_BUF_T bs{};
  bs.buffer = buf.data();
  int size = 0;
  write(&bs, &size);
  buf.resize(static_cast<size_t>(size));
  return {name, std::move(buf)};
}

// Bits of an RBSP: the NAL unit's payload after its header, emulation_prevention_three_byte
// dropped (7.4.1 / 7.4.2).
class RbspReader {
 public:
  RbspReader(const std::vector<unsigned char>& nal, size_t header_bytes) {
    int zeros = 0;
    for (size_t i = header_bytes; i < nal.size(); ++i) {
      if (zeros >= 2 && nal[i] == 3) {
        zeros = 0;
        continue;
      }
      zeros = nal[i] == 0 ? zeros + 1 : 0;
      rbsp_.push_back(nal[i]);
    }
  }
  bool ok() const { return ok_; }
  uint64_t u(unsigned n) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = v << 1 | bit();
    return v;
  }
  // ue(v), 9.1: up to 32 leading zero bits.
  uint64_t ue() {
    unsigned zeros = 0;
    while (ok_ && bit() == 0) {
      if (++zeros > 32) ok_ = false;
    }
    if (!ok_) return 0;
    return (uint64_t{1} << zeros) - 1 + u(zeros);
  }
  void skip_se() { ue(); }
  // The bytes from the current bit position on (for byte-aligned fixed fields).
  std::vector<unsigned char> bytes(size_t n) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(u(8)));
    return out;
  }

 private:
  uint64_t bit() {
    if (at_ >= 8 * rbsp_.size()) {
      ok_ = false;
      return 0;
    }
    const uint64_t b = (rbsp_[at_ / 8] >> (7 - at_ % 8)) & 1u;
    ++at_;
    return b;
  }
  std::vector<unsigned char> rbsp_;
  size_t at_ = 0;
  bool ok_ = true;
};

// SubWidthC and SubHeightC of chroma_format_idc (Table 6-1): 4:2:0, 4:2:2, 4:4:4; monochrome
// crops in single samples.
void chroma_sub(uint64_t chroma_format_idc, uint64_t* sub_w, uint64_t* sub_h) {
  *sub_w = chroma_format_idc == 1 || chroma_format_idc == 2 ? 2 : 1;
  *sub_h = chroma_format_idc == 1 ? 2 : 1;
}

// Profiles with chroma_format_idc and the bit depths in their SPS (7.3.2.1.1).
bool h264_high_fields(uint64_t profile_idc) {
  for (uint64_t p : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u}) {
    if (profile_idc == p) return true;
  }
  return false;
}

SpsView read_h264(const std::vector<unsigned char>& nal) {
  SpsView v;
  RbspReader r(nal, 1);
  v.profile_idc = static_cast<uint32_t>(r.u(8));
  v.constraint_flags = static_cast<uint32_t>(r.u(8));
  v.level_idc = static_cast<uint32_t>(r.u(8));
  const bool high_family =
      v.profile_idc == 100 || v.profile_idc == 110 || v.profile_idc == 122 || v.profile_idc == 244;
  v.level_1b =
      v.level_idc == 9 || (v.level_idc == 11 && (v.constraint_flags & 0x10) != 0 && !high_family);
  r.ue();  // seq_parameter_set_id
  uint64_t chroma_format_idc = 1;
  if (h264_high_fields(v.profile_idc)) {
    chroma_format_idc = r.ue();
    if (chroma_format_idc == 3) r.u(1);  // separate_colour_plane_flag
    r.ue();                              // bit_depth_luma_minus8
    r.ue();                              // bit_depth_chroma_minus8
    r.u(1);                              // qpprime_y_zero_transform_bypass_flag
    if (r.u(1) != 0) return v;           // seq_scaling_matrix_present_flag: not read here
  }
  r.ue();  // log2_max_frame_num_minus4
  const uint64_t pic_order_cnt_type = r.ue();
  if (pic_order_cnt_type == 0) {
    r.ue();  // log2_max_pic_order_cnt_lsb_minus4
  } else if (pic_order_cnt_type == 1) {
    r.u(1);                         // delta_pic_order_always_zero_flag
    r.skip_se();                    // offset_for_non_ref_pic
    r.skip_se();                    // offset_for_top_to_bottom_field
    const uint64_t cycle = r.ue();  // num_ref_frames_in_pic_order_cnt_cycle
    for (uint64_t i = 0; i < cycle && r.ok(); ++i) r.skip_se();
  }
  r.ue();                             // max_num_ref_frames
  r.u(1);                             // gaps_in_frame_num_value_allowed_flag
  const uint64_t mbs_w = r.ue() + 1;  // pic_width_in_mbs_minus1
  const uint64_t map_h = r.ue() + 1;  // pic_height_in_map_units_minus1
  const uint64_t frame_mbs_only_flag = r.u(1);
  if (frame_mbs_only_flag == 0) r.u(1);  // mb_adaptive_frame_field_flag
  r.u(1);                                // direct_8x8_inference_flag
  uint64_t left = 0, right = 0, top = 0, bottom = 0;
  if (r.u(1) != 0) {  // frame_cropping_flag
    left = r.ue();
    right = r.ue();
    top = r.ue();
    bottom = r.ue();
  }
  if (!r.ok()) return v;
  v.coded_width = mbs_w * 16;
  v.coded_height = map_h * 16 * (2 - frame_mbs_only_flag);
  // CropUnitX, CropUnitY (7-19 to 7-22).
  uint64_t sub_w, sub_h;
  chroma_sub(chroma_format_idc, &sub_w, &sub_h);
  const uint64_t unit_x = chroma_format_idc == 0 ? 1 : sub_w;
  const uint64_t unit_y = (chroma_format_idc == 0 ? 1 : sub_h) * (2 - frame_mbs_only_flag);
  v.cropped_width = v.coded_width - unit_x * (left + right);
  v.cropped_height = v.coded_height - unit_y * (top + bottom);
  v.ok = true;
  return v;
}

SpsView read_hevc(const std::vector<unsigned char>& nal) {
  SpsView v;
  RbspReader r(nal, 2);
  r.u(4);  // sps_video_parameter_set_id
  const uint64_t max_sub_layers_minus1 = r.u(3);
  r.u(1);  // sps_temporal_id_nesting_flag
  // profile_tier_level(1, sps_max_sub_layers_minus1), 7.3.3.
  v.profile_tier_level = r.bytes(12);
  const std::vector<unsigned char>& ptl = v.profile_tier_level;
  v.profile_space = ptl[0] >> 6;
  v.tier_flag = (ptl[0] >> 5) & 1u;
  v.profile_idc = ptl[0] & 0x1Fu;
  v.profile_compatibility_flags =
      uint32_t{ptl[1]} << 24 | uint32_t{ptl[2]} << 16 | uint32_t{ptl[3]} << 8 | ptl[4];
  v.level_idc = ptl[11];
  bool profile_present[8] = {}, level_present[8] = {};
  for (uint64_t i = 0; i < max_sub_layers_minus1; ++i) {
    profile_present[i] = r.u(1) != 0;  // sub_layer_profile_present_flag[i]
    level_present[i] = r.u(1) != 0;    // sub_layer_level_present_flag[i]
  }
  if (max_sub_layers_minus1 > 0) {
    for (uint64_t i = max_sub_layers_minus1; i < 8; ++i) r.u(2);  // reserved_zero_2bits
  }
  for (uint64_t i = 0; i < max_sub_layers_minus1; ++i) {
    if (profile_present[i]) r.u(88);  // sub_layer_profile_space .. sub_layer_inbld_flag
    if (level_present[i]) r.u(8);     // sub_layer_level_idc
  }
  r.ue();  // sps_seq_parameter_set_id
  const uint64_t chroma_format_idc = r.ue();
  if (chroma_format_idc == 3) r.u(1);  // separate_colour_plane_flag
  v.coded_width = r.ue();              // pic_width_in_luma_samples
  v.coded_height = r.ue();             // pic_height_in_luma_samples
  uint64_t left = 0, right = 0, top = 0, bottom = 0;
  if (r.u(1) != 0) {  // conformance_window_flag
    left = r.ue();
    right = r.ue();
    top = r.ue();
    bottom = r.ue();
  }
  if (!r.ok()) return v;
  uint64_t sub_w, sub_h;
  chroma_sub(chroma_format_idc, &sub_w, &sub_h);
  v.cropped_width = v.coded_width - sub_w * (left + right);
  v.cropped_height = v.coded_height - sub_h * (top + bottom);
  v.ok = true;
  return v;
}

}  // namespace

std::vector<Unit> write_library_units(const WriterArgs& a) {
  std::vector<Unit> units;
  const auto level = static_cast<__VENC_DRV_VIDEO_LEVEL_T>(a.level);
  if (a.codec == Codec::kH264) {
    const auto profile = static_cast<__VENC_DRV_H264_VIDEO_PROFILE_T>(a.profile);
    units.push_back(make_unit("SPS", VTPARAMGEN_H264_SPS_MAX_SIZE, [&](auto* bs, int* n) {
      H264_EncodeSPS_SW(profile, level, a.first, a.second, a.swap_flag, bs, n);
    }));
    units.push_back(make_unit("PPS", VTPARAMGEN_H264_PPS_SIZE,
                              [&](auto* bs, int* n) { H264_EncodePPS_SW(profile, bs, n); }));
  } else {
    units.push_back(make_unit("VPS", VTPARAMGEN_HEVC_VPS_SIZE,
                              [&](auto* bs, int* n) { HEVC_EncodeVPS_SW(level, bs, n); }));
    units.push_back(make_unit("SPS", VTPARAMGEN_HEVC_SPS_MAX_SIZE, [&](auto* bs, int* n) {
      HEVC_EncodeSPS_SW(level, a.first, a.second, a.swap_flag, bs, n);
    }));
    units.push_back(make_unit("PPS", VTPARAMGEN_HEVC_PPS_SIZE,
                              [&](auto* bs, int* n) { HEVC_EncodePPS_SW(bs, n); }));
  }
  return units;
}

const Unit& unit_named(const std::vector<Unit>& units, const char* name) {
  for (const Unit& u : units) {
    if (std::string(name) == u.name) return u;
  }
  return units.front();
}

SpsView read_sps(Codec codec, const Unit& sps) {
  return codec == Codec::kH264 ? read_h264(sps.nal()) : read_hevc(sps.nal());
}

}  // namespace vtptool
