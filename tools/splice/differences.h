// What a difference between an encoder's parameter sets and the library's does to the encoder's
// slices: each element that the slices' syntax or their decoding depends on, and what a decoder
// that reads the slices under the library's units makes of them.
#ifndef VTPARAMGEN_TOOLS_SPLICE_DIFFERENCES_H_
#define VTPARAMGEN_TOOLS_SPLICE_DIFFERENCES_H_

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "inspect/input.h"
#include "inspect/syntax.h"

namespace vtptool::splice {

enum class Effect {
  kSyntax,    // the slices are read with other elements or widths than they were written with
  kDecoding,  // the slices are read as written, but decode to other pictures or another order
  kNone,      // no effect on the slices
};

struct Difference {
  std::string unit;              // "VPS", "SPS", "PPS"
  std::string element;           // as the syntax table names it
  std::string encoder, library;  // the values, or "absent"
  Effect effect = Effect::kNone;
  std::string what;  // what it does to the slices
};

// What the encoder's slices use, as read under the encoder's own units: a difference in an
// element they do not use touches nothing.
struct SliceUse {
  size_t slices = 0;
  size_t inter_on_default_l0 = 0;  // P and B slices that take num_ref_idx_l0_default_active_minus1
  size_t b_on_default_l1 = 0;      // B slices that take num_ref_idx_l1_default_active_minus1
  size_t b_slices = 0, sp_si_slices = 0, field_slices = 0;
  int64_t most_refs_l0 = 0, most_refs_l1 = 0;
};

// The encoder's units and the library's, each kind read by the checker (`kind` "VPS", "SPS",
// "PPS"); an absent kind compares as absent.
std::vector<Difference> differences(StreamCodec codec,
                                    const std::map<std::string, checks::Syntax>& encoder,
                                    const std::map<std::string, checks::Syntax>& library,
                                    const SliceUse& use);

// "misreads the slices", "changes the pictures", "no effect on the slices".
const char* effect_name(Effect e);

// The name an element's effect is told under: "st_ref_pic_set(2).num_negative_pics" under
// "st_ref_pic_set", "sps_max_dec_pic_buffering_minus1[0]" under
// "sps_max_dec_pic_buffering_minus1"; an HRD's elements under "".
std::string rule_name(const std::string& element);

}  // namespace vtptool::splice

#endif  // VTPARAMGEN_TOOLS_SPLICE_DIFFERENCES_H_
