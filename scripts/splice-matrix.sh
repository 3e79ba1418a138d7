#!/usr/bin/env bash
# Which encoder settings give slices that fit the library's units: `vtparamgen splice` on streams
# made here by real encoders (libx264 and libx265 through ffmpeg, OpenH264 through GStreamer's
# openh264enc) for each profile the library writes and each call size, without and with
# --rewrite. One line per case: the differences that touch the slices, the verdict each way
# (exit 0 fits, 1 does not), what --rewrite refused, and the pictures each decoder gave for the
# encoder's stream and the spliced one. The streams live in a temporary folder (under $TMPDIR)
# that is removed when the script ends. Needs ffmpeg, gst-launch-1.0 and python3.
#   scripts/splice-matrix.sh BUILD_DIR [FRAMES]   (default 30 pictures a stream)
set -euo pipefail
build=$(cd "${1:?usage: splice-matrix.sh BUILD_DIR [FRAMES]}" && pwd)
frames=${2:-30}
tool="$build/tools/vtparamgen"
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vtparamgen_splice_matrix_XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)
# encoder name | codec | make command (OUT, W, H, PROFILE are substituted)
cases=(
  "x264 defaults|h264|x264|"
  "x264 -bf 0 -refs 1 weightp=0:psy=0|h264|x264|-bf 0 -refs 1 -x264-params weightp=0:psy=0"
  "OpenH264|h264|openh264|"
  "x265 defaults|hevc|x265|"
)

summary() {
  python3 - "$1" <<'EOF'
import json, sys
try:
    d = json.load(open(sys.argv[1]))
except Exception as e:  # an unreadable report is said, not hidden
    print("no report (%s)" % e)
    sys.exit(0)
diffs = d.get("differences") or []
rw = d.get("rewrite") or {}
refused = rw.get("refusals") if isinstance(rw, dict) else None
dec = []
for x in d.get("decoders") or []:
    verdict = (x.get("verdict") or "")[:48]
    dec.append("%s %s/%s%s: %s" % (x.get("decoder"), x.get("encoder_pictures"),
                                   x.get("spliced_pictures"),
                                   " (stopped)" if x.get("stopped") else "", verdict))
out = "%d difference%s" % (len(diffs), "" if len(diffs) == 1 else "s")
if refused:
    names = [r.get("element", "?") if isinstance(r, dict) else str(r) for r in refused]
    out += "; refused: " + ", ".join(names[:4])
out += "; pictures of the encoder's / the spliced stream: " + "; ".join(dec)
print(out)
EOF
}

make_stream() {  # ENCODER CODEC PROFILE W H EXTRA OUT
  local enc=$1 codec=$2 profile=$3 w=$4 h=$5 extra=$6 out=$7
  case $enc in
    x264)
      # shellcheck disable=SC2086
      "${ff[@]}" -f lavfi -i "testsrc2=size=${w}x${h}:rate=30" -frames:v "$frames" -pix_fmt yuv420p \
        -c:v libx264 -profile:v "$profile" $extra -f h264 "$out" ;;
    openh264)
      gst-launch-1.0 -q videotestsrc num-buffers="$frames" pattern=ball \
        ! "video/x-raw,width=$w,height=$h,framerate=30/1" ! openh264enc \
        ! "video/x-h264,profile=$profile" ! h264parse ! filesink location="$out" >/dev/null 2>&1 ;;
    x265)
      "${ff[@]}" -f lavfi -i "testsrc2=size=${w}x${h}:rate=30" -frames:v "$frames" -pix_fmt yuv420p \
        -c:v libx265 -x265-params log-level=none -f hevc "$out" ;;
  esac
}

echo "| encoder | profile | size | as it is | after --rewrite |"
echo "|---|---|---|---|---|"
for c in "${cases[@]}"; do
  IFS='|' read -r name codec enc extra <<<"$c"
  if [ "$codec" = h264 ]; then
    profiles=(baseline main high)
    sizes=(160x120 640x480 1280x720 1920x1080)
  else
    profiles=(main)
    sizes=(160x120 640x480 1920x1080 3840x2160)
  fi
  for profile in "${profiles[@]}"; do
    for size in "${sizes[@]}"; do
      w=${size%x*}
      h=${size#*x}
      s="stream.$codec"
      if ! make_stream "$enc" "$codec" "$profile" "$w" "$h" "$extra" "$s" || [ ! -s "$s" ]; then
        echo "| $name | $profile | $size | the encoder made no stream | |"
        continue
      fi
      # The call: the profile (H.264), the size, and a level that holds the size.
      call=(--size "$size" --level 3.1)
      [ "$h" -ge 720 ] && call=(--size "$size" --level 4)
      [ "$codec" = hevc ] && [ "$h" -ge 1080 ] && call=(--size "$size" --level 4.1)
      [ "$h" -ge 2160 ] && call=(--size "$size" --level 5.1)
      [ "$codec" = h264 ] && call+=(--profile "$profile")
      set +e
      "$tool" splice "$codec" "$s" "${call[@]}" --format json >plain.json 2>/dev/null
      plain=$?
      "$tool" splice "$codec" "$s" "${call[@]}" --rewrite --format json >rewrite.json 2>/dev/null
      rewrite=$?
      set -e
      verdict() { case $1 in 0) echo fits ;; 1) echo "does not fit" ;; *) echo "exit $1" ;; esac; }
      echo "| $name | $profile | $size | $(verdict $plain): $(summary plain.json) | $(verdict $rewrite): $(summary rewrite.json) |"
    done
  done
done
