// The library's one door to the platform: system properties, the log, the calling thread's id
// and the driver files. On a device these are bionic's and liblog's own calls; on a host the
// stand-in library (platform/host) provides the same operations.
#ifndef VTPARAMGEN_PLATFORM_PLATFORM_H_
#define VTPARAMGEN_PLATFORM_PLATFORM_H_

#include <fcntl.h>
#include <stddef.h>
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

// Opens a driver file for writing. The driver sees O_WRONLY alone; O_CLOEXEC only keeps the
// descriptor from a program that another thread of the process executes meanwhile. The open
// blocks as the file's kind decides (a FIFO without a reader waits for one): O_NONBLOCK would
// reach the driver in the file's flags and could change how it takes the write.
inline int open_write_only(const char* path) {
#if defined(__ANDROID__) || defined(VTPARAMGEN_PLATFORM_ANDROID)
  return ::open(path, O_WRONLY | O_CLOEXEC);
#else
  return vtparamgen_host_open(path, O_WRONLY | O_CLOEXEC);
#endif
}

// One write of the whole text; true when the driver took all of it. A short or failed write is
// not repeated (the driver takes one notification per write).
inline bool write_once(int fd, const char* text, size_t length) {
  const ssize_t n = ::write(fd, text, length);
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
