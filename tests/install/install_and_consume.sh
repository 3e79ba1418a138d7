#!/usr/bin/env bash
# Installs a build into a temporary prefix, then builds and runs a separate consumer project
# against it twice: through find_package(vtparamgen CONFIG) and through pkg-config.
set -euo pipefail
build=${1:?usage: install_and_consume.sh BUILD_DIR SOURCE_DIR CXX [FLAGS [tool|no-tool]]}
source=${2:?}
cxx=${3:?}
flags=${4:-}  # the build's sanitizer flags, which a consumer of a sanitized library needs too
tool=${5:-tool}  # whether the build has the tool (VTPARAMGEN_BUILD_TOOLS)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Every program below runs under a time limit: one that hangs is killed with its children, fails
# the test with its name, and the work folder still goes.
limit() {
  local status=0
  timeout -k 5 300 "$@" </dev/null || status=$?
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "timed out after 300 s, its processes killed: $*" >&2
  fi
  return "$status"
}
prefix="$work/prefix"
limit cmake --install "$build" --prefix "$prefix" >/dev/null

# The versioned shared object and its links.
lib=$(ls -d "$prefix"/lib* | head -n 1)
test -L "$lib/libvtparamgen.so" && test -L "$lib/libvtparamgen.so.1" && test -f "$lib/libvtparamgen.so.1.0.0"
soname=$(limit objdump -p "$lib/libvtparamgen.so.1.0.0" | awk '/SONAME/ {print $2}')
[ "$soname" = "libvtparamgen.so.1" ] || { echo "SONAME is '$soname'"; exit 1; }
if [ "$tool" = tool ]; then
  tool_out=$(limit "$prefix/bin/vtparamgen" h264 --size 640x480 2>/dev/null)
  grep -q "SPS (22 bytes)" <<<"$tool_out"
fi

# find_package.
limit cmake -S "$source/tests/install/consumer" -B "$work/cmake-build" -G Ninja \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
limit cmake --build "$work/cmake-build" >/dev/null
LD_LIBRARY_PATH="$lib" limit "$work/cmake-build/consumer"

# pkg-config.
export PKG_CONFIG_PATH="$lib/pkgconfig"
# shellcheck disable=SC2046,SC2086
limit "$cxx" -std=c++17 $flags "$source/tests/install/consumer/main.cpp" -o "$work/pc-consumer" \
  $(pkg-config --cflags --libs vtparamgen vtparamgen_host)
LD_LIBRARY_PATH="$lib" limit "$work/pc-consumer"
echo "installed and consumed from $prefix"
