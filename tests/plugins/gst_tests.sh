#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Tests of the GStreamer element in real pipelines, on files made here with
# the built kqwav and bsacenc (and ffmpeg), against the library's own PCM:
# bsacdec decoding the raw stream of the same encoding.
#   gst_tests.sh SUITE BUILD_DIR SOURCE_DIR PLUGIN_DIR [GST_SEEK]
# Suites:
#   inspect    gst-inspect-1.0 finds the element, its rank and its property
#   decodebin  decodebin picks it for an M4A and a Matroska file (mono and
#              stereo) and the samples are the library's, exactly; so do
#              playbin, and playbin3 with the element's rank raised
#   aac        an AAC-LC file made by ffmpeg still plays through decodebin,
#              with its usual decoder
#   seek       after an accurate seek to the middle the output starts at
#              the seek point, timestamps follow the samples, the frame
#              holding the seek point is a reset decoder's and from the
#              next frame on the samples are the library's
#   rate       target-rate=32 gives bsacdec --rate 32's samples
#   conceal    a refused access unit becomes the concealment filler and the
#              rest stays in place
#   harness    the element alone in a GstHarness (gst_harness, which has
#              the element built in; in a sanitizer build this is the test
#              that runs it instrumented): every frame (also from buffers
#              without durations), seeks with and without a flush and a
#              DISCONT after damage (which resets nothing), target-rate
#              and its return to 0, a refused frame (concealed, and with
#              max-errors 0 a flow error), refused configurations (AAC-LC
#              among them), target-rate values the library would refuse. Error paths are tested here rather than with
#              gst-launch-1.0, which now and then hangs when a pipeline
#              fails during preroll: an error posted before its main loop
#              runs does not end it, whichever element refuses the stream.
# Every test has its own temporary folder and GStreamer registry file.
set -uo pipefail

suite=$1
build=$(cd "$2" && pwd)
src=$(cd "$3" && pwd)
plugin_dir=$(cd "$4" && pwd)
program=${5:-}  # gst_seek, or gst_harness for the harness suite

export GST_PLUGIN_PATH=$plugin_dir
unset GST_PLUGIN_FEATURE_RANK
# shellcheck source=common.sh
. "$src/tests/plugins/common.sh"
export GST_REGISTRY=$work/registry.bin
need gst-launch-1.0 gst-inspect-1.0 python3

case $suite in
inspect)
  gst-inspect-1.0 kqbsacdec >inspect.txt 2>&1 || { cat inspect.txt; fail "gst-inspect-1.0 kqbsacdec failed"; }
  for want in "Rank +marginal \(64\)" "Klass +Codec/Decoder/Audio" "libgstkqbsac\.so" \
    "audio/mpeg" "stream-format: raw" "format: S16LE" "target-rate" "Range: 0 - 64"; do
    grep -Eq "$want" inspect.txt || fail "gst-inspect-1.0 kqbsacdec says nothing like '$want'"
  done
  # (Values of target-rate the library would refuse: the harness suite.)
  ;;

decodebin)
  fixture stereo 3 44100 2
  fixture mono 2 48000 1
  for f in stereo.m4a stereo.mkv mono.m4a mono.mkv; do
    name=${f%.*}
    read -r rate ch <"$name.format"
    ref=$name.raw
    # qtdemux ends the output where the MP4 track ends.
    [ "${f##*.}" = m4a ] && ref=$(m4a_ref "$name")
    if ! decode "$f" "$f.wav"; then fail "decodebin failed on $f: $(cat "$f.wav.log")"; continue; fi
    $check same "$ref" "$f.wav" $rate $ch || fail "$f: not the library's samples"
  done
  # playbin (decodebin inside) and playbin3 with the element's rank raised,
  # as the README tells.
  uri=file://$work/stereo.m4a
  run_gst -q playbin uri="$uri" video-sink=fakesink \
    audio-sink="audioconvert ! wavenc ! filesink location=playbin.wav" >playbin.log 2>&1 ||
    fail "playbin: $(cat playbin.log)"
  $check same "$(m4a_ref stereo)" playbin.wav 44100 2 || fail "playbin: not the library's samples"
  GST_PLUGIN_FEATURE_RANK=kqbsacdec:MAX run_gst -q playbin3 uri="$uri" video-sink=fakesink \
    audio-sink="audioconvert ! wavenc ! filesink location=playbin3.wav" >playbin3.log 2>&1 ||
    fail "playbin3 with kqbsacdec:MAX: $(cat playbin3.log)"
  $check same "$(m4a_ref stereo)" playbin3.wav 44100 2 || fail "playbin3: not the library's samples"
  # The stereo output announces its channel positions.
  run_gst -v filesrc location=stereo.m4a ! decodebin ! fakesink >caps.log 2>&1
  grep -q "kqbsacdec.*src: caps = .*channel-mask=(bitmask)0x0000000000000003" caps.log ||
    fail "the stereo caps lack the channel mask: $(grep -m1 'src: caps' caps.log)"
  ;;

