#include "inspect_input.h"

#include <cctype>
#include <string_view>

namespace vtptool {
namespace {

bool is_text(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = data[i];
    if ((c < 0x20 || c > 0x7e) && c != '\n' && c != '\r' && c != '\t') return false;
  }
  return true;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Position of the next 00 00 01 at or after `from`, or `size`.
size_t find_start_code(const uint8_t* b, size_t size, size_t from) {
  for (size_t i = from; i + 2 < size; ++i) {
    if (b[i + 2] > 1) {
      i += 2;  // none of the three bytes ending here can begin a start code
      continue;
    }
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) return i;
  }
  return size;
}

// Splits an Annex B byte stream (B.2: zero_byte, start code prefix, NAL unit,
// trailing_zero_8bits). `base` is added to every offset.
bool split_annexb(const uint8_t* b, size_t size, size_t base, std::vector<InputUnit>* units,
                  std::string* error) {
  size_t sc = find_start_code(b, size, 0);
  if (sc == size) {
    *error = "no start code (00 00 01) in the byte stream";
    return false;
  }
  for (size_t i = 0; i < sc; ++i) {
    if (b[i] != 0) {
      *error = "offset " + std::to_string(base + i) + ": " + std::to_string(sc) +
               " bytes before the first start code are not zero bytes of an Annex B stream";
      return false;
    }
  }
  while (sc < size) {
    const size_t begin = sc + 3;
    const size_t next = find_start_code(b, size, begin);
    size_t end = next;
    while (end > begin && b[end - 1] == 0) --end;  // trailing_zero_8bits, next unit's zero_byte
    InputUnit u;
    u.offset = base + (sc > 0 && b[sc - 1] == 0 ? sc - 1 : sc);
    if (end - begin > kMaxUnitBytes) {
      *error = "offset " + std::to_string(u.offset) + ": a NAL unit of " +
               std::to_string(end - begin) + " bytes, more than " + std::to_string(kMaxUnitBytes) +
               " bytes";
      return false;
    }
    u.nal.assign(b + begin, b + end);
    units->push_back(std::move(u));
    sc = next;
  }
  return true;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;  // standard and URL-safe alphabets
  if (c == '/' || c == '_') return 63;
  return -1;
}

// Decodes one base64 item whose first character stands at `offset` in the input.
bool decode_base64(std::string_view text, size_t offset, std::vector<uint8_t>* out,
                   std::string* error) {
  size_t n = text.size();
  size_t pad = 0;
  while (n > 0 && text[n - 1] == '=' && pad < 2) {
    --n;
    ++pad;
  }
  if (n == 0) {
    *error = "offset " + std::to_string(offset) + ": empty base64 item";
    return false;
  }
  if (n % 4 == 1 || (pad > 0 && (n + pad) % 4 != 0)) {
    *error = "offset " + std::to_string(offset) + ": base64 item of " +
             std::to_string(text.size()) + " characters is truncated";
    return false;
  }
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < n; ++i) {
    const int v = base64_value(text[i]);
    if (v < 0) {
      *error = "offset " + std::to_string(offset + i) + ": '" + std::string(1, text[i]) +
               "' is not a base64 character";
      return false;
    }
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(static_cast<uint8_t>((acc >> bits) & 0xFFu));
    }
  }
  return true;
}

bool starts_with_start_code(const std::vector<uint8_t>& b) {
  size_t i = 0;
  while (i < b.size() && b[i] == 0) ++i;
  return i >= 2 && i < b.size() && b[i] == 1;
}

// One decoded base64 item: a NAL unit, or an Annex B stream when it begins with a start code.
bool add_decoded(std::vector<uint8_t> bytes, size_t offset, std::vector<InputUnit>* units,
                 std::string* error) {
  if (starts_with_start_code(bytes)) {
    std::vector<InputUnit> inner;
    if (!split_annexb(bytes.data(), bytes.size(), 0, &inner, error)) {
      *error = "base64 item at offset " + std::to_string(offset) + ": " + *error;
      return false;
    }
    for (InputUnit& u : inner) {
      u.offset = offset;
      units->push_back(std::move(u));
    }
    return true;
  }
  InputUnit u;
  u.offset = offset;
  u.nal = std::move(bytes);
  units->push_back(std::move(u));
  return true;
}

