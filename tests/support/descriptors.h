// The process's open file descriptors, for checking that a call leaks none (the gtest suites
// and the fuzzers both use it, so it needs neither).
#ifndef VTPARAMGEN_TESTS_SUPPORT_DESCRIPTORS_H_
#define VTPARAMGEN_TESTS_SUPPORT_DESCRIPTORS_H_

#include <dirent.h>

namespace vtptest {

// Entries of /proc/self/fd (its own descriptor included while it is read).
inline int open_descriptors() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (d && readdir(d)) ++n;
  if (d) closedir(d);
  return n;
}

}  // namespace vtptest

#endif  // VTPARAMGEN_TESTS_SUPPORT_DESCRIPTORS_H_
