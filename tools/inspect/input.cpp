#include "inspect/input.h"

#include <array>
#include <cctype>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <memory>
#include <string_view>

#include "inspect/input_detail.h"

namespace vtptool {
namespace input_detail {

std::string unit_too_long(size_t offset, size_t size) {
  return "offset " + std::to_string(offset) + ": a NAL unit of " + std::to_string(size) +
         " bytes, more than " + std::to_string(kMaxUnitBytes) + " bytes";
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // ASCII case only: the keys compared are ASCII, and the C library's tolower() is slow enough
  // to show on a million a=fmtp lines.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

size_t ifind(std::string_view text, std::string_view key, size_t from) {
  if (key.empty() || text.size() < key.size()) return std::string_view::npos;
  // Looks for a character of the key that is no letter (the '-' of "sprop-", the '=' of
  // "a=fmtp"), rare in the hex and base64 around it, and compares around each.
  size_t anchor = 0;
  while (anchor < key.size() && std::isalpha(static_cast<unsigned char>(key[anchor])) != 0) {
    ++anchor;
  }
  if (anchor == key.size()) {
    for (size_t i = from; i + key.size() <= text.size(); ++i) {
      if (iequals(text.substr(i, key.size()), key)) return i;
    }
    return std::string_view::npos;
  }
  for (size_t at = text.find(key[anchor], from + anchor); at != std::string_view::npos;
       at = text.find(key[anchor], at + 1)) {
    const size_t i = at - anchor;
    if (i + key.size() <= text.size() && iequals(text.substr(i, key.size()), key)) return i;
  }
  return std::string_view::npos;
}

// ---- Annex B --------------------------------------------------------------------------------

namespace {

// The first k with p[k] 0 and p[k + 1] 0 (or k the last byte, when it is 0), else n: where a
// start code may begin. Most of a coded slice holds no two zero bytes in a row.
size_t find_zero_pair(const uint8_t* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: the mask of zero bytes, and of zero bytes followed by another.
  const __m128i zero = _mm_setzero_si128();
  for (; i + 17 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
    if (m == 0) continue;
    const unsigned pairs = m & (m >> 1);
    if (pairs != 0) return i + static_cast<size_t>(__builtin_ctz(pairs));
    if ((m & 0x8000u) != 0 && p[i + 16] == 0) return i + 15;
  }
#endif
  while (i < n) {
    const void* z = std::memchr(p + i, 0, n - i);
    if (z == nullptr) return n;
    const size_t k = static_cast<size_t>(static_cast<const uint8_t*>(z) - p);
    if (k + 1 == n || p[k + 1] == 0) return k;
    i = k + 2;
  }
  return n;
}

}  // namespace

void AnnexBSplitter::feed(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n && r_->ok()) {
    if (started_ && zeros_ == 0 && p[i] != 0) {
      // A run of bytes up to the next two zero bytes: none of them can be part of a start
      // code's 00 00 01 (a zero byte followed by a non-zero one is payload).
      const size_t j = i + find_zero_pair(p + i, n - i);
      const size_t room = room_for(p[i]);
      if (cur_.size() < room) {
        const size_t take = j - i < room - cur_.size() ? j - i : room - cur_.size();
        cur_.insert(cur_.end(), p + i, p + i + take);
      }
      unit_size_ += j - i;
      pos_ += j - i;
      i = j;
      continue;
    }
    put(p[i++]);
  }
}

void AnnexBSplitter::put(uint8_t b) {
  if (b == 0) {
    ++zeros_;
    ++pos_;
    return;
  }
  if (b == 1 && zeros_ >= 2) {
    if (started_) {
      if (!end_unit()) return;
    } else if (first_junk_ != kNoOffset) {
      r_->fail("offset " + std::to_string(base_ + first_junk_) + ": " + std::to_string(pos_ - 2) +
               " bytes before the first start code are not zero bytes of an Annex B stream");
      return;
    }
    unit_offset_ = zeros_ >= 3 ? pos_ - 3 : pos_ - 2;  // its zero_byte, when it has one
    started_ = true;
    zeros_ = 0;
    cur_.clear();
    unit_size_ = 0;
    room_ = 0;
    ++pos_;
    return;
  }
  if (!started_) {
    if (first_junk_ == kNoOffset) first_junk_ = pos_;
    zeros_ = 0;
    ++pos_;
    return;
  }
  const size_t room = room_for(zeros_ > 0 ? 0 : b);
  for (; zeros_ > 0; --zeros_) {
    if (cur_.size() < room) cur_.push_back(0);
    ++unit_size_;
  }
  if (cur_.size() < room) cur_.push_back(b);
  ++unit_size_;
  ++pos_;
}

bool AnnexBSplitter::end_unit() {
  // Zero bytes still pending are trailing_zero_8bits or the next start code's zero_byte.
  const size_t offset = fixed_offset_ != kNoOffset ? fixed_offset_ : base_ + unit_offset_;
  if (unit_size_ > kMaxUnitBytes) return r_->fail(unit_too_long(offset, unit_size_));
  return r_->emit_reusing(offset, &cur_, unit_size_);
}

bool AnnexBSplitter::finish() {
  if (!r_->ok()) return false;
  if (!started_) return r_->fail("no start code (00 00 01) in the byte stream");
  zeros_ = 0;
  return end_unit();
}

// ---- base64 ---------------------------------------------------------------------------------

namespace {

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;  // standard and URL-safe alphabets
  if (c == '/' || c == '_') return 63;
  return -1;
}

// The bytes of one base64 item: a NAL unit, or an Annex B stream when they begin with a start
// code (then split as they come).
class ItemBytes {
 public:
  ItemBytes(Reader* r, size_t offset) : r_(r), offset_(offset) {}

