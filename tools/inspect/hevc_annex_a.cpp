// Annex A of H.265 for one SPS and the PPSs that refer to it: the constraints of each profile
// the SPS names or is compatible with (A.3), and the tier and level limits (A.4, Table A.8).
#include <cstdint>
#include <string>
#include <vector>

#include "common/hevc_facts.h"
#include "inspect/rules.h"

namespace vtptool::checks {
namespace {

using Profile = HevcProfileRow;

// The profiles the SPS claims: general_profile_idc, and each j with
// general_profile_compatibility_flag[ j ] equal to 1 (7.4.4).
std::vector<std::pair<const Profile*, Element>> claimed(const Syntax& s) {
  std::vector<std::pair<const Profile*, Element>> out;
  const int64_t idc = s.value_or("general_profile_idc", 0);
  for (const Profile& p : kHevcProfileTable) {
    if (p.clause == nullptr) continue;  // a profile of the multi-layer annexes
    if (idc == p.idc) {
      out.push_back({&p, {"general_profile_idc", idc}});
    } else if (s.value_or(at("general_profile_compatibility_flag", static_cast<uint64_t>(p.idc)),
                          0) == 1) {
      out.push_back(
          {&p, {at("general_profile_compatibility_flag", static_cast<uint64_t>(p.idc)), 1}});
    }
  }
  return out;
}

std::string under(const Profile& p, const Element& because, const std::string& rule) {
  return std::string("the ") + p.name + " profile (" + because.name + " " +
         std::to_string(because.value) + "): " + rule;
}

using Level = HevcLevelRow;

const Level* find_level(int64_t idc) {
  return hevc_level_row(idc);
}

// The CTB columns and rows of each tile (6-3, 6-4), in CTBs.
std::vector<int64_t> tile_sizes(const Syntax& pps, const char* count_name, const char* size_name,
                                int64_t ctbs) {
  const int64_t n = pps.value_or(count_name, 0) + 1;
  std::vector<int64_t> out;
  // More tiles than any level admits (22 rows, 20 columns) are reported by the level rule.
  if (n <= 0 || n > ctbs || n > 64) return out;
  if (pps.value_or("uniform_spacing_flag", 1) == 1) {
    for (int64_t i = 0; i < n; ++i) out.push_back(((i + 1) * ctbs) / n - (i * ctbs) / n);
    return out;
  }
  int64_t sum = 0;
  for (int64_t i = 0; i + 1 < n; ++i) {
    const auto v = pps.get(at(size_name, static_cast<uint64_t>(i)));
    if (!v) return {};
    out.push_back(*v + 1);
    sum += *v + 1;
  }
  out.push_back(ctbs - sum);
  return out;
}

}  // namespace

void hevc_profile_rules(const Syntax& s, std::vector<Issue>* out) {
  if (s.value_or("general_profile_space", 0) != 0) return;  // profiles of another space
  const int64_t chroma = s.value_or("chroma_format_idc", 1);
  const int64_t luma_minus8 = s.value_or("bit_depth_luma_minus8", 0);
  const int64_t chroma_minus8 = s.value_or("bit_depth_chroma_minus8", 0);
  const int64_t ctb = s.value_or("log2_min_luma_coding_block_size_minus3", 0) + 3 +
                      s.value_or("log2_diff_max_min_luma_coding_block_size", 0);
  const std::string top = at("sps_max_dec_pic_buffering_minus1",
                             static_cast<uint64_t>(s.value_or("sps_max_sub_layers_minus1", 0)));
  const int64_t idc = s.value_or("general_profile_idc", 0);
  bool named = hevc_profile_row(idc) != nullptr;
  for (const HevcProfileRow& p : kHevcProfileTable) {
    named =
        named ||
        s.value_or(at("general_profile_compatibility_flag", static_cast<uint64_t>(p.idc)), 0) == 1;
  }
  if (!named && s.has("general_profile_idc")) {
    fail(out, {{"general_profile_idc", idc}},
         "general_profile_idc shall name a profile (1 to 11), or a "
         "general_profile_compatibility_flag[ j ] shall name one: no profile is given",
         "7.4.4");
  }
  bool ctb_told = false;  // the CTB range is the same in every profile: said once
  for (const auto& [p, because] : claimed(s)) {
    if (s.has("log2_diff_max_min_luma_coding_block_size") && (ctb < 4 || ctb > 6) && !ctb_told) {
      ctb_told = true;
      fail(out, {{"CtbLog2SizeY", ctb}, because},
           under(*p, because,
                 "CtbLog2SizeY shall be in the range of 4 to 6 (CTBs of 16x16 to "
                 "64x64)"),
           p->clause);
    }
    int max_chroma = p->max_chroma_format_idc, max_depth = p->max_bit_depth_minus8;
    const char* by_flags = nullptr;
    if (max_chroma < 0) {
      // The format range extensions and later profiles: the general constraint flags name
      // the profile of Table A.2 and what it allows.
      auto f = [&](const char* name) { return s.value_or(std::string("general_") + name, 0) == 1; };
      max_chroma = f("max_monochrome_constraint_flag")  ? 0
                   : f("max_420chroma_constraint_flag") ? 1
                   : f("max_422chroma_constraint_flag") ? 2
                                                        : 3;
      max_depth = f("max_8bit_constraint_flag")    ? 0
                  : f("max_10bit_constraint_flag") ? 2
                  : f("max_12bit_constraint_flag") ? 4
                  : f("max_14bit_constraint_flag") ? 6
                                                   : 8;
      by_flags = " (as its general_max_*_constraint_flags say)";
    }
    if (chroma > max_chroma && chroma <= 3) {  // beyond 3 it is out of its syntax range
      fail(out, {{"chroma_format_idc", chroma}, because},
           under(*p, because,
                 "chroma_format_idc shall be at most " + std::to_string(max_chroma) +
                     (by_flags ? by_flags : "")),
           p->clause);
    }
    for (const auto& [name, v] :
         {std::pair<const char*, int64_t>{"bit_depth_luma_minus8", luma_minus8},
          {"bit_depth_chroma_minus8", chroma_minus8}}) {
      if (v > max_depth && v <= 8) {
        fail(out, {{name, v}, because},
             under(*p, because,
                   std::string(name) + " shall be at most " + std::to_string(max_depth) +
                       (by_flags ? by_flags : "")),
             p->clause);
      }
    }
    const bool one_picture =
        p->one_picture ||
        (by_flags && s.value_or("general_one_picture_only_constraint_flag", 0) == 1);
    if (one_picture && s.value_or(top, 0) != 0) {
      fail(out, {{top, s.value_or(top, 0)}, because},
           under(*p, because, "a single picture: sps_max_dec_pic_buffering_minus1 shall be 0"),
           p->clause);
    }
  }
}

void hevc_level_rules(const Syntax& s, std::vector<Issue>* out) {
  const auto idc = s.get("general_level_idc");
  if (!idc || *idc == 255) return;  // level 8.5 sets no limits
  const Level* level = find_level(*idc);
  if (level == nullptr) {
    fail(out, {{"general_level_idc", *idc}},
         "general_level_idc shall be 30 times a level number of Table A.8", "A.4.1");
    return;
  }
  if (s.value_or("general_tier_flag", 0) == 1 && level->max_cpb_high == 0) {
    fail(out, {{"general_tier_flag", 1}, {"general_level_idc", *idc}},
         std::string("Table A.8 has no High tier at level ") + level->name +
             " (the High tier begins at level 4): general_tier_flag shall be 0",
         "A.4.1, Table A.8");
  }
  const auto w = s.get("pic_width_in_luma_samples");
  const auto h = s.get("pic_height_in_luma_samples");
  if (!w || !h) return;
  const std::string at_level = std::string(" at level ") + level->name;
  const int64_t size = mul_sat(*w, *h);  // PicSizeInSamplesY
  if (size > level->max_luma_ps) {
    fail(out, {{"PicSizeInSamplesY", size}, {"MaxLumaPs", level->max_luma_ps}},
         "PicSizeInSamplesY shall be less than or equal to MaxLumaPs" + at_level, "A.4.1 item a");
  }
  if (mul_sat(*w, *w) > level->max_luma_ps * 8) {
    fail(
        out, {{"pic_width_in_luma_samples", *w}, {"MaxLumaPs", level->max_luma_ps}},
        "pic_width_in_luma_samples shall be less than or equal to Sqrt( MaxLumaPs * 8 )" + at_level,
        "A.4.1 item b");
  }
  if (mul_sat(*h, *h) > level->max_luma_ps * 8) {
    fail(out, {{"pic_height_in_luma_samples", *h}, {"MaxLumaPs", level->max_luma_ps}},
         "pic_height_in_luma_samples shall be less than or equal to Sqrt( MaxLumaPs * 8 )" +
             at_level,
         "A.4.1 item c");
  }
  const int64_t max_dpb =
      hevc_max_dpb_size(size, level->max_luma_ps, s.value_or("sps_scc_extension_flag", 0) == 1);
  for (int64_t i = 0; i < 7; ++i) {
    const std::string name = at("sps_max_dec_pic_buffering_minus1", static_cast<uint64_t>(i));
    const auto v = s.get(name);
    if (v && *v + 1 > max_dpb) {
      fail(out,
           {{name, *v},
            {"MaxDpbSize", max_dpb},
            {"PicSizeInSamplesY", size},
            {"MaxLumaPs", level->max_luma_ps}},
           name + " + 1 shall be less than or equal to MaxDpbSize" + at_level,
           "7.4.3.2.1, A.4 (A-2)");
    }
  }
}

void hevc_hrd_rules(const Syntax& ps, std::vector<Issue>* out) {
  const Level* level = find_level(ps.value_or("general_level_idc", 0));
  if (level == nullptr) return;  // no level, or level 8.5: no limits (or reported as such)
  // The factors of the profiles the unit claims whose factors are fixed (Main, Main 10, Main
  // Still Picture): the smallest holds for every one of them.
  int64_t vcl_factor = 0, nal_factor = 0;
  for (const auto& [p, because] : claimed(ps)) {
    if (p->cpb_vcl_factor == 0) continue;
    if (vcl_factor == 0 || p->cpb_vcl_factor < vcl_factor) vcl_factor = p->cpb_vcl_factor;
    if (nal_factor == 0 || p->cpb_nal_factor < nal_factor) nal_factor = p->cpb_nal_factor;
  }
  if (vcl_factor == 0) return;
  const bool high = ps.value_or("general_tier_flag", 0) == 1 && level->max_cpb_high != 0;
  const int64_t max_cpb = high ? level->max_cpb_high : level->max_cpb_main;
  const int64_t max_br = high ? level->max_br_high : level->max_br_main;
  const std::string at_level =
      std::string(" at level ") + level->name + ", " + hevc_tier_name(high ? 1 : 0) + " tier";
  // hrd_parameters( ) of an SPS's VUI, and those of a VPS.
  std::vector<std::string> prefixes = {""};
  for (int64_t k = 0; k < 1024; ++k) {
    const std::string p = "hrd_parameters(" + std::to_string(k) + ").";
    if (!ps.has(p + "fixed_pic_rate_general_flag[0]")) break;
    prefixes.push_back(p);
  }
  for (const std::string& prefix : prefixes) {
    const int64_t br_scale = ps.value_or(prefix + "bit_rate_scale", 0);
    const int64_t cpb_scale = ps.value_or(prefix + "cpb_size_scale", 0);
    for (int layer = 0; layer < 7; ++layer) {
      for (const bool nal : {false, true}) {
        const std::string sub = prefix + (nal ? "nal_sub_layer_hrd(" : "vcl_sub_layer_hrd(") +
                                std::to_string(layer) + ").";
        const int64_t factor = nal ? nal_factor : vcl_factor;
        bool some_fits = false, any = false;
        int64_t first_rate = 0, first_size = 0;
        for (uint64_t i = 0; i < 32; ++i) {
          const auto br = ps.get(at(sub + "bit_rate_value_minus1", i));
          const auto cs = ps.get(at(sub + "cpb_size_value_minus1", i));
          if (!br || !cs) {
            // Not read whole (the unit ends inside it): nothing to hold against the level.
            if (br || cs) some_fits = true;
            break;
          }
          // BitRate[ i ] = ( bit_rate_value_minus1[ i ] + 1 ) * 2^( 6 + bit_rate_scale ) and
          // CpbSize[ i ] = ( cpb_size_value_minus1[ i ] + 1 ) * 2^( 4 + cpb_size_scale ) (E.3.3).
          const int64_t rate = (*br + 1) << (6 + br_scale);
          const int64_t size = (*cs + 1) << (4 + cpb_scale);
          if (i == 0) first_rate = rate, first_size = size;
          any = true;
          if (rate <= factor * max_br && size <= factor * max_cpb) some_fits = true;
        }
        if (!any || some_fits) continue;
        const char* br_factor = nal ? "CpbBrNalFactor * MaxBR" : "CpbBrVclFactor * MaxBR";
        const char* cpb_factor = nal ? "CpbNalFactor * MaxCPB" : "CpbVclFactor * MaxCPB";
        fail(out,
             {{sub + "BitRate[0]", first_rate},
              {sub + "CpbSize[0]", first_size},
              {br_factor, factor * max_br},
              {cpb_factor, factor * max_cpb}},
             std::string("for at least one i of the ") + (nal ? "NAL" : "VCL") +
                 " HRD parameters of sub-layer " + std::to_string(layer) +
                 ", BitRate[ i ] shall be at most " + br_factor + " and CpbSize[ i ] at most " +
                 cpb_factor + at_level,
             "A.4.2");
      }
    }
  }
}

void hevc_pps_rules(const Syntax& pps, const Syntax& sps, std::vector<Issue>* out) {
  if (pps.value_or("tiles_enabled_flag", 0) != 1 || !pps.has("num_tile_columns_minus1")) return;
  const int64_t ctb = sps.value_or("log2_min_luma_coding_block_size_minus3", 0) + 3 +
                      sps.value_or("log2_diff_max_min_luma_coding_block_size", 0);
  if (ctb > 16 || !sps.has("pic_width_in_luma_samples")) return;
  const int64_t ctb_size = int64_t{1} << ctb;
  const int64_t width_ctbs =
      (sps.value_or("pic_width_in_luma_samples", 0) + ctb_size - 1) / ctb_size;
  const int64_t height_ctbs =
      (sps.value_or("pic_height_in_luma_samples", 0) + ctb_size - 1) / ctb_size;
  const int64_t cols = pps.value_or("num_tile_columns_minus1", 0);
  const int64_t rows = pps.value_or("num_tile_rows_minus1", 0);
  if (const Level* level = find_level(sps.value_or("general_level_idc", 0))) {
    if (cols >= level->max_tile_cols || rows >= level->max_tile_rows) {
      fail(out,
           {{"num_tile_columns_minus1", cols},
            {"num_tile_rows_minus1", rows},
            {"MaxTileCols", level->max_tile_cols},
            {"MaxTileRows", level->max_tile_rows}},
           std::string("num_tile_columns_minus1 shall be less than MaxTileCols and "
                       "num_tile_rows_minus1 less than MaxTileRows at level ") +
               level->name,
           "A.4.1");
    }
  }
  for (const auto& [p, because] : claimed(sps)) {
    // The tile sizes are the same in the profiles that limit them: said once.
    if (!p->tile_sizes) continue;
    const std::vector<int64_t> widths =
        tile_sizes(pps, "num_tile_columns_minus1", "column_width_minus1", width_ctbs);
    const std::vector<int64_t> heights =
        tile_sizes(pps, "num_tile_rows_minus1", "row_height_minus1", height_ctbs);
    for (size_t i = 0; i < widths.size(); ++i) {
      if (widths[i] * ctb_size < 256) {
        fail(out, {{at("ColumnWidthInLumaSamples", i), widths[i] * ctb_size}, because},
             under(*p, because, "every tile column shall be at least 256 luma samples wide"),
             p->clause);
        break;
      }
    }
    for (size_t j = 0; j < heights.size(); ++j) {
      if (heights[j] * ctb_size < 64) {
        fail(out, {{at("RowHeightInLumaSamples", j), heights[j] * ctb_size}, because},
             under(*p, because, "every tile row shall be at least 64 luma samples high"),
             p->clause);
        break;
      }
    }
    break;
  }
}

}  // namespace vtptool::checks
