// Text from outside (file names, option values, input lines) as it goes into the tool's JSON, its
// SVG and its messages: escaped the one way every command uses, so that any byte string gives a
// valid document and no terminal control sequence reaches the screen.
#ifndef VTPARAMGEN_TOOLS_COMMON_ESCAPE_H_
#define VTPARAMGEN_TOOLS_COMMON_ESCAPE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vtptool {

// The length (1 to 4) of the RFC 3629 UTF-8 sequence at s[i], with its code point in *cp; 0 for
// a byte that begins no valid sequence (a stray continuation byte, an overlong form, a
// surrogate, a code point above U+10FFFF, or a sequence cut short).
inline size_t utf8_sequence(const std::string& s, size_t i, uint32_t* cp) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  size_t more;
  uint32_t v, least;
  if (c >= 0xC2 && c <= 0xDF) {
    more = 1, v = c & 0x1Fu, least = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    more = 2, v = c & 0x0Fu, least = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    more = 3, v = c & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - i <= more) return 0;
  for (size_t k = 1; k <= more; ++k) {
    const auto d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    v = v << 6 | (d & 0x3Fu);
  }
  if (v < least || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return more + 1;
}

// "\xHH" for one byte.
inline std::string byte_escape(unsigned char c) {
  char e[5];
  std::snprintf(e, sizeof e, "\\x%02x", c);
  return e;
}

// A JSON string literal: in quotes, '"' and '\' escaped, control characters as \u00XX, and each
// byte that is not part of valid UTF-8 as the text \xHH (a JSON document is UTF-8 throughout).
inline std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    const size_t n = utf8_sequence(s, i, &cp);
    if (n == 0) {
      out += "\\" + byte_escape(static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp < 0x20) {
      char e[8];
      std::snprintf(e, sizeof e, "\\u%04x", static_cast<unsigned>(cp));
      out += e;
    } else {
      out.append(s, i, n);
    }
    i += n;
  }
  return out + "\"";
}

// Text for an SVG document, fit for element content and for a quoted attribute value alike:
// '<', '>', '&' and '"' as entities; each byte that is not part of valid UTF-8, and each
// character XML 1.0 does not allow at all (control characters other than tab, line feed and
// carriage return; U+FFFE, U+FFFF), as the text \xHH of its bytes.
inline std::string xml_escape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    const size_t n = utf8_sequence(s, i, &cp);
    const bool allowed = n != 0 && (cp >= 0x20 || cp == '\t' || cp == '\n' || cp == '\r') &&
                         cp != 0xFFFE && cp != 0xFFFF;
    if (!allowed) {
      for (size_t k = 0; k < (n == 0 ? 1 : n); ++k) {
        out += byte_escape(static_cast<unsigned char>(s[i + k]));
      }
      i += n == 0 ? 1 : n;
      continue;
    }
    if (cp == '<') {
      out += "&lt;";
    } else if (cp == '>') {
      out += "&gt;";
    } else if (cp == '&') {
      out += "&amp;";
    } else if (cp == '"') {
      out += "&quot;";
    } else {
      out.append(s, i, n);
    }
    i += n;
  }
  return out;
}

// How much of an outside text a message echoes.
inline constexpr size_t kShownBytes = 80;

// Outside text as a message shows it: at most `cap` bytes of it, then "..." when there was
// more; control characters (C0, DEL and C1) and bytes that are not part of valid UTF-8 as \xHH,
// so that no escape sequence reaches a terminal. Text without such bytes is shown as it is.
inline std::string shown(const std::string& s, size_t cap = kShownBytes) {
  std::string out;
  size_t i = 0;
  while (i < s.size() && i < cap) {
    uint32_t cp = 0;
    const size_t n = utf8_sequence(s, i, &cp);
    if (n == 0 || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      for (size_t k = 0; k < (n == 0 ? 1 : n); ++k) {
        out += byte_escape(static_cast<unsigned char>(s[i + k]));
      }
      i += n == 0 ? 1 : n;
      continue;
    }
    out.append(s, i, n);
    i += n;
  }
  if (i < s.size()) out += "...";
  return out;
}

// shown() in single quotes: "got 'x'".
inline std::string quoted(const std::string& s, size_t cap = kShownBytes) {
  return "'" + shown(s, cap) + "'";
}

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_COMMON_ESCAPE_H_
