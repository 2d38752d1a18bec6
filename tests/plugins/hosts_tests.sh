#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The same stream through every host: bsacdec, the GStreamer element
# (gst-launch-1.0) and the VLC module (libvlc), on files made here with the
# built kqwav, bsacenc and kqmux, against the library's own PCM of the clean
# stream (bsacdec on the raw frames). All three decode an access unit
# through one host loop, so they must agree sample for sample.
#   hosts_tests.sh SUITE BUILD_DIR SOURCE_DIR GST_PLUGIN_DIR VLC_PLUGIN_DIR VLC_TRANSCODE
# Suites:
#   garbage  access unit 9 replaced by 300 bytes of garbage that announce a
#            60-byte frame (and walk to three frames), in an M4A, a Matroska
#            file (no block durations: the unit lasts until the next
#            block's time stamp) and a mobile-TV transport stream: every
#            host conceals exactly the one frame the container gives the
#            unit, the output is as long as the clean stream's and equal to
#            it outside frames 9 and 10 (10 overlaps the lost frame), and
#            the hosts' outputs are equal (GStreamer reads the transport
#            stream with the plugin's kqtdmbdemux)
#   unit20   the first access unit holds 20 frames (more than any fixed
#            bound on a unit's frames), in an M4A and a Matroska file:
#            every host gives the clean stream's samples, all of them; and
#            where the container gives that unit one frame of time (the next
#            unit's time stamp follows it by one frame, the file's length is
#            19 frames short), every host still plays all 20 of its frames
#            and every unit after them: the clean stream's samples, all of
#            them, bsacdec saying so in one line and exiting 0, the
#            GStreamer element with timestamps that follow its samples
set -uo pipefail

suite=$1
build=$(cd "$2" && pwd)
src=$(cd "$3" && pwd)
gst_dir=$(cd "$4" && pwd)
vlc_dir=$(cd "$5" && pwd)
transcode=$6

# shellcheck source=common.sh
. "$src/tests/plugins/common.sh"
need gst-launch-1.0 python3 "$transcode" "$build/kqmux"
export GST_PLUGIN_PATH=$gst_dir GST_REGISTRY=$work/registry.bin
unset GST_PLUGIN_FEATURE_RANK
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data

# The clean stream: 1.5 s of 44.1 kHz stereo, its raw frames, the library's
# PCM of them and the transport stream bsacenc writes of the same signal.
"$build/kqwav" gen s.wav --seconds 1.5 --rate 44100 --channels 2 >/dev/null &&
  "$build/bsacenc" s.wav -o s.bsac --asc-out s.asc --rate 64 --no-pns >/dev/null 2>&1 &&
  "$build/bsacenc" s.wav -o s.ts --rate 64 --no-pns >/dev/null 2>&1 &&
  "$build/bsacdec" s.bsac --asc-file s.asc --raw -q -o clean.raw ||
  { echo "FAIL: cannot make the clean stream"; exit 1; }
asc=$(tr -d ' \n' <s.asc | sed 's/^0[xX]//')

# hosts FILE: FILE decoded by each host to FILE.bsacdec.raw, FILE.gst.wav and
# FILE.vlc.wav; a host that fails is a failure.
hosts() {
  local f=$1
  "$build/bsacdec" "$f" --raw -q -o "$f.bsacdec.raw" 2>"$f.bsacdec.log"
  echo $? >"$f.bsacdec.status"
  [ "$(cat "$f.bsacdec.status")" -le 5 ] && [ -s "$f.bsacdec.raw" ] ||
    fail "bsacdec on $f: $(cat "$f.bsacdec.log")"
  timeout 120 gst-launch-1.0 -q filesrc location="$f" ! decodebin ! audioconvert ! wavenc ! \
    filesink location="$f.gst.wav" >"$f.gst.log" 2>&1 || fail "GStreamer on $f: $(cat "$f.gst.log")"
  VLC_PLUGIN_PATH=$vlc_dir "$transcode" "$f" "$f.vlc.wav" >"$f.vlc.decoders" 2>"$f.vlc.log" ||
    fail "VLC on $f: $(cat "$f.vlc.log")"
  grep -qx "decoder kqbsac" "$f.vlc.decoders" || fail "$f was not decoded by kqbsac in VLC"
}

