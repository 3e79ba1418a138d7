// Running the vtparamgen tool as a person runs it, in a temporary folder of the test's own.
#ifndef VTPARAMGEN_TESTS_SUPPORT_TOOL_PROCESS_H_
#define VTPARAMGEN_TESTS_SUPPORT_TOOL_PROCESS_H_

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vtptest {

struct ToolOutput {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// A folder made with mkdtemp, removed with everything in it when the test ends (also when it
// fails).
class ScratchDir {
 public:
  ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vtparamgen_test_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  bool ok() const { return !path_.empty(); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  std::string write(const std::string& name, const std::string& content) const {
    std::ofstream(file(name), std::ios::binary | std::ios::trunc) << content;
    return file(name);
  }
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Runs a shell command line inside the folder; its standard error goes to a file.
  ToolOutput run(const std::string& command) const {
    const std::string cmd = "cd '" + path_ + "' && " + command + " 2>'" + file(".stderr") + "'";
    ToolOutput r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.err = read(".stderr");
    return r;
  }
  // The tool with `args` (shell words).
  ToolOutput tool(const std::string& args) const {
    return run(std::string("'") + VTPARAMGEN_TOOL_PATH + "' " + args);
  }

 private:
  std::string path_;
};

}  // namespace vtptest

#endif  // VTPARAMGEN_TESTS_SUPPORT_TOOL_PROCESS_H_
