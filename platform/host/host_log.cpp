// Log sink of the host stand-in: logcat-like lines on stderr ("I/tag(  tid): text"), filtered
// the way Android's host log library reads ANDROID_LOG_TAGS, and a capture hook for tests.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host_hazard.h"
#include "vtparamgen_host.h"

namespace {

constexpr int kPrioVerbose = 2;
constexpr int kPrioInfo = 4;
constexpr int kPrioSilent = 8;

struct TagLevel {
  std::string tag;
  int min_prio;
};

struct Filter {
  bool has_default = false;
  int default_min = kPrioInfo;
  std::vector<TagLevel> tags;
};

struct LogHook : vtpg_host::Counted<vtpg_host::StdPolicy> {
  LogHook(vtparamgen_host_log_hook f, void* c) : fn(f), ctx(c) {}
  vtparamgen_host_log_hook fn;
  void* ctx;
};

// Read on every log call: kept at namespace scope (constant-initialised, no guard) so that the
// question "is this line wanted" costs two loads when the answer is no. The hook and its
// context are published together, as one object, and called as host_hazard.h describes; a
// filter is read only while protected, so a replaced one can be freed.
std::atomic<const LogHook*> g_hook{nullptr};
std::atomic<const Filter*> g_active{nullptr};
// What most questions need of the active filter, in one word (0 until the first use): bit 15
// set; bits 0-3 the lowest and bits 4-7 the highest threshold of its tag entries (8 and 0 when
// it has none); bits 8-11 the '*' threshold; bit 12 set when it has a '*' entry.
std::atomic<uint32_t> g_summary{0};
constexpr uint32_t kSummaryKnown = 1u << 15;
constexpr uint32_t kSummaryHasDefault = 1u << 12;

int prio_of_letter(char c) {
  switch (c) {
    case 'v':
    case 'V':
      return 2;
    case 'd':
    case 'D':
      return 3;
    case 'i':
    case 'I':
      return 4;
    case 'w':
    case 'W':
      return 5;
    case 'e':
    case 'E':
      return 6;
    case 'f':
    case 'F':
      return 7;
    case 's':
    case 'S':
      return kPrioSilent;
    default:
      return -1;
  }
}

char letter_of_prio(int prio) {
  static const char kLetters[] = "??VDIWEFS";
  return (prio >= 0 && prio <= 8) ? kLetters[prio] : '?';
}

// "tag:p tag:p *:p", entries separated by white space; a bare "tag" means "tag:v".
bool parse_filter(const char* text, Filter* out) {
  Filter f;
  const char* p = text;
  while (*p) {
    while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n') ++p;
    std::string entry(start, p);
    const size_t colon = entry.rfind(':');
    std::string tag = entry;
    int prio = kPrioVerbose;
    if (colon != std::string::npos) {
      tag = entry.substr(0, colon);
      if (entry.size() != colon + 2) return false;
      prio = prio_of_letter(entry[colon + 1]);
      if (prio < 0) return false;
    }
    if (tag.empty()) return false;
    if (tag == "*") {
      f.has_default = true;
      f.default_min = prio;
    } else {
      f.tags.push_back({tag, prio});
    }
  }
  *out = std::move(f);
  return true;
}

uint32_t summary_of(const Filter& f) {
  uint32_t lo = kPrioSilent, hi = 0;
  for (const TagLevel& t : f.tags) {
    const uint32_t p = static_cast<uint32_t>(t.min_prio);
    if (p < lo) lo = p;
    if (p > hi) hi = p;
  }
  return kSummaryKnown | lo | hi << 4 | static_cast<uint32_t>(f.default_min) << 8 |
         (f.has_default ? kSummaryHasDefault : 0u);
}

Filter environment_filter() {
  Filter f;
  if (const char* env = std::getenv("ANDROID_LOG_TAGS")) parse_filter(env, &f);
  return f;
}

std::mutex& filter_mutex() {
  static std::mutex* const m = new std::mutex;
  return *m;
}

// Publishes `f` as the active filter and returns the one it replaces, which the caller frees
// with vtpg_host::retire once it has released the filter mutex (no lock is held while waiting for
// readers). Called with the filter mutex held, so that the summary follows the same order.
const Filter* install_filter(Filter f) {
  const uint32_t summary = summary_of(f);
  const Filter* old = g_active.exchange(new Filter(std::move(f)), std::memory_order_acq_rel);
  g_summary.store(summary, std::memory_order_release);
  return old;
}

// Under the filter mutex (not a once flag of its own), so that a fork meanwhile finds no first
// use half done: the fork handlers hold the mutex across the fork.
void first_use() {
  if (g_summary.load(std::memory_order_acquire) != 0) return;  // stored after the filter
  std::lock_guard<std::mutex> lock(filter_mutex());
  if (g_active.load(std::memory_order_acquire) == nullptr) {
    install_filter(environment_filter());  // replaces nothing
  }
}

// fork: no filter is being installed while the process is copied; the child also forgets the
// calls that other threads were making inside the log hook (host_hazard.h).
void before_fork() {
  filter_mutex().lock();
}
void after_fork_in_parent() {
  filter_mutex().unlock();
}
void after_fork_in_child() {
  filter_mutex().unlock();
  vtpg_host::forget_other_threads(g_hook, vtpg_host::this_thread_frames());
}
const int g_fork_handlers = pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);

