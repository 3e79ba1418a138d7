// The stand-in's reader-record and hook protocol (platform/host/host_hazard.h), run as it is
// written but on atomics of this test's own, under interleavings the test chooses: small
// scenarios of two or three threads, every interleaving of the smallest ones and many random
// ones of the others.
//
// The atomics model a machine with store buffers (x86-TSO: every store waits in its thread's
// buffer until the schedule moves it to memory; a load sees its own thread's buffered stores
// first; read-modify-writes and fences drain the buffer). That is the reordering of a store
// with a later load that the protocol's fences exist for, and which qemu-user shows on aarch64
// code. A waiting thread (a replacement waiting for readers) is not run again until memory
// changes; when every thread waits, the schedule is a deadlock.
//
// Each scenario checks: no call touches a hook, a hook's context or a snapshot after it was
// freed; every thread finishes. Two controls show that the check finds what it looks for: the
// protocol without its fences loses a reader's protection, and two hooks that each replace the
// other kind of hook deadlock (which vtparamgen_host.h therefore forbids).
#include <gtest/gtest.h>
#include <ucontext.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/host/host_hazard.h"

// A model thread's list of hook frames outlives a frame only when a decided run ends the thread
// by Abort (then the list is never read again).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

namespace {

// --- The scheduler ----------------------------------------------------------------------------

// Model threads are fibers (ucontext) on the test's own thread: the schedule switches to the
// thread whose event it picked, which runs up to its next event and switches back. The
// sanitizers are told about every switch.
#if defined(__SANITIZE_ADDRESS__)
#define MODEL_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define MODEL_TSAN 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MODEL_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define MODEL_TSAN 1
#endif
#endif
extern "C" {
void __sanitizer_start_switch_fiber(void** fake_stack_save, const void* bottom, size_t size);
void __sanitizer_finish_switch_fiber(void* fake_stack_save, const void** bottom_old,
                                     size_t* size_old);
void* __tsan_get_current_fiber();
void* __tsan_create_fiber(unsigned flags);
void __tsan_destroy_fiber(void* fiber);
void __tsan_switch_to_fiber(void* fiber, unsigned flags);
}

struct Fiber {
  ucontext_t context;
  const void* bottom = nullptr;  // its stack (the scheduler's: learnt at the first switch)
  size_t size = 0;
  void* tsan = nullptr;
};

// Switches from `from` to `to`; returns when something switches back to `from`. `from` is
// nullptr for a fiber that has finished for good.
void switch_fiber(Fiber* from, Fiber* to) {
#ifdef MODEL_ASAN
  void* fake_stack = nullptr;
  __sanitizer_start_switch_fiber(from != nullptr ? &fake_stack : nullptr, to->bottom, to->size);
#endif
#ifdef MODEL_TSAN
  __tsan_switch_to_fiber(to->tsan, 0);
#endif
  ucontext_t finished;
  swapcontext(from != nullptr ? &from->context : &finished, &to->context);
#ifdef MODEL_ASAN
  __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);  // back in `from`
#endif
}

struct Abort {};  // ends a model thread when its run has been decided

struct Cell {  // the memory behind one atomic
  uint64_t bits = 0;
  bool freed = false;
};

class Run;
Run* g_run = nullptr;        // the run in progress
thread_local int t_me = -1;  // the model thread running, -1 outside a run's threads

// Picks one of `n` possible next events. `first_continues` says that event 0 lets the thread
// that ran last go on (any other choice preempts it).
using Chooser = std::function<size_t(size_t n, bool first_continues)>;

// Fiber stacks, kept from run to run.
char* fiber_stack(size_t i, size_t bytes) {
  static std::vector<std::unique_ptr<char[]>> stacks;
  while (stacks.size() <= i) stacks.emplace_back(new char[bytes]);
  return stacks[i].get();
}

class Run {
 public:
  Run(Chooser choose, int max_steps) : choose_(std::move(choose)), max_steps_(max_steps) {}

