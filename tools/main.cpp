// vtparamgen: the library's jobs from the command line.
#include <CLI/CLI.hpp>
#include <iostream>
#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
  CLI::App app{"vtparamgen: video-call parameter sets and rate decisions"};
  app.require_subcommand(1);
  const std::vector<vtptool::Command> commands = {
      vtptool::add_h264_command(app),    vtptool::add_hevc_command(app),
      vtptool::add_adapt_command(app),   vtptool::add_ladder_command(app),
      vtptool::add_inspect_command(app), vtptool::add_replay_command(app),
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "vtparamgen: " << e.what() << "\nRun with --help for usage.\n";
    return vtptool::kExitUsage;
  }
  for (const vtptool::Command& c : commands) {
    if (!c.app->parsed()) continue;
    try {
      return c.run();
    } catch (const vtptool::UsageError& e) {
      std::cerr << "vtparamgen " << c.app->get_name() << ": " << e.message << "\n";
      return vtptool::kExitUsage;
    }
  }
  return vtptool::kExitUsage;
}
