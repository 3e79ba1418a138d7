#include "common/run_flags.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "vtparamgen.h"
#include "vtparamgen_host.h"

namespace vtptool {

std::string version_text() {
  return std::string("vtparamgen ") + VTPARAMGEN_VERSION_STRING + " (libvtparamgen " +
         VTPARAMGEN_VERSION_STRING + ")";
}

void add_run_flags(CLI::App* cmd, RunFlags* flags) {
  cmd->add_flag("--strict", flags->strict,
                "treat every warning as an error: exit status 2 and nothing written");
  cmd->add_flag_callback(
      "-q,--quiet",
      [flags]() {
        flags->quiet = true;
        vtparamgen_host_set_log_filter("*:s");
      },
      "do not show the library's log lines nor the summary of what was written");
  cmd->set_version_flag("--version", version_text(), "print the library's version and exit");
}

bool Warnings::fail_if_strict(const RunFlags& flags) const {
  if (!flags.strict || items_.empty()) return false;
  for (const std::string& w : items_) {
    std::cerr << "vtparamgen " << command_ << ": error (--strict): " << w << "\n";
  }
  return true;
}

void Warnings::print() const {
  for (const std::string& w : items_) {
    std::cerr << "vtparamgen " << command_ << ": warning: " << w << "\n";
  }
}

void print_summary(const RunFlags& flags, const std::string& command, const std::string& line) {
  if (!flags.quiet) std::cerr << "vtparamgen " << command << ": " << line << "\n";
}

namespace {

// "[tid: 1234]" as "[tid: *]".
std::string without_thread_id(std::string t) {
  const std::string key = "[tid: ";
  for (size_t at = t.find(key); at != std::string::npos; at = t.find(key, at + key.size())) {
    const size_t digits = at + key.size();
    size_t end = digits;
    while (end < t.size() && t[end] >= '0' && t[end] <= '9') ++end;
    if (end > digits && end < t.size() && t[end] == ']') t.replace(digits, end - digits, "*");
  }
  return t;
}

}  // namespace

LogCapture::LogCapture(bool mask) : mask_thread_ids(mask) {
  vtparamgen_host_set_log_hook(
      [](int prio, const char* tag, const char* text, void* ctx) {
        auto* self = static_cast<LogCapture*>(ctx);
        std::string t(text);
        if (!t.empty() && t.back() == '\n') t.pop_back();
        if (self->mask_thread_ids) t = without_thread_id(std::move(t));
        const char letter = prio == 6 ? 'E' : prio == 4 ? 'I' : '?';
        self->lines.push_back(std::string(1, letter) + "/" + tag + ": " + t);
      },
      this);
}

LogCapture::~LogCapture() {
  vtparamgen_host_set_log_hook(nullptr, nullptr);
}

LogMute::LogMute() {
  vtparamgen_host_set_log_hook([](int, const char*, const char*, void*) {}, nullptr);
}

LogMute::~LogMute() {
  vtparamgen_host_set_log_hook(nullptr, nullptr);
}

}  // namespace vtptool