  // Runs `bodies` as model threads until all have finished, or a violation, a deadlock or the
  // step limit decides the run. Returns the violation, empty when none.
  std::string run(const std::vector<std::function<void()>>& bodies) {
    const size_t n = bodies.size();
    bodies_ = &bodies;
    state_.assign(n, kAtPoint);
    buffer_.assign(n, {});
    fibers_.clear();
    fibers_.resize(n);
#ifdef MODEL_TSAN
    scheduler_.tsan = __tsan_get_current_fiber();
#endif
    for (size_t i = 0; i < n; ++i) prepare_fiber(fibers_[i], fiber_stack(i, kStackBytes), i);
    g_run = this;
    schedule();
    // Every thread that has not finished ends by Abort from the event it waits at.
    for (size_t i = 0; i < n; ++i) {
      if (state_[i] != kDone && started_[i]) resume(i);
    }
    g_run = nullptr;
#ifdef MODEL_TSAN
    for (Fiber& f : fibers_) __tsan_destroy_fiber(f.tsan);
#endif
    return violation_;
  }

  // Sets up model thread `i` to start in entry() on `stack`. getcontext() only fills the context
  // for makecontext() here and never returns a second time; it sits in a function of its own,
  // which the compiler does not inline, so that run()'s locals are not taken for ones a second
  // return could clobber.
  static void prepare_fiber(Fiber& f, char* stack, size_t i) {
    getcontext(&f.context);
    f.context.uc_stack.ss_sp = stack;
    f.context.uc_stack.ss_size = kStackBytes;
    f.context.uc_link = nullptr;
    f.bottom = stack;
    f.size = kStackBytes;
#ifdef MODEL_TSAN
    f.tsan = __tsan_create_fiber(0);
#endif
    makecontext(&f.context, reinterpret_cast<void (*)()>(&Run::entry), 1, static_cast<int>(i));
  }

  // --- Called by model threads ---

  // Hands back to the schedule until it runs this thread's next event.
  void point() {
    yield(kAtPoint);
  }
  // A waiting thread: not run again until some other thread changes memory.
  void pause() {
    yield(kWaiting);
  }

  uint64_t load(Cell* c) {
    point();
    check(c, "read");
    const auto& own = buffer_[me()];
    for (auto it = own.rbegin(); it != own.rend(); ++it) {
      if (it->first == c) return it->second;
    }
    return c->bits;
  }
  void store(Cell* c, uint64_t bits, bool drain) {
    point();
    check(c, "written");
    buffer_[me()].emplace_back(c, bits);
    if (drain) drain_own();
  }
  template <typename F>
  uint64_t rmw(Cell* c, F f) {
    point();
    drain_own();
    check(c, "changed");
    const uint64_t old = c->bits;
    c->bits = f(old);
    memory_changed();
    return old;
  }
  void fence() {
    point();
    drain_own();
  }
  void violate(const std::string& why) {
    fail(why);
  }
  void free_cell(Cell* c) {
    point();
    check(c, "freed");
    c->freed = true;
  }

 private:
  enum State { kAtPoint, kWaiting, kRunning, kDone };
  static constexpr size_t kStackBytes = 256 * 1024;

  static void entry(int i) {
    Run* self = g_run;
    const size_t me = static_cast<size_t>(i);
#ifdef MODEL_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &self->scheduler_.bottom, &self->scheduler_.size);
#endif
    t_me = i;
    try {
      self->point();
      (*self->bodies_)[me]();
    } catch (const Abort&) {
    }
    t_me = -1;
    self->state_[me] = kDone;
    switch_fiber(nullptr, &self->scheduler_);
  }

  size_t me() const {
    return static_cast<size_t>(t_me);
  }

  void yield(State s) {
    const size_t i = me();
    state_[i] = s;
    t_me = -1;
    switch_fiber(&fibers_[i], &scheduler_);
    t_me = static_cast<int>(i);
    if (decided_) throw Abort();
  }

  void resume(size_t i) {
    if (!started_[i]) started_[i] = true;
    state_[i] = kRunning;
    switch_fiber(&scheduler_, &fibers_[i]);
  }

  void check(const Cell* c, const char* what) {
    if (c->freed) fail(std::string("memory ") + what + " after it was freed");
  }
  void fail(const std::string& why) {
    if (violation_.empty()) violation_ = why;
    decided_ = true;
    throw Abort();
  }
  void drain_own() {
    auto& own = buffer_[me()];
    while (!own.empty()) {
      check(own.front().first, "written");
      own.front().first->bits = own.front().second;
      own.pop_front();
      memory_changed();
    }
  }
  void memory_changed() {
    for (State& s : state_) {
      if (s == kWaiting) s = kAtPoint;
    }
  }

