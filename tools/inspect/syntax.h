// The one reading of a parameter set in the tool: the RBSP of a NAL unit, read element by element
// in the order of the standard's syntax tables, each element's value recorded under its
// standard name and held against its range as it is read. What inspect prints, derives,
// compares and checks is this record.
#ifndef VTPARAMGEN_TOOLS_INSPECT_SYNTAX_H_
#define VTPARAMGEN_TOOLS_INSPECT_SYNTAX_H_

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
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

// A syntax element's name as the Reader is given it: a text, with up to two subscripts written
// after it ("name[i]", "name[i][j]") when the record takes it, so that an indexed element costs
// no string of its own.
class Name {
 public:
  Name(const char* text) : text_(text) {}         // NOLINT(google-explicit-constructor)
  Name(std::string_view text) : text_(text) {}    // NOLINT(google-explicit-constructor)
  Name(const std::string& text) : text_(text) {}  // NOLINT(google-explicit-constructor)
  Name(std::string_view text, uint64_t i) : text_(text), subscripts_(1), i_(i) {}
  Name(std::string_view text, uint64_t i, uint64_t j) : text_(text), subscripts_(2), i_(i), j_(j) {}
  // Appends the name as the syntax table writes it.
  void append_to(std::string* out) const;
  std::string str() const;

 private:
  std::string_view text_;
  unsigned subscripts_ = 0;
  uint64_t i_ = 0, j_ = 0;
};

// "name[i]" and "name[i][j]" as a Name, for the Reader (no string is built).
inline Name sub(std::string_view name, uint64_t i) {
  return Name(name, i);
}
inline Name sub(std::string_view name, uint64_t i, uint64_t j) {
  return Name(name, i, j);
}

// One element of a Syntax record: its name as the syntax table writes it (a view into the
// record, valid while the record is unchanged) and its value.
struct SyntaxElement {
  std::string_view name;
  int64_t value = 0;
  Element element() const { return {std::string(name), value}; }
};

// The elements of a Syntax record in syntax order. A record is read once per unit, and a long
// stream's slices make hundreds of thousands of them: the names are kept back to back in one
// text and found through an index built only when a record is large, so that reading a slice
// header allocates nothing once the record's room is there (clear() keeps it).
class ElementList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = SyntaxElement;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = SyntaxElement;
    const_iterator(const ElementList* list, size_t i) : list_(list), i_(i) {}
    SyntaxElement operator*() const { return (*list_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }
    bool operator!=(const const_iterator& o) const { return i_ != o.i_; }
    difference_type operator-(const const_iterator& o) const {
      return static_cast<difference_type>(i_) - static_cast<difference_type>(o.i_);
    }

   private:
    const ElementList* list_;
    size_t i_;
  };

  size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }
  SyntaxElement operator[](size_t i) const {
    const Slot& s = slots_[i];
    return {std::string_view(text_.data() + s.offset, s.length), s.value};
  }
  SyntaxElement back() const { return (*this)[slots_.size() - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, slots_.size()}; }

  // Appends an element named `name` with `value`.
  void push_back(const Name& name, int64_t value);
  void set_value(size_t i, int64_t value) { slots_[i].value = value; }
  // Empties the list, keeping its room.
  void clear();
  // The position of the last element named `name`.
  std::optional<size_t> find(std::string_view name) const;

 private:
  struct Slot {
    uint32_t offset = 0, length = 0;
    int64_t value = 0;
  };
  static uint32_t hash(std::string_view name);
  void index(size_t slot) const;

  std::vector<Slot> slots_;
  std::string text_;
  // Open addressing over the names (slot + 1; 0 is empty), built on the first find() of a large
  // list and kept up with the elements added after it. find() writes it, so a list is read from
  // one thread at a time, as every record of the tool is.
  mutable std::vector<uint32_t> buckets_;
  mutable size_t indexed_ = 0;
};

// The elements read from one unit, in syntax order, and the state the reading ended in.
struct Syntax {
  ElementList elements;
  bool complete = false;     // read to its end, rbsp_trailing_bits( ) included
  std::string ended_inside;  // the element the unit ended inside, when it did
  std::string not_followed;  // an extension the checker does not read, when one is there

  std::optional<int64_t> get(std::string_view name) const;
  // The value, or `inferred` when the element is absent (the standard's inferred value).
  int64_t value_or(std::string_view name, int64_t inferred) const;
  bool has(std::string_view name) const { return elements.find(name).has_value(); }
  // Empties the record for the next reading, keeping its room.
  void clear();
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
  // Reads `bytes` of RBSP held by the caller, which outlive the Reader. `continues`: the RBSP
  // goes on past them (a slice header read from the start of its unit), so that the slice data
  // after the header is known to be there.
  Reader(const uint8_t* rbsp, size_t bytes, bool continues, Syntax* out,
         std::vector<Issue>* issues);
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Fixed-length codes u(n), n <= 63; a flag is u(1).
  uint64_t u(const Name& name, unsigned bits);
  uint64_t u(const Name& name, unsigned bits, const Range& r);
  bool flag(const Name& name) { return u(name, 1) != 0; }
  // Exp-Golomb codes of up to 31 leading zero bits (values up to 2^32 - 2, where every
  // element's range ends); a longer code is out of range for every element and stops the
  // reading.
  uint64_t ue(const Name& name);
  uint64_t ue(const Name& name, const Range& r);
  int64_t se(const Name& name);
  int64_t se(const Name& name, const Range& r);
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
  // Bits of the RBSP read so far, and in all (of what the Reader holds): where a slice header
  // ends and its slice data begins.
  size_t position() const { return pos_; }
  size_t size() const { return end_; }
  // Whether the RBSP goes on past what the Reader holds.
  bool continues() const { return continues_; }

  // Records an issue found while reading (a rule between elements of the same structure).
  void issue(std::vector<Element> elements, std::string rule, const char* clause,
             Finding finding = Finding::kNonconforming);

 private:
  bool bit(unsigned* b);
  // The next `bits` bits (1 to 57) without reading them, zeros past the end.
  uint64_t peek(unsigned bits) const;
  void record(const Name& name, int64_t value);
  bool check(const Name& name, int64_t value, const Range& r);
  void ran_out(const Name& name);

  std::vector<uint8_t> owned_;
  const uint8_t* rbsp_;
  size_t bytes_;
  size_t pos_ = 0;  // in bits
  size_t end_ = 0;  // bits in the RBSP
  bool continues_ = false;
  Syntax* out_;
  std::vector<Issue>* issues_;
  bool ended_ = false, stopped_ = false;
};

// Ceil( Log2( v ) ) for v >= 1: the width of a u(v) element that codes one of v values.
inline unsigned ceil_log2(int64_t v) {
  unsigned n = 0;
  while (n < 63 && (uint64_t{1} << n) < static_cast<uint64_t>(v)) ++n;
  return n;
}

// "name[i]" and "name[i][j]", as the syntax tables index elements.
std::string at(const std::string& name, uint64_t i);
std::string at(const std::string& name, uint64_t i, uint64_t j);

}  // namespace vtptool::checks

#endif  // VTPARAMGEN_TOOLS_INSPECT_SYNTAX_H_
