// The host stand-in's hooks under stress: hooks that log and read properties themselves (nested
// to some depth) while other threads replace them and free their contexts at once; calls from
// the destructors of thread_local objects while threads come and go; hooks that replace or
// remove themselves while another thread replaces the same kind of hook. Each runs with 8
// calling threads and under a deadline, so that a deadlock fails the test instead of hanging
// it. A context freed too early is a finding of the address sanitizer (and, without it, a dead
// context seen by a hook).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "support/deadline.h"
#include "support/test_support.h"

namespace {

using namespace vtptest;

constexpr int kCallers = 8;
constexpr auto kCallTime = std::chrono::milliseconds(300);  // per test

constexpr auto kDeadline = std::chrono::seconds(60);

// A hook's context: a hook checks that it was called with a live context of its own kind.
struct Context {
  uint32_t magic;
  std::atomic<long> calls{0};
};
constexpr uint32_t kLogMagic = 0x4C4F4748, kPropertyMagic = 0x50524F50, kDead = 0xDEADDEAD;

std::atomic<long> g_wrong{0};   // calls that met a dead or foreign context
std::atomic<long> g_nested{0};  // calls made from inside a hook

void touch(void* ctx, uint32_t magic) {
  auto* c = static_cast<Context*>(ctx);
  if (c->magic != magic) g_wrong.fetch_add(1, std::memory_order_relaxed);
  c->calls.fetch_add(1, std::memory_order_relaxed);
}

void retire(Context* c) {
  if (c == nullptr) return;
  c->magic = kDead;  // a late call sees this (or, under the address sanitizer, freed memory)
  delete c;
}

void read_property(const char* name) {
  char value[VTPARAMGEN_PROP_VALUE_MAX];
  __system_property_get(name, value);
}

// --- Hooks that log and read properties ------------------------------------------------------

thread_local int t_depth = 0;
constexpr int kMaxDepth = 3;

// Logs and reads a property from inside a hook (reaching whatever hooks are installed by then),
// then uses its own context again: the outer call is still inside its hook.
void nest(void* ctx, uint32_t magic) {
  touch(ctx, magic);
  if (t_depth < kMaxDepth) {
    ++t_depth;
    g_nested.fetch_add(2, std::memory_order_relaxed);
    __android_log_print(4, "[VT]Nested", "depth %d", t_depth);
    read_property("stress.nested");
    --t_depth;
  }
  touch(ctx, magic);
}

void nesting_log_hook(int, const char*, const char*, void* ctx) {
  nest(ctx, kLogMagic);
}
void nesting_property_hook(const char*, const char*, void* ctx) {
  nest(ctx, kPropertyMagic);
}

// Replaces one kind of hook until `stop`, alternating fresh contexts with no hook, and frees each
// replaced context as soon as the replacement returns. Returns the number of replacements.
template <typename Install>
long churn(const std::atomic<bool>& stop, uint32_t magic, Install install) {
  Context* installed = nullptr;
  long n = 0;
  for (; !stop.load(); ++n) {
    Context* next = n % 3 != 2 ? new Context{magic} : nullptr;
    install(next);
    retire(installed);
    installed = next;
  }
  install(nullptr);
  retire(installed);
  return n;
}

// Runs `call(t)` on each of kCallers threads, again and again for kCallTime.
template <typename Call>
void callers(Call call) {
  const auto end = std::chrono::steady_clock::now() + kCallTime;
  std::vector<std::thread> threads;
  for (int t = 0; t < kCallers; ++t) {
    threads.emplace_back([=] {
      while (std::chrono::steady_clock::now() < end) {
        for (int i = 0; i < 64; ++i) call(t);
      }
    });
  }
  for (auto& th : threads) th.join();
}

TEST(HookStress, HooksThatLogAndReadWhileReplacedAndFreed) {
  g_wrong = 0;
  g_nested = 0;
  std::atomic<long> replacements{0};
  // Everything that could wait on a reader runs under the deadline, the cleanup included.
  within(kDeadline, "HooksThatLogAndReadWhileReplacedAndFreed", [&] {
    CleanProperties clean;
    vtparamgen_host_property_set("stress.nested", "1");
    vtparamgen_host_set_log_filter("*:s");  // lines no hook takes are dropped
    std::atomic<bool> stop{false};
    std::thread logs([&] {
      replacements += churn(stop, kLogMagic, [](Context* c) {
        vtparamgen_host_set_log_hook(c ? nesting_log_hook : nullptr, c);
      });
    });
    std::thread properties([&] {
      replacements += churn(stop, kPropertyMagic, [](Context* c) {
        vtparamgen_host_set_property_hook(c ? nesting_property_hook : nullptr, c);
      });
    });
    callers([](int t) {
      if (t % 2 == 0) {
        __android_log_print(4, "[VT]Outer", "caller %d", t);
      } else {
        read_property("stress.outer");
      }
    });
    stop = true;
    logs.join();
    properties.join();
    vtparamgen_host_set_log_filter(nullptr);
  });
  EXPECT_EQ(g_wrong.load(), 0);
  EXPECT_GT(g_nested.load(), 0) << "no hook was ever called: the test proved nothing";
  std::printf("%ld replacements, %ld calls from inside hooks\n", replacements.load(),
              g_nested.load());
}

// --- Calls from thread-exit destructors ------------------------------------------------------

std::atomic<long> g_exit_reads{0};
constexpr int kExitReads = 32;

// Reads (and logs) from its destructor, which runs while the thread exits.
struct ReadsAtThreadExit {
  const char* when;
  ~ReadsAtThreadExit() {
    for (int i = 0; i < kExitReads; ++i) {
      char value[VTPARAMGEN_PROP_VALUE_MAX];
      std::memset(value, 'Z', sizeof value);
      __system_property_get("stress.exit", value);
      if (std::strcmp(value, "1") != 0 && std::strcmp(value, "2") != 0) {
        g_wrong.fetch_add(1, std::memory_order_relaxed);
      }
      g_exit_reads.fetch_add(1, std::memory_order_relaxed);
    }
    __android_log_print(4, "[VT]Exit", "%s", when);
  }
};

// Threads that end while others start: a thread's record, given back at its exit, is taken
// over at once by a new thread.
TEST(HookStress, ThreadExitDestructorsReadPropertiesWhileThreadsComeAndGo) {
  g_wrong = 0;
  g_exit_reads = 0;
  constexpr int kThreadsPerSpawner = 1000;
  size_t lines = 0;
  // Everything that could wait on a reader runs under the deadline, the cleanup included.
  within(kDeadline, "ThreadExitDestructorsReadPropertiesWhileThreadsComeAndGo", [&] {
    CleanProperties clean;
    vtparamgen_host_property_set("stress.exit", "1");
    LogCapture log;  // the destructors' lines go through the capture hook
    std::atomic<bool> stop{false};
    // Every change replaces the snapshot and frees the old one once no reader holds it.
    std::thread flipper([&] {
      for (unsigned n = 0; !stop.load(); ++n) {
        vtparamgen_host_property_set("stress.exit", n % 2 ? "1" : "2");
      }
    });
    std::vector<std::thread> spawners;
    for (int s = 0; s < kCallers; ++s) {
      spawners.emplace_back([] {
        for (int i = 0; i < kThreadsPerSpawner; ++i) {
          std::thread([] {
            // Constructed before the thread's first call: destroyed after the stand-in's own
            // thread-exit work.
            thread_local ReadsAtThreadExit early{"constructed before the first call"};
            (void)early.when;
            read_property("stress.exit");
            // Constructed after it: destroyed before.
            thread_local ReadsAtThreadExit late{"constructed after the first call"};
            (void)late.when;
          }).join();
        }
      });
    }
    for (auto& s : spawners) s.join();
    stop = true;
    flipper.join();
    lines = log.take().size();
  });
  EXPECT_EQ(g_wrong.load(), 0) << "values that were never set, read at thread exit";
  EXPECT_EQ(g_exit_reads.load(), 2L * kExitReads * kCallers * kThreadsPerSpawner);
  EXPECT_EQ(lines, 2u * kCallers * kThreadsPerSpawner);
}

// --- Hooks that replace or remove themselves ---------------------------------------------------

// Contexts live for the whole test: with several threads replacing, no one of them knows which
// hook its replacement took out.
Context g_log_contexts[4] = {{kLogMagic}, {kLogMagic}, {kLogMagic}, {kLogMagic}};
Context g_property_contexts[4] = {
    {kPropertyMagic}, {kPropertyMagic}, {kPropertyMagic}, {kPropertyMagic}};
thread_local unsigned t_calls = 0;

void self_replacing_log_hook(int, const char*, const char*, void* ctx);
void self_replacing_property_hook(const char*, const char*, void* ctx);

// Every few calls the hook replaces itself (with a fresh context, or with nothing); some of
// those replacements happen one call deeper, from a line this hook logs itself.
void replace_self(void* ctx, uint32_t magic, bool log_kind) {
  touch(ctx, magic);
  const unsigned n = ++t_calls;
  if (n % 5 == 0 && t_depth == 0) {
    ++t_depth;
    g_nested.fetch_add(1, std::memory_order_relaxed);
    if (log_kind) {
      __android_log_print(4, "[VT]Nested", "replace from inside");
    } else {
      read_property("stress.self");
    }
    --t_depth;
  } else if (n % 3 == 0) {
    const bool remove = n % 4 == 0;
    if (log_kind) {
      vtparamgen_host_set_log_hook(remove ? nullptr : self_replacing_log_hook,
                                   &g_log_contexts[n % 4]);
    } else {
      vtparamgen_host_set_property_hook(remove ? nullptr : self_replacing_property_hook,
                                        &g_property_contexts[n % 4]);
    }
  }
  touch(ctx, magic);
}

void self_replacing_log_hook(int, const char*, const char*, void* ctx) {
  replace_self(ctx, kLogMagic, true);
}
void self_replacing_property_hook(const char*, const char*, void* ctx) {
  replace_self(ctx, kPropertyMagic, false);
}

TEST(HookStress, HooksReplacingThemselvesWhileAnotherThreadReplacesThem) {
  g_wrong = 0;
  g_nested = 0;
  within(kDeadline, "HooksReplacingThemselvesWhileAnotherThreadReplacesThem", [] {
    CleanProperties clean;
    vtparamgen_host_set_log_filter("*:s");
    std::atomic<bool> stop{false};
    std::thread logs([&] {
      for (unsigned n = 0; !stop.load(); ++n) {
        vtparamgen_host_set_log_hook(self_replacing_log_hook, &g_log_contexts[n % 4]);
      }
    });
    std::thread properties([&] {
      for (unsigned n = 0; !stop.load(); ++n) {
        vtparamgen_host_set_property_hook(self_replacing_property_hook,
                                          &g_property_contexts[n % 4]);
      }
    });
    callers([](int t) {
      if (t % 2 == 0) {
        __android_log_print(4, "[VT]Outer", "caller %d", t);
      } else {
        read_property("stress.self");
      }
    });
    stop = true;
    logs.join();
    properties.join();
    vtparamgen_host_set_log_hook(nullptr, nullptr);
    vtparamgen_host_set_property_hook(nullptr, nullptr);
    vtparamgen_host_set_log_filter(nullptr);
  });
  EXPECT_EQ(g_wrong.load(), 0);
  long calls = 0;
  for (int i = 0; i < 4; ++i) calls += g_log_contexts[i].calls + g_property_contexts[i].calls;
  EXPECT_GT(g_nested.load(), 0);
  std::printf("%ld hook calls, %ld of them replacing from one call deeper\n", calls,
              g_nested.load());
}

}  // namespace
