#include "args.h"

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace vtptool {
namespace {

struct Named {
  const char* name;
  uint32_t value;
};

constexpr Named kH264Profiles[] = {{"baseline", 1}, {"main", 4}, {"high", 16}};
constexpr Named kH264Levels[] = {{"1", 2},    {"1b", 3},  {"1.1", 4}, {"1.2", 5}, {"1.3", 6},
                                 {"2", 7},    {"2.1", 8}, {"2.2", 9}, {"3", 10},  {"3.1", 11},
                                 {"3.2", 12}, {"4", 13},  {"4.1", 14}};
constexpr Named kHevcLevels[] = {{"1", 2},  {"2", 7},    {"2.1", 8}, {"3", 10},   {"3.1", 11},
                                 {"4", 13}, {"4.1", 14}, {"5", 16},  {"5.1", 17}, {"6", 22}};

template <size_t N>
std::optional<uint32_t> parse_named(const std::string& text, const Named (&names)[N]) {
  for (const Named& n : names) {
    if (text == n.name) return n.value;
  }
  return parse_u32(text);  // any other number is the driver's own value
}

}  // namespace

std::optional<uint32_t> parse_u32(const std::string& text) {
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<uint32_t>(v);
}

std::optional<Size> parse_size(const std::string& text) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return std::nullopt;
  const auto w = parse_u32(text.substr(0, x));
  const auto h = parse_u32(text.substr(x + 1));
  if (!w || !h) return std::nullopt;
  return Size{*w, *h};
}

std::optional<uint32_t> parse_h264_profile(const std::string& text) {
  return parse_named(text, kH264Profiles);
}

std::optional<uint32_t> parse_h264_level(const std::string& text) {
  return parse_named(text, kH264Levels);
}

std::optional<uint32_t> parse_hevc_level(const std::string& text) {
  return parse_named(text, kHevcLevels);
}

}  // namespace vtptool