aac)
  aac_fixture aac
  run_gst -v filesrc location=aac.m4a ! decodebin ! audioconvert ! \
    audio/x-raw,format=S16LE ! wavenc ! filesink location=aac.wav >aac.log 2>&1 || fail "decodebin no longer plays AAC-LC: $(tail -3 aac.log)"
  grep -q "avdec_aac" aac.log || fail "AAC-LC was not decoded by avdec_aac"
  grep -q "kqbsacdec[0-9]*\.GstPad:src: caps" aac.log && fail "kqbsacdec output AAC-LC audio"
  is_sine aac.wav || fail "the AAC-LC output is not two seconds of sound"
  # (The element's refusal of AAC-LC itself is in the harness suite.)
  ;;

seek)
  gst_seek=$program
  [ -x "$gst_seek" ] || { echo "FAIL: the seek program is missing"; exit 1; }
  fixture stereo 4 44100 2
  fixture mono 3 32000 1
  # Seek points inside frames (1.5 s at 32 kHz is 46.875 frames in) and on
  # a frame boundary (1.114558 s at 44.1 kHz is sample 49152, frame 48).
  # (Matroska keeps timestamps in milliseconds, so after a seek there the
  # output is placed to the nearest millisecond only: MP4 files here.)
  for c in "stereo.m4a stereo 1.7 2" "mono.m4a mono 1.5 1" "stereo.m4a stereo 1.114558 2"; do
    set -- $c
    if ! "$gst_seek" "$1" "$3" "$1.$3.raw" >seek.txt 2>seek.err; then
      fail "seek to $3 s in $1: $(cat seek.err)"
      continue
    fi
    first=$(awk '{print $2}' seek.txt)
    $check cut "$2.bsac" $((first / 1024)) fresh.bsac &&
      "$build/bsacdec" fresh.bsac --asc-file "$2.asc" --raw -q -o fresh.raw ||
      { fail "cannot decode $2.bsac from frame $((first / 1024))"; continue; }
    $check seek "$(m4a_ref "$2")" "$1.$3.raw" "$first" "$4" fresh.raw || fail "seek to $3 s in $1"
  done
  ;;

rate)
  fixture stereo 2 44100 2
  "$build/bsacdec" stereo.bsac --asc-file stereo.asc --raw -q --rate 32 -o stereo32.raw ||
    fail "bsacdec --rate 32 failed"
  decode stereo.m4a limited.wav "qtdemux ! kqbsacdec target-rate=32" ||
    fail "target-rate=32: $(cat limited.wav.log)"
  len=$(cat stereo.m4a.len)
  $check rate stereo.raw:$len stereo32.raw:$len limited.wav 44100 2 || fail "target-rate=32"
  # 0, the default, decodes every layer.
  decode stereo.m4a all.wav "qtdemux ! kqbsacdec target-rate=0" || fail "target-rate=0: $(cat all.wav.log)"
  $check same "$(m4a_ref stereo)" all.wav 44100 2 || fail "target-rate=0"
  ;;

conceal)
  fixture stereo 2 44100 2
  $check corrupt stereo.m4a bad.m4a stereo.bsac 5 2 || fail "cannot make the damaged file"
  # The base class logs a tolerated error at warning level.
  if GST_DEBUG=audiodecoder:2 GST_DEBUG_NO_COLOR=1 decode bad.m4a bad.wav; then
    grep -q "refused by the decoder" bad.wav.log || fail "the refused frame was not reported: $(cat bad.wav.log)"
    $check conceal "$(m4a_ref stereo)" bad.wav 44100 2 5 || fail "concealment"
  else
    fail "one refused frame stopped the pipeline: $(cat bad.wav.log)"
  fi
  # (max-errors=0 is in the harness suite.)
  ;;

