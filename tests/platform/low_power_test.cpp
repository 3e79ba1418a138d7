// The low-power notification: the event file written once per call, and what a failed open or
// write logs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/descriptors.h"
#include "support/test_support.h"

namespace {

using namespace vtptest;

using vtptest::open_descriptors;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class LowPower : public testing::Test {
 protected:
  void SetUp() override {
    path_ = temp_path("event_notify");
    reset_file();
    vtparamgen_host_set_event_file(path_.c_str());
  }
  void TearDown() override {
    vtparamgen_host_set_event_file(nullptr);
    std::remove(path_.c_str());
  }
  void reset_file() { std::ofstream(path_, std::ios::trunc).close(); }
  std::string path_;
  CleanProperties clean_;
};

TEST_F(LowPower, Table) {
  struct Case {
    int mode, id;
    const char* property;  // nullptr: absent
    std::string written;
    std::vector<LogLine> lines;
    int result;
  };
  const LogLine disabled{4, kEncodeCap, "configLowPowerMode() is disabled\n"};
  auto sent = [](const char* text) {
    return LogLine{4, kEncodeCap, std::string("configLowPowerMode: ") + text + "\n"};
  };
  const Case cases[] = {
      {1, 5, "1", "", {}, 0},
      {-1, 5, "1", "", {}, 0},
      {0, 5, nullptr, "", {disabled}, -1},
      {0, 5, "0", "", {disabled}, -1},
      {0, 5, "abc", "", {disabled}, -1},
      {0, 5, "", "", {disabled}, -1},
      {0, 5, "1", "vilte-vid 5", {sent("vilte-vid 5")}, 0},
      {0, -7, "2", "vilte-vid -7", {sent("vilte-vid -7")}, 0},
      {0, INT_MIN, "-1", "vilte-vid -2147483648", {sent("vilte-vid -2147483648")}, 0},
      {0, 0, " 7x", "vilte-vid 0", {sent("vilte-vid 0")}, 0},
      {0,
       INT_MAX,
       "99999999999999999999",
       "vilte-vid 2147483647",
       {sent("vilte-vid 2147483647")},
       0},
  };
  for (const Case& c : cases) {
    if (c.property)
      vtparamgen_host_property_set("vendor.vcodecap.config.lowpower", c.property);
    else
      vtparamgen_host_property_unset("vendor.vcodecap.config.lowpower");
    reset_file();
    LogCapture log;
    PropertyTrace trace;
    const int fds = open_descriptors();
    EXPECT_EQ(SetcEncodeconfig(c.mode, c.id), c.result) << c.mode << " " << c.id;
    EXPECT_EQ(open_descriptors(), fds);
    EXPECT_EQ(read_all(path_), c.written);  // exactly the text: no NUL, no newline
    EXPECT_EQ(log.take(), c.lines);
    EXPECT_EQ(trace.take().size(), c.mode == 0 ? 1u : 0u);
  }
}

TEST_F(LowPower, OpenFailureLogsAndReturnsZero) {
  vtparamgen_host_property_set("vendor.vcodecap.config.lowpower", "1");
  // A path that cannot be opened for writing (O_WRONLY without O_CREAT: it must exist).
  const std::string missing = path_ + ".missing";
  vtparamgen_host_set_event_file(missing.c_str());
  LogCapture log;
  const int fds = open_descriptors();
  EXPECT_EQ(SetcEncodeconfig(0, 9), 0);
  EXPECT_EQ(open_descriptors(), fds);
  EXPECT_EQ(log.take(),
            (std::vector<LogLine>{{6, kEncodeCap, "[ERROR] fail to open ovx driver file\n"}}));
  EXPECT_FALSE(std::ifstream(missing).good());  // not created
}

TEST_F(LowPower, OneWritePerCallThroughAFifo) {
  vtparamgen_host_property_set("vendor.vcodecap.config.lowpower", "1");
  const std::string fifo = path_ + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  vtparamgen_host_set_event_file(fifo.c_str());
  std::string received;
  std::thread reader([&] {
    const int fd = open(fifo.c_str(), O_RDONLY);
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) received.append(buf, static_cast<size_t>(n));
    close(fd);
  });
  LogCapture log;
  EXPECT_EQ(SetcEncodeconfig(0, 42), 0);
  reader.join();  // the writer closed its end: the reader saw end of file
  EXPECT_EQ(received, "vilte-vid 42");
  std::remove(fifo.c_str());
}

