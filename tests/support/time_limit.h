// The time limit of every external program a test starts (the tool, FFmpeg, GStreamer, nm, a
// child test process). A command runs under coreutils' timeout(1) in a process group of its own:
// past the limit the whole group gets SIGTERM, and SIGKILL 5 s later, so that a parser or decoder
// that spins fails its test within the limit, with the command named, instead of running into
// CTest's timeout, which kills the test process before it can remove its files and leaves the
// program running.
#ifndef VTPARAMGEN_TESTS_SUPPORT_TIME_LIMIT_H_
#define VTPARAMGEN_TESTS_SUPPORT_TIME_LIMIT_H_

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>

namespace vtptest {

// Seconds a program may run: far above what any of them takes on a loaded machine under the
// sanitizers, below every CTest timeout of the suites that start programs (300 s and more).
inline constexpr int kProgramSeconds = 120;

// `text` as one word of sh.
inline std::string shell_quote(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

// One run of a shell command line under the limit, from the moment the limit is made.
class TimeLimit {
 public:
  explicit TimeLimit(int seconds = kProgramSeconds)
      : seconds_(seconds), start_(std::chrono::steady_clock::now()) {}

  // `command` as sh runs it under timeout(1), reading nothing from the test's standard input
  // (from a terminal, a read in a process group of its own would stop the program).
  std::string wrap(const std::string& command) const {
    return "timeout -k 5 " + std::to_string(seconds_) + " sh -c " + shell_quote(command) +
           " </dev/null";
  }

  // Whether the wait status (of system() or pclose()) is the limit's: timeout(1) exits 124 after
  // SIGTERM and dies of SIGKILL (137 through a shell) when SIGKILL was needed, and the limit has
  // passed (a program that exits 124 or dies of SIGKILL on its own is not taken for a timeout).
  bool expired(int status) const {
    const bool by_timeout =
        (WIFEXITED(status) && (WEXITSTATUS(status) == 124 || WEXITSTATUS(status) == 137)) ||
        (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    return by_timeout &&
           std::chrono::steady_clock::now() - start_ >= std::chrono::seconds(seconds_);
  }

  std::string message(const std::string& what) const {
    return "timed out after " + std::to_string(seconds_) + " s, its processes killed: " + what;
  }

 private:
  int seconds_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace vtptest

#endif  // VTPARAMGEN_TESTS_SUPPORT_TIME_LIMIT_H_
