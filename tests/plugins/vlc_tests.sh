#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Tests of the VLC module through libvlc (vlc_transcode: transcoding to a
# WAV file), on files made here with the built kqwav and bsacenc (and
# ffmpeg), against the library's own PCM: bsacdec decoding the raw stream
# of the same encoding.
#   vlc_tests.sh SUITE BUILD_DIR SOURCE_DIR PLUGIN_DIR VLC_TRANSCODE
# Suites:
#   containers  an M4A and a Matroska file, mono and stereo, transcoded by
#               VLC through this module give the library's samples exactly;
#               without the module VLC finds no decoder for them
#   flush       an M4A played twice in a row (VLC seeks back and flushes the
#               decoder): both passes are the library's samples, so the
#               decoder was reset between them
#   aac         an AAC-LC file made by ffmpeg still plays, with faad
#   conceal     a refused access unit becomes the concealment filler and
#               the rest stays in place
#   ts          a mobile-TV (T-DMB) transport stream written by bsacenc,
#               which VLC reads through its object descriptors, gives the
#               library's samples exactly, mono and stereo
set -uo pipefail

suite=$1
build=$(cd "$2" && pwd)
src=$(cd "$3" && pwd)
plugin_dir=$(cd "$4" && pwd)
transcode=$5

# shellcheck source=common.sh
. "$src/tests/plugins/common.sh"
need python3 "$transcode"
# Per-user state of VLC stays in this test's folder.
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data

# vlc_decode IN OUT.wav: IN transcoded by VLC with the module's folder in
# VLC_PLUGIN_PATH; the decoders used are in OUT.wav.decoders.
vlc_decode() {
  VLC_PLUGIN_PATH=$plugin_dir "$transcode" "$1" "$2" >"$2.decoders" 2>"$2.log"
}

case $suite in
containers)
  fixture stereo 3 44100 2
  fixture mono 2 48000 1
  for f in stereo.m4a stereo.mkv mono.m4a mono.mkv; do
    name=${f%.*}
    read -r rate ch <"$name.format"
    if ! vlc_decode "$f" "$f.wav"; then fail "VLC failed on $f: $(cat "$f.wav.log")"; continue; fi
    grep -qx "decoder kqbsac" "$f.wav.decoders" ||
      fail "$f was not decoded by kqbsac: $(cat "$f.wav.decoders")"
    $check same "$name.raw" "$f.wav" $rate $ch || fail "$f: not the library's samples"
  done
  # Without the module VLC has no decoder for the stream (faad refuses it).
  VLC_PLUGIN_PATH= "$transcode" stereo.m4a without.wav >without.decoders 2>without.log
  grep -q "decoder kqbsac" without.decoders && fail "kqbsac was found without VLC_PLUGIN_PATH"
  grep -q "cannot find audio decoder" without.log ||
    echo "note: this VLC decodes ER BSAC by itself: $(cat without.decoders)"
  ;;

flush)
  fixture stereo 2 44100 2
  VLC_PLUGIN_PATH=$plugin_dir "$transcode" stereo.m4a twice.wav 1 >twice.decoders 2>twice.log ||
    fail "VLC failed to play stereo.m4a twice: $(cat twice.log)"
  grep -q "decoder kqbsac" twice.decoders || fail "stereo.m4a was not decoded by kqbsac"
  cat stereo.raw stereo.raw >twice.raw
  $check same twice.raw twice.wav 44100 2 || fail "the second pass is not the library's samples"
  ;;

aac)
  aac_fixture aac
  vlc_decode aac.m4a aac.wav || fail "VLC no longer plays AAC-LC: $(cat aac.wav.log)"
  grep -qx "decoder faad" aac.wav.decoders || fail "AAC-LC was not decoded by faad: $(cat aac.wav.decoders)"
  is_sine aac.wav || fail "the AAC-LC output is not two seconds of sound"
  ;;

conceal)
  fixture stereo 2 44100 2
  $check corrupt stereo.m4a bad.m4a stereo.bsac 5 2 || fail "cannot make the damaged file"
  if vlc_decode bad.m4a bad.wav; then
    grep -q "refused by the decoder" bad.wav.log || fail "the refused frame was not reported: $(cat bad.wav.log)"
    $check conceal stereo.raw bad.wav 44100 2 5 || fail "concealment"
  else
    fail "VLC failed on a file with one refused frame: $(cat bad.wav.log)"
  fi
  ;;

ts)
  fixture stereo 3 44100 2
  fixture mono 2 48000 1
  for name in stereo mono; do
    read -r rate ch <"$name.format"
    "$build/bsacenc" "$name.wav" -o "$name.ts" --rate 64 --no-pns --cbr >/dev/null 2>&1 ||
      { fail "bsacenc cannot write $name.ts"; continue; }
    # 188-byte packets, each starting with the sync byte.
    [ "$(od -An -tx1 -N1 "$name.ts" | tr -d ' ')" = 47 ] &&
      [ "$(od -An -tx1 -j188 -N1 "$name.ts" | tr -d ' ')" = 47 ] ||
      { fail "$name.ts is not a transport stream"; continue; }
    if ! vlc_decode "$name.ts" "$name.ts.wav"; then fail "VLC failed on $name.ts: $(cat "$name.ts.wav.log")"; continue; fi
    grep -qx "decoder kqbsac" "$name.ts.wav.decoders" ||
      fail "$name.ts was not decoded by kqbsac: $(cat "$name.ts.wav.decoders")"
    $check same "$name.raw" "$name.ts.wav" $rate $ch || fail "$name.ts: not the library's samples"
  done
  ;;

*)
  echo "unknown suite $suite"
  exit 2
  ;;
esac
finish