// Runs `readlink` on every descriptor of a child that this process forks and executes, and
// returns the child's output: the files the child holds.
std::string files_held_by_an_executed_child() {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 1);  // the copy on 1 survives the exec; the pipe's own ends do not
    execl("/bin/sh", "sh", "-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done", nullptr);
    _exit(127);
  }
  close(pipe_fds[1]);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

struct ForkInsideTheCall {
  std::string held;  // what the child held, forked while the event file was open
  bool forked = false;
};

// Another thread forks and executes a program while a call has the event file open: the child
// must not receive the driver's file. The fork happens from the log hook, which the call
// invokes between its open and its write, so the window is hit every time.
TEST_F(LowPower, EventFileIsNotInheritedByAnExecutedChild) {
  vtparamgen_host_property_set("vendor.vcodecap.config.lowpower", "1");
  ForkInsideTheCall probe;
  vtparamgen_host_set_log_hook(
      [](int, const char*, const char* text, void* ctx) {
        auto* p = static_cast<ForkInsideTheCall*>(ctx);
        if (std::strncmp(text, "configLowPowerMode: ", 20) != 0) return;
        p->held = files_held_by_an_executed_child();
        p->forked = true;
      },
      &probe);
  EXPECT_EQ(SetcEncodeconfig(0, 77), 0);
  vtparamgen_host_set_log_hook(nullptr, nullptr);
  ASSERT_TRUE(probe.forked);
  EXPECT_NE(probe.held.find("pipe:"), std::string::npos) << probe.held;  // the probe works
  EXPECT_EQ(probe.held.find(path_), std::string::npos) << "the child held: " << probe.held;
  EXPECT_EQ(read_all(path_), "vilte-vid 77");
}

// A write the driver does not take is logged as such (after the line naming the text), and the
// result stays 0.
TEST_F(LowPower, FailedWriteIsLogged) {
  vtparamgen_host_property_set("vendor.vcodecap.config.lowpower", "1");
  vtparamgen_host_set_event_file("/dev/full");  // every write fails with ENOSPC
  LogCapture log;
  const int fds = open_descriptors();
  EXPECT_EQ(SetcEncodeconfig(0, 5), 0);
  EXPECT_EQ(open_descriptors(), fds);
  EXPECT_EQ(log.take(), (std::vector<LogLine>{
                            {4, kEncodeCap, "configLowPowerMode: vilte-vid 5\n"},
                            {6, kEncodeCap, "[ERROR] fail to write ovx driver file\n"},
                        }));
}

// The event file is opened blocking, as on the device: a FIFO without a reader holds the call
// until a reader comes (no error, no lost text). A non-blocking open would reach the driver in
// its file flags, so it is not used.
TEST_F(LowPower, FifoWithoutReaderHoldsTheCallUntilOneOpens) {
  vtparamgen_host_property_set("vendor.vcodecap.config.lowpower", "1");
  const std::string fifo = path_ + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  vtparamgen_host_set_event_file(fifo.c_str());
  LogCapture log;
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    EXPECT_EQ(SetcEncodeconfig(0, 8), 0);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(returned) << "the open did not wait for a reader";
  const int fd = open(fifo.c_str(), O_RDONLY);
  std::string received;
  char buf[64];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) received.append(buf, static_cast<size_t>(n));
  close(fd);
  caller.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(received, "vilte-vid 8");
  EXPECT_EQ(log.take(),
            (std::vector<LogLine>{{4, kEncodeCap, "configLowPowerMode: vilte-vid 8\n"}}));
  std::remove(fifo.c_str());
}

// --- A driver file whose reader has gone; signals during the write --------------------------

// The signals of `set`, as "13 17" (empty when none).
std::string signal_list(const sigset_t& set) {
  std::string out;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&set, sig) == 1) out += (out.empty() ? "" : " ") + std::to_string(sig);
  }
  return out;
}

// The calling thread's blocked and pending signals.
std::string signal_state() {
  sigset_t blocked, pending;
  pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  sigpending(&pending);
  return "blocked {" + signal_list(blocked) + "}, pending {" + signal_list(pending) + "}";
}

struct ReaderGoneCase {
  const char* what;
  bool block_sigpipe;    // the caller has SIGPIPE blocked
  bool sigpipe_pending;  // ... and one pending already, which must stay
  bool ignore_sigpipe;   // SIG_IGN instead of the default action (ending the process)
};

