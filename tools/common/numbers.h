// Numbers and picture sizes as a person writes them on the command line. One rule for every
// numeric option: decimal digits (leading zeros are still decimal), or hexadecimal digits after
// "0x" or "0X"; no sign, no white space, at most 4294967295. Picture sizes are two decimal
// numbers around an 'x' (the 'x' separates them, so they take no hexadecimal).
#ifndef VTPARAMGEN_TOOLS_COMMON_NUMBERS_H_
#define VTPARAMGEN_TOOLS_COMMON_NUMBERS_H_

#include <cstdint>
#include <optional>
#include <string>

namespace vtptool {

// How messages and help texts name the rule.
inline constexpr const char* kNumberForm = "decimal, or hex after 0x";

struct Size {
  uint32_t width;
  uint32_t height;
};

// A number by the rule above, or nothing.
std::optional<uint32_t> parse_number(const std::string& text);

// The value of a numeric option; throws UsageError "OPTION: expected WHAT (decimal, or hex after
// 0x), got 'TEXT'" otherwise.
uint32_t number_option(const std::string& option, const std::string& text, const std::string& what);

// "640x480": two decimal numbers, 'x' or 'X' between them.
std::optional<Size> parse_size(const std::string& text);

// The value of a size option; throws UsageError "OPTION: expected WxH, two decimal numbers up to
// 4294967295, got 'TEXT'" otherwise.
Size size_option(const std::string& option, const std::string& text);

// "640x480".
std::string size_text(Size s);

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_COMMON_NUMBERS_H_
