# SPDX-License-Identifier: BSD-2-Clause
# Shared by the plugin test scripts (sourced): a temporary folder of the
# test's own, failure counting, the PCM checker ($check) and the fixtures
# made with the built tools. Expects $build (the build folder), $src (the
# source folder) and $suite to be set.

work=$(mktemp -d "${TMPDIR:-/tmp}/kq_plugin_$suite.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

check="python3 $src/tests/plugins/pcm_check.py"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# A program the tests need is part of the project's set-up: its absence is
# a failure, not a skip.
need() {
  for p in "$@"; do
    command -v "$p" >/dev/null 2>&1 ||
      { echo "FAIL: $p is missing: run tools/install-deps.sh"; exit 1; }
  done
}
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$suite: $failures failure(s)"
    exit 1
  fi
  echo "$suite: passed"
  exit 0
}

# fixture NAME SECONDS RATE CHANNELS: NAME.bsac with NAME.asc, the raw
# stream; NAME.raw, the library's PCM of it (bsacdec); NAME.m4a, the same
# encoding in MP4 without an edit list (bsacenc's file remuxed by ffmpeg
# with -use_editlist 0, whatever bsacenc writes); NAME.mkv, that remuxed to
# Matroska. NAME.m4a.len holds the MP4 track's duration in samples: MP4
# gives the last frame its own duration, and a demuxer that honours it ends
# the output there ("NAME.raw:LEN" in the checks). NAME.format holds
# "RATE CHANNELS", for a loop over several fixtures. No noise
# substitution: the checks compare samples after refused and lost frames
# too, where the substituted noise would take other values. Frames of one
# length (--cbr): the transport tests damage units by their packets, whose
# layout then stays where the checks expect it.
fixture() {
  local name=$1 seconds=$2 rate=$3 ch=$4 duration edit
  need ffmpeg "$build/kqwav" "$build/bsacenc" "$build/bsacdec"
  echo "$rate $ch" >"$name.format"
  "$build/kqwav" gen "$name.wav" --seconds "$seconds" --rate "$rate" --channels "$ch" >/dev/null &&
    "$build/bsacenc" "$name.wav" -o "$name.enc.m4a" --rate 64 --no-pns --cbr >/dev/null 2>&1 &&
    "$build/bsacenc" "$name.wav" -o "$name.bsac" --asc-out "$name.asc" --rate 64 --no-pns --cbr \
      >/dev/null 2>&1 &&
    "$build/bsacdec" "$name.bsac" --asc-file "$name.asc" --raw -q -o "$name.raw" ||
    { echo "FAIL: cannot make the $name fixture"; exit 1; }
  ffmpeg -nostdin -v error -y -i "$name.enc.m4a" -c copy -use_editlist 0 "$name.m4a" &&
    ffmpeg -nostdin -v error -y -i "$name.m4a" -c copy "$name.mkv" ||
    { echo "FAIL: ffmpeg cannot remux $name.enc.m4a"; exit 1; }
  read -r duration edit < <($check mp4 "$name.m4a")
  [ "$edit" = noedit ] || { echo "FAIL: $name.m4a has an edit list"; exit 1; }
  echo "$duration" >"$name.m4a.len"
  "$build/bsacdec" "$name.mkv" --json >"$name.mkv.json" 2>&1
  grep -q '"object_type": 22' "$name.mkv.json" ||
    { echo "FAIL: the Matroska remux is not object type 22: $(cat "$name.mkv.json")"; exit 1; }
}

# m4a_ref NAME: the reference for NAME.m4a through a demuxer that ends the
# output where the MP4 track ends.
m4a_ref() { echo "$1.raw:$(cat "$1.m4a.len")"; }

# aac_fixture NAME: two seconds of a 440 Hz sine in AAC-LC, by ffmpeg.
aac_fixture() {
  need ffmpeg
  ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:duration=2" -ar 44100 -ac 2 -c:a aac "$1.m4a" ||
    { echo "FAIL: ffmpeg cannot write AAC-LC"; exit 1; }
}

# is_sine WAV: about two seconds of stereo 16-bit sound at 44.1 kHz, not silence.
is_sine() {
  python3 - "$1" <<'PY'
import array, sys
d = open(sys.argv[1], "rb").read()
a = array.array("h", d[d.find(b"data") + 8:])
frames = len(a) // 2
sys.exit(0 if 2 * 44100 - 2048 <= frames <= 2 * 44100 + 4096 and max(a) > 1000 else 1)
PY
}

# run_gst ARGS...: gst-launch-1.0 with a time limit, so that a pipeline
# that never ends fails the test with a message instead of a time-out.
run_gst() {
  timeout 120 gst-launch-1.0 "$@"
  local rc=$?
  [ $rc -eq 124 ] && echo "gst-launch-1.0 did not finish within 120 s" >&2
  return $rc
}

# decode IN OUT.wav [ELEMENT]: IN through decodebin (or through its
# demuxer and ELEMENT) to a WAV file.
decode() {
  local in=$1 out=$2 dec=${3:-decodebin}
  run_gst -q filesrc location="$in" ! $dec ! audioconvert ! wavenc ! \
    filesink location="$out" >"$out.log" 2>&1
}
