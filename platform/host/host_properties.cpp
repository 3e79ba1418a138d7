// Property store of the host stand-in, read without locks as the platform's property area is.
//
// The whole store is one immutable snapshot: the entries and a hash index over their names. A
// reader protects the current snapshot (host_hazard.h), finds the name by its hash (one string
// comparison, on the entry whose hash matches) and copies the value out. A setter copies the
// snapshot with its change, publishes the copy with one atomic exchange and, after releasing the
// setters' mutex, frees the old one once no reader still looks at it; readers never wait.
//
// Values are held as the platform's property service accepts them: at most 91 bytes, valid
// UTF-8, no NUL. A value the service would refuse is refused here too, never cut. Names are of
// 1 to 255 bytes without control bytes (vtparamgen_host.h says why 255).
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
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
#include <unordered_map>
#include <utility>
#include <vector>

#include "host_hazard.h"
#include "vtparamgen_host.h"

namespace {

using Policy = vtpg_host::StdPolicy;

constexpr size_t kValueMaxBytes = VTPARAMGEN_PROP_VALUE_MAX - 1;
constexpr size_t kNameMaxBytes = VTPARAMGEN_PROP_NAME_MAX;

// A hash of every byte of the name and its length: names that agree in most of their bytes
// (a family of properties that differ in one word) still spread over the index. Each 16 bytes
// of the name give one product: two 8-byte words (one mixed with a constant of the chunk's
// position, the other with the length) multiplied into 128 bits, whose halves are folded
// together so that every bit of both words reaches the low bits the index uses; the products
// are summed with exclusive or. They do not wait for one another, so a name of a few chunks
// costs about one multiply. The last chunk is the name's last 16 bytes, which may overlap the
// chunk before (the length is in every product, so an overlap cannot make two names alike).
// Equal hashes are confirmed by comparing names.
uint64_t fold_multiply(uint64_t a, uint64_t b) {
#if defined(__SIZEOF_INT128__)
  __extension__ typedef unsigned __int128 Product;  // GCC's and Clang's, on 64-bit targets
  const Product p = static_cast<Product>(a) * b;
  return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
#else
  // The same product from 32-bit halves (32-bit targets).
  const uint64_t a_lo = a & 0xffffffffu, a_hi = a >> 32, b_lo = b & 0xffffffffu, b_hi = b >> 32;
  const uint64_t ll = a_lo * b_lo, lh = a_lo * b_hi, hl = a_hi * b_lo, hh = a_hi * b_hi;
  const uint64_t mid = (ll >> 32) + (lh & 0xffffffffu) + (hl & 0xffffffffu);
  const uint64_t lo = mid << 32 | (ll & 0xffffffffu);
  const uint64_t hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
  return lo ^ hi;
#endif
}

uint64_t word_at(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

uint32_t half_at(const char* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

uint64_t name_hash(const char* name, size_t* length) {
  const size_t n = std::strlen(name);
  *length = n;
  constexpr uint64_t kLength = 0x9E3779B97F4A7C15u, kFirst = 0xC2B2AE3D27D4EB4Fu,
                     kStep = 0xff51afd7ed558ccdu;
  const uint64_t with_length = kLength ^ n;
  if (n <= 16) {
    uint64_t a = 0, b = 0;
    if (n >= 8) {
      a = word_at(name);
      b = word_at(name + n - 8);
    } else if (n >= 4) {
      a = half_at(name) | uint64_t{half_at(name + n - 4)} << 32;
    } else {
      for (size_t k = 0; k < n; ++k) a |= uint64_t{static_cast<unsigned char>(name[k])} << (8 * k);
    }
    return fold_multiply(a ^ kFirst, b ^ with_length);
  }
  uint64_t h = 0, position = kFirst;
  for (size_t i = 0; i + 16 < n; i += 16, position += kStep) {
    h ^= fold_multiply(word_at(name + i) ^ position, word_at(name + i + 8) ^ with_length);
  }
  return h ^ fold_multiply(word_at(name + n - 16) ^ position, word_at(name + n - 8) ^ with_length);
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

// Bytes that no property name holds: C0 controls and DEL (a name reaches logs and terminals).
bool holds_control_byte(const char* name, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// What the store takes as a name: 1 to kNameMaxBytes bytes, no control byte.
bool acceptable_name(const char* name) {
  if (name == nullptr) return false;
  const size_t length = strnlen(name, kNameMaxBytes + 1);
  return length > 0 && length <= kNameMaxBytes && !holds_control_byte(name, length);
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
// Entries are found by name through an index, so that a change of n properties costs O(n).
void apply_change(const Change& change, Replaced* replaced) {
  std::vector<Entry> entries = current_entries();
  std::unordered_map<std::string, size_t> at;
  at.reserve(entries.size() + change.size());
  for (size_t i = 0; i < entries.size(); ++i) at.emplace(entries[i].name, i);
  for (const auto& kv : change) {
    const auto found = at.find(kv.first);
    if (found != at.end()) {
      entries[found->second] = make_entry(kv.first, kv.second.data(), kv.second.size());
    } else {
      at.emplace(kv.first, entries.size());
      entries.push_back(make_entry(kv.first, kv.second.data(), kv.second.size()));
    }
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
ReadResult read_whole_file(const char* path, std::string* out, int* error) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = errno;
    return ReadResult::kCannotOpen;
  }
  ReadResult result = ReadResult::kUnstable;
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    struct stat before;
    if (fstat(fd, &before) != 0) {
      *error = errno;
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
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *error = errno;
        failed = true;
        break;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    if (failed) {
      result = ReadResult::kCannotOpen;  // a read error is no file: nothing of it is taken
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

// Text of a file name, a property name or a line as it goes into a reason: bytes below 0x20,
// 0x7f and every byte from 0x80 on as \xHH (so that no terminal control sequence and no invalid
// UTF-8 reaches stderr), at most `cap` bytes of the original, then "...".
std::string printable(const std::string& s, size_t cap = 64) {
  std::string out;
  const size_t n = s.size() < cap ? s.size() : cap;
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c >= 0x7f) {
      char e[5];
      std::snprintf(e, sizeof e, "\\x%02x", c);
      out += e;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (n < s.size()) out += "...";
  return out;
}

// White space around a name and around a value: space, tab, CR, LF (no other byte is trimmed).
bool is_trimmed(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string trim(const char* b, const char* e) {
  while (b < e && is_trimmed(*b)) ++b;
  while (e > b && is_trimmed(e[-1])) --e;
  return std::string(b, e);
}

// Parses name=value lines in one pass over the text (linear in its size). On a malformed line or
// a value the platform would refuse, returns false with the reason in `why`: "ORIGIN:LINE: ..."
// (just "...", or "line LINE: ..." for text of several lines, without an origin).
bool parse_lines(const std::string& text, const char* origin, Change* out, std::string* why) {
  size_t line_no = 0;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const bool one_line = std::memchr(begin, '\n', text.size()) == nullptr ||
                        (text.back() == '\n' && text.find('\n') + 1 == text.size());
  auto where = [&]() {
    if (origin != nullptr) return printable(origin, 256) + ":" + std::to_string(line_no) + ": ";
    return one_line ? std::string() : "line " + std::to_string(line_no) + ": ";
  };
  for (const char* pos = begin; pos < end;) {
    const char* eol =
        static_cast<const char*>(std::memchr(pos, '\n', static_cast<size_t>(end - pos)));
    if (eol == nullptr) eol = end;
    const char* const line = pos;
    pos = eol + 1;
    ++line_no;
    if (std::memchr(line, '\0', static_cast<size_t>(eol - line)) != nullptr) {
      *why = where() + "holds a NUL byte";
      return false;
    }
    const char* b = line;
    while (b < eol && is_trimmed(*b)) ++b;
    if (b == eol || *b == '#') continue;
    const char* eq = static_cast<const char*>(std::memchr(b, '=', static_cast<size_t>(eol - b)));
    if (eq == nullptr) {
      *why = where() + "expected name=value, got '" + printable(trim(line, eol)) + "'";
      return false;
    }
    std::string name = trim(b, eq);
    if (name.empty()) {
      *why = where() + "has no name, got '" + printable(trim(line, eol)) + "'";
      return false;
    }
    if (name.size() > kNameMaxBytes) {
      *why = where() + "the name " + printable(name) + " is longer than " +
             std::to_string(kNameMaxBytes) + " bytes";
      return false;
    }
    if (holds_control_byte(name.data(), name.size())) {
      *why = where() + "the name " + printable(name) + " holds a control byte";
      return false;
    }
    std::string value = trim(eq + 1, eol);
    if (value.size() > kValueMaxBytes) {
      *why = where() + "the value of " + printable(name) + " is longer than " +
             std::to_string(kValueMaxBytes) + " bytes";
      return false;
    }
    if (!valid_utf8(value.data(), value.size())) {
      *why = where() + "the value of " + printable(name) + " is not UTF-8";
      return false;
    }
    out->emplace_back(std::move(name), std::move(value));
  }
  return true;
}

// Reads and parses a property file; on failure returns false with the reason in `why`.
bool load(const char* path, Change* change, std::string* why) {
  std::string text;
  int error = 0;
  switch (read_whole_file(path, &text, &error)) {
    case ReadResult::kOk:
      break;
    case ReadResult::kCannotOpen:
      *why = "cannot read " + printable(path, 256) + ": " + std::strerror(error);
      return false;
    case ReadResult::kNotRegular:
      *why = printable(path, 256) + " is not a regular file";
      return false;
    case ReadResult::kTooLarge:
      *why = printable(path, 256) + " is larger than " + std::to_string(kFileMaxBytes) + " bytes";
      return false;
    case ReadResult::kUnstable:
      *why = printable(path, 256) + " kept changing while it was read";
      return false;
  }
  return parse_lines(text, path, change, why);
}

void report_refusal(const std::string& why) {
  std::fprintf(stderr, "vtparamgen_host: %s; properties not loaded\n", why.c_str());
}

// Copies a reason into a caller's buffer, cut to fit and NUL-terminated.
void give_reason(const std::string& why, char* out, size_t size) {
  if (out == nullptr || size == 0) return;
  const size_t n = why.size() < size - 1 ? why.size() : size - 1;
  std::memcpy(out, why.data(), n);
  out[n] = '\0';
}

void visit_all(const Change& change, vtparamgen_host_property_visit visit, void* ctx) {
  if (visit == nullptr) return;
  for (const auto& kv : change) visit(kv.first.c_str(), kv.second.c_str(), ctx);
}

// What seeding from VTPARAMGEN_PROPERTY_FILE gave: written once, inside seed_once, and read only
// after it.
struct SeedOutcome {
  int count = 0;  // properties set, or -1 for a refused file
  std::string why;
  Change change;
};
SeedOutcome& seed_outcome() {
  static SeedOutcome* const outcome = new SeedOutcome;
  return *outcome;
}
// Set by vtparamgen_host_property_seed_report before it seeds: its caller reports a refusal.
std::atomic<bool> g_seed_reported{false};

// Reads the seed file into `change`; a refused file seeds nothing.
void load_seed(Change* change) {
  const char* path = std::getenv("VTPARAMGEN_PROPERTY_FILE");
  if (path == nullptr || *path == '\0') return;
  SeedOutcome& outcome = seed_outcome();
  if (!load(path, change, &outcome.why)) {
    change->clear();
    outcome.count = -1;
    if (!g_seed_reported.load()) report_refusal(outcome.why);
    return;
  }
  outcome.count = static_cast<int>(change->size());
  outcome.change = *change;
}

// The first use publishes the store, seeded from VTPARAMGEN_PROPERTY_FILE when it is set. Under
// the writer mutex (not a once flag of its own), so that a fork meanwhile finds no seeding half
// done: the fork handlers hold the mutex across the fork.
void seed_once() {
  if (g_snapshot.load(std::memory_order_acquire) != nullptr) return;
  Replaced nothing;  // the first snapshot replaces none
  std::lock_guard<std::mutex> lock(writer_mutex());
  if (g_snapshot.load(std::memory_order_acquire) != nullptr) return;
  Change change;
  load_seed(&change);
  apply_change(change, &nothing);
}

// fork: no setter is inside the writer mutex while the process is copied; the child also forgets
// the calls that other threads were making inside the property hook (host_hazard.h).
void before_fork() {
  writer_mutex().lock();
}
void after_fork_in_parent() {
  writer_mutex().unlock();
}
void after_fork_in_child() {
  writer_mutex().unlock();
  vtpg_host::forget_other_threads(g_hook, vtpg_host::this_thread_frames());
}
const int g_fork_handlers = pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);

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
  vtpg_host::Slot<Policy>& slot = self.free_slot();
  const Snapshot* s = protect_snapshot(slot);
  const Entry* e = s->find(name, length, hash);
  int n = 0;
  if (e != nullptr) {
    std::memcpy(value, e->value, e->length + 1);
    n = static_cast<int>(e->length);
  } else {
    value[0] = '\0';
  }
  vtpg_host::unprotect<Policy>(slot);

  if (g_hook.load(std::memory_order_relaxed) != nullptr) {
    const vtpg_host::HookCall<PropertyHook> hook(g_hook, self);
    if (hook) hook->fn(name, e != nullptr ? value : nullptr, hook->ctx);
  }
  return n;
}

extern "C" int vtparamgen_host_property_set(const char* name, const char* value) {
  if (!acceptable_name(name)) return -1;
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
  if (!acceptable_name(name)) return -1;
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

namespace {

// Sets a parsed change in one snapshot: readers see all of its properties or none.
int set_change(const Change& change, vtparamgen_host_property_visit visit, void* ctx) {
  seed_once();
  {
    Replaced replaced;  // freed after the mutex is released, before the visitor runs
    std::lock_guard<std::mutex> lock(writer_mutex());
    apply_change(change, &replaced);
  }
  visit_all(change, visit, ctx);  // outside the lock: a visitor may read or set properties
  return static_cast<int>(change.size());
}

}  // namespace

extern "C" int vtparamgen_host_property_load_file(const char* path) {
  if (path == nullptr) return -1;
  Change change;
  std::string why;
  if (!load(path, &change, &why)) {
    report_refusal(why);
    return -1;
  }
  return set_change(change, nullptr, nullptr);
}

extern "C" int vtparamgen_host_property_load_file_report(const char* path,
                                                         vtparamgen_host_property_visit visit,
                                                         void* ctx, char* why, size_t why_size) {
  if (path == nullptr) {
    give_reason("no file named", why, why_size);
    return -1;
  }
  Change change;
  std::string reason;
  if (!load(path, &change, &reason)) {
    give_reason(reason, why, why_size);
    return -1;
  }
  return set_change(change, visit, ctx);
}

extern "C" int vtparamgen_host_property_set_text(const char* text, size_t length,
                                                 const char* origin,
                                                 vtparamgen_host_property_visit visit, void* ctx,
                                                 char* why, size_t why_size) {
  Change change;
  std::string reason;
  if (text == nullptr || !parse_lines(std::string(text, length), origin, &change, &reason)) {
    give_reason(text == nullptr ? "no text" : reason, why, why_size);
    return -1;
  }
  return set_change(change, visit, ctx);
}

extern "C" int vtparamgen_host_property_seed_report(vtparamgen_host_property_visit visit, void* ctx,
                                                    char* why, size_t why_size) {
  g_seed_reported.store(true);
  seed_once();
  const SeedOutcome& outcome = seed_outcome();
  if (outcome.count < 0) {
    give_reason(outcome.why, why, why_size);
    return -1;
  }
  visit_all(outcome.change, visit, ctx);
  return outcome.count;
}

extern "C" void vtparamgen_host_set_property_hook(vtparamgen_host_property_hook hook, void* ctx) {
  vtpg_host::replace_hook(g_hook, hook != nullptr ? new PropertyHook(hook, ctx) : nullptr);
}
