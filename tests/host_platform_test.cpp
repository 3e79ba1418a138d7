// The host stand-in: property store, log filter and capture, event-file seam.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "support/test_support.h"

namespace {

using namespace vtptest;

std::string get(const char* name, int* len = nullptr) {
  char value[VTPARAMGEN_PROP_VALUE_MAX];
  std::memset(value, 'Z', sizeof value);
  const int n = __system_property_get(name, value);
  if (len) *len = n;
  return value;
}

TEST(HostProperties, SetUnsetClearAndLimits) {
  CleanProperties clean;
  int len;
  EXPECT_EQ(get("a.b", &len), "");
  EXPECT_EQ(len, 0);
  EXPECT_EQ(vtparamgen_host_property_set("a.b", "42"), 0);
  EXPECT_EQ(get("a.b", &len), "42");
  EXPECT_EQ(len, 2);
  EXPECT_EQ(vtparamgen_host_property_set("a.b", ""), 0);  // empty: like absent
  EXPECT_EQ(get("a.b", &len), "");
  EXPECT_EQ(len, 0);
  EXPECT_EQ(vtparamgen_host_property_set("long", std::string(200, 'x').c_str()), 0);
  EXPECT_EQ(get("long", &len), std::string(91, 'x'));
  EXPECT_EQ(len, 91);
  EXPECT_EQ(vtparamgen_host_property_unset("long"), 0);
  EXPECT_EQ(get("long", &len), "");
  EXPECT_EQ(vtparamgen_host_property_set("", "1"), -1);
  EXPECT_EQ(vtparamgen_host_property_set(nullptr, "1"), -1);
  vtparamgen_host_property_set("c", "3");
  vtparamgen_host_property_clear();
  EXPECT_EQ(get("c"), "");
}

TEST(HostProperties, LoadFileAndTrace) {
  CleanProperties clean;
  const std::string path = temp_path("props.txt");
  {
    std::ofstream f(path);
    f << "# comment\n\n  first.name = 1 2 \nsecond=\n";
  }
  EXPECT_EQ(vtparamgen_host_property_load_file(path.c_str()), 2);
  PropertyTrace trace;
  EXPECT_EQ(get("first.name"), "1 2");
  EXPECT_EQ(get("second"), "");
  EXPECT_EQ(trace.take(), (std::vector<std::string>{"first.name", "second"}));
  {
    std::ofstream f(path);
    f << "ok=1\nnot a property line\n";
  }
  vtparamgen_host_property_clear();
  EXPECT_EQ(vtparamgen_host_property_load_file(path.c_str()), -1);
  EXPECT_EQ(get("ok"), "");  // nothing set from a malformed file
  EXPECT_EQ(vtparamgen_host_property_load_file("/nonexistent/props"), -1);
}

struct FilterCase {
  const char* filter;
  int prio;
  const char* tag;
  bool shown;
};

TEST(HostLog, FilterLikeAndroidLogTags) {
  const FilterCase cases[] = {
      {"*:s", 6, "[VT]VcodecCap", false},
      {"*:e", 6, "[VT]VcodecCap", true},
      {"*:e", 4, "[VT]VcodecCap", false},
      {"*:i", 4, "[VT]EncodeCap", true},
      {"[VT]EncodeCap:i *:s", 4, "[VT]EncodeCap", true},
      {"[VT]EncodeCap:i *:s", 6, "[VT]VcodecCap", false},
      {"[VT]VcodecCap:s", 6, "[VT]VcodecCap", false},
      {"[VT]VcodecCap:s", 4, "[VT]EncodeCap", true},
      {"", 4, "x", true},
      {"", 3, "x", false},
  };
  for (const FilterCase& c : cases) {
    ASSERT_EQ(vtparamgen_host_set_log_filter(c.filter), 0) << c.filter;
    EXPECT_EQ(__android_log_is_loggable(c.prio, c.tag, 4) != 0, c.shown)
        << c.filter << " " << c.prio << " " << c.tag;
  }
  EXPECT_EQ(vtparamgen_host_set_log_filter("*:q"), -1);
  EXPECT_EQ(vtparamgen_host_set_log_filter("*:"), -1);
  vtparamgen_host_set_log_filter(nullptr);
}

TEST(HostLog, FilteredLinesAreNotFormatted) {
  ASSERT_EQ(vtparamgen_host_set_log_filter("*:s"), 0);
  // Formatting this line would read through an invalid pointer.
  const char* bad = reinterpret_cast<const char*>(uintptr_t{8});
  EXPECT_LT(__android_log_print(4, "[VT]VcodecCap", "%s", bad), 0);
  vtparamgen_host_set_log_filter(nullptr);
}

TEST(HostLog, CaptureHookGetsExactTextWhateverTheFilter) {
  ASSERT_EQ(vtparamgen_host_set_log_filter("*:s"), 0);
  {
    LogCapture log;
    EXPECT_NE(__android_log_is_loggable(4, "t", 4), 0);
    __android_log_print(6, "tag", "a %d %u %s\n", -1, 7u, "z");
    EXPECT_EQ(log.take(), (std::vector<LogLine>{{6, "tag", "a -1 7 z\n"}}));
  }
  vtparamgen_host_set_log_filter(nullptr);
}

TEST(HostFiles, EventFileSeamRedirectsOnlyThatPath) {
  const std::string path = temp_path("event_notify");
  { std::ofstream f(path); }
  vtparamgen_host_set_event_file(path.c_str());
  const int fd = vtparamgen_host_open("/d/ovx/hal/event_notify", O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "abc", 3), 3);
  close(fd);
  std::ifstream in(path);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "abc");
  // Other paths are not redirected.
  EXPECT_LT(vtparamgen_host_open("/nonexistent/event_notify", O_WRONLY), 0);
  vtparamgen_host_set_event_file(nullptr);
}

}  // namespace
