#include "inspect/syntax.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace vtptool::checks {

void Name::append_to(std::string* out) const {
  out->append(text_.data(), text_.size());
  const uint64_t subscripts[2] = {i_, j_};
  for (unsigned k = 0; k < subscripts_; ++k) {
    char digits[24];
    size_t n = 0;
    uint64_t v = subscripts[k];
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    out->push_back('[');
    while (n > 0) out->push_back(digits[--n]);
    out->push_back(']');
  }
}

std::string Name::str() const {
  std::string s;
  append_to(&s);
  return s;
}

namespace {
// Lists up to this size are searched from their end; larger ones through the index.
constexpr size_t kLinearFind = 24;
}  // namespace

uint32_t ElementList::hash(std::string_view name) {
  // Eight bytes at a time, multiplied in: names are 10 to 60 characters, and a long stream's
  // slices look some up for every slice.
  uint64_t h = name.size() * 0x9e3779b97f4a7c15u;
  size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    uint64_t w = 0;
    std::memcpy(&w, name.data() + i, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdu;
    h ^= h >> 32;
  }
  uint64_t w = 0;
  if (i < name.size()) std::memcpy(&w, name.data() + i, name.size() - i);
  h = (h ^ w) * 0xc4ceb9fe1a85ec53u;
  h ^= h >> 29;
  return static_cast<uint32_t>(h);
}

void ElementList::push_back(const Name& name, int64_t value) {
  const size_t from = text_.size();
  // Positions in the text are 32-bit: a unit whose elements' names outgrow that (millions of
  // entry points in 16 MiB) is refused as if memory had run out.
  if (from > UINT32_MAX - 4096) throw std::bad_alloc();
  name.append_to(&text_);
  slots_.push_back(
      {static_cast<uint32_t>(from), static_cast<uint32_t>(text_.size() - from), value});
}

void ElementList::clear() {
  slots_.clear();
  text_.clear();
  buckets_.clear();
  indexed_ = 0;
}

void ElementList::index(size_t slot) const {
  const size_t mask = buckets_.size() - 1;
  const std::string_view name = (*this)[slot].name;
  for (size_t b = hash(name) & mask;; b = (b + 1) & mask) {
    // A later element of the same name takes the bucket: the last one is found.
    if (buckets_[b] == 0 || (*this)[buckets_[b] - 1].name == name) {
      buckets_[b] = static_cast<uint32_t>(slot + 1);
      return;
    }
  }
}

std::optional<size_t> ElementList::find(std::string_view name) const {
  if (slots_.size() <= kLinearFind) {
    for (size_t i = slots_.size(); i-- > 0;) {
      const Slot& s = slots_[i];
      if (s.length == name.size() &&
          std::memcmp(text_.data() + s.offset, name.data(), s.length) == 0) {
        return i;
      }
    }
    return std::nullopt;
  }
  if (buckets_.size() < 2 * slots_.size()) {
    // (Re)built at a power of two at least four times the elements, so it stays under half full
    // while elements are added.
    size_t n = 64;
    while (n < 4 * slots_.size()) n *= 2;
    buckets_.assign(n, 0);
    indexed_ = 0;
  }
  for (; indexed_ < slots_.size(); ++indexed_) index(indexed_);
  const size_t mask = buckets_.size() - 1;
  for (size_t b = hash(name) & mask; buckets_[b] != 0; b = (b + 1) & mask) {
    if ((*this)[buckets_[b] - 1].name == name) return buckets_[b] - 1;
  }
  return std::nullopt;
}

std::optional<int64_t> Syntax::get(std::string_view name) const {
  const auto i = elements.find(name);
  if (!i) return std::nullopt;
  return elements[*i].value;
}

int64_t Syntax::value_or(std::string_view name, int64_t inferred) const {
  const auto i = elements.find(name);
  return i ? elements[*i].value : inferred;
}

void Syntax::clear() {
  elements.clear();
  complete = false;
  ended_inside.clear();
  not_followed.clear();
}

std::string at(const std::string& name, uint64_t i) {
  return name + "[" + std::to_string(i) + "]";
}

std::string at(const std::string& name, uint64_t i, uint64_t j) {
  return at(at(name, i), j);
}