  void put(uint8_t b) {
    if (split_) {
      chunk_.push_back(b);
      if (chunk_.size() >= 4096) flush();
      return;
    }
    if (!decided_) {
      if (b == 0) {
        ++zeros_;
        return;
      }
      decided_ = true;
      if (zeros_ >= 2 && b == 1) {
        split_ = std::make_unique<AnnexBSplitter>(r_, 0, offset_);
        chunk_.assign(zeros_, 0);
        chunk_.push_back(1);
        return;
      }
      for (; zeros_ > 0; --zeros_) append(0);
    }
    append(b);
  }

  bool finish() {
    if (split_) {
      flush();
      const bool had_error = !r_->error.empty();
      if (split_->finish()) return true;
      if (!had_error && !r_->error.empty()) {
        r_->error = "base64 item at offset " + std::to_string(offset_) + ": " + r_->error;
      }
      return false;
    }
    for (; zeros_ > 0; --zeros_) append(0);
    if (size_ > kMaxUnitBytes) return r_->fail(unit_too_long(offset_, size_));
    return r_->emit(offset_, std::move(bytes_), size_);
  }

 private:
  void append(uint8_t b) {
    if (bytes_.size() < (r_->keep ? kMaxUnitBytes : 2)) bytes_.push_back(b);
    ++size_;
  }
  void flush() {
    split_->feed(chunk_.data(), chunk_.size());
    chunk_.clear();
  }

  Reader* r_;
  size_t offset_;
  bool decided_ = false;
  size_t zeros_ = 0, size_ = 0;
  std::vector<uint8_t> bytes_, chunk_;
  std::unique_ptr<AnnexBSplitter> split_;
};

// Decodes one base64 item; `text` runs from the character after the previous comma (or the
// list's start) to the next, `base` its offset in the input.
bool read_base64_item(Reader* r, std::string_view text, size_t base, bool skip_backslashes) {
  auto skipped = [&](char c) { return is_space(c) || (skip_backslashes && c == '\\'); };
  size_t first = kNoOffset, count = 0, pad = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (skipped(text[i])) continue;
    if (first == kNoOffset) first = i;
    ++count;
    pad = text[i] == '=' ? pad + 1 : 0;
  }
  if (first == kNoOffset) {
    return r->fail("offset " + std::to_string(base) + ": empty item in a base64 list");
  }
  const size_t offset = base + first;
  if (pad > 2) pad = 2;  // a third '=' from the end is a character out of place
  const size_t n = count - pad;
  if (n == 0) return r->fail("offset " + std::to_string(offset) + ": empty base64 item");
  if (n % 4 == 1 || (pad > 0 && count % 4 != 0)) {
    return r->fail("offset " + std::to_string(offset) + ": base64 item of " +
                   std::to_string(count) + " characters is truncated");
  }
  ItemBytes out(r, offset);
  uint32_t acc = 0;
  int bits = 0;
  size_t seen = 0;
  for (size_t i = first; i < text.size() && seen < n && r->ok(); ++i) {
    if (skipped(text[i])) continue;
    ++seen;
    const int v = base64_value(text[i]);
    if (v < 0) {
      return r->fail("offset " + std::to_string(base + i) + ": '" + std::string(1, text[i]) +
                     "' is not a base64 character");
    }
    acc = ((acc << 6) | static_cast<uint32_t>(v)) & 0xFFFFFFu;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.put(static_cast<uint8_t>((acc >> bits) & 0xFFu));
    }
  }
  return r->ok() && out.finish();
}

}  // namespace

bool read_base64_list(Reader* r, std::string_view text, size_t base, bool skip_backslashes) {
  size_t pos = 0;
  while (pos <= text.size() && r->ok()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    if (!read_base64_item(r, text.substr(pos, comma - pos), base + pos, skip_backslashes)) {
      return false;
    }
    pos = comma + 1;
  }
  return r->ok();
}

