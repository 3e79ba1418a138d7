// Property names in the host stand-in's store: names that agree in many of their bytes still
// find their value in about the time any name does; names the platform's property service would
// refuse (too long, or holding control bytes) are refused, and a file line that holds one is
// refused with the file and the line, like every other refused line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using vtptest::CleanProperties;

constexpr size_t kNameMax = 255;

std::string get(const std::string& name) {
  char value[VTPARAMGEN_PROP_VALUE_MAX];
  const int n = __system_property_get(name.c_str(), value);
  return std::string(value, static_cast<size_t>(n > 0 ? n : 0));
}

// 24,000 names of 40 bytes that agree in their first, middle and last eight bytes (0-7, 16-23,
// 32-39) and differ only in the bytes between; or, for comparison, as many names of 40 bytes
// that differ in their last bytes.
std::vector<std::string> names(bool alike) {
  std::vector<std::string> out;
  char buf[64];
  for (int i = 0; i < 24000; ++i) {
    if (alike) {
      std::snprintf(buf, sizeof buf, "vendor.x%08d.middle.%08dlast.one", i, 24000 - i);
    } else {
      std::snprintf(buf, sizeof buf, "vendor.middle.part.more.name.%011d", i * 7);
    }
    out.emplace_back(buf);
  }
  return out;
}

struct Costs {
  double read_ns, set_ns;
};

// The store holding `all`: the median cost of reading one of them and of setting one.
Costs costs_with(const std::vector<std::string>& all) {
  CleanProperties clean;
  std::string text;
  for (const std::string& n : all) text += n + "=1\n";
  EXPECT_EQ(vtparamgen_host_property_set_text(text.data(), text.size(), "names", nullptr, nullptr,
                                              nullptr, 0),
            static_cast<int>(all.size()));
  using Clock = std::chrono::steady_clock;
  std::vector<double> reads, sets;
  for (int round = 0; round < 9; ++round) {
    const auto t0 = Clock::now();
    size_t found = 0;
    for (size_t i = 0; i < all.size(); i += 97) found += get(all[i]) == "1";
    const auto t1 = Clock::now();
    EXPECT_EQ(found, (all.size() + 96) / 97);
    reads.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() /
                    static_cast<double>((all.size() + 96) / 97));
    const auto t2 = Clock::now();
    vtparamgen_host_property_set(all[static_cast<size_t>(round) * 1000].c_str(), "1");
    sets.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t2).count());
  }
  std::sort(reads.begin(), reads.end());
  std::sort(sets.begin(), sets.end());
  return {reads[reads.size() / 2], sets[sets.size() / 2]};
}

// With a hash of a few of the name's bytes, every name below lands in one chain: a read compares
// thousands of names (about 100 times the cost of an ordinary read), a set builds the index in
// quadratic time. Hashed whole, they cost what ordinary names cost (a wide margin is left for a
// busy machine).
TEST(HostPropertyNames, NamesThatAgreeInMostBytesCostWhatOthersCost) {
  const Costs ordinary = costs_with(names(false));
  const Costs alike = costs_with(names(true));
  std::printf("read %.1f ns against %.1f ns, set %.0f ns against %.0f ns\n", alike.read_ns,
              ordinary.read_ns, alike.set_ns, ordinary.set_ns);
  EXPECT_LT(alike.read_ns, 8 * ordinary.read_ns)
      << "read: " << alike.read_ns << " ns against " << ordinary.read_ns << " ns";
  EXPECT_LT(alike.set_ns, 5 * ordinary.set_ns)
      << "set: " << alike.set_ns << " ns against " << ordinary.set_ns << " ns";
}

TEST(HostPropertyNames, SetRefusesNamesThePropertyServiceRefuses) {
  CleanProperties clean;
  struct Case {
    std::string name;
    bool accepted;
  };
  const Case cases[] = {
      {std::string(kNameMax, 'n'), true},
      {"vendor.venc.adaptiveRes.QVGA25fpsRate", true},
      {std::string(kNameMax + 1, 'n'), false},
      {std::string(100 * 1024, 'n'), false},
      {"a\tb", false},
      {"a\nb", false},
      {"a\x1b[31mb", false},  // an escape sequence
      {"a\x7f", false},
      {"\x01", false},
  };
  for (const Case& c : cases) {
    const std::string shown = c.name.substr(0, 40) + " (" + std::to_string(c.name.size()) + ")";
    EXPECT_EQ(vtparamgen_host_property_set(c.name.c_str(), "1"), c.accepted ? 0 : -1) << shown;
    EXPECT_EQ(get(c.name), c.accepted ? "1" : "") << shown;
    EXPECT_EQ(vtparamgen_host_property_unset(c.name.c_str()), c.accepted ? 0 : -1) << shown;
  }
}

TEST(HostPropertyNames, FileLinesWithSuchNamesAreRefusedWithTheFileAndLine) {
  CleanProperties clean;
  const std::string path = vtptest::temp_path("names.props");
  struct Case {
    const char* what;
    std::string line;
    std::string reason;  // after "PATH:2: "
  };
  const Case cases[] = {
      {"100 KB name", std::string(100 * 1024, 'n') + "=1",
       "the name " + std::string(64, 'n') + "... is longer than 255 bytes"},
      {"256-byte name", std::string(256, 'n') + "=1",
       "the name " + std::string(64, 'n') + "... is longer than 255 bytes"},
      {"tab inside", "a\tb=1", "the name a\\x09b holds a control byte"},
      {"escape sequence", "a\x1b[2Jb=1", "the name a\\x1b[2Jb holds a control byte"},
      {"DEL", "a\x7f=1", "the name a\\x7f holds a control byte"},
  };
  for (const Case& c : cases) {
    {
      std::ofstream f(path, std::ios::binary | std::ios::trunc);
      f << "first.line=1\n" << c.line << "\nlast.line=1\n";
    }
    char why[512] = "";
    EXPECT_EQ(
        vtparamgen_host_property_load_file_report(path.c_str(), nullptr, nullptr, why, sizeof why),
        -1)
        << c.what;
    EXPECT_EQ(std::string(why), path + ":2: " + c.reason) << c.what;
    EXPECT_EQ(get("first.line"), "") << c.what << ": nothing is set from a refused file";
  }
  // The longest name taken, and the text form with an origin.
  const std::string longest = std::string(kNameMax, 'n') + "=1\n";
  EXPECT_EQ(vtparamgen_host_property_set_text(longest.data(), longest.size(), "text", nullptr,
                                              nullptr, nullptr, 0),
            1);
  EXPECT_EQ(get(std::string(kNameMax, 'n')), "1");
  const std::string tab = "ok=1\nx\ty=1\n";
  char why[256] = "";
  EXPECT_EQ(vtparamgen_host_property_set_text(tab.data(), tab.size(), "--prop", nullptr, nullptr,
                                              why, sizeof why),
            -1);
  EXPECT_STREQ(why, "--prop:2: the name x\\x09y holds a control byte");
  std::remove(path.c_str());
}

}  // namespace
