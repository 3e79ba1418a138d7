// The host stand-in in the child of a multi-threaded process: the child has only the thread that
// called fork, but its copy of the stand-in holds what the other threads were doing at that
// moment (a reader's protection, calls inside a hook, the setters' lock). The child must be able
// to read and set properties, log, and replace or remove hooks. Each child runs under an alarm
// and the parent waits for it within a limit: a child that hangs fails the test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

using namespace std::chrono_literals;

constexpr int kChildSeconds = 20;  // far above what the child's few calls take under TSan

// The child's step, for its exit status when its alarm ends it (100 + step).
volatile sig_atomic_t g_step = 0;
void on_alarm(int) {
  _exit(100 + g_step);
}

void child_log_hook(int, const char*, const char*, void* ctx) {
  static_cast<std::atomic<int>*>(ctx)->fetch_add(1);
}

// What the child does; its exit status says which step failed (0: all went well): 10 set, 11 get,
// 12 unset, 13 install and remove a log hook, 14 remove the property hook, 15 set the log
// filter, 16 set again.
int child_body() {
  signal(SIGALRM, on_alarm);
  alarm(kChildSeconds);
  g_step = 10;
  if (vtparamgen_host_property_set("fork.child", "set in the child") != 0) return 10;
  char value[VTPARAMGEN_PROP_VALUE_MAX];
  g_step = 11;
  if (__system_property_get("fork.child", value) != 16 ||
      std::strcmp(value, "set in the child") != 0) {
    return 11;
  }
  g_step = 12;
  if (vtparamgen_host_property_unset("fork.parent") != 0) return 12;
  std::atomic<int> lines{0};
  g_step = 13;
  vtparamgen_host_set_log_hook(child_log_hook, &lines);
  __android_log_print(4, "[VT]Fork", "from the child");
  vtparamgen_host_set_log_hook(nullptr, nullptr);
  if (lines.load() != 1) return 13;
  g_step = 14;
  vtparamgen_host_set_property_hook(nullptr, nullptr);
  g_step = 15;
  if (vtparamgen_host_set_log_filter("*:s") != 0) return 15;
  g_step = 16;
  if (vtparamgen_host_property_set("fork.child", "again") != 0) return 16;
  return 0;
}

// Forks; the child runs child_body. Returns "" or what went wrong.
std::string fork_and_check() {
  const pid_t pid = fork();
  if (pid < 0) return std::string("fork: ") + std::strerror(errno);
  if (pid == 0) _exit(child_body());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kChildSeconds + 10);
  int status = 0;
  for (;;) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) break;
    if (got < 0 && errno != EINTR) return std::string("waitpid: ") + std::strerror(errno);
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return "the child hung (killed)";
    }
    std::this_thread::sleep_for(2ms);
  }
  if (WIFSIGNALED(status)) return "the child died of signal " + std::to_string(WTERMSIG(status));
  const int code = WEXITSTATUS(status);
  if (code > 100)
    return "the child hung at step " + std::to_string(code - 100) + " (ended by its alarm)";
  if (code != 0) return "the child failed at step " + std::to_string(code);
  return "";
}

// Threads that read and set properties and log, again and again, until stopped.
class Busy {
 public:
  explicit Busy(int readers) {
    for (int t = 0; t < readers; ++t) {
      threads_.emplace_back([this] {
        char value[VTPARAMGEN_PROP_VALUE_MAX];
        while (!stop_.load(std::memory_order_relaxed)) {
          __system_property_get("fork.parent", value);
          __system_property_get("fork.absent", value);
        }
      });
    }
    threads_.emplace_back([this] {
      for (unsigned i = 0; !stop_.load(std::memory_order_relaxed); ++i) {
        vtparamgen_host_property_set("fork.parent", i % 2 ? "odd" : "even");
      }
    });
  }
  ~Busy() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

TEST(HostFork, ChildOfThreadsReadingAndSettingPropertiesCanSetAndReplace) {
  vtptest::CleanProperties clean;
  vtparamgen_host_property_set("fork.parent", "start");
  Busy busy(4);
  std::this_thread::sleep_for(20ms);
  int failed = 0;
  for (int i = 0; i < 40 && failed == 0; ++i) {
    const std::string why = fork_and_check();
    EXPECT_EQ(why, "") << "fork " << i;
    failed += !why.empty();
  }
}

// Hooks that stay inside for a while: at the fork other threads are inside them.
std::atomic<int> g_inside{0};
void slow_log_hook(int, const char*, const char*, void*) {
  g_inside.fetch_add(1);
  std::this_thread::sleep_for(2ms);
  g_inside.fetch_sub(1);
}
void slow_property_hook(const char*, const char*, void*) {
  g_inside.fetch_add(1);
  std::this_thread::sleep_for(2ms);
  g_inside.fetch_sub(1);
}

TEST(HostFork, ChildOfThreadsInsideSlowHooksCanRemoveThem) {
  vtptest::CleanProperties clean;
  vtparamgen_host_set_log_hook(slow_log_hook, nullptr);
  vtparamgen_host_set_property_hook(slow_property_hook, nullptr);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&stop, t] {
      char value[VTPARAMGEN_PROP_VALUE_MAX];
      while (!stop.load()) {
        if (t % 2) {
          __android_log_print(4, "[VT]Fork", "slow");
        } else {
          __system_property_get("fork.slow", value);
        }
      }
    });
  }
  int failed = 0;
  for (int i = 0; i < 20 && failed == 0; ++i) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (g_inside.load() < 2 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    ASSERT_GE(g_inside.load(), 2) << "no thread inside the hooks";
    const std::string why = fork_and_check();
    EXPECT_EQ(why, "") << "fork " << i;
    failed += !why.empty();
  }
  stop = true;
  for (auto& t : threads) t.join();
  vtparamgen_host_set_log_hook(nullptr, nullptr);
  vtparamgen_host_set_property_hook(nullptr, nullptr);
}

}  // namespace
