// Offers as they come: an SDP text with any number of media descriptions and payload types
// (RFC 6184 and RFC 7798 a=fmtp parameters, a=rtpmap naming the codec), a lone a=fmtp line or
// the bare parameter list; and GStreamer caps (application/x-rtp with the same parameters,
// video/x-h264 and video/x-h265 with codec_data) in the form GStreamer writes them.
#include <array>
#include <memory>

#include "inspect/input_detail.h"

namespace vtptool::input_detail {
namespace {

// A caps text longer than this on one line is not GStreamer's.
constexpr size_t kMaxCapsChars = size_t{32} << 20;

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

struct Param {
  std::string_view key, value;
  size_t value_offset = 0;  // in the input
};

// "key=value" parameters separated by ';' (and, in a bare list, by line ends); `base` is the
// offset of `text` in the input.
std::vector<Param> split_params(std::string_view text, size_t base) {
  std::vector<Param> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of(";\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = text.substr(pos, end - pos);
    const size_t eq = item.find('=');
    if (eq != std::string_view::npos) {
      Param p;
      p.key = trim(item.substr(0, eq));
      std::string_view value = item.substr(eq + 1);
      size_t lead = 0;
      while (lead < value.size() && is_space(value[lead])) ++lead;
      p.value = trim(value);
      p.value_offset = base + pos + eq + 1 + lead;
      if (!p.key.empty()) out.push_back(p);
    }
    pos = end + 1;
  }
  return out;
}

constexpr std::array<std::string_view, 2> kH264Keys = {"sprop-parameter-sets", "profile-level-id"};
constexpr std::array<std::string_view, 7> kHevcKeys = {
    "sprop-vps", "sprop-sps", "sprop-pps", "profile-space", "profile-id", "tier-flag", "level-id"};

template <size_t N>
const Param* find_key(const std::vector<Param>& params,
                      const std::array<std::string_view, N>& keys) {
  for (const Param& p : params) {
    for (std::string_view k : keys) {
      if (iequals(p.key, k)) return &p;
    }
  }
  return nullptr;
}

const Param* find_param(const std::vector<Param>& params, std::string_view key) {
  for (const Param& p : params) {
    if (iequals(p.key, key)) return &p;
  }
  return nullptr;
}

StreamCodec encoding_codec(std::string_view encoding) {
  if (iequals(encoding, "H264")) return StreamCodec::kH264;
  if (iequals(encoding, "H265")) return StreamCodec::kHevc;
  return StreamCodec::kUnknown;
}

// The units of a group's sprop parameters: sprop-parameter-sets (RFC 6184 8.1); sprop-vps,
// sprop-sps, sprop-pps (RFC 7798 7.1), in that order, so that each set follows those it refers
// to.
bool read_sprops(Reader* r, StreamCodec codec, const std::vector<Param>& params) {
  static constexpr const char* kH264[] = {"sprop-parameter-sets"};
  static constexpr const char* kHevc[] = {"sprop-vps", "sprop-sps", "sprop-pps"};
  const bool h264 = codec == StreamCodec::kH264;
  for (size_t i = 0; i < (h264 ? 1u : 3u); ++i) {
    const Param* p = find_param(params, h264 ? kH264[i] : kHevc[i]);
    if (p != nullptr && !read_base64_list(r, p->value, p->value_offset, false)) return false;
  }
  return true;
}

// One a=fmtp line (or the bare list): checks its parameters and reads it as a group.
bool read_fmtp(Reader* r, std::string_view params_text, size_t base, InputGroup g) {
  // A payload type a=rtpmap names as another codec's is not read.
  if (!g.encoding.empty() && encoding_codec(g.encoding) == StreamCodec::kUnknown) return true;
  const std::vector<Param> params = split_params(params_text, base);
  auto where = [&]() {
    return g.line > 0 ? "line " + std::to_string(g.line) + ": " : std::string();
  };
  auto whose = [&]() {
    return g.payload_type >= 0 ? "payload type " + std::to_string(g.payload_type)
                               : std::string("the parameters");
  };
  for (size_t i = 0; i < params.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (iequals(params[i].key, params[j].key)) {
        return r->fail(where() + std::string(params[i].key) + " appears twice in " + whose());
      }
    }
  }
  const Param* h264 = find_key(params, kH264Keys);
  const Param* hevc = find_key(params, kHevcKeys);
  if (h264 != nullptr && hevc != nullptr) {
    return r->fail(where() + whose() + " carries both H.264 (" + std::string(h264->key) +
                   ") and HEVC (" + std::string(hevc->key) + ") parameters");
  }
  const StreamCodec by_keys = h264 != nullptr   ? StreamCodec::kH264
                              : hevc != nullptr ? StreamCodec::kHevc
                                                : StreamCodec::kUnknown;
  if (!g.encoding.empty()) {
    g.codec = encoding_codec(g.encoding);
    if (g.codec == StreamCodec::kUnknown) return true;  // another codec's payload type
    if (by_keys != StreamCodec::kUnknown && by_keys != g.codec) {
      return r->fail(where() + whose() + " is " + g.encoding + " (a=rtpmap) but carries " +
                     std::string((h264 != nullptr ? h264 : hevc)->key));
    }
  } else {
    g.codec = by_keys;
    if (g.codec == StreamCodec::kUnknown) return true;  // nothing of H.264 or HEVC
  }
  for (const Param& p : params) {
    if (!starts_with(p.key, "sprop-")) g.params.emplace_back(p.key, p.value);
  }
  return r->begin_group(g) && read_sprops(r, g.codec, params);
}

// The payload type after "a=fmtp:" or "a=rtpmap:", and where the rest of the line begins.
bool payload_type(std::string_view line, size_t prefix, size_t number, Reader* r, int* pt,
                  size_t* rest) {
  size_t i = prefix;
  int value = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9' && value <= 127) {
    value = value * 10 + (line[i] - '0');
    ++i;
  }
  if (i == prefix || value > 127 || (i < line.size() && !is_space(line[i]))) {
    size_t end = prefix;
    while (end < line.size() && !is_space(line[end])) ++end;
    return r->fail("line " + std::to_string(number) + ": payload type '" +
                   std::string(line.substr(prefix, end - prefix)) + "' is not 0 to 127");
  }
  *pt = value;
  *rest = i;
  return true;
}

