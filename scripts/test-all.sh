#!/usr/bin/env bash
# The whole test suite: the warnings-as-errors build, the sanitizer builds (address and
# undefined behaviour, with clang and with GCC; thread; undefined behaviour with every integer
# wrap of the library trapping), each running every CTest suite; the cross builds for arm64,
# armv7 and big-endian s390x, whose unit suites and writer sweep run under qemu-user (the sweep
# against the ci build's); and then the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
for preset in ci asan gcc-asan tsan integer; do
  echo "=== ${preset}: build and test"
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
for target in aarch64 armhf s390x; do
  echo "=== ${target}: cross build, unit suites and writer sweep under qemu-user"
  cmake --preset "$target"
  cmake --build --preset "$target"
  ctest --preset "$target"
done
echo "=== fuzz: address and undefined-behaviour sanitizers"
cmake --preset fuzz
cmake --build --preset fuzz
scripts/fuzz.sh build/fuzz "${VTPARAMGEN_FUZZ_SECONDS:-12}"
echo "=== fuzz: integer sanitizer"
scripts/fuzz.sh build/integer "${VTPARAMGEN_FUZZ_INTEGER_SECONDS:-4}"
