// Helpers shared by the test suites: hex byte strings, log and property-read capture through the
// host stand-in, and buffers with a guard region; the temporary folders are temp_folder.h's.
#ifndef VTPARAMGEN_TESTS_SUPPORT_TEST_SUPPORT_H_
#define VTPARAMGEN_TESTS_SUPPORT_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "time_limit.h"
#include "vtparamgen.h"
#include "vtparamgen_host.h"

namespace vtptest {

using Bytes = std::vector<uint8_t>;

// "00 00 00 01 67" -> bytes.
inline Bytes hex(const std::string& text) {
  Bytes out;
  unsigned v = 0;
  int digits = 0;
  for (char c : text) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) continue;
    v = v * 16 + static_cast<unsigned>(d);
    if (++digits == 2) {
      out.push_back(static_cast<uint8_t>(v));
      v = 0;
      digits = 0;
    }
  }
  return out;
}

inline std::string to_hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i ? " %02x" : "%02x", p[i]);
    s += b;
  }
  return s;
}
inline std::string to_hex(const Bytes& b) {
  return to_hex(b.data(), b.size());
}

inline std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

inline int tid() {
  return static_cast<int>(gettid());
}

// A shell command's run: whether it started, its wait status and everything it wrote to stdout.
// A run past the time limit (run_limited) fails the test.
struct CommandRun {
  bool started;
  int status;
  std::string out;
};
inline CommandRun run_command(const std::string& command) {
  LimitedRun run = run_limited(command, true);
  if (run.timed_out) ADD_FAILURE() << timed_out_message(command);
  return {run.started, run.status, std::move(run.out)};
}

// Names the rows of a parameterized table by their position (CTest then lists "Table/X.Y/row3"),
// or by a `what` member when the row has one.
struct RowName {
  template <typename P>
  std::string operator()(const ::testing::TestParamInfo<P>& info) const {
    return "row" + std::to_string(info.index);
  }
};

struct WhatName {
  template <typename P>
  std::string operator()(const ::testing::TestParamInfo<P>& info) const {
    std::string name;
    for (const char* c = info.param.what; *c; ++c) {
      name += (std::isalnum(static_cast<unsigned char>(*c)) != 0) ? *c : '_';
    }
    return name + "_" + std::to_string(info.index);
  }
};

struct LogLine {
  int prio;
  std::string tag;
  std::string text;
  bool operator==(const LogLine& o) const {
    return prio == o.prio && tag == o.tag && text == o.text;
  }
};

inline std::ostream& operator<<(std::ostream& os, const LogLine& l) {
  return os << "{" << l.prio << ", " << l.tag << ", \"" << l.text << "\"}";
}

inline constexpr char kVcodecCap[] = "[VT]VcodecCap";
inline constexpr char kEncodeCap[] = "[VT]EncodeCap";

// The log lines the parameter-set functions write, for the calling thread.
inline LogLine profile_unsupported(unsigned v) {
  return {6, kVcodecCap, format("[genParameterSets][tid: %d] profile %u unsupported", tid(), v)};
}
inline LogLine level_unsupported(unsigned v) {
  return {6, kVcodecCap, format("[genParameterSets][tid: %d] level %u unsupported", tid(), v)};
}
inline LogLine crop_bottom(unsigned rows) {
  return {4, kVcodecCap,
          format("[genParameterSets][tid: %d] H264_EncodeSPS u4ImageCropBottom %d\n", tid(),
                 static_cast<int>(rows))};
}
inline LogLine vui_default() {
  return {4, kVcodecCap, "[genParameterSets] H264_EncodeSPS_SW_VUI default BT601\n"};
}

// Captures every log line while alive (and nothing goes to stderr meanwhile).
class LogCapture {
 public:
  LogCapture() { vtparamgen_host_set_log_hook(&LogCapture::hook, this); }
  ~LogCapture() { vtparamgen_host_set_log_hook(nullptr, nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<LogLine> out;
    out.swap(lines_);
    return out;
  }

 private:
  static void hook(int prio, const char* tag, const char* text, void* ctx) {
    auto* self = static_cast<LogCapture*>(ctx);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->lines_.push_back({prio, tag, text});
  }
  std::mutex mutex_;
  std::vector<LogLine> lines_;
};

// Records the name of every property read while alive.
class PropertyTrace {
 public:
  PropertyTrace() { vtparamgen_host_set_property_hook(&PropertyTrace::hook, this); }
  ~PropertyTrace() { vtparamgen_host_set_property_hook(nullptr, nullptr); }
  PropertyTrace(const PropertyTrace&) = delete;
  PropertyTrace& operator=(const PropertyTrace&) = delete;

  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.swap(names_);
    return out;
  }

 private:
  static void hook(const char* name, const char*, void* ctx) {
    auto* self = static_cast<PropertyTrace*>(ctx);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->names_.emplace_back(name);
  }
  std::mutex mutex_;
  std::vector<std::string> names_;
};

// Clears the property store for the test's lifetime.
struct CleanProperties {
  CleanProperties() { vtparamgen_host_property_clear(); }
  ~CleanProperties() { vtparamgen_host_property_clear(); }
};

// A writer's output buffer filled with `fill`, with the record that names it.
struct OutBuffer {
  explicit OutBuffer(uint8_t fill = 0xAA, size_t n = 96) : bytes(n, fill) {
    bs.buffer = bytes.data();
  }
  Bytes head(int size) const { return Bytes(bytes.begin(), bytes.begin() + size); }
  // True when every byte from `from` on still holds `fill`.
  bool untouched_from(int from, uint8_t fill) const {
    for (size_t i = static_cast<size_t>(from); i < bytes.size(); ++i) {
      if (bytes[i] != fill) return false;
    }
    return true;
  }
  Bytes bytes;
  __VENC_DRV_PARAM_BS_BUF_T bs{};
};

}  // namespace vtptest

#endif  // VTPARAMGEN_TESTS_SUPPORT_TEST_SUPPORT_H_
