// vtparamgen's outputs and inputs, run as a person runs it: an output that cannot be written is
// exit 2 naming it, an input that cannot be read whole is exit 2, property files go through the
// store's one reader, and outside text comes out escaped (valid JSON, well-formed SVG, messages
// without control sequences).
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "support/tool_run.h"

namespace {

using vtptest::run_program;
using vtptest::run_tool;
using vtptest::ScratchDir;
using vtptest::ToolRun;

std::string trace_path(const char* name) {
  return std::string(VTPARAMGEN_SOURCE_DIR) + "/tools/traces/" + name;
}

std::string real_path(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) != nullptr ? buf : path;
}

// Runs `sh -c` on `script` in the folder, the tool as "$T"; stderr kept apart.
ToolRun run_shell(const ScratchDir& dir, const std::string& script) {
  const std::string path = dir.file(".script");
  dir.write(".script", "T='" + std::string(VTPARAMGEN_TOOL_PATH) + "'\n" + script + "\n");
  const ToolRun r = run_program(dir, "/bin/sh", "'" + path + "'");
  std::remove(path.c_str());
  return r;
}

// A file of the library's own Annex B units for inspect to read.
void write_units(const ScratchDir& dir, const char* name) {
  ASSERT_EQ(run_tool(dir, std::string("h264 -q -o ") + name).status, 0);
}

// ---- Outputs -------------------------------------------------------------------------------

struct FailedOutput {
  const char* what;
  const char* script;   // run with standard output wherever the script sends it
  const char* message;  // what stderr must name
};

void PrintTo(const FailedOutput& row, std::ostream* os) {
  *os << row.what;
}

class ToolOutputFailure : public ::testing::TestWithParam<FailedOutput> {};

// Every command flushes and checks what it wrote: exit 2 (trouble, never inspect's verdict 1)
// with the output named, never 0.
TEST_P(ToolOutputFailure, IsExitTwoNamingTheOutput) {
  const FailedOutput& c = GetParam();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  write_units(dir, "unit.264");
  dir.write("t.csv", "0,900\n500,250\n1000,80\n");
  const ToolRun r = run_shell(dir, c.script);
  EXPECT_EQ(r.status, 2) << c.script << "\n" << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << c.script << "\n" << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ToolOutputFailure,
    ::testing::Values(
        FailedOutput{"h264", "\"$T\" h264 -q >/dev/full",
                     "vtparamgen h264: cannot write standard output: No space left on device"},
        FailedOutput{"hevc_json", "\"$T\" hevc -q --format json >/dev/full",
                     "vtparamgen hevc: cannot write standard output"},
        FailedOutput{"h264_o_file", "\"$T\" h264 -q -o /dev/full",
                     "vtparamgen h264: cannot write -o /dev/full: No space left on device"},
        FailedOutput{"adapt", "\"$T\" adapt h264 -q >/dev/full",
                     "vtparamgen adapt: cannot write standard output"},
        FailedOutput{"ladder", "\"$T\" ladder -q >/dev/full",
                     "vtparamgen ladder: cannot write standard output"},
        FailedOutput{"ladder_table", "\"$T\" ladder -q --table >/dev/full",
                     "vtparamgen ladder: cannot write standard output"},
        FailedOutput{"ladder_svg", "\"$T\" ladder -q --svg /dev/full",
                     "vtparamgen ladder: cannot write --svg /dev/full"},
        FailedOutput{"replay", "\"$T\" replay -q t.csv >/dev/full",
                     "vtparamgen replay: cannot write standard output"},
        FailedOutput{"replay_csv", "\"$T\" replay -q t.csv --csv /dev/full",
                     "vtparamgen replay: cannot write --csv /dev/full"},
        FailedOutput{"replay_svg", "\"$T\" replay -q t.csv --svg /dev/full",
                     "vtparamgen replay: cannot write --svg /dev/full"},
        FailedOutput{"inspect_text", "\"$T\" inspect unit.264 >/dev/full",
                     "vtparamgen inspect: cannot write standard output"},
        FailedOutput{"inspect_json", "\"$T\" inspect --format json unit.264 >/dev/full",
                     "vtparamgen inspect: cannot write standard output"},
        FailedOutput{"inspect_against", "\"$T\" inspect unit.264 --against h264 -q >/dev/full",
                     "vtparamgen inspect: cannot write standard output"},
        FailedOutput{"version", "\"$T\" --version >/dev/full",
                     "vtparamgen: cannot write standard output"}),
    vtptest::WhatName());