namespace {

// ---- Text forms -----------------------------------------------------------------------------

enum Mode {
  kNone,
  kAnnexB,
  kOneUnit,  // the bytes of a dump that are neither a byte stream nor a record: one NAL unit
  kAvccBytes,
  kHvccBytes,
  kHexAnnexB,
  kHexLines,
  kHexLabelledRecords,
  kHexAvcc,
  kHexHvcc,
  kBase64List,
  kBase64Lines,
  kSdp,
  kCaps,
};

bool is_text(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = data[i];
    if ((c < 0x20 || c == 0x7f) && c != '\n' && c != '\r' && c != '\t') return false;
  }
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The "SPS (22 bytes):" label that `vtparamgen h264` prints before each unit ("avcC (33
// bytes):" before a record). Returns the label's name, or an empty view when there is none.
std::string_view unit_label(std::string_view line, size_t* body) {
  *body = 0;
  if (line.find(')') == std::string_view::npos) return {};
  const size_t close = line.find(" bytes):");
  if (close == std::string_view::npos) return {};
  const size_t open = line.rfind('(', close);
  if (open == std::string_view::npos || open == 0 || open + 1 == close) return {};
  for (size_t i = open + 1; i < close; ++i) {
    if (std::isdigit(static_cast<unsigned char>(line[i])) == 0) return {};
  }
  *body = close + 8;
  size_t begin = 0;
  while (begin < open && is_space(line[begin])) ++begin;
  size_t end = open;
  while (end > begin && is_space(line[end - 1])) --end;
  return end > begin ? line.substr(begin, end - begin) : std::string_view("unit");
}

RecordKind record_label(std::string_view name) {
  if (iequals(name, "avcC")) return RecordKind::kAvcc;
  if (iequals(name, "hvcC")) return RecordKind::kHvcc;
  return RecordKind::kNone;
}

// A label before hex on a line, as logs print units ("csd-0: 00 00 00 01 67 ...", "sps: 67 42
// ..."): the first ':' whose word before it is no hex number and after which the line holds only
// hex. Returns where the hex begins, or 0.
template <typename Fn>
size_t hex_label_end(std::string_view line, Fn&& is_hex) {
  for (size_t colon = line.find(':'); colon != std::string_view::npos;
       colon = line.find(':', colon + 1)) {
    size_t begin = colon;
    while (begin > 0 && !is_space(line[begin - 1]) && line[begin - 1] != ':') --begin;
    bool word = false;
    for (size_t i = begin; i < colon; ++i) word = word || hex_value(line[i]) < 0;
    if (!word) continue;
    if (is_hex(line.substr(colon + 1))) return colon + 1;
  }
  return 0;
}

// Decodes one line of hex text (its label dropped): hex digits, optionally as 0x.. groups,
// separated by white space, commas or colons. Returns false when the line holds any other
// character; sets *odd when its digits do not make whole bytes.
// Each character's hex value; kSeparator for white space, ',' and ':'; kOther for the rest.
constexpr uint8_t kSeparator = 16, kOther = 17;
std::array<uint8_t, 256> hex_classes() {
  std::array<uint8_t, 256> t{};
  t.fill(kOther);
  for (int c = 0; c < 256; ++c) {
    const int v = hex_value(static_cast<char>(c));
    if (v >= 0) t[static_cast<size_t>(c)] = static_cast<uint8_t>(v);
  }
  for (char c : {' ', '\t', '\r', ',', ':'}) t[static_cast<unsigned char>(c)] = kSeparator;
  return t;
}

template <typename Out>
bool decode_hex_line(std::string_view line, Out&& out, size_t* digits, bool* odd) {
  static const std::array<uint8_t, 256> kClass = hex_classes();
  int pending = -1;
  size_t n = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const uint8_t v = kClass[static_cast<unsigned char>(line[i])];
    if (v < 16) {
      if (v == 0 && pending < 0 && i + 1 < line.size() && (line[i + 1] | 0x20) == 'x') {
        ++i;  // a 0x prefix
        continue;
      }
      ++n;
      if (pending < 0) {
        pending = v;
      } else {
        out(static_cast<uint8_t>(pending * 16 + v));
        pending = -1;
      }
    } else if (v == kOther) {
      return false;
    }
  }
  *digits += n;
  *odd = pending >= 0;
  return true;
}

// Where the hex of a line begins: after a "SPS (22 bytes):" label or any other label.
size_t hex_body(std::string_view line) {
  size_t body = 0;
  unit_label(line, &body);
  if (body != 0) return body;
  // Most lines hold hex alone: a line with no character outside hex text decodes as hex and has
  // no label. One table lookup a character tells, before the decoding below is tried.
  static const std::array<uint8_t, 256> kClass = hex_classes();
  size_t i = 0;
  while (i < line.size() && kClass[static_cast<unsigned char>(line[i])] != kOther) ++i;
  if (i == line.size()) return 0;
  size_t digits = 0;
  bool odd = false;
  if (decode_hex_line(
          line, [](uint8_t) {}, &digits, &odd))
    return 0;
  return hex_label_end(line, [](std::string_view rest) {
    size_t d = 0;
    bool o = false;
    return decode_hex_line(
               rest, [](uint8_t) {}, &d, &o) &&
           d > 0;
  });
}

// What a first look at hex text finds.
struct HexScan {
  bool hex = false;  // the text is hex text
  std::string error;
  Mode mode = kNone;
};

HexScan scan_hex(std::string_view text) {
  HexScan s;
  size_t digits = 0, bytes = 0, zeros = 0;
  bool start_code = false, labelled_record = false, bad = false;
  uint8_t first = 0;
  for_each_line(text, [&](std::string_view line, size_t offset, size_t) {
    size_t body = 0;
    const std::string_view label = unit_label(line, &body);
    if (!label.empty() && record_label(label) != RecordKind::kNone) labelled_record = true;
    if (body == 0) body = hex_body(line);
    bool odd = false;
    const bool hex = decode_hex_line(
        line.substr(body),
        [&](uint8_t b) {
          if (bytes++ == 0) first = b;
          if (b == 1 && zeros >= 2) start_code = true;
          zeros = b == 0 ? zeros + 1 : 0;
        },
        &digits, &odd);
    if (!hex) {
      bad = true;
      return false;
    }
    if (odd) {
      s.error = "offset " + std::to_string(offset) + ": hex text with an odd number of digits";
      return false;
    }
    return true;
  });
  if (bad || digits == 0) return s;  // not hex text
  s.hex = true;
  if (!s.error.empty()) return s;
  if (labelled_record) {
    s.mode = kHexLabelledRecords;
  } else if (start_code) {
    s.mode = kHexAnnexB;
  } else {
    s.mode = kHexLines;
    // Hex of a whole avcC or hvcC record without its label: recognised by its structure.
    if (first == 1 && bytes <= kMaxUnitBytes) {
      std::vector<uint8_t> all;
      all.reserve(bytes);
      for_each_line(text, [&](std::string_view line, size_t, size_t) {
        size_t d = 0;
        bool odd = false;
        const size_t body = hex_body(line);
        decode_hex_line(
            line.substr(body), [&](uint8_t b) { all.push_back(b); }, &d, &odd);
        return true;
      });
      std::string why;
      if (is_record(RecordKind::kAvcc, all.data(), all.size(), true, &why)) {
        s.mode = kHexAvcc;
      } else if (is_record(RecordKind::kHvcc, all.data(), all.size(), true, &why)) {
        s.mode = kHexHvcc;
      }
    }
  }
  return s;
}

bool read_hex(Reader* r, std::string_view text) {
  if (r->mode == kHexAnnexB) {
    if (!r->begin_group(InputGroup{})) return false;
    AnnexBSplitter split(r, 0);
    std::vector<uint8_t> chunk;
    chunk.reserve(65536);
    for_each_line(text, [&](std::string_view line, size_t, size_t) {
      size_t digits = 0;
      bool odd = false;
      const size_t body = hex_body(line);
      decode_hex_line(
          line.substr(body),
          [&](uint8_t b) {
            chunk.push_back(b);
            if (chunk.size() == 65536) {
              split.feed(chunk.data(), chunk.size());
              chunk.clear();
            }
          },
          &digits, &odd);
      return r->ok();
    });
    split.feed(chunk.data(), chunk.size());
    return split.finish();
  }
  if (r->mode == kHexLines) {
    // Without start codes, each line is one unit; its offset counts the bytes before it.
    if (!r->begin_group(InputGroup{})) return false;
    size_t total = 0;
    for_each_line(text, [&](std::string_view line, size_t, size_t) {
      size_t digits = 0;
      bool odd = false;
      const size_t body = hex_body(line);
      std::vector<uint8_t> bytes;
      size_t size = 0;
      const size_t room = r->keep ? kMaxUnitBytes : 2;
      decode_hex_line(
          line.substr(body),
          [&](uint8_t b) {
            if (bytes.size() < room) bytes.push_back(b);
            ++size;
          },
          &digits, &odd);
      if (size == 0) return true;
      if (size > kMaxUnitBytes) return r->fail(unit_too_long(total, size));
      const bool more = r->emit(total, std::move(bytes), size);
      total += size;
      return more;
    });
    return r->ok();
  }
  // Records: each avcC/hvcC label begins one (the lines after it, unlabelled, continue it);
  // hex that nothing labels is one record.
  struct Pending {
    RecordKind kind = RecordKind::kNone;
    size_t line = 0;
    std::vector<uint8_t> bytes;
  } rec;
  auto flush = [&]() {
    if (rec.kind == RecordKind::kNone) return true;
    std::string why;
    const bool strict = r->mode != kHexLabelledRecords;
    if (!is_record(rec.kind, rec.bytes.data(), rec.bytes.size(), strict, &why)) {
      return r->fail("line " + std::to_string(rec.line) + ": " + why);
    }
    InputGroup g;
    g.line = rec.line;
    return read_record(r, rec.kind, rec.bytes.data(), rec.bytes.size(), g);
  };
  if (r->mode != kHexLabelledRecords) {
    rec.kind = r->mode == kHexAvcc ? RecordKind::kAvcc : RecordKind::kHvcc;
    rec.line = 1;
  }
  for_each_line(text, [&](std::string_view line, size_t, size_t number) {
    size_t body = 0, digits = 0;
    bool odd = false;
    const std::string_view label = unit_label(line, &body);
    if (!label.empty() && r->mode == kHexLabelledRecords) {
      if (!flush()) return false;
      rec = Pending{};
      rec.kind = record_label(label);
      rec.line = number;
      if (rec.kind == RecordKind::kNone) {
        return r->fail("line " + std::to_string(number) + ": a " + std::string(label) +
                       " among avcC/hvcC records");
      }
    }
    const size_t before = rec.bytes.size();
    decode_hex_line(
        line.substr(body), [&](uint8_t b) { rec.bytes.push_back(b); }, &digits, &odd);
    if (rec.kind == RecordKind::kNone && rec.bytes.size() > before) {
      return r->fail("line " + std::to_string(number) +
                     ": hex before the first avcC or hvcC label");
    }
    return true;
  });
  return r->ok() && flush();
}

// A "SPS:" label (as `vtparamgen h264 --format base64` prints) at the start of a line: a ':',
// which base64 never holds, after a word. Returns where the base64 text begins.
size_t base64_label_end(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return 0;
  size_t i = 0;
  while (i < colon && is_space(line[i])) ++i;
  if (i == colon || colon - i > 16 || std::isalpha(static_cast<unsigned char>(line[i])) == 0) {
    return 0;
  }
  for (; i < colon; ++i) {
    const char c = line[i];
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_' && c != '-') return 0;
  }
  return colon + 1;
}

// Base64 text is one comma-separated list with white space ignored (a wrapped item stays one
// item), unless its lines are labelled, or hold no comma and are not the equal lines of a
// wrapped item: then each line is a list of its own.
Mode base64_layout(std::string_view text) {
  bool labels = false;
  size_t lines = 0, first = 0, previous = 0, last = 0;
  bool equal = true;  // every line before the last as long as the first
  for_each_line(text, [&](std::string_view line, size_t, size_t) {
    while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
    if (line.empty()) return true;
    if (base64_label_end(line) > 0) labels = true;
    if (lines == 0) first = line.size();
    if (lines >= 2) equal = equal && previous == first;
    previous = last = line.size();
    ++lines;
    return true;
  });
  if (labels) return kBase64Lines;
  if (text.find(',') != std::string_view::npos || lines < 2) return kBase64List;
  const bool wrapped = equal && first >= 60 && first % 4 == 0 && last <= first;
  return wrapped ? kBase64List : kBase64Lines;
}

bool read_base64(Reader* r, std::string_view text) {
  if (!r->begin_group(InputGroup{})) return false;
  if (r->mode == kBase64List) return read_base64_list(r, text, 0, false);
  for_each_line(text, [&](std::string_view line, size_t offset, size_t) {
    const size_t body = base64_label_end(line);
    std::string_view rest = line.substr(body);
    bool blank = true;
    for (char c : rest) blank = blank && is_space(c);
    if (blank) return true;
    return read_base64_list(r, rest, offset + body, false);
  });
  return r->ok();
}

// ---- Passes ---------------------------------------------------------------------------------

bool run(Reader* r, const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  switch (r->mode) {
    case kAnnexB: {
      if (!r->begin_group(InputGroup{})) return false;
      AnnexBSplitter split(r, 0);
      split.feed(data, size);
      return split.finish();
    }
    case kOneUnit: {
      if (!r->begin_group(InputGroup{})) return false;
      if (size > kMaxUnitBytes) return r->fail(unit_too_long(0, size));
      const size_t take = r->keep ? size : 2;
      return r->emit(0, std::vector<uint8_t>(data, data + take), size);
    }
    case kAvccBytes:
    case kHvccBytes:
      return read_record(r, r->mode == kAvccBytes ? RecordKind::kAvcc : RecordKind::kHvcc, data,
                         size, InputGroup{});
    case kHexAnnexB:
    case kHexLines:
    case kHexLabelledRecords:
    case kHexAvcc:
    case kHexHvcc:
      return read_hex(r, text);
    case kBase64List:
    case kBase64Lines:
      return read_base64(r, text);
    case kSdp:
      return read_sdp(r, text);
    case kCaps:
      return read_caps(r, text);
    default:
      return false;
  }
}

// Counts a unit whose header reads as a parameter set of either codec, and tallies its header.
void count_headers(const std::vector<uint8_t>& b, InputGroup* g) {
  g->tally.add(b.data(), b.size());
  if (b.empty() || (b[0] & 0x80u) != 0) return;
  const unsigned avc_type = b[0] & 0x1fu;
  if (avc_type == 7 || avc_type == 8) ++g->h264_headers;
  if (b.size() >= 2) {
    const unsigned type = (b[0] >> 1) & 0x3fu;
    const unsigned layer = ((b[0] & 1u) << 5) | (b[1] >> 3);
    if (type >= 32 && type <= 34 && layer == 0 && (b[1] & 7u) == 1) ++g->hevc_headers;
  }
}

class PlanSink : public UnitSink {
 public:
  explicit PlanSink(InputPlan* plan) : plan_(plan) {}
  bool group(size_t, const InputGroup& g) override {
    if (plan_->groups.size() == kMaxGroups) {
      error = "more than " + std::to_string(kMaxGroups) +
              " groups of parameter sets (payload types, caps, records): inspect reads at most " +
              std::to_string(kMaxGroups) + " per input";
      return false;
    }
    plan_->groups.push_back(g);
    return true;
  }
  bool unit(InputUnit&& u, size_t size) override {
    if (size > plan_->largest_unit) plan_->largest_unit = size;
    if (++plan_->units > kMaxUnits) {
      error = "more than " + std::to_string(kMaxUnits) + " NAL units: inspect reads at most " +
              std::to_string(kMaxUnits) + " per input; split it";
      return false;
    }
    InputGroup& g = plan_->groups.back();
    ++g.units;
    count_headers(u.nal, &g);
    return true;
  }
  std::string error;

