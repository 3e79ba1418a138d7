// Property store of the host stand-in, read without locks as the platform's property area is.
//
// The whole store is one immutable snapshot: the entries and a hash index over their names. A
// reader protects the current snapshot (host_hazard.h), finds the name by its hash (one string
// comparison, on the entry whose hash matches) and copies the value out. A setter copies the
// snapshot with its change, publishes the copy with one atomic exchange and, after releasing the
// setters' mutex, frees the old one once no reader still looks at it; readers never wait.
//
// Values are held as the platform's property service accepts them: at most 91 bytes, valid
// UTF-8, no NUL. A value the service would refuse is refused here too, never cut.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host_hazard.h"
#include "vtparamgen_host.h"

namespace {

using Policy = vtpg_host::StdPolicy;

constexpr size_t kValueMaxBytes = VTPARAMGEN_PROP_VALUE_MAX - 1;

// A hash of the name from its length and three of its 8-byte words (the first, the middle and
// the last; names differ mostly at their ends). Equal hashes are confirmed by comparing names.
uint64_t name_hash(const char* name, size_t* length) {
  const size_t n = std::strlen(name);
  *length = n;
  uint64_t first = 0, middle = 0, last = 0;
  if (n >= 8) {
    std::memcpy(&first, name, 8);
    std::memcpy(&middle, name + n / 2 - 4, 8);
    std::memcpy(&last, name + n - 8, 8);
  } else {
    for (size_t i = 0; i < n; ++i)
      first |= uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
  }
  uint64_t h = (first ^ 0x9E3779B97F4A7C15u ^ n) * 0xff51afd7ed558ccdu;
  h = (h ^ (middle + (last << 1 | last >> 63))) * 0xc4ceb9fe1a85ec53u;
  return h ^ (h >> 29) ^ last;
}

struct Entry {
  uint64_t hash;
  std::string name;
  char value[VTPARAMGEN_PROP_VALUE_MAX];
  size_t length;
};

class Snapshot {
 public:
  explicit Snapshot(std::vector<Entry> entries) : entries_(std::move(entries)) {
    size_t slots = 8;
    while (slots < 2 * entries_.size()) slots *= 2;
    index_.assign(slots, 0);
    mask_ = slots - 1;
    for (size_t i = 0; i < entries_.size(); ++i) {
      size_t at = static_cast<size_t>(entries_[i].hash) & mask_;
      while (index_[at] != 0) at = (at + 1) & mask_;
      index_[at] = static_cast<uint32_t>(i + 1);
    }
  }

  const Entry* find(const char* name, size_t length, uint64_t hash) const {
    for (size_t at = static_cast<size_t>(hash) & mask_;; at = (at + 1) & mask_) {
      const uint32_t i = index_[at];
      if (i == 0) return nullptr;
      const Entry& e = entries_[i - 1];
      if (e.hash == hash && e.name.size() == length &&
          std::memcmp(e.name.data(), name, length) == 0)
        return &e;
    }
  }

  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  std::vector<uint32_t> index_;  // 0: free; otherwise entry number + 1
  size_t mask_;
};

struct PropertyHook : vtpg_host::Counted<Policy> {
  PropertyHook(vtparamgen_host_property_hook f, void* c) : fn(f), ctx(c) {}
  vtparamgen_host_property_hook fn;
  void* ctx;
};

// Published objects. Constant-initialised, so a read costs no guard; the snapshot is null only
// until the first use seeds it.
std::atomic<const Snapshot*> g_snapshot{nullptr};
std::atomic<const PropertyHook*> g_hook{nullptr};

std::mutex& writer_mutex() {
  static std::mutex* const m = new std::mutex;
  return *m;
}

// RFC 3629 UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(const char* text, size_t length) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + length;
  while (p < end) {
    const unsigned c = *p++;
    if (c < 0x80) continue;
    int more;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (end - p < more) return false;
    if (*p < lo || *p > hi) return false;
    ++p;
    for (int i = 1; i < more; ++i, ++p) {
      if (*p < 0x80 || *p > 0xBF) return false;
    }
  }
  return true;
}

// What the platform's property service takes as a value: at most 91 bytes of UTF-8, no NUL.
bool acceptable_value(const char* value, size_t length) {
  return length <= kValueMaxBytes && std::memchr(value, '\0', length) == nullptr &&
         valid_utf8(value, length);
}

Entry make_entry(std::string name, const char* value, size_t length) {
  Entry e;
  size_t n;
  e.hash = name_hash(name.c_str(), &n);
  e.name = std::move(name);
  std::memcpy(e.value, value, length);
  e.value[length] = '\0';
  e.length = length;
  return e;
}

using Change = std::vector<std::pair<std::string, std::string>>;

// A snapshot that a setter replaced, freed once no reader holds it. Declared before the setter
// takes the writer mutex, so that it waits for readers only after the mutex is released.
struct Replaced {
  const Snapshot* old = nullptr;
  Replaced() = default;
  Replaced(const Replaced&) = delete;
  Replaced& operator=(const Replaced&) = delete;
  ~Replaced() { vtpg_host::retire(old); }
};

