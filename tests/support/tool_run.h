// Runs the vtparamgen tool as a person does, in a temporary folder of the test's own.
#ifndef VTPARAMGEN_TESTS_SUPPORT_TOOL_RUN_H_
#define VTPARAMGEN_TESTS_SUPPORT_TOOL_RUN_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "temp_folder.h"
#include "time_limit.h"

namespace vtptest {

struct ToolRun {
  int status;  // exit status, -1 when the tool did not exit normally
  std::string out;
  std::string err;
};

// Runs `command args` (shell words) with the folder as working directory and `env` (shell
// assignments) in front; stdout and stderr are kept apart. A run past the time limit
// (run_limited) fails the test and gives the status -1.
inline ToolRun run_command_in(const ScratchDir& dir, const std::string& command,
                              const std::string& args, const std::string& env = "") {
  const std::string out = dir.file(".stdout"), err = dir.file(".stderr");
  const std::string cmd = "cd '" + dir.path() + "' && " + env + (env.empty() ? "" : " ") + command +
                          " " + args + " >'" + out + "' 2>'" + err + "'";
  const LimitedRun run = run_limited(cmd, false);
  if (run.timed_out) ADD_FAILURE() << timed_out_message(command + " " + args);
  const int st = run.status;
  ToolRun r{WIFEXITED(st) ? WEXITSTATUS(st) : -1, dir.read(".stdout"), dir.read(".stderr")};
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

// Runs a program of the build machine (sh, gst-launch-1.0) as run_command_in does.
inline ToolRun run_program(const ScratchDir& dir, const std::string& program,
                           const std::string& args, const std::string& env = "") {
  return run_command_in(dir, "'" + program + "'", args, env);
}

// The tool as shell words: in a cross build, under the emulator that runs the tests.
inline std::string tool_command() {
  return std::string(VTPARAMGEN_EMULATOR) + "'" + VTPARAMGEN_TOOL_PATH + "'";
}

// A file of tools/traces, the traces that come with the tool.
inline std::string trace_path(const char* name) {
  return std::string(VTPARAMGEN_SOURCE_DIR) + "/tools/traces/" + name;
}

inline ToolRun run_tool(const ScratchDir& dir, const std::string& args,
                        const std::string& env = "") {
  return run_command_in(dir, tool_command(), args, env);
}

// Runs `sh -c` on `script` in the folder, the tool as "$T"; stderr kept apart.
inline ToolRun run_shell(const ScratchDir& dir, const std::string& script) {
  const std::string path = dir.file(".script");
  dir.write(".script", "T='" + std::string(VTPARAMGEN_TOOL_PATH) + "'\n" + script + "\n");
  const ToolRun r = run_program(dir, "/bin/sh", "'" + path + "'");
  std::remove(path.c_str());
  return r;
}

}  // namespace vtptest

#endif  // VTPARAMGEN_TESTS_SUPPORT_TOOL_RUN_H_
