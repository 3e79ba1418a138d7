// Log sink of the host stand-in: logcat-like lines on stderr ("I/tag(  tid): text"), filtered
// the way Android's host log library reads ANDROID_LOG_TAGS, and a capture hook for tests.
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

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

// Read on every log call: kept at namespace scope (constant-initialised, no guard) so that the
// question "is this line wanted" costs two loads when the answer is no.
std::atomic<const Filter*> g_active{nullptr};
std::atomic<vtparamgen_host_log_hook> g_hook{nullptr};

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

struct Sink {
  std::mutex mutex;  // guards filter replacement and the hook's context
  void* hook_ctx = nullptr;
  std::vector<const Filter*> retired;  // replaced filters other threads may still be reading
};

Sink& sink() {
  static Sink* const s = [] {
    Sink* k = new Sink;
    Filter f;
    if (const char* env = std::getenv("ANDROID_LOG_TAGS")) parse_filter(env, &f);
    const Filter* expected = nullptr;
    const Filter* initial = new Filter(std::move(f));
    if (!g_active.compare_exchange_strong(expected, initial)) delete initial;  // set meanwhile
    return k;
  }();
  return *s;
}

const Filter& active_filter() {
  const Filter* f = g_active.load(std::memory_order_acquire);
  if (f != nullptr) return *f;
  sink();  // first use: the environment's filter
  return *g_active.load(std::memory_order_acquire);
}

bool filter_allows(const Filter& f, int prio, const char* tag, int default_prio) {
  for (const TagLevel& t : f.tags) {
    if (std::strcmp(t.tag.c_str(), tag) == 0) return prio >= t.min_prio;
  }
  return prio >= (f.has_default ? f.default_min : default_prio);
}

}  // namespace

extern "C" int __android_log_is_loggable(int prio, const char* tag, int default_prio) {
  if (g_hook.load(std::memory_order_acquire) != nullptr) return 1;
  return filter_allows(active_filter(), prio, tag, default_prio) ? 1 : 0;
}

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  const vtparamgen_host_log_hook hook = g_hook.load(std::memory_order_acquire);
  if (hook == nullptr && !filter_allows(active_filter(), prio, tag, kPrioInfo)) {
    return -1;  // filtered out: nothing is formatted
  }
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  if (n < 0) return -1;
  if (hook != nullptr) {
    Sink& s = sink();
    void* ctx;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      ctx = s.hook_ctx;
    }
    hook(prio, tag, text, ctx);
    return n;
  }
  size_t len = std::strlen(text);
  if (len > 0 && text[len - 1] == '\n') text[--len] = '\0';
  std::fprintf(stderr, "%c/%s(%5d): %s\n", letter_of_prio(prio), tag, static_cast<int>(gettid()),
               text);
  return n;
}

extern "C" void vtparamgen_host_set_log_hook(vtparamgen_host_log_hook hook, void* ctx) {
  Sink& s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.hook_ctx = ctx;
  g_hook.store(hook, std::memory_order_release);
}

extern "C" int vtparamgen_host_set_log_filter(const char* filter) {
  Filter f;
  if (filter == nullptr) {
    if (const char* env = std::getenv("ANDROID_LOG_TAGS")) parse_filter(env, &f);
  } else if (!parse_filter(filter, &f)) {
    return -1;
  }
  Sink& s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Readers may still hold the old filter: keep it alive (filters change rarely, in tests).
  s.retired.push_back(g_active.exchange(new Filter(std::move(f)), std::memory_order_acq_rel));
  return 0;
}
