#include "inspect/syntax.h"

#include <utility>

namespace vtptool::checks {

std::optional<int64_t> Syntax::get(const std::string& name) const {
  const auto it = index.find(name);
  if (it == index.end()) return std::nullopt;
  return elements[it->second].value;
}

int64_t Syntax::value_or(const std::string& name, int64_t inferred) const {
  const auto v = get(name);
  return v ? *v : inferred;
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
    : rbsp_(std::move(rbsp)), end_(rbsp_.size() * 8), out_(out), issues_(issues) {}

bool Reader::bit(unsigned* b) {
  if (pos_ >= end_) return false;
  *b = (rbsp_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u;
  ++pos_;
  return true;
}

void Reader::record(const std::string& name, int64_t value) {
  out_->index[name] = out_->elements.size();
  out_->elements.push_back({name, value});
}

void Reader::ran_out(const std::string& name) {
  if (!ended_ && !stopped_) out_->ended_inside = name;
  ended_ = true;
}

void Reader::issue(std::vector<Element> elements, std::string rule, const char* clause,
                   Finding finding) {
  issues_->push_back({finding, std::move(elements), std::move(rule), clause});
}

bool Reader::check(const std::string& name, int64_t value, const Range& r) {
  if (value >= r.lo && value <= r.hi) return true;
  std::vector<Element> elements{{name, value}};
  elements.insert(elements.end(), r.from.begin(), r.from.end());
  std::string bounds = r.bounds_text.empty() ? std::to_string(r.lo) + " to " + std::to_string(r.hi)
                                             : r.bounds_text + " (" + std::to_string(r.lo) +
                                                   " to " + std::to_string(r.hi) + ")";
  if (r.lo > r.hi) bounds = r.bounds_text.empty() ? "an empty range" : r.bounds_text + ", empty";
  issue(std::move(elements), name + " shall be in the range of " + bounds + ", inclusive",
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

uint64_t Reader::u(const std::string& name, unsigned bits) {
  if (!ok()) return 0;
  uint64_t v = 0;
  for (unsigned i = 0; i < bits; ++i) {
    unsigned b = 0;
    if (!bit(&b)) {
      ran_out(name);
      return 0;
    }
    v = (v << 1) | b;
  }
  record(name, static_cast<int64_t>(v));
  return v;
}

uint64_t Reader::u(const std::string& name, unsigned bits, const Range& r) {
  const uint64_t v = u(name, bits);
  if (out_->has(name) && ok()) check(name, static_cast<int64_t>(v), r);
  return v;
}

uint64_t Reader::ue(const std::string& name) {
  if (!ok()) return 0;
  unsigned zeros = 0, b = 0;
  for (;;) {
    if (!bit(&b)) {
      ran_out(name);
      return 0;
    }
    if (b == 1) break;
    if (++zeros > 31) {
      // 32 or more leading zero bits code a value of at least 2^32 - 1: beyond the range of
      // every ue(v) and se(v) element, which ends at 2^32 - 2 (or -2^31 + 1 to 2^31 - 1).
      issue({{name + " (leading zero bits of its Exp-Golomb code, at least)",
              static_cast<int64_t>(zeros)}},
            name +
                " is coded with 32 or more leading zero bits, a value beyond the range of "
                "every Exp-Golomb-coded element",
            "9.1");
      stopped_ = true;
      return 0;
    }
  }
  uint64_t suffix = 0;
  for (unsigned i = 0; i < zeros; ++i) {
    if (!bit(&b)) {
      ran_out(name);
      return 0;
    }
    suffix = (suffix << 1) | b;
  }
  const uint64_t v = ((uint64_t{1} << zeros) - 1) + suffix;
  record(name, static_cast<int64_t>(v));
  return v;
}

uint64_t Reader::ue(const std::string& name, const Range& r) {
  const uint64_t v = ue(name);
  if (ok() && out_->has(name)) check(name, static_cast<int64_t>(v), r);
  return v;
}

int64_t Reader::se(const std::string& name) {
  if (!ok()) return 0;
  const size_t before = out_->elements.size();
  const uint64_t k = ue(name);
  if (!ok() || out_->elements.size() == before) return 0;
  // codeNum k maps to (-1)^(k+1) * Ceil(k / 2) (9.1.1).
  const auto half = static_cast<int64_t>((k + 1) / 2);
  const int64_t v = (k & 1u) ? half : -half;
  out_->elements.back().value = v;
  return v;
}

int64_t Reader::se(const std::string& name, const Range& r) {
  const int64_t v = se(name);
  if (ok() && out_->has(name)) check(name, v, r);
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
  // The rbsp_stop_one_bit is the last bit equal to 1 in the RBSP.
  size_t last = end_;
  for (size_t byte = rbsp_.size(); byte-- > 0;) {
    if (rbsp_[byte] == 0) continue;
    unsigned low = 0;
    while (((rbsp_[byte] >> low) & 1u) == 0) ++low;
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
