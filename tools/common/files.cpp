#include "common/files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <utility>

#include "common/commands.h"
#include "common/escape.h"

namespace vtptool {

Output::Output(std::FILE* f, std::string name, std::string path)
    : f_(f), name_(std::move(name)), path_(std::move(path)) {}

Output::Output(Output&& other) noexcept
    : f_(other.f_),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)),
      error_(other.error_) {
  other.f_ = nullptr;
}

Output Output::standard() {
  return Output(stdout, "standard output", "");
}

Output Output::standard_error() {
  return Output(stderr, "standard error", "");
}

Output Output::file(const std::string& option, const std::string& path) {
  check_file_option(option, path);
  const std::string name = option + " " + shown(path, 256);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    throw OutputError{name + ": cannot create the file: " + std::strerror(errno)};
  }
  return Output(f, name, path);
}

void check_file_option(const std::string& option, const std::optional<std::string>& path) {
  if (path && path->empty()) throw UsageError{option + ": expected a file name, got ''"};
}

Output Output::file_or_standard(const std::string& option, const std::string& path) {
  return path == "-" ? standard() : file(option, path);
}

void Output::note_error() {
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
}

void Output::write(const void* data, size_t size) {
  if (f_ == nullptr || size == 0) return;
  errno = 0;
  if (std::fwrite(data, 1, size, f_) != size) note_error();
}

void Output::printf(const char* format, ...) {
  if (f_ == nullptr) return;
  va_list ap;
  va_start(ap, format);
  errno = 0;
  if (std::vfprintf(f_, format, ap) < 0) note_error();
  va_end(ap);
}

// Removes an unfinished regular file (never a device or a FIFO that -o named).
void Output::discard() {
  struct stat st {};
  if (!path_.empty() && stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    std::remove(path_.c_str());
  }
}

void Output::close() {
  if (f_ == nullptr) return;
  std::FILE* f = f_;
  f_ = nullptr;
  errno = 0;
  if (std::fflush(f) != 0 || std::ferror(f) != 0) note_error();
  if (f != stdout && f != stderr) {
    errno = 0;
    if (std::fclose(f) != 0) note_error();
  }
  if (error_ != 0) {
    discard();
    throw OutputError{"cannot write " + name_ + ": " + std::strerror(error_)};
  }
}

Output::~Output() {
  if (f_ == nullptr) return;
  if (f_ != stdout && f_ != stderr) {
    std::fclose(f_);
    discard();
  }
}

void check_standard_output() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    // A write that failed earlier (a flush on the way) leaves the error flag but no errno.
    const int e = errno;
    std::clearerr(stdout);
    throw OutputError{std::string("cannot write standard output") +
                      (e != 0 ? std::string(": ") + std::strerror(e) : " (a write failed)")};
  }
}

std::string read_whole_file(const std::string& what, const std::string& path, size_t max_bytes) {
  const bool standard_input = path == "-";
  const std::string name = standard_input ? std::string("standard input") : quoted(path, 256);
  const int fd = standard_input ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw UsageError{what + ": cannot open " + name + ": " + std::strerror(errno)};
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    if (!standard_input) ::close(fd);
    throw UsageError{what + ": " + name + " is a directory"};
  }
  std::string data;
  char buf[65536];
  int error = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) break;
    if (data.size() + static_cast<size_t>(n) > max_bytes) {
      if (!standard_input) ::close(fd);
      throw UsageError{what + ": " + name + " is larger than " + std::to_string(max_bytes) +
                       " bytes"};
    }
    data.append(buf, static_cast<size_t>(n));
  }
  if (!standard_input) ::close(fd);
  if (error != 0) {
    throw UsageError{what + ": cannot read " + name + ": " + std::strerror(error) + " (after " +
                     std::to_string(data.size()) + " bytes; nothing of it is used)"};
  }
  return data;
}

}  // namespace vtptool
