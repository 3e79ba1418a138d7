// vtparamgen inspect --against h264|hevc: one group of the input compared, element by element,
// with the library's parameter sets for a call, beside the input's own findings.
#ifndef VTPARAMGEN_TOOLS_INSPECT_AGAINST_H_
#define VTPARAMGEN_TOOLS_INSPECT_AGAINST_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/paramset_call.h"
#include "inspect/input.h"
#include "inspect/passes.h"

namespace vtptool {

// Reads the group of the input that is of the call's codec and compares it with the library's
// units for `call`; prints the comparison as text or JSON and returns the exit status: 0 every
// unit matches and the input conforms, 1 a difference or a finding, 2 the input cannot be read.
int run_against(const std::string& name, bool json, const InputFile& data, const InputPlan& plan,
                const Selection& sel, const ParamSetCall& call);

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_INSPECT_AGAINST_H_