// One media description (or the part of an offer before any m= line): its a=rtpmap lines name
// the codec of each payload type, its a=fmtp lines are the groups.
bool read_section(Reader* r, std::string_view text, size_t base, size_t first_line) {
  std::array<std::string_view, 128> encoding{};
  std::array<size_t, 128> fmtp_line{};
  bool ok = true;
  for_each_line(text, [&](std::string_view raw, size_t, size_t n) {
    const std::string_view line = trim(raw);
    if (!starts_with(line, "a=rtpmap:")) return true;
    int pt = 0;
    size_t rest = 0;
    if (!payload_type(line, 9, first_line + n - 1, r, &pt, &rest)) return ok = false;
    std::string_view name = trim(line.substr(rest));
    name = name.substr(0, name.find('/'));
    if (encoding[static_cast<size_t>(pt)].empty()) encoding[static_cast<size_t>(pt)] = name;
    return true;
  });
  if (!ok) return false;
  for_each_line(text, [&](std::string_view raw, size_t offset, size_t n) {
    size_t lead = 0;  // white space before the attribute
    while (lead < raw.size() && is_space(raw[lead])) ++lead;
    const std::string_view line = trim(raw);
    if (!starts_with(line, "a=fmtp:")) return true;
    const size_t number = first_line + n - 1;
    int pt = 0;
    size_t rest = 0;
    if (!payload_type(line, 7, number, r, &pt, &rest)) return ok = false;
    const size_t slot = static_cast<size_t>(pt);
    InputGroup g;
    g.payload_type = pt;
    g.line = number;
    g.source = "a=fmtp";
    g.encoding = std::string(encoding[slot]);
    g.sdp_defaults = true;
    const size_t groups_before = r->groups;
    if (!read_fmtp(r, line.substr(rest), base + offset + lead + rest, g)) return ok = false;
    if (r->groups != groups_before) {
      if (fmtp_line[slot] != 0) {
        r->fail("line " + std::to_string(number) + ": a second a=fmtp for payload type " +
                std::to_string(pt) + " in one media description (the first is on line " +
                std::to_string(fmtp_line[slot]) + ")");
        return ok = false;
      }
      fmtp_line[slot] = number;
    }
    return true;
  });
  return ok && r->ok();
}

// ---- GStreamer caps -------------------------------------------------------------------------
//
// A caps structure as gst_caps_to_string() writes it: "name, field=(type)value, ..." up to ';'
// or the end of the line, a value quoted (with backslash escapes), bracketed (<array>,
// {list}, [range], nested as deep as they go), or bare. (GStreamer's own parser of this text
// leaks memory on malformed arrays, so the tool reads it itself; it takes only the fields it
// needs.)

constexpr std::array<const char*, 3> kCapsNames = {"application/x-rtp", "video/x-h264",
                                                   "video/x-h265"};

