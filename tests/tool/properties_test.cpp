// The tool's properties (tools/common/properties.cpp), run as a person runs it: --props files,
// --prop values and VTPARAMGEN_PROPERTY_FILE go through the store's one reader, and a refusal is
// exit 2 naming file and line.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "support/test_support.h"
#include "support/tool_run.h"

namespace {

using vtptest::run_tool;
using vtptest::ScratchDir;
using vtptest::ToolRun;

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

}  // namespace
