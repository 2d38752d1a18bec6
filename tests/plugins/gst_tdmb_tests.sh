#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Tests of the T-DMB typefinder and kqtdmbdemux in real pipelines, on
# transport streams made here with the built tools, against the library's
# own PCM: bsacdec decoding the raw stream of the same encoding.
#   gst_tdmb_tests.sh SUITE BUILD_DIR SOURCE_DIR PLUGIN_DIR GST_TDMB
# Suites:
#   typefind   the same T-DMB bytes as x.ts, x.mts, x.m2ts and x.bin are
#              typed video/x-tdmb-ts, so are 192- and 204-byte packets and a
#              recording cut inside a packet, with their packet size; they
#              play through kqtdmbdemux, from a pipe (fdsrc) too; ordinary transport streams made by ffmpeg
#              (AAC, and AAC with H.264) keep video/mpegts and still play
#              through tsdemux
#   decodebin  filesrc ! decodebin ! audioconvert ! wavenc gives the
#              library's samples exactly, from the first on; so does playbin
#              (and playbin3 with kqbsacdec's rank raised), which also
#              reports the duration and that the file can be seeked, and
#              decodes as many video frames as were muxed; so does
#              avdec_h264 straight after the demuxer
#   damage     the table of damage kinds kqmux does: the samples are
#              bsacdec's, and damage bsacdec finds is a warning on the bus;
#              the audio buffer after lost units is marked DISCONT, and the
#              decoder goes on without a reset, its time stamps continuous;
#              video without an IDR picture does not hold up the audio
#   refuse     a T-DMB stream without a stream it can play is an error on
#              the bus, which playbin reports
#   seek       a flushing seek to the middle: the audio starts at the first
#              access unit after the seek point, its first frame a reset
#              decoder's, every later sample the library's, to the end; no
#              audio buffer after the first is marked DISCONT
# Every test has its own temporary folder and GStreamer registry file.
set -uo pipefail

suite=$1
build=$(cd "$2" && pwd)
src=$(cd "$3" && pwd)
plugin_dir=$(cd "$4" && pwd)
gst_tdmb=$5

export GST_PLUGIN_PATH=$plugin_dir
unset GST_PLUGIN_FEATURE_RANK
# shellcheck source=common.sh
. "$src/tests/plugins/common.sh"
export GST_REGISTRY=$work/registry.bin
need gst-launch-1.0 gst-typefind-1.0 python3 ffmpeg
[ -x "$gst_tdmb" ] || { echo "FAIL: the test program is missing"; exit 1; }


# tdmb_fixture NAME SECONDS RATE CHANNELS [video]: the raw-stream fixture
# of common.sh and NAME.ts, the same encoding in a T-DMB transport stream
# as bsacenc writes it, or with "video" as kqmux writes it with H.264 video
# beside the audio (NAME.h264, 15 frames a second from ffmpeg; NAME.frames
# holds the number of video access units muxed).
tdmb_fixture() {
  local name=$1 seconds=$2
  fixture "$@"
  if [ "${5:-}" = video ]; then
    ffmpeg -nostdin -v error -f lavfi -i "testsrc=size=176x144:rate=15:duration=$seconds" \
      -pix_fmt yuv420p -c:v libx264 -profile:v baseline -x264-params aud=1 -f h264 "$name.h264" &&
      "$build/kqmux" tdmb "$name.bsac" "$name.ts" --asc "$(tr -d ' \n' <"$name.asc")" \
        --h264 "$name.h264" >"$name.mux.txt" ||
      { echo "FAIL: cannot make $name.ts with video"; exit 1; }
    sed -n 's/^video access units: //p' "$name.mux.txt" >"$name.frames"
    [ -s "$name.frames" ] || { echo "FAIL: kqmux did not say how many video units: $(cat "$name.mux.txt")"; exit 1; }
  else
    "$build/bsacenc" "$name.wav" -o "$name.ts" --rate 64 --no-pns --cbr >/dev/null 2>&1 ||
      { echo "FAIL: bsacenc cannot write $name.ts"; exit 1; }
  fi
  cmp -s <("$build/bsacdec" "$name.ts" --raw -q -o -) "$name.raw" ||
    { echo "FAIL: bsacdec does not decode $name.ts as the raw stream"; exit 1; }
}

# decode_av IN OUT.wav [GST-LAUNCH OPTIONS]: decode (common.sh) for a file
# with audio and video: the audio through decodebin to a WAV file, the
# video into a fakesink (with the video pad left unlinked, gst-launch-1.0
# 1.22 now and then never sees the end of the stream, with tsdemux as with
# this demuxer).
decode_av() {
  local in=$1 out=$2
  shift 2
  run_gst "$@" filesrc location="$in" ! decodebin name=d d. ! audioconvert ! wavenc ! \
    filesink location="$out" d. ! fakesink sync=false >"$out.log" 2>&1
}

