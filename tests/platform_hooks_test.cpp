// property_get and the low-power notification.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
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

TEST(PropertyGet, ValueOrDefault) {
  CleanProperties clean;
  struct Case {
    const char* value;  // nullptr: absent
    const char* dflt;
    std::string expected;
    int result;
  };
  const std::string x120(120, 'X');
  const Case cases[] = {
      {"1", "80", "1", 1},
      {nullptr, "80", "80", 2},
      {"hello", nullptr, "hello", 5},
      {nullptr, nullptr, "", 0},
      {nullptr, "", "", 0},
      {"", "dflt", "dflt", 4},
      {nullptr, x120.c_str(), std::string(91, 'X'), 91},
  };
  for (const Case& c : cases) {
    if (c.value) {
      vtparamgen_host_property_set("test.prop", c.value);
    } else {
      vtparamgen_host_property_unset("test.prop");
    }
    char value[VTPARAMGEN_PROP_VALUE_MAX + 8];
    std::memset(value, 'Q', sizeof value);
    EXPECT_EQ(property_get("test.prop", value, c.dflt), c.result);
    EXPECT_EQ(std::string(value), c.expected);
    EXPECT_EQ(value[VTPARAMGEN_PROP_VALUE_MAX], 'Q');  // nothing past the 92 bytes
  }
}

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

}  // namespace
