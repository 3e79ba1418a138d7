// `ladder --table`: the thresholds in effect for a call after the bitrate ratio and the
// overrides, as bands of the offered bitrate, each with the row and the property that set its
// lower edge.
#ifndef VTPARAMGEN_TOOLS_ADAPT_LADDER_TABLE_H_
#define VTPARAMGEN_TOOLS_ADAPT_LADDER_TABLE_H_

#include <string>

#include "common/adapt_call.h"
#include "common/properties.h"

namespace vtptool {

// The rule that applies, the settings, and a CSV of the bands
// (offered_from,scaled_from|compared_from,frame_rate,picture_size,set_by).
std::string threshold_table(const AdaptCall& call, const EffectiveSettings& settings);

// The last part of a property's name: "VGA15fpsRate".
std::string short_name(const char* property);

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_ADAPT_LADDER_TABLE_H_