// A comma-separated list of base64 items (as sprop-parameter-sets carries them), whitespace
// ignored. `base` is the offset of `text` in the input.
bool read_base64_list(std::string_view text, size_t base, std::vector<InputUnit>* units,
                      std::string* error) {
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    std::string item;
    size_t item_offset = std::string_view::npos;
    for (size_t i = pos; i < comma; ++i) {
      if (std::isspace(static_cast<unsigned char>(text[i])) != 0) continue;
      if (item_offset == std::string_view::npos) item_offset = base + i;
      item += text[i];
    }
    if (item_offset == std::string_view::npos) {
      *error = "offset " + std::to_string(base + pos) + ": empty item in a base64 list";
      return false;
    }
    std::vector<uint8_t> bytes;
    // (Offsets of characters after skipped white space are approximate within the item.)
    if (!decode_base64(item, item_offset, &bytes, error)) return false;
    if (!add_decoded(std::move(bytes), item_offset, units, error)) return false;
    pos = comma + 1;
  }
  return true;
}

// The sprop attributes of an SDP text: sprop-parameter-sets (RFC 6184), sprop-vps, sprop-sps
// and sprop-pps (RFC 7798), wherever they stand (an a=fmtp line, a whole offer, or the bare
// parameter list).
bool read_sdp(std::string_view text, InputRead* r) {
  const std::string low = lower(text);
  struct Key {
    const char* name;
    StreamCodec codec;
  };
  static constexpr Key kKeys[] = {{"sprop-parameter-sets", StreamCodec::kH264},
                                  {"sprop-vps", StreamCodec::kHevc},
                                  {"sprop-sps", StreamCodec::kHevc},
                                  {"sprop-pps", StreamCodec::kHevc}};
  for (const Key& k : kKeys) {
    const std::string key = std::string(k.name) + "=";
    for (size_t at = low.find(key); at != std::string::npos; at = low.find(key, at + 1)) {
      if (at > 0 && low[at - 1] != ';' && low[at - 1] != ' ' && low[at - 1] != '\t' &&
          low[at - 1] != ':') {
        continue;  // part of a longer name
      }
      if (r->codec != StreamCodec::kUnknown && r->codec != k.codec) {
        r->error = "offset " + std::to_string(at) +
                   ": the SDP text carries both H.264 (sprop-parameter-sets) and HEVC "
                   "(sprop-vps/sps/pps) parameter sets";
        return false;
      }
      r->codec = k.codec;
      const size_t begin = at + key.size();
      size_t end = begin;
      while (end < text.size() && text[end] != ';' && text[end] != '\r' && text[end] != '\n' &&
             text[end] != ' ' && text[end] != '\t') {
        ++end;
      }
      if (!read_base64_list(text.substr(begin, end - begin), begin, &r->units, &r->error)) {
        return false;
      }
    }
  }
  for (const char* name :
       {"profile-level-id", "profile-space", "profile-id", "tier-flag", "level-id"}) {
    const std::string key = std::string(name) + "=";
    for (size_t at = low.find(key); at != std::string::npos; at = low.find(key, at + 1)) {
      if (at > 0 && low[at - 1] != ';' && low[at - 1] != ' ' && low[at - 1] != '\t' &&
          low[at - 1] != ':') {
        continue;
      }
      size_t end = at + key.size();
      while (end < text.size() && text[end] != ';' && text[end] != '\r' && text[end] != '\n' &&
             text[end] != ' ' && text[end] != '\t' && end - at < 64) {
        ++end;
      }
      r->sdp_params.emplace_back(name,
                                 std::string(text.substr(at + key.size(), end - at - key.size())));
      break;
    }
  }
  if (r->codec == StreamCodec::kUnknown) {
    r->error =
        "the SDP text carries no sprop-parameter-sets (H.264) or sprop-vps, sprop-sps, "
        "sprop-pps (HEVC)";
    return false;
  }
  return true;
}

