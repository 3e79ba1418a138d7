#include "common/numbers.h"

#include "common/commands.h"
#include "common/escape.h"

namespace vtptool {
namespace {

bool decimal_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<uint32_t> parse_number(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const size_t from = hex ? 2 : 0;
  if (text.size() <= from) return std::nullopt;
  uint64_t v = 0;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a') + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A') + 10;
    } else {
      return std::nullopt;
    }
    v = v * (hex ? 16u : 10u) + d;
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

uint32_t number_option(const std::string& option, const std::string& text,
                       const std::string& what) {
  const auto v = parse_number(text);
  if (!v) {
    throw UsageError{option + ": expected " + what + " (" + kNumberForm + "), got " + quoted(text)};
  }
  return *v;
}

std::optional<Size> parse_size(const std::string& text) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return std::nullopt;
  const std::string w = text.substr(0, x), h = text.substr(x + 1);
  if (!decimal_digits(w) || !decimal_digits(h)) return std::nullopt;
  const auto pw = parse_number(w), ph = parse_number(h);
  if (!pw || !ph) return std::nullopt;
  return Size{*pw, *ph};
}

Size size_option(const std::string& option, const std::string& text) {
  const auto s = parse_size(text);
  if (!s) {
    throw UsageError{option + ": expected WxH, two decimal numbers up to 4294967295, got " +
                     quoted(text)};
  }
  return *s;
}

std::string size_text(Size s) {
  return std::to_string(s.width) + "x" + std::to_string(s.height);
}

}  // namespace vtptool
