// The time limit of every external program a test starts (the tool, FFmpeg, GStreamer, nm, a
// child test process). A command runs with sh in a process group of its own; past the limit the
// whole group is killed, so that a parser or decoder that spins fails its test within the limit,
// with the command named, instead of running into CTest's timeout, which kills the test process
// before it can remove its files and leaves the program running.
#ifndef VTPARAMGEN_TESTS_SUPPORT_TIME_LIMIT_H_
#define VTPARAMGEN_TESTS_SUPPORT_TIME_LIMIT_H_

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace vtptest {

// Seconds a program may run: far above what any of them takes on a loaded machine under the
// sanitizers, below every CTest timeout of the suites that start programs (300 s and more).
inline constexpr int kProgramSeconds = 120;

struct LimitedRun {
  bool started = false;
  bool timed_out = false;  // killed at the limit
  int status = -1;         // the wait status of sh
  std::string out;         // its standard output, when captured
};

// Runs the shell command line `command` (sh -c) with /dev/null as its standard input, in a
// process group of its own, and waits at most `seconds` for it; its standard output is captured
// into `out` when `capture`, else it goes where the test's goes. At the limit every process of
// the group gets SIGKILL; when sh ends in time, whatever it left running in its group does too,
// so that nothing the command started outlives the run.
inline LimitedRun run_limited(const std::string& command, bool capture,
                              int seconds = kProgramSeconds) {
  LimitedRun run;
  int pipe_fds[2] = {-1, -1};
  if (capture && pipe2(pipe_fds, O_CLOEXEC) != 0) return run;
  const char* const cmd = command.c_str();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    setpgid(0, 0);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (in >= 0) dup2(in, 0);
    if (capture) dup2(pipe_fds[1], 1);
    execl("/bin/sh", "sh", "-c", cmd, static_cast<char*>(nullptr));
    _exit(127);
  }
  if (capture) close(pipe_fds[1]);
  if (pid < 0) {
    if (capture) close(pipe_fds[0]);
    return run;
  }
  setpgid(pid, pid);  // as the child does, whichever runs first
  run.started = true;
  // A pidfd tells when sh ends; without one (older kernels), look every 10 ms.
  const int pid_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  int out_fd = capture ? pipe_fds[0] : -1;
  // Reads what the pipe holds within `wait_ms`; false at its end (then closed) or when nothing
  // came.
  auto read_some = [&](int wait_ms) {
    pollfd p = {out_fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return false;
    char buf[4096];
    const ssize_t got = read(out_fd, buf, sizeof buf);
    if (got > 0) {
      run.out.append(buf, static_cast<size_t>(got));
      return true;
    }
    if (got < 0 && errno == EINTR) return true;
    close(out_fd);
    out_fd = -1;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    // sh ended (left unreaped, so that its process group id cannot be another's yet): what it
    // wrote is in the pipe already.
    siginfo_t info = {};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      while (out_fd >= 0 && read_some(0)) {
      }
      break;
    }
    const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(
                               deadline - std::chrono::steady_clock::now())
                               .count();
    if (left <= 0) {
      run.timed_out = true;
      break;
    }
    // Output, the end of sh, or the limit.
    pollfd fds[2];
    nfds_t n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (pid_fd >= 0) fds[n++] = {pid_fd, POLLIN, 0};
    const int wait_ms = static_cast<int>(pid_fd >= 0 ? left : (left < 10 ? left : 10));
    if (poll(fds, n, wait_ms) > 0 && out_fd >= 0 && fds[0].revents != 0) read_some(0);
  }
  kill(-pid, SIGKILL);  // the whole group: at the limit, or what sh left behind
  if (out_fd >= 0) close(out_fd);
  if (pid_fd >= 0) close(pid_fd);
  while (waitpid(pid, &run.status, 0) < 0 && errno == EINTR) {
  }
  return run;
}

inline std::string timed_out_message(const std::string& what, int seconds = kProgramSeconds) {
  return "timed out after " + std::to_string(seconds) + " s, its processes killed: " + what;
}

}  // namespace vtptest

#endif  // VTPARAMGEN_TESTS_SUPPORT_TIME_LIMIT_H_