bool filter_allows(const Filter& f, int prio, const char* tag, int default_prio) {
  for (const TagLevel& t : f.tags) {
    if (std::strcmp(t.tag.c_str(), tag) == 0) return prio >= t.min_prio;
  }
  return prio >= (f.has_default ? f.default_min : default_prio);
}

// The active filter's answer. The summary answers when the priority lies below or at or above
// every threshold that could apply; only a priority between them looks the tag up.
bool allowed(int prio, const char* tag, int default_prio) {
  uint32_t s = g_summary.load(std::memory_order_acquire);
  if (s == 0) {
    first_use();
    s = g_summary.load(std::memory_order_acquire);
  }
  const int fallback =
      (s & kSummaryHasDefault) != 0 ? static_cast<int>(s >> 8 & 15u) : default_prio;
  const int tag_lo = static_cast<int>(s & 15u), tag_hi = static_cast<int>(s >> 4 & 15u);
  if (prio < tag_lo && prio < fallback) return false;
  if (prio >= tag_hi && prio >= fallback) return true;
  const vtpg_host::ThisThread self;
  vtpg_host::Slot<vtpg_host::StdPolicy>& slot = self.free_slot();
  const Filter* f = vtpg_host::protect<vtpg_host::StdPolicy>(g_active, slot);
  const bool yes = filter_allows(*f, prio, tag, default_prio);
  vtpg_host::unprotect<vtpg_host::StdPolicy>(slot);
  return yes;
}

}  // namespace

extern "C" int __android_log_is_loggable(int prio, const char* tag, int default_prio) {
  if (g_hook.load(std::memory_order_acquire) != nullptr) return 1;
  return allowed(prio, tag, default_prio) ? 1 : 0;
}

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  if (g_hook.load(std::memory_order_acquire) == nullptr && !allowed(prio, tag, kPrioInfo)) {
    return -1;  // filtered out: nothing is formatted
  }
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  if (n < 0) return -1;

  {
    // The hook and its context as one object, counted in for the whole call: a replacement
    // returns only after this call has left the hook.
    const vtpg_host::ThisThread self;
    const vtpg_host::HookCall<LogHook> hook(g_hook, self);
    if (hook) {
      hook->fn(prio, tag, text, hook->ctx);
      return n;
    }
  }
  // Removed since the question: the line goes to stderr if the filter wants it.
  if (!allowed(prio, tag, kPrioInfo)) return -1;
  size_t len = std::strlen(text);
  if (len > 0 && text[len - 1] == '\n') text[--len] = '\0';
  std::fprintf(stderr, "%c/%s(%5d): %s\n", letter_of_prio(prio), tag, static_cast<int>(gettid()),
               text);
  return n;
}

extern "C" void vtparamgen_host_set_log_hook(vtparamgen_host_log_hook hook, void* ctx) {
  vtpg_host::replace_hook(g_hook, hook != nullptr ? new LogHook(hook, ctx) : nullptr);
}

extern "C" int vtparamgen_host_set_log_filter(const char* filter) {
  Filter f;
  if (filter == nullptr) {
    f = environment_filter();
  } else if (!parse_filter(filter, &f)) {
    return -1;
  }
  first_use();
  const Filter* old;
  {
    std::lock_guard<std::mutex> lock(filter_mutex());
    old = install_filter(std::move(f));
  }
  vtpg_host::retire(old);
  return 0;
}
