// Lock-free reading of the stand-in's shared objects (the property snapshot, the log filter, the
// two hooks) while other threads replace them.
//
// Objects. Each shared object is published through one atomic pointer. A replacement builds the
// new object, exchanges it in and becomes the only owner of the old one, which it frees once no
// reader can still use it. Replacements of the same pointer need no lock among themselves: each
// old object is exchanged out exactly once.
//
// Reader records. Every thread that reads owns a record with a few slots. A reader names the
// object it is about to use in a slot ("protects" it), checks that the pointer still holds it,
// uses it and clears the slot. Nothing is called while a slot is set (no hook, no other
// stand-in call), so the windows of a thread's nested calls never overlap, with one exception:
// a signal handler that reads a property while the thread it interrupted is inside a window.
// The handler's read takes the first slot that is empty, and leaves it empty again: the
// interrupted read's slot keeps naming what it names all along. (The handler runs to its end
// before the interrupted code goes on, so a slot that it finds empty is not taken by the
// interrupted code meanwhile; one that the interrupted code was about to take is empty again
// when it does.) kSlots windows may be open at once on a thread: the read and three handlers,
// each interrupting the window before.
//
// Hooks. A hook runs arbitrary code (it may log, read properties, replace hooks), so it is not
// called from inside a window. Every hook object counts the calls inside it: a caller protects
// the hook, counts itself in, clears its slot, calls the hook and counts itself out. Nested calls
// (a log hook that logs, a property hook that logs, any depth) each count themselves into the
// hook they call; no call ever overwrites another call's protection. Each call also pushes a
// frame on its thread's own list (on its stack, read only by that thread), so that a thread that
// replaces a hook it is itself inside knows how many of the calls inside are its own.
//
// Replacing a hook: exchange the new one in and wait until no slot names the old one; from then
// on no call can enter it. Then, when the calling thread is inside no hook of the other kind,
// wait until the old one's count equals the calling thread's own calls inside it: no other
// thread is inside. A thread that is inside a hook of the other kind does not wait (another
// thread inside the hook it replaces may be waiting, in a replacement of that other kind, for
// this thread to leave the hook it is in: each would wait for the other). Either way the old
// hook is then marked replaced (kReplaced in its count), and freed by whoever sees its count
// fall to nothing: the replacement itself when no call is inside, otherwise the last call to
// leave it.
//
// Why the waits cannot close a cycle: a replacement waits only for threads inside the hook it
// replaced, and only while it is itself inside hooks of the same kind alone. A thread inside
// that hook which is itself waiting is therefore replacing the same kind too, and it exchanged
// later (its exchange returned a hook installed after the one it is inside was replaced): the
// hooks waited for are ever younger, so no wait comes back to its waiter.
//
// Orderings, each given by the operation named:
//  R1 protect: slot.store(p, release); fence(seq_cst) [F1]; R2 source.load(acquire) == p.
//  W1 unpublish: source.exchange(new, acq_rel); fence(seq_cst) [F2]; W2 slot.load(acquire) of
//     every record.
//     F1 and F2 make the store-then-load pairs R1/R2 and W1/W2 ordered (a store-buffer litmus):
//     if F1 comes first, W2 sees R1 or a later slot value and the replacement waits for the
//     slot; if F2 comes first, R2 sees the new pointer and the reader retries. Without the
//     fences both loads may read the old values (x86 store buffers, qemu-user on aarch64).
//  C1 count in: inside.fetch_add(1, relaxed) before the slot is cleared with a release store;
//     every later store to the slot is a release store too, so a replacement whose W2 acquire
//     load reads the cleared (or any later) value also sees C1.
//  C2 count out: inside.fetch_sub(1, acq_rel) after the hook returned; the replacement's
//     acquire load of the count (W3) that reads the final value synchronises with every C2
//     before it, so the calls' use of the hook and its context happens before the return. The
//     count's changes form one release sequence: whoever frees the hook (the acq_rel
//     fetch_add of kReplaced that finds no call inside, or the C2 that takes the count from
//     kReplaced | 1 to kReplaced) has seen every other call's use of it.
//  A reader uses what it read through p only after R2 confirmed p; the new object's fields were
//     written before W1 (release) and are read after R2 (acquire).
//  Records: a new record is linked with a release CAS before its thread's first R1; a thread
//     whose F1 precedes a replacement's F2 is then in the list that W2 walks. A record taken
//     over from an exited thread is already in the list; taking it (acquire CAS) follows the
//     release that gave it back, with its slot empty.
//
// Nobody holds a lock while waiting: replacements wait only for readers, and readers never wait.
// The protocol is written against a policy (the atomics, the fence, how a waiter pauses, how an
// object is freed) so that a test can run the same code under interleavings it chooses.
#ifndef VTPARAMGEN_HOST_HOST_HAZARD_H_
#define VTPARAMGEN_HOST_HOST_HAZARD_H_

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace vtpg_host {

// The stand-in's own policy: std::atomic and a real fence.
struct StdPolicy {
  template <typename T>
  using Atomic = std::atomic<T>;
  static void fence() { std::atomic_thread_fence(std::memory_order_seq_cst); }
  // One round of waiting for readers: a yield at first, then short sleeps (a reader may be
  // inside a slow hook).
  static void pause(unsigned attempt);
  [[noreturn]] static void too_deep();
  template <typename T>
  static void destroy(const T* object) {
    delete object;
  }
};

// Windows a thread may have open at once: its own and those of signal handlers that interrupt
// one another's reads.
inline constexpr int kSlots = 4;

// One cache line each: a reader's slot stores do not disturb other readers' lines.
template <typename P>
struct alignas(64) ReaderRecord {
  typename P::template Atomic<const void*> slots[kSlots] = {};
  typename P::template Atomic<bool> in_use{false};
  ReaderRecord* next = nullptr;  // set before the record is linked, never changed

  // The first empty slot (the thread's own record: only it writes the slots). A read nested
  // deeper than kSlots ends the process: it could protect nothing.
  typename P::template Atomic<const void*>& free_slot() {
    if (slots[0].load(std::memory_order_relaxed) == nullptr) return slots[0];
    return nested_slot();
  }

  // A signal handler's read inside another window: the slots after the first.
  __attribute__((noinline)) typename P::template Atomic<const void*>& nested_slot() {
    for (int i = 1; i < kSlots; ++i) {
      if (slots[i].load(std::memory_order_relaxed) == nullptr) return slots[i];
    }
    P::too_deep();
    return slots[kSlots - 1];
  }
};

// All reader records: a list that only grows (a record outlives its thread and is taken over by
// a later one), so a replacement can walk it at any time.
template <typename P>
class Registry {
 public:
  using Record = ReaderRecord<P>;

  Record* take() {
    for (Record* r = head_.load(std::memory_order_acquire); r != nullptr; r = r->next) {
      bool expected = false;
      if (!r->in_use.load(std::memory_order_relaxed) &&
          r->in_use.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
        return r;
      }
    }
    Record* r = new Record;  // kept for the life of the registry
    r->in_use.store(true, std::memory_order_relaxed);
    Record* head = head_.load(std::memory_order_relaxed);
    do {
      r->next = head;
    } while (!head_.compare_exchange_weak(head, r, std::memory_order_release,
                                          std::memory_order_relaxed));
    return r;
  }

  // The record's slots are empty: its thread protects nothing between calls.
  void give_back(Record* r) { r->in_use.store(false, std::memory_order_release); }

  // Returns once no record's slot names `object`, which the caller has just unpublished (W1):
  // from then on no reader can protect it.
  void wait_until_unprotected(const void* object) const {
    P::fence();  // F2
    for (const Record* r = head_.load(std::memory_order_acquire); r != nullptr; r = r->next) {
      for (const auto& slot : r->slots) {
        for (unsigned i = 0; slot.load(std::memory_order_acquire) == object; ++i) P::pause(i);
      }
    }
  }

  // In the child of fork: the records of threads that the child does not have are given back
  // with their slots emptied. `own` (the forking thread's record, may be null) is kept as it is.
  void forget_other_threads(const Record* own) {
    for (Record* r = head_.load(std::memory_order_acquire); r != nullptr; r = r->next) {
      if (r == own) continue;
      for (auto& slot : r->slots) slot.store(nullptr, std::memory_order_relaxed);
      r->in_use.store(false, std::memory_order_release);
    }
  }

  // Frees every record; only for a registry that no thread uses any more.
  void free_records() {
    Record* r = head_.exchange(nullptr, std::memory_order_acquire);
    while (r != nullptr) {
      Record* next = r->next;
      delete r;
      r = next;
    }
  }

 private:
  typename P::template Atomic<Record*> head_{nullptr};
};

template <typename P>
using Slot = typename P::template Atomic<const void*>;

// Protects the object `source` holds in `slot` and returns it (nullptr when none is published).
// The caller clears the slot with unprotect() when done, and calls nothing in between.
template <typename P, typename Source>
auto protect(const Source& source, Slot<P>& slot) -> decltype(source.load()) {
  auto p = source.load(std::memory_order_acquire);
  while (p != nullptr) {
    slot.store(p, std::memory_order_release);                   // R1
    P::fence();                                                 // F1
    const auto again = source.load(std::memory_order_acquire);  // R2
    if (again == p) return p;
    p = again;  // replaced meanwhile: the old one may already be gone
  }
  return p;
}

template <typename P>
void unprotect(Slot<P>& slot) {
  slot.store(nullptr, std::memory_order_release);
}

// Frees `old`, which the caller has just unpublished, once no reader protects it.
template <typename P, typename T>
void retire(const Registry<P>& readers, const T* old) {
  if (old == nullptr) return;
  readers.wait_until_unprotected(old);
  P::destroy(old);
}

// Set in a hook's count once the hook has been replaced: the count's fall to kReplaced frees it.
inline constexpr uint32_t kReplaced = 1u << 31;

// The first member of every hook object: the number of calls inside it, and kReplaced.
template <typename P>
struct Counted {
  mutable typename P::template Atomic<uint32_t> inside{0};
};

// One call inside a hook, on the calling thread's stack. A thread's frames form a list, innermost
// first, that only the thread itself reads. `source` (the pointer the hook was published
// through) tells the kind of hook.
struct HookFrame {
  const void* hook = nullptr;
  const void* source = nullptr;
  HookFrame* outer = nullptr;
};

// The calls in `frames` inside `hook`.
inline uint32_t calls_inside(const HookFrame* frames, const void* hook) {
  uint32_t n = 0;
  for (const HookFrame* f = frames; f != nullptr; f = f->outer) n += f->hook == hook;
  return n;
}

// Protects the hook `source` holds, counts this call in (C1) and pushes `frame`; returns the
// hook, or nullptr when none is installed (then nothing is pushed).
template <typename P, typename Source>
auto enter_hook(const Source& source, Slot<P>& slot, HookFrame& frame, HookFrame*& frames)
    -> decltype(source.load()) {
  const auto hook = protect<P>(source, slot);
  if (hook != nullptr) {
    hook->inside.fetch_add(1, std::memory_order_relaxed);  // C1
    frame.hook = hook;
    frame.source = &source;
    frame.outer = frames;
    frames = &frame;
  }
  unprotect<P>(slot);
  return hook;
}

// After the hook returned: pops `frame` and counts the call out (C2); the last call to leave a
// replaced hook frees it.
template <typename P, typename Hook>
void leave_hook(const Hook* hook, HookFrame& frame, HookFrame*& frames) {
  frames = frame.outer;
  if (hook->inside.fetch_sub(1, std::memory_order_acq_rel) == (kReplaced | 1u)) {  // C2
    P::destroy(hook);
  }
}

// True when one of `frames` is a call inside a hook published through another source than
// `source`: a hook of the other kind.
inline bool inside_other_kind(const HookFrame* frames, const void* source) {
  for (const HookFrame* f = frames; f != nullptr; f = f->outer) {
    if (f->source != source) return true;
  }
  return false;
}

// Installs `replacement` (nullptr: none); from its return on no call can enter the hook it
// replaced. When the calling thread is inside no hook of another kind, it returns only once no
// other thread is inside that hook either; otherwise at once, and the last call inside frees
// it. `frames` are the calling thread's own calls inside hooks.
template <typename P, typename Source>
void replace_hook(Source& source, decltype(source.load()) replacement, const Registry<P>& readers,
                  HookFrame* frames) {
  const auto old = source.exchange(replacement, std::memory_order_acq_rel);  // W1
  if (old == nullptr) return;
  readers.wait_until_unprotected(old);  // F2, W2: every call that will count in has done so
  if (!inside_other_kind(frames, &source)) {
    const uint32_t own = calls_inside(frames, old);
    for (unsigned i = 0; old->inside.load(std::memory_order_acquire) != own; ++i) {  // W3
      P::pause(i);
    }
  }
  if (old->inside.fetch_add(kReplaced, std::memory_order_acq_rel) == 0) P::destroy(old);
}

// In the child of fork: the counts of the hooks of `source`'s kind that the forking thread may
// be inside (the one installed, and those its frames name) are set to the forking thread's own
// calls: the calls of threads the child does not have never leave. A hook that such a thread
// had replaced and that the forking thread is inside is freed by the forking thread's last call
// into it; one that only other threads were inside is never freed.
template <typename Hook>
void forget_other_threads(const std::atomic<const Hook*>& source, const HookFrame* frames) {
  const Hook* installed = source.load(std::memory_order_relaxed);
  if (installed != nullptr) {
    installed->inside.store(calls_inside(frames, installed), std::memory_order_relaxed);
  }
  for (const HookFrame* f = frames; f != nullptr; f = f->outer) {
    if (f->source != &source || f->hook == installed) continue;
    const Hook* replaced = static_cast<const Hook*>(f->hook);
    replaced->inside.store(kReplaced | calls_inside(frames, replaced), std::memory_order_relaxed);
  }
}

// --- The stand-in's instance ------------------------------------------------------------------

using Record = ReaderRecord<StdPolicy>;
extern Registry<StdPolicy> g_readers;

// The calling thread's record and hook frames, in the static TLS block (one load from the
// thread pointer, no wrapper) and trivially destructible: still valid in destructors that run
// late in the thread's exit. The record is null before the thread's first call and again once
// the thread has given it back while exiting (then t_exited is set).
extern __thread Record* t_record __attribute__((tls_model("initial-exec")));
extern __thread HookFrame* t_frames __attribute__((tls_model("initial-exec")));

// The calling thread's record and hook frames for the length of one call into the stand-in. A
// thread takes a record at its first call and gives it back when it exits. A call made after
// that, from a destructor that runs later in the thread's exit, borrows a record for its own
// length (nested calls share it). Every call after the first costs one load here.
class ThisThread {
 public:
  ThisThread() : record_(t_record) {
    if (record_ == nullptr) take_record();
  }
  ~ThisThread() {
    if (borrowed_) end_borrowing();
  }
  ThisThread(const ThisThread&) = delete;
  ThisThread& operator=(const ThisThread&) = delete;

  // An empty slot of the thread's record, for one window (take it once per window: a second
  // call returns another slot while the first is set).
  Slot<StdPolicy>& free_slot() const { return record_->free_slot(); }
  HookFrame*& frames() const { return t_frames; }

 private:
  void take_record();  // the thread's first call, or a call late in its exit
  void end_borrowing();
  Record* record_;
  bool borrowed_ = false;
};

// The calling thread's hook frames (for a replacement, which needs no record).
inline HookFrame* this_thread_frames() {
  return t_frames;
}

// One call into an installed hook of type Hook (which derives from Counted<StdPolicy>).
template <typename Hook>
class HookCall {
 public:
  HookCall(const std::atomic<const Hook*>& source, const ThisThread& self)
      : self_(self),
        hook_(enter_hook<StdPolicy>(source, self.free_slot(), frame_, self.frames())) {}
  ~HookCall() {
    if (hook_ != nullptr) leave_hook<StdPolicy>(hook_, frame_, self_.frames());
  }
  HookCall(const HookCall&) = delete;
  HookCall& operator=(const HookCall&) = delete;

  const Hook* operator->() const { return hook_; }
  explicit operator bool() const { return hook_ != nullptr; }

 private:
  const ThisThread& self_;
  HookFrame frame_;
  const Hook* hook_;
};

template <typename Hook>
void replace_hook(std::atomic<const Hook*>& source, const Hook* replacement) {
  replace_hook<StdPolicy>(source, replacement, g_readers, this_thread_frames());
}

template <typename T>
void retire(const T* old) {
  retire<StdPolicy>(g_readers, old);
}

}  // namespace vtpg_host

#endif  // VTPARAMGEN_HOST_HOST_HAZARD_H_
