// vtparamgen: the library's jobs from the command line.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "common/commands.h"
#include "common/escape.h"
#include "common/files.h"
#include "common/properties.h"
#include "common/run_flags.h"
#include "common/spelling.h"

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
const CLI::App* failing_command(const CLI::App& app) {
  const CLI::App* found = nullptr;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (sub->parsed()) found = sub;
  }
  return found;
}

// Every option name of a command, as written on the command line ("--size", "-o").
std::vector<std::string> option_names(const CLI::App& cmd) {
  std::vector<std::string> names;
  for (const CLI::Option* opt : cmd.get_options()) {
    for (const std::string& l : opt->get_lnames()) names.push_back("--" + l);
    for (const std::string& s : opt->get_snames()) names.push_back("-" + s);
  }
  return names;
}

// What CLI11's "The following arguments were not expected" was about: the first unknown option
// with the nearest known one, or the first word that belongs to no option.
std::string extras_message(const CLI::App* cmd, const std::vector<std::string>& extras) {
  const std::string where = cmd != nullptr ? cmd->get_name() : "vtparamgen";
  for (const std::string& arg : extras) {
    if (arg.size() < 2 || arg[0] != '-') continue;
    const std::string name = arg.substr(0, arg.find('='));
    std::string message = name + " is not an option of " + where;
    const std::string near =
        cmd != nullptr ? vtptool::closest(name, option_names(*cmd), name.size() > 4 ? 2 : 1) : "";
    return vtptool::shown(message) + (near.empty() ? "" : "; did you mean " + near + "?");
  }
  return "unexpected argument " + vtptool::quoted(extras.empty() ? "" : extras.front()) +
         " (every value belongs to an option)";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"vtparamgen: video-call parameter sets and rate decisions"};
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
#if VTPARAMGEN_TOOL_SPLICE
    // splice decodes with libavcodec, OpenH264 and libde265.
    vtptool::add_splice_command(app),
#endif
  };

  // Set after the subcommands, which would otherwise each repeat it under their own --help.
  app.footer(
      "The library's log lines go to stderr as I/[VT]VcodecCap(tid): text, filtered by "
      "ANDROID_LOG_TAGS ('*:s' silences them, '*:e' keeps errors); -q/--quiet on a command "
      "silences them and the summaries of what was written. Data goes to standard output or the "
      "files named, summaries and warnings to stderr. Numbers are decimal, or hex after 0x; "
      "sizes WxH are decimal. Properties come from --prop/--props and from the file that "
      "VTPARAMGEN_PROPERTY_FILE names, read by the property store's rules.\n\n"
      "Exit status, as diff, cmp and grep give it, for every command:\n"
      "  0  yes: done (inspect: every unit read conforms, and matches under --against)\n"
      "  1  no: the verdict is no (inspect: some unit does not conform, or differs under "
      "--against)\n"
      "  2  trouble: a bad argument, an input that cannot be read, an output that could not be "
      "written, a warning under --strict\n");
  for (const vtptool::Command& c : commands) {
    const std::string own = c.app->get_footer();
    c.app->footer(own + (own.empty() ? "" : "\n\n") +
                  "Exit statuses and the notes for every command: vtparamgen --help.");
  }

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
      std::cerr << "vtparamgen: unknown command " << vtptool::quoted(first)
                << "; the commands are: " << command_list(app)
                << "\nRun vtparamgen --help for usage.\n";
      return vtptool::kExitUsage;
    }
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) {  // --help, --version
      const int status = app.exit(e);
      try {
        vtptool::check_standard_output();
      } catch (const vtptool::OutputError& out) {
        std::cerr << "vtparamgen: " << out.message << "\n";
        return vtptool::kExitOutput;
      }
      return status;
    }
    const CLI::App* cmd = failing_command(app);
    const std::string name = cmd != nullptr ? cmd->get_name() : "";
    std::string what = vtptool::shown(e.what(), 400);
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
      what = extras_message(cmd, cmd != nullptr ? cmd->remaining() : app.remaining());
    }
    if (what == "codec is required") what += ": h264 or hevc";  // adapt's positional argument
    std::cerr << "vtparamgen" << (name.empty() ? "" : " " + name) << ": " << what
              << "\nRun vtparamgen " << (name.empty() ? "" : name + " ") << "--help for usage.\n";
    return vtptool::kExitUsage;
  }
  for (const vtptool::Command& c : commands) {
    if (!c.app->parsed()) continue;
    const std::string name = c.app->get_name();
    try {
      vtptool::check_property_file_environment();
      const int status = c.run();
      vtptool::check_standard_output();
      return status;
    } catch (const vtptool::UsageError& e) {
      std::cerr << "vtparamgen " << name << ": " << e.message << "\n";
      return vtptool::kExitUsage;
    } catch (const vtptool::OutputError& e) {
      std::cerr << "vtparamgen " << name << ": " << e.message << "\n";
      return vtptool::kExitOutput;
    }
  }
  std::cerr << "vtparamgen: a command is required: " << command_list(app)
            << "\nRun vtparamgen --help for usage.\n";
  return vtptool::kExitUsage;
}
