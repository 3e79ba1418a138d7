// Subcommands of the vtparamgen tool. Each registers its options on the app and runs when chosen.
#ifndef VTPARAMGEN_TOOLS_COMMANDS_H_
#define VTPARAMGEN_TOOLS_COMMANDS_H_

#include <CLI/CLI.hpp>
#include <functional>

namespace vtptool {

// Exit status of a bad argument or an unreadable input: nothing is written.
inline constexpr int kExitUsage = 2;

// Thrown by a subcommand for an argument that CLI11 accepted but the command cannot use.
struct UsageError {
  std::string message;
};

struct Command {
  CLI::App* app;             // the subcommand, to see whether it was chosen
  std::function<int()> run;  // runs it; may throw UsageError
};

Command add_h264_command(CLI::App& app);
Command add_hevc_command(CLI::App& app);
Command add_adapt_command(CLI::App& app);
Command add_ladder_command(CLI::App& app);
Command add_inspect_command(CLI::App& app);
Command add_replay_command(CLI::App& app);

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_COMMANDS_H_
