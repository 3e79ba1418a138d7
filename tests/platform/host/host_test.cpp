// The host stand-in: property store, log filter and capture, event-file seam.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include "support/test_support.h"

namespace {

using namespace vtptest;

std::string get(const char* name, int* len = nullptr) {
  char value[VTPARAMGEN_PROP_VALUE_MAX];
  std::memset(value, 'Z', sizeof value);
  const int n = __system_property_get(name, value);
  if (len) *len = n;
  return value;
}

TEST(HostProperties, SetUnsetClearAndLimits) {
  CleanProperties clean;
  int len;
  EXPECT_EQ(get("a.b", &len), "");
  EXPECT_EQ(len, 0);
  EXPECT_EQ(vtparamgen_host_property_set("a.b", "42"), 0);
  EXPECT_EQ(get("a.b", &len), "42");
  EXPECT_EQ(len, 2);
  EXPECT_EQ(vtparamgen_host_property_set("a.b", ""), 0);  // empty: like absent
  EXPECT_EQ(get("a.b", &len), "");
  EXPECT_EQ(len, 0);
  EXPECT_EQ(vtparamgen_host_property_set("long", std::string(91, 'x').c_str()), 0);
  EXPECT_EQ(get("long", &len), std::string(91, 'x'));
  EXPECT_EQ(len, 91);
  EXPECT_EQ(vtparamgen_host_property_unset("long"), 0);
  EXPECT_EQ(get("long", &len), "");
  EXPECT_EQ(vtparamgen_host_property_set("", "1"), -1);
  EXPECT_EQ(vtparamgen_host_property_set(nullptr, "1"), -1);
  vtparamgen_host_property_set("c", "3");
  vtparamgen_host_property_clear();
  EXPECT_EQ(get("c"), "");
}

TEST(HostProperties, LoadFileAndTrace) {
  CleanProperties clean;
  const std::string path = temp_path("props.txt");
  {
    std::ofstream f(path);
    f << "# comment\n\n  first.name = 1 2 \nsecond=\n";
  }
  EXPECT_EQ(vtparamgen_host_property_load_file(path.c_str()), 2);
  PropertyTrace trace;
  EXPECT_EQ(get("first.name"), "1 2");
  EXPECT_EQ(get("second"), "");
  EXPECT_EQ(trace.take(), (std::vector<std::string>{"first.name", "second"}));
  {
    std::ofstream f(path);
    f << "ok=1\nnot a property line\n";
  }
  vtparamgen_host_property_clear();
  EXPECT_EQ(vtparamgen_host_property_load_file(path.c_str()), -1);
  EXPECT_EQ(get("ok"), "");  // nothing set from a malformed file
  EXPECT_EQ(vtparamgen_host_property_load_file("/nonexistent/props"), -1);
}

struct FilterCase {
  const char* filter;
  int prio;
  const char* tag;
  bool shown;
};

TEST(HostLog, FilterLikeAndroidLogTags) {
  const FilterCase cases[] = {
      {"*:s", 6, "[VT]VcodecCap", false},
      {"*:e", 6, "[VT]VcodecCap", true},
      {"*:e", 4, "[VT]VcodecCap", false},
      {"*:i", 4, "[VT]EncodeCap", true},
      {"[VT]EncodeCap:i *:s", 4, "[VT]EncodeCap", true},
      {"[VT]EncodeCap:i *:s", 6, "[VT]VcodecCap", false},
      {"[VT]VcodecCap:s", 6, "[VT]VcodecCap", false},
      {"[VT]VcodecCap:s", 4, "[VT]EncodeCap", true},
      {"", 4, "x", true},
      {"", 3, "x", false},
  };
  for (const FilterCase& c : cases) {
    ASSERT_EQ(vtparamgen_host_set_log_filter(c.filter), 0) << c.filter;
    EXPECT_EQ(__android_log_is_loggable(c.prio, c.tag, 4) != 0, c.shown)
        << c.filter << " " << c.prio << " " << c.tag;
  }
  EXPECT_EQ(vtparamgen_host_set_log_filter("*:q"), -1);
  EXPECT_EQ(vtparamgen_host_set_log_filter("*:"), -1);
  vtparamgen_host_set_log_filter(nullptr);
}

TEST(HostLog, FilteredLinesAreNotFormatted) {
  ASSERT_EQ(vtparamgen_host_set_log_filter("*:s"), 0);
  // Formatting this line would read through an invalid pointer.
  const char* bad = reinterpret_cast<const char*>(uintptr_t{8});
  EXPECT_LT(__android_log_print(4, "[VT]VcodecCap", "%s", bad), 0);
  vtparamgen_host_set_log_filter(nullptr);
}

TEST(HostLog, CaptureHookGetsExactTextWhateverTheFilter) {
  ASSERT_EQ(vtparamgen_host_set_log_filter("*:s"), 0);
  {
    LogCapture log;
    EXPECT_NE(__android_log_is_loggable(4, "t", 4), 0);
    __android_log_print(6, "tag", "a %d %u %s\n", -1, 7u, "z");
    EXPECT_EQ(log.take(), (std::vector<LogLine>{{6, "tag", "a -1 7 z\n"}}));
  }
  vtparamgen_host_set_log_filter(nullptr);
}

TEST(HostFiles, EventFileSeamRedirectsOnlyThatPath) {
  const std::string path = temp_path("event_notify");
  { std::ofstream f(path); }
  vtparamgen_host_set_event_file(path.c_str());
  const int fd = vtparamgen_host_open("/d/ovx/hal/event_notify", O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "abc", 3), 3);
  close(fd);
  std::ifstream in(path);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "abc");
  // Other paths are not redirected.
  EXPECT_LT(vtparamgen_host_open("/nonexistent/event_notify", O_WRONLY), 0);
  vtparamgen_host_set_event_file(nullptr);
}

}  // namespace

