#include "gst_agreement.h"

#include <set>
#include <utility>

#include "gst_units.h"
#include "inspect/check.h"
#include "inspect/derived.h"
#include "inspect/unit.h"

namespace conformance {
namespace {

using vtptool::StreamCodec;

// GStreamer's known differences from the standard's reading, each allowed for here only:
//
// 1. An H.264 PPS that ends after redundant_pic_cnt_present_flag: GStreamer fills in
//    transform_8x8_mode_flag 0, pic_scaling_matrix_present_flag 0 and
//    second_chroma_qp_index_offset equal to chroma_qp_index_offset, the values 7.4.2.2 infers;
//    the tool records what the unit holds, so those three are absent from its reading.
// 2. GStreamer 1.22 reads every hrd_parameters( ) of an HEVC VPS after the first into stack
//    memory it has not cleared (its answer changes from call to call, and it can overrun its
//    stack): such a VPS is not given to it.
// 3. GStreamer keeps the DC coefficient of every 16x16 and 32x32 scaling list, predicted or
//    coded; the tool has scaling_list_dc_coef_minus8 as an element where it is coded, and the
//    lists themselves (ScalingList[ sizeId ][ matrixId ]) as derived values. Its "HRD (parser)"
//    line says what GStreamer keeps of the HRD and is its own.
// 4. GStreamer reads on where the tool stops (an element out of its range that sets how much
//    syntax follows): only the elements the tool read are compared then.
// 5. GStreamer reads the nine constraint flags of the range extensions (general_max_12bit_
//    constraint_flag to general_lower_bit_rate_constraint_flag) for every general_profile_idc
//    from 4 and every compatibility flag from 4 on; profile_tier_level( ) (7.3.3) has them only
//    for the profiles 4 to 11, and the same bits are reserved words otherwise
//    (general_reserved_zero_43bits; for Main 10 general_reserved_zero_7bits and _35bits around
//    general_one_picture_only_constraint_flag). The bit of the reserved word is compared then.
// 6. GStreamer computes the picture sizes in 32-bit integers: a coded width or height, or a
//    cropping window, of 2^31 samples or more wraps there. The sizes (and the DPB size the library
//    gives for them) are not compared then.
// 7. GStreamer reads a PPS with the last SPS of its id that it took: after an SPS it refuses, with
//    an earlier one (or none), where the tool reads it with the SPS before it in the input, or the
//    one after it when there is none before. Such a PPS is not compared.
const std::set<std::string> kPpsTail = {
    "transform_8x8_mode_flag", "pic_scaling_matrix_present_flag", "second_chroma_qp_index_offset"};

// The nine flags of 5, in the order they are coded.
const char* const kRangeFlags[] = {
    "general_max_12bit_constraint_flag",     "general_max_10bit_constraint_flag",
    "general_max_8bit_constraint_flag",      "general_max_422chroma_constraint_flag",
    "general_max_420chroma_constraint_flag", "general_max_monochrome_constraint_flag",
    "general_intra_constraint_flag",         "general_one_picture_only_constraint_flag",
    "general_lower_bit_rate_constraint_flag"};

// 5: the bit of the reserved words that GStreamer reads as flag `name`, when the tool read them:
// general_reserved_zero_43bits, or (for Main 10) general_reserved_zero_7bits, then
// general_one_picture_only_constraint_flag, then general_reserved_zero_35bits; -1 otherwise.
int64_t reserved_bit(const vtptool::checks::Syntax& s, const std::string& name) {
  unsigned k = 0;
  while (k < 9 && name != kRangeFlags[k]) ++k;
  if (k == 9) return -1;
  if (const auto w43 = s.get("general_reserved_zero_43bits")) return (*w43 >> (42 - k)) & 1;
  const auto w7 = s.get("general_reserved_zero_7bits");
  const auto w35 = s.get("general_reserved_zero_35bits");
  if (w7 && k < 7) return (*w7 >> (6 - k)) & 1;
  if (w35 && k == 8) return (*w35 >> 34) & 1;
  return -1;
}

// 6: a coded size of the tool's with a side of 2^31 or more, or a cropping window (conformance
// window) whose offsets, in samples, reach 2^31.
bool beyond_32_bits(const vtptool::checks::Syntax& s,
                    const std::vector<vtptool::Derived>& derived) {
  constexpr int64_t k31 = int64_t{1} << 31;
  for (const auto& [a, b] :
       {std::pair<const char*, const char*>{"frame_crop_left_offset", "frame_crop_right_offset"},
        {"frame_crop_top_offset", "frame_crop_bottom_offset"},
        {"conf_win_left_offset", "conf_win_right_offset"},
        {"conf_win_top_offset", "conf_win_bottom_offset"}}) {
    if ((s.value_or(a, 0) + s.value_or(b, 0)) * 4 >= k31) return true;  // 4: the largest unit
  }
  for (const vtptool::Derived& d : derived) {
    if (d.name != "coded size") continue;
    const size_t x = d.text.find('x');
    return x == std::string::npos || std::stoll(d.text.substr(0, x)) >= k31 ||
           std::stoll(d.text.substr(x + 1)) >= k31;
  }
  return false;
}

const std::set<std::string> kSizes = {"coded size", "picture size",
                                      "DPB frames (library, H264_GetVencDpbSize)"};

}  // namespace

std::string Agreement::summary(const std::string& corpus) const {
  return corpus + ": GStreamer and the tool agree on " + std::to_string(units) +
         " parameter sets, " + std::to_string(elements) + " elements and " +
         std::to_string(derived) + " derived values compared; " + std::to_string(refused) +
         " refused by GStreamer, " + std::to_string(not_given) + " not given to it, " +
         std::to_string(other_sps) + " read by it with another SPS";
}

void agree(StreamCodec codec, const std::vector<vtptool::InputUnit>& in, Agreement* a) {
  const std::vector<vtptool::ReadUnit> mine = vtptool::read_each(codec, in);
  const std::vector<vtptool::checks::Syntax> syntax = vtptool::group_syntax(codec, mine);
  const std::vector<GstUnit> theirs = gst_read_units(codec, in);
  for (size_t i = 0; i < mine.size() && i < theirs.size(); ++i) {
    const GstUnit& g = theirs[i];
    if (!mine[i].parameter_set) continue;
    if (!g.ok) {
      ++(g.error.find("not given") != std::string::npos ? a->not_given : a->refused);
      continue;
    }
    if (mine[i].set == vtptool::UnitKind::kPps) {  // 7
      const long sps = vtptool::referred_unit(mine, i, vtptool::UnitKind::kSps, mine[i].refers);
      if (sps >= 0 && (static_cast<size_t>(sps) > i || !theirs[static_cast<size_t>(sps)].ok)) {
        ++a->other_sps;
        continue;
      }
    }
    const vtptool::checks::Syntax& s = syntax[i];
    const std::string where = "unit " + std::to_string(i) + " (" + mine[i].kind + "): ";
    ++a->units;
    for (const GstField& f : g.fields) {
      const auto v = s.get(f.name);
      if (!v) {
        if (!s.ended_inside.empty() || !s.not_followed.empty()) continue;  // 4
        if (codec == StreamCodec::kH264 && mine[i].set == vtptool::UnitKind::kPps &&
            kPpsTail.count(f.name) != 0) {  // 1
          const int64_t inferred = f.name == "second_chroma_qp_index_offset"
                                       ? s.value_or("chroma_qp_index_offset", 0)
                                       : 0;
          ++a->elements;
          if (f.value != inferred) {
            a->differences.push_back(where + f.name + " " + std::to_string(f.value) +
                                     " to GStreamer, inferred " + std::to_string(inferred));
          }
          continue;
        }
        const int64_t bit = reserved_bit(s, f.name);  // 5
        if (bit >= 0) {
          ++a->elements;
          if (bit != f.value) {
            a->differences.push_back(where + f.name + " " + std::to_string(f.value) +
                                     " to GStreamer, bit " + std::to_string(bit) +
                                     " of general_reserved_zero_43bits to the tool");
          }
          continue;
        }
        a->differences.push_back(where + "the tool has no " + f.name + " (" +
                                 std::to_string(f.value) + " to GStreamer)");
        continue;
      }
      ++a->elements;
      if (*v != f.value) {
        a->differences.push_back(where + f.name + " " + std::to_string(f.value) +
                                 " to GStreamer, " + std::to_string(*v) + " to the tool");
      }
    }
    if (!s.complete) continue;
    // The derived values: the PPS's with the SPS it was read with.
    vtptool::ReadUnit read = mine[i];
    read.syntax = s;
    const long sps = read.set == vtptool::UnitKind::kPps
                         ? vtptool::referred_unit(mine, i, vtptool::UnitKind::kSps, read.refers)
                         : -1;
    const std::vector<vtptool::Derived> derived =
        vtptool::derive(codec, read, sps >= 0 ? &syntax[static_cast<size_t>(sps)] : nullptr);
    for (const GstDerived& d : g.derived) {
      if (d.name.rfind("scaling_list_dc_coef_minus8", 0) == 0 || d.name == "HRD (parser)") {
        continue;  // 3
      }
      if (kSizes.count(d.name) != 0 && beyond_32_bits(s, derived)) continue;  // 6
      const vtptool::Derived* m = nullptr;
      for (const vtptool::Derived& x : derived) {
        if (x.name == d.name) m = &x;
      }
      if (m == nullptr) {
        a->differences.push_back(where + "the tool derives no " + d.name + " (" + d.text +
                                 " to GStreamer)");
        continue;
      }
      ++a->derived;
      if (m->text != d.text) {
        a->differences.push_back(where + d.name + " \"" + d.text + "\" to GStreamer, \"" + m->text +
                                 "\" to the tool");
      }
    }
  }
}

}  // namespace conformance
