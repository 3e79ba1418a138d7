// `splice --rewrite` for H.264: each slice header re-coded for the library's SPS and PPS where
// the slice data can stay as it is, the slice data copied bit-exact after the new header and
// emulation prevention redone (7.4.1). What would change the slice data is refused, naming the
// element and why.
#ifndef VTPARAMGEN_TOOLS_SPLICE_H264_REWRITE_H_
#define VTPARAMGEN_TOOLS_SPLICE_H264_REWRITE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "inspect/slices.h"
#include "inspect/syntax.h"
#include "splice/differences.h"

namespace vtptool::splice {

struct Refusal {
  std::string element;  // "SPS max_num_ref_frames"
  std::string reason;
};

// What keeps the encoder's slices from being re-coded for the library's units, stream-wide
// (from the first SPS and PPS of each side and what the slices use).
std::vector<Refusal> h264_refusals(const checks::Syntax& enc_sps, const checks::Syntax& enc_pps,
                                   const checks::Syntax& lib_sps, const checks::Syntax& lib_pps,
                                   const SliceUse& use);

// Re-codes the slices of one stream in order, tracking frame_num across its wraps.
class H264Rewriter {
 public:
  H264Rewriter(const checks::Syntax& lib_sps, const checks::Syntax& lib_pps)
      : lib_sps_(lib_sps), lib_pps_(lib_pps) {}

  // The slice NAL unit re-coded; `s` is its reading under the encoder's units (`enc_sps`,
  // `enc_pps`), `picture` the picture it belongs to as the encoder's stream derives it. An
  // empty result with `refusal` set when this slice cannot be re-coded.
  std::vector<uint8_t> rewrite(const std::vector<uint8_t>& nal, const SliceReading& s,
                               const checks::Syntax& enc_sps, const checks::Syntax& enc_pps,
                               const PictureSummary& picture, Refusal* refusal);

 private:
  const checks::Syntax& lib_sps_;
  const checks::Syntax& lib_pps_;
  // The picture last seen (its first slice's unit), its frame_num and FrameNumOffset.
  size_t picture_unit_ = static_cast<size_t>(-1);
  int64_t prev_frame_num_ = 0, frame_num_offset_ = 0, abs_frame_num_ = 0;
};

}  // namespace vtptool::splice

#endif  // VTPARAMGEN_TOOLS_SPLICE_H264_REWRITE_H_
