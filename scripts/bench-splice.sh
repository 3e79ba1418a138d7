#!/usr/bin/env bash
# The cost of `vtparamgen splice h264` on 1080p libx264 High streams of 300 pictures, against
# decoding both streams (the encoder's and the spliced one) with `ffmpeg -threads 1 -f null -`:
#   fit      -bf 0 -refs 1 -x264-params weightp=0:psy=0, spliced with --rewrite (the slices fit);
#   default  x264's High defaults, spliced as they are (the slices do not fit).
# Each command runs RUNS times (default 3) pinned to CPUS (default 2-14); the best wall time of
# each is kept, with its CPU time and peak resident set. The goal is a ratio of at most 1.5.
# The streams live in a temporary folder (under $TMPDIR, or the folder named by BENCH_DIR) that
# is removed when the script ends. Needs ffmpeg with libx264, taskset and GNU time.
#   scripts/bench-splice.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: bench-splice.sh BUILD_DIR}" && pwd)
tool="$build/tools/vtparamgen"
runs=${RUNS:-3}
cpus=${CPUS:-2-14}
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs GNU time (/usr/bin/time)" >&2; exit 2; }
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/vtparamgen_bench_splice_XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

encode() {  # OUT [x264 options]
  local out=$1
  shift
  ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=1920x1080:rate=30 \
    -frames:v 300 -pix_fmt yuv420p -c:v libx264 -profile:v high "$@" -f h264 "$out"
}
encode fit.264 -bf 0 -refs 1 -x264-params weightp=0:psy=0
encode default.264

# Best of $runs: "wall cpu peak_kb" of the fastest run of the command.
best() {
  local b="" line
  for _ in $(seq "$runs"); do
    line=$( { /usr/bin/time -f '%e %U %S %M' -o time.txt taskset -c "$cpus" "$@" \
      > /dev/null 2>&1 || true; } ; tail -1 time.txt | awk '{printf "%s %.2f %d\n", $1, $2 + $3, $4}')
    if [ -z "$b" ] || awk -v a="${line%% *}" -v c="${b%% *}" 'BEGIN { exit !(a < c) }'; then
      b=$line
    fi
  done
  echo "$b"
}

decode_both() {  # ENCODER SPLICED
  ffmpeg -nostdin -hide_banner -loglevel quiet -threads 1 -i "$1" -f null - || true
  ffmpeg -nostdin -hide_banner -loglevel quiet -threads 1 -i "$2" -f null - || true
}
export -f decode_both

printf '%-8s %-34s %-34s %s\n' stream "splice wall/CPU/peak" "ffmpeg both wall/CPU/peak" ratio
for stream in fit default; do
  opts=(--profile high --size 1920x1080 --level 4)
  [ "$stream" = fit ] && opts+=(--rewrite)
  "$tool" splice h264 "$stream.264" "${opts[@]}" -o "$stream.spliced.264" > splice.txt || true
  grep -E '^  (FFmpeg|OpenH264) ' splice.txt | sed "s/^/$stream: /" >&2
  read -r sw sc sm <<< "$(best "$tool" splice h264 "$stream.264" "${opts[@]}")"
  read -r fw fc fm <<< "$(best bash -c 'decode_both "$0" "$1"' "$stream.264" \
    "$stream.spliced.264")"
  printf '%-8s %-34s %-34s %s\n' "$stream" \
    "$sw s / $sc s / $((sm / 1024)) MB" "$fw s / $fc s / $((fm / 1024)) MB" \
    "$(awk -v a="$sw" -v b="$fw" 'BEGIN { printf "%.2f", a / b }')"
done
