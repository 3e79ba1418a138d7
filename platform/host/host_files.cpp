// Driver files of the host stand-in: the low-power event file can be pointed at a test's own
// file or FIFO. Only code in the process can set the redirection.
#include <fcntl.h>
#include <pthread.h>

#include <cstring>
#include <mutex>
#include <string>

#include "vtparamgen_host.h"

namespace {

constexpr const char kEventFile[] = "/d/ovx/hal/event_notify";

struct Seam {
  std::mutex mutex;
  std::string path;  // empty: the real path
};

Seam& seam() {
  static Seam* const s = new Seam;
  return *s;
}

// fork: the redirection is not being changed while the process is copied.
void before_fork() {
  seam().mutex.lock();
}
void after_fork() {
  seam().mutex.unlock();
}
const int g_fork_handlers = pthread_atfork(before_fork, after_fork, after_fork);

}  // namespace

extern "C" void vtparamgen_host_set_event_file(const char* path) {
  Seam& s = seam();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.path = path ? path : "";
}

extern "C" int vtparamgen_host_open(const char* path, int flags) {
  if (std::strcmp(path, kEventFile) == 0) {
    std::string redirected;
    {
      Seam& s = seam();
      std::lock_guard<std::mutex> lock(s.mutex);
      redirected = s.path;
    }
    if (!redirected.empty()) return ::open(redirected.c_str(), flags);
  }
  return ::open(path, flags);
}
