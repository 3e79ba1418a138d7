/*
 * Turns the text of a bitrate trace into time-ordered points, with times in milliseconds and rates
 * in bits per second. parse_trace walks the text line by line, splits each data line at its single
 * comma and hands the two halves to the strict number parsers above it. The first bad line ends
 * the parse: the returned Trace then has error set and no points, so callers should check error
 * first.
 */
#include "replay_trace.h"

#include <cctype>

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
    // The bound is tested after each digit, so v is at most max before the multiplication. The
    // step cannot wrap for the limits used here, the largest being 48 bits; a max near the top of
    // uint64_t would break that.
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > max) return false;
  }
  *out = v;
  return true;
}

// kbps with up to three decimals, as bits per second.
bool parse_kbps(const std::string& s, uint32_t* bps) {
  const size_t dot = s.find('.');
  // Without a dot, find gives npos and substr takes the whole string. An empty whole part, as in
  // ".5", is rejected by parse_decimal.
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

}  // namespace

Trace parse_trace(const std::string& text) {
  Trace t;
  if (text.size() > kMaxTraceBytes) {
    t.error = "the trace is larger than " + std::to_string(kMaxTraceBytes) + " bytes";
    return t;
  }
  size_t pos = 0;
  size_t line_no = 0;
  bool header_allowed = true;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    const std::string line = trim(text.substr(pos, eol - pos));
    // When the last line has no newline, this lands one past the end and stops the loop.
    pos = eol + 1;
    ++line_no;
    if (line.empty() || line[0] == '#') continue;
    const std::string where = "line " + std::to_string(line_no) + ": ";
    const size_t comma = line.find(',');
    if (comma == std::string::npos || line.find(',', comma + 1) != std::string::npos) {
      t.error = where + "expected time_ms,kbps, got '" + line + "'";
      t.points.clear();
      return t;
    }
    const std::string a = trim(line.substr(0, comma));
    const std::string b = trim(line.substr(comma + 1));
    // Only the first line that is neither blank nor a comment may be a header, so no points exist
    // yet to clear on failure.
    if (header_allowed && !a.empty() && std::isdigit(static_cast<unsigned char>(a[0])) == 0) {
      header_allowed = false;
      if (a == "time_ms" && b == "kbps") continue;
      t.error = where + "the header must be time_ms,kbps, got '" + line + "'";
      return t;
    }
    header_allowed = false;
    TracePoint p;
    if (!parse_decimal(a, 0xFFFFFFFFFFFFull, &p.time_ms)) {
      t.error = where + "time_ms: expected a whole number of milliseconds, got '" + a + "'";
      t.points.clear();
      return t;
    }
    if (!parse_kbps(b, &p.bitrate)) {
      t.error = where +
                "kbps: expected a decimal number of kbit/s (at most three decimals, up "
                "to 4294967.295), got '" +
                b + "'";
      t.points.clear();
      return t;
    }
    // Times must strictly increase; a repeated time is rejected too.
    if (!t.points.empty() && p.time_ms <= t.points.back().time_ms) {
      t.error = where + "time_ms " + a + " does not come after " +
                std::to_string(t.points.back().time_ms);
      t.points.clear();
      return t;
    }
    t.points.push_back(p);
  }
  if (t.points.empty()) t.error = "the trace holds no time_ms,kbps line";
  return t;
}

}  // namespace vtptool
