// The examples of the README and of docs/*.md run as shown. In a ```sh block, a line "$ command"
// (continued by lines ending in a backslash) is run by sh in a folder of the test's own that stands
// for the project's root (its files linked in, what the commands write kept apart), with
// `vtparamgen` on the PATH as the built tool; the lines after it, up to the next "$ " line or the
// end of the block, are what the terminal shows: standard output and standard error together. A
// line "..." (indented or not) stands for any number of lines. The commands of one block share
// their folder, so an example may write a file and the next read it. Blocks without "$ " lines
// (synopses, the set-up commands) are not run here.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/tool_run.h"

namespace {

struct Command {
  int line;  // of the README, for the failure message
  std::string text;
  std::vector<std::string> shown;
};

struct Block {
  int line;
  std::vector<Command> commands;
};

std::vector<Block> examples(const std::string& readme) {
  std::vector<Block> blocks;
  std::istringstream in(readme);
  std::string line;
  int n = 0;
  bool in_sh = false;
  Block block;
  while (std::getline(in, line)) {
    ++n;
    if (!in_sh) {
      if (line == "```sh") {
        in_sh = true;
        block = Block{n, {}};
      }
      continue;
    }
    if (line.rfind("```", 0) == 0) {
      in_sh = false;
      if (!block.commands.empty()) blocks.push_back(block);
      continue;
    }
    const bool continues = !block.commands.empty() && !block.commands.back().text.empty() &&
                           block.commands.back().text.back() == '\\' &&
                           block.commands.back().shown.empty();
    if (continues) {
      block.commands.back().text += "\n" + line;
    } else if (line.rfind("$ ", 0) == 0) {
      block.commands.push_back({n, line.substr(2), {}});
    } else if (!block.commands.empty()) {
      block.commands.back().shown.push_back(line);
    }
  }
  return blocks;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // SDP lines end in CRLF
    out.push_back(line);
  }
  return out;
}

// Thread ids differ from run to run: the log prefix "I/[VT]VcodecCap(  123):" and the
// "[tid: 123]" of a log text are compared without them.
std::string without_tid(const std::string& line) {
  static const std::regex prefix(R"(Cap\(\s*[0-9]+\))"), text(R"(\[tid: [0-9]+\])");
  return std::regex_replace(std::regex_replace(line, prefix, "Cap(tid)"), text, "[tid: tid]");
}

bool is_gap(const std::string& line) {
  const size_t first = line.find_first_not_of(' ');
  return first != std::string::npos && line.compare(first, std::string::npos, "...") == 0;
}

// `shown` against `got`, where a "..." line of `shown` (indented or not) takes any run of lines
// of `got`.
bool shows(const std::vector<std::string>& shown, size_t i, const std::vector<std::string>& got,
           size_t j) {
  if (i == shown.size()) return j == got.size();
  if (is_gap(shown[i])) {
    for (size_t k = j; k <= got.size(); ++k) {
      if (shows(shown, i + 1, got, k)) return true;
    }
    return false;
  }
  return j < got.size() && without_tid(shown[i]) == without_tid(got[j]) &&
         shows(shown, i + 1, got, j + 1);
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// README.md and every file under docs/ that it leads to, each in a folder of its own.
std::vector<std::string> documents() {
  std::vector<std::string> docs = {"README.md"};
  std::vector<std::string> more;
  const std::filesystem::path dir = std::filesystem::path(VTPARAMGEN_SOURCE_DIR) / "docs";
  if (std::filesystem::is_directory(dir)) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      if (e.path().extension() == ".md") more.push_back("docs/" + e.path().filename().string());
    }
  }
  std::sort(more.begin(), more.end());
  docs.insert(docs.end(), more.begin(), more.end());
  return docs;
}

void run_examples(const std::string& doc, const std::vector<Block>& blocks) {
  vtptest::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  for (const auto& e : std::filesystem::directory_iterator(VTPARAMGEN_SOURCE_DIR)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("build", 0) == 0 || name[0] == '.') continue;
    std::filesystem::create_symlink(e.path(), dir.file(name));
  }
  // `vtparamgen` on the PATH: the built tool, through the emulator in a cross build.
  ASSERT_EQ(mkdir(dir.file(".bin").c_str(), 0700), 0);
  dir.write(".bin/vtparamgen", "#!/bin/sh\nexec " + vtptest::tool_command() + " \"$@\"\n");
  ASSERT_EQ(chmod(dir.file(".bin/vtparamgen").c_str(), 0700), 0);
  for (const Block& block : blocks) {
    for (const Command& c : block.commands) {
      dir.write(".example.sh",
                "exec 2>&1\nunset ANDROID_LOG_TAGS VTPARAMGEN_PROPERTY_FILE\n" + c.text + "\n");
      const vtptest::ToolRun r = vtptest::run_command_in(dir, "sh", ".example.sh",
                                                         "PATH=\"" + dir.file(".bin") + ":$PATH\"");
      const std::vector<std::string> got = lines_of(r.out);
      EXPECT_EQ(r.status, 0) << doc << " line " << c.line << ": " << c.text << "\n" << r.out;
      EXPECT_TRUE(shows(c.shown, 0, got, 0))
          << doc << " line " << c.line << ": " << c.text << "\nshows:\n"
          << joined(c.shown) << "runs as:\n"
          << r.out;
    }
  }
}

TEST(Readme, EveryExampleRunsAsShown) {
  const std::vector<std::string> docs = documents();
  EXPECT_GT(docs.size(), 1u) << "no docs/*.md beside the README";
  for (const std::string& doc : docs) {
    std::ifstream in(std::string(VTPARAMGEN_SOURCE_DIR) + "/" + doc);
    ASSERT_TRUE(in) << doc << " not found";
    const std::vector<Block> blocks = examples(std::string(std::istreambuf_iterator<char>(in), {}));
    if (doc == "README.md") {
      ASSERT_FALSE(blocks.empty()) << "the README shows no example to run";
    }
    run_examples(doc, blocks);
  }
}

}  // namespace
