#include "inspect/derived.h"

#include <cstdio>
#include <string>

#include "common/h264_facts.h"
#include "common/hevc_facts.h"
#include "inspect/read.h"
#include "vtparamgen.h"
#include "vtparamgen_host.h"

namespace vtptool {
namespace {

using checks::at;
using checks::Syntax;

// x modulo 256, in 0 to 255 (a delta out of its range may take the sum below zero).
int64_t mod256(int64_t x) {
  return ((x % 256) + 256) % 256;
}

void add_number(std::vector<Derived>* d, const std::string& name, int64_t v) {
  d->push_back({name, std::to_string(v), true});
}

void add_text(std::vector<Derived>* d, const std::string& name, const std::string& v) {
  d->push_back({name, v, false});
}

// Coefficients separated by spaces.
template <typename T, size_t N>
std::string list_text(const T (&values)[N], size_t n = N) {
  std::string out;
  for (size_t i = 0; i < n && i < N; ++i) {
    if (i) out += ' ';
    out += std::to_string(static_cast<int>(values[i]));
  }
  return out;
}

// "WxH", or why there is no picture: a cropping window (conformance window) outside the coded
// picture leaves none, which the checker reports.
std::string picture_size(int64_t w, int64_t h) {
  if (w <= 0 || h <= 0) return "none: the cropping window lies outside the coded picture";
  return std::to_string(w) + "x" + std::to_string(h);
}

std::string frame_rate(double ticks_per_frame, int64_t time_scale) {
  char fps[32];
  std::snprintf(fps, sizeof fps, "%.3f", static_cast<double>(time_scale) / ticks_per_frame);
  return fps;
}

// Log lines of the library's calls made while alive are dropped: inspect prints what it read.
class QuietLibrary {
 public:
  QuietLibrary() { vtparamgen_host_set_log_hook(&QuietLibrary::drop, nullptr); }
  ~QuietLibrary() { vtparamgen_host_set_log_hook(nullptr, nullptr); }
  QuietLibrary(const QuietLibrary&) = delete;
  QuietLibrary& operator=(const QuietLibrary&) = delete;

