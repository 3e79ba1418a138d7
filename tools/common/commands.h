// Subcommands of the vtparamgen tool: each registers its options on the app and runs when chosen.
// What a run may end in: its exit status, a bad argument or input (UsageError, exit 2), an
// output that could not be written whole (OutputError, exit 2).
//
// Exit statuses are those of diff, cmp and grep: 0 yes, 1 the verdict is no, 2 trouble. Only a
// command that gives a verdict (inspect: conforms, or matches under --against) ends in 1; trouble
// is never taken for a verdict.
#ifndef VTPARAMGEN_TOOLS_COMMON_COMMANDS_H_
#define VTPARAMGEN_TOOLS_COMMON_COMMANDS_H_

#include <functional>
#include <string>

#include "common/cli_fwd.h"

namespace vtptool {

// Exit status: done (inspect: every unit read conforms, and matches under --against).
inline constexpr int kExitOk = 0;
// Exit status of a verdict of no: inspect read its input and some unit does not conform, or
// differs from the library's under --against.
inline constexpr int kExitNo = 1;
// Exit status of a bad argument, an unreadable input or a warning under --strict: nothing is
// written.
inline constexpr int kExitUsage = 2;
// Exit status of an output that could not be written whole: trouble, as a bad argument is, so
// that it is never read as inspect's verdict.
inline constexpr int kExitOutput = 2;

// Thrown by a subcommand for an argument that CLI11 accepted but the command cannot use, or an
// input that cannot be read whole. main() prints it after the subcommand's name and exits 2.
struct UsageError {
  std::string message;
};

// Thrown when an output could not be written whole: `message` names the output and the reason.
// main() prints it after the subcommand's name and exits 2.
struct OutputError {
  std::string message;
};

struct Command {
  CLI::App* app;             // the subcommand, to see whether it was chosen
  std::function<int()> run;  // runs it; may throw UsageError or OutputError
};

Command add_h264_command(CLI::App& app);
Command add_hevc_command(CLI::App& app);
Command add_adapt_command(CLI::App& app);
Command add_ladder_command(CLI::App& app);
Command add_inspect_command(CLI::App& app);
Command add_replay_command(CLI::App& app);
Command add_splice_command(CLI::App& app);

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_COMMON_COMMANDS_H_
