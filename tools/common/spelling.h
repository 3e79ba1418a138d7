// The closest of some known names to a misspelt one, for "did you mean ...?".
#ifndef VTPARAMGEN_TOOLS_COMMON_SPELLING_H_
#define VTPARAMGEN_TOOLS_COMMON_SPELLING_H_

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace vtptool {

// Levenshtein distance, case-insensitive.
inline size_t edit_distance(const std::string& a, const std::string& b) {
  auto same = [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  };
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

// The known name within `within` edits of `name` (the nearest, the first of equals), or "".
inline std::string closest(const std::string& name, const std::vector<std::string>& known,
                           size_t within) {
  std::string best;
  size_t best_d = within + 1;
  for (const std::string& k : known) {
    const size_t d = edit_distance(name, k);
    if (d < best_d) {
      best_d = d;
      best = k;
    }
  }
  return best;
}

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_COMMON_SPELLING_H_