 private:
  InputPlan* plan_;
};

// Hashes each group: what it states (its payload type, source, encoding, parameters) and its
// units' bytes, not where it is stated.
class HashSink : public UnitSink {
 public:
  bool group(size_t, const InputGroup& g) override {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const std::string& s) {
      for (char c : s) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
      h = (h ^ 0xffu) * 1099511628211ull;
    };
    mix(std::to_string(g.payload_type));
    mix(g.source);
    mix(g.encoding);
    for (const auto& [k, v] : g.params) {
      mix(k);
      mix(v);
    }
    hashes.push_back(h);
    return true;
  }
  bool unit(InputUnit&& u, size_t) override {
    uint64_t& h = hashes.back();
    for (uint8_t b : u.nal) h = (h ^ b) * 1099511628211ull;
    h = (h ^ 0x100u) * 1099511628211ull;
    return true;
  }
  std::vector<uint64_t> hashes;
};

// Groups that state the same as an earlier one (the two to four copies of the same caps that a
// gst-launch-1.0 -v log holds, an offer and its answer with the same parameter sets) are listed
// once, with where they were stated again.
void collapse_repeats(const uint8_t* data, size_t size, InputPlan* plan) {
  HashSink hashes;
  Reader r;
  r.sink = &hashes;
  r.keep = true;
  r.mode = plan->mode;
  if (plan->dump) {
    run(&r, plan->dump->data(), plan->dump->size());
  } else {
    run(&r, data, size);
  }
  if (!r.error.empty() || hashes.hashes.size() != plan->groups.size()) return;
  std::vector<size_t> map(plan->groups.size(), kNoOffset);
  std::vector<InputGroup> kept;
  std::vector<size_t> first_of;  // kept index -> original index
  std::vector<std::string> again;
  std::vector<size_t> times;
  for (size_t i = 0; i < plan->groups.size(); ++i) {
    for (size_t k = 0; k < kept.size() && map[i] == kNoOffset; ++k) {
      const InputGroup& a = plan->groups[first_of[k]];
      const InputGroup& b = plan->groups[i];
      if (hashes.hashes[first_of[k]] == hashes.hashes[i] && a.units == b.units) {
        map[i] = kNoOffset - 1 - k;  // a repeat of kept group k
        ++times[k];
        if (b.line > 0) again[k] += (again[k].empty() ? "" : ", ") + std::to_string(b.line);
      }
    }
    if (map[i] != kNoOffset) continue;
    map[i] = kept.size();
    first_of.push_back(i);
    kept.push_back(plan->groups[i]);
    again.emplace_back();
    times.push_back(0);
  }
  if (kept.size() == plan->groups.size()) return;
  plan->units = 0;
  for (size_t k = 0; k < kept.size(); ++k) {
    if (times[k] > 0) {
      kept[k].params.emplace_back(
          "stated the same again",
          std::to_string(times[k]) + (times[k] == 1 ? " more time" : " more times") +
              (again[k].empty() ? std::string()
                                : (times[k] == 1 ? " (line " : " (lines ") + again[k] + ")"));
    }
    plan->units += kept[k].units;
  }
  // A repeat maps to no group: its units are not handed over.
  for (size_t& m : map) {
    if (m >= kept.size()) m = kNoOffset;
  }
  plan->groups = std::move(kept);
  plan->group_map = std::move(map);
}

