// vtparamgen h264, run as a person runs it: the units into a file or onto standard output, the
// JSON document with what a far end reads, arguments that write nothing (of h264 and of hevc,
// which share the parameter-set commands' code in tools/paramsets/).
#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include "support/test_support.h"
#include "support/tool_run.h"

namespace {

using vtptest::run_tool;
using vtptest::ScratchDir;
using vtptest::ToolRun;

TEST(ToolOutput, AnnexBFileAndStandardOutput) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const vtptest::Bytes expected = vtptest::hex(
      "00 00 00 01 67 64 0c 28 ac 1b 1a 80 78 02 27 e5 9a 82 81 01 03 c2 21 14 e0"
      "00 00 00 01 68 ea 43 cb");
  const std::string want(expected.begin(), expected.end());
  const ToolRun f = run_tool(dir,
                             "h264 -q --profile high --level 4 --size 1920x1080 --swap "
                             "-o call.264");
  ASSERT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(dir.read("call.264"), want);
  EXPECT_EQ(f.out, "");  // -q: nothing but the file
  EXPECT_EQ(f.err, "");
  // Without -q the summary goes to stderr: standard output stays clean for pipes.
  const ToolRun g = run_tool(dir, "h264 --profile high --level 4 --size 1920x1080 -o call.264");
  ASSERT_EQ(g.status, 0) << g.err;
  EXPECT_EQ(g.out, "");
  EXPECT_NE(g.err.find("vtparamgen h264: wrote call.264 (annexb): SPS 25 bytes, PPS 8 bytes\n"),
            std::string::npos)
      << g.err;

  // -o - is standard output, not a file named "-".
  const ToolRun s = run_tool(dir, "h264 -q --profile high --level 4 --size 1920x1080 -o -");
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.out, want);
  EXPECT_FALSE(dir.exists("-"));

  // Other forms into a file: the same text as on standard output.
  const ToolRun j = run_tool(dir, "hevc -q --format sdp -o call.sdp");
  ASSERT_EQ(j.status, 0) << j.err;
  EXPECT_EQ(dir.read("call.sdp"), run_tool(dir, "hevc -q --format sdp").out);
}

TEST(ToolOutput, BadArgumentsWriteNothing) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  for (const char* bad :
       {"h264 --size 640", "h264 --profile foo", "h264 --level -3", "h264 --frobnicate",
        "hevc --level 7.7", "hevc --size 1x", "hevc --size x1", "hevc --size 1x1x1",
        "h264 --strict --size 641x480", "hevc --format avcc"}) {
    const ToolRun r = run_tool(dir, std::string(bad) + " -o out.bin");
    EXPECT_EQ(r.status, 2) << bad << ": " << r.err;
    EXPECT_EQ(r.out, "") << bad;
    EXPECT_EQ(r.err.rfind("vtparamgen ", 0), 0u) << bad << ": " << r.err;
    EXPECT_FALSE(dir.exists("out.bin")) << bad;
  }
}

// A small JSON reader, enough to tell a well-formed document and to pick values by path.
class Json {
 public:
  explicit Json(const std::string& text) : s_(text) {
    ok_ = value("") && (skip(), i_ == s_.size());
  }
  bool ok() const { return ok_; }
  // "units/0/type" and the like; the text of a string without quotes, of anything else as is.
  std::string at(const std::string& path) const {
    const auto it = values_.find(path);
    return it == values_.end() ? "<absent>" : it->second;
  }

