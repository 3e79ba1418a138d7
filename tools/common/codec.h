// The two codecs of a call, as options name them.
#ifndef VTPARAMGEN_TOOLS_COMMON_CODEC_H_
#define VTPARAMGEN_TOOLS_COMMON_CODEC_H_

#include <cctype>
#include <string>

#include "common/commands.h"
#include "common/escape.h"

namespace vtptool {

enum class Codec { kH264, kHevc };

// "H.264", "HEVC".
inline const char* codec_name(Codec c) {
  return c == Codec::kH264 ? "H.264" : "HEVC";
}

// "h264" or "hevc" (any case), for positional codec arguments and --codec; throws UsageError
// naming `option` otherwise.
inline Codec parse_codec(const std::string& option, const std::string& text) {
  std::string t = text;
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (t == "h264") return Codec::kH264;
  if (t == "hevc") return Codec::kHevc;
  throw UsageError{option + ": expected h264 or hevc, got " + quoted(text)};
}

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_COMMON_CODEC_H_