 private:
  static void drop(int, const char*, const char*, void*) {}
};

// ---- H.264 --------------------------------------------------------------------------------

// profile_idc with the constraint flags, as the table of H.264's profiles names it.
std::string h264_profile_text(const Syntax& s) {
  unsigned iop = 0;
  for (unsigned k = 0; k < 6; ++k) {
    if (s.value_or("constraint_set" + std::to_string(k) + "_flag", 0) != 0) iop |= 0x80u >> k;
  }
  const int64_t idc = s.value_or("profile_idc", 0);
  const H264Profile p = h264_profile(idc, iop);
  return p != H264Profile::kUnknown ? h264_profile_name(p)
                                    : "unknown (" + std::to_string(idc) + ")";
}

std::string h264_level_text(const Syntax& s) {
  // Table A-1 only: 255 is no level 25.5.
  const int64_t l = s.value_or("level_idc", 0);
  const H264LevelRow* level = h264_stated_level(s.value_or("profile_idc", 0),
                                                s.value_or("constraint_set3_flag", 0) != 0, l);
  return level != nullptr ? level->name : "unknown (" + std::to_string(l) + ")";
}

// Default_4x4_Intra, Default_4x4_Inter, Default_8x8_Intra and Default_8x8_Inter (Tables 7-3
// and 7-4), by idx: in coded (zig-zag) order.
constexpr int kH264Default4x4[2][16] = {
    {6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42},
    {10, 14, 14, 20, 20, 20, 24, 24, 24, 24, 27, 27, 27, 30, 30, 34}};
constexpr int kH264Default8x8[2][64] = {
    {6,  10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23, 23, 23, 23, 23, 23, 25,
     25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31,
     31, 31, 31, 31, 31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42},
    {9,  13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21, 21, 21, 21, 21, 21, 22,
     22, 22, 22, 22, 22, 22, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27,
     27, 27, 27, 27, 27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35}};

// The twelve lists of an SPS or a PPS (ScalingList4x4[0..5], ScalingList8x8[0..5] as lists 6 to
// 11), in coded order.
struct H264Lists {
  int l4[6][16];
  int l8[6][64];
};

H264Lists h264_flat() {
  H264Lists out{};
  for (auto& l : out.l4)
    for (int& v : l) v = 16;
  for (auto& l : out.l8)
    for (int& v : l) v = 16;
  return out;
}

// scaling_list( ) of list `i` as read (7.3.2.1.1.1): false when the list asks for its default
// (useDefaultScalingMatrixFlag).
bool h264_coded_list(const Syntax& s, unsigned i, int* out, unsigned size) {
  const std::string prefix = "scaling_list(" + std::to_string(i) + ").delta_scale";
  int64_t last = 8, next = 8;
  for (unsigned j = 0; j < size; ++j) {
    if (next != 0) {
      next = mod256(last + s.value_or(at(prefix, j), 0));
      if (j == 0 && next == 0) return false;
    }
    out[j] = static_cast<int>(next == 0 ? last : next);
    last = out[j];
  }
  return true;
}

// The lists in force for an SPS (`seq` null) or a PPS read after `seq`'s lists: Table 7-2's
// fall-back rule A for a list not in the unit, or rule B (the sequence's list) for a PPS after
// an SPS that carries its own.
H264Lists h264_lists(const Syntax& s, const char* present_flag, unsigned lists,
                     const H264Lists* seq) {
  H264Lists out = h264_flat();
  for (unsigned i = 0; i < lists; ++i) {
    const bool in_unit = s.value_or(at(present_flag, i), 0) != 0;
    int* list = i < 6 ? out.l4[i] : out.l8[i - 6];
    const unsigned size = i < 6 ? 16 : 64;
    const int* fallback = nullptr;
    if (in_unit && h264_coded_list(s, i, list, size)) continue;
    if (in_unit) {
      fallback = i < 6 ? kH264Default4x4[i < 3 ? 0 : 1] : kH264Default8x8[(i - 6) % 2];
    } else if (i == 0 || i == 3 || i == 6 || i == 7) {
      fallback = seq != nullptr ? (i < 6 ? seq->l4[i] : seq->l8[i - 6])
                 : i < 6        ? kH264Default4x4[i == 0 ? 0 : 1]
                                : kH264Default8x8[i - 6];
    } else {
      fallback = i < 6 ? out.l4[i - 1] : out.l8[i - 8];
    }
    for (unsigned j = 0; j < size; ++j) list[j] = fallback[j];
  }
  return out;
}

void h264_list_lines(const H264Lists& l, bool with_8x8, int64_t chroma_format_idc,
                     std::vector<Derived>* d) {
  for (unsigned i = 0; i < 6; ++i) {
    add_text(d, at("ScalingList4x4", i) + " (coded order)", list_text(l.l4[i]));
  }
  if (!with_8x8) return;
  for (unsigned i = 0; i < (chroma_format_idc == 3 ? 6u : 2u); ++i) {
    add_text(d, at("ScalingList8x8", i) + " (coded order)", list_text(l.l8[i]));
  }
}

H264Lists h264_sps_lists(const Syntax& sps) {
  const unsigned lists = sps.value_or("chroma_format_idc", 1) != 3 ? 8 : 12;
  return h264_lists(sps, "seq_scaling_list_present_flag", lists, nullptr);
}

// The size of the picture after cropping (7-19 to 7-22), and the coded size.
struct Sizes {
  int64_t coded_w = 0, coded_h = 0, w = 0, h = 0;
};

Sizes h264_sizes(const Syntax& s) {
  Sizes z;
  const int64_t frame_mbs_only = s.value_or("frame_mbs_only_flag", 1);
  z.coded_w = (s.value_or("pic_width_in_mbs_minus1", 0) + 1) * 16;
  z.coded_h = (2 - frame_mbs_only) * (s.value_or("pic_height_in_map_units_minus1", 0) + 1) * 16;
  const int64_t chroma_format_idc = s.value_or("chroma_format_idc", 1);
  const int64_t chroma_array_type =
      s.value_or("separate_colour_plane_flag", 0) != 0 ? 0 : chroma_format_idc;
  int64_t crop_x = 1, crop_y = 2 - frame_mbs_only;
  if (chroma_array_type != 0) {
    crop_x = chroma_format_idc == 3 ? 1 : 2;
    crop_y = (chroma_format_idc == 1 ? 2 : 1) * (2 - frame_mbs_only);
  }
  z.w = z.coded_w - crop_x * (s.value_or("frame_crop_left_offset", 0) +
                              s.value_or("frame_crop_right_offset", 0));
  z.h = z.coded_h - crop_y * (s.value_or("frame_crop_top_offset", 0) +
                              s.value_or("frame_crop_bottom_offset", 0));
  return z;
}

void h264_sps(const Syntax& s, std::vector<Derived>* d) {
  add_text(d, "profile", h264_profile_text(s));
  add_text(d, "level", h264_level_text(s));
  const Sizes z = h264_sizes(s);
  add_text(d, "coded size", std::to_string(z.coded_w) + "x" + std::to_string(z.coded_h));
  add_text(d, "picture size", picture_size(z.w, z.h));
  if (s.value_or("seq_scaling_matrix_present_flag", 0) != 0) {
    h264_list_lines(h264_sps_lists(s), true, s.value_or("chroma_format_idc", 1), d);
  }
  const int64_t ticks = s.value_or("num_units_in_tick", 0);
  if (s.value_or("timing_info_present_flag", 0) != 0 && ticks != 0) {
    // time_scale / (2 * num_units_in_tick) frames per second for frame coding (E.2.1).
    add_text(d, "frame rate (VUI timing)",
             frame_rate(2.0 * static_cast<double>(ticks), s.value_or("time_scale", 0)));
  }
  unsigned dpb = 0;
  {
    QuietLibrary quiet;
    dpb = H264_GetVencDpbSize(static_cast<unsigned>(s.value_or("level_idc", 0)),
                              static_cast<unsigned>(z.w), static_cast<unsigned>(z.h));
  }
  add_number(d, "DPB frames (library, H264_GetVencDpbSize)", dpb);
}

void h264_pps(const Syntax& p, const Syntax* sps, std::vector<Derived>* d) {
  add_text(d, "entropy coding", p.value_or("entropy_coding_mode_flag", 0) != 0 ? "CABAC" : "CAVLC");
  if (p.value_or("pic_scaling_matrix_present_flag", 0) == 0) return;
  const int64_t chroma_format_idc = sps != nullptr ? sps->value_or("chroma_format_idc", 1) : 1;
  const bool with_8x8 = p.value_or("transform_8x8_mode_flag", 0) != 0;
  H264Lists seq{};
  const bool seq_lists = sps != nullptr && sps->value_or("seq_scaling_matrix_present_flag", 0);
  if (seq_lists) seq = h264_sps_lists(*sps);
  const unsigned lists = 6 + (with_8x8 ? (chroma_format_idc != 3 ? 2 : 6) : 0);
  h264_list_lines(h264_lists(p, "pic_scaling_list_present_flag", lists, seq_lists ? &seq : nullptr),
                  with_8x8, chroma_format_idc, d);
}

// ---- HEVC ---------------------------------------------------------------------------------

// general_profile_idc, or the compatibility flags when it names no profile (A.3), as the table
// of HEVC's profiles names them.
std::string hevc_profile_text(const Syntax& s) {
  uint32_t compat = 0;
  for (unsigned j = 0; j < 32; ++j) {
    compat =
        (compat << 1) | (s.value_or(at("general_profile_compatibility_flag", j), 0) != 0 ? 1u : 0u);
  }
  const int64_t idc = s.value_or("general_profile_idc", 0);
  const std::string name = hevc_profile_name(idc, compat);
  return name.rfind("general_profile_idc", 0) == 0 ? "unknown (" + std::to_string(idc) + ")" : name;
}

void hevc_ptl_names(const Syntax& s, std::vector<Derived>* d) {
  add_text(d, "profile", hevc_profile_text(s));
  add_text(d, "tier", hevc_tier_name(s.value_or("general_tier_flag", 0)));
  // general_level_idc is 30 times the level number (A.4.1), for the levels of Table A.8 only.
  const auto l = static_cast<uint32_t>(s.value_or("general_level_idc", 0));
  const HevcLevelRow* level = hevc_level_row(l);
  add_text(d, "level", level != nullptr ? level->name : "unknown (" + std::to_string(l) + ")");
}

// The default lists of Tables 7-5 and 7-6 for sizeId 1 to 3, intra (matrixId 0 to 2) and inter,
// in coded (up-right diagonal) order.
constexpr int kHevcDefault8x8[2][64] = {
    {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 17, 16, 17, 18, 17, 18, 18, 17, 18, 21,
     19, 20, 21, 20, 19, 21, 24, 22, 22, 24, 24, 22, 22, 24, 25, 25, 27, 30, 27, 25, 25, 29,
     31, 35, 35, 31, 29, 36, 41, 44, 41, 36, 47, 54, 54, 47, 65, 70, 65, 88, 88, 115},
    {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 17, 17, 17, 17, 18, 18, 18, 18, 18, 18, 20,
     20, 20, 20, 20, 20, 20, 24, 24, 24, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 28,
     28, 28, 28, 28, 28, 33, 33, 33, 33, 33, 41, 41, 41, 41, 54, 54, 54, 71, 71, 91}};

// ScalingList[ sizeId ][ matrixId ] of scaling_list_data( ) (7.4.5): coded, predicted from an
// earlier list (its DC coefficient with it) or the default.
void hevc_scaling_lists(const Syntax& s, std::vector<Derived>* d) {
  int lists[4][6][64] = {};
  int dc[4][6] = {};
  for (unsigned size_id = 0; size_id < 4; ++size_id) {
    const unsigned coefs = size_id == 0 ? 16 : 64;
    const unsigned step = size_id == 3 ? 3 : 1;
    for (unsigned m = 0; m < 6; m += step) {
      const std::string ij = "[" + std::to_string(size_id) + "][" + std::to_string(m) + "]";
      int* list = lists[size_id][m];
      if (s.value_or("scaling_list_pred_mode_flag" + ij, 0) == 0) {
        const int64_t delta = s.value_or("scaling_list_pred_matrix_id_delta" + ij, 0);
        const int64_t ref = static_cast<int64_t>(m) - delta * step;
        if (delta == 0 || ref < 0) {
          for (unsigned i = 0; i < coefs; ++i) {
            list[i] = size_id == 0 ? 16 : kHevcDefault8x8[m < 3 ? 0 : 1][i];
          }
          dc[size_id][m] = 16;
        } else {
          for (unsigned i = 0; i < coefs; ++i) list[i] = lists[size_id][ref][i];
          dc[size_id][m] = dc[size_id][ref];
        }
        continue;
      }
      int64_t next = 8;
      if (size_id > 1) {
        next = s.value_or("scaling_list_dc_coef_minus8[" + std::to_string(size_id - 2) + "][" +
                              std::to_string(m) + "]",
                          8) +
               8;
        dc[size_id][m] = static_cast<int>(next);
      }
      for (unsigned i = 0; i < coefs; ++i) {
        next = mod256(next + s.value_or("scaling_list_delta_coef" + ij + at("", i), 0));
        list[i] = static_cast<int>(next);
      }
    }
  }
  for (unsigned size_id = 0; size_id < 4; ++size_id) {
    for (unsigned m = 0; m < 6; m += size_id == 3 ? 3 : 1) {
      add_text(
          d,
          "ScalingList[" + std::to_string(size_id) + "][" + std::to_string(m) + "] (coded order)",
          list_text(lists[size_id][m], size_id == 0 ? 16 : 64));
    }
  }
}

void hevc_sps(const Syntax& s, std::vector<Derived>* d) {
  hevc_ptl_names(s, d);
  const int64_t w = s.value_or("pic_width_in_luma_samples", 0);
  const int64_t h = s.value_or("pic_height_in_luma_samples", 0);
  add_text(d, "coded size", std::to_string(w) + "x" + std::to_string(h));
  // SubWidthC and SubHeightC (Table 6-1): 1 for a colour plane coded alone.
  const int64_t chroma =
      s.value_or("separate_colour_plane_flag", 0) != 0 ? 0 : s.value_or("chroma_format_idc", 1);
  const int64_t sub_w = chroma == 1 || chroma == 2 ? 2 : 1, sub_h = chroma == 1 ? 2 : 1;
  add_text(d, "picture size",
           picture_size(w - sub_w * (s.value_or("conf_win_left_offset", 0) +
                                     s.value_or("conf_win_right_offset", 0)),
                        h - sub_h * (s.value_or("conf_win_top_offset", 0) +
                                     s.value_or("conf_win_bottom_offset", 0))));
  if (s.value_or("sps_scaling_list_data_present_flag", 0) != 0) {
    hevc_scaling_lists(s, d);
  } else if (s.value_or("scaling_list_enabled_flag", 0) != 0) {
    add_text(d, "scaling lists", "the default lists (7.4.5), unless a PPS carries its own");
  }
  const int64_t ticks = s.value_or("vui_num_units_in_tick", 0);
  if (s.value_or("vui_timing_info_present_flag", 0) != 0 && ticks != 0) {
    add_text(d, "frame rate (VUI timing)",
             frame_rate(static_cast<double>(ticks), s.value_or("vui_time_scale", 0)));
  }
}

}  // namespace

std::vector<Derived> derive(StreamCodec codec, const ReadUnit& unit, const Syntax* sps) {
  std::vector<Derived> d;
  const Syntax& s = unit.syntax;
  if (!unit.parameter_set || !s.ended_inside.empty()) return d;
  if (codec == StreamCodec::kH264) {
    if (unit.set == UnitKind::kSps) h264_sps(s, &d);
    if (unit.set == UnitKind::kPps) h264_pps(s, sps, &d);
  } else if (codec == StreamCodec::kHevc) {
    if (unit.set == UnitKind::kVps) hevc_ptl_names(s, &d);
    if (unit.set == UnitKind::kSps) hevc_sps(s, &d);
    if (unit.set == UnitKind::kPps && s.value_or("pps_scaling_list_data_present_flag", 0) != 0) {
      hevc_scaling_lists(s, &d);
    }
  }
  return d;
}

}  // namespace vtptool