// A file that cannot be written whole is not left behind looking whole: with the file size
// limited to one block, the write fails (EFBIG once SIGXFSZ is ignored) and the file is removed.
TEST(ToolOutput, AFileWrittenInPartIsRemoved) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    std::string args, file;
  };
  const Case cases[] = {
      {"ladder -q --step 1000 --svg out.svg", "out.svg"},
      {"replay -q '" + trace_path("step_down_up.csv") + "' --csv out.csv", "out.csv"},
      {"hevc -q --format json -o out.json", "out.json"},
  };
  for (const Case& c : cases) {
    const ToolRun r = run_shell(dir, "trap '' XFSZ; ulimit -f 1; \"$T\" " + c.args);
    EXPECT_EQ(r.status, 2) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << c.args << ": " << r.err;
    EXPECT_FALSE(dir.exists(c.file)) << c.args << ": a partial file was left";
  }
}

// ---- Inputs --------------------------------------------------------------------------------

// The files read with a disk error after some bytes (tests/support/read_fault.cpp). GCC's
// address sanitizer is a shared runtime that insists on coming first among the program's
// libraries, which a preloaded library goes before: its check is turned off.
std::string with_read_fault(const std::string& path, size_t after) {
  return "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" "
         "LD_PRELOAD='" +
         std::string(VTPARAMGEN_READ_FAULT_PATH) + "' VTPARAMGEN_TEST_READ_FAULT='" +
         real_path(path) + "' VTPARAMGEN_TEST_READ_FAULT_AFTER=" + std::to_string(after);
}

// A read error in the middle of an input is an error, not a shorter input.
TEST(ToolInput, AReadErrorMidFileIsExitTwoAndNothingOfItIsUsed) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string trace = "time_ms,kbps\n";
  for (unsigned i = 0; i < 26004; ++i) trace += std::to_string(i * 100) + ",900\n";
  dir.write("long.csv", trace);
  const ToolRun whole = run_tool(dir, "replay -q long.csv");
  ASSERT_EQ(whole.status, 0) << whole.err;  // the file itself is a good trace
  const ToolRun r = run_tool(dir, "replay long.csv", with_read_fault(dir.file("long.csv"), 70000));
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("vtparamgen replay: TRACE: cannot read 'long.csv': Input/output error"),
            std::string::npos)
      << r.err;

  // The property store's reads: --props and the seed file alike.
  std::string props;
  for (int i = 0; i < 4000; ++i) props += "vendor.test.p" + std::to_string(i) + "=1\n";
  dir.write("many.props", props);
  const std::string fault = with_read_fault(dir.file("many.props"), 30000);
  for (const auto& [args, env, message] :
       {std::tuple<std::string, std::string, std::string>{
            "adapt h264 -q --props many.props", fault,
            "vtparamgen adapt: --props: cannot read many.props: Input/output error"},
        {"adapt h264 -q", fault + " VTPARAMGEN_PROPERTY_FILE=many.props",
         "vtparamgen adapt: VTPARAMGEN_PROPERTY_FILE: cannot read many.props: Input/output "
         "error"}}) {
    const ToolRun p = run_tool(dir, args, env);
    EXPECT_EQ(p.status, 2) << args << ": " << p.err;
    EXPECT_EQ(p.out, "") << args;
    EXPECT_NE(p.err.find(message), std::string::npos) << args << ": " << p.err;
  }
}

// ---- Properties: the store's one reader ----------------------------------------------------

struct RefusedFile {
  const char* what;
  std::string bytes;  // "" : a sparse file of 1 GiB
  const char* reason;
};

