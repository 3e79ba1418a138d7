// What a reader derives from a parameter set as read (unit.h), shown beside its elements: the
// coded size and the picture size after cropping (H.264 frame cropping, the HEVC conformance
// window), the profile, tier and level names, the frame rate of the VUI timing, the scaling
// lists in force (after the fall-back and prediction rules), and for an H.264 SPS the DPB size
// in frames the library computes for its level and picture size.
#ifndef VTPARAMGEN_TOOLS_INSPECT_DERIVED_H_
#define VTPARAMGEN_TOOLS_INSPECT_DERIVED_H_

#include <string>
#include <vector>

#include "inspect/input.h"
#include "inspect/syntax.h"
#include "inspect/unit.h"

namespace vtptool {

struct Derived {
  std::string name;
  std::string text;
  bool number = false;  // `text` is a decimal number
};

// The derived values of a VPS, SPS or PPS; `sps` is the SPS a PPS was read with (null when the
// group has none). Nothing for a unit that is not a parameter set or whose bits end inside its
// syntax.
std::vector<Derived> derive(StreamCodec codec, const ReadUnit& unit, const checks::Syntax* sps);

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_INSPECT_DERIVED_H_
