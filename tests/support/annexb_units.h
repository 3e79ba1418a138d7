// The NAL units of an Annex B byte stream (B.2) as the tool's tests take streams apart and put
// them together again: each unit from its header on, without its start code or the zero bytes
// before the next.
#ifndef VTPARAMGEN_TESTS_SUPPORT_ANNEXB_UNITS_H_
#define VTPARAMGEN_TESTS_SUPPORT_ANNEXB_UNITS_H_

#include <string>
#include <vector>

namespace vtptest {

inline std::vector<std::string> split_units(const std::string& stream) {
  std::vector<std::string> out;
  const std::string start("\0\0\1", 3);
  size_t i = stream.find(start);
  while (i != std::string::npos) {
    const size_t begin = i + 3;
    const size_t next = stream.find(start, begin);
    size_t end = next == std::string::npos ? stream.size() : next;
    while (end > begin && stream[end - 1] == '\0') --end;
    out.push_back(stream.substr(begin, end - begin));
    i = next;
  }
  return out;
}

// Each unit after a four-byte start code.
inline std::string join_units(const std::vector<std::string>& units) {
  std::string s;
  for (const std::string& n : units) s += std::string("\0\0\0\1", 4) + n;
  return s;
}

}  // namespace vtptest

#endif  // VTPARAMGEN_TESTS_SUPPORT_ANNEXB_UNITS_H_
