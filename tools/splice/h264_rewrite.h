// `splice --rewrite` for H.264: each slice header re-coded for the library's SPS and PPS where
// the slice data can stay as it is, the slice data copied bit-exact after the new header and
// emulation prevention redone (7.4.1). What would change the slice data is refused, naming the
// element and why.
#ifndef VTPARAMGEN_TOOLS_SPLICE_H264_REWRITE_H_
#define VTPARAMGEN_TOOLS_SPLICE_H264_REWRITE_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "inspect/syntax.h"
#include "splice/differences.h"
#include "splice/slice_rewriter.h"

namespace vtptool::splice {

// What keeps the encoder's slices from being re-coded for the library's units, stream-wide
// (from the first SPS and PPS of each side and what the slices use).
std::vector<Refusal> h264_refusals(const checks::Syntax& enc_sps, const checks::Syntax& enc_pps,
                                   const checks::Syntax& lib_sps, const checks::Syntax& lib_pps,
                                   const SliceUse& use);

// The rewriter of one stream's slices, in order: it tracks frame_num across the encoder's wraps.
std::unique_ptr<SliceRewriter> h264_rewriter(const checks::Syntax& lib_sps,
                                             const checks::Syntax& lib_pps);

}  // namespace vtptool::splice

#endif  // VTPARAMGEN_TOOLS_SPLICE_H264_REWRITE_H_