std::vector<uint8_t> rbsp_of(const std::vector<uint8_t>& nal, size_t header_bytes,
                             const char* clause, std::vector<Issue>* issues) {
  std::vector<uint8_t> out;
  if (nal.size() <= header_bytes) return out;
  out.reserve(nal.size() - header_bytes);
  size_t zeros = 0;  // zero bytes in a row just before this one
  bool reported_start = false, reported_epb = false;
  for (size_t i = header_bytes; i < nal.size(); ++i) {
    const uint8_t b = nal[i];
    if (zeros >= 2 && b <= 2 && !reported_start) {
      // 0x000000, 0x000001 and 0x000002 never occur at a byte-aligned position inside a NAL
      // unit: the writer escapes them with emulation_prevention_three_byte.
      issues->push_back(
          {Finding::kNonconforming,
           {{"byte offset in the NAL unit", static_cast<int64_t>(i - 2)}, {"third byte", b}},
           "the byte sequences 0x000000, 0x000001 and 0x000002 shall not occur "
           "inside a NAL unit (an emulation_prevention_three_byte is missing)",
           clause});
      reported_start = true;
    }
    if (zeros >= 2 && b == 3) {
      // emulation_prevention_three_byte: dropped. It escapes a following 0x00..0x03, or ends
      // the NAL unit (after a final 0x0000).
      if (i + 1 < nal.size() && nal[i + 1] > 3 && !reported_epb) {
        issues->push_back({Finding::kNonconforming,
                           {{"byte offset in the NAL unit", static_cast<int64_t>(i - 2)},
                            {"byte after 0x000003", nal[i + 1]}},
                           "0x000003 shall be followed by 0x00, 0x01, 0x02 or 0x03, or end the "
                           "NAL unit",
                           clause});
        reported_epb = true;
      }
      zeros = 0;
      continue;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    out.push_back(b);
  }
  if (nal.back() == 0) {
    issues->push_back({Finding::kNonconforming,
                       {{"last byte of the NAL unit", 0}},
                       "the last byte of a NAL unit shall not be 0x00",
                       clause});
  }
  return out;
}

Reader::Reader(std::vector<uint8_t> rbsp, Syntax* out, std::vector<Issue>* issues)
    : owned_(std::move(rbsp)),
      rbsp_(owned_.data()),
      bytes_(owned_.size()),
      end_(owned_.size() * 8),
      out_(out),
      issues_(issues) {}

Reader::Reader(const uint8_t* rbsp, size_t bytes, bool continues, Syntax* out,
               std::vector<Issue>* issues)
    : rbsp_(rbsp),
      bytes_(bytes),
      end_(bytes * 8),
      continues_(continues),
      out_(out),
      issues_(issues) {}

bool Reader::bit(unsigned* b) {
  if (pos_ >= end_) return false;
  *b = (unsigned{rbsp_[pos_ >> 3]} >> (7 - (pos_ & 7))) & 1u;
  ++pos_;
  return true;
}

uint64_t Reader::peek(unsigned bits) const {
  // Eight bytes from the one holding the next bit, zeros past the end, most significant first.
  const size_t byte = pos_ >> 3;
  uint64_t v = 0;
  if (byte + 8 <= bytes_) {
    std::memcpy(&v, rbsp_ + byte, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
  } else {
    for (size_t k = 0; k < 8; ++k) {
      v = (v << 8) | (byte + k < bytes_ ? uint64_t{rbsp_[byte + k]} : 0u);
    }
  }
  return (v << (pos_ & 7)) >> (64 - bits);
}

void Reader::record(const Name& name, int64_t value) {
  out_->elements.push_back(name, value);
}

void Reader::ran_out(const Name& name) {
  if (!ended_ && !stopped_) out_->ended_inside = name.str();
  ended_ = true;
}

void Reader::issue(std::vector<Element> elements, std::string rule, const char* clause,
                   Finding finding) {
  issues_->push_back({finding, std::move(elements), std::move(rule), clause});
}

bool Reader::check(const Name& name, int64_t value, const Range& r) {
  if (value >= r.lo && value <= r.hi) return true;
  const std::string text = name.str();
  std::vector<Element> elements{{text, value}};
  elements.insert(elements.end(), r.from.begin(), r.from.end());
  std::string bounds = r.bounds_text.empty() ? std::to_string(r.lo) + " to " + std::to_string(r.hi)
                                             : r.bounds_text + " (" + std::to_string(r.lo) +
                                                   " to " + std::to_string(r.hi) + ")";
  if (r.lo > r.hi) bounds = r.bounds_text.empty() ? "an empty range" : r.bounds_text + ", empty";
  issue(std::move(elements), text + " shall be in the range of " + bounds + ", inclusive",
        r.clause);
  if (r.next == Next::kStop) stopped_ = true;
  return false;
}

uint64_t Reader::skip_bits(unsigned bits) {
  uint64_t v = 0;
  for (unsigned i = 0; i < bits; ++i) {
    unsigned b = 0;
    if (!bit(&b)) {
      ran_out("extension data");
      return 0;
    }
    v = (v << 1) | b;
  }
  return v;
}

uint64_t Reader::u(const Name& name, unsigned bits) {
  if (!ok()) return 0;
  if (bits > end_ - pos_) {
    pos_ = end_;
    ran_out(name);
    return 0;
  }
  uint64_t v = 0;
  if (bits != 0 && bits <= 57) {
    v = peek(bits);
    pos_ += bits;
  } else {
    for (unsigned i = 0; i < bits; ++i) {
      unsigned b = 0;
      bit(&b);
      v = (v << 1) | b;
    }
  }
  record(name, static_cast<int64_t>(v));
  return v;
}

uint64_t Reader::u(const Name& name, unsigned bits, const Range& r) {
  const size_t before = out_->elements.size();
  const uint64_t v = u(name, bits);
  if (out_->elements.size() != before && ok()) check(name, static_cast<int64_t>(v), r);
  return v;
}

uint64_t Reader::ue(const Name& name) {
  if (!ok()) return 0;
  if (pos_ >= end_) {
    ran_out(name);
    return 0;
  }
  // leadingZeroBits (9.1): the zero bits before the first 1 of the next 32 (zeros past the end).
  const uint64_t window = peek(32);
  if (window == 0) {
    // 32 or more leading zero bits code a value of at least 2^32 - 1: beyond the range of
    // every ue(v) and se(v) element, which ends at 2^32 - 2 (or -2^31 + 1 to 2^31 - 1).
    if (32 > end_ - pos_) {
      // The data ends inside the zero bits.
      pos_ = end_;
      ran_out(name);
      return 0;
    }
    pos_ += 32;
    issue({{name.str() + " (leading zero bits of its Exp-Golomb code, at least)", 32}},
          name.str() +
              " is coded with 32 or more leading zero bits, a value beyond the range of "
              "every Exp-Golomb-coded element",
          "9.1");
    stopped_ = true;
    return 0;
  }
  const unsigned zeros = static_cast<unsigned>(__builtin_clzll(window)) - 32u;
  if (2 * size_t{zeros} + 1 > end_ - pos_) {
    pos_ = end_;
    ran_out(name);
    return 0;
  }
  pos_ += zeros + 1;
  const uint64_t suffix = zeros == 0 ? 0 : peek(zeros);
  pos_ += zeros;
  const uint64_t v = ((uint64_t{1} << zeros) - 1) + suffix;
  record(name, static_cast<int64_t>(v));
  return v;
}

uint64_t Reader::ue(const Name& name, const Range& r) {
  const size_t before = out_->elements.size();
  const uint64_t v = ue(name);
  if (ok() && out_->elements.size() != before) check(name, static_cast<int64_t>(v), r);
  return v;
}

int64_t Reader::se(const Name& name) {
  if (!ok()) return 0;
  const size_t before = out_->elements.size();
  const uint64_t k = ue(name);
  if (!ok() || out_->elements.size() == before) return 0;
  // codeNum k maps to (-1)^(k+1) * Ceil(k / 2) (9.1.1).
  const auto half = static_cast<int64_t>((k + 1) / 2);
  const int64_t v = (k & 1u) ? half : -half;
  out_->elements.set_value(out_->elements.size() - 1, v);
  return v;
}

int64_t Reader::se(const Name& name, const Range& r) {
  const size_t before = out_->elements.size();
  const int64_t v = se(name);
  if (ok() && out_->elements.size() != before) check(name, v, r);
  return v;
}

void Reader::not_followed(const std::string& what) {
  if (!ok()) return;
  out_->not_followed = what;
  stopped_ = true;
}

bool Reader::room_for(uint64_t count, unsigned min_bits, const std::string& inside) {
  if (!ok()) return false;
  const size_t left = end_ - pos_;
  if (min_bits != 0 && count > left / min_bits) {
    ran_out(inside);
    return false;
  }
  return true;
}

bool Reader::more_rbsp_data() const {
  if (!ok()) return false;
  // What the Reader holds is followed by more of the RBSP, whose last byte is not zero.
  if (continues_) return true;
  // The rbsp_stop_one_bit is the last bit equal to 1 in the RBSP.
  size_t last = end_;
  for (size_t byte = bytes_; byte-- > 0;) {
    if (rbsp_[byte] == 0) continue;
    unsigned low = 0;
    while (((unsigned{rbsp_[byte]} >> low) & 1u) == 0) ++low;
    last = byte * 8 + (7 - low);
    break;
  }
  return last != end_ && pos_ < last;
}

void Reader::trailing_bits(const char* clause) {
  if (!ok()) return;
  unsigned b = 0;
  if (!bit(&b)) {
    issue({{"bits after the last syntax element", 0}},
          "the RBSP ends where rbsp_trailing_bits( ) begins: rbsp_stop_one_bit is missing", clause);
    out_->complete = true;
    return;
  }
  if (b != 1) {
    issue({{"rbsp_stop_one_bit", 0}},
          "rbsp_stop_one_bit shall be 1 right after the last syntax element", clause);
    out_->complete = true;
    return;
  }
  int64_t ones = 0;
  while ((pos_ & 7) != 0 && bit(&b)) ones += b;
  if (ones != 0) {
    issue({{"rbsp_alignment_zero_bit equal to 1", ones}},
          "every rbsp_alignment_zero_bit after the rbsp_stop_one_bit shall be 0", clause);
  }
  const size_t after = (end_ - pos_) / 8;
  if (after != 0) {
    issue({{"bytes after rbsp_trailing_bits( )", static_cast<int64_t>(after)}},
          "the RBSP shall end with rbsp_trailing_bits( ): nothing may follow them", clause);
  }
  out_->complete = true;
}

}  // namespace vtptool::checks
