// GStreamer's reading of units held against the tool's: every unit of a corpus is read by
// inspect's reader (the one reading of the tool) and by GStreamer's codecparsers, and the two
// must agree on every element GStreamer keeps and on every value both derive. The differences
// of GStreamer's that are known are stated in gst_agreement.cpp, each where it is allowed for.
#ifndef VTPARAMGEN_TESTS_CONFORMANCE_GST_AGREEMENT_H_
#define VTPARAMGEN_TESTS_CONFORMANCE_GST_AGREEMENT_H_

#include <cstddef>
#include <string>
#include <vector>

#include "inspect/input.h"

namespace conformance {

struct Agreement {
  size_t units = 0;      // parameter sets both read, compared
  size_t elements = 0;   // elements compared, over those units
  size_t derived = 0;    // derived values compared
  size_t refused = 0;    // parameter sets GStreamer refuses: not compared
  size_t not_given = 0;  // parameter sets GStreamer is not given (see gst_agreement.cpp)
  size_t other_sps = 0;  // PPSs GStreamer reads with another SPS than the tool (the same)
  std::vector<std::string> differences;  // where the two disagree, one line each

  std::string summary(const std::string& corpus) const;
};

// Reads the units (one group: a stream, a payload type) both ways and adds what was compared
// and where the readings differ to `a`.
void agree(vtptool::StreamCodec codec, const std::vector<vtptool::InputUnit>& units, Agreement* a);

}  // namespace conformance

#endif  // VTPARAMGEN_TESTS_CONFORMANCE_GST_AGREEMENT_H_
