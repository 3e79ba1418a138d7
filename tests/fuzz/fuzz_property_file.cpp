// The property file loader on arbitrary bytes (NUL and invalid UTF-8 included): it takes the
// file's name=value lines whole or refuses the file and sets nothing, and every value it takes
// reads back exactly and is one the property service would hold, under a name it would hold.
#include <map>
#include <string>

#include "fuzz_support.h"

namespace {

std::string g_path;

std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF.
bool utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n;
    uint32_t cp, least;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1, cp = c & 0x1Fu, least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2, cp = c & 0x0Fu, least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3, cp = c & 0x07u, least = 0x10000;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3Fu);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// What a file of these bytes must give: its properties, or false for a refused file.
bool expected(const std::string& text, std::map<std::string, std::string>* out, int* lines) {
  *lines = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.find('\0') != std::string::npos) return false;
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    const size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    const std::string name = trim(t.substr(0, eq)), value = trim(t.substr(eq + 1));
    if (name.empty() || name.size() > VTPARAMGEN_PROP_NAME_MAX || value.size() > 91 ||
        !utf8(value)) {
      return false;
    }
    for (const char c : name) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;  // a control byte
    }
    (*out)[name] = value;
    ++*lines;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_path = fuzz_temp_path("props");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // (A file ending inside a line is taken only after a pause that shows no writer at work: the
  // unit tests cover that; here every file ends its last line.)
  if (!text.empty() && text.back() != '\n') text += '\n';
  FILE* f = std::fopen(g_path.c_str(), "wb");
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(std::fwrite(text.data(), 1, text.size(), f) == text.size());
  std::fclose(f);

  vtparamgen_host_property_clear();
  FUZZ_CHECK(vtparamgen_host_property_set("fuzz.sentinel", "kept") == 0);
  std::map<std::string, std::string> want;
  int lines = 0;
  const bool ok = expected(text, &want, &lines);
  if (!ok) want.clear();
  FILE* saved = stderr;  // the loader reports a refusal on stderr: not wanted a million times
  stderr = std::fopen("/dev/null", "w");
  const int n = vtparamgen_host_property_load_file(g_path.c_str());
  std::fclose(stderr);
  stderr = saved;
  FUZZ_CHECK(n == (ok ? lines : -1));
  char value[VTPARAMGEN_PROP_VALUE_MAX];
  if (want.count("fuzz.sentinel") == 0) {
    FUZZ_CHECK(__system_property_get("fuzz.sentinel", value) == 4);  // a refused file sets nothing
    FUZZ_CHECK(std::strcmp(value, "kept") == 0);
  }
  for (const auto& kv : want) {
    std::memset(value, 'Q', sizeof value);
    const int len = __system_property_get(kv.first.c_str(), value);
    FUZZ_CHECK(len == static_cast<int>(kv.second.size()) && value == kv.second);
  }
  return 0;
}