case $suite in
garbage)
  $check garbage s.bsac 9 garbage.bin || fail "cannot make the garbage unit"
  [ "$(stat -c %s garbage.bin)" -eq 300 ] || fail "the garbage unit is not 300 bytes"
  "$build/kqmux" mux s.bsac bad.m4a --asc "$asc" --format mp4 --unit 9,garbage.bin &&
    "$build/kqmux" mux s.bsac bad.mkv --asc "$asc" --unit 9,garbage.bin &&
    $check ts-unit s.ts 9 garbage.bin bad.ts || fail "cannot make the damaged files"
  for f in bad.m4a bad.mkv bad.ts; do
    hosts "$f"
    grep -q "1 of [0-9]* frames could not be decoded and was concealed (first: frame 10;" \
      "$f.bsacdec.log" || fail "bsacdec on $f does not report one concealed frame: $(cat "$f.bsacdec.log")"
    for out in "$f.bsacdec.raw" "$f.gst.wav" "$f.vlc.wav"; do
      $check conceal clean.raw "$out" 44100 2 9 || fail "$out"
      $check same "$f.bsacdec.raw" "$out" 44100 2 >/dev/null || fail "$out differs from bsacdec's"
    done
  done
  ;;

unit20)
  for fmt in mp4 matroska; do
    f=u20.$fmt
    "$build/kqmux" mux s.bsac "$f" --asc "$asc" --format "$fmt" --join 0,20 ||
      { fail "cannot make $f"; continue; }
    hosts "$f"
    for out in "$f.bsacdec.raw" "$f.gst.wav" "$f.vlc.wav"; do
      $check same clean.raw "$out" 44100 2 || fail "$out"
    done
    # The same unit given one frame: the next units start 19 frames early.
    f=u20short.$fmt
    "$build/kqmux" mux s.bsac "$f" --asc "$asc" --format "$fmt" --join 0,20 --jump 20,-19456 ||
      { fail "cannot make $f"; continue; }
    hosts "$f"
    [ "$(cat "$f.bsacdec.status")" -eq 0 ] ||
      fail "bsacdec on $f exits $(cat "$f.bsacdec.status"): $(cat "$f.bsacdec.log")"
    [ "$(grep -c . "$f.bsacdec.log")" -eq 1 ] &&
      grep -q "access units held more frames than the container's durations give them (first: unit 1): all 19 more decoded frames were played; nothing is lost" \
        "$f.bsacdec.log" || fail "bsacdec's note on $f: $(cat "$f.bsacdec.log")"
    # --info says the length the decode writes: the same as with the
    # container giving the unit its 20 frames.
    [ "$("$build/bsacdec" "$f" --info | grep '^duration:')" = \
      "$("$build/bsacdec" "u20.$fmt" --info | grep '^duration:')" ] ||
      fail "bsacdec --info on $f: $("$build/bsacdec" "$f" --info | grep '^duration:')"
    # The element's buffers are stamped by the samples they hold and its
    # segment makes room for them: audiorate (which drops what overlaps)
    # and a sink (which drops what lies beyond the segment) keep them all.
    timeout 120 gst-launch-1.0 -q filesrc location="$f" ! decodebin ! audiorate tolerance=20000000 ! \
      audioconvert ! audio/x-raw,format=S16LE ! filesink location="$f.gst-timed.raw" \
      >"$f.gst-timed.log" 2>&1 || fail "GStreamer on $f: $(cat "$f.gst-timed.log")"
    for out in "$f.bsacdec.raw" "$f.gst.wav" "$f.gst-timed.raw" "$f.vlc.wav"; do
      $check same clean.raw "$out" 44100 2 || fail "$out"
    done
  done
  ;;

*)
  echo "unknown suite $suite"
  exit 2
  ;;
esac
finish
