// Lock-free reading of the stand-in's shared objects (the property snapshot, the installed hooks,
// the log filter) while other threads replace them.
//
// Every thread that reads owns a record of a few slots, one per kind of object. A reader
// announces the object it is about to use in its slot ("protects" it), checks that the object is
// still the published one, uses it and clears the slot. A writer publishes the replacement first
// and then waits until no other thread's slot still names the old object before freeing it. A
// protected object therefore never disappears under its reader, and once a replacement returns
// no other thread is still using (or inside a hook of) the old object.
//
// Readers take no lock and write only their own slot; a writer waits for readers, never the
// other way round.
#ifndef VTPARAMGEN_HOST_HOST_HAZARD_H_
#define VTPARAMGEN_HOST_HOST_HAZARD_H_

#include <atomic>

namespace vtpg_host {

enum Slot {
  kSlotSnapshot,      // the property snapshot, during one lookup
  kSlotPropertyHook,  // the property hook, during its call
  kSlotLogHook,       // the log capture hook, during its call
  kSlotLogFilter,     // the log filter, during one question
  kSlotCount
};

// One cache line each: a reader's slot stores do not disturb other readers' lines.
struct alignas(64) ThreadRecord {
  std::atomic<const void*> slot[kSlotCount] = {};
  std::atomic<bool> in_use{false};
  ThreadRecord* next = nullptr;  // set before the record is published, never changed
};

// The calling thread's record (taken at the thread's first read, given back when it exits).
ThreadRecord& this_thread_record();

// Waits until no thread other than the caller names `object` in slot `slot`. The caller has
// already unpublished `object`, so no new reader can take it.
void wait_until_released(Slot slot, const void* object);

// Protects the object `source` currently points to in the caller's slot and returns it (nullptr
// when none is published; the slot then holds nullptr too).
template <typename T>
const T* protect(const std::atomic<const T*>& source, std::atomic<const void*>& slot) {
  const T* p = source.load(std::memory_order_seq_cst);
  for (;;) {
    slot.store(p, std::memory_order_seq_cst);
    const T* again = source.load(std::memory_order_seq_cst);
    if (again == p) return p;
    p = again;  // replaced meanwhile: the old one may already be gone
  }
}

inline void release(std::atomic<const void*>& slot, const void* previous = nullptr) {
  slot.store(previous, std::memory_order_release);
}

}  // namespace vtpg_host

#endif  // VTPARAMGEN_HOST_HOST_HAZARD_H_