// Hands over the groups the plan keeps, renumbered, and the units of those only.
class KeptGroups : public UnitSink {
 public:
  KeptGroups(const InputPlan& plan, UnitSink* sink) : plan_(plan), sink_(sink) {}
  bool group(size_t index, const InputGroup&) override {
    current_ = index < plan_.group_map.size() ? plan_.group_map[index] : kNoOffset;
    if (current_ == kNoOffset) return true;
    return sink_->group(current_, plan_.groups[current_]);
  }
  bool unit(InputUnit&& u, size_t size) override {
    if (current_ == kNoOffset) return true;
    return sink_->unit(std::move(u), size);
  }

 private:
  const InputPlan& plan_;
  UnitSink* sink_;
  size_t current_ = kNoOffset;
};

class CollectSink : public UnitSink {
 public:
  explicit CollectSink(InputRead* out) : out_(out) {}
  bool group(size_t index, const InputGroup& g) override {
    if (index == 0) out_->codec = g.codec;
    return true;
  }
  bool unit(InputUnit&& u, size_t) override {
    out_->units.push_back(std::move(u));
    return true;
  }

 private:
  InputRead* out_;
};

}  // namespace

void tally_headers(const std::vector<uint8_t>& nal, InputGroup* g) {
  count_headers(nal, g);
}

}  // namespace input_detail

