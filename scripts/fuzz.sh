#!/usr/bin/env bash
# Runs every libFuzzer target of a build for a bounded time, starting from the committed seed
# corpus (copied, so the run does not change it). The fuzzers work in a temporary folder that is
# removed when the script ends, whatever the outcome. A crash or a failed invariant fails the
# run; its reproducer is kept in BUILD_DIR/fuzz-findings/TARGET/ (once fixed, add it to
# tests/fuzz/corpus).
set -euo pipefail
build=$(cd "${1:?usage: fuzz.sh BUILD_DIR [SECONDS_PER_TARGET]}" && pwd)
seconds=${2:-12}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vtparamgen_fuzz_run_XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
for target in fuzz_bitstream fuzz_h264 fuzz_hevc fuzz_adaptation fuzz_property_file \
    fuzz_inspect fuzz_inspect_checks fuzz_inspect_file; do
  mkdir -p "$work/$target/corpus" "$work/$target/crashes" "$work/$target/tmp"
  if [ -d "$root/tests/fuzz/corpus/$target" ]; then
    cp "$root/tests/fuzz/corpus/$target/"* "$work/$target/corpus/" 2>/dev/null || true
  fi
  log="$work/$target/log"
  if TMPDIR="$work/$target/tmp" "$build/tests/fuzz/$target" -max_total_time="$seconds" \
      -print_final_stats=1 -artifact_prefix="$work/$target/crashes/" "$work/$target/corpus" \
      >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$target: ${runs:-?} executions in ${seconds} s, no finding"
  else
    findings="$build/fuzz-findings/$target"
    mkdir -p "$findings"
    cp "$work/$target/crashes/"* "$findings/" 2>/dev/null || true
    cp "$log" "$findings/log"
    echo "$target: FAILED, reproducer and log in $findings"
    grep -E "ERROR|check failed|expected|SUMMARY" "$log" | head -5 || true
    status=1
  fi
done
exit $status
