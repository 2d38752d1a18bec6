#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# A T-DMB transport stream with H.264 video beside the ER BSAC audio, as
# kqmux writes it from an Annex B file that ffmpeg makes: bsacdec decodes its
# audio to the raw stream's PCM, and VLC (through libvlc, an independent
# reader of the carriage) plays its video: every picture muxed, as many as
# VLC shows of the same video muxed by ffmpeg, none more.
#   tdmb_video.sh BUILD_DIR VLC_VIDEO_FRAMES
set -euo pipefail
build=$(cd "$1" && pwd)
frames_tool=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
fail() {
  echo "FAIL: $*"
  exit 1
}

"$build/kqwav" gen a.wav --seconds 2 --rate 44100 --channels 2
"$build/bsacenc" a.wav -o a.bsac --asc-out a.asc >/dev/null 2>&1 || fail "bsacenc"
ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=176x144:rate=15 -t 2 \
  -pix_fmt yuv420p -c:v libx264 -profile:v baseline -x264-params aud=1 -f h264 v.h264 ||
  fail "ffmpeg cannot make the H.264 stream"
muxed=$("$build/kqmux" tdmb a.bsac v.ts --asc "$(cat a.asc)" --h264 v.h264 |
  sed -n 's/^video access units: //p')
[ "$muxed" -eq 30 ] || fail "kqmux muxed $muxed video access units, not 30"

"$build/bsacdec" -q a.bsac --asc "$(cat a.asc)" --raw -o ref.raw
"$build/bsacdec" -q v.ts --raw -o v.raw || fail "bsacdec on the TS with video exits $?"
cmp -s ref.raw v.raw || fail "the audio of the TS with video is not the raw stream's PCM"

ffmpeg -hide_banner -loglevel error -r 15 -i v.h264 -c copy -f mpegts ff.ts ||
  fail "ffmpeg cannot mux the H.264 stream"
ours=$("$frames_tool" v.ts | sed -n 's/^pictures //p') || fail "VLC cannot play v.ts"
theirs=$("$frames_tool" ff.ts | sed -n 's/^pictures //p') || fail "VLC cannot play ff.ts"
echo "VLC shows $ours pictures of v.ts, $theirs of the same video muxed by ffmpeg, $muxed muxed"
# VLC leaves out the last picture or two at the end of a file.
[ "$ours" -ge "$theirs" ] && [ "$ours" -le "$muxed" ] && [ "$ours" -ge $((muxed - 2)) ] ||
  fail "VLC shows $ours pictures of v.ts"
echo "ok"
