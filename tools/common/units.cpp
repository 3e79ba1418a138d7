#include "common/units.h"

#include <string>
#include <utility>

#include "common/h264_facts.h"
#include "inspect/rules.h"
#include "inspect/syntax.h"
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

// The checker's reading of the unit (inspect/syntax.h): the one reading of a parameter set in
// the tool, the library's own units included.
checks::Syntax read_unit(const std::vector<unsigned char>& nal, Codec codec,
                         std::vector<uint8_t>* rbsp) {
  checks::Syntax syntax;
  std::vector<checks::Issue> issues;  // the checker's business, not what is shown here
  const bool h264 = codec == Codec::kH264;
  const std::vector<uint8_t> bytes(nal.begin(), nal.end());
  *rbsp = checks::rbsp_of(bytes, h264 ? 1 : 2, h264 ? "7.4.1" : "7.4.2.1", &issues);
  checks::Reader r(*rbsp, &syntax, &issues);
  if (h264) {
    checks::read_h264_sps(r);
  } else {
    checks::read_hevc_sps(r);
  }
  return syntax;
}

uint32_t u32(const checks::Syntax& s, const std::string& name) {
  return static_cast<uint32_t>(s.value_or(name, 0));
}

// SubWidthC and SubHeightC of chroma_format_idc (Table 6-1): 4:2:0, 4:2:2, 4:4:4; monochrome
// (and separate colour planes) crop in single samples.
void chroma_sub(int64_t chroma_array_type, uint64_t* sub_w, uint64_t* sub_h) {
  *sub_w = chroma_array_type == 1 || chroma_array_type == 2 ? 2 : 1;
  *sub_h = chroma_array_type == 1 ? 2 : 1;
}

int64_t chroma_array_type(const checks::Syntax& s) {
  return s.value_or("separate_colour_plane_flag", 0) == 1 ? 0 : s.value_or("chroma_format_idc", 1);
}

SpsView read_h264(const std::vector<unsigned char>& nal) {
  SpsView v;
  std::vector<uint8_t> rbsp;
  const checks::Syntax s = read_unit(nal, Codec::kH264, &rbsp);
  v.profile_idc = u32(s, "profile_idc");
  for (unsigned k = 0; k < 6; ++k) {
    if (s.value_or("constraint_set" + std::to_string(k) + "_flag", 0) == 1) {
      v.constraint_flags |= 0x80u >> k;
    }
  }
  v.constraint_flags |= u32(s, "reserved_zero_2bits");
  v.level_idc = u32(s, "level_idc");
  v.level_1b = h264_level_1b(v.profile_idc, (v.constraint_flags & 0x10u) != 0, v.level_idc);
  if (!s.has("frame_cropping_flag")) return v;  // the unit ends before its cropping
  const uint64_t frame_mbs_only_flag = static_cast<uint64_t>(s.value_or("frame_mbs_only_flag", 1));
  v.coded_width = static_cast<uint64_t>(s.value_or("pic_width_in_mbs_minus1", 0) + 1) * 16;
  v.coded_height = static_cast<uint64_t>(s.value_or("pic_height_in_map_units_minus1", 0) + 1) * 16 *
                   (2 - frame_mbs_only_flag);
  // CropUnitX, CropUnitY (7-19 to 7-22).
  const int64_t chroma = chroma_array_type(s);
  uint64_t sub_w, sub_h;
  chroma_sub(chroma, &sub_w, &sub_h);
  const uint64_t unit_x = chroma == 0 ? 1 : sub_w;
  const uint64_t unit_y = (chroma == 0 ? 1 : sub_h) * (2 - frame_mbs_only_flag);
  v.cropped_width = v.coded_width - unit_x * (u32(s, "frame_crop_left_offset") +
                                              uint64_t{u32(s, "frame_crop_right_offset")});
  v.cropped_height = v.coded_height - unit_y * (u32(s, "frame_crop_top_offset") +
                                                uint64_t{u32(s, "frame_crop_bottom_offset")});
  v.ok = true;
  return v;
}

SpsView read_hevc(const std::vector<unsigned char>& nal) {
  SpsView v;
  std::vector<uint8_t> rbsp;
  const checks::Syntax s = read_unit(nal, Codec::kHevc, &rbsp);
  // profile_tier_level( 1, sps_max_sub_layers_minus1 ) (7.3.3) begins in the RBSP's second byte:
  // general_profile_space .. general_level_idc are its first 12 bytes.
  if (rbsp.size() >= 13) v.profile_tier_level.assign(rbsp.begin() + 1, rbsp.begin() + 13);
  v.profile_space = u32(s, "general_profile_space");
  v.tier_flag = u32(s, "general_tier_flag");
  v.profile_idc = u32(s, "general_profile_idc");
  for (unsigned j = 0; j < 32; ++j) {
    v.profile_compatibility_flags = v.profile_compatibility_flags << 1 |
                                    u32(s, checks::at("general_profile_compatibility_flag", j));
  }
  v.level_idc = u32(s, "general_level_idc");
  if (!s.has("conformance_window_flag") || v.profile_tier_level.size() != 12) return v;
  v.coded_width = static_cast<uint64_t>(s.value_or("pic_width_in_luma_samples", 0));
  v.coded_height = static_cast<uint64_t>(s.value_or("pic_height_in_luma_samples", 0));
  uint64_t sub_w, sub_h;
  chroma_sub(chroma_array_type(s), &sub_w, &sub_h);
  v.cropped_width = v.coded_width - sub_w * (u32(s, "conf_win_left_offset") +
                                             uint64_t{u32(s, "conf_win_right_offset")});
  v.cropped_height = v.coded_height - sub_h * (u32(s, "conf_win_top_offset") +
                                               uint64_t{u32(s, "conf_win_bottom_offset")});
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
