// Property store of the host stand-in: a process-wide map guarded by a mutex, seeded once from
// the file named by VTPARAMGEN_PROPERTY_FILE.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vtparamgen_host.h"

namespace {

constexpr size_t kValueMaxChars = VTPARAMGEN_PROP_VALUE_MAX - 1;

struct Store {
  std::mutex mutex;
  std::map<std::string, std::string, std::less<>> values;
  vtparamgen_host_property_hook hook = nullptr;
  void* hook_ctx = nullptr;
};

std::string trim(const std::string& s) {
  const char* ws = " \t\r\n";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return std::string();
  const size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// Parses name=value lines; false when the file cannot be read or a line is malformed.
bool parse_file(const char* path, std::vector<std::pair<std::string, std::string>>* out) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    const size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    std::string name = trim(t.substr(0, eq));
    if (name.empty()) return false;
    std::string value = trim(t.substr(eq + 1));
    if (value.size() > kValueMaxChars) value.resize(kValueMaxChars);
    out->emplace_back(std::move(name), std::move(value));
  }
  return !in.bad();
}

Store& store() {
  static Store* const s = [] {
    Store* st = new Store;
    if (const char* path = std::getenv("VTPARAMGEN_PROPERTY_FILE")) {
      std::vector<std::pair<std::string, std::string>> lines;
      if (parse_file(path, &lines)) {
        for (auto& kv : lines) st->values[kv.first] = kv.second;
      } else {
        std::fprintf(stderr, "vtparamgen_host: cannot read properties from %s\n", path);
      }
    }
    return st;
  }();
  return *s;
}

}  // namespace

extern "C" int __system_property_get(const char* name, char* value) {
  Store& s = store();
  vtparamgen_host_property_hook hook;
  void* ctx;
  int len = 0;
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    hook = s.hook;
    ctx = s.hook_ctx;
    const auto it = s.values.find(name);
    if (it != s.values.end()) {
      found = true;
      len = static_cast<int>(it->second.size());
      std::memcpy(value, it->second.c_str(), it->second.size() + 1);
    }
  }
  if (!found) value[0] = '\0';
  if (hook) hook(name, found ? value : nullptr, ctx);
  return len;
}

extern "C" int vtparamgen_host_property_set(const char* name, const char* value) {
  if (name == nullptr || name[0] == '\0') return -1;
  std::string v = value ? value : "";
  if (v.size() > kValueMaxChars) v.resize(kValueMaxChars);
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.values[name] = std::move(v);
  return 0;
}

extern "C" int vtparamgen_host_property_unset(const char* name) {
  if (name == nullptr || name[0] == '\0') return -1;
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  const auto it = s.values.find(name);
  if (it != s.values.end()) s.values.erase(it);
  return 0;
}

extern "C" void vtparamgen_host_property_clear(void) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.values.clear();
}

extern "C" int vtparamgen_host_property_load_file(const char* path) {
  if (path == nullptr) return -1;
  std::vector<std::pair<std::string, std::string>> lines;
  if (!parse_file(path, &lines)) return -1;
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto& kv : lines) s.values[kv.first] = kv.second;
  return static_cast<int>(lines.size());
}

extern "C" void vtparamgen_host_set_property_hook(vtparamgen_host_property_hook hook, void* ctx) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.hook = hook;
  s.hook_ctx = ctx;
}