using namespace input_detail;

const char* stream_codec_name(StreamCodec c) {
  switch (c) {
    case StreamCodec::kH264:
      return "h264";
    case StreamCodec::kHevc:
      return "hevc";
    case StreamCodec::kUnknown:
      break;
  }
  return "unknown";
}

InputPlan plan_input(const uint8_t* data, size_t size) {
  InputPlan plan;
  if (size > kMaxInputBytes) {
    plan.error =
        "input of more than the " + std::to_string(kMaxInputBytes) + " bytes inspect reads";
    return plan;
  }
  if (size == 0) {
    plan.error = "empty input";
    return plan;
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string hint;  // added to an error: what else the input is not
  // Annex B begins with zero bytes; a decoder configuration record with its
  // configurationVersion 1.
  auto binary = [&](const uint8_t* bytes, size_t n, bool dump) {
    plan.mode = kAnnexB;
    if (bytes[0] != 0) {
      std::string avcc_why, hvcc_why;
      if (is_record(RecordKind::kAvcc, bytes, n, false, &avcc_why)) {
        plan.format = dump ? plan.format : "avcc";
        plan.mode = kAvccBytes;
      } else if (is_record(RecordKind::kHvcc, bytes, n, false, &hvcc_why)) {
        plan.format = dump ? plan.format : "hvcc";
        plan.mode = kHvccBytes;
      } else if (dump && n >= 2 && bytes[0] != 1) {
        plan.mode = kOneUnit;  // the dump of one unit
      } else if (bytes[0] == 1) {
        hint = " (nor a decoder configuration record: " + avcc_why + "; " + hvcc_why + ")";
      }
    }
  };
  std::vector<uint8_t> dumped;
  std::string dump_error;
  DumpForm dump = DumpForm::kNone;
  if (!is_text(data, size)) {
    plan.format = "annexb";
    binary(data, size, false);
  } else if ((dump = read_dump(text, &dumped, &dump_error)) != DumpForm::kNone ||
             !dump_error.empty()) {
    plan.format = dump_form_name(dump);
    if (!dump_error.empty()) {
      plan.error = dump_error;
    } else if (dumped.size() > kMaxInputBytes) {
      plan.error =
          "a dump of more than the " + std::to_string(kMaxInputBytes) + " bytes inspect reads";
    } else {
      plan.dump = std::make_shared<const std::vector<uint8_t>>(std::move(dumped));
      binary(plan.dump->data(), plan.dump->size(), true);
    }
  } else if (looks_like_caps(text)) {
    plan.format = "caps";
    plan.mode = kCaps;
  } else if (ifind(text, "sprop-") != std::string_view::npos ||
             ifind(text, "a=fmtp") != std::string_view::npos) {
    plan.format = "sdp";
    plan.mode = kSdp;
  } else {
    const HexScan hex = scan_hex(text);
    if (hex.hex) {
      plan.format = "hex";
      plan.mode = hex.mode;
      plan.error = hex.error;
    } else {
      plan.format = "base64";
      plan.mode = base64_layout(text);
      hint =
          " (the input is none of the forms inspect reads: Annex B, hex, base64, SDP, "
          "GStreamer caps, an avcC or hvcC record)";
    }
  }
  if (plan.error.empty()) {
    PlanSink sink(&plan);
    Reader r;
    r.sink = &sink;
    r.keep = false;
    r.mode = plan.mode;
    if (plan.dump) {
      run(&r, plan.dump->data(), plan.dump->size());
    } else {
      run(&r, data, size);
    }
    if (!sink.error.empty()) {
      plan.error = sink.error;
    } else if (!r.error.empty()) {
      // The hint is for an input that failed as the form it was taken for, not for a unit
      // refused for its size.
      const bool as_form = plan.mode != kBase64List && plan.mode != kBase64Lines
                               ? true
                               : r.error.find("base64") != std::string::npos;
      plan.error = r.error + (as_form ? hint : std::string());
    } else if (plan.units == 0 && plan.mode == kSdp) {
      // Payload types without parameter sets are checked by their attributes alone.
      if (plan.groups.empty()) {
        plan.error =
            "the SDP text carries no sprop-parameter-sets (H.264) or sprop-vps, sprop-sps, "
            "sprop-pps (HEVC)";
      }
    } else if (plan.units == 0 && plan.mode == kCaps) {
      plan.error =
          "the caps carry no sprop-parameter-sets (H.264), sprop-vps, sprop-sps, sprop-pps "
          "(HEVC) or codec_data";
    } else if (plan.units == 0) {
      plan.error = "no NAL unit in the " + plan.format + " text";
    }
  }
  if (!plan.error.empty()) {
    plan.groups.clear();
    plan.units = 0;
    plan.largest_unit = 0;
  } else if (plan.groups.size() > 1) {
    collapse_repeats(data, size, &plan);
  }
  return plan;
}

void read_units(const uint8_t* data, size_t size, const InputPlan& plan, UnitSink* sink) {
  if (!plan.error.empty()) return;
  KeptGroups kept(plan, sink);
  Reader r;
  r.sink = plan.group_map.empty() ? sink : &kept;
  r.keep = true;
  r.mode = plan.mode;
  if (plan.dump) {
    run(&r, plan.dump->data(), plan.dump->size());
  } else {
    run(&r, data, size);
  }
}

InputRead read_input(const uint8_t* data, size_t size) {
  InputRead out;
  const InputPlan plan = plan_input(data, size);
  out.format = plan.format;
  out.error = plan.error;
  if (!plan.error.empty()) return out;
  CollectSink sink(&out);
  read_units(data, size, plan, &sink);
  return out;
}

void HeaderTally::add(const uint8_t* b, size_t n) {
  ++units;
  if (n == 0) {
    ++h264_misfits;
    ++hevc_misfits;
    return;
  }
  const bool forbidden = (b[0] & 0x80u) != 0;
  // H.264, 7.4.1 and Table 7-1.
  const unsigned ref_idc = (b[0] >> 5) & 3u, avc = b[0] & 0x1fu;
  bool h264_fits = !forbidden && avc != 0 && !(avc >= 16 && avc <= 18) && avc < 22;
  if ((avc == 5 || avc == 7 || avc == 8) && ref_idc == 0) h264_fits = false;
  if ((avc == 6 || (avc >= 9 && avc <= 12)) && ref_idc != 0) h264_fits = false;
  if (avc == 7 && n >= 2) {
    // profile_idc (A.2, G.10, H.10).
    static constexpr uint8_t kProfiles[] = {44,  66,  77,  83,  86,  88,  100, 110,
                                            118, 122, 128, 134, 135, 138, 139, 244};
    bool known = false;
    for (uint8_t p : kProfiles) known = known || b[1] == p;
    h264_fits = h264_fits && known;
  }
  if (!h264_fits) ++h264_misfits;
  if (h264_fits && avc == 7) h264_seen |= 1u;
  if (h264_fits && avc == 8) {
    if ((h264_seen & 1u) == 0) h264_out_of_order = true;
    h264_seen |= 2u;
  }
  if (h264_fits && avc >= 1 && avc <= 5 && (h264_seen & 3u) != 3u) h264_out_of_order = true;
  // HEVC, 7.4.2.2 and Table 7-1.
  bool hevc_fits = !forbidden && n >= 2;
  const unsigned type = (b[0] >> 1) & 0x3fu;
  if (hevc_fits) {
    const unsigned layer = ((b[0] & 1u) << 5) | (b[1] >> 3), tid_plus1 = b[1] & 7u;
    const bool reserved = (type >= 10 && type <= 15) || (type >= 22 && type <= 31) || type >= 41;
    // TemporalId 0 for IRAP pictures and the VPS, SPS, EOS and EOB; TSA and STSA (of layer 0) never
    // at 0.
    const bool tid0 =
        (type >= 16 && type <= 23) || type == 32 || type == 33 || type == 36 || type == 37;
    hevc_fits = layer == 0 && tid_plus1 != 0 && !reserved && !(tid0 && tid_plus1 != 1) &&
                !(type >= 2 && type <= 5 && tid_plus1 == 1);
  }
  if (!hevc_fits) ++hevc_misfits;
  if (hevc_fits && type >= 32 && type <= 34) {
    const unsigned needs = type == 32 ? 0u : type == 33 ? 1u : 2u;
    if (needs != 0 && (hevc_seen & needs) == 0) hevc_out_of_order = true;
    hevc_seen |= 1u << (type - 32);
  }
  if (hevc_fits && type <= 21 && (hevc_seen & 7u) != 7u) hevc_out_of_order = true;
}

CodecGuess guess_codec_of(const std::vector<InputUnit>& units) {
  InputGroup g;
  for (const InputUnit& u : units) count_headers(u.nal, &g);
  return guess_codec_of(g);
}

CodecGuess guess_codec_of(const InputGroup& g) {
  CodecGuess out;
  if (g.h264_headers == 0 && g.hevc_headers == 0) return out;
  if (g.hevc_headers == 0 || g.h264_headers == 0) {
    out.codec = g.hevc_headers == 0 ? StreamCodec::kH264 : StreamCodec::kHevc;
    return out;
  }
  const HeaderTally& t = g.tally;
  auto counts = [&]() {
    return std::to_string(t.h264_misfits) + " of " + std::to_string(t.units) +
           " NAL unit headers fit no H.264 stream, " + std::to_string(t.hevc_misfits) +
           " no HEVC stream";
  };
  if (t.h264_misfits != t.hevc_misfits) {
    out.codec = t.h264_misfits < t.hevc_misfits ? StreamCodec::kH264 : StreamCodec::kHevc;
    const size_t fewer = t.h264_misfits < t.hevc_misfits ? t.h264_misfits : t.hevc_misfits;
    const size_t more = t.h264_misfits < t.hevc_misfits ? t.hevc_misfits : t.h264_misfits;
    // Close when the loser's reading leaves few headers unexplained, unless the parameter sets
    // come in the winner's order and not in the loser's.
    const bool h264 = out.codec == StreamCodec::kH264;
    const bool order_agrees = h264 ? !t.h264_out_of_order && t.hevc_out_of_order
                                   : !t.hevc_out_of_order && t.h264_out_of_order;
    out.close = (fewer > 0 || more * 10 < t.units) && !order_agrees;
    out.why = counts();
    return out;
  }
  out.close = true;
  if (t.h264_out_of_order != t.hevc_out_of_order) {
    out.codec = t.h264_out_of_order ? StreamCodec::kHevc : StreamCodec::kH264;
    out.why = counts() + "; the parameter sets come in " +
              (out.codec == StreamCodec::kHevc ? "HEVC's order (VPS, SPS, PPS)"
                                               : "H.264's order (SPS, PPS)");
    return out;
  }
  out.codec = g.h264_headers >= g.hevc_headers ? StreamCodec::kH264 : StreamCodec::kHevc;
  out.why = counts() + "; " + std::to_string(g.h264_headers) + " read as H.264 SPS or PPS, " +
            std::to_string(g.hevc_headers) + " as HEVC VPS, SPS or PPS";
  return out;
}

StreamCodec guess_codec(const std::vector<InputUnit>& units) {
  return guess_codec_of(units).codec;
}

StreamCodec guess_codec(const InputGroup& g) {
  return guess_codec_of(g).codec;
}

}  // namespace vtptool