struct CapsField {
  std::string_view name, type, value;  // value without its quotes, escapes left in
  size_t value_offset = 0;             // in the structure's text
};

// Parses the structure at the start of `text`; `*used` is where it ends (its ';' or the end).
bool parse_caps(std::string_view text, std::vector<CapsField>* fields, size_t* used,
                std::string* why) {
  size_t i = 0;
  auto skip_space = [&]() {
    while (i < text.size() && is_space(text[i])) ++i;
  };
  while (i < text.size() && text[i] != ',' && text[i] != ';' && !is_space(text[i])) ++i;
  skip_space();
  while (i < text.size() && text[i] == ',') {
    ++i;
    skip_space();
    const size_t name_at = i;
    while (i < text.size() && text[i] != '=' && text[i] != ',' && text[i] != ';') ++i;
    if (i == text.size() || text[i] != '=') {
      *why = "a field without '=' at character " + std::to_string(name_at + 1);
      return false;
    }
    CapsField f;
    f.name = trim(text.substr(name_at, i - name_at));
    ++i;
    skip_space();
    if (i < text.size() && text[i] == '(') {
      const size_t close = text.find(')', i);
      if (close == std::string_view::npos) {
        *why = "an unclosed type of " + std::string(f.name);
        return false;
      }
      f.type = trim(text.substr(i + 1, close - i - 1));
      i = close + 1;
      skip_space();
    }
    if (i < text.size() && text[i] == '"') {
      const size_t begin = ++i;
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2u : 1u;
      if (i >= text.size()) {
        *why = "an unterminated string in " + std::string(f.name);
        return false;
      }
      f.value = text.substr(begin, i - begin);
      f.value_offset = begin;
      ++i;
    } else if (i < text.size() && (text[i] == '<' || text[i] == '{' || text[i] == '[')) {
      const size_t begin = i;
      std::string open;  // the brackets still open, innermost last
      while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
          ++i;
          while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2u : 1u;
        } else if (c == '<' || c == '{' || c == '[') {
          open += c == '<' ? '>' : c == '{' ? '}' : ']';
        } else if (c == '>' || c == '}' || c == ']') {
          if (open.empty() || open.back() != c) break;
          open.pop_back();
          if (open.empty()) {
            ++i;
            break;
          }
        }
        ++i;
      }
      if (!open.empty()) {
        *why = "an unbalanced value of " + std::string(f.name);
        return false;
      }
      f.value = text.substr(begin, i - begin);
      f.value_offset = begin;
    } else {
      const size_t begin = i;
      while (i < text.size() && text[i] != ',' && text[i] != ';') ++i;
      f.value = trim(text.substr(begin, i - begin));
      f.value_offset = begin;
    }
    fields->push_back(f);
    skip_space();
  }
  if (i < text.size() && text[i] != ';') {
    *why = "unexpected '" + std::string(1, text[i]) + "' at character " + std::to_string(i + 1);
    return false;
  }
  *used = i;
  return true;
}

const CapsField* caps_field(const std::vector<CapsField>& fields, std::string_view name) {
  for (const CapsField& f : fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

std::string unescaped(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) ++i;
    out += v[i];
  }
  return out;
}

bool read_rtp_caps(Reader* r, const std::vector<CapsField>& fields, size_t base, size_t line) {
  const CapsField* encoding = caps_field(fields, "encoding-name");
  if (encoding == nullptr) return true;
  InputGroup g;
  g.encoding = unescaped(encoding->value);
  g.codec = encoding_codec(g.encoding);
  if (g.codec == StreamCodec::kUnknown) return true;
  g.source = "caps";
  g.line = line;
  const CapsField* payload = caps_field(fields, "payload");
  if (payload != nullptr && !payload->value.empty() && payload->value.size() <= 3) {
    int pt = 0;
    bool digits = true;
    for (char c : payload->value) {
      digits = digits && c >= '0' && c <= '9';
      pt = pt * 10 + (c - '0');
    }
    if (digits && pt <= 127) g.payload_type = pt;
  }
  for (const char* name : {"packetization-mode", "profile-level-id", "profile-space", "profile-id",
                           "tier-flag", "level-id"}) {
    const CapsField* f = caps_field(fields, name);
    if (f != nullptr) g.params.emplace_back(name, unescaped(f->value));
  }
  static constexpr const char* kH264[] = {"sprop-parameter-sets"};
  static constexpr const char* kHevc[] = {"sprop-vps", "sprop-sps", "sprop-pps"};
  const bool h264 = g.codec == StreamCodec::kH264;
  const size_t count = h264 ? 1 : 3;
  bool any = false;
  for (size_t i = 0; i < count; ++i) any = any || caps_field(fields, (h264 ? kH264 : kHevc)[i]);
  if (!any) return true;
  if (!r->begin_group(g)) return false;
  for (size_t i = 0; i < count; ++i) {
    const CapsField* f = caps_field(fields, (h264 ? kH264 : kHevc)[i]);
    if (f != nullptr && !read_base64_list(r, f->value, base + f->value_offset, true)) return false;
  }
  return r->ok();
}

