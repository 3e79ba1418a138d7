#!/usr/bin/env bash
# How long the tool takes to load a property file, by the number of lines (a benchmark figure,
# not a test): for 1,000, 10,000 and 100,000 name=value lines (the last just under the store's
# 1 MiB), the best wall time of three runs of `vtparamgen adapt h264 -q` with the file given as
# --props and as VTPARAMGEN_PROPERTY_FILE. Linear loading shows as times that grow ten-fold per
# row at most. Works in a temporary folder that it removes.
set -euo pipefail
tool=${1:?usage: bench-property-load.sh PATH_TO_VTPARAMGEN}
work=$(mktemp -d "${TMPDIR:-/tmp}/vtparamgen_bench_props_XXXXXX")
trap 'rm -rf "$work"' EXIT

best_of_three() {  # command...: prints the best wall time in seconds
  local best=""
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    best=$(awk -v a="$start" -v b="$end" -v best="$best" \
      'BEGIN { t = b - a; if (best == "" || t < best) best = t; printf "%.3f", best }')
  done
  echo "$best"
}

printf '%8s %10s %12s %14s\n' lines bytes "--props s" "seed file s"
for lines in 1000 10000 100000; do
  file="$work/p$lines.props"
  awk -v n="$lines" 'BEGIN { for (i = 0; i < n; ++i) printf "p%05d=1\n", i }' >"$file"
  props=$(best_of_three "$tool" adapt h264 -q --props "$file")
  seeded=$(best_of_three env VTPARAMGEN_PROPERTY_FILE="$file" "$tool" adapt h264 -q)
  printf '%8d %10d %12s %14s\n' "$lines" "$(stat -c %s "$file")" "$props" "$seeded"
done
