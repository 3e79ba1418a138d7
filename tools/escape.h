// Text as it goes into the tool's JSON and SVG output, escaped the one way every command uses.
#ifndef VTPARAMGEN_TOOLS_ESCAPE_H_
#define VTPARAMGEN_TOOLS_ESCAPE_H_

#include <cstdio>
#include <string>

namespace vtptool {

// A JSON string literal: in quotes, with '"' and '\' escaped and control characters as \u00XX.
inline std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char e[8];
      std::snprintf(e, sizeof e, "\\u%04x", c);
      out += e;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// Text for an SVG document, fit for element content and for a quoted attribute value alike:
// '<', '>', '&' and '"' as entities.
inline std::string xml_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '"') {
      out += "&quot;";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_ESCAPE_H_
