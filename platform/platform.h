// The library's one door to the platform: system properties, the log, the calling thread's id
// and the driver files. On a device these are bionic's and liblog's own calls; on a host the
// stand-in library (platform/host) provides the same operations.
#ifndef VTPARAMGEN_PLATFORM_PLATFORM_H_
#define VTPARAMGEN_PLATFORM_PLATFORM_H_

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <time.h>
#include <unistd.h>

#if defined(__ANDROID__) || defined(VTPARAMGEN_PLATFORM_ANDROID)
#include <android/log.h>
#include <sys/system_properties.h>
#else
#include "host/vtparamgen_host.h"
#endif

namespace vtpg::platform {

// A property value: at most 91 characters and the terminating NUL.
inline constexpr size_t kPropertyValueMax = 92;

inline constexpr int kLogInfo = 4;
inline constexpr int kLogError = 6;

inline constexpr const char kTagVcodecCap[] = "[VT]VcodecCap";
inline constexpr const char kTagEncodeCap[] = "[VT]EncodeCap";

// __system_property_get: fills `value` (kPropertyValueMax bytes) and returns the value's length,
// 0 or less when the property is absent or empty.
inline int property_read(const char* name, char* value) {
  return __system_property_get(name, value);
}

inline bool log_enabled(int prio, const char* tag) {
  return __android_log_is_loggable(prio, tag, kLogInfo) != 0;
}

inline int thread_id() {
  return static_cast<int>(gettid());
}

// Signals that a call takes before it gives up a system call that each of them interrupted
// (EINTR): a signal storm cannot hold the call for ever.
inline constexpr int kSignalAttempts = 8;

// Opens a driver file for writing. The driver sees O_WRONLY alone; O_CLOEXEC only keeps the
// descriptor from a program that another thread of the process executes meanwhile. The open
// blocks as the file's kind decides (a FIFO without a reader waits for one): O_NONBLOCK would
// reach the driver in the file's flags and could change how it takes the write. An open that a
// signal interrupts while it waits (EINTR, under a handler installed without SA_RESTART) is made
// again, kSignalAttempts in all, as the write is; otherwise one signal would lose the
// notification. errno is the last open's.
inline int open_write_only(const char* path) {
  int fd = -1;
  for (int attempt = 0; attempt < kSignalAttempts; ++attempt) {
#if defined(__ANDROID__) || defined(VTPARAMGEN_PLATFORM_ANDROID)
    fd = ::open(path, O_WRONLY | O_CLOEXEC);
#else
    fd = vtparamgen_host_open(path, O_WRONLY | O_CLOEXEC);
#endif
    if (fd >= 0 || errno != EINTR) break;
  }
  return fd;
}

// One write(2) of the whole text; true when the driver took all of it. A short write is not
// completed (the driver takes one notification per write); a write that a signal interrupted
// before any byte went out is made again (kSignalAttempts in all).
//
// A driver file whose reader has gone (a FIFO, a socket) makes the write fail with EPIPE and
// raise SIGPIPE, whose default action would end the whole media process. SIGPIPE is therefore
// blocked on the calling thread for the write; when the write failed with EPIPE and SIGPIPE was
// not pending before, the one the write raised is taken off again (sigtimedwait without
// waiting). The caller's signal mask is then restored: its mask and its pending signals are as
// they were, whatever it had blocked or left pending. errno is the write's.
inline bool write_notification(int fd, const char* text, size_t length) {
  sigset_t sigpipe_only, caller_mask, pending;
  sigemptyset(&sigpipe_only);
  sigaddset(&sigpipe_only, SIGPIPE);
  const bool blocked = pthread_sigmask(SIG_BLOCK, &sigpipe_only, &caller_mask) == 0;
  const bool was_pending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  ssize_t n = -1;
  int write_errno = 0;
  for (int attempt = 0; attempt < kSignalAttempts; ++attempt) {
    n = ::write(fd, text, length);
    write_errno = errno;
    if (n >= 0 || write_errno != EINTR) break;
  }
  if (blocked) {
    if (n < 0 && write_errno == EPIPE && !was_pending) {
      const struct timespec no_wait = {0, 0};
      for (int attempt = 0; attempt < kSignalAttempts; ++attempt) {
        if (sigtimedwait(&sigpipe_only, nullptr, &no_wait) >= 0 || errno != EINTR) break;
      }
    }
    pthread_sigmask(SIG_SETMASK, &caller_mask, nullptr);
  }
  errno = write_errno;
  return n >= 0 && static_cast<size_t>(n) == length;
}

inline void close_fd(int fd) {
  ::close(fd);
}

}  // namespace vtpg::platform

// Log one line. The arguments (a thread id, say) are evaluated only when the line is wanted, so a
// silenced log costs neither formatting nor the system calls behind them.
#define VTPG_LOG(prio, tag, ...)                        \
  do {                                                  \
    if (::vtpg::platform::log_enabled((prio), (tag))) { \
      __android_log_print((prio), (tag), __VA_ARGS__);  \
    }                                                   \
  } while (0)

#endif  // VTPARAMGEN_PLATFORM_PLATFORM_H_