# typed FILE: the media type gst-typefind-1.0 gives FILE.
typed() { gst-typefind-1.0 "$1" 2>&1 | sed -n 's/^[^ ]* - //p'; }

# value KEY FILE: the value on the "KEY value" line of gst_tdmb's report.
value() { sed -n "s/^$1 //p" "$2"; }

case $suite in
typefind)
  tdmb_fixture stereo 2 44100 2
  for name in x.ts x.mts x.m2ts x.bin; do
    cp stereo.ts "$name"
    type=$(typed "$name")
    case $type in
      video/x-tdmb-ts*) ;;
      *) fail "$name is typed '$type', not video/x-tdmb-ts" ;;
    esac
  done
  # 192-byte packets (a time code before each), 204-byte packets (parity
  # after each), and a recording that starts inside a packet.
  python3 - stereo.ts <<'PY' || fail "cannot make the other packet forms"
import sys
d = open(sys.argv[1], "rb").read()
p = [d[i : i + 188] for i in range(0, len(d), 188)]
open("x192.m2ts", "wb").write(b"".join(b"\0\0\0\0" + q for q in p))
open("x204.ts", "wb").write(b"".join(q + b"\xff" * 16 for q in p))
open("cut.ts", "wb").write(d[100:])
PY
  for c in "x192.m2ts 192" "x204.ts 204" "cut.ts 188"; do
    set -- $c
    type=$(typed "$1")
    [ "$type" = "video/x-tdmb-ts, packetsize=(int)$2" ] || fail "$1 is typed '$type'"
  done
  for f in x192.m2ts x204.ts cut.ts; do
    decode "$f" "$f.wav" || fail "$f: $(cat "$f.wav.log")"
    $check same stereo.raw $f.wav 44100 2 || fail "$f: not the library's samples"
  done
  cat x.ts | run_gst -v fdsrc ! decodebin ! audioconvert ! wavenc ! filesink location=pipe.wav \
    >pipe.log 2>&1 || fail "from a pipe: $(cat pipe.log)"
  grep -q "kqtdmbdemux0.GstPad:sink" pipe.log || fail "from a pipe: kqtdmbdemux was not used"
  $check same stereo.raw pipe.wav 44100 2 || fail "from a pipe: not the library's samples"
  # With video, from a pipe.
  tdmb_fixture av 2 44100 2 video
  cat av.ts | run_gst -q fdsrc ! decodebin name=d d. ! audioconvert ! wavenc ! \
    filesink location=avpipe.wav d. ! fakesink sync=false >avpipe.log 2>&1 ||
    fail "av.ts from a pipe: $(cat avpipe.log)"
  $check same av.raw avpipe.wav 44100 2 || fail "av.ts from a pipe: not the library's samples"
  # Ordinary transport streams: AAC alone, and AAC with H.264 video.
  gst-inspect-1.0 tsdemux >/dev/null 2>&1 ||
    fail "tsdemux is missing: run tools/install-deps.sh (gstreamer1.0-plugins-bad)"
  ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:duration=2" -ar 44100 -ac 2 \
    -c:a aac aac.ts &&
    ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:duration=2" \
      -f lavfi -i "testsrc=size=176x144:rate=15:duration=2" -ar 44100 -ac 2 -c:a aac \
      -c:v libx264 -pix_fmt yuv420p aacvideo.ts || fail "ffmpeg cannot write the AAC transport streams"
  for f in aac.ts aacvideo.ts; do
    type=$(typed "$f")
    case $type in
      video/mpegts*) ;;
      *) fail "$f is typed '$type', not video/mpegts" ;;
    esac
    if "$gst_tdmb" "$f" "$f.raw" >"$f.txt" 2>"$f.err"; then
      [ "$(value demuxer "$f.txt")" = tsdemux ] || fail "$f: demuxer $(value demuxer "$f.txt"), not tsdemux"
      [ "$(value audio_samples "$f.txt")" -ge $((2 * 44100 - 2048)) ] || fail "$f: too little audio"
    else
      fail "$f no longer plays: $(cat "$f.err")"
    fi
  done
  [ "$(value video_frames aacvideo.ts.txt)" = 30 ] ||
    fail "aacvideo.ts: $(value video_frames aacvideo.ts.txt) video frames, want 30"
  # From a pipe too.
  cat aac.ts | run_gst -v fdsrc ! decodebin ! fakesink >aacpipe.log 2>&1 ||
    fail "aac.ts from a pipe: $(cat aacpipe.log)"
  grep -q "tsdemux0.GstPad:sink" aacpipe.log || fail "aac.ts from a pipe: tsdemux was not used"
  ;;

