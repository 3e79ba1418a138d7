// Numeric system properties, read afresh on every call: an absent or empty property is replaced
// by a default text, and the text is read as a decimal number.
#ifndef VTPARAMGEN_PLATFORM_PROPERTY_NUMBER_H_
#define VTPARAMGEN_PLATFORM_PROPERTY_NUMBER_H_

#include <stdint.h>
#include <string.h>

#include "platform/platform.h"

namespace vtpg::platform {

// atoi's reading of a text: optional leading white space, an optional sign, then decimal digits
// up to the first non-digit; 0 when there are none. Values beyond int saturate at INT_MIN or
// INT_MAX (where atoi itself would be undefined).
inline int parse_int(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  const int64_t limit = negative ? int64_t{INT32_MAX} + 1 : int64_t{INT32_MAX};
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    if (v > limit) v = limit;  // saturate; the remaining digits change nothing
  }
  return static_cast<int>(negative ? -v : v);
}

// Reads `name` into `value` (kPropertyValueMax bytes, kept by the caller for the next read): a
// platform result below 1 puts `default_text` there instead. Returns the number it holds.
inline int read_int_property(const char* name, const char* default_text, char* value) {
  if (property_read(name, value) < 1) {
    const size_t n = strlen(default_text) + 1;
    memcpy(value, default_text, n);
  }
  return parse_int(value);
}

}  // namespace vtpg::platform

#endif  // VTPARAMGEN_PLATFORM_PROPERTY_NUMBER_H_
