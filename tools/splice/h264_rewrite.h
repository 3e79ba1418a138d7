// `splice --rewrite` for H.264: each slice header re-coded for the library's SPS and PPS where
// the slice data can stay as it is, the slice data copied bit-exact after the new header and
// emulation prevention redone (7.4.1). What would change the slice data is refused, naming the
// element and why.
#ifndef VTPARAMGEN_TOOLS_SPLICE_H264_REWRITE_H_
#define VTPARAMGEN_TOOLS_SPLICE_H264_REWRITE_H_

#include <cstdint>
#include <vector>

#include "inspect/slices.h"
#include "inspect/syntax.h"
#include "splice/differences.h"
#include "splice/slice_rewriter.h"

namespace vtptool::splice {

// What keeps the encoder's slices from being re-coded for the library's units, stream-wide
// (from the first SPS and PPS of each side and what the slices use).
std::vector<Refusal> h264_refusals(const checks::Syntax& enc_sps, const checks::Syntax& enc_pps,
                                   const checks::Syntax& lib_sps, const checks::Syntax& lib_pps,
                                   const SliceUse& use);

// Tracks frame_num across the encoder's wraps.
class H264Rewriter final : public SliceRewriter {
 public:
  H264Rewriter(const checks::Syntax& lib_sps, const checks::Syntax& lib_pps)
      : SliceRewriter(lib_sps, lib_pps) {}

  std::vector<uint8_t> rewrite(const std::vector<uint8_t>& nal, const SliceReading& s,
                               const checks::Syntax& enc_sps, const checks::Syntax& enc_pps,
                               const PictureSummary& picture, Refusal* refusal) override;

 private:
  // The picture last seen (its first slice's unit), its frame_num and FrameNumOffset.
  size_t picture_unit_ = static_cast<size_t>(-1);
  int64_t prev_frame_num_ = 0, frame_num_offset_ = 0, abs_frame_num_ = 0;
};

}  // namespace vtptool::splice

#endif  // VTPARAMGEN_TOOLS_SPLICE_H264_REWRITE_H_