bool is_hex_digit(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Drops the "SPS (22 bytes):" label that `vtparamgen h264` prints before each unit.
std::string_view strip_unit_label(std::string_view line) {
  const size_t close = line.find(" bytes):");
  if (close == std::string_view::npos) return line;
  const size_t open = line.rfind('(', close);
  if (open == std::string_view::npos || open == 0) return line;
  for (size_t i = open + 1; i < close; ++i) {
    if (std::isdigit(static_cast<unsigned char>(line[i])) == 0) return line;
  }
  return line.substr(close + 8);
}

// Hex text: hex digits, optionally as 0x.. groups, separated by white space, commas or colons.
// Returns false without an error when the text is not hex text at all.
bool read_hex(std::string_view text, InputRead* r) {
  std::vector<std::vector<uint8_t>> lines;
  std::vector<size_t> line_offsets;
  std::vector<uint8_t> all;
  size_t pos = 0;
  size_t digits_total = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    const std::string_view line = strip_unit_label(text.substr(pos, eol - pos));
    std::vector<uint8_t> bytes;
    int pending = -1;
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X') &&
          pending < 0) {
        ++i;
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\r' || c == ',' || c == ':') {
        continue;
      }
      if (!is_hex_digit(c)) return false;
      const int v = std::isdigit(static_cast<unsigned char>(c)) != 0
                        ? c - '0'
                        : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
      ++digits_total;
      if (pending < 0) {
        pending = v;
      } else {
        bytes.push_back(static_cast<uint8_t>(pending * 16 + v));
        pending = -1;
      }
    }
    if (pending >= 0) {
      r->format = "hex";
      r->error = "offset " + std::to_string(pos) + ": hex text with an odd number of digits";
      return true;
    }
    if (!bytes.empty()) {
      line_offsets.push_back(all.size());
      all.insert(all.end(), bytes.begin(), bytes.end());
      lines.push_back(std::move(bytes));
    }
    pos = eol + 1;
  }
  if (digits_total == 0) return false;
  r->format = "hex";
  if (starts_with_start_code(all) || find_start_code(all.data(), all.size(), 0) < all.size()) {
    if (!split_annexb(all.data(), all.size(), 0, &r->units, &r->error)) r->units.clear();
    return true;
  }
  // Without start codes, each line is one unit.
  for (size_t i = 0; i < lines.size(); ++i) {
    InputUnit u;
    u.offset = line_offsets[i];
    u.nal = std::move(lines[i]);
    r->units.push_back(std::move(u));
  }
  return true;
}

}  // namespace

const char* stream_codec_name(StreamCodec c) {
  switch (c) {
    case StreamCodec::kH264:
      return "h264";
    case StreamCodec::kHevc:
      return "hevc";
    case StreamCodec::kUnknown:
      break;
  }
  return "unknown";
}

InputRead read_input(const uint8_t* data, size_t size) {
  InputRead r;
  if (size > kMaxInputBytes) {
    r.error = "input of " + std::to_string(size) + " bytes, more than the " +
              std::to_string(kMaxInputBytes) + " bytes inspect reads";
    return r;
  }
  if (size == 0) {
    r.error = "empty input";
    return r;
  }
  if (!is_text(data, size)) {
    r.format = "annexb";
    if (!split_annexb(data, size, 0, &r.units, &r.error)) r.units.clear();
    return r;
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string low = lower(text);
  if (low.find("sprop-") != std::string::npos || low.find("a=fmtp") != std::string::npos) {
    r.format = "sdp";
    if (!read_sdp(text, &r)) r.units.clear();
    return r;
  }
  if (read_hex(text, &r)) {
    if (!r.error.empty()) r.units.clear();
    return r;
  }
  r.format = "base64";
  if (!read_base64_list(text, 0, &r.units, &r.error)) {
    r.units.clear();
    r.error += " (the input is neither an Annex B stream, hex text, base64 nor SDP)";
  }
  return r;
}

StreamCodec guess_codec(const std::vector<InputUnit>& units) {
  int h264 = 0, hevc = 0;
  for (const InputUnit& u : units) {
    if (u.nal.empty() || (u.nal[0] & 0x80u) != 0) continue;
    const unsigned avc_type = u.nal[0] & 0x1fu;
    if (avc_type == 7 || avc_type == 8) ++h264;
    if (u.nal.size() >= 2) {
      const unsigned type = (u.nal[0] >> 1) & 0x3fu;
      const unsigned layer = ((u.nal[0] & 1u) << 5) | (u.nal[1] >> 3);
      const unsigned tid_plus1 = u.nal[1] & 7u;
      if (type >= 32 && type <= 34 && layer == 0 && tid_plus1 == 1) ++hevc;
    }
  }
  if (h264 == 0 && hevc == 0) return StreamCodec::kUnknown;
  return h264 >= hevc ? StreamCodec::kH264 : StreamCodec::kHevc;
}

}  // namespace vtptool
