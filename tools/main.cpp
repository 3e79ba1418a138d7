// vtparamgen: the library's jobs from the command line.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "call_options.h"
#include "commands.h"

namespace {

std::string command_list(const CLI::App& app) {
  std::string out;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (!out.empty()) out += ", ";
    out += sub->get_name();
  }
  return out;
}

// The subcommand being parsed when CLI11 gave up: the last one that saw an argument.
std::string failing_command(const CLI::App& app) {
  std::string name;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (sub->parsed()) name = sub->get_name();
  }
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"vtparamgen: video-call parameter sets and rate decisions"};
  app.footer(
      "The library's log lines go to stderr as I/[VT]VcodecCap(tid): text, filtered by "
      "ANDROID_LOG_TAGS ('*:s' silences them, '*:e' keeps errors); -q/--quiet on a command "
      "silences them. Properties come from --prop/--props and from the file that "
      "VTPARAMGEN_PROPERTY_FILE names. Exit status: 0 done, 1 an output could not be written, "
      "2 a bad argument, an unreadable input, or a warning under --strict.\n");
  app.set_version_flag("--version", vtptool::version_text(), "print the library's version");
  const std::vector<vtptool::Command> commands = {
    vtptool::add_h264_command(app),
    vtptool::add_hevc_command(app),
    vtptool::add_adapt_command(app),
    vtptool::add_ladder_command(app),
    vtptool::add_replay_command(app),
#if VTPARAMGEN_TOOL_INSPECT
    // inspect reads with GStreamer's codecparsers, which a platform tree does not provide.
    vtptool::add_inspect_command(app),
#endif
  };

  if (argc < 2) {
    std::cerr << "vtparamgen: a command is required: " << command_list(app)
              << "\nRun vtparamgen --help for usage.\n";
    return vtptool::kExitUsage;
  }
  const std::string first = argv[1];
  if (first.empty() || first[0] != '-') {
    bool known = false;
    for (const vtptool::Command& c : commands) known = known || c.app->check_name(first);
    if (!known) {
      std::cerr << "vtparamgen: unknown command '" << first
                << "'; the commands are: " << command_list(app)
                << "\nRun vtparamgen --help for usage.\n";
      return vtptool::kExitUsage;
    }
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    const std::string cmd = failing_command(app);
    std::string what = e.what();
    if (what == "codec is required") what += ": h264 or hevc";  // adapt's positional argument
    std::cerr << "vtparamgen" << (cmd.empty() ? "" : " " + cmd) << ": " << what
              << "\nRun vtparamgen " << (cmd.empty() ? "" : cmd + " ") << "--help for usage.\n";
    return vtptool::kExitUsage;
  }
  for (const vtptool::Command& c : commands) {
    if (!c.app->parsed()) continue;
    try {
      vtptool::check_property_file_environment();
      return c.run();
    } catch (const vtptool::UsageError& e) {
      std::cerr << "vtparamgen " << c.app->get_name() << ": " << e.message << "\n";
      return vtptool::kExitUsage;
    }
  }
  std::cerr << "vtparamgen: a command is required: " << command_list(app)
            << "\nRun vtparamgen --help for usage.\n";
  return vtptool::kExitUsage;
}
