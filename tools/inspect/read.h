// The syntax of each parameter set, read as its syntax table writes it (h264_syntax.cpp,
// hevc_syntax.cpp): one element a line, each held to its range as it is read.
#ifndef VTPARAMGEN_TOOLS_INSPECT_READ_H_
#define VTPARAMGEN_TOOLS_INSPECT_READ_H_

#include <cstdint>

#include "inspect/syntax.h"

namespace vtptool::checks {

// ---- H.264 -----------------------------------------------------------------------------------

// seq_parameter_set_data( ) and the rest of seq_parameter_set_rbsp( ), after the NAL unit header.
void read_h264_sps(Reader& r);
// pic_parameter_set_rbsp( ); `sps` is the SPS it refers to, null when the group has none.
void read_h264_pps(Reader& r, const Syntax* sps);

// ---- H.265 -----------------------------------------------------------------------------------

void read_hevc_vps(Reader& r);
void read_hevc_sps(Reader& r);
void read_hevc_pps(Reader& r, const Syntax* sps);

}  // namespace vtptool::checks

#endif  // VTPARAMGEN_TOOLS_INSPECT_READ_H_