// Publishes `entries` as the store; the snapshot it replaces goes to `replaced`. Called with the
// writer mutex held.
void publish(std::vector<Entry> entries, Replaced* replaced) {
  replaced->old = g_snapshot.exchange(new Snapshot(std::move(entries)), std::memory_order_acq_rel);
}

std::vector<Entry> current_entries() {
  const Snapshot* s = g_snapshot.load(std::memory_order_acquire);  // stable: writers are locked
  return s ? s->entries() : std::vector<Entry>();
}

// The snapshot's entries with every (name, value) of `change` set. Called with the writer mutex.
void apply_change(const Change& change, Replaced* replaced) {
  std::vector<Entry> entries = current_entries();
  for (const auto& kv : change) {
    bool found = false;
    for (Entry& e : entries) {
      if (e.name == kv.first) {
        e = make_entry(kv.first, kv.second.data(), kv.second.size());
        found = true;
        break;
      }
    }
    if (!found) entries.push_back(make_entry(kv.first, kv.second.data(), kv.second.size()));
  }
  publish(std::move(entries), replaced);
}

// --- Property files ---------------------------------------------------------------------------

constexpr size_t kFileMaxBytes = 1u << 20;
constexpr int kReadAttempts = 5;

bool same_file_state(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

void pause_briefly() {
  const struct timespec ts = {0, 5 * 1000 * 1000};
  nanosleep(&ts, nullptr);
}

// A file that ends inside a line may be one a writer is still writing: it is taken only once it
// has stayed unchanged for kQuietNs since its last modification.
constexpr int64_t kQuietNs = 1000 * 1000 * 1000;

void wait_until_quiet(const struct stat& st) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t age = (int64_t{now.tv_sec} - int64_t{st.st_mtim.tv_sec}) * 1000000000 +
                      (int64_t{now.tv_nsec} - int64_t{st.st_mtim.tv_nsec});
  if (age >= kQuietNs) return;
  const int64_t wait = kQuietNs - (age < 0 ? 0 : age);
  const struct timespec ts = {static_cast<time_t>(wait / 1000000000),
                              static_cast<long>(wait % 1000000000)};
  nanosleep(&ts, nullptr);
}

enum class ReadResult { kOk, kCannotOpen, kNotRegular, kTooLarge, kUnstable };

// Reads the whole of a regular file in one consistent state: opened without blocking (a FIFO or
// a device is refused, not waited on), at most kFileMaxBytes, and read again when its size, its
// times or its identity changed while it was read, or when it ends inside a line and changes
// before it has been left alone for a second (a writer still at work). After kReadAttempts
// unstable reads it is refused. (A writer that stops at the end of a line, or rewrites the file
// in place at the same size within one clock tick, cannot be told from a finished one: write
// the file elsewhere and rename it into place.)
ReadResult read_whole_file(const char* path, std::string* out) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return ReadResult::kCannotOpen;
  ReadResult result = ReadResult::kUnstable;
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    struct stat before;
    if (fstat(fd, &before) != 0) {
      result = ReadResult::kCannotOpen;
      break;
    }
    if (!S_ISREG(before.st_mode)) {
      result = ReadResult::kNotRegular;
      break;
    }
    if (before.st_size < 0 || static_cast<uint64_t>(before.st_size) > kFileMaxBytes) {
      result = ReadResult::kTooLarge;
      break;
    }
    // One byte more than the file holds: reading it shows that the file grew meanwhile.
    std::string bytes(static_cast<size_t>(before.st_size) + 1, '\0');
    size_t got = 0;
    bool failed = false;
    while (got < bytes.size()) {
      const ssize_t n = ::pread(fd, &bytes[got], bytes.size() - got, static_cast<off_t>(got));
      if (n < 0) {
        failed = true;
        break;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    if (failed) {
      result = ReadResult::kCannotOpen;
      break;
    }
    bytes.resize(got);
    struct stat after;
    bool stable = fstat(fd, &after) == 0 && same_file_state(before, after) &&
                  got == static_cast<size_t>(before.st_size);
    if (stable && !bytes.empty() && bytes.back() != '\n') {
      wait_until_quiet(before);
      stable = fstat(fd, &after) == 0 && same_file_state(before, after);
    }
    if (stable) {
      *out = std::move(bytes);
      result = ReadResult::kOk;
      break;
    }
    pause_briefly();
  }
  ::close(fd);
  return result;
}

std::string trim(const std::string& s) {
  const char* ws = " \t\r\n";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return std::string();
  const size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// Parses name=value lines. On a malformed line or a value the platform would refuse, returns
// false with the reason and the line number in `why`.
bool parse_lines(const std::string& text, Change* out, std::string* why) {
  size_t line_no = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    if (line.find('\0') != std::string::npos) {
      *why = "line " + std::to_string(line_no) + " holds a NUL byte";
      return false;
    }
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    const size_t eq = t.find('=');
    if (eq == std::string::npos) {
      *why = "line " + std::to_string(line_no) + " is not name=value";
      return false;
    }
    std::string name = trim(t.substr(0, eq));
    if (name.empty()) {
      *why = "line " + std::to_string(line_no) + " has no name";
      return false;
    }
    std::string value = trim(t.substr(eq + 1));
    if (value.size() > kValueMaxBytes) {
      *why = "line " + std::to_string(line_no) + ": the value of " + name + " is longer than " +
             std::to_string(kValueMaxBytes) + " bytes";
      return false;
    }
    if (!valid_utf8(value.data(), value.size())) {
      *why = "line " + std::to_string(line_no) + ": the value of " + name + " is not UTF-8";
      return false;
    }
    out->emplace_back(std::move(name), std::move(value));
  }
  return true;
}

