// `splice --rewrite` for HEVC: each slice_segment_header( ) (7.3.6.1) re-coded for the library's
// VPS, SPS and PPS where the slice segment data can stay as it is: it begins byte-aligned after
// byte_alignment( ), so it is copied byte for byte after the new header, and emulation prevention
// is redone (7.4.2). What would change the slice data or its decoding is refused, naming the
// element and why.
#ifndef VTPARAMGEN_TOOLS_SPLICE_HEVC_REWRITE_H_
#define VTPARAMGEN_TOOLS_SPLICE_HEVC_REWRITE_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "inspect/syntax.h"
#include "splice/differences.h"
#include "splice/slice_rewriter.h"

namespace vtptool::splice {

// What keeps the encoder's slices from being re-coded for the library's units, stream-wide: each
// difference that touches the slices and that no slice header can mend (the coding tree and
// transform sizes, AMP, sign data hiding, PCM, tiles and wavefronts, the chroma QP offsets, ...).
std::vector<Refusal> hevc_refusals(const std::vector<Difference>& differences);

// The rewriter of one stream's slice segments, in order: it follows PicOrderCntVal as a decoder
// of the re-coded stream derives it (8.3.1).
std::unique_ptr<SliceRewriter> hevc_rewriter(const checks::Syntax& lib_sps,
                                             const checks::Syntax& lib_pps);

}  // namespace vtptool::splice

#endif  // VTPARAMGEN_TOOLS_SPLICE_HEVC_REWRITE_H_
