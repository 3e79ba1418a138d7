// The tests' temporary folders, made and removed one way for every suite and fuzzer: a folder of
// their own (mkdtemp) in $TEST_TMPDIR, $TMPDIR or /tmp, the order GoogleTest's TempDir() reads
// them in (CTest gives every test a TMPDIR that must be empty after the last test), removed with
// all it holds. ScratchDir is a folder for one test; temp_path() names a file in the process's
// own folder. No GoogleTest here: the fuzzers use it too.
#ifndef VTPARAMGEN_TESTS_SUPPORT_TEMP_FOLDER_H_
#define VTPARAMGEN_TESTS_SUPPORT_TEMP_FOLDER_H_

#include <ftw.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace vtptest {

// The folder temporary folders go in, with a trailing '/'.
inline std::string temp_base() {
  for (const char* name : {"TEST_TMPDIR", "TMPDIR"}) {
    const char* dir = std::getenv(name);
    if (dir != nullptr && *dir != '\0') {
      const std::string base = dir;
      return base.back() == '/' ? base : base + "/";
    }
  }
#ifdef __ANDROID__
  return "/data/local/tmp/";
#else
  return "/tmp/";
#endif
}

// A new folder `prefix`XXXXXX in temp_base(), or "" when it cannot be made.
inline std::string make_temp_folder(const char* prefix) {
  std::string pattern = temp_base() + prefix + "XXXXXX";
  return mkdtemp(&pattern[0]) != nullptr ? pattern : std::string();
}

// Removes a folder and everything in it, following no link.
inline void remove_tree(const std::string& path) {
  nftw(
      path.c_str(),
      [](const char* p, const struct stat*, int, struct FTW*) {
        ::remove(p);  // on to the next whatever this one gave
        return 0;
      },
      16, FTW_DEPTH | FTW_PHYS);
}

// A folder made for one test and removed with everything in it when the test ends, passed or
// failed.
class ScratchDir {
 public:
  explicit ScratchDir(const char* prefix = "vtparamgen_test_") : path_(make_temp_folder(prefix)) {}
  ~ScratchDir() {
    if (!path_.empty()) remove_tree(path_);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& content) const {
    std::ofstream(file(name), std::ios::binary) << content;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& name) const {
    struct stat st;
    return stat(file(name).c_str(), &st) == 0;
  }

 private:
  std::string path_;
};

// Called by the sanitizers' runtime when a finding ends the process (declared weak: absent in
// builds without them).
extern "C" void __sanitizer_set_death_callback(void (*)(void)) __attribute__((weak));

// When the process's own folder is removed: at exit only (a fuzzer, whose crash handling is
// libFuzzer's own and must stay so), or also when a sanitizer finding or a crash ends the process.
enum class RemovedAt { kExit, kExitOrCrash };

// A temporary folder of this process's own ("vtparamgen_test_XXXXXX"), made at first use and
// removed with all it holds when the process ends: at exit, after a failed test as after a passed
// one, and (RemovedAt::kExitOrCrash, the first use decides) also when a sanitizer finding or a
// crash ends the process.
class ProcessTempDir {
 public:
  static const std::string& path(RemovedAt when = RemovedAt::kExitOrCrash) {
    static ProcessTempDir* const dir = new ProcessTempDir(when);  // removed by the handlers below
    return dir->path_;
  }

 private:
  explicit ProcessTempDir(RemovedAt when) {
    const std::string made = make_temp_folder("vtparamgen_test_");
    if (made.empty()) {
      std::perror((temp_base() + "vtparamgen_test_XXXXXX").c_str());
      std::abort();
    }
    path_ = made + "/";
    folder() = made;
    owner() = getpid();
    std::atexit(&ProcessTempDir::remove);
    if (when == RemovedAt::kExit) return;
    // A sanitizer reports its own findings (and faults) and then calls its death callback;
    // abort() and, without a sanitizer, a fault end the process through a signal.
    const bool sanitized = __sanitizer_set_death_callback != nullptr;
    if (sanitized) __sanitizer_set_death_callback(&ProcessTempDir::remove);
    for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
      if (sanitized && sig != SIGABRT) continue;
      struct sigaction sa = {};
      sa.sa_handler = &ProcessTempDir::on_signal;
      sa.sa_flags = SA_RESETHAND | SA_NODEFER;
      sigaction(sig, &sa, nullptr);
    }
  }

  static std::string& folder() {
    static std::string* const f = new std::string;
    return *f;
  }

  static pid_t& owner() {
    static pid_t pid = 0;
    return pid;
  }

  static void remove() {
    if (folder().empty() || getpid() != owner()) return;  // not in a forked child
    remove_tree(folder());
    folder().clear();
  }

  static void on_signal(int sig) {
    remove();  // the process ends anyway: best effort
    raise(sig);
  }

  std::string path_;
};

// A file name in this process's own temporary folder (see ProcessTempDir), so that runs side by
// side do not meet and nothing is left behind.
inline std::string temp_path(const std::string& name) {
  return ProcessTempDir::path() + name;
}

}  // namespace vtptest

#endif  // VTPARAMGEN_TESTS_SUPPORT_TEMP_FOLDER_H_
