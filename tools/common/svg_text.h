// Text lines of the tool's plots that fit their width. The plots' text is sans-serif; at most
// about 0.6 em per character for the letters, digits and punctuation the titles use, so a line of
// `font_px` text fits `width_px` with width_px / (0.6 * font_px) characters.
#ifndef VTPARAMGEN_TOOLS_COMMON_SVG_TEXT_H_
#define VTPARAMGEN_TOOLS_COMMON_SVG_TEXT_H_

#include <cstddef>
#include <string>
#include <vector>

namespace vtptool {

inline constexpr double kCharEm = 0.6;

inline size_t chars_that_fit(double width_px, double font_px) {
  return static_cast<size_t>(width_px / (kCharEm * font_px));
}

// Code points of UTF-8 text (continuation bytes not counted).
inline size_t text_chars(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// `text` (UTF-8, as shown() gives it) in lines of at most `max_chars` characters: broken after a
// ", " or "; " where one is near enough, else at a space, else inside a word (between whole
// characters). Leading spaces of a continued line are dropped.
inline std::vector<std::string> fit_lines(const std::string& text, size_t max_chars) {
  std::vector<std::string> lines;
  std::string rest = text;
  if (max_chars < 8) max_chars = 8;
  while (text_chars(rest) > max_chars) {
    // The byte offset just after `max_chars` characters.
    size_t end = 0, chars = 0;
    while (end < rest.size() && chars < max_chars) {
      ++end;
      while (end < rest.size() && (static_cast<unsigned char>(rest[end]) & 0xC0) == 0x80) ++end;
      ++chars;
    }
    size_t cut = std::string::npos;
    for (const char* sep : {", ", "; "}) {
      const size_t at = rest.rfind(sep, end - 1);
      if (at != std::string::npos && at + 1 > end / 2 && (cut == std::string::npos || at > cut)) {
        cut = at + 1;  // keep the comma on this line
      }
    }
    if (cut == std::string::npos) {
      const size_t space = rest.rfind(' ', end - 1);
      cut = space != std::string::npos && space > end / 2 ? space : end;
    }
    lines.push_back(rest.substr(0, cut));
    rest = rest.substr(cut);
    while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  }
  if (!rest.empty() || lines.empty()) lines.push_back(rest);
  return lines;
}

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_COMMON_SVG_TEXT_H_
