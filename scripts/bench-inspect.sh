#!/usr/bin/env bash
# Wall time and peak memory of `vtparamgen inspect` on large and hostile inputs: 64 MiB of start
# codes, 64 MiB of hex lines (a hex dump of a stream, and the tool's own hex lines up to the
# limit of units), and 1.1 million a=fmtp lines. Each must finish within 2 s and 256 MiB; a
# second round runs them under `ulimit -v 3000000` and checks that every one still ends in a
# status of its own (0, 1 or 2), never an abort. The inputs live in a temporary folder that is
# removed when the script ends. Needs GNU time (/usr/bin/time) and od.
#   scripts/bench-inspect.sh BUILD_DIR        (e.g. build/ci)
set -euo pipefail
build=$(cd "${1:?usage: bench-inspect.sh BUILD_DIR}" && pwd)
tool="$build/tools/vtparamgen"
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs GNU time (/usr/bin/time)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vtparamgen_bench_inspect_XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

mib=$((1 << 20))
limit_s=2
limit_kb=$((256 * 1024))

# Doubles FILE until it holds at least BYTES bytes, then cuts it to BYTES.
grow() {
  local file=$1 bytes=$2
  while [ "$(stat -c %s "$file")" -lt "$bytes" ]; do cat "$file" "$file" > "$file.2"; mv "$file.2" "$file"; done
  head -c "$bytes" "$file" > "$file.2" && mv "$file.2" "$file"
}
# The first LINES lines of TEXT repeated.
lines_of() {
  local text=$1 lines=$2
  yes "$text" | head -n "$lines" || true
}

# 64 MiB of 00 00 01 (every start code an empty unit).
printf '\0\0\1' > startcodes.264 && grow startcodes.264 $((64 * mib / 3 * 3))
# A hex dump (od) of a stream: the library's SPS and PPS, then slices of 64 KiB of random
# bytes, about 21 MiB in all; its hex is 64 MiB.
"$tool" h264 -q -o slices.264 > /dev/null
head -c 65536 /dev/urandom > slice.bin
for _ in $(seq 340); do printf '\0\0\1\x25' >> slices.264; cat slice.bin >> slices.264; done
od -An -tx1 -v slices.264 | head -n $((64 * mib / 49)) > hexdump.txt || true
# The tool's own hex lines (SPS and PPS with start codes) up to 1,048,576 units, the most
# inspect reads, and beyond: 64 MiB of them.
hex=$("$tool" h264 -q)
lines_of "$hex" 1048576 > hexcap.txt
lines_of "$hex" $((64 * mib / 61)) > hex64.txt
# 1.1 million a=fmtp lines: of one payload type in one media description (stated twice is an
# error); one media description each (more groups than inspect reads); of audio payload types
# (read to the end, nothing of H.264 or HEVC); and of an audio payload type beside an H.264 one
# in one media description (read to the end, every pass, and the H.264 one listed and checked).
lines_of "a=fmtp:96 profile-level-id=42c01f;packetization-mode=1" 1100000 > fmtp_one.sdp
lines_of "m=video 9 RTP/AVP 96
a=fmtp:96 profile-level-id=42c01f" 2200000 > fmtp_each.sdp
lines_of "a=fmtp:111 minptime=10;useinbandfec=1" 1100000 > fmtp_audio.sdp
{
  printf 'v=0\nm=video 9 RTP/AVP 96 111\na=rtpmap:96 H264/90000\n'
  "$tool" h264 -q --format sdp | grep '^a=fmtp:'
  cat fmtp_audio.sdp
} > fmtp_read.sdp

cases=(startcodes.264 hexdump.txt hexcap.txt hex64.txt fmtp_one.sdp fmtp_each.sdp fmtp_audio.sdp
  fmtp_read.sdp)
failed=0
printf '%-16s %10s %6s %8s %9s  %s\n' input bytes status wall_s peak_MiB "first line of stderr"
for f in "${cases[@]}"; do
  for format in text json; do
    set +e
    /usr/bin/time -f '%e %M' -o time.txt "$tool" inspect --format "$format" "$f" > /dev/null 2> err.txt
    status=$?
    set -e
    read -r wall kb < <(tail -n 1 time.txt)
    printf '%-16s %10s %6s %8s %9s  %s\n' "$f/$format" "$(stat -c %s "$f")" "$status" "$wall" \
      "$((kb / 1024))" "$(head -n 1 err.txt | cut -c1-90)"
    if [ "$status" -gt 2 ] || awk -v w="$wall" -v l="$limit_s" 'BEGIN { exit !(w > l) }' ||
        [ "$kb" -gt "$limit_kb" ]; then
      echo "  ^ over ${limit_s} s or ${limit_kb} KiB, or not a status of inspect's own"
      failed=1
    fi
  done
done
echo "under ulimit -v 3000000:"
for f in "${cases[@]}"; do
  set +e
  (ulimit -v 3000000 && exec "$tool" inspect "$f") > /dev/null 2> err.txt
  status=$?
  set -e
  printf '%-16s status %s\n' "$f" "$status"
  [ "$status" -le 2 ] || failed=1
done
exit $failed
