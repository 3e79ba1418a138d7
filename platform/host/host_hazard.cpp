// Thread records of the stand-in's lock-free readers: a list that only grows (a record outlives
// its thread and is reused by a later one), so a writer can walk it at any time.
#include "host_hazard.h"

#include <thread>

namespace vtpg_host {
namespace {

std::atomic<ThreadRecord*> g_records{nullptr};

ThreadRecord* take_record() {
  for (ThreadRecord* r = g_records.load(std::memory_order_acquire); r != nullptr; r = r->next) {
    bool expected = false;
    if (!r->in_use.load(std::memory_order_relaxed) &&
        r->in_use.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
      return r;
    }
  }
  ThreadRecord* r = new ThreadRecord;  // kept for the life of the process
  r->in_use.store(true, std::memory_order_relaxed);
  ThreadRecord* head = g_records.load(std::memory_order_relaxed);
  do {
    r->next = head;
  } while (!g_records.compare_exchange_weak(head, r, std::memory_order_release,
                                            std::memory_order_relaxed));
  return r;
}

// Gives the record back when its thread exits. Its slots are empty then: a thread protects
// objects only for the length of one call.
struct RecordOwner {
  ThreadRecord* record = nullptr;
  ~RecordOwner() {
    if (record != nullptr) record->in_use.store(false, std::memory_order_release);
  }
};

// Constant-initialised, and in the static TLS block: one load from the thread pointer.
__attribute__((tls_model("initial-exec"))) thread_local ThreadRecord* t_record = nullptr;

ThreadRecord& first_use() {
  thread_local RecordOwner owner;
  owner.record = take_record();
  t_record = owner.record;
  return *owner.record;
}

}  // namespace

ThreadRecord& this_thread_record() {
  ThreadRecord* r = t_record;
  return r != nullptr ? *r : first_use();
}

void wait_until_released(Slot slot, const void* object) {
  if (object == nullptr) return;
  const ThreadRecord* self = t_record;
  for (ThreadRecord* r = g_records.load(std::memory_order_acquire); r != nullptr; r = r->next) {
    if (r == self) continue;  // a hook may replace itself; its own call ends after this one
    while (r->slot[slot].load(std::memory_order_seq_cst) == object) std::this_thread::yield();
  }
}

}  // namespace vtpg_host
