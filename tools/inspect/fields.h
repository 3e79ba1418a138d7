// Reads NAL units with GStreamer's codecparsers and lists the syntax elements of each VPS, SPS
// and PPS under the standard's names, in syntax order, with the values a reader derives from
// them (picture size after cropping, profile, tier and level names, the H.264 DPB size the
// library computes for that level and size).
#ifndef VTPARAMGEN_TOOLS_INSPECT_FIELDS_H_
#define VTPARAMGEN_TOOLS_INSPECT_FIELDS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "inspect/input.h"

namespace vtptool {

struct Field {
  std::string name;  // syntax element, as the standard writes it
  int64_t value = 0;
  bool hex = false;  // shown in hexadecimal (a run of flags read as one word)
};

struct Derived {
  std::string name;
  std::string text;
  bool number = false;  // `text` is a decimal number
};

struct ParsedUnit {
  size_t offset = 0;  // see InputUnit::offset
  std::vector<uint8_t> nal;
  unsigned nal_unit_type = 0;
  std::string kind;            // "SPS", "PPS", "VPS", or what the unit is ("IDR slice", ...)
  bool parameter_set = false;  // a VPS, SPS or PPS: parsed, not skipped
  bool ok = false;             // parsed (for parameter sets) or identified (for the rest)
  std::string error;           // the parser's reason when it refused the unit
  std::vector<Field> fields;
  std::vector<Derived> derived;
};

// Parses the units in order with one parser, so that a PPS finds the SPS it refers to.
std::vector<ParsedUnit> parse_units(StreamCodec codec, const std::vector<InputUnit>& units);

// The same one unit at a time: the parser keeps the parameter sets it has read.
class UnitParser {
 public:
  explicit UnitParser(StreamCodec codec);
  ~UnitParser();
  UnitParser(const UnitParser&) = delete;
  UnitParser& operator=(const UnitParser&) = delete;
  ParsedUnit parse(InputUnit unit);

 private:
  friend std::vector<ParsedUnit> parse_units(StreamCodec, const std::vector<InputUnit>&);
  struct State;
  StreamCodec codec_;
  std::unique_ptr<State> state_;
};

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_INSPECT_FIELDS_H_
