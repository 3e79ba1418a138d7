// `splice --rewrite` for HEVC: each slice_segment_header( ) (7.3.6.1) re-coded for the library's
// VPS, SPS and PPS where the slice segment data can stay as it is: it begins byte-aligned after
// byte_alignment( ), so it is copied byte for byte after the new header, and emulation prevention
// is redone (7.4.2). What would change the slice data or its decoding is refused, naming the
// element and why.
#ifndef VTPARAMGEN_TOOLS_SPLICE_HEVC_REWRITE_H_
#define VTPARAMGEN_TOOLS_SPLICE_HEVC_REWRITE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "inspect/slices.h"
#include "inspect/syntax.h"
#include "splice/differences.h"
#include "splice/slice_rewriter.h"

namespace vtptool::splice {

// What keeps the encoder's slices from being re-coded for the library's units, stream-wide: each
// difference that touches the slices and that no slice header can mend (the coding tree and
// transform sizes, AMP, sign data hiding, PCM, tiles and wavefronts, the chroma QP offsets, ...).
std::vector<Refusal> hevc_refusals(const std::vector<Difference>& differences);

// Follows PicOrderCntVal as a decoder of the re-coded stream derives it (8.3.1).
class HevcRewriter final : public SliceRewriter {
 public:
  HevcRewriter(const checks::Syntax& lib_sps, const checks::Syntax& lib_pps)
      : SliceRewriter(lib_sps, lib_pps) {}

  std::vector<uint8_t> rewrite(const std::vector<uint8_t>& nal, const SliceReading& s,
                               const checks::Syntax& enc_sps, const checks::Syntax& enc_pps,
                               const PictureSummary& picture, Refusal* refusal) override;

 private:
  size_t picture_unit_ = static_cast<size_t>(-1);
  bool first_picture_ = true;
  int64_t prev_tid0_poc_ = 0;  // prevTid0Pic's PicOrderCntVal in the re-coded stream
  int64_t poc_offset_ = 0;     // the encoder's PicOrderCntVal less the re-coded stream's
  std::string poc_refusal_;    // the current picture's, when its POC cannot be carried
};

}  // namespace vtptool::splice

#endif  // VTPARAMGEN_TOOLS_SPLICE_HEVC_REWRITE_H_