// Records the log lines of the call and, on the line the call writes between its open and its
// write, closes the FIFO's only reader: the write then meets a FIFO without a reader.
struct CloseReaderOnLog {
  int reader;
  std::string lines;
  static void hook(int prio, const char*, const char* text, void* ctx) {
    auto* self = static_cast<CloseReaderOnLog*>(ctx);
    self->lines += std::to_string(prio) + " " + text;
    if (std::strncmp(text, "configLowPowerMode: ", 20) == 0 && self->reader >= 0) {
      close(self->reader);
      self->reader = -1;
    }
  }
};

// In a forked child (SIGPIPE may end it): the call on a FIFO whose reader has gone, with the
// caller's signal state of `c`. Returns what differed from what is expected, empty when nothing.
std::string reader_gone_in_child(const ReaderGoneCase& c, const std::string& fifo) {
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGUSR2);  // something else blocked too, to see the whole mask come back
  if (c.block_sigpipe) sigaddset(&mask, SIGPIPE);
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  signal(SIGPIPE, c.ignore_sigpipe ? SIG_IGN : SIG_DFL);
  if (c.sigpipe_pending) pthread_kill(pthread_self(), SIGPIPE);
  CloseReaderOnLog probe{open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), ""};
  if (probe.reader < 0) return "cannot open the FIFO's reader";
  vtparamgen_host_set_event_file(fifo.c_str());
  vtparamgen_host_set_log_hook(&CloseReaderOnLog::hook, &probe);
  const std::string before = signal_state();
  const int result = SetcEncodeconfig(0, 7);
  const std::string after = signal_state();
  vtparamgen_host_set_log_hook(nullptr, nullptr);
  std::string wrong;
  if (result != 0) wrong += "result " + std::to_string(result) + "; ";
  const std::string expected_lines =
      "4 configLowPowerMode: vilte-vid 7\n6 [ERROR] fail to write ovx driver file\n";
  if (probe.lines != expected_lines) wrong += "log lines: " + probe.lines + "; ";
  if (after != before) wrong += "signal state before " + before + ", after " + after;
  return wrong;
}

// The driver's reader goes away between the call's open and its write: the write fails with
// EPIPE, the process lives on (SIGPIPE would end it), the failure is logged, and the caller's
// signal mask and pending signals are as they were, whatever the caller had blocked or pending.
TEST_F(LowPower, ReaderGoneBeforeTheWriteIsLoggedAndTheCallersSignalsAreKept) {
  vtparamgen_host_property_set("vendor.vcodecap.config.lowpower", "1");
  const std::string fifo = path_ + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const ReaderGoneCase cases[] = {
      {"SIGPIPE at its default action", false, false, false},
      {"SIGPIPE blocked by the caller", true, false, false},
      {"SIGPIPE blocked and already pending", true, true, false},
      {"SIGPIPE ignored", false, false, true},
  };
  for (const ReaderGoneCase& c : cases) {
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(report[0]);
      const std::string wrong = reader_gone_in_child(c, fifo);
      const ssize_t written = write(report[1], wrong.data(), wrong.size());
      _exit(written == static_cast<ssize_t>(wrong.size()) ? 0 : 3);
    }
    close(report[1]);
    std::string wrong;
    char buf[512];
    ssize_t n;
    while ((n = read(report[0], buf, sizeof buf)) > 0) wrong.append(buf, static_cast<size_t>(n));
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) {
      ADD_FAILURE() << c.what << ": the process was ended by signal " << WTERMSIG(status);
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0) << c.what;
    }
    EXPECT_EQ(wrong, "") << c.what;
  }
  std::remove(fifo.c_str());
}

std::atomic<int> g_interruptions{0};