// A file the store refuses is refused by the tool too, through --props and through
// VTPARAMGEN_PROPERTY_FILE alike: exit 2 naming file and line, and no decision on other
// properties than the file asked for.
TEST(ToolProperties, AFileTheStoreRefusesIsExitTwoNamingFileAndLine) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string ratio = "persist.vendor.vt.bitrate_ratio=50\n";
  const RefusedFile files[] = {
      {"92_byte_value", ratio + "x=" + std::string(92, '1') + "\n",
       "call.props:2: the value of x is longer than 91 bytes"},
      {"nul", ratio + std::string("x=a\0b\n", 6), "call.props:2: holds a NUL byte"},
      {"bad_utf8", ratio + "x=\xff\n", "call.props:2: the value of x is not UTF-8"},
      {"no_equals", ratio + "VGA15fpsRate 500\n",
       "call.props:2: expected name=value, got 'VGA15fpsRate 500'"},
      {"over_1_mib", "", "call.props is larger than 1048576 bytes"},
  };
  for (const RefusedFile& f : files) {
    dir.write("call.props", f.bytes);
    if (f.bytes.empty()) {
      ASSERT_EQ(truncate(dir.file("call.props").c_str(), 1 << 30), 0);
    }
    for (const auto& [args, env, channel] :
         {std::tuple<const char*, const char*, const char*>{"adapt h264 --props call.props", "",
                                                            "--props: "},
          {"adapt h264", "VTPARAMGEN_PROPERTY_FILE=call.props", "VTPARAMGEN_PROPERTY_FILE: "}}) {
      const ToolRun r = run_tool(dir, args, env);
      EXPECT_EQ(r.status, 2) << f.what << ", " << channel << r.out;
      EXPECT_EQ(r.out, "") << f.what << ", " << channel;
      EXPECT_NE(r.err.find(std::string("vtparamgen adapt: ") + channel + f.reason),
                std::string::npos)
          << f.what << ": " << r.err;
    }
  }
  // The same file without the refused line is taken, and tunes the decision: the bitrate ratio
  // 50 puts the default 500 kbit/s at 320x240.
  dir.write("call.props", ratio);
  for (const auto& [args, env] :
       {std::pair<const char*, const char*>{"adapt h264 -q --props call.props", ""},
        {"adapt h264 -q", "VTPARAMGEN_PROPERTY_FILE=call.props"}}) {
    const ToolRun r = run_tool(dir, args, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "frame rate: 10\npicture size: 320x240\nresult: 0\n") << args << env;
  }
}

// The store's rules, not a lenient copy of them: a vertical tab around a name is part of the
// name (the store trims space, tab, CR and LF only), so the library never reads that property;
// --prop is read as a line of a file is.
TEST(ToolProperties, NamesAndValuesAreReadAsTheStoreReadsThem) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  dir.write("vt.props", "\vpersist.vendor.vt.bitrate_ratio=50\n");
  const ToolRun v = run_tool(dir, "adapt h264 -q --props vt.props");
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(v.out, "frame rate: 15\npicture size: 640x480\nresult: 0\n");  // not tuned
  EXPECT_NE(v.err.find("property \\x0bpersist.vendor.vt.bitrate_ratio (--props) is never read"),
            std::string::npos)
      << v.err;

  const ToolRun p = run_tool(dir, "adapt h264 -q --prop ' persist.vendor.vt.bitrate_ratio = 50 '");
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.out, "frame rate: 10\npicture size: 320x240\nresult: 0\n");
  EXPECT_EQ(p.err, "");
  for (const char* bad : {"'#x=1'", "''", "'=5'"}) {
    const ToolRun b = run_tool(dir, std::string("adapt h264 -q --prop ") + bad);
    EXPECT_EQ(b.status, 2) << bad;
    EXPECT_EQ(b.err.rfind("vtparamgen adapt: --prop: ", 0), 0u) << bad << ": " << b.err;
  }
}

// A file of many names the library never reads gives a bounded number of warnings.
TEST(ToolProperties, ManyUnknownNamesAreCountedNotListed) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string props;
  for (int i = 0; i < 5000; ++i) props += "vendor.unknown.p" + std::to_string(i) + "=1\n";
  dir.write("many.props", props);
  const ToolRun r = run_tool(dir, "adapt h264 -q --props many.props");
  EXPECT_EQ(r.status, 0) << r.err;
  size_t lines = 0;
  for (char c : r.err) lines += c == '\n' ? 1u : 0u;
  EXPECT_LE(lines, 12u) << r.err;
  EXPECT_NE(r.err.find("and 4992 more properties that the library never reads"), std::string::npos)
      << r.err;
}

// ---- Outside text in documents and messages ------------------------------------------------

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