 private:
  void skip() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  bool string(std::string* out) {
    if (s_[i_] != '"') return false;
    for (++i_; i_ < s_.size() && s_[i_] != '"'; ++i_) {
      if (s_[i_] == '\\') ++i_;
      if (static_cast<unsigned char>(s_[i_]) < 0x20) return false;
      *out += s_[i_];
    }
    return i_++ < s_.size();
  }
  bool value(const std::string& path) {
    skip();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '{' || c == '[') {
      ++i_;
      skip();
      const char close = c == '{' ? '}' : ']';
      for (int n = 0; i_ < s_.size() && s_[i_] != close; ++n) {
        std::string key = std::to_string(n);
        if (n > 0) {
          if (s_[i_] != ',') return false;
          ++i_;
          skip();
        }
        if (c == '{') {
          key.clear();
          if (!string(&key)) return false;
          skip();
          if (s_[i_++] != ':') return false;
        }
        if (!value(path.empty() ? key : path + "/" + key)) return false;
        skip();
      }
      return i_++ < s_.size();
    }
    std::string text;
    if (c == '"') {
      if (!string(&text)) return false;
    } else {
      while (i_ < s_.size() &&
             (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '-' || s_[i_] == '.')) {
        text += s_[i_++];
      }
      if (text.empty()) return false;
    }
    values_[path] = text;
    return true;
  }
  std::string s_;
  size_t i_ = 0;
  bool ok_ = false;
  std::map<std::string, std::string> values_;
};

// Each path of `want` holds its value in `j`.
void expect_values(const Json& j, std::initializer_list<std::pair<const char*, const char*>> want) {
  for (const auto& [path, value] : want) EXPECT_EQ(j.at(path), value) << path;
}

TEST(ToolOutput, JsonCarriesUnitsHeadlineFieldsAndLogLines) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun h = run_tool(dir, "h264 --format json --profile high --level 4 --size 1919x1081");
  ASSERT_EQ(h.status, 0) << h.err;
  const Json j(h.out);
  ASSERT_TRUE(j.ok()) << h.out;
  expect_values(j, {{"codec", "h264"},
                    {"profile_idc", "100"},
                    {"constraint_set_flags/4", "1"},
                    {"constraint_set_flags/5", "1"},
                    {"constraint_set_flags/0", "0"},
                    {"level_idc", "40"},
                    {"coded_size/width", "1920"},
                    {"coded_size/height", "1088"},
                    {"cropped_size/width", "1920"},  // odd sides grow by one
                    {"cropped_size/height", "1082"},
                    {"units/0/type", "SPS"},
                    {"units/1/type", "PPS"},
                    {"units/1/size", "8"},
                    {"units/1/hex", "0000000168ea43cb"},
                    {"units/1/base64", "aOpDyw=="}});
  EXPECT_EQ(std::to_string(j.at("units/0/hex").size() / 2), j.at("units/0/size"));
  EXPECT_NE(j.at("log/0").find("u4ImageCropBottom 7"), std::string::npos) << j.at("log/0");
  EXPECT_NE(j.at("warnings/0").find("odd width and height"), std::string::npos);
  // The log lines went into the document, not to stderr; the warning went to both.
  EXPECT_EQ(h.err.find("u4ImageCropBottom"), std::string::npos) << h.err;
  EXPECT_NE(h.err.find("warning: 1919x1081 has an odd width and height"), std::string::npos);

  const ToolRun e = run_tool(dir, "hevc --format json --driver-level 3 --size 1280x720");
  ASSERT_EQ(e.status, 0) << e.err;
  const Json k(e.out);
  ASSERT_TRUE(k.ok()) << e.out;
  expect_values(k, {{"general_profile_idc", "1"},
                    {"general_tier_flag", "0"},
                    {"general_level_idc", "93"},
                    {"units/0/type", "VPS"},
                    {"units/2/size", "11"},
                    {"cropped_size/height", "720"},
                    {"coded_size/height", "720"}});
  EXPECT_NE(k.at("log/0").find("level 3 unsupported"), std::string::npos) << e.out;
}

// ---------------------------------------------------------------------------------------------

TEST(ToolOutput, JsonIsTheSameOnEveryRun) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // An unsupported level: the error lines carry the writer's thread id.
  const ToolRun a = run_tool(dir, "h264 -q --format json --driver-level 15");
  const ToolRun b = run_tool(dir, "h264 -q --format json --driver-level 15");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out, b.out);
  EXPECT_NE(a.out.find("[genParameterSets][tid: *] level 15 unsupported"), std::string::npos)
      << a.out;
}

}  // namespace
