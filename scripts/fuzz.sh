#!/usr/bin/env bash
# Runs every libFuzzer target of a build for a bounded time, starting from the committed seed
# corpus (copied, so the run does not change it). A crash or a failed invariant fails the run
# and leaves its reproducer in the printed folder; once fixed, add it to tests/fuzz/corpus.
set -euo pipefail
build=${1:?usage: fuzz.sh BUILD_DIR [SECONDS_PER_TARGET]}
seconds=${2:-12}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
status=0
for target in fuzz_bitstream fuzz_h264 fuzz_hevc fuzz_adaptation fuzz_inspect; do
  mkdir -p "$work/$target/corpus" "$work/$target/crashes"
  cp "$root/tests/fuzz/corpus/$target/"* "$work/$target/corpus/" 2>/dev/null || true
  log="$work/$target/log"
  if "$build/tests/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$work/$target/crashes/" "$work/$target/corpus" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$target: ${runs:-?} executions in ${seconds} s, no finding"
  else
    echo "$target: FAILED, reproducer in $work/$target/crashes"
    grep -E "ERROR|check failed|SUMMARY" "$log" | head -5 || true
    status=1
  fi
done
exit $status