decodebin)
  tdmb_fixture stereo 3 44100 2
  tdmb_fixture mono 2 48000 1
  tdmb_fixture av 3 44100 2 video
  for name in stereo mono av; do
    read -r rate ch <"$name.format"
    if [ -s "$name.frames" ]; then
      decode_av "$name.ts" "$name.wav" -q
    else
      decode "$name.ts" "$name.wav"
    fi || fail "decodebin on $name.ts: $(cat "$name.wav.log")"
    $check same "$name.raw" "$name.wav" "$rate" "$ch" || fail "decodebin on $name.ts"
    if "$gst_tdmb" "$name.ts" "$name.pb.raw" >"$name.txt" 2>"$name.err"; then
      $check same "$name.raw" "$name.pb.raw" "$rate" "$ch" || fail "playbin on $name.ts"
      [ "$(value demuxer "$name.txt")" = kqtdmbdemux ] || fail "$name.ts: demuxer $(value demuxer "$name.txt")"
      [ "$(value first_sample "$name.txt")" = 0 ] || fail "$name.ts: starts at sample $(value first_sample "$name.txt")"
      [ "$(value seekable "$name.txt")" = 1 ] || fail "$name.ts: not seekable"
      # The duration is the audio's, to within a 90 kHz tick.
      samples=$(($(stat -c %s "$name.raw") / 2 / ch))
      /usr/bin/env python3 -c "import sys; d, n, r = map(int, sys.argv[1:]); sys.exit(abs(d - n * 10**9 // r) > 11112)" \
        "$(value duration_ns "$name.txt")" "$samples" "$rate" ||
        fail "$name.ts: duration $(value duration_ns "$name.txt") ns for $samples samples at $rate Hz"
      [ -s "$name.frames" ] && { [ "$(value video_frames "$name.txt")" = "$(cat "$name.frames")" ] ||
        fail "$name.ts: $(value video_frames "$name.txt") video frames decoded, $(cat "$name.frames") muxed"; }
    else
      fail "playbin on $name.ts: $(cat "$name.err")"
    fi
  done
  # The video as it comes out of the demuxer, straight into avdec_h264 (no
  # parser), every frame.
  mkdir pictures
  run_gst -q filesrc location=av.ts ! kqtdmbdemux name=d d.video_0120 ! \
    "video/x-h264,stream-format=byte-stream,alignment=au" ! avdec_h264 ! \
    multifilesink location=pictures/%04d.yuv d.audio_0110 ! queue ! fakesink >video.log 2>&1 ||
    fail "kqtdmbdemux ! avdec_h264: $(tail -3 video.log)"
  n=$(find pictures -name '*.yuv' | wc -l)
  [ "$n" = "$(cat av.frames)" ] || fail "avdec_h264 decoded $n frames, $(cat av.frames) muxed"
  GST_PLUGIN_FEATURE_RANK=kqbsacdec:MAX run_gst -q playbin3 uri="file://$work/stereo.ts" \
    video-sink=fakesink audio-sink="audioconvert ! wavenc ! filesink location=playbin3.wav" \
    >playbin3.log 2>&1 || fail "playbin3: $(cat playbin3.log)"
  $check same stereo.raw playbin3.wav 44100 2 || fail "playbin3: not the library's samples"
  ;;

seek)
  tdmb_fixture stereo 4 44100 2
  tdmb_fixture mono 3 32000 1
  tdmb_fixture av 4 44100 2 video
  # Seek points inside a frame and on a frame boundary (1.114558 s at
  # 44.1 kHz is sample 49152, frame 48), with and without video.
  for c in "stereo 1.7" "mono 1.5" "stereo 1.114558" "av 2.2"; do
    set -- $c
    read -r rate ch <"$1.format"
    if ! "$gst_tdmb" "$1.ts" "$1.$2.raw" "$2" >seek.txt 2>seek.err; then
      fail "seek to $2 s in $1.ts: $(cat seek.err)"
      continue
    fi
    first=$(value first_sample seek.txt)
    # The first access unit that starts at or after the seek point.
    want=$(python3 -c "import math, sys; s, r = float(sys.argv[1]), int(sys.argv[2]); print(math.ceil(round(s * r) / 1024) * 1024)" "$2" "$rate")
    [ "$first" = "$want" ] || { fail "seek to $2 s in $1.ts starts at sample $first, want $want"; continue; }
    $check cut "$1.bsac" $((first / 1024)) fresh.bsac &&
      "$build/bsacdec" fresh.bsac --asc-file "$1.asc" --raw -q -o fresh.raw ||
      { fail "cannot decode $1.bsac from frame $((first / 1024))"; continue; }
    $check seek "$1.raw" "$1.$2.raw" "$first" "$ch" fresh.raw || fail "seek to $2 s in $1.ts"
    [ "$(value audio_disconts seek.txt)" = 0 ] ||
      fail "seek to $2 s in $1.ts: $(value audio_disconts seek.txt) audio buffers after the first marked DISCONT"
  done
  ;;

