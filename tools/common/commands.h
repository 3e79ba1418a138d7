// Subcommands of the vtparamgen tool: each registers its options on the app and runs when chosen.
// What a run may end in: its exit status, a bad argument or input (UsageError, exit 2), an
// output that could not be written whole (OutputError, exit 1).
#ifndef VTPARAMGEN_TOOLS_COMMON_COMMANDS_H_
#define VTPARAMGEN_TOOLS_COMMON_COMMANDS_H_

#include <functional>
#include <string>

#include "common/cli_fwd.h"

namespace vtptool {

// Exit status: done.
inline constexpr int kExitOk = 0;
// Exit status of an output that could not be written (and, for inspect --against, of parameter
// sets that differ).
inline constexpr int kExitOutput = 1;
// Exit status of a bad argument or an unreadable input: nothing is written.
inline constexpr int kExitUsage = 2;

// Thrown by a subcommand for an argument that CLI11 accepted but the command cannot use, or an
// input that cannot be read whole. main() prints it after the subcommand's name and exits 2.
struct UsageError {
  std::string message;
};

// Thrown when an output could not be written whole: `message` names the output and the reason.
// main() prints it after the subcommand's name and exits 1.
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
