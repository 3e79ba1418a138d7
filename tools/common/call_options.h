// The shared layers a command that describes a call builds on, in one include: the call's codec,
// numbers and sizes, run flags and warnings, the parameter-set options with the library's units,
// the adaptation inputs and the properties they run against. Each has a header of its own; a
// command may include just those it uses.
#ifndef VTPARAMGEN_TOOLS_COMMON_CALL_OPTIONS_H_
#define VTPARAMGEN_TOOLS_COMMON_CALL_OPTIONS_H_

#include "common/adapt_call.h"
#include "common/codec.h"
#include "common/numbers.h"
#include "common/paramset_call.h"
#include "common/properties.h"
#include "common/run_flags.h"
#include "common/units.h"

#endif  // VTPARAMGEN_TOOLS_COMMON_CALL_OPTIONS_H_
