// The checker's own reading of a parameter set: the RBSP of a NAL unit, read element by element
// in the order of the standard's syntax tables, each element's value recorded under its
// standard name and held against its range as it is read.
//
// GStreamer's codecparsers read the units that the tool prints. The checker reads them once
// more because what it must know is not in GStreamer's structures: where the syntax ends (for
// rbsp_trailing_bits( ) and the optional tail of an H.264 PPS), which element a refused unit
// breaks (GStreamer refuses with "value greater than max. value" and no element name, and
// refuses some values the standard allows, such as an HEVC bit_depth_luma_minus8 of 8), and
// elements GStreamer does not keep (the NAL and VCL sub-layer HRD parameters of HEVC side by
// side, the reserved bits of the profile_tier_level( )).
#ifndef VTPARAMGEN_TOOLS_INSPECT_SYNTAX_H_
#define VTPARAMGEN_TOOLS_INSPECT_SYNTAX_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "inspect/violation.h"

namespace vtptool::checks {

// What the checker found, before it is tied to a unit.
struct Issue {
  Finding finding = Finding::kNonconforming;
  std::vector<Element> elements;
  std::string rule;
  std::string clause;
};

// The elements read from one unit, in syntax order, and the state the reading ended in.
struct Syntax {
  std::vector<Element> elements;
  std::map<std::string, size_t> index;  // name -> position in `elements`
  bool complete = false;                // read to its end, rbsp_trailing_bits( ) included
  std::string ended_inside;             // the element the unit ended inside, when it did
  std::string not_followed;             // an extension the checker does not read, when one is there

  std::optional<int64_t> get(const std::string& name) const;
  // The value, or `inferred` when the element is absent (the standard's inferred value).
  int64_t value_or(const std::string& name, int64_t inferred) const;
  bool has(const std::string& name) const { return index.count(name) != 0; }
};

// The RBSP of a NAL unit: its payload after `header_bytes` with every
// emulation_prevention_three_byte removed. Faults of the byte pattern itself (7.4.1 in H.264, 7.4.2
// in H.265) are added to `issues`.
std::vector<uint8_t> rbsp_of(const std::vector<uint8_t>& nal, size_t header_bytes,
                             const char* clause, std::vector<Issue>* issues);

// What stops the reading when an element is out of its range: most elements are read on (the
// unit's other faults are still found); an element that sets how much syntax follows (a loop
// count, a size) stops it, as nothing after it can be told apart.
enum class Next { kGoOn, kStop };

struct Range {
  int64_t lo = 0, hi = 0;
  const char* clause = "";
  Next next = Next::kGoOn;
  std::vector<Element> from;  // what the bounds derive from, shown beside the element
  std::string bounds_text;    // how the bounds read in the standard, when not plain numbers
};

inline Range range(int64_t lo, int64_t hi, const char* clause, Next next = Next::kGoOn) {
  Range r;
  r.lo = lo;
  r.hi = hi;
  r.clause = clause;
  r.next = next;
  return r;
}

class Reader {
 public:
  Reader(std::vector<uint8_t> rbsp, Syntax* out, std::vector<Issue>* issues);

  // Fixed-length codes u(n), n <= 63; a flag is u(1).
  uint64_t u(const std::string& name, unsigned bits);
  uint64_t u(const std::string& name, unsigned bits, const Range& r);
  bool flag(const std::string& name) { return u(name, 1) != 0; }
  // Exp-Golomb codes of up to 31 leading zero bits (values up to 2^32 - 2, where every
  // element's range ends); a longer code is out of range for every element and stops the
  // reading.
  uint64_t ue(const std::string& name);
  uint64_t ue(const std::string& name, const Range& r);
  int64_t se(const std::string& name);
  int64_t se(const std::string& name, const Range& r);
  // Reads without recording (the bits of an extension's data, alignment bits).
  uint64_t skip_bits(unsigned bits);

  // True while the reading goes on: the data has not run out and no element stopped it.
  bool ok() const { return !ended_ && !stopped_; }
  // Stops the reading at an extension the checker does not follow.
  void not_followed(const std::string& what);
  // Stops the reading when `count` repetitions of at least `min_bits` each cannot fit in what
  // is left of the RBSP (before a loop of a count read from the unit), as the data ends.
  bool room_for(uint64_t count, unsigned min_bits, const std::string& inside);
  // more_rbsp_data( ) (7.2): more syntax before the rbsp_stop_one_bit.
  bool more_rbsp_data() const;
  // Checks rbsp_trailing_bits( ) at the current position and that nothing follows it, and
  // marks the syntax complete. `clause` is the trailing-bits syntax of the codec.
  void trailing_bits(const char* clause);

  // What has been read so far.
  const Syntax& syntax() const { return *out_; }
  // Bits of the RBSP read so far, and in all: where a slice header ends and its slice data
  // begins.
  size_t position() const { return pos_; }
  size_t size() const { return end_; }

  // Records an issue found while reading (a rule between elements of the same structure).
  void issue(std::vector<Element> elements, std::string rule, const char* clause,
             Finding finding = Finding::kNonconforming);

 private:
  bool bit(unsigned* b);
  void record(const std::string& name, int64_t value);
  bool check(const std::string& name, int64_t value, const Range& r);
  void ran_out(const std::string& name);

  std::vector<uint8_t> rbsp_;
  size_t pos_ = 0;  // in bits
  size_t end_ = 0;  // bits in the RBSP
  Syntax* out_;
  std::vector<Issue>* issues_;
  bool ended_ = false, stopped_ = false;
};

// "name[i]" and "name[i][j]", as the syntax tables index elements.
std::string at(const std::string& name, uint64_t i);
std::string at(const std::string& name, uint64_t i, uint64_t j);

}  // namespace vtptool::checks

#endif  // VTPARAMGEN_TOOLS_INSPECT_SYNTAX_H_
