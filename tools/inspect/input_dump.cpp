// Hex dumps as the usual tools print them: `xxd`, `hexdump -C`, `od -A x -t x1` (an offset
// column, the bytes, and an ASCII column for the first two; '*' for lines repeated) and
// `xxd -i` (a C array of 0x.. bytes). A dump is told from hex text by its shape: every line
// begins with the offset of its first byte, which is the count of the bytes before it.
#include <string_view>
#include <vector>

#include "inspect/input_detail.h"

namespace vtptool::input_detail {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Hex digits in pairs, separated by white space: appends the bytes; false on anything else.
bool hex_groups(std::string_view s, std::vector<uint8_t>* out) {
  size_t i = 0;
  while (i < s.size()) {
    if (is_space(s[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < s.size() && hex_digit(s[j]) >= 0) ++j;
    if (j == i || (j < s.size() && !is_space(s[j])) || (j - i) % 2 != 0) return false;
    for (size_t k = i; k < j; k += 2) {
      out->push_back(static_cast<uint8_t>(hex_digit(s[k]) * 16 + hex_digit(s[k + 1])));
    }
    i = j;
  }
  return true;
}

// The leading offset of a dump line: `width` digits. False when the line has none.
bool line_offset(std::string_view line, size_t* digits, uint64_t* value) {
  size_t i = 0;
  uint64_t v = 0;
  while (i < line.size() && hex_digit(line[i]) >= 0 && i < 16) {
    v = v * 16 + static_cast<uint64_t>(hex_digit(line[i]));
    ++i;
  }
  *digits = i;
  *value = v;
  return i > 0;
}

// The offset dumps: xxd ("00000010: 0003 0004 ...  ASCII"), hexdump -C ("00000010  00 03 ...
// |ASCII|") and od -A x -t x1 ("000010 00 03 ..."). The two without a colon end with a line of
// the total offset and mark repeated lines with '*'.
DumpForm offset_dump(std::string_view text, std::vector<uint8_t>* bytes, std::string* error) {
  DumpForm form = DumpForm::kNone;
  size_t width = 0, lines = 0;
  bool star = false, ended = false;
  std::vector<uint8_t> previous;  // the last line's bytes, for '*'
  bool ok = true;
  for_each_line(text, [&](std::string_view raw, size_t, size_t number) {
    const std::string_view line = trim(raw);
    if (line.empty()) return true;
    if (ended) return ok = false;
    if (line == "*") {
      if (lines == 0 || form == DumpForm::kXxd || star) return ok = false;
      star = true;
      return true;
    }
    size_t digits = 0;
    uint64_t offset = 0;
    if (!line_offset(line, &digits, &offset)) return ok = false;
    const bool colon = digits < line.size() && line[digits] == ':';
    const DumpForm here = colon ? DumpForm::kXxd : digits == 8 ? DumpForm::kHexdump : DumpForm::kOd;
    if (lines == 0) {
      // od -A x prints six digits, xxd and hexdump eight: plain hex never begins with such a
      // run followed by a separator and pairs.
      if (digits < 6 || (!colon && (digits == line.size() || !is_space(line[digits])))) {
        return ok = false;
      }
      form = here;
      width = digits;
    } else if (digits != width || (form == DumpForm::kXxd) != colon) {
      return ok = false;
    }
    std::string_view body = line.substr(digits + (colon ? 1 : 0));
    if (form == DumpForm::kXxd) {
      // The hex columns end where two spaces begin the ASCII column.
      const size_t ascii = body.find("  ", 1);
      if (ascii != std::string_view::npos) body = body.substr(0, ascii);
    } else {
      const size_t ascii = body.find_first_of("|>");
      if (ascii != std::string_view::npos) body = body.substr(0, ascii);
    }
    if (star) {
      // Lines equal to the one before '*' up to this offset.
      if (previous.empty() || offset < bytes->size() ||
          (offset - bytes->size()) % previous.size() != 0) {
        *error = "line " + std::to_string(number) + ": offset after '*' is not a whole line on";
        return ok = false;
      }
      while (bytes->size() < offset && bytes->size() <= kMaxInputBytes) {
        bytes->insert(bytes->end(), previous.begin(), previous.end());
      }
      star = false;
    }
    if (lines > 0 && offset != bytes->size()) {
      *error = "line " + std::to_string(number) + ": offset " +
               std::string(line.substr(0, digits)) + " where " + std::to_string(bytes->size()) +
               " bytes came before";
      return ok = false;
    }
    const size_t before = bytes->size();
    if (!hex_groups(body, bytes)) return ok = false;
    if (bytes->size() == before) {
      // The total offset line (hexdump, od) ends the dump.
      if (form == DumpForm::kXxd || lines == 0) return ok = false;
      ended = true;
    }
    previous.assign(bytes->begin() + static_cast<std::ptrdiff_t>(before), bytes->end());
    ++lines;
    return bytes->size() <= kMaxInputBytes;
  });
  if (!error->empty()) return form;
  if (!ok || lines == 0 || bytes->empty() || star) {
    bytes->clear();
    return DumpForm::kNone;
  }
  return form;
}

// xxd -i: "unsigned char name[] = { 0x00, 0x01, ... };" with its length line, or (from standard
// input) the bare lines of 0x.. bytes, each followed by a comma but the last.
DumpForm c_array(std::string_view text, std::vector<uint8_t>* bytes) {
  std::string_view body = text;
  const size_t open = text.find('{');
  if (open != std::string_view::npos) {
    const size_t close = text.find('}', open);
    const std::string_view head = text.substr(0, open);
    if (close == std::string_view::npos || head.find('[') == std::string_view::npos ||
        head.find('=') == std::string_view::npos) {
      return DumpForm::kNone;
    }
    body = text.substr(open + 1, close - open - 1);
  }
  size_t i = 0;
  while (i < body.size()) {
    if (is_space(body[i]) || body[i] == ',') {
      ++i;
      continue;
    }
    if (body[i] != '0' || i + 3 >= body.size() || (body[i + 1] | 0x20) != 'x') {
      bytes->clear();
      return DumpForm::kNone;
    }
    const int hi = hex_digit(body[i + 2]), lo = hex_digit(body[i + 3]);
    if (hi < 0 || lo < 0 || (i + 4 < body.size() && hex_digit(body[i + 4]) >= 0)) {
      bytes->clear();
      return DumpForm::kNone;
    }
    bytes->push_back(static_cast<uint8_t>(hi * 16 + lo));
    i += 4;
  }
  if (bytes->empty()) return DumpForm::kNone;
  return DumpForm::kCArray;
}

}  // namespace

const char* dump_form_name(DumpForm f) {
  switch (f) {
    case DumpForm::kXxd:
      return "xxd";
    case DumpForm::kHexdump:
      return "hexdump";
    case DumpForm::kOd:
      return "od";
    case DumpForm::kCArray:  // hex text, as 0x.. bytes have always been read
    case DumpForm::kNone:
      break;
  }
  return "hex";
}

DumpForm read_dump(std::string_view text, std::vector<uint8_t>* bytes, std::string* error) {
  bytes->clear();
  error->clear();
  const DumpForm f = offset_dump(text, bytes, error);
  if (f != DumpForm::kNone || !error->empty()) return f;
  return c_array(text, bytes);
}

}  // namespace vtptool::input_detail
