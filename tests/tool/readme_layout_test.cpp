// The README is the landing page: the two commands that CI and users run as its first lines,
// what the library and the tool are, one example per command, the exit statuses, and a link to
// every file under docs/, where the reference, the integrator's guide, the host stand-in's
// design and the internals stand. Each link leads to a file that is there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::filesystem::path kRoot = VTPARAMGEN_SOURCE_DIR;

TEST(Readme, IsALandingPageThatLeadsToEveryDocsFile) {
  const std::string readme = read(kRoot / "README.md");
  ASSERT_FALSE(readme.empty());
  // The first lines, exactly.
  EXPECT_EQ(
      readme.rfind("# libvtparamgen\n\n```sh\n"
                   "bash .ci/deps && cmake --preset default && cmake --build --preset default "
                   "&& ./build/default/tools/vtparamgen h264 --size 640x480\n"
                   "bash .ci/deps && bash scripts/test-all.sh\n```\n",
                   0),
      0u)
      << readme.substr(0, 400);

  // One example per command, run by Readme.EveryExampleRunsAsShown.
  for (const char* cmd : {"h264", "hevc", "adapt", "ladder", "replay", "inspect"}) {
    EXPECT_NE(readme.find(std::string("\n$ vtparamgen ") + cmd + " "), std::string::npos)
        << "the README shows no example of " << cmd;
  }
  // The exit statuses, once.
  for (const char* row : {"\n| 0 | yes", "\n| 1 | no", "\n| 2 | trouble"}) {
    EXPECT_NE(readme.find(row), std::string::npos) << row;
  }

  // Every file under docs/ is linked; every link into docs/ leads to a file.
  std::set<std::string> linked;
  const std::regex link(R"(\]\((docs/[^)#]+)(#[^)]*)?\))");
  for (auto m = std::sregex_iterator(readme.begin(), readme.end(), link);
       m != std::sregex_iterator(); ++m) {
    linked.insert((*m)[1].str());
    EXPECT_TRUE(std::filesystem::exists(kRoot / (*m)[1].str())) << (*m)[0].str();
  }
  int docs = 0;
  ASSERT_TRUE(std::filesystem::is_directory(kRoot / "docs")) << "no docs/ folder";
  for (const auto& e : std::filesystem::directory_iterator(kRoot / "docs")) {
    if (e.path().extension() != ".md") continue;
    ++docs;
    const std::string name = "docs/" + e.path().filename().string();
    EXPECT_EQ(linked.count(name), 1u) << "the README does not link " << name;
  }
  EXPECT_GT(docs, 0);

  // Short enough to read in a couple of minutes: the reference is under docs/.
  std::istringstream words(readme);
  size_t n = 0;
  for (std::string w; words >> w;) ++n;
  EXPECT_LT(n, 1500u) << "README words";
}

// The material that moved is under docs/, each topic in the file the README names for it.
TEST(Readme, DocsHoldTheReferenceTheGuideTheHostAndTheInternals) {
  struct Topic {
    const char* file;
    const char* heading;
  };
  for (const Topic& t :
       {Topic{"docs/tool.md", "\n## Properties\n"}, Topic{"docs/inspect.md", "\n## Checks\n"},
        Topic{"docs/replay.md", "# Replaying a call's bitrate"},
        Topic{"docs/integrating.md", "\n## The public header\n"},
        Topic{"docs/integrating.md", "\n## In a platform tree\n"},
        Topic{"docs/host.md", "# The host stand-in"}, Topic{"docs/internals.md", "\n## Layout\n"},
        Topic{"docs/internals.md", "\n## Performance\n"},
        Topic{"docs/internals.md", "\n## Architectures and cross builds\n"}}) {
    const std::string text = read(kRoot / t.file);
    EXPECT_NE(text.find(t.heading), std::string::npos) << t.file << " has no " << t.heading;
    EXPECT_EQ(read(kRoot / "README.md").find(t.heading), std::string::npos)
        << "the README still holds " << t.heading;
  }
}

}  // namespace
