// SetcEncodeconfig's open of the event file when a signal interrupts it: the open of a FIFO waits
// for a reader, and a signal whose handler is installed without SA_RESTART makes that wait end
// with EINTR. The open is made again (as the write is), so the notification still reaches the
// driver once a reader comes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "support/deadline.h"
#include "support/test_support.h"

namespace {

using namespace std::chrono_literals;
using vtptest::LogCapture;
using vtptest::LogLine;

std::atomic<int> g_signals{0};
void count_signal(int) {
  g_signals.fetch_add(1);
}

// The state letter of a thread of this process ('S': asleep, as in a blocking open).
char thread_state(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(in, line);
  const size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() ? line[paren + 2] : '?';
}

TEST(LowPowerOpen, SignalsWhileTheOpenWaitsForAReaderLoseNoNotification) {
  vtptest::CleanProperties clean;
  vtparamgen_host_property_set("vendor.vcodecap.config.lowpower", "1");
  const std::string fifo = vtptest::temp_path("event_notify.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  vtparamgen_host_set_event_file(fifo.c_str());
  struct sigaction sa = {}, old = {};
  sa.sa_handler = count_signal;
  sa.sa_flags = 0;  // no SA_RESTART: the open's wait ends with EINTR
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR2, &sa, &old), 0);

  LogCapture log;
  std::string received;
  vtptest::within(60s, "LowPowerOpen.SignalsWhileTheOpenWaitsForAReaderLoseNoNotification", [&] {
    std::atomic<pid_t> caller_tid{0};
    std::thread caller([&] {
      caller_tid = gettid();
      EXPECT_EQ(SetcEncodeconfig(0, 31), 0);
    });
    while (caller_tid.load() == 0) std::this_thread::yield();
    // Asleep: in the open, the only call of SetcEncodeconfig that waits.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (thread_state(caller_tid.load()) != 'S' && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(50ms);
    for (int i = 0; i < 3; ++i) {  // fewer than the attempts the open is given
      pthread_kill(caller.native_handle(), SIGUSR2);
      std::this_thread::sleep_for(50ms);
    }
    // A reader that does not wait for a writer: the call, still in its open, goes on.
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0) << "cannot open the FIFO for reading";  // the call then stays in its open
    caller.join();
    char buf[64];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) received.append(buf, static_cast<size_t>(n));
    close(fd);
  });
  sigaction(SIGUSR2, &old, nullptr);
  vtparamgen_host_set_event_file(nullptr);
  std::remove(fifo.c_str());
  EXPECT_EQ(g_signals.load(), 3);
  EXPECT_EQ(received, "vilte-vid 31");
  EXPECT_EQ(log.take(),
            (std::vector<LogLine>{{4, vtptest::kEncodeCap, "configLowPowerMode: vilte-vid 31\n"}}));
}

}  // namespace

// The open is made again a bounded number of times: under signals that keep coming, the call
// gives up (and says so) instead of staying in its open until a reader comes.
TEST(LowPowerOpen, AStormOfSignalsEndsTheOpenAfterEightAttempts) {
  vtptest::CleanProperties clean;
  vtparamgen_host_property_set("vendor.vcodecap.config.lowpower", "1");
  const std::string fifo = vtptest::temp_path("event_notify_storm.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  vtparamgen_host_set_event_file(fifo.c_str());
  struct sigaction sa = {}, old = {};
  sa.sa_handler = count_signal;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR2, &sa, &old), 0);
  g_signals = 0;
  LogCapture log;
  vtptest::within(60s, "LowPowerOpen.AStormOfSignalsEndsTheOpenAfterEightAttempts", [&] {
    std::atomic<bool> returned{false};
    std::thread caller([&] {
      EXPECT_EQ(SetcEncodeconfig(0, 32), 0);
      returned = true;
    });
    while (!returned.load()) {
      pthread_kill(caller.native_handle(), SIGUSR2);
      std::this_thread::sleep_for(2ms);
    }
    caller.join();
  });
  sigaction(SIGUSR2, &old, nullptr);
  vtparamgen_host_set_event_file(nullptr);
  std::remove(fifo.c_str());
  EXPECT_GE(g_signals.load(), 8);
  EXPECT_EQ(
      log.take(),
      (std::vector<LogLine>{{6, vtptest::kEncodeCap, "[ERROR] fail to open ovx driver file\n"}}));
}