harness)
  harness=$program
  [ -x "$harness" ] || { echo "FAIL: the harness program is missing"; exit 1; }
  # Only the element built into the harness program: no plugins loaded.
  export GST_PLUGIN_SYSTEM_PATH_1_0="" GST_PLUGIN_PATH_1_0="" GST_PLUGIN_PATH=""
  fixture stereo 2 44100 2
  fixture mono 2 48000 1
  for name in stereo mono; do
    read -r rate ch <"$name.format"
    asc=$(tr -d ' \n' <"$name.asc")
    "$harness" decode "$name.bsac" "$asc" 0 "$name.all.raw" || fail "$name: decoding in the harness"
    $check same "$name.raw" "$name.all.raw" "$rate" "$ch" || fail "$name: every frame"
    # Buffers without durations: each waits for the next one's timestamp.
    "$harness" decode "$name.bsac" "$asc" 0 "$name.nodur.raw" no-durations ||
      fail "$name: decoding in the harness without durations"
    $check same "$name.raw" "$name.nodur.raw" "$rate" "$ch" || fail "$name: every frame, without durations"
    "$build/bsacdec" "$name.bsac" --asc-file "$name.asc" --raw -q --rate 32 -o "$name.32.raw" ||
      fail "bsacdec --rate 32"
    "$harness" decode "$name.bsac" "$asc" 32 "$name.h32.raw" || fail "$name: target-rate 32 in the harness"
    $check rate "$name.raw" "$name.32.raw" "$name.h32.raw" "$rate" "$ch" || fail "$name: target-rate 32"
    # Seeks back to frame 20, with a flush and without: before them the
    # limit holds (also for the two frames after target-rate went back to
    # 0), after them a reset decoder decodes every layer from frame 20 on.
    # A DISCONT buffer without a new segment (damage) resets nothing: the
    # decoder goes on, still limited, as bsacdec does.
    $check cut "$name.bsac" 20 "$name.from20.bsac" &&
      "$build/bsacdec" "$name.from20.bsac" --asc-file "$name.asc" --raw -q -o "$name.from20.raw" ||
      fail "bsacdec from frame 20"
    for how in flush new-segment discont; do
      "$harness" flush "$name.bsac" "$asc" 20 "$name.before.raw" "$name.after.raw" $how ||
        { fail "$name: $how in the harness"; continue; }
      $check same "$name.32.raw:$((22 * 1024))" "$name.before.raw" "$rate" "$ch" || fail "$name: before the $how"
      if [ $how = discont ]; then
        cat "$name.before.raw" "$name.after.raw" >"$name.across.raw"
        $check same "$name.32.raw" "$name.across.raw" "$rate" "$ch" || fail "$name: across the $how"
      else
        $check same "$name.from20.raw" "$name.after.raw" "$rate" "$ch" || fail "$name: after the $how"
      fi
    done
  done
  $check corrupt stereo.bsac bad.bsac stereo.bsac 5 2 || fail "cannot make the damaged stream"
  "$harness" decode bad.bsac "$(tr -d ' \n' <stereo.asc)" 0 bad.raw || fail "a refused frame stopped the harness"
  $check conceal stereo.raw bad.raw 44100 2 5 || fail "concealment in the harness"
  "$harness" strict bad.bsac "$(tr -d ' \n' <stereo.asc)" 5 || fail "max-errors 0"
  # AAC LC, a reserved sampling rate, an empty configuration.
  for asc in 1210 b680 ""; do
    "$harness" refuse "$asc" || fail "codec_data '$asc' was not refused"
  done
  # 8 and 15 are refused with a warning and leave the value as it was.
  "$harness" property 2>property.log || fail "target-rate values: $(cat property.log)"
  grep -q "target-rate 8 is neither 0 nor 16 to 64" property.log ||
    fail "target-rate 8 was refused without a word"
  ;;

*)
  echo "unknown suite $suite"
  exit 2
  ;;
esac

finish
