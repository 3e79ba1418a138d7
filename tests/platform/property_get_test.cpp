// property_get: the value, or the default when the property is absent or empty, cut to the
// property service's 91 bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/test_support.h"

namespace {

using namespace vtptest;

TEST(PropertyGet, ValueOrDefault) {
  CleanProperties clean;
  struct Case {
    const char* value;  // nullptr: absent
    const char* dflt;
    std::string expected;
    int result;
  };
  const std::string x120(120, 'X');
  const Case cases[] = {
      {"1", "80", "1", 1},
      {nullptr, "80", "80", 2},
      {"hello", nullptr, "hello", 5},
      {nullptr, nullptr, "", 0},
      {nullptr, "", "", 0},
      {"", "dflt", "dflt", 4},
      {nullptr, x120.c_str(), std::string(91, 'X'), 91},
  };
  for (const Case& c : cases) {
    if (c.value) {
      vtparamgen_host_property_set("test.prop", c.value);
    } else {
      vtparamgen_host_property_unset("test.prop");
    }
    char value[VTPARAMGEN_PROP_VALUE_MAX + 8];
    std::memset(value, 'Q', sizeof value);
    EXPECT_EQ(property_get("test.prop", value, c.dflt), c.result);
    EXPECT_EQ(std::string(value), c.expected);
    EXPECT_EQ(value[VTPARAMGEN_PROP_VALUE_MAX], 'Q');  // nothing past the 92 bytes
  }
}

}  // namespace
