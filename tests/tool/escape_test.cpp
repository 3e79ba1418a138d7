// Outside text in the tool's documents and messages (tools/common/escape.h): file names, trace
// names and input lines give valid JSON, well-formed SVG and messages without control sequences.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "support/tool_run.h"

namespace {

using vtptest::run_shell;
using vtptest::run_tool;
using vtptest::ScratchDir;
using vtptest::ToolRun;

// A strict JSON check: one value, valid UTF-8 throughout, no raw control characters in strings,
// only JSON's escapes.
class JsonCheck {
 public:
  explicit JsonCheck(const std::string& s) : s_(s) { ok_ = value() && (ws(), i_ == s_.size()); }
  bool ok() const { return ok_; }

 private:
  void ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r'))
      ++i_;
  }
  bool utf8_char() {
    const auto c = static_cast<unsigned char>(s_[i_]);
    size_t n = c < 0x80                 ? 0
               : c >= 0xC2 && c <= 0xDF ? 1
               : c >= 0xE0 && c <= 0xEF ? 2
               : c >= 0xF0 && c <= 0xF4 ? 3
                                        : 9;
    if (n == 9 || i_ + n >= s_.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      if ((static_cast<unsigned char>(s_[i_ + k]) & 0xC0) != 0x80) return false;
    }
    i_ += n + 1;
    return true;
  }
  bool string() {
    if (s_[i_++] != '"') return false;
    while (i_ < s_.size() && s_[i_] != '"') {
      if (static_cast<unsigned char>(s_[i_]) < 0x20) return false;
      if (s_[i_] == '\\') {
        if (++i_ >= s_.size()) return false;
        const char e = s_[i_];
        if (e == 'u') {
          if (i_ + 4 >= s_.size()) return false;
          i_ += 5;
          continue;
        }
        if (std::string("\"\\/bfnrt").find(e) == std::string::npos) return false;
        ++i_;
        continue;
      }
      if (!utf8_char()) return false;
    }
    return i_++ < s_.size();
  }
  bool value() {
    ws();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '"') return string();
    if (c == '{' || c == '[') {
      ++i_;
      ws();
      const char close = c == '{' ? '}' : ']';
      bool first = true;
      while (i_ < s_.size() && s_[i_] != close) {
        if (!first && s_[i_++] != ',') return false;
        first = false;
        ws();
        if (c == '{') {
          if (!string()) return false;
          ws();
          if (i_ >= s_.size() || s_[i_++] != ':') return false;
        }
        if (!value()) return false;
        ws();
      }
      return i_++ < s_.size();
    }
    const size_t from = i_;
    while (i_ < s_.size() &&
           std::string("-+.eE0123456789truefalsn").find(s_[i_]) != std::string::npos)
      ++i_;
    return i_ > from;
  }
  std::string s_;
  size_t i_ = 0;
  bool ok_ = false;
};

TEST(ToolText, JsonIsValidForAnyFileName) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun r = run_shell(dir,
                              "n=$(printf 'unit\\377\\001\".264'); \"$T\" h264 -q -o \"$n\" && "
                              "\"$T\" inspect --format json \"$n\"");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(JsonCheck(r.out).ok()) << r.out;
  EXPECT_NE(r.out.find("\"input\": \"unit\\\\xff\\u0001\\\".264\""), std::string::npos) << r.out;
}

TEST(ToolText, SvgIsWellFormedForAnyTraceName) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const ToolRun r = run_shell(dir,
                              "n=$(printf 't\\001\\377<&\"\\357\\277\\276.csv'); "
                              "printf '0,900\\n500,250\\n1000,80\\n' >\"$n\" && "
                              "\"$T\" replay -q \"$n\" --svg out.svg && xmllint --noout out.svg");
  ASSERT_NE(r.status, 127) << "xmllint (Debian libxml2-utils) is needed: " << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string svg = dir.read("out.svg");
  EXPECT_NE(svg.find("H.264 replay of t\\x01\\xff&lt;&amp;&quot;\\xef\\xbf\\xbe.csv"),
            std::string::npos)
      << svg.substr(0, 600);
}

// Messages that echo outside text show at most a line's worth of it, with control characters
// as \xHH: no escape sequence reaches the terminal, no megabyte line reaches stderr.
TEST(ToolText, EchoedTextIsCappedAndEscaped) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string esc = "\x1b[2J\x1b]0;title\x07";
  dir.write("long_line.csv", "0," + esc + std::string(1 << 20, '9') + "\n");
  dir.write("bad.props", "x" + esc + std::string(1 << 16, 'y') + "\n");
  dir.write("esc_value.props", "persist.vendor.vt.bitrate_ratio=" + esc + "\n");
  const char* runs[] = {
      "replay long_line.csv",
      "adapt h264 --props bad.props",
      "adapt h264 --props esc_value.props",
      "h264 --level \"$(printf '\\033[31m')\"",
      "\"$(printf '\\033]0;x\\007')\"",
      "adapt h264 --prop \"$(printf '\\033[1m=1')\"",
  };
  for (const char* args : runs) {
    const ToolRun r = run_shell(dir, std::string("\"$T\" ") + args);
    EXPECT_LT(r.err.size(), 2000u) << args;
    for (char c : r.err) {
      const auto b = static_cast<unsigned char>(c);
      EXPECT_TRUE(b >= 0x20 || c == '\n')
          << args << ": raw byte " << unsigned{b} << " in " << r.err;
      if (b < 0x20 && c != '\n') break;
    }
    EXPECT_NE(r.err.find("\\x1b"), std::string::npos) << args << ": " << r.err;
  }
}

}  // namespace