// Waits (at most 20 s) until `done` holds.
template <typename Done>
bool eventually(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// The system call that thread `tid` of this process sleeps in, as the kernel numbers it; -1
// while it runs.
long syscall_of(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long nr = -1;
  f >> nr;  // "running" when not in a system call
  return nr;
}

// The number that syscall_of shows for a thread asleep in write(2): the kernel's own, which
// under qemu-user is the build machine's, not the target's SYS_write. Learnt once from a thread
// put to sleep writing to a full pipe: the number it shows once it has stayed the same for a
// while.
long write_syscall() {
  static const long number = [] {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1L;
    fcntl(fds[1], F_SETPIPE_SZ, 4096);
    const std::string page(4096, 'f');
    while (write(fds[1], page.data(), page.size()) > 0) {
    }
    fcntl(fds[1], F_SETFL, 0);
    std::atomic<pid_t> tid{0};
    std::thread writer([&] {
      tid = static_cast<pid_t>(gettid());
      const ssize_t n = write(fds[1], "f", 1);  // sleeps until the byte below is read
      (void)n;
    });
    long seen = -1;
    int same = 0;
    eventually([&] {
      const long now = tid != 0 ? syscall_of(tid) : -1;
      same = now >= 0 && now == seen ? same + 1 : 0;
      seen = now;
      return same >= 50;
    });
    char buf[4096];
    while (read(fds[0], buf, sizeof buf) > 0) {  // the writer's byte then fits
    }
    writer.join();
    close(fds[0]);
    close(fds[1]);
    return same >= 50 ? seen : -1L;
  }();
  return number;
}

// True while thread `tid` of this process sleeps in write(2).
bool blocked_in_write(pid_t tid) {
  return write_syscall() >= 0 && syscall_of(tid) == write_syscall();
}

struct Interrupted {
  int result = -2;
  int signals = 0;        // signals that interrupted the call's write
  std::string delivered;  // what the FIFO received after the bytes that filled it
  std::vector<LogLine> lines;
};

// The call writes to a full FIFO, so its write sleeps until the reader drains it; meanwhile a
// signal whose handler is installed without SA_RESTART interrupts it, `signals` times (0: until
// the call returns). Then the FIFO is drained.
Interrupted interrupt_the_write(const std::string& fifo, int signals) {
  Interrupted out;
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const int filler = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (reader < 0 || filler < 0) return out;
  fcntl(filler, F_SETPIPE_SZ, 4096);
  size_t filled = 0;
  while (write(filler, "f", 1) == 1) ++filled;
  close(filler);

  struct sigaction sa = {}, previous;
  sa.sa_handler = [](int) { g_interruptions.fetch_add(1); };
  sa.sa_flags = 0;  // no SA_RESTART: the interrupted write returns EINTR
  sigaction(SIGUSR1, &sa, &previous);
  g_interruptions = 0;
  vtparamgen_host_set_event_file(fifo.c_str());
  LogCapture log;
  std::atomic<pid_t> tid{0};
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    tid = static_cast<pid_t>(gettid());
    out.result = SetcEncodeconfig(0, 9);
    returned = true;
  });
  for (int sent = 0; signals == 0 || sent < signals; ++sent) {
    if (!eventually([&] { return returned || (tid != 0 && blocked_in_write(tid)); })) break;
    if (returned) break;
    const int before = g_interruptions;
    pthread_kill(caller.native_handle(), SIGUSR1);
    if (!eventually([&] { return g_interruptions > before; })) break;
  }
  // The call made its write again, or gave up: then drain the FIFO up to the call's close.
  eventually([&] { return returned || blocked_in_write(tid); });
  fcntl(reader, F_SETFL, 0);
  std::string received;
  char buf[4096];
  ssize_t n;
  while ((n = read(reader, buf, sizeof buf)) > 0) received.append(buf, static_cast<size_t>(n));
  close(reader);
  caller.join();
  sigaction(SIGUSR1, &previous, nullptr);
  out.signals = g_interruptions;
  out.delivered = received.substr(std::min(filled, received.size()));
  out.lines = log.take();
  return out;
}

// A write that a signal interrupts before it has written anything (EINTR) is made again: the
// driver gets its notification and no failure is logged.
TEST_F(LowPower, WriteInterruptedBeforeAnyByteIsMadeAgain) {
  vtparamgen_host_property_set("vendor.vcodecap.config.lowpower", "1");
  const std::string fifo = path_ + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const LogLine sent{4, kEncodeCap, "configLowPowerMode: vilte-vid 9\n"};
  const LogLine failed{6, kEncodeCap, "[ERROR] fail to write ovx driver file\n"};

  const Interrupted once = interrupt_the_write(fifo, 1);
  EXPECT_EQ(once.result, 0);
  EXPECT_EQ(once.signals, 1);
  EXPECT_EQ(once.delivered, "vilte-vid 9");
  EXPECT_EQ(once.lines, (std::vector<LogLine>{sent}));

  // A signal on every attempt: the call still returns, after a bounded number of attempts, and
  // logs that the driver did not get the text.
  const Interrupted storm = interrupt_the_write(fifo, 0);
  EXPECT_EQ(storm.result, 0);
  EXPECT_GT(storm.signals, 1) << "the write was not made again";
  EXPECT_LE(storm.signals, 64);
  EXPECT_EQ(storm.delivered, "");
  EXPECT_EQ(storm.lines, (std::vector<LogLine>{sent, failed}));
  std::remove(fifo.c_str());
}

}  // namespace
