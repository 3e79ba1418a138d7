#!/bin/bash
# Real encoders' streams through `vtparamgen inspect`, to find false alarms: libx264 and libx265
# through ffmpeg (presets, profiles, HRD, VUI, 10-bit, 4:2:2, 4:4:4, sub-layers, lossless) and
# GStreamer's openh264enc and x265enc, at the sizes of a video call. Prints one line per stream
# that does not conform or cannot be read, then the count of streams by exit status.
#
#   scripts/sweep-inspect-encoders.sh [TOOL] [FOLDER]
#
# TOOL defaults to build/ci/tools/vtparamgen; the streams are made in FOLDER (default: a new
# temporary folder, removed at the end) and kept there when FOLDER is given.
set -u
tool=${1:-build/ci/tools/vtparamgen}
if [ $# -ge 2 ]; then
  dir=$2
  mkdir -p "$dir"
else
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
fi

encode() {  # name, ffmpeg arguments...
  local name=$dir/$1
  shift
  [ -s "$name" ] || ffmpeg -nostdin -hide_banner -loglevel error -y "$@" "$name" </dev/null
}
gst() {  # name, encoder and its properties, caps of the parser's output
  local name=$dir/$1 enc=$2 caps=$3 size=$4
  [ -s "$name" ] || gst-launch-1.0 -q videotestsrc num-buffers=8 \
    ! "video/x-raw,width=${size%x*},height=${size#*x},format=I420" ! $enc ! "$caps" \
    ! filesink location="$name" >/dev/null 2>&1
}

x265=log-level=error
for size in 176x144 640x480 1280x720 1920x1080; do
  for rate in 15 30; do
    src=(-f lavfi -i "testsrc2=size=$size:rate=$rate" -frames:v 8)
    for preset in ultrafast veryfast medium slow; do
      p=${size}_${rate}_${preset}
      for prof in baseline main high; do
        encode "x264_${p}_$prof.264" "${src[@]}" -c:v libx264 -preset $preset -profile:v $prof \
          -pix_fmt yuv420p
      done
      encode "x264_${p}_hrd.264" "${src[@]}" -c:v libx264 -preset $preset -b:v 1M -maxrate 1M \
        -bufsize 2M -x264-params nal-hrd=vbr
      encode "x264_${p}_cbr.264" "${src[@]}" -c:v libx264 -preset $preset -b:v 800k \
        -maxrate 800k -bufsize 800k -x264-params nal-hrd=cbr
      encode "x264_${p}_vui.264" "${src[@]}" -c:v libx264 -preset $preset -aspect 16:9 \
        -color_primaries bt709 -color_trc bt709 -colorspace bt709 -x264-params sar=4/3
      encode "x264_${p}_high10.264" "${src[@]}" -c:v libx264 -preset $preset -profile:v high10 \
        -pix_fmt yuv420p10le
      encode "x264_${p}_high422.264" "${src[@]}" -c:v libx264 -preset $preset -pix_fmt yuv422p
      encode "x264_${p}_high444.264" "${src[@]}" -c:v libx264 -preset $preset -pix_fmt yuv444p
      encode "x265_${p}_main.265" "${src[@]}" -c:v libx265 -preset $preset -x265-params $x265
      encode "x265_${p}_hrd.265" "${src[@]}" -c:v libx265 -preset $preset \
        -x265-params $x265:hrd=1:vbv-maxrate=1000:vbv-bufsize=2000:bitrate=800
      encode "x265_${p}_main10.265" "${src[@]}" -c:v libx265 -preset $preset \
        -pix_fmt yuv420p10le -x265-params $x265
      encode "x265_${p}_vui.265" "${src[@]}" -c:v libx265 -preset $preset \
        -x265-params "$x265:sar=4\\:3:colorprim=bt709:transfer=bt709:colormatrix=bt709:range=full"
      encode "x265_${p}_hrd_high_tier.265" "${src[@]}" -c:v libx265 -preset $preset \
        -x265-params $x265:hrd=1:vbv-maxrate=20000:vbv-bufsize=20000:bitrate=15000:high-tier=1
      encode "x265_${p}_444.265" "${src[@]}" -c:v libx265 -preset $preset -pix_fmt yuv444p \
        -x265-params $x265
    done
  done
  src=(-f lavfi -i "testsrc2=size=$size:rate=30" -frames:v 16)
  encode "x265_${size}_sub_layers_hrd.265" "${src[@]}" -c:v libx265 \
    -x265-params $x265:temporal-layers=1:hrd=1:vbv-maxrate=2000:vbv-bufsize=2000:bitrate=1500:bframes=3
  encode "x265_${size}_b_pyramid.265" "${src[@]}" -c:v libx265 \
    -x265-params $x265:bframes=8:b-pyramid=1:ref=6
  encode "x265_${size}_intra.265" "${src[@]}" -c:v libx265 -x265-params $x265:keyint=1
  encode "x265_${size}_lossless.265" "${src[@]}" -c:v libx265 -x265-params $x265:lossless=1
  encode "x265_${size}_main10_hrd.265" "${src[@]}" -c:v libx265 -pix_fmt yuv420p10le \
    -x265-params $x265:hrd=1:vbv-maxrate=3000:vbv-bufsize=3000:bitrate=2500
  encode "x265_${size}_422_10_hrd.265" "${src[@]}" -c:v libx265 -pix_fmt yuv422p10le \
    -x265-params $x265:hrd=1:vbv-maxrate=3000:vbv-bufsize=3000:bitrate=2500
  gst "gst_openh264_$size.264" openh264enc "video/x-h264,stream-format=byte-stream" $size
  gst "gst_x265_$size.265" x265enc "video/x-h265,stream-format=byte-stream" $size
  gst "gst_x265_${size}_hrd.265" \
    "x265enc tune=zerolatency speed-preset=fast bitrate=900 option-string=hrd=1:vbv-maxrate=1000:vbv-bufsize=1000" \
    "video/x-h265,stream-format=byte-stream" $size
done

declare -A by_status
for f in "$dir"/*; do
  [ -s "$f" ] || { echo "not made: ${f##*/}"; continue; }
  out=$("$tool" inspect -q "$f" 2>&1)
  status=$?
  by_status[$status]=$((${by_status[$status]:-0} + 1))
  if [ $status -ne 0 ]; then
    echo "exit $status: ${f##*/}"
    printf '%s\n' "$out" | grep -E "does not conform:|not read by the parser|refused" | sort -u | sed 's/^/    /'
  fi
done
for s in "${!by_status[@]}"; do echo "exit $s: ${by_status[$s]} streams"; done
