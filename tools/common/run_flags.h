// How a run speaks: --strict, -q/--quiet and --version on every subcommand, the warnings a call
// collects, and the library's log lines caught while the tool calls it.
#ifndef VTPARAMGEN_TOOLS_COMMON_RUN_FLAGS_H_
#define VTPARAMGEN_TOOLS_COMMON_RUN_FLAGS_H_

#include <string>
#include <utility>
#include <vector>

#include "common/cli_fwd.h"

namespace vtptool {

struct RunFlags {
  bool strict = false;  // every warning is an error: exit status 2, nothing written
  bool quiet = false;   // no log lines of the library, no summary of what was written
};

// --strict, -q/--quiet and --version on a subcommand. --quiet takes effect at once (the stderr
// filter of the host stand-in becomes "*:s").
void add_run_flags(CLI::App* cmd, RunFlags* flags);

// The tool's version line: the library's version from the public header.
std::string version_text();

// What a call does that the far end (or the library) will not do as asked, collected while the
// options are read. Each warning is one sentence without the command's name.
class Warnings {
 public:
  explicit Warnings(std::string command) : command_(std::move(command)) {}
  void add(std::string text) { items_.push_back(std::move(text)); }
  const std::vector<std::string>& items() const { return items_; }
  // Under --strict with any warning: prints each as an error and returns true (the command then
  // exits 2 without writing anything). Otherwise returns false.
  bool fail_if_strict(const RunFlags& flags) const;
  // Prints each warning to stderr as "vtparamgen COMMAND: warning: TEXT".
  void print() const;

 private:
  std::string command_;
  std::vector<std::string> items_;
};

// A summary line of a command ("wrote call.264 (annexb)") on stderr, so that standard output
// carries only the command's data; none under --quiet.
void print_summary(const RunFlags& flags, const std::string& command, const std::string& line);

// The library's log lines while alive, as "I/[VT]EncodeCap: text" (not nested: one at a time).
// The thread id in the parameter-set writers' "[tid: N]" is kept as "[tid: *]" when
// `mask_thread_ids`, so that what a document holds does not change from run to run.
class LogCapture {
 public:
  explicit LogCapture(bool mask_thread_ids = false);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::vector<std::string> lines;
  bool mask_thread_ids;
};

// The library's log lines dropped while alive, kept nowhere (not nested, as LogCapture): for
// the many calls of a sweep or a replay, whose lines are not part of any output.
class LogMute {
 public:
  LogMute();
  ~LogMute();
  LogMute(const LogMute&) = delete;
  LogMute& operator=(const LogMute&) = delete;
};

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_COMMON_RUN_FLAGS_H_
