// Argument parsing of the vtparamgen tool: picture sizes, profiles and levels as a person
// writes them.
#ifndef VTPARAMGEN_TOOLS_ARGS_H_
#define VTPARAMGEN_TOOLS_ARGS_H_

#include <cstdint>
#include <optional>
#include <string>

namespace vtptool {

struct Size {
  uint32_t width;
  uint32_t height;
};

// "640x480": two unsigned 32-bit numbers.
std::optional<Size> parse_size(const std::string& text);
// An unsigned 32-bit number, decimal or 0x-prefixed hex.
std::optional<uint32_t> parse_u32(const std::string& text);
// baseline, main, high, or the driver's enumeration value.
std::optional<uint32_t> parse_h264_profile(const std::string& text);
// 1, 1b, 1.1 ... 4.1, or the driver's enumeration value.
std::optional<uint32_t> parse_h264_level(const std::string& text);
// 1, 2, 2.1, 3, 3.1, 4, 4.1, 5, 5.1, 6, or the driver's enumeration value.
std::optional<uint32_t> parse_hevc_level(const std::string& text);

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_ARGS_H_
