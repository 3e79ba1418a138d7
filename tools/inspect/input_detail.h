// Pieces the readers of inspect's input forms share: the reading context, the Annex B splitter
// and the base64 lists of sprop parameters. Internal to inspect/input*.cpp.
#ifndef VTPARAMGEN_TOOLS_INSPECT_INPUT_DETAIL_H_
#define VTPARAMGEN_TOOLS_INSPECT_INPUT_DETAIL_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/input.h"

namespace vtptool::input_detail {

inline constexpr size_t kNoOffset = static_cast<size_t>(-1);

// One pass over the input. While planning (`keep` false) a unit carries only its first two
// bytes, which are all the codec guess reads; its size is checked all the same.
struct Reader {
  UnitSink* sink = nullptr;
  bool keep = true;
  int mode = 0;  // InputPlan::mode
  std::string error;
  bool stopped = false;
  size_t groups = 0;
  // When set (and `keep`), how many bytes of a unit of an Annex B stream to keep, from its
  // first byte; the rest are counted only.
  std::function<size_t(uint8_t)> room;

  bool ok() const { return !stopped; }
  bool fail(std::string why) {
    if (error.empty()) error = std::move(why);
    stopped = true;
    return false;
  }
  bool begin_group(const InputGroup& g) {
    if (stopped) return false;
    if (!sink->group(groups++, g)) stopped = true;
    return !stopped;
  }
  bool emit(size_t offset, std::vector<uint8_t>&& nal, size_t size) {
    if (stopped) return false;
    if (!sink->unit(InputUnit{offset, std::move(nal)}, size)) stopped = true;
    return !stopped;
  }
  // As emit(), with the bytes of `buffer`; what the sink did not keep is handed back in
  // `buffer`, emptied with its room, for the next unit (a long stream's slices are not each
  // allocated anew).
  bool emit_reusing(size_t offset, std::vector<uint8_t>* buffer, size_t size) {
    if (stopped) return false;
    InputUnit u{offset, std::move(*buffer)};
    if (!sink->unit(std::move(u), size)) stopped = true;
    *buffer = std::move(u.nal);
    buffer->clear();
    return !stopped;
  }
};

std::string unit_too_long(size_t offset, size_t size);

// Counts what a unit's header says of the codec into the group (h264_headers, hevc_headers,
// tally), as the planning pass does.
void tally_headers(const std::vector<uint8_t>& nal, InputGroup* g);

// Splits an Annex B byte stream (B.2: zero_byte, start code prefix, NAL unit,
// trailing_zero_8bits) fed in pieces, holding one unit at a time. Every unit gets its start
// code's offset plus `base`, or `fixed_offset` when that is given.
class AnnexBSplitter {
 public:
  AnnexBSplitter(Reader* r, size_t base, size_t fixed_offset = kNoOffset)
      : r_(r), base_(base), fixed_offset_(fixed_offset) {}
  void feed(const uint8_t* p, size_t n);
  // Ends the stream; false when it could not be split (the reader holds why) or reading
  // stopped.
  bool finish();
  // Whether a start code has been seen.
  bool started() const { return started_; }

 private:
  void put(uint8_t b);
  bool end_unit();
  // The bytes of the current unit to keep, decided at its first byte.
  size_t room_for(uint8_t first) {
    if (room_ == 0) room_ = !r_->keep ? 2 : r_->room ? r_->room(first) : kMaxUnitBytes;
    return room_;
  }

  Reader* r_;
  size_t base_, fixed_offset_;
  size_t pos_ = 0;    // stream offset of the next byte fed
  size_t zeros_ = 0;  // zero bytes fed and not yet placed: they may begin a start code
  bool started_ = false;
  size_t first_junk_ = kNoOffset;  // first non-zero byte before the first start code
  size_t unit_offset_ = 0, unit_size_ = 0;
  size_t room_ = 0;  // 0 until the current unit's first byte
  std::vector<uint8_t> cur_;
};

// Calls fn(line, offset of the line, 1-based line number) for every line, without its '\n',
// until fn returns false.
template <typename Fn>
void for_each_line(std::string_view text, Fn&& fn) {
  size_t pos = 0, number = 1;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    if (!fn(text.substr(pos, eol - pos), pos, number)) return;
    pos = eol + 1;
    ++number;
  }
}

bool is_space(char c);
bool iequals(std::string_view a, std::string_view b);
// The first position of `key` in `text` at or after `from`, compared case-insensitively.
size_t ifind(std::string_view text, std::string_view key, size_t from = 0);

// A comma-separated list of base64 items, as sprop-parameter-sets carries them. White space
// (and, in quoted GStreamer caps strings, the backslashes of escapes) is skipped. `base` is the
// offset of `text` in the input. Each item is a NAL unit, or an Annex B stream when it begins
// with a start code.
bool read_base64_list(Reader* r, std::string_view text, size_t base, bool skip_backslashes);

// Decoder configuration records (ISO/IEC 14496-15): avcC, hvcC.
enum class RecordKind { kNone, kAvcc, kHvcc };
// Whether `bytes` are one whole record of `kind` (`strict`: also its reserved bits set, as
// writers set them; used to recognise a record that nothing labels). Sets `why` when not.
bool is_record(RecordKind kind, const uint8_t* bytes, size_t n, bool strict, std::string* why);
// Begins a group for the record (its header fields as parameters, `g` giving the rest) and
// hands over its units; the record must have passed is_record().
bool read_record(Reader* r, RecordKind kind, const uint8_t* bytes, size_t n, InputGroup g);

// Hex dumps of the usual tools (input_dump.cpp): the bytes they show, or kNone when the text
// is not one (then `error` may say why a text shaped as one is not read).
enum class DumpForm { kNone, kXxd, kHexdump, kOd, kCArray };
DumpForm read_dump(std::string_view text, std::vector<uint8_t>* bytes, std::string* error);
const char* dump_form_name(DumpForm f);

// SDP text (an offer, a=fmtp lines, or the bare parameter list) and GStreamer caps text.
bool looks_like_caps(std::string_view text);
bool read_sdp(Reader* r, std::string_view text);
bool read_caps(Reader* r, std::string_view text);

}  // namespace vtptool::input_detail

#endif  // VTPARAMGEN_TOOLS_INSPECT_INPUT_DETAIL_H_
