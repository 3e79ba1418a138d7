// The input reader of `vtparamgen inspect`: turns what an engineer has at hand (an Annex B dump,
// hex text, base64 units as in sprop-parameter-sets, an SDP a=fmtp line) into NAL units. It
// splits and decodes only; the units' syntax is read by GStreamer's codecparsers elsewhere.
#ifndef VTPARAMGEN_TOOLS_INSPECT_INPUT_H_
#define VTPARAMGEN_TOOLS_INSPECT_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vtptool {

enum class StreamCodec { kUnknown, kH264, kHevc };

const char* stream_codec_name(StreamCodec c);

struct InputUnit {
  // Where the unit begins in the input: for Annex B bytes (also when written as hex) the byte
  // offset of its start code in the byte stream; for base64 and SDP text the character offset
  // of its base64 text.
  size_t offset = 0;
  // The NAL unit from its header on, without start code, as transmitted (emulation prevention
  // bytes still in place).
  std::vector<uint8_t> nal;
};

struct InputRead {
  std::string format;  // "annexb", "hex", "base64" or "sdp"
  StreamCodec codec =
      StreamCodec::kUnknown;  // known from the input itself (SDP keys), else kUnknown
  std::vector<InputUnit> units;
  std::string error;  // set when the input cannot be read; then `units` is empty
  // SDP only: the fmtp parameters that restate the parameter sets' profile and level
  // (profile-level-id; profile-space, profile-id, tier-flag, level-id), as written, first
  // occurrence of each.
  std::vector<std::pair<std::string, std::string>> sdp_params;
};

// Inputs above this size are refused before they are looked at.
inline constexpr size_t kMaxInputBytes = size_t{64} << 20;
// A unit longer than this is not a parameter set of any stream the tool inspects.
inline constexpr size_t kMaxUnitBytes = size_t{16} << 20;

InputRead read_input(const uint8_t* data, size_t size);

// Which codec a list of units belongs to, from the NAL unit headers: H.264 when some unit
// reads as an H.264 SPS or PPS, HEVC when some unit reads as an HEVC VPS, SPS or PPS with
// nuh_layer_id 0 and nuh_temporal_id_plus1 1; the one with more such units when both do.
StreamCodec guess_codec(const std::vector<InputUnit>& units);

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_INSPECT_INPUT_H_
