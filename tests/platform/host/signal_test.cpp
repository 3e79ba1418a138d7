// A property read from a signal handler that interrupts a property read on the same thread,
// while another thread keeps replacing (and freeing) the store's snapshot: the interrupted read
// must still be protected when the handler returns. A snapshot freed under it is a finding of
// the address sanitizer, and without it a wrong value or a crash.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "support/test_support.h"

namespace {

using namespace std::chrono_literals;

constexpr char kOuterValue[] = "the outer read's value";
constexpr char kInnerValue[] = "the handler's value";

std::atomic<long> g_handler_reads{0};
std::atomic<long> g_wrong{0};

void on_signal(int) {
  const int saved = errno;
  char value[VTPARAMGEN_PROP_VALUE_MAX];
  const int n = __system_property_get("signal.inner", value);
  if (n != static_cast<int>(sizeof kInnerValue - 1) || std::strcmp(value, kInnerValue) != 0) {
    g_wrong.fetch_add(1);
  }
  g_handler_reads.fetch_add(1);
  errno = saved;
}

TEST(HostSignal, ReadFromAHandlerThatInterruptsAReadKeepsTheOuterReadProtected) {
  vtptest::CleanProperties clean;
  ASSERT_EQ(vtparamgen_host_property_set("signal.outer", kOuterValue), 0);
  ASSERT_EQ(vtparamgen_host_property_set("signal.inner", kInnerValue), 0);
  struct sigaction sa = {}, old = {};
  sa.sa_handler = on_signal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);

  std::atomic<bool> stop{false};
  std::atomic<bool> reading{false};
  long outer_reads = 0;
  std::thread reader([&] {
    char value[VTPARAMGEN_PROP_VALUE_MAX];
    __system_property_get("signal.outer", value);  // the thread's first call, outside a handler
    reading = true;
    while (!stop.load(std::memory_order_relaxed)) {
      const int n = __system_property_get("signal.outer", value);
      if (n != static_cast<int>(sizeof kOuterValue - 1) || std::strcmp(value, kOuterValue) != 0) {
        g_wrong.fetch_add(1);
      }
      ++outer_reads;
    }
  });
  // Snapshots of changing sizes: the memory of a freed one is soon another's, of other contents.
  std::thread setter([&] {
    for (unsigned i = 0; !stop.load(std::memory_order_relaxed); ++i) {
      const std::string name = "signal.churn." + std::to_string(i % 256);
      if (i % 512 < 256) {
        vtparamgen_host_property_set(name.c_str(), "a value of some length");
      } else {
        vtparamgen_host_property_unset(name.c_str());
      }
    }
  });
  while (!reading.load()) std::this_thread::yield();
  const pthread_t target = reader.native_handle();
  const auto end = std::chrono::steady_clock::now() + 2s;
  const struct timespec tick = {0, 20 * 1000};  // 20 µs
  while (std::chrono::steady_clock::now() < end) {
    pthread_kill(target, SIGUSR1);
    nanosleep(&tick, nullptr);
  }
  stop = true;
  reader.join();
  setter.join();
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_EQ(g_wrong.load(), 0) << "of " << outer_reads << " reads and " << g_handler_reads.load()
                               << " reads from the handler";
  EXPECT_GT(g_handler_reads.load(), 100) << "the handler hardly ran";
}

}  // namespace