  void schedule() {
    started_.assign(state_.size(), false);
    for (size_t i = 0; i < state_.size(); ++i) resume(i);  // each up to its first event
    for (int steps = 0; !decided_; ++steps) {
      // The possible events: a thread's next step, or its oldest buffered store reaching memory;
      // first the next step of the thread that ran last, when it can go on.
      std::vector<std::pair<bool, size_t>> events;  // (is a flush, thread)
      const bool continues = last_ < state_.size() && state_[last_] == kAtPoint;
      if (continues) events.emplace_back(false, last_);
      bool all_done = true;
      for (size_t i = 0; i < state_.size(); ++i) {
        if (state_[i] == kAtPoint && !(continues && i == last_)) events.emplace_back(false, i);
        if (!buffer_[i].empty()) events.emplace_back(true, i);
        all_done = all_done && state_[i] == kDone;
      }
      if (events.empty()) {
        if (!all_done) violation_ = "deadlock: every thread waits for another";
        break;
      }
      if (steps >= max_steps_) {
        violation_ = "no end after " + std::to_string(max_steps_) + " steps";
        break;
      }
      const auto [flush, i] = events[events.size() == 1 ? 0 : choose_(events.size(), continues)];
      if (flush) {
        auto& b = buffer_[i];
        if (b.front().first->freed) {
          violation_ = "memory written after it was freed";
          break;
        }
        b.front().first->bits = b.front().second;
        b.pop_front();
        memory_changed();
      } else {
        last_ = i;
        resume(i);
      }
    }
    decided_ = true;
  }

  Chooser choose_;
  int max_steps_;
  const std::vector<std::function<void()>>* bodies_ = nullptr;
  Fiber scheduler_;
  std::vector<Fiber> fibers_;
  std::vector<State> state_;
  std::vector<bool> started_;
  size_t last_ = SIZE_MAX;
  std::vector<std::deque<std::pair<Cell*, uint64_t>>> buffer_;
  std::string violation_;
  bool decided_ = false;
};