damage)
  tdmb_fixture av 8 44100 2 video
  asc=$(tr -d ' \n' <av.asc)
  # Reception damage and recordings cut or framed otherwise (kqmux damage
  # lists the kinds): the samples are bsacdec's, and where bsacdec finds
  # damage (exit 5) the demuxer posts a warning.
  for d in pts-forward@100 pts-back@100 pts-bitflip@100 error-flag@60 lost-packet@60 \
    discontinuity@80 wrap@50 shift@100,3 shift@100,40 cc-stuck@150 repeat@50 cut-head@30 \
    cut-bytes packets-192 packets-204 null-head pat-extra-program af-short@40; do
    f=damaged.ts
    "$build/kqmux" tdmb av.bsac $f --asc "$asc" --h264 av.h264 --damage "$d" >/dev/null ||
      { fail "kqmux cannot do $d"; continue; }
    "$build/bsacdec" $f --raw -q -o ref.raw 2>bsacdec.err
    rc=$?
    [ $rc -eq 0 ] || [ $rc -eq 5 ] || { fail "$d: bsacdec exit $rc: $(cat bsacdec.err)"; continue; }
    decode_av $f out.wav || { fail "$d: $(tail -3 out.wav.log)"; continue; }
    $check same ref.raw out.wav 44100 2 >/dev/null || fail "$d: not bsacdec's samples: $($check same ref.raw out.wav 44100 2)"
    if [ $rc -eq 5 ]; then
      grep -q "WARNING: from element .*kqtdmbdemux0: The transport stream is damaged" out.wav.log ||
        fail "$d: bsacdec found damage ($(cat bsacdec.err)), the demuxer posted no warning"
    fi
  done
  # Lost units and damage that loses none, through playbin: the audio
  # buffer after lost units (where bsacdec says units were left out) is
  # marked DISCONT, and kqbsacdec, which the base class flushes softly
  # there, keeps its state: the samples are still bsacdec's and their time
  # stamps continuous (gst_tdmb checks every buffer's). A gap in the time
  # stamps is filled with whole frames, the nearest number (3 s and 2.5 s
  # are part of a frame more and less than whole frames, the last exactly
  # 100), and the units after it are stamped where the filled frames end.
  for d in lost-packet@60 error-flag@60 af-short@40 discontinuity@80 pts-forward@100 cc-stuck@150 \
    shift@100,3 shift@100,2.5 shift@100,2.3219955; do
    "$build/kqmux" tdmb av.bsac lost.ts --asc "$asc" --h264 av.h264 --damage "$d" >/dev/null ||
      { fail "kqmux cannot do $d"; continue; }
    "$build/bsacdec" lost.ts --raw -q -o ref.raw 2>bsacdec.err
    "$gst_tdmb" lost.ts lost.raw >lost.txt 2>lost.err || { fail "$d through playbin: $(cat lost.err)"; continue; }
    $check same ref.raw lost.raw 44100 2 >/dev/null ||
      fail "$d through playbin: not bsacdec's samples: $($check same ref.raw lost.raw 44100 2)"
    n=$(value audio_disconts lost.txt)
    if grep -Eq "access units? (was|were) left out" bsacdec.err; then
      [ "$n" -ge 1 ] || fail "$d: bsacdec left units out ($(cat bsacdec.err)), no audio buffer marked DISCONT"
    else
      [ "$n" = 0 ] || fail "$d: nothing lost, $n audio buffer(s) marked DISCONT"
    fi
  done
  # A recording cut after its only IDR picture: the video is GAPs until
  # one comes (none here), so that a video sink prerolls and the audio
  # plays through queues into sinks that wait for both.
  "$build/kqmux" tdmb av.bsac cut.ts --asc "$asc" --h264 av.h264 --damage cut-head@30 >/dev/null &&
    run_gst -q filesrc location=cut.ts ! kqtdmbdemux name=d d.audio_0110 ! queue ! \
      fakesink sync=false d.video_0120 ! queue ! fakesink sync=false >cut.log 2>&1 ||
    fail "a recording without an IDR picture: $(tail -3 cut.log)"
  ;;

refuse)
  tdmb_fixture stereo 2 44100 2
  # The audio's objectTypeIndication made user-private: nothing to play is
  # an error, which playbin reports.
  python3 "$src/tests/plugins/ts_edit.py" retype stereo.ts other.ts 40 c0 >/dev/null ||
    fail "cannot retype the audio"
  if "$gst_tdmb" other.ts other.raw >other.txt 2>other.err; then
    fail "a file without a stream to play played: $(cat other.txt)"
  else
    grep -q "No stream in this file can be played" other.err ||
      fail "no error that says why: $(cat other.err)"
  fi
  ;;

*)
  echo "unknown suite $suite"
  exit 2
  ;;
esac

finish
