#include "replay/trace.h"

#include <cctype>

#include "common/escape.h"

namespace vtptool {
namespace {

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b])) != 0) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])) != 0) --e;
  return s.substr(b, e - b);
}

bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

// Decimal digits with an upper bound; leading zeros are decimal.
bool parse_decimal(const std::string& s, uint64_t max, uint64_t* out) {
  if (!all_digits(s)) return false;
  uint64_t v = 0;
  for (char c : s) {
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > max) return false;
  }
  *out = v;
  return true;
}

// kbps with up to three decimals, as bits per second.
bool parse_kbps(const std::string& s, uint32_t* bps) {
  const size_t dot = s.find('.');
  const std::string whole = s.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : s.substr(dot + 1);
  if (dot != std::string::npos && (frac.empty() || frac.size() > 3 || !all_digits(frac))) {
    return false;
  }
  uint64_t w = 0;
  if (!parse_decimal(whole, 0xFFFFFFFFull, &w)) return false;
  while (frac.size() < 3) frac += '0';
  uint64_t f = 0;
  parse_decimal(frac, 999, &f);
  const uint64_t v = w * 1000 + f;
  if (v > 0xFFFFFFFFull) return false;
  *bps = static_cast<uint32_t>(v);
  return true;
}

// The header's first field begins with a letter; a number, signed or not, is a data line.
bool looks_like_header(const std::string& first_field) {
  return !first_field.empty() && std::isalpha(static_cast<unsigned char>(first_field[0])) != 0;
}

Trace refused(const std::string& error) {
  Trace t;
  t.error = error;
  return t;
}

}  // namespace

Trace parse_trace(const std::string& text) {
  if (text.size() > kMaxTraceBytes) {
    return refused("the trace is larger than " + std::to_string(kMaxTraceBytes) + " bytes");
  }
  Trace t;
  size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a UTF-8 byte-order mark
  size_t line_no = 0;
  bool header_allowed = true;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    const std::string line = trim(text.substr(pos, eol - pos));
    pos = eol + 1;
    ++line_no;
    if (line.empty() || line[0] == '#') continue;
    const std::string where = "line " + std::to_string(line_no) + ": ";
    const size_t comma = line.find(',');
    if (comma == std::string::npos || line.find(',', comma + 1) != std::string::npos) {
      return refused(where + "expected time_ms,kbps, got " + quoted(line));
    }
    const std::string a = trim(line.substr(0, comma));
    const std::string b = trim(line.substr(comma + 1));
    if (header_allowed && looks_like_header(a)) {
      header_allowed = false;
      if (a == "time_ms" && b == "kbps") continue;
      return refused(where + "the header must be time_ms,kbps, got " + quoted(line));
    }
    header_allowed = false;
    TracePoint p;
    if (!parse_decimal(a, 0xFFFFFFFFFFFFull, &p.time_ms)) {
      return refused(where + "time_ms: expected a whole number of milliseconds, 0 or more, got " +
                     quoted(a));
    }
    if (!parse_kbps(b, &p.bitrate)) {
      return refused(where +
                     "kbps: expected a decimal number of kbit/s, 0 or more (at most three "
                     "decimals, up to 4294967.295), got " +
                     quoted(b));
    }
    if (!t.points.empty() && p.time_ms <= t.points.back().time_ms) {
      return refused(where + "time_ms " + a + " does not come after " +
                     std::to_string(t.points.back().time_ms));
    }
    t.points.push_back(p);
  }
  if (t.points.empty()) return refused("the trace holds no time_ms,kbps line");
  return t;
}

std::string kbps_column_warning(const Trace& trace) {
  constexpr uint32_t kImplausibleBps = 10000u * 1000u;  // 10,000 kbit/s
  uint32_t lowest = 0, highest = 0;
  for (const TracePoint& p : trace.points) {
    if (p.bitrate == 0) continue;
    if (p.bitrate < kImplausibleBps) return "";
    if (lowest == 0 || p.bitrate < lowest) lowest = p.bitrate;
    if (p.bitrate > highest) highest = p.bitrate;
  }
  if (lowest == 0) return "";
  return "every non-zero kbps value of the trace is 10000 or more (" +
         std::to_string(lowest / 1000) + " to " + std::to_string(highest / 1000) +
         " kbit/s): is the column in bit/s? The second column is read as kbit/s";
}

}  // namespace vtptool