bool read_codec_data(Reader* r, const std::vector<CapsField>& fields, bool h264, size_t line) {
  const CapsField* f = caps_field(fields, "codec_data");
  if (f == nullptr) return true;
  const std::string where = "line " + std::to_string(line) + ": codec_data: ";
  std::vector<uint8_t> bytes;
  int pending = -1;
  for (char c : f->value) {
    const int v = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    if (v < 0) return r->fail(where + "'" + std::string(1, c) + "' is not a hex digit");
    if (pending < 0) {
      pending = v;
    } else {
      bytes.push_back(static_cast<uint8_t>(pending * 16 + v));
      pending = -1;
    }
  }
  if (pending >= 0) return r->fail(where + "an odd number of hex digits");
  const RecordKind kind = h264 ? RecordKind::kAvcc : RecordKind::kHvcc;
  std::string why;
  if (!is_record(kind, bytes.data(), bytes.size(), false, &why)) return r->fail(where + why);
  InputGroup g;
  g.line = line;
  return read_record(r, kind, bytes.data(), bytes.size(), g);
}

}  // namespace

bool looks_like_caps(std::string_view text) {
  for (const char* name : kCapsNames) {
    if (text.find(name) != std::string_view::npos) return true;
  }
  return false;
}

bool read_sdp(Reader* r, std::string_view text) {
  bool fmtp = false;
  for_each_line(text, [&](std::string_view line, size_t, size_t) {
    fmtp = starts_with(trim(line), "a=fmtp:");
    return !fmtp;
  });
  if (!fmtp) {
    // The bare parameter list: one group, without payload type.
    InputGroup g;
    g.source = "parameters";
    return read_fmtp(r, text, 0, g) && r->ok();
  }
  // Media descriptions begin at m= lines, sessions at v= lines: a payload type's number means
  // something only inside its media description.
  size_t start = 0, start_line = 1;
  bool ok = true;
  for_each_line(text, [&](std::string_view line, size_t offset, size_t n) {
    const std::string_view t = trim(line);
    if ((starts_with(t, "m=") || starts_with(t, "v=")) && offset > start) {
      ok = read_section(r, text.substr(start, offset - start), start, start_line);
      start = offset;
      start_line = n;
    }
    return ok;
  });
  return ok && read_section(r, text.substr(start), start, start_line);
}

bool read_caps(Reader* r, std::string_view text) {
  size_t pos = 0, line = 1, counted = 0;
  while (r->ok()) {
    size_t at = std::string_view::npos;
    for (const char* name : kCapsNames) {
      const size_t found = text.find(name, pos);
      if (found < at) at = found;
    }
    if (at == std::string_view::npos) break;
    for (; counted < at; ++counted) line += text[counted] == '\n' ? 1u : 0u;
    size_t eol = text.find('\n', at);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view raw = text.substr(at, eol - at);
    while (!raw.empty() && is_space(raw.back())) raw.remove_suffix(1);
    if (raw.size() > kMaxCapsChars) {
      return r->fail("line " + std::to_string(line) + ": caps of " + std::to_string(raw.size()) +
                     " characters, more than the " + std::to_string(kMaxCapsChars) +
                     " inspect reads");
    }
    std::vector<CapsField> fields;
    size_t used = 0;
    std::string why;
    if (!parse_caps(raw, &fields, &used, &why)) {
      return r->fail("line " + std::to_string(line) + ": caps " +
                     std::string(raw.substr(0, raw.find(','))) + ": " + why);
    }
    const std::string_view name = raw.substr(0, raw.find_first_of(", ;"));
    if (name == kCapsNames[0]) {
      if (!read_rtp_caps(r, fields, at, line)) return false;
    } else if (name == kCapsNames[1] || name == kCapsNames[2]) {
      if (!read_codec_data(r, fields, name == kCapsNames[1], line)) return false;
    }
    pos = at + (used > 0 ? used : 1);
  }
  return r->ok();
}

}  // namespace vtptool::input_detail
