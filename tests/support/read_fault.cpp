// Preloaded (LD_PRELOAD) into a program under test to make one file fail as a bad disk does: once
// VTPARAMGEN_TEST_READ_FAULT_AFTER bytes of the file VTPARAMGEN_TEST_READ_FAULT (an absolute
// path) have been read, read() and pread() on it fail with EIO. Every other file reads as usual.
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>

namespace {

// The bytes of the faulty file that may still be read from `offset`, or -1 for another file.
long long room(int fd, off_t offset) {
  const char* path = getenv("VTPARAMGEN_TEST_READ_FAULT");
  const char* after = getenv("VTPARAMGEN_TEST_READ_FAULT_AFTER");
  if (path == nullptr || after == nullptr) return -1;
  char link[64], target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return -1;
  target[n] = '\0';
  if (strcmp(target, path) != 0) return -1;
  const long long limit = atoll(after);
  return offset >= limit ? 0 : limit - offset;
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count) {
  static const auto next = real<ssize_t (*)(int, void*, size_t)>("read");
  const long long left = room(fd, lseek(fd, 0, SEEK_CUR));
  if (left == 0) {
    errno = EIO;
    return -1;
  }
  if (left > 0 && static_cast<unsigned long long>(left) < count) count = static_cast<size_t>(left);
  return next(fd, buf, count);
}

extern "C" ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
  static const auto next = real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  const long long left = room(fd, offset);
  if (left == 0) {
    errno = EIO;
    return -1;
  }
  if (left > 0 && static_cast<unsigned long long>(left) < count) count = static_cast<size_t>(left);
  return next(fd, buf, count, offset);
}

extern "C" ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
  return pread(fd, buf, count, offset);
}
