// Hook replacements nested across the two kinds of hook: a log hook whose property read reaches
// a property hook that replaces the property hook, while a property hook whose log line reaches
// a log hook that replaces the log hook. Each thread is inside a hook of the other kind that the
// other thread waits for; a replacement that waited for the other thread to leave would wait
// for ever. Bounded: a deadlock ends the test process with a message.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "support/deadline.h"
#include "support/test_support.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kLimit = std::chrono::seconds(60);

// A hook context that knows whether it is still alive.
struct Context {
  uint32_t magic = kAlive;
  static constexpr uint32_t kAlive = 0x43545854;
};
Context g_log_ctx, g_log_ctx2, g_prop_ctx, g_prop_ctx2;  // alive for the whole program

std::atomic<long> g_dead_contexts{0};

void check(void* ctx) {
  if (static_cast<Context*>(ctx)->magic != Context::kAlive) g_dead_contexts.fetch_add(1);
}

// --- Two threads, each replacing the hook of its own kind from inside the other kind's hook ----

enum class Role { kNone, kLogFirst, kPropertyFirst };
thread_local Role t_role = Role::kNone;
thread_local int t_in_log = 0, t_in_property = 0;

std::atomic<int> g_outer_entered{0};  // threads inside their outer hook
std::atomic<int> g_replaced{0};

// Waits (bounded) until both threads are inside their outer hook, so that each replacement meets
// the other thread inside the hook it replaces.
void meet_the_other() {
  g_outer_entered.fetch_add(1);
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (g_outer_entered.load() < 2 && std::chrono::steady_clock::now() < end) {
    std::this_thread::yield();
  }
}

void pair_property_hook(const char*, const char*, void* ctx);

void pair_log_hook(int, const char*, const char*, void* ctx) {
  check(ctx);
  ++t_in_log;
  if (t_role == Role::kLogFirst && t_in_log == 1 && t_in_property == 0) {
    meet_the_other();
    char value[VTPARAMGEN_PROP_VALUE_MAX];
    __system_property_get("cross.nested", value);  // reaches the property hook
  } else if (t_role == Role::kPropertyFirst && t_in_property == 1) {
    vtparamgen_host_set_log_hook(pair_log_hook, &g_log_ctx2);  // inside the property hook
    g_replaced.fetch_add(1);
  }
  check(ctx);
  --t_in_log;
}

void pair_property_hook(const char*, const char*, void* ctx) {
  check(ctx);
  ++t_in_property;
  if (t_role == Role::kPropertyFirst && t_in_property == 1 && t_in_log == 0) {
    meet_the_other();
    __android_log_print(4, "[VT]Cross", "from the property hook");  // reaches the log hook
  } else if (t_role == Role::kLogFirst && t_in_log == 1) {
    vtparamgen_host_set_property_hook(pair_property_hook, &g_prop_ctx2);  // inside the log hook
    g_replaced.fetch_add(1);
  }
  check(ctx);
  --t_in_property;
}

TEST(HostCrossNesting, EachThreadReplacesItsKindFromInsideTheOtherKind) {
  vtparamgen_host_set_log_hook(pair_log_hook, &g_log_ctx);
  vtparamgen_host_set_property_hook(pair_property_hook, &g_prop_ctx);
  vtptest::within(kLimit, "HostCrossNesting.EachThreadReplacesItsKindFromInsideTheOtherKind", [] {
    std::thread a([] {
      t_role = Role::kLogFirst;
      __android_log_print(4, "[VT]Cross", "outer");
    });
    std::thread b([] {
      t_role = Role::kPropertyFirst;
      char value[VTPARAMGEN_PROP_VALUE_MAX];
      __system_property_get("cross.outer", value);
    });
    a.join();
    b.join();
    // From outside every hook: these wait for every call inside the hooks they replace.
    vtparamgen_host_set_log_hook(nullptr, nullptr);
    vtparamgen_host_set_property_hook(nullptr, nullptr);
  });
  EXPECT_EQ(g_outer_entered.load(), 2);
  EXPECT_EQ(g_replaced.load(), 2);
  EXPECT_EQ(g_dead_contexts.load(), 0);
}

// --- Many threads nesting and replacing at random, while another replaces from outside --------
// A replaced hook that some thread is still inside when no replacement can wait for it is freed
// by the last call to leave it: the address sanitizer sees a hook freed too early.

std::atomic<bool> g_stop{false};
thread_local std::minstd_rand t_rng{1};
thread_local int t_depth = 0;

void random_property_hook(const char*, const char*, void* ctx);

// From inside a hook: one of log, read, replace the log hook, replace the property hook (both
// with contexts that live for the program), then perhaps more of the same, to depth 3.
void act(void* ctx) {
  check(ctx);
  if (t_depth < 3) {
    ++t_depth;
    char value[VTPARAMGEN_PROP_VALUE_MAX];
    switch (t_rng() % 4) {
      case 0:
        __android_log_print(4, "[VT]Cross", "depth %d", t_depth);
        break;
      case 1:
        __system_property_get("cross.random", value);
        break;
      case 2:
        vtparamgen_host_set_log_hook([](int, const char*, const char*, void* c) { act(c); },
                                     t_rng() % 2 ? &g_log_ctx : &g_log_ctx2);
        break;
      default:
        vtparamgen_host_set_property_hook(random_property_hook,
                                          t_rng() % 2 ? &g_prop_ctx : &g_prop_ctx2);
        break;
    }
    --t_depth;
  }
  check(ctx);
}

void random_property_hook(const char*, const char*, void* ctx) {
  act(ctx);
}

TEST(HostCrossNesting, RandomNestingWhileAnotherThreadReplacesFromOutside) {
  g_stop = false;
  vtparamgen_host_set_log_hook([](int, const char*, const char*, void* c) { act(c); }, &g_log_ctx);
  vtparamgen_host_set_property_hook(random_property_hook, &g_prop_ctx);
  vtptest::within(kLimit, "HostCrossNesting.RandomNestingWhileAnotherThreadReplacesFromOutside",
                  [] {
                    std::vector<std::thread> threads;
                    for (int t = 0; t < 6; ++t) {
                      threads.emplace_back([t] {
                        t_rng.seed(static_cast<unsigned>(t + 1));
                        char value[VTPARAMGEN_PROP_VALUE_MAX];
                        while (!g_stop.load()) {
                          if (t_rng() % 2) {
                            __android_log_print(4, "[VT]Cross", "outer");
                          } else {
                            __system_property_get("cross.outer", value);
                          }
                        }
                      });
                    }
                    // Replacements from outside every hook, which wait for the calls inside what
                    // they replace.
                    threads.emplace_back([] {
                      while (!g_stop.load()) {
                        vtparamgen_host_set_property_hook(random_property_hook, &g_prop_ctx2);
                        vtparamgen_host_set_log_hook(
                            [](int, const char*, const char*, void* c) { act(c); }, &g_log_ctx);
                      }
                    });
                    std::this_thread::sleep_for(400ms);
                    g_stop = true;
                    for (auto& th : threads) th.join();
                    vtparamgen_host_set_log_hook(nullptr, nullptr);
                    vtparamgen_host_set_property_hook(nullptr, nullptr);
                  });
  EXPECT_EQ(g_dead_contexts.load(), 0);
}

}  // namespace
