// property_get: a system property, or a default text when it has no value.
#include <string.h>

#include "platform/platform.h"
#include "vtparamgen.h"

int property_get(char const* name, char* value, char const* default_value) {
  const int n = vtpg::platform::property_read(name, value);
  if (n > 0 || default_value == nullptr) return n;
  const size_t len = strnlen(default_value, vtpg::platform::kPropertyValueMax - 1);
  memcpy(value, default_value, len);
  value[len] = '\0';
  return static_cast<int>(len);
}