// Reads and parses a property file; on failure writes why to stderr and returns false.
bool load(const char* path, Change* change) {
  std::string text;
  switch (read_whole_file(path, &text)) {
    case ReadResult::kOk:
      break;
    case ReadResult::kCannotOpen:
      std::fprintf(stderr, "vtparamgen_host: cannot read properties from %s\n", path);
      return false;
    case ReadResult::kNotRegular:
      std::fprintf(stderr, "vtparamgen_host: %s is not a regular file; properties not loaded\n",
                   path);
      return false;
    case ReadResult::kTooLarge:
      std::fprintf(stderr, "vtparamgen_host: %s is larger than %zu bytes; properties not loaded\n",
                   path, kFileMaxBytes);
      return false;
    case ReadResult::kUnstable:
      std::fprintf(stderr,
                   "vtparamgen_host: %s kept changing while it was read; properties not loaded\n",
                   path);
      return false;
  }
  std::string why;
  if (!parse_lines(text, change, &why)) {
    std::fprintf(stderr, "vtparamgen_host: %s: %s; properties not loaded\n", path, why.c_str());
    return false;
  }
  return true;
}

// The first use publishes the store, seeded from VTPARAMGEN_PROPERTY_FILE when it is set.
void seed_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    Replaced nothing;  // the first snapshot replaces none
    std::lock_guard<std::mutex> lock(writer_mutex());
    Change change;
    if (const char* path = std::getenv("VTPARAMGEN_PROPERTY_FILE")) {
      if (!load(path, &change)) change.clear();
    }
    apply_change(change, &nothing);
  });
}

const Snapshot* protect_snapshot(vtpg_host::Slot<Policy>& slot) {
  const Snapshot* s = vtpg_host::protect<Policy>(g_snapshot, slot);
  if (s != nullptr) return s;
  seed_once();  // nothing published yet: the slot is still empty
  return vtpg_host::protect<Policy>(g_snapshot, slot);
}

}  // namespace

extern "C" int __system_property_get(const char* name, char* value) {
  size_t length;
  const uint64_t hash = name_hash(name, &length);
  const vtpg_host::ThisThread self;
  const Snapshot* s = protect_snapshot(self.slot());
  const Entry* e = s->find(name, length, hash);
  int n = 0;
  if (e != nullptr) {
    std::memcpy(value, e->value, e->length + 1);
    n = static_cast<int>(e->length);
  } else {
    value[0] = '\0';
  }
  vtpg_host::unprotect<Policy>(self.slot());

  if (g_hook.load(std::memory_order_relaxed) != nullptr) {
    const vtpg_host::HookCall<PropertyHook> hook(g_hook, self);
    if (hook) hook->fn(name, e != nullptr ? value : nullptr, hook->ctx);
  }
  return n;
}

extern "C" int vtparamgen_host_property_set(const char* name, const char* value) {
  if (name == nullptr || name[0] == '\0') return -1;
  const char* v = value != nullptr ? value : "";
  const size_t length = strnlen(v, kValueMaxBytes + 1);
  if (!acceptable_value(v, length)) return -1;
  seed_once();
  Replaced replaced;
  std::lock_guard<std::mutex> lock(writer_mutex());
  apply_change({{name, std::string(v, length)}}, &replaced);
  return 0;
}

extern "C" int vtparamgen_host_property_unset(const char* name) {
  if (name == nullptr || name[0] == '\0') return -1;
  seed_once();
  Replaced replaced;
  std::lock_guard<std::mutex> lock(writer_mutex());
  std::vector<Entry> entries = current_entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].name == name) {
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
      publish(std::move(entries), &replaced);
      break;
    }
  }
  return 0;
}

extern "C" void vtparamgen_host_property_clear(void) {
  seed_once();
  Replaced replaced;
  std::lock_guard<std::mutex> lock(writer_mutex());
  publish({}, &replaced);
}

extern "C" int vtparamgen_host_property_load_file(const char* path) {
  if (path == nullptr) return -1;
  Change change;
  if (!load(path, &change)) return -1;
  seed_once();
  Replaced replaced;
  std::lock_guard<std::mutex> lock(writer_mutex());
  apply_change(change,
               &replaced);  // one snapshot: readers see all of the file's properties or none
  return static_cast<int>(change.size());
}

extern "C" void vtparamgen_host_set_property_hook(vtparamgen_host_property_hook hook, void* ctx) {
  vtpg_host::replace_hook(g_hook, hook != nullptr ? new PropertyHook(hook, ctx) : nullptr);
}
