// Small host program for the stand-in's process-wide behaviour (environment seeding, the
// stderr sink): "get NAME..." prints NAME=VALUE lines, "log PRIO TAG TEXT" writes a log line.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vtparamgen_host.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "get") == 0) {
    for (int i = 2; i < argc; ++i) {
      char value[VTPARAMGEN_PROP_VALUE_MAX];
      const int n = __system_property_get(argv[i], value);
      std::printf("%s=%s (%d)\n", argv[i], value, n);
    }
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "log") == 0) {
    __android_log_print(std::atoi(argv[2]), argv[3], "%s", argv[4]);
    return 0;
  }
  return 2;
}
