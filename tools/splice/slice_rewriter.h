// `splice --rewrite`: each slice header of an encoder's stream re-coded for the library's units,
// one slice at a time in stream order, wherever the slice data can stay as it is; the slice data
// and what trails it copied as they came after the new header. One rewriter a codec
// (h264_rewrite.h, hevc_rewrite.h), each with what it refuses stream-wide.
#ifndef VTPARAMGEN_TOOLS_SPLICE_SLICE_REWRITER_H_
#define VTPARAMGEN_TOOLS_SPLICE_SLICE_REWRITER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "inspect/slices.h"
#include "inspect/syntax.h"

namespace vtptool::splice {

// What keeps a stream, or one slice, from being re-coded.
struct Refusal {
  std::string element;  // "SPS max_num_ref_frames"
  std::string reason;
};

// Re-codes the slices of one stream in order, following what a decoder of the re-coded stream
// derives across them (frame numbers, picture order counts).
class SliceRewriter {
 public:
  SliceRewriter(const checks::Syntax& lib_sps, const checks::Syntax& lib_pps)
      : lib_sps_(lib_sps), lib_pps_(lib_pps) {}
  virtual ~SliceRewriter() = default;
  SliceRewriter(const SliceRewriter&) = delete;
  SliceRewriter& operator=(const SliceRewriter&) = delete;

  // The slice NAL unit re-coded; `s` is its reading under the encoder's units (`enc_sps`,
  // `enc_pps`), `picture` the picture it belongs to as the encoder's stream derives it. An
  // empty result with `refusal` set when this slice cannot be re-coded.
  virtual std::vector<uint8_t> rewrite(const std::vector<uint8_t>& nal, const SliceReading& s,
                                       const checks::Syntax& enc_sps, const checks::Syntax& enc_pps,
                                       const PictureSummary& picture, Refusal* refusal) = 0;

 protected:
  const checks::Syntax& lib_sps_;
  const checks::Syntax& lib_pps_;
};

}  // namespace vtptool::splice

#endif  // VTPARAMGEN_TOOLS_SPLICE_SLICE_REWRITER_H_
