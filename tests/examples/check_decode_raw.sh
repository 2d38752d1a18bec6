#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# examples/decode_raw on streams the encoder makes: kqwav generates a WAV,
# bsacenc encodes it to a raw frame stream with its configuration in hex,
# and decode_raw's WAV must hold exactly the PCM that bsacdec decodes from
# the same stream, with a header that describes it. Also for a stream whose
# last frame is cut short: decode_raw leaves that frame out (bsacdec
# conceals it, so only the frames before it are compared).
#   check_decode_raw.sh BUILD_DIR DECODE_RAW
set -uo pipefail
build=$1
decode_raw=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/decode_raw.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

u32() { od -An -v -tu4 -j "$2" -N 4 --endian=little "$1" | tr -d ' '; }
u16() { od -An -v -tu2 -j "$2" -N 2 --endian=little "$1" | tr -d ' '; }
# The bytes of a WAV file's data chunk.
pcm_of() {
  local off
  off=$(grep -obam1 data "$1" | head -n1 | cut -d: -f1)
  tail -c +$((off + 9)) "$1"
}

# check NAME SECONDS RATE CHANNELS KBITS [CUT_BYTES]
check() {
  local name=$1 seconds=$2 rate=$3 ch=$4 kbits=$5 cut=${6:-0}
  local w=$work/$name want_rc=0 rc
  "$build/kqwav" gen "$w.wav" --seconds "$seconds" --rate "$rate" --channels "$ch" ||
    { fail "$name: kqwav gen"; return; }
  "$build/bsacenc" "$w.wav" -o "$w.bsac" --rate "$kbits" --asc-out "$w.asc" >/dev/null 2>&1 ||
    { fail "$name: bsacenc"; return; }
  if [ "$cut" -gt 0 ]; then
    head -c $(($(wc -c <"$w.bsac") - cut)) "$w.bsac" >"$w.cut" && mv "$w.cut" "$w.bsac"
    want_rc=1
  fi
  "$build/bsacdec" "$w.bsac" --asc-file "$w.asc" -o "$w.ref.wav" 2>/dev/null
  "$decode_raw" "$w.bsac" "$w.asc" "$w.out.wav"
  rc=$?
  [ "$rc" -eq "$want_rc" ] || fail "$name: decode_raw exited $rc, not $want_rc"
  local bytes frames
  bytes=$(($(wc -c <"$w.out.wav") - 44))
  frames=$(($(frame_count "$w.bsac") - (cut > 0 ? 1 : 0)))
  cmp -s <(pcm_of "$w.out.wav") <(pcm_of "$w.ref.wav" | head -c $((frames * 1024 * ch * 2))) ||
    fail "$name: decode_raw's PCM differs from bsacdec's"
  [ "$bytes" -eq $((frames * 1024 * ch * 2)) ] || fail "$name: $bytes bytes of PCM for $frames frames"
  local got want
  got="$(u32 "$w.out.wav" 4) $(u16 "$w.out.wav" 22) $(u32 "$w.out.wav" 24) $(u32 "$w.out.wav" 28)"
  got="$got $(u16 "$w.out.wav" 32) $(u16 "$w.out.wav" 34) $(u32 "$w.out.wav" 40)"
  want="$((bytes + 36)) $ch $rate $((rate * ch * 2)) $((ch * 2)) 16 $bytes"
  [ "$got" = "$want" ] || fail "$name: header '$got', want '$want'"
  echo "$name: $frames frames"
}

# Frames in a raw stream, counted along the 11-bit frame_length fields.
frame_count() {
  local f=$1 size off=0 n=0 len
  size=$(wc -c <"$f")
  while [ "$off" -lt "$size" ]; do
    len=$(od -An -v -tu1 -j "$off" -N 2 "$f" | awk '{print $1 * 8 + int($2 / 32)}')
    [ "$len" -gt 0 ] || break
    off=$((off + len))
    n=$((n + 1))
  done
  echo "$n"
}

check stereo44 2 44100 2 48
check mono16 2 16000 1 24
check cut_last_frame 1 48000 2 64 20
echo "failures: $failures"
[ "$failures" -eq 0 ]
