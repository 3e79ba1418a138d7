#!/usr/bin/env bash
# Wall time and peak memory of `vtparamgen inspect` on a long plain stream, read as it comes:
# a real encoder's output (libx264, 720p, 10 s, through ffmpeg) repeated up to SIZE GiB, read
# from the file and from a pipe, each twice: with `--no-slices` (slices counted per picture) and
# as inspect reads by default (every slice header read and checked). The goal for the first is at
# most 3x the time of `cat FILE > /dev/null` (best of three, the file in the page cache); for
# both, a peak resident set of at most 64 MiB. The default reading's time is shown with its cost
# per slice. From a pipe the baseline is `cat FILE | cat > /dev/null`, since the writer's
# copy into the pipe is in both. The stream lives in a temporary folder (under $TMPDIR, or the folder named by
# BENCH_DIR) that is removed when the script ends. Needs ffmpeg and GNU time (/usr/bin/time).
#   scripts/bench-inspect-stream.sh BUILD_DIR [SIZE_GIB ...]   (default 1; e.g. 1 4)
set -euo pipefail
build=$(cd "${1:?usage: bench-inspect-stream.sh BUILD_DIR [SIZE_GIB ...]}" && pwd)
shift
sizes=("${@:-1}")
tool="$build/tools/vtparamgen"
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs GNU time (/usr/bin/time)" >&2; exit 2; }
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/vtparamgen_bench_stream_XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
df -h . | tail -1 | awk '{print "free space where the stream is written: " $4}'

ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=1280x720:rate=30 \
  -frames:v 300 -pix_fmt yuv420p -c:v libx264 -g 60 -b:v 4M -f h264 gop.264
limit_kb=$((64 * 1024))
status=0
for gib in "${sizes[@]}"; do
  bytes=$((gib << 30))
  cp gop.264 stream.264
  while [ $(( $(stat -c %s stream.264) * 2 )) -le "$bytes" ]; do
    cat stream.264 stream.264 > stream.2 && mv stream.2 stream.264
  done
  while [ "$(stat -c %s stream.264)" -lt "$bytes" ]; do cat gop.264 >> stream.264; done
  best=""
  for _ in 1 2 3; do
    t=$( { /usr/bin/time -f %e cat stream.264 > /dev/null; } 2>&1 )
    best=$(awk -v a="$t" -v b="${best:-$t}" 'BEGIN { print (a < b ? a : b) }')
  done
  pipe_best=""
  for _ in 1 2 3; do
    t=$( { /usr/bin/time -f %e sh -c 'cat stream.264 | cat > /dev/null'; } 2>&1 )
    pipe_best=$(awk -v a="$t" -v b="${pipe_best:-$t}" 'BEGIN { print (a < b ? a : b) }')
  done
  size=$(stat -c %s stream.264)
  for how in file pipe; do
    for mode in counted checked; do
      base=$best
      [ "$how" = pipe ] && base=$pipe_best
      flags=()
      [ "$mode" = counted ] && flags=(--no-slices)
      if [ "$how" = file ]; then
        /usr/bin/time -f "%e %M" -o measure.txt "$tool" inspect "${flags[@]}" stream.264 \
          > out.txt 2> err.txt || true
      else
        cat stream.264 | /usr/bin/time -f "%e %M" -o measure.txt "$tool" inspect "${flags[@]}" - \
          > out.txt 2> err.txt || true
      fi
      read -r secs kb < <(tail -1 measure.txt)
      slices=$(sed -n 's/^pictures: .*, \([0-9]*\) slices,.*/\1/p' out.txt | head -1)
      verdict=$(awk -v s="$secs" -v c="$base" -v kb="$kb" -v lim="$limit_kb" -v m="$mode" \
        -v n="${slices:-0}" 'BEGIN {
          r = c > 0 ? s / c : 0
          ok = kb <= lim && (m == "checked" || r <= 3)
          printf "%.2fx cat", r
          if (m == "checked" && n > 0) printf " (%.2f us a slice over cat)", (s - c) * 1e6 / n
          printf ", %s", ok ? "ok" : "OVER" }')
      printf '%d GiB (%d bytes) from a %s, slices %s: cat %ss, inspect %ss, peak %d KiB: %s; %s\n' \
        "$gib" "$size" "$how" "$mode" "$base" "$secs" "$kb" "$verdict" \
        "$(sed -n 2,3p out.txt | tr '\n' ' ')"
      case "$verdict" in *OVER) status=1 ;; esac
      grep -q '^conforms' out.txt || { echo "inspect did not conform:"; tail -3 out.txt err.txt; status=1; }
    done
  done
  rm -f stream.264
done
exit $status
