// The stand-in's reader records: one per thread, taken at the thread's first call, given back
// when the thread exits, borrowed per call by calls made later in the thread's exit.
#include "host_hazard.h"

#include <pthread.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <thread>

namespace vtpg_host {

// Constant-initialised: no guard on the read path.
Registry<StdPolicy> g_readers;
__thread Record* t_record = nullptr;
__thread HookFrame* t_frames = nullptr;

namespace {

// Set once the thread has given its record back while exiting.
__attribute__((tls_model("initial-exec"))) thread_local bool t_exited = false;

// Gives the thread's record back when the thread exits. Destructors of thread_local objects
// constructed before the thread's first call run after this one; their calls borrow a record.
struct RecordOwner {
  Record* record = nullptr;
  ~RecordOwner() {
    t_record = nullptr;
    t_exited = true;
    if (record != nullptr) g_readers.give_back(record);
  }
};

// In the child of fork only the forking thread is left: the records of the others are given back
// with their slots emptied (a replacement or a setter in the child would wait on them for ever).
void after_fork_in_child() {
  g_readers.forget_other_threads(t_record);
}
const int g_fork_handlers = pthread_atfork(nullptr, nullptr, after_fork_in_child);

}  // namespace

void StdPolicy::too_deep() {
  static const char kMessage[] =
      "vtparamgen_host: property reads nested deeper than the reader record's slots (signal "
      "handlers interrupting one another's reads)\n";
  (void)!write(2, kMessage, sizeof kMessage - 1);  // async-signal-safe, as the caller may be
  abort();
}

void StdPolicy::pause(unsigned attempt) {
  if (attempt < 64) {
    std::this_thread::yield();
  } else {
    const struct timespec ts = {0, 50 * 1000};
    nanosleep(&ts, nullptr);
  }
}

void ThisThread::take_record() {
  if (t_exited) {
    record_ = g_readers.take();
    t_record = record_;
    borrowed_ = true;
    return;
  }
  thread_local RecordOwner owner;
  owner.record = g_readers.take();
  t_record = owner.record;
  record_ = owner.record;
}

void ThisThread::end_borrowing() {
  t_record = nullptr;
  g_readers.give_back(record_);
}

}  // namespace vtpg_host
