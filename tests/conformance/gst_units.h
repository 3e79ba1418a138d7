// GStreamer's codecparsers as an independent reader of the units inspect reads: each VPS, SPS and
// PPS read in-process, in order with one parser (a PPS finds the SPS before it), its syntax
// elements listed under the standard's names, in syntax order, as the tool names them, with the
// values a reader derives from them (picture size after cropping, profile, tier and level names,
// frame rate, the scaling lists in force, the H.264 DPB size the library computes).
#ifndef VTPARAMGEN_TESTS_CONFORMANCE_GST_UNITS_H_
#define VTPARAMGEN_TESTS_CONFORMANCE_GST_UNITS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "inspect/input.h"

namespace conformance {

struct GstField {
  std::string name;  // syntax element, as the standard writes it
  int64_t value = 0;
};

struct GstDerived {
  std::string name;
  std::string text;
  bool number = false;
};

struct GstUnit {
  size_t offset = 0;
  std::vector<uint8_t> nal;
  unsigned nal_unit_type = 0;
  std::string kind;
  bool parameter_set = false;
  bool ok = false;    // parsed (parameter sets) or identified (the rest)
  std::string error;  // GStreamer's reason when it refused the unit, or why it was not given it
  std::vector<GstField> fields;
  std::vector<GstDerived> derived;
};

std::vector<GstUnit> gst_read_units(vtptool::StreamCodec codec,
                                    const std::vector<vtptool::InputUnit>& units);

}  // namespace conformance

#endif  // VTPARAMGEN_TESTS_CONFORMANCE_GST_UNITS_H_
