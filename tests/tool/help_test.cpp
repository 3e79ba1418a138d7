// --help as a person reads it: each option's value named by what it is (WxH, N, FILE,
// h264|hevc), never by the argument parser's type (TEXT, UINT), and the notes that hold for every
// command on the tool's page alone.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/tool_run.h"

namespace {

using vtptest::ScratchDir;
using vtptest::ToolRun;

const char* const kPages[] = {"", "h264", "hevc", "adapt", "ladder", "replay", "inspect", "splice"};

TEST(ToolHelp, NamesEveryValueByWhatItIs) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::regex parser_type(R"(\b(TEXT|UINT|INT|FLOAT|NUMBER|BOOLEAN|ENUM)\b)");
  for (const char* page : kPages) {
    const ToolRun r = vtptest::run_tool(dir, std::string(page) + " --help");
    ASSERT_EQ(r.status, 0) << page << ": " << r.err;
    std::smatch m;
    EXPECT_FALSE(std::regex_search(r.out, m, parser_type))
        << "vtparamgen " << page << " --help names a value " << m.str() << ":\n"
        << r.out;
  }
  struct Named {
    const char* page;
    const char* option;  // as the page shows it, with its value's name
  };
  for (const Named& n :
       {Named{"h264", "--size WxH"}, Named{"h264", "--driver-level N"},
        Named{"h264", "--driver-profile N"}, Named{"h264", "-o,--output FILE"},
        Named{"h264", "--profile baseline|main|high"}, Named{"hevc", "--level NAME"},
        Named{"adapt", "--current WxH"}, Named{"adapt", "--props FILE"},
        Named{"adapt", "--prop NAME=VALUE"}, Named{"adapt", "--bitrate B"},
        Named{"ladder", "--codec h264|hevc"}, Named{"ladder", "--svg FILE"},
        Named{"replay", "--csv FILE"}, Named{"inspect", "--against h264|hevc"},
        Named{"inspect", "--pt N"}, Named{"inspect", "--format text|json"}}) {
    const ToolRun r = vtptest::run_tool(dir, std::string(n.page) + " --help");
    EXPECT_NE(r.out.find(std::string("  ") + n.option), std::string::npos)
        << n.page << " --help shows no " << n.option << ":\n"
        << r.out;
  }
}

// The notes on log lines, numbers, properties and exit statuses stand on `vtparamgen --help`;
// a command's page points there instead of repeating them.
TEST(ToolHelp, GlobalNotesStandOnTheToolsPageOnly) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun top = vtptest::run_tool(dir, "--help");
  for (const char* note : {"Properties come from --prop/--props", "ANDROID_LOG_TAGS"}) {
    EXPECT_NE(top.out.find(note), std::string::npos) << top.out;
  }
  for (const char* page : kPages) {
    if (*page == '\0') continue;
    const ToolRun r = vtptest::run_tool(dir, std::string(page) + " --help");
    for (const char* note : {"Properties come from --prop/--props", "ANDROID_LOG_TAGS"}) {
      EXPECT_EQ(r.out.find(note), std::string::npos) << page << " repeats " << note << ":\n"
                                                     << r.out;
    }
    EXPECT_NE(r.out.find("vtparamgen --help"), std::string::npos) << page << ":\n" << r.out;
  }
}

}  // namespace