template <typename T>
uint64_t bits_of(T v) {
  uint64_t b = 0;
  std::memcpy(&b, &v, sizeof v);
  return b;
}
template <typename T>
T value_of(uint64_t b) {
  T v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// std::atomic's interface over a Cell, every operation an event of the schedule (direct memory
// access outside a run: setting up and checking).
template <typename T>
class Atomic {
  static_assert(sizeof(T) <= 8 && std::is_trivially_copyable<T>::value, "one word");

 public:
  Atomic(T v = T()) { cell_.bits = bits_of(v); }  // NOLINT: as std::atomic
  Atomic(const Atomic&) = delete;
  Atomic& operator=(const Atomic&) = delete;

  T load(std::memory_order = std::memory_order_seq_cst) const {
    return value_of<T>(in_run() ? g_run->load(&cell_) : cell_.bits);
  }
  void store(T v, std::memory_order order = std::memory_order_seq_cst) {
    if (!in_run()) {
      cell_.bits = bits_of(v);
      return;
    }
    g_run->store(&cell_, bits_of(v), order == std::memory_order_seq_cst);
  }
  T exchange(T v, std::memory_order = std::memory_order_seq_cst) {
    return change([&](uint64_t) { return bits_of(v); });
  }
  T fetch_add(T d, std::memory_order = std::memory_order_seq_cst) {
    return change([&](uint64_t b) { return bits_of(static_cast<T>(value_of<T>(b) + d)); });
  }
  T fetch_sub(T d, std::memory_order = std::memory_order_seq_cst) {
    return change([&](uint64_t b) { return bits_of(static_cast<T>(value_of<T>(b) - d)); });
  }
  bool compare_exchange_strong(T& expected, T desired,
                               std::memory_order = std::memory_order_seq_cst,
                               std::memory_order = std::memory_order_seq_cst) {
    bool ok = false;
    const uint64_t e = bits_of(expected);
    const T old = change([&](uint64_t b) {
      ok = b == e;
      return ok ? bits_of(desired) : b;
    });
    if (!ok) expected = old;
    return ok;
  }
  bool compare_exchange_weak(T& expected, T desired,
                             std::memory_order s = std::memory_order_seq_cst,
                             std::memory_order f = std::memory_order_seq_cst) {
    return compare_exchange_strong(expected, desired, s, f);
  }

  Cell* cell() const { return &cell_; }

 private:
  static bool in_run() { return t_me >= 0; }
  template <typename F>
  T change(F f) {
    if (!in_run()) {
      const uint64_t old = cell_.bits;
      cell_.bits = f(old);
      return value_of<T>(old);
    }
    return value_of<T>(g_run->rmw(&cell_, f));
  }
  mutable Cell cell_;
};

// The protocol's policy over the model: freeing an object marks its memory freed.
template <bool kFences>
struct ModelPolicy {
  template <typename T>
  using Atomic = ::Atomic<T>;
  static void fence() {
    if (kFences) g_run->fence();
  }
  static void pause(unsigned) { g_run->pause(); }
  template <typename T>
  static void destroy(const T* object) {
    g_run->free_cell(object->memory());
  }
};

// --- Objects of the scenarios ------------------------------------------------------------------

template <typename P>
struct Hook : vtpg_host::Counted<P> {
  bool context_freed = false;  // its owner freed the context (after the replacement returned)
  Cell* memory() const { return this->inside.cell(); }
};

template <typename P>
struct Snapshot {
  Atomic<int> value{1};
  Cell* memory() const { return value.cell(); }
};

// A call inside `h` uses the hook's context.
template <typename P>
void use_context(const Hook<P>* h) {
  g_run->point();
  if (h->context_freed || h->memory()->freed) {
    g_run->violate("a hook or its context used after a replacement returned");
  }
}

template <typename P>
void free_context(Hook<P>* h) {
  g_run->point();
  h->context_freed = true;
}

template <typename P>
struct World {
  vtpg_host::Registry<P> readers;
  std::deque<Hook<P>> hooks;  // stable addresses
  std::deque<Snapshot<P>> snapshots;
  Hook<P>* hook() { return &hooks.emplace_back(); }
  ~World() { readers.free_records(); }
};

// One thread's call into whatever hook `source` holds: uses the context, makes `nested` more
// calls from inside it (each into whatever hook is installed by then), uses it again.
template <typename P>
void call(vtpg_host::Registry<P>& readers, const Atomic<const Hook<P>*>& source,
          vtpg_host::Slot<P>& slot, vtpg_host::HookFrame*& frames, int nested) {
  vtpg_host::HookFrame frame;
  const Hook<P>* h = vtpg_host::enter_hook<P>(source, slot, frame, frames);
  if (h == nullptr) return;
  use_context(h);
  if (nested > 0) call(readers, source, slot, frames, nested - 1);
  use_context(h);
  vtpg_host::leave_hook<P>(h, frame, frames);
}

// --- Scenarios --------------------------------------------------------------------------------

using Bodies = std::vector<std::function<void()>>;

// Builds a fresh world and its threads for one run.
template <typename P>
using Scenario = std::function<Bodies(World<P>&)>;

// A reader of a snapshot (as a property read) while a writer replaces and frees it. The
// reader's record is taken before the run, or (`first_call`) in it: a thread's first call.
template <typename P>
Bodies snapshot_read_while_replaced(World<P>& w, bool first_call) {
  auto* source = new Atomic<const Snapshot<P>*>(&w.snapshots.emplace_back());
  auto* next = &w.snapshots.emplace_back();
  std::shared_ptr<Atomic<const Snapshot<P>*>> own(source);
  auto* taken = first_call ? nullptr : w.readers.take();
  return {[&w, own, taken] {
            auto* r = taken != nullptr ? taken : w.readers.take();
            const Snapshot<P>* s = vtpg_host::protect<P>(*own, r->slot);
            if (s != nullptr) (void)s->value.load();
            vtpg_host::unprotect<P>(r->slot);
            w.readers.give_back(r);
          },
          [&w, own, next] {
            const Snapshot<P>* old = own->exchange(next, std::memory_order_acq_rel);
            vtpg_host::retire<P>(w.readers, old);
          }};
}

template <typename P>
struct HookSource {
  Atomic<const Hook<P>*> source;
};

// A call (with `nested` calls from inside it) while another thread replaces the hook twice
// (the second time with none) and frees each replaced context as soon as its replacement
// returns.
template <typename P>
Bodies call_while_replaced(World<P>& w, int nested) {
  auto src = std::make_shared<HookSource<P>>();
  Hook<P>* first = w.hook();
  Hook<P>* second = w.hook();
  src->source.store(first);
  auto* r = w.readers.take();
  return {[&w, src, nested, r] {
            vtpg_host::HookFrame* frames = nullptr;
            call<P>(w.readers, src->source, r->slot, frames, nested);
            w.readers.give_back(r);
          },
          [&w, src, first, second] {
            vtpg_host::replace_hook<P>(src->source, second, w.readers, nullptr);
            free_context<P>(first);
            vtpg_host::replace_hook<P>(src->source, nullptr, w.readers, nullptr);
            free_context<P>(second);
          }};
}

// A hook that replaces itself from inside its call, while another thread replaces the same
// kind of hook. Contexts are freed only when no thread can still be inside them: the model
// tracks that itself (who replaced which hook is the protocol's business).
template <typename P>
Bodies self_replacement_while_another_replaces(World<P>& w) {
  auto src = std::make_shared<HookSource<P>>();
  Hook<P>* first = w.hook();
  Hook<P>* by_itself = w.hook();
  Hook<P>* by_other = w.hook();
  src->source.store(first);
  auto* r0 = w.readers.take();
  auto* r2 = w.readers.take();
  return {[&w, src, by_itself, r = r0] {
            vtpg_host::HookFrame* frames = nullptr;
            vtpg_host::HookFrame frame;
            const Hook<P>* h = vtpg_host::enter_hook<P>(src->source, r->slot, frame, frames);
            if (h != nullptr) {
              use_context(h);
              vtpg_host::replace_hook<P>(src->source, by_itself, w.readers, frames);
              use_context(h);  // still inside the hook it replaced
              vtpg_host::leave_hook<P>(h, frame, frames);
            }
            w.readers.give_back(r);
          },
          [&w, src, by_other] {
            vtpg_host::replace_hook<P>(src->source, by_other, w.readers, nullptr);
          },
          [&w, src, r = r2] {  // a plain caller
            vtpg_host::HookFrame* frames = nullptr;
            call<P>(w.readers, src->source, r->slot, frames, 0);
            w.readers.give_back(r);
          }};
}

// Forbidden: a property hook that replaces the log hook while a log hook replaces the property
// hook. Each replacement waits for the other thread to leave the hook it is inside.
template <typename P>
Bodies cross_replacement(World<P>& w) {
  auto log = std::make_shared<HookSource<P>>();
  auto prop = std::make_shared<HookSource<P>>();
  log->source.store(w.hook());
  prop->source.store(w.hook());
  Hook<P>* log2 = w.hook();
  Hook<P>* prop2 = w.hook();
  auto inside_replacing = [&w](std::shared_ptr<HookSource<P>> in,
                               std::shared_ptr<HookSource<P>> other, const Hook<P>* with) {
    return [&w, in, other, with, r = w.readers.take()] {
      vtpg_host::HookFrame* frames = nullptr;
      vtpg_host::HookFrame frame;
      const Hook<P>* h = vtpg_host::enter_hook<P>(in->source, r->slot, frame, frames);
      if (h != nullptr) {
        vtpg_host::replace_hook<P>(other->source, with, w.readers, frames);
        vtpg_host::leave_hook<P>(h, frame, frames);
      }
      w.readers.give_back(r);
    };
  };
  return {inside_replacing(prop, log, log2), inside_replacing(log, prop, prop2)};
}

// --- Exploration ------------------------------------------------------------------------------

template <typename P>
std::string run_once(const Scenario<P>& scenario, Chooser choose) {
  World<P> world;
  Bodies bodies = scenario(world);
  Run run(std::move(choose), 4000);
  return run.run(bodies);
}

struct Explored {
  long runs = 0;
  std::string violation;  // the first one found
  bool exhausted = false;
};

// Every interleaving with at most `preemptions` preemptions (choices other than letting the thread
// that ran last go on: another thread's step, or a buffered store reaching memory early), up to
// `limit` runs: depth-first over the choices, each run replaying the previous one's choices up
// to its last open one. Bugs of such protocols need few preemptions; bounding them keeps the
// count of runs small.
template <typename P>
Explored every_interleaving(const Scenario<P>& scenario, int preemptions, long limit) {
  struct Choice {
    size_t taken, options;
    bool preempts;  // taking anything but 0 preempts
  };
  Explored out;
  std::vector<Choice> trail;
  bool nondeterministic = false;
  for (;;) {
    size_t depth = 0;
    const std::string v = run_once<P>(scenario, [&](size_t n, bool first_continues) {
      if (depth < trail.size()) {
        // The model is deterministic: a replayed choice point offers the same events.
        Choice& c = trail[depth++];
        if (c.options != n || c.preempts != first_continues) nondeterministic = true;
        return std::min(c.taken, n - 1);
      }
      trail.push_back({0, n, first_continues});
      ++depth;
      return size_t{0};
    });
    ++out.runs;
    if (nondeterministic) {
      out.violation = "a replayed run took another course";
      return out;
    }
    if (!v.empty()) {
      out.violation = v;
      return out;
    }
    // The next run: the deepest choice that can still take another event within the bound.
    for (;;) {
      if (trail.empty()) {
        out.exhausted = true;
        return out;
      }
      int before = 0;
      for (size_t d = 0; d + 1 < trail.size(); ++d) {
        before += trail[d].taken != 0 && trail[d].preempts;
      }
      Choice& c = trail.back();
      if (c.taken + 1 < c.options && before + (c.preempts ? 1 : 0) <= preemptions) {
        ++c.taken;
        break;
      }
      trail.pop_back();
    }
    if (out.runs >= limit) return out;
  }
}

template <typename P>
Explored random_interleavings(const Scenario<P>& scenario, long runs, uint64_t seed) {
  Explored out;
  std::mt19937_64 rng(seed);
  for (; out.runs < runs; ++out.runs) {
    const std::string v =
        run_once<P>(scenario, [&](size_t n, bool) { return static_cast<size_t>(rng() % n); });
    if (!v.empty()) {
      out.violation = v;
      ++out.runs;
      return out;
    }
  }
  return out;
}

using Fenced = ModelPolicy<true>;
using Unfenced = ModelPolicy<false>;

struct Case {
  const char* what;
  Scenario<Fenced> scenario;
  int preemptions;
};

const Case kCases[] = {
    {"a thread's first property read while the snapshot is replaced",
     [](World<Fenced>& w) { return snapshot_read_while_replaced<Fenced>(w, true); }, 4},
    {"a property read while the snapshot is replaced",
     [](World<Fenced>& w) { return snapshot_read_while_replaced<Fenced>(w, false); }, 4},
    {"a hook call while the hook is replaced twice",
     [](World<Fenced>& w) { return call_while_replaced<Fenced>(w, 0); }, 4},
    {"a hook call with two nested calls while the hook is replaced twice",
     [](World<Fenced>& w) { return call_while_replaced<Fenced>(w, 2); }, 2},
    {"a hook replacing itself while another thread replaces it and a third calls it",
     self_replacement_while_another_replaces<Fenced>, 1},
};

TEST(HookProtocolModel, EveryInterleavingWithFewPreemptions) {
  for (const Case& c : kCases) {
    const Explored e = every_interleaving<Fenced>(c.scenario, c.preemptions, 400000);
    EXPECT_EQ(e.violation, "") << c.what << ", run " << e.runs;
    EXPECT_TRUE(e.exhausted) << c.what << ": not done after " << e.runs << " runs";
    std::printf("%s: %ld runs (at most %d preemptions)\n", c.what, e.runs, c.preemptions);
  }
}

TEST(HookProtocolModel, RandomInterleavings) {
  for (const Case& c : kCases) {
    const Explored e = random_interleavings<Fenced>(c.scenario, 5000, 19);
    EXPECT_EQ(e.violation, "") << c.what << ", run " << e.runs;
  }
}

// The checks find what they look for.
TEST(HookProtocolModel, FindsTheFaultsItLooksFor) {
  // Without its fences a reader's protection can still sit in its store buffer while the
  // replacement reads the slot: the snapshot, or the hook, is freed under its reader.
  const Explored snapshot = every_interleaving<Unfenced>(
      [](World<Unfenced>& w) { return snapshot_read_while_replaced<Unfenced>(w, false); }, 3,
      400000);
  EXPECT_EQ(snapshot.violation, "memory read after it was freed") << snapshot.runs << " runs";
  const Explored hook = every_interleaving<Unfenced>(
      [](World<Unfenced>& w) { return call_while_replaced<Unfenced>(w, 0); }, 3, 400000);
  EXPECT_EQ(hook.violation, "memory changed after it was freed") << hook.runs << " runs";
  // Two hooks that each replace the other kind of hook.
  const Explored cross = every_interleaving<Fenced>(cross_replacement<Fenced>, 2, 400000);
  EXPECT_EQ(cross.violation, "deadlock: every thread waits for another") << cross.runs << " runs";
  std::printf(
      "found without fences: a snapshot freed under its reader in run %ld, a hook in run "
      "%ld; the cross-kind replacement's deadlock in run %ld\n",
      snapshot.runs, hook.runs, cross.runs);
}

}  // namespace
