// The input reader of `vtparamgen inspect`: turns what an engineer has at hand (an Annex B dump,
// hex text, base64 units as in sprop-parameter-sets, an SDP offer, GStreamer caps, an avcC or
// hvcC record) into NAL units, grouped as they belong together (one group per payload type of
// an offer, per caps, per record; one group for a plain stream). It splits and decodes only; the
// units' syntax is read by inspect's own reader, a layer above (unit.h).
//
// Reading is two passes over the input held in memory, so that memory beyond the input is
// bounded by the largest unit and not by the number of units: plan_input() checks the whole
// input and counts groups and units without keeping any unit, then read_units() hands each
// unit to a sink, one at a time.
#ifndef VTPARAMGEN_TOOLS_INSPECT_INPUT_H_
#define VTPARAMGEN_TOOLS_INSPECT_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vtptool {

namespace input_detail {
struct Digest;
}

enum class StreamCodec { kUnknown, kH264, kHevc };

const char* stream_codec_name(StreamCodec c);

// InputUnit::time of a unit the input gives no time for (a presentation time may be negative).
inline constexpr double kNoTime = -1e300;

struct InputUnit {
  // Where the unit begins in the input: for Annex B bytes (also when written as hex) the byte
  // offset of its start code in the byte stream; for base64 and SDP text the character offset
  // of its base64 text; for a decoder configuration record the byte offset of the NAL unit in
  // the record.
  size_t offset = 0;
  // The NAL unit from its header on, without start code, as transmitted (emulation prevention
  // bytes still in place).
  std::vector<uint8_t> nal;
  // When the unit was sent, in seconds, where the input says (a container sample's
  // presentation time, a captured packet's arrival); kNoTime otherwise.
  double time = kNoTime;
};

// What the NAL unit headers of a group say of its codec, read as H.264 (7.3.1) and as HEVC
// (7.3.1.2): how many headers no stream of that codec has, and whether the first parameter
// sets come in that codec's order.
struct HeaderTally {
  size_t units = 0;
  size_t h264_misfits = 0;  // forbidden_zero_bit, a reserved or unspecified nal_unit_type, a
                            // nal_ref_idc its type forbids, an SPS of no profile_idc
  size_t hevc_misfits = 0;  // forbidden_zero_bit, nuh_layer_id not 0, nuh_temporal_id_plus1 0,
                            // a reserved or unspecified type, a TemporalId its type forbids
  // Bits of the parameter set types seen so far; an order break is a set before the one it
  // depends on (an H.264 PPS before any SPS; an HEVC SPS before any VPS, a PPS before any SPS),
  // or a slice before them.
  unsigned h264_seen = 0, hevc_seen = 0;
  bool h264_out_of_order = false, hevc_out_of_order = false;
  void add(const uint8_t* b, size_t n);
};

// Units that belong together: a payload type of an SDP offer or of GStreamer RTP caps, a
// decoder configuration record, or a whole stream.
struct InputGroup {
  int payload_type = -1;  // the RTP payload type; -1 when the group has none
  size_t line = 0;        // 1-based line where the group is stated (a=fmtp, caps, record)
  std::string source;     // "a=fmtp", "caps", "avcC", "hvcC", or empty for a stream
  std::string encoding;   // encoding name of a=rtpmap or of the caps, as written
  StreamCodec codec = StreamCodec::kUnknown;  // known from the input, else from the units
  // The parameters the group states besides its units, as written: the a=fmtp parameters
  // (sprop-* aside), the caps fields of profile and level, a record's header fields.
  std::vector<std::pair<std::string, std::string>> params;
  // An a=fmtp line: a profile or level parameter it leaves out takes the payload format's
  // default.
  bool sdp_defaults = false;
  // Counted by plan_input():
  size_t units = 0;
  size_t h264_headers = 0;  // units whose header reads as an H.264 SPS or PPS
  size_t hevc_headers = 0;  // ... as an HEVC VPS, SPS or PPS of layer 0, temporal id 0
  HeaderTally tally;        // every unit's header read as either codec's
};

// Inputs above this size are refused before they are looked at.
inline constexpr size_t kMaxInputBytes = size_t{64} << 20;
// A unit longer than this is not a parameter set of any stream the tool inspects.
inline constexpr size_t kMaxUnitBytes = size_t{16} << 20;
// At most this many NAL units per input: 64 MiB of start codes alone would be 22 million.
inline constexpr size_t kMaxUnits = size_t{1} << 20;
// At most this many groups (payload types, caps, records) per input.
inline constexpr size_t kMaxGroups = 4096;