// Many names that differ only in a few characters (the index hashes words of the name) all
// find their own values, before and after others are removed.
TEST(HostProperties, SimilarNamesFindTheirOwnValues) {
  CleanProperties clean;
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    names.push_back("vendor.venc.adaptiveRes.VGA" + n + "fpsRate");
    names.push_back("vendor.venc.adaptiveRes.QVGA" + n + "fpsRate");
    names.push_back(n);
    names.push_back("x" + std::string(static_cast<size_t>(i % 17), '.') + n);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(vtparamgen_host_property_set(names[i].c_str(), std::to_string(i).c_str()), 0);
  }
  for (size_t i = 0; i < names.size(); i += 2) vtparamgen_host_property_unset(names[i].c_str());
  for (size_t i = 0; i < names.size(); ++i) {
    int len = -1;
    const std::string v = get(names[i].c_str(), &len);
    ASSERT_EQ(v, i % 2 ? std::to_string(i) : std::string()) << names[i];
    ASSERT_EQ(len, static_cast<int>(v.size()));
  }
  EXPECT_EQ(get("vendor.venc.adaptiveRes.VGA300fpsRate"), "");
}

// --- Values and files as the platform's property service takes them ---------------------------

TEST(HostProperties, RefusesValuesThePropertyServiceRefuses) {
  CleanProperties clean;
  std::string two_byte_91;  // 45 two-byte characters and one ASCII: 91 bytes
  for (int i = 0; i < 45; ++i) two_byte_91 += "\xc3\xa9";
  two_byte_91 += "x";
  struct Case {
    std::string value;
    bool accepted;
  };
  const Case cases[] = {
      {std::string(91, 'x'), true},
      {two_byte_91, true},
      {"\xe2\x82\xac \xf0\x9f\x93\x9e", true},  // euro sign, telephone receiver
      {std::string(92, 'x'), false},
      {two_byte_91 + "\xc3\xa9", false},  // 93 bytes: not cut between the two bytes
      {"\xc3", false},                    // a lead byte alone
      {"a\x80", false},                   // a continuation byte alone
      {"\xc0\xaf", false},                // overlong '/'
      {"\xed\xa0\x80", false},            // a UTF-16 surrogate
      {"\xf4\x90\x80\x80", false},        // above U+10FFFF
      {"\xff", false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(vtparamgen_host_property_set("v", "before"), 0);
    EXPECT_EQ(vtparamgen_host_property_set("v", c.value.c_str()), c.accepted ? 0 : -1)
        << to_hex(reinterpret_cast<const uint8_t*>(c.value.data()), c.value.size());
    int len = -1;
    const std::string now = get("v", &len);
    EXPECT_EQ(now, c.accepted ? c.value : std::string("before"));  // refused: unchanged
    EXPECT_EQ(len, static_cast<int>(now.size()));
  }
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

// Sets a file's modification time `seconds` into the past.
void age_file(const std::string& path, int seconds) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Loads `path` and returns the result with what the loader wrote to stderr.
int load_capturing_stderr(const std::string& path, std::string* err) {
  testing::internal::CaptureStderr();
  const int n = vtparamgen_host_property_load_file(path.c_str());
  *err = testing::internal::GetCapturedStderr();
  return n;
}

TEST(HostProperties, LoadFileRefusesWhatItCannotTakeWhole) {
  CleanProperties clean;
  const std::string path = temp_path("refused.props");
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"NUL in a value", std::string("a=1\nb=x\0y\n", 10), ":2: holds a NUL byte"},
      {"92-byte value", "a=" + std::string(92, '7') + "\n", "is longer than 91 bytes"},
      {"cut UTF-8", "a=\xc3\n", "the value of a is not UTF-8"},
      {"no name", "=1\n", ":1: has no name"},
      {"too large", "a=1\n#" + std::string(1 << 20, 'x') + "\n", "is larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    write_file(path, c.bytes);
    std::string err;
    EXPECT_EQ(load_capturing_stderr(path, &err), -1) << c.what;
    EXPECT_NE(err.find(c.reason), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(get("a"), "") << c.what;  // nothing set from a refused file
  }
  write_file(path, "a=" + std::string(91, '7') + "\nb=\xe2\x82\xac");  // no final newline
  age_file(path, 10);  // (a fresh file ending inside a line is waited on a while)
  EXPECT_EQ(vtparamgen_host_property_load_file(path.c_str()), 2);
  EXPECT_EQ(get("a"), std::string(91, '7'));
  EXPECT_EQ(get("b"), "\xe2\x82\xac");
  // The largest file taken: 1048576 bytes exactly.
  std::string largest = "c=1\n#";
  largest += std::string((size_t{1} << 20) - largest.size() - 1, 'x') + "\n";
  write_file(path, largest);
  EXPECT_EQ(vtparamgen_host_property_load_file(path.c_str()), 1);
  EXPECT_EQ(get("c"), "1");
}

TEST(HostProperties, LoadFileRefusesFifosAndDevicesWithoutBlocking) {
  CleanProperties clean;
  const std::string fifo = temp_path("props.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
    std::promise<std::pair<int, std::string>> done;
    auto result = done.get_future();
    std::thread loader([&] {
      std::string err;
      const int n = load_capturing_stderr(path, &err);
      done.set_value({n, err});
    });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Blocked (a FIFO) or reading without end (/dev/zero): unblock it, then fail.
      const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
      loader.join();
      FAIL() << path << ": the load blocked";
    }
    loader.join();
    const auto got = result.get();
    EXPECT_EQ(got.first, -1) << path;
    EXPECT_NE(got.second.find("is not a regular file"), std::string::npos) << got.second;
  }
}

// The seed file of VTPARAMGEN_PROPERTY_FILE: a FIFO once blocked every thread's first read.
TEST(HostProperties, SeedFileThatIsAFifoIsRefusedAtOnce) {
  const std::string fifo = temp_path("seed.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string command = "VTPARAMGEN_PROPERTY_FILE='" + fifo + "' timeout 20 " +
                              VTPARAMGEN_EMULATOR + "'" + VTPARAMGEN_HOST_PROBE_PATH +
                              "' get a.b 2>&1";
  const vtptest::CommandRun run = vtptest::run_command(command);
  ASSERT_TRUE(run.started);
  const std::string& out = run.out;
  EXPECT_EQ(run.status, 0) << out;  // timeout(1) exits 124 when the probe hangs
  EXPECT_NE(out.find("is not a regular file; properties not loaded"), std::string::npos) << out;
  EXPECT_NE(out.find("a.b= (0)"), std::string::npos) << out;
}

// A file that ends inside a line while a writer is still at it ("a.b=12" of "a.b=12345") is not
// taken as it stands: the load waits for the file to stay unchanged a while, sees the rest come,
// and reads the file again, whole.
TEST(HostProperties, LoadWaitsOutAWriterThatStoppedInsideALine) {
  CleanProperties clean;
  const std::string path = temp_path("being_written.props");
  write_file(path, "c.d=6789\na.b=12");
  std::promise<int> loaded;
  auto result = loaded.get_future();
  std::thread loader([&] { loaded.set_value(vtparamgen_host_property_load_file(path.c_str())); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    std::ofstream f(path, std::ios::binary | std::ios::app);
    f << "345\n";
  }
  loader.join();
  EXPECT_EQ(result.get(), 2);
  EXPECT_EQ(get("a.b"), "12345");
  EXPECT_EQ(get("c.d"), "6789");

  // A file left alone for a while is taken at once, final newline or not.
  vtparamgen_host_property_clear();
  write_file(path, "a.b=12");
  age_file(path, 10);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(vtparamgen_host_property_load_file(path.c_str()), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  EXPECT_EQ(get("a.b"), "12");
}

// --- Hooks replaced while calls are inside them ------------------------------------------------

struct SlowHook {
  std::atomic<bool> entered{false};
  std::atomic<bool> left{false};
  void run() {
    entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    left = true;
  }
};

TEST(HostHooks, RemovalReturnsOnlyAfterEveryCallHasLeftTheHook) {
  CleanProperties clean;
  {
    auto* slow = new SlowHook;
    vtparamgen_host_set_property_hook(
        [](const char*, const char*, void* ctx) { static_cast<SlowHook*>(ctx)->run(); }, slow);
    std::thread reader([] {
      char value[VTPARAMGEN_PROP_VALUE_MAX];
      __system_property_get("x", value);
    });
    while (!slow->entered) std::this_thread::yield();
    vtparamgen_host_set_property_hook(nullptr, nullptr);
    EXPECT_TRUE(slow->left) << "the property hook was removed while a call was inside it";
    reader.join();
    delete slow;
  }
  {
    auto* slow = new SlowHook;
    vtparamgen_host_set_log_hook(
        [](int, const char*, const char*, void* ctx) { static_cast<SlowHook*>(ctx)->run(); }, slow);
    std::thread logger([] { __android_log_print(4, "t", "x"); });
    while (!slow->entered) std::this_thread::yield();
    vtparamgen_host_set_log_hook(nullptr, nullptr);
    EXPECT_TRUE(slow->left) << "the log hook was removed while a call was inside it";
    logger.join();
    delete slow;
  }
}

// A hook that removes itself (the calling thread's own call is not waited for).
TEST(HostHooks, AHookMayRemoveItself) {
  CleanProperties clean;
  int calls = 0;
  vtparamgen_host_set_property_hook(
      [](const char*, const char*, void* ctx) {
        ++*static_cast<int*>(ctx);
        vtparamgen_host_set_property_hook(nullptr, nullptr);
      },
      &calls);
  char value[VTPARAMGEN_PROP_VALUE_MAX];
  __system_property_get("x", value);
  __system_property_get("x", value);
  EXPECT_EQ(calls, 1);
}

extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

size_t heap_in_use() {
  if (__sanitizer_get_current_allocated_bytes != nullptr) {
    return __sanitizer_get_current_allocated_bytes();
  }
  return mallinfo2().uordblks;
}

// Each replacement frees the filter it replaces (it once kept every one: +171 MB per million).
TEST(HostLog, ReplacedFiltersAreFreed) {
  const char* const filters[] = {"*:s", "[VT]EncodeCap:i [VT]VcodecCap:e *:s", "*:e"};
  for (int i = 0; i < 1000; ++i) vtparamgen_host_set_log_filter(filters[i % 3]);
  const size_t before = heap_in_use();
  for (int i = 0; i < 100000; ++i) {
    ASSERT_EQ(vtparamgen_host_set_log_filter(filters[i % 3]), 0);
  }
  const size_t after = heap_in_use();
  EXPECT_LT(after, before + (256u << 10)) << before << " -> " << after << " bytes";
  vtparamgen_host_set_log_filter(nullptr);
}

// --- The tests' own temporary folder --------------------------------------------------------

// Run only as a child of the test below: makes a file in its temporary folder, prints the
// folder, then ends as VTPARAMGEN_TEMP_PROBE says.
TEST(TempFolder, ChildProbe) {
  const char* how = std::getenv("VTPARAMGEN_TEMP_PROBE");
  if (how == nullptr) GTEST_SKIP() << "run by TempFolder.RemovedWhenTheProcessEnds";
  const std::string file = temp_path("probe.txt");
  write_file(file, "x");
  std::printf("folder=%s\n", file.substr(0, file.rfind('/')).c_str());
  std::fflush(stdout);
  if (std::strcmp(how, "abort") == 0) std::abort();
  FAIL() << "a failing test";
}

// The test program's own path, read in this process: a shell's /proc/<pid>/exe would be the
// emulator's program in a cross build, where the tests run under qemu-user.
std::string own_program() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

TEST(TempFolder, RemovedWhenTheProcessEnds) {
  const std::string self = own_program();
  ASSERT_FALSE(self.empty());
  for (const char* how : {"fail", "abort"}) {
    const std::string command = std::string("VTPARAMGEN_TEMP_PROBE=") + how + " " +
                                VTPARAMGEN_EMULATOR + "'" + self +
                                "' --gtest_filter=TempFolder.ChildProbe 2>&1";
    const vtptest::CommandRun run = vtptest::run_command(command);
    ASSERT_TRUE(run.started);
    const std::string& out = run.out;
    EXPECT_NE(run.status, 0) << how;
    const size_t at = out.find("folder=");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string folder = out.substr(at + 7, out.find('\n', at) - at - 7);
    EXPECT_NE(folder.find("vtparamgen_test_"), std::string::npos) << folder;
    struct stat st;
    EXPECT_NE(stat(folder.c_str(), &st), 0) << how << ": " << folder << " is still there";
  }
}