struct InputPlan {
  // "annexb", "hex", "base64", "sdp", "caps", "avcc", "hvcc", or the tool of a hex dump with
  // offsets
  // ("xxd", "hexdump", "od")
  std::string format;
  std::string error;  // set when the input cannot be read; then nothing is to be read
  std::vector<InputGroup> groups;
  size_t units = 0;
  size_t largest_unit = 0;  // bytes
  // How the reader reads the input (decided while planning).
  int mode = 0;
  // When groups that state the same as an earlier one are listed once: for each group as the
  // input states it, its index in `groups`, or SIZE_MAX for a repeat (then empty: none).
  std::vector<size_t> group_map;
  // The bytes of a hex dump (xxd, hexdump -C, od; xxd -i as hex), read in place of the input's
  // text.
  std::shared_ptr<const std::vector<uint8_t>> dump;
};

// The first pass: the input's form, its groups and how many units each holds, or why it cannot
// be read. Keeps no unit.
InputPlan plan_input(const uint8_t* data, size_t size);

// Receives the groups and units of an input in order; every unit belongs to the group last
// begun.
class UnitSink {
 public:
  virtual ~UnitSink() = default;
  // Each returns false to stop reading. `size` is the unit's size: while planning, `u.nal` holds
  // only its first two bytes.
  virtual bool group(size_t index, const InputGroup& g) = 0;
  virtual bool unit(InputUnit&& u, size_t size) = 0;
};

// The second pass over the same input, which `plan` found readable.
void read_units(const uint8_t* data, size_t size, const InputPlan& plan, UnitSink* sink);

// Both passes, every unit kept: for small inputs (the library's own units) and the fuzzer.
struct InputRead {
  std::string format;
  StreamCodec codec = StreamCodec::kUnknown;  // the first group's, when the input states it
  std::vector<InputUnit> units;               // of every group, in order
  std::string error;  // set when the input cannot be read; then `units` is empty
};
InputRead read_input(const uint8_t* data, size_t size);

// An input as inspect opens it (input_stream.cpp): text forms and decoder configuration records
// are read whole (at most kMaxInputBytes) and planned as above; a byte stream of any length is
// read once as it comes, from a file or a pipe, keeping only what the listing shows: every
// parameter set where it occurs (a repeat by reference to the bytes it repeats) and the first
// unit of each other nal_unit_type, while slices are counted per picture. Memory is bounded by
// the largest unit, not by the input.
// Sees each unit of a byte stream as it is read, whole; it keeps what it needs of it.
class UnitWatcher {
 public:
  virtual ~UnitWatcher() = default;
  virtual void unit(StreamCodec codec, const InputUnit& u) = 0;
};

class InputFile {
 public:
  InputFile();
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Reads `path` ("-": standard input). `codec` names the codec of a byte stream (kUnknown: told
  // from its NAL unit headers). False when the file cannot be opened or read: then `error()` says
  // so, in the tool's words for a bad FILE argument. Why an input read is not a readable form is
  // the plan's error.
  bool open(const std::string& path, StreamCodec codec);
  // The same for a capture of RTP: `pt` (--pt) with `codec` names the codec of a payload type,
  // the file `sdp_path` (--sdp; empty: none) what was negotiated.
  bool open(const std::string& path, StreamCodec codec, std::optional<int> pt,
            const std::string& sdp_path);
  const std::string& error() const { return error_; }
  const InputPlan& plan() const { return plan_; }
  // Notes for stderr (a codec guessed close, or guessed otherwise over the whole stream).
  const std::vector<std::string>& notes() const { return notes_; }
  // Hands the groups and units to `sink`, as read_units() does; may be called again.
  void read_units(UnitSink* sink) const;
  // Before open(): every unit of a byte stream, whole and in order, is also handed to `w` as it
  // is read (once its codec is decided), for what follows the stream unit by unit (its slices).
  void watch_stream(UnitWatcher* w) { watcher_ = w; }

 private:
  std::string error_;
  InputPlan plan_;
  std::vector<uint8_t> data_;                     // a text form or record, read whole
  std::unique_ptr<input_detail::Digest> digest_;  // a stream, as far as it is kept
  std::vector<std::string> notes_;
  UnitWatcher* watcher_ = nullptr;
};

// Which codec a list of units belongs to, from all their NAL unit headers. A codec is a
// candidate when some unit reads as its parameter set (an H.264 SPS or PPS; an HEVC VPS, SPS or
// PPS with nuh_layer_id 0 and nuh_temporal_id_plus1 1). Of two candidates, the one whose reading
// leaves fewer headers that no stream of it has wins; then the one whose parameter sets come in
// its order (HEVC: VPS, SPS, PPS); then the one with more parameter sets; then H.264.
struct CodecGuess {
  StreamCodec codec = StreamCodec::kUnknown;
  // Both codecs were candidates and the headers did not rule one out: `why` says what decided.
  bool close = false;
  std::string why;
};
CodecGuess guess_codec_of(const std::vector<InputUnit>& units);
CodecGuess guess_codec_of(const InputGroup& g);
StreamCodec guess_codec(const std::vector<InputUnit>& units);
StreamCodec guess_codec(const InputGroup& g);

}  // namespace vtptool

#endif  // VTPARAMGEN_TOOLS_INSPECT_INPUT_H_
