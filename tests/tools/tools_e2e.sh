#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# End-to-end tests of bsacenc and bsacdec together, through the built
# programs, on files the tests make themselves (kqwav, bsacenc, kqmux).
#   tools_e2e.sh SUITE BUILD_DIR SOURCE_DIR
# Suites:
#   safety    an output that names the input is refused (same path, other
#             spellings, symbolic and hard links); failed and interrupted
#             runs leave no file and keep an existing one; /dev/null, FIFOs
#   gapless   bsacenc -> bsacdec gives the input's length at delay 0 through
#             MP4, M4A, MOV and 3GP at several rates; edits of any start and
#             length decode to exactly their samples
#   conceal   refused units, empty packets and timestamp gaps keep their
#             time; --no-conceal leaves them out
#   cli       --version, --help, the exit-code table, pipes both ways, the
#             output container by name, --format, rate clamping, WAV inputs
#   batch     -d OUTDIR -j N: each output as a run on that file alone
#   hostile   SIGPIPE, a live pipe, cut Matroska files, empty packets
#   pipes     bsacenc -o - | bsacdec - in one pipeline with no other option
#             gives the gapless M4A decode (Matroska with CodecDelay and
#             DiscardPadding); --format ts keeps the lead-in; raw frames
#             with --asc-out find their configuration in time; MP4 on a
#             pipe, index first or last; --asc beside a container is refused
#   install   cmake --install puts both tools in bin/ and their manual pages
#             in share/man/man1; the installed tools run; make uninstall
#             removes what the install wrote and nothing else
set -uo pipefail
e2e_name=tools_e2e
# shellcheck source=e2e_common.sh
. "$(dirname "$0")/e2e_common.sh"
for p in "$bsacdec" "$bsacenc" "$kqwav" "$kqmux"; do
  [ -x "$p" ] || { echo "FAIL: $p is missing (a full build makes it)"; exit 1; }
done
command -v ffmpeg >/dev/null || { echo "FAIL: ffmpeg is missing (tools/install-deps.sh)"; exit 1; }

# run CODE CMD...: CMD exits with CODE; its stdout and stderr are kept in
# out.txt and err.txt.
run() {
  local want=$1
  shift
  "$@" >"$work/out.txt" 2>"$work/err.txt"
  local got=$?
  if [ "$got" -ne "$want" ]; then
    fail "$* exited $got, not $want; stderr: $(head -c 600 "$work/err.txt")"
    return 1
  fi
  pass
}
# err_has TEXT: the last run's stderr holds TEXT (a fixed string).
err_has() {
  if grep -qF -- "$1" err.txt; then pass; else fail "stderr lacks '$1': $(head -c 600 err.txt)"; fi
}
same() { check "cmp -s '$1' '$2'" "$1 and $2 differ"; }
# samples WAV CHANNELS: sample frames in a canonical WAV file.
samples() { echo $(( ($(size_of "$1") - 44) / (2 * $2) )); }
# data_frames WAV CHANNELS: sample frames in the data chunk of any WAV file.
data_frames() {
  python3 -c 'import sys, struct
d = open(sys.argv[1], "rb").read(); i = 12
while d[i:i + 4] != b"data": i += 8 + struct.unpack("<I", d[i + 4:i + 8])[0]
print(struct.unpack("<I", d[i + 4:i + 8])[0] // (2 * int(sys.argv[2])))' "$1" "$2"
}
# slice WAV CHANNELS FROM COUNT: COUNT sample frames from FROM on, as bytes.
slice() { tail -c +$((45 + $3 * 2 * $2)) "$1" | head -c $(($4 * 2 * $2)); }
asc_of() { tr -d ' \n' <"$1" | sed 's/^0[xX]//'; }
probe() { "$kqmux" probe "$1"; }
# junk FILE BYTES: BYTES of noise, the same on every run. Fresh noise from
# /dev/urandom now and then looks enough like some container for libavformat
# to open it, and a run would fail where the one before passed.
junk() { python3 -c 'import random, sys
sys.stdout.buffer.write(random.Random(2027).randbytes(int(sys.argv[1])))' "$2" >"$1"; }

case $suite in
safety)
  "$kqwav" gen v.wav --seconds 1 --rate 16000 --channels 1 || fail "kqwav gen"
  "$bsacenc" v.wav -o a.m4a -q || fail "bsacenc a.m4a"
  cp a.m4a a.keep
  cp v.wav v.keep
  mkdir sub
  ln -s a.m4a link.wav
  ln a.m4a hard.wav
  ln -s v.wav link.bsac
  ln v.wav hard.bsac
  # Every name of the input, relative and absolute.
  for out in a.m4a ./a.m4a sub/../a.m4a "$work/a.m4a" link.wav hard.wav; do
    run 1 "$bsacdec" a.m4a -o "$out" && err_has "is the input a.m4a; refusing to overwrite it"
    same a.m4a a.keep
  done
  run 1 "$bsacdec" "$work/sub/../a.m4a" -o a.m4a
  run 1 "$bsacdec" - -o a.m4a <a.m4a && err_has "is the input standard input"
  same a.m4a a.keep
  for out in v.wav ./v.wav sub/../v.wav "$work/v.wav" link.bsac hard.bsac; do
    run 1 "$bsacenc" v.wav -o "$out" --format raw && err_has "is the input v.wav"
    same v.wav v.keep
  done
  run 1 "$bsacenc" v.wav -o x.bsac --asc-out v.wav && same v.wav v.keep
  run 1 "$bsacenc" - -o v.wav --format raw <v.wav && same v.wav v.keep
  # The links are still links; nothing else was made.
  check "[ -L link.wav ] && [ -L link.bsac ]" "a link was replaced"
  check "[ -z \"\$(ls -A sub)\" ] && [ \$(ls -A | wc -l) -eq 11 ]" "files appeared: $(ls -A)"

  # A failed run leaves no output, and an existing file as it was.
  junk junk.m4a 3000
  echo keep >old.wav
  chmod 640 old.wav
  run 2 "$bsacdec" junk.m4a -o old.wav
  check "[ \"\$(cat old.wav)\" = keep ]" "a failed decode changed old.wav"
  run 2 "$bsacdec" junk.m4a -o new.wav
  check "[ ! -e new.wav ]" "a failed decode left new.wav"
  run 2 "$bsacenc" junk.m4a -o old.m4a
  check "[ ! -e old.m4a ]" "a failed encode left old.m4a"
  echo keep >old.m4a
  run 2 "$bsacenc" a.m4a -o old.m4a
  check "[ \"\$(cat old.m4a)\" = keep ]" "a failed encode changed old.m4a"
  check "[ -z \"\$(ls -A | grep '^\\.')\" ]" "temporary files left: $(ls -A)"
  # A file that cannot be written is not replaced either (as root: run as
  # nobody, in a folder anyone may write).
  as_user=()
  if [ "$(id -u)" -eq 0 ]; then as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups); fi
  mkdir -m 1777 open
  chmod 755 "$work"
  cp a.m4a open/a.m4a
  echo keep >open/ro.wav
  chmod 444 open/ro.wav open/a.m4a
  if "${as_user[@]}" "$bsacdec" --version >/dev/null 2>&1; then
    run 6 "${as_user[@]}" "$bsacdec" open/a.m4a -o open/ro.wav && err_has "open/ro.wav: cannot write: Permission denied"
    check "[ \"\$(cat open/ro.wav)\" = keep ] && [ \$(ls -A open | wc -l) -eq 2 ]" "a read-only file was replaced: $(ls -A open)"
  else
    echo "note: user nobody cannot run $bsacdec (its folders are private); the read-only case was not run"
  fi
  chmod 700 "$work"
  # A successful run replaces the file and keeps its mode; a link to
  # another file is written through and stays a link.
  run 0 "$bsacdec" a.m4a -o old.wav
  check "[ \"\$(stat -c %a old.wav)\" = 640 ] && [ \$(samples old.wav 1) -eq 16000 ]" \
    "old.wav: mode $(stat -c %a old.wav), $(size_of old.wav) bytes"
  ln -s old.wav other.wav
  run 0 "$bsacdec" a.m4a -o other.wav
  check "[ -L other.wav ]" "other.wav is no longer a link"
  same old.wav other.wav

  # Targets written in place: /dev/null, a FIFO.
  run 0 "$bsacdec" a.m4a -o /dev/null
  run 0 "$bsacenc" v.wav -o /dev/null --format raw -q
  mkfifo fifo.wav
  cat fifo.wav >from_fifo.wav &
  reader=$!
  run 0 "$bsacdec" a.m4a -o fifo.wav
  wait "$reader"
  check "[ -p fifo.wav ]" "the FIFO was replaced"
  check "cmp -s <(tail -c +45 from_fifo.wav) <(tail -c +45 old.wav)" "the FIFO got other samples"

  # Interrupted: the temporary file goes with the process.
  "$bsacenc" v.wav -o v.bsac --asc-out v.hex -q
  mkfifo live.bsac
  exec 3<>live.bsac
  head -c 2000 v.bsac >&3
  "$bsacdec" live.bsac --asc-file v.hex -o cut.wav 2>/dev/null &
  dec=$!
  for _ in $(seq 100); do ls -A | grep -q '^\.cut\.' && break; sleep 0.1; done
  check "ls -A | grep -q '^\\.cut\\.'" "no temporary file while decoding: $(ls -A)"
  kill -TERM "$dec"
  wait "$dec"
  exec 3>&-
  check "[ ! -e cut.wav ] && ! ls -A | grep -q '^\\.cut\\.'" "an interrupted run left $(ls -A | grep cut)"
  # Every catchable signal that ends a process takes the temporary file
  # with it, for both tools (bsacenc's input a WAV arriving slowly).
  for sig in QUIT USR1 ALRM XFSZ; do
    for tool in dec enc; do
      rm -f live.bsac live.wav sig.wav sig.m4a
      if [ $tool = dec ]; then
        mkfifo live.bsac && exec 3<>live.bsac && head -c 2000 v.bsac >&3
        "$bsacdec" live.bsac --asc-file v.hex -o sig.wav 2>/dev/null &
      else
        mkfifo live.wav && exec 3<>live.wav && head -c 10000 v.wav >&3
        "$bsacenc" live.wav -o sig.m4a --format m4a 2>/dev/null &
      fi
      pid=$!
      for _ in $(seq 100); do ls -A | grep -q '^\.sig\.' && break; sleep 0.1; done
      kill -$sig $pid
      wait $pid 2>/dev/null
      exec 3>&-
      check "! ls -A | grep -q '^\\.sig\\.' && [ ! -e sig.wav ] && [ ! -e sig.m4a ]" \
        "SIG$sig to bsac$tool left $(ls -A | grep sig)"
    done
  done
  # Output names of up to 255 bytes: the temporary name fits beside them.
  long=$(printf 'n%.0s' $(seq 251))
  run 0 "$bsacdec" a.m4a -o "$long.wav" -q && check "[ -s '$long.wav' ]" "a 255-byte name was not written"
  run 0 "$bsacenc" v.wav -o "$long.mp4" -q && check "[ -s '$long.mp4' ]" "a 255-byte name was not written"
  # A side output that cannot be written keeps every earlier file: the
  # frames of the old run stay, and the reason is the system's.
  "$bsacenc" v.wav -o keep.bsac --rate 32 -q && cp keep.bsac keep.orig
  run 6 "$bsacenc" v.wav -o keep.bsac --rate 48 --asc-out /dev/full && err_has "No space left on device"
  same keep.bsac keep.orig
  run 6 "$bsacenc" v.wav -o /dev/full --format m4a && err_has "/dev/full: cannot write: No space left on device"
  finish
  ;;

gapless)
  # rate channels seconds kbit/s: every rate with band tables, mono and
  # stereo, at lengths that end inside a frame; one input shorter than a
  # frame, one of a few seconds.
  cases=("48000 1 0.02 64" "44100 2 3.3 48")
  i=0
  for rate in 8000 11025 12000 16000 22050 24000 32000 44100 48000; do
    for ch in 1 2; do
      i=$((i + 1))
      cases+=("$rate $ch 0.$((31 + 7 * i)) $((16 + (i * 5) % 49))")
    done
  done
  for c in "${cases[@]}"; do
    set -- $c
    rate=$1 ch=$2
    "$kqwav" gen in.wav --seconds "$3" --rate "$rate" --channels "$ch" || fail "kqwav gen $c"
    n=$(samples in.wav "$ch")
    "$bsacenc" in.wav -o s.bsac --asc-out s.hex --rate "$4" -q || { fail "bsacenc $c"; continue; }
    "$bsacdec" s.bsac --asc-file s.hex -o raw.wav -q
    slice raw.wav "$ch" 1024 "$n" >want.data
    for ext in m4a mp4 mov 3gp; do
      run 0 "$bsacenc" in.wav -o "s.$ext" --rate "$4" -q || continue
      run 0 "$bsacdec" "s.$ext" -o "$ext.wav" || continue
      # A clean file is decoded without a word.
      check "[ ! -s err.txt ]" "$rate Hz $ch ch .$ext: $(head -c 600 err.txt)"
      check "[ \$(samples $ext.wav $ch) -eq $n ]" "$rate Hz $ch ch .$ext: $(samples "$ext.wav" "$ch") samples, not $n"
      check "cmp -s <(tail -c +45 $ext.wav) want.data" "$rate Hz $ch ch .$ext: not the raw stream's samples from 1024 on"
    done
    run 0 "$bsacdec" s.m4a -o all.wav --no-trim && same all.wav raw.wav
    # Matroska keeps the delay, and drops the padding of the last frame.
    run 0 "$bsacenc" in.wav -o s.mkv --rate "$4" -q && run 0 "$bsacdec" s.mkv -o mkv.wav &&
      check "[ ! -s err.txt ]" "$rate Hz $ch ch .mkv: $(head -c 600 err.txt)" &&
      check "cmp -s <(tail -c +45 mkv.wav) <(slice raw.wav $ch 0 $((n + 1024)))" "$rate Hz $ch ch .mkv: not the raw stream's first $((n + 1024)) samples"
    run 0 "$bsacdec" s.mkv -o mkv_all.wav --no-trim && same mkv_all.wav raw.wav
  done
  # Delay 0 against the input itself.
  "$kqwav" gen in.wav --seconds 2 --rate 44100 --channels 2
  "$bsacenc" in.wav -o d.m4a -q
  "$bsacdec" d.m4a -o d.wav
  "$kqwav" snr in.wav d.wav >snr.txt 2>&1
  check "grep -q 'delay 0 samples' snr.txt" "decoded M4A is delayed: $(cat snr.txt)"

  # Edits muxed here with any start and length: exactly their samples.
  "$kqwav" gen in.wav --seconds 2 --rate 48000 --channels 2
  "$bsacenc" in.wav -o e.bsac --asc-out e.hex -q
  asc=$(asc_of e.hex)
  "$bsacdec" e.bsac --asc e.hex -o e_raw.wav 2>/dev/null || "$bsacdec" e.bsac --asc-file e.hex -o e_raw.wav
  total=$(samples e_raw.wav 2)
  for c in "0 5000" "1 5000" "1024 95000" "3000 1000" "3000 90001" "2047 $((total - 2047))" "700 $((total - 700 - 1500))"; do
    set -- $c
    for ext in mp4 mov; do
      "$kqmux" mux e.bsac "e.$ext" --asc "$asc" --start "$1" --edit "$2" || { fail "kqmux $c"; continue; }
      run 0 "$bsacdec" "e.$ext" -o edit.wav || continue
      check "[ \$(samples edit.wav 2) -eq $2 ]" "edit $c .$ext: $(samples edit.wav 2) samples"
      check "cmp -s <(tail -c +45 edit.wav) <(slice e_raw.wav 2 $1 $2)" "edit $c .$ext: other samples"
      # Without trimming: every packet inside the edit, decoded whole.
      run 0 "$bsacdec" "e.$ext" -o notrim.wav --no-trim
      k=$(( ($1 + $2 + 1023) / 1024 ))
      check "cmp -s <(tail -c +45 notrim.wav) <(slice e_raw.wav 2 0 $((k * 1024)))" \
        "edit $c .$ext --no-trim: not the first $k frames"
    done
  done
  # A packet's end padding (Matroska's DiscardPadding), of any length.
  last=$((total / 1024 - 1))
  for pad in 1 777 1023; do
    "$kqmux" mux e.bsac pad.mkv --asc "$asc" --skip "$last,0,$pad"
    run 0 "$bsacdec" pad.mkv -o pad.wav &&
      check "cmp -s <(tail -c +45 pad.wav) <(slice e_raw.wav 2 0 $((total - pad)))" "end padding $pad: $(samples pad.wav 2) samples"
    run 0 "$bsacdec" pad.mkv -o pad_all.wav --no-trim && same pad_all.wav e_raw.wav
  done
  # Raw streams are never trimmed.
  run 0 "$bsacdec" e.bsac --asc-file e.hex -o raw2.wav && same raw2.wav e_raw.wav
  finish
  ;;

conceal)
  "$kqwav" gen in.wav --seconds 1 --rate 32000 --channels 2
  "$bsacenc" in.wav -o c.bsac --asc-out c.hex --rate 40 -q
  asc=$(asc_of c.hex)
  "$bsacdec" c.bsac --asc-file c.hex -o full.wav -q
  frames=$(( $(samples full.wav 2) / 1024 ))
  fb=4096
  # expect FILE LOST...: decoded with and without concealment; with it,
  # every frame keeps its slot: the frames before the first lost one are
  # exact, the lost ones are filled, and the rest are what the library
  # gives without them (--no-conceal), in their own place.
  expect() {
    local f=$1 first=$2 count=$3 what=$4
    run 5 "$bsacdec" "$f" --no-trim -o con.wav || return
    err_has "could not be decoded and w"
    err_has "concealed (first: frame $((first + 1)); $what)"
    check "[ \$(samples con.wav 2) -eq $((frames * 1024)) ]" "$f: $(samples con.wav 2) samples"
    run 5 "$bsacdec" "$f" --no-trim -o drop.wav --no-conceal
    err_has "left out (first: frame $((first + 1)); $what)"
    check "[ \$(samples drop.wav 2) -eq $(((frames - count) * 1024)) ]" "$f --no-conceal: $(samples drop.wav 2) samples"
    check "cmp -s <(slice con.wav 2 0 $((first * 1024))) <(slice full.wav 2 0 $((first * 1024)))" "$f: frames before the loss changed"
    check "cmp -s <(tail -c +$((45 + (first + count) * fb)) con.wav) <(tail -c +$((45 + first * fb)) drop.wav)" \
      "$f: frames after the loss moved or changed"
    # The filler starts where the last good frame ended and fades out.
    local last fill
    last=$(slice full.wav 2 $((first * 1024 - 1)) 1 | od -An -td2 | tr -s ' ')
    fill=$(slice con.wav 2 $((first * 1024)) 1 | od -An -td2 | tr -s ' ')
    check "[ \"$last\" = \"$fill\" ]" "$f: the filler starts at '$fill', the frame before ends at '$last'"
  }
  # Empty packets: NUT keeps them as they are.
  "$kqmux" mux c.bsac empty.nut --asc "$asc" --empty 5
  expect empty.nut 5 1 "1 empty access unit"
  # Packets missing from MP4 and Matroska: a gap in the timestamps (the
  # muxers also drop empty packets so).
  "$kqmux" mux c.bsac gap.mp4 --asc "$asc" --drop 5,6
  expect gap.mp4 5 2 "2 missing from the timestamps"
  "$kqmux" mux c.bsac gap.mkv --asc "$asc" --drop 9
  expect gap.mkv 9 1 "1 missing from the timestamps"
  # A live-style Matroska file, four frames laced to a block: the frames
  # after a block's first have no time of their own, and nothing is lost.
  python3 "$src/tests/support/laced_mkv.py" c.bsac "$asc" 32000 2 laced.mkv
  run 0 "$bsacdec" laced.mkv -o laced.wav && same laced.wav full.wav
  check "[ ! -s err.txt ]" "laced.mkv: $(head -c 600 err.txt)"
  # A block lost from it: the next block's time, confirmed by the one
  # after its laced frames, shows the gap.
  python3 "$src/tests/support/laced_mkv.py" c.bsac "$asc" 32000 2 laced_gap.mkv --drop 3
  expect laced_gap.mkv 12 4 "4 missing from the timestamps"
  # A block's time off by 400 ms alone is ignored, and nothing is lost.
  python3 "$src/tests/support/laced_mkv.py" c.bsac "$asc" 32000 2 laced_moved.mkv --move 5,400
  run 0 "$bsacdec" laced_moved.mkv -o laced_moved.wav && same laced_moved.wav full.wav
  err_has "1 time stamp that disagrees with the units around it was ignored (the first at 0.64 s"
  "$kqmux" mux c.bsac emptied.mp4 --asc "$asc" --empty 3
  expect emptied.mp4 3 1 "1 missing from the timestamps"
  # A unit the decoder refuses (a long window with max_sfb 63), in an MP4.
  cp c.bsac bad.bsac
  off=0
  for _ in 1 2 3 4 5 6 7; do
    off=$((off + $(od -An -v -tu1 -j "$off" -N 2 bad.bsac | awk '{print $1 * 8 + int($2 / 32)}')))
  done
  python3 - "$off" <<'PY'
import sys
off = int(sys.argv[1]); data = bytearray(open("bad.bsac", "rb").read())
bit = off * 8 + 76                       # window_sequence of a stereo frame
def put(b, v):
    m = 0x80 >> (b % 8)
    data[b // 8] = data[b // 8] | m if v else data[b // 8] & ~m & 255
put(bit, 0); put(bit + 1, 0)
for k in range(6): put(bit + 3 + k, 1)   # max_sfb 63
open("bad.bsac", "wb").write(data)
PY
  "$kqmux" mux bad.bsac bad.mp4 --asc "$asc"
  expect bad.mp4 7 1 "1 KQ_BSAC_ERR_FRAME"
  # A jump of more than 30 seconds is a new time base, not lost frames;
  # a shorter one is frames lost.
  "$kqmux" mux c.bsac jump.mkv --asc "$asc" --jump 5,1600000
  run 0 "$bsacdec" jump.mkv -o jump.wav && same jump.wav full.wav
  err_has "the time stamps jump 50.00 s ahead at 0.16 s, more than --max-gap 30 s"
  # --max-gap sets the limit: under 60 seconds the same jump is filled.
  run 5 "$bsacdec" jump.mkv -o jump60.wav --max-gap 60 && err_has "1563 missing from the timestamps"
  check "[ \$(samples jump60.wav 2) -eq $(((frames + 1563) * 1024)) ]" "jump60.wav: $(samples jump60.wav 2) samples"
  "$kqmux" mux c.bsac jump2.mkv --asc "$asc" --jump 5,3072
  run 5 "$bsacdec" jump2.mkv -o jump2.wav && err_has "3 missing from the timestamps"
  check "[ \$(samples jump2.wav 2) -eq $(((frames + 3) * 1024)) ]" "jump2.mkv: $(samples jump2.wav 2) samples"
  # The edit still holds with a loss inside it.
  "$kqmux" mux c.bsac gap_edit.mp4 --asc "$asc" --start 1024 --drop 4
  run 5 "$bsacdec" gap_edit.mp4 -o ge.wav
  check "[ \$(samples ge.wav 2) -eq $(((frames - 1) * 1024)) ]" "gap_edit.mp4: $(samples ge.wav 2) samples"
  # Every third packet empty, and all of them.
  "$kqmux" mux c.bsac third.nut --asc "$asc" --empty "$(seq -s, 0 3 $((frames - 1)))"
  run 5 "$bsacdec" third.nut -o third.wav
  err_has "could not be decoded and were concealed"
  check "[ \$(samples third.wav 2) -eq $((frames * 1024)) ]" "third.nut: $(samples third.wav 2) samples"
  "$kqmux" mux c.bsac none.nut --asc "$asc" --empty "$(seq -s, 0 $((frames - 1)))"
  run 5 "$bsacdec" none.nut -o none.wav
  err_has "bsacdec: none.nut: none of its $frames frames could be decoded"
  finish
  ;;

cli)
  version=$(sed -n 's/^#define KQ_BSAC_VERSION_STRING "\(.*\)"$/\1/p' "$src/include/kqbsac.h")
  for tool in "$bsacdec" "$bsacenc"; do
    name=$(basename "$tool")
    run 0 "$tool" --version
    check "[ \$(wc -l <out.txt) -eq 1 ] && grep -q \"^$name [0-9.]* (library $version\" out.txt && [ ! -s err.txt ]" \
      "$name --version: '$(cat out.txt)' '$(cat err.txt)'"
    run 0 "$tool" --help
    check "grep -q '^usage: $name' out.txt && [ ! -s err.txt ]" "$name --help is not on standard output"
    sed -n '/^Exit status/,$p' out.txt >"table.$name"
    check "[ -s table.$name ]" "$name --help lists no exit statuses"
    run 1 "$tool" --no-such-option && err_has "unknown option --no-such-option"
    run 1 "$tool"
  done
  # Each tool lists its own statuses: 5 (frames lost) is bsacdec's only.
  check "grep -q '5 some frames' table.bsacdec && ! grep -q ' 5 ' table.bsacenc" \
    "the exit tables: $(cat table.bsacdec table.bsacenc)"
  # Help and version that cannot be written are a failure, not a success.
  for tool in "$bsacdec" "$bsacenc"; do
    for opt in --help --version; do
      "$tool" $opt >/dev/full 2>err.txt
      check "[ $? -eq 6 ] && grep -q 'No space left on device' err.txt" "$(basename "$tool") $opt into /dev/full: $(cat err.txt)"
    done
  done
  grep -q "container input: libavformat)" <("$bsacdec" --version) && pass || fail "bsacdec --version: $("$bsacdec" --version)"

  "$kqwav" gen in.wav --seconds 1 --rate 22050 --channels 2
  # The container follows the name; unknown names are refused, --format wins.
  # (MP4 family: the file type box names the brand.)
  brand() { dd if="$1" bs=1 skip=4 count=8 2>/dev/null; }
  for c in "m4a mov ftypM4A" "m4b mov ftypM4A" "mp4 mov ftypisom" "mov mov ftypqt" "3gp mov ftyp3gp" \
    "mkv matroska -" "mka matroska -"; do
    set -- $c
    run 0 "$bsacenc" in.wav -o "out.$1" -q || continue
    check "probe out.$1 | grep -q '^format=$2'" "out.$1: $(probe "out.$1")"
    [ "$3" = - ] || check "[[ \"\$(brand out.$1)\" == $3* ]]" "out.$1: $(brand "out.$1")"
  done
  run 0 "$bsacenc" in.wav -o out.bsac --asc-out out.hex -q
  run 0 "$bsacenc" in.wav -o out.raw -q && same out.raw out.bsac
  for bad in out.wav out.xyz out noext.; do
    run 1 "$bsacenc" in.wav -o "$bad" && err_has "cannot tell the output's kind from its name"
    check "[ ! -e '$bad' ] || [ '$bad' = out.wav ]" "$bad was written"
  done
  # MPEG-TS by name and by --format: bsacdec gives the raw stream's PCM.
  run 0 "$bsacenc" in.wav -o out.ts -q && run 0 "$bsacenc" in.wav -o ts.bin --format ts -q &&
    same out.ts ts.bin
  run 0 "$bsacdec" out.ts -o ts.wav -q && run 0 "$bsacdec" out.bsac --asc-file out.hex -o bsac.wav -q &&
    same ts.wav bsac.wav
  run 0 "$bsacenc" in.wav -o out.bin --format raw -q && same out.bin out.bsac
  run 0 "$bsacenc" in.wav -o mkv.bin --format mkv -q && check "probe mkv.bin | grep -q '^format=matroska'" "--format mkv: $(probe mkv.bin)"
  run 1 "$bsacenc" in.wav -o x.m4a --format flac && err_has "--format takes"
  # Never raw frames (or another container) under a container's name.
  run 1 "$bsacenc" in.wav -o x.m4a --format raw && err_has "the name x.m4a says m4a, --format says raw"
  run 1 "$bsacenc" in.wav -o x.bsac --format mkv && err_has "says raw, --format says mkv"
  check "[ ! -e x.m4a ] && [ ! -e x.bsac ]" "a refused name was written"
  run 0 "$bsacenc" in.wav -o x.m4b --format m4a -q

  # Pipes both ways: raw frames out of bsacenc, into bsacdec, PCM out.
  run 1 "$bsacenc" in.wav -o - --format raw && err_has "need --asc-out FILE"
  run 1 "$bsacenc" in.wav -o - --format m4a && err_has "MP4 needs a file it can come back to"
  run 1 "$bsacenc" in.wav -o - --asc-out - && err_has "cannot both be standard output"
  "$bsacenc" in.wav -o hexout.bsac --asc-out - -q >hex.txt && same hex.txt out.hex
  "$bsacenc" in.wav -o - --asc-out pipe.hex -q | cat >pipe.bsac && pass || fail "bsacenc -o - failed"
  same pipe.bsac out.bsac
  same pipe.hex out.hex
  "$bsacenc" - -o stdin.bsac -q <in.wav && same stdin.bsac out.bsac
  "$bsacdec" out.bsac --asc-file out.hex -o file.wav -q
  cat in.wav | "$bsacenc" - -o - --asc-out p2.hex -q | "$bsacdec" - --asc "$(asc_of out.hex)" -o - | cat >piped.wav &&
    pass || fail "the pipe bsacenc | bsacdec failed"
  check "cmp -s <(tail -c +45 piped.wav) <(tail -c +45 file.wav)" "piped PCM differs"

  # bsacdec writes WAV or raw PCM, never under another kind's name.
  run 1 "$bsacdec" out.ts -o x.mp3 && err_has "the output is WAV or raw PCM, and .mp3 names another kind"
  check "[ ! -e x.mp3 ]" "x.mp3 was written"
  run 0 "$bsacdec" out.ts -o x.mp3 --wav -q && check "[ \"\$(head -c 4 x.mp3)\" = RIFF ]" "--wav x.mp3 is no WAV"
  # --info on several files: one row each, and a JSON array; the duration
  # is what the decode writes, after the edit list.
  "$bsacenc" in.wav -o info.m4a -q
  run 0 "$bsacdec" info.m4a out.ts --info
  check "[ \$(wc -l <out.txt) -eq 3 ] && grep -q '^   1.000  22050   2 .* 0x[0-9a-f]*  info.m4a\$' out.txt" \
    "--info on two files: $(cat out.txt)"
  run 0 "$bsacdec" info.m4a out.ts --json
  check "[ \"\$(head -c 1 out.txt)\" = '[' ] && grep -q '\"duration\": 1.000000, \"coded_duration\": 1.0' out.txt" \
    "--json on two files: $(cat out.txt)"

  # kqwav snr on a signal with a period of 2205 samples for its first 1.5 s
  # (a correlation there peaks a period away as well as at 0) and changing
  # after: the delay that matches throughout, not one a period away; the
  # Matroska file's 1024 samples of lead-in found as such; --delay forces.
  python3 -c 'import math, struct, wave
w = wave.open("per.wav", "wb"); w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)
def s(i):
    a = 4000 if i < 66150 else 4000 * (1 + 2 * ((i // 11025) % 2))
    return int(8000 * math.sin(2 * math.pi * 220 * i / 44100) + a * math.sin(2 * math.pi * 740 * i / 44100))
w.writeframes(b"".join(struct.pack("<h", s(i)) for i in range(4 * 44100)))'
  "$bsacenc" per.wav -o per.m4a --rate 32 -q && "$bsacdec" per.m4a -o per.dec.wav -q
  "$bsacenc" per.wav -o per.mkv --rate 32 -q && "$bsacdec" per.mkv -o per.mkv.wav -q
  snr=$("$kqwav" snr per.wav per.dec.wav 2>snr.err)
  check "grep -q 'delay 0 samples' snr.err && [ \"\${snr%%.*}\" -ge 30 ]" "kqwav snr: $snr $(cat snr.err)"
  "$kqwav" snr per.wav per.mkv.wav >/dev/null 2>snr.err
  check "grep -q 'delay 1024 samples' snr.err" "kqwav snr on the Matroska decode: $(cat snr.err)"
  forced=$("$kqwav" snr per.wav per.dec.wav --delay 0 2>/dev/null)
  check "[ \"$forced\" = \"$snr\" ]" "kqwav snr --delay 0: $forced, not $snr"

  # bsacenc's progress bar: on a terminal, for an input longer than five
  # seconds, not with --quiet; the summary line follows it on a line of its
  # own.
  if command -v script >/dev/null; then
    "$kqwav" gen long.wav --seconds 8 --rate 8000 --channels 1
    script -qec "$bsacenc long.wav -o long.m4a" /dev/null </dev/null >tty.txt 2>&1
    check "grep -aq '100%' tty.txt && grep -aq '^bsacenc: long.m4a: 8.00 s of 8000 Hz mono' <(tr '\\r' '\\n' <tty.txt)" \
      "no progress bar from bsacenc on a terminal: $(cat -v tty.txt)"
    script -qec "$bsacenc long.wav -o long2.m4a --quiet" /dev/null </dev/null >tty.txt 2>&1
    check "! grep -aq '%' tty.txt" "a progress bar with --quiet: $(cat -v tty.txt)"
  else
    echo "note: script(1) is missing; the progress bar was not checked"
  fi

  # kqwav nmr: no noise against itself; the noise-to-mask ratio falls as
  # the rate rises (without noise substitution, whose noise it counts);
  # --bands adds a line per band.
  self=$("$kqwav" nmr per.wav per.wav 2>/dev/null)
  check "[ \"$self\" = -200.00 ]" "kqwav nmr of a file against itself: $self"
  "$bsacenc" per.wav -o per16.m4a --rate 16 -q && "$bsacdec" per16.m4a -o per16.wav -q
  "$bsacenc" per.wav -o per48.m4a --rate 48 -q --no-pns && "$bsacdec" per48.m4a -o per48.wav -q
  low=$("$kqwav" nmr per.wav per16.wav 2>nmr.err)
  high=$("$kqwav" nmr per.wav per48.wav 2>/dev/null)
  check "grep -q 'delay 0 samples' nmr.err && awk -v l=\"$low\" -v h=\"$high\" 'BEGIN { exit !(h < l - 6) }'" \
    "kqwav nmr at 16 and 48 kbit/s: $low and $high $(cat nmr.err)"
  "$kqwav" nmr per.wav per48.wav --bands >nmr.txt 2>/dev/null
  check "[ \$(grep -c ' Hz ' nmr.txt) -ge 40 ] && [ \"\$(head -1 nmr.txt)\" = \"$high\" ]" "kqwav nmr --bands: $(cat nmr.txt)"

  # Intensity stereo is on by default and --no-intensity turns it off: the
  # two streams differ and both decode; the switch takes no value.
  "$kqwav" gen is.wav --seconds 2 --rate 48000 --channels 2
  run 0 "$bsacenc" is.wav -o is1.bsac --asc-out is1.hex --rate 48 -q
  run 0 "$bsacenc" is.wav -o is0.bsac --asc-out is0.hex --rate 48 -q --no-intensity
  check "! cmp -s is0.bsac is1.bsac" "--no-intensity wrote the default stream"
  run 0 "$bsacdec" is0.bsac --asc-file is0.hex -o is0.wav -q
  run 0 "$bsacdec" is1.bsac --asc-file is1.hex -o is1.wav -q
  run 1 "$bsacenc" is.wav -o is2.bsac --asc-out is2.hex --no-intensity=1
  err_has "--no-intensity takes no value"

  # --rate: clamped to what the sampling rate allows, refused outside 16..64.
  run 0 "$bsacenc" in.wav -o clamp.bsac --asc-out clamp.hex
  err_has "bsacenc: 48 kbit/s per channel is more than 22050 Hz stereo allows; using "
  top=$(sed -n 's/.*allows; using \([0-9]*\)$/\1/p' err.txt | head -n1)
  "$bsacdec" clamp.bsac --asc-file clamp.hex --json >clamp.json
  check "grep -qF '\"top_layer\": $((top - 16))' clamp.json" "clamped stream: $(cat clamp.json)"
  run 0 "$bsacenc" in.wav -o r.bsac --rate 24 -q && check "[ ! -s err.txt ]" "a rate within bounds was reported: $(cat err.txt)"
  for r in 15 65 80 x; do run 1 "$bsacenc" in.wav -o r.bsac --rate "$r" && err_has "--rate wants"; done

  # --shaping (default 0, as --no-shaping) and --bandwidth change the stream
  # and keep it decodable; values outside their ranges are refused.
  run 0 "$bsacenc" in.wav -o sh0.bsac --asc-out sh.hex --rate 24 -q &&
    run 0 "$bsacenc" in.wav -o sh1.bsac --asc-out sh.hex --rate 24 --no-shaping -q &&
    run 0 "$bsacenc" in.wav -o sh2.bsac --asc-out sh.hex --rate 24 --shaping 1 -q &&
    run 0 "$bsacenc" in.wav -o bw.bsac --asc-out sh.hex --rate 24 --bandwidth 3000 -q && {
    same sh0.bsac r.bsac && same sh1.bsac r.bsac
    check "! cmp -s sh2.bsac r.bsac && ! cmp -s bw.bsac r.bsac" "--shaping 1 or --bandwidth 3000 changed nothing"
    run 0 "$bsacdec" sh2.bsac --asc-file sh.hex -o sh2.wav -q && run 0 "$bsacdec" bw.bsac --asc-file sh.hex -o bw.wav -q
  }
  for v in -0.1 1.5 x ""; do run 1 "$bsacenc" in.wav -o r.bsac --shaping="$v" && err_has "--shaping wants"; done
  for v in 999 30000 x; do run 1 "$bsacenc" in.wav -o r.bsac --bandwidth "$v" && err_has "--bandwidth wants"; done

  # WAV inputs: 24-bit, float and WAVE_FORMAT_EXTENSIBLE hold the same
  # 16-bit samples, so they encode to the same stream.
  ffmpeg -nostdin -v error -i in.wav -c:a pcm_s24le ext24.wav
  ffmpeg -nostdin -v error -i in.wav -c:a pcm_f32le extf32.wav
  ffmpeg -nostdin -v error -i in.wav -c:a pcm_s32le ext32.wav
  ffmpeg -nostdin -v error -i in.wav -c:a pcm_f64le extf64.wav
  python3 - <<'PY'
import struct
d = open("in.wav", "rb").read()
pcm = struct.unpack("<%dh" % ((len(d) - 44) // 2), d[44:])
def wav(name, fmt, bits, body):
    fmt_chunk = struct.pack("<HHIIHH", fmt, 2, 22050, 22050 * 2 * bits // 8, 2 * bits // 8, bits)
    open(name, "wb").write(b"RIFF" + struct.pack("<I", 4 + 24 + 8 + len(body)) + b"WAVEfmt " +
                           struct.pack("<I", 16) + fmt_chunk + b"data" + struct.pack("<I", len(body)) + body)
wav("plain24.wav", 1, 24, b"".join(struct.pack("<i", s << 8)[:3] for s in pcm))
wav("plainf32.wav", 3, 32, b"".join(struct.pack("<f", s / 32768.0) for s in pcm))
PY
  for w in ext24 extf32 ext32 extf64 plain24 plainf32; do
    run 0 "$bsacenc" "$w.wav" -o "$w.bsac" -q && same "$w.bsac" out.bsac
  done
  ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:duration=0.5" -ac 3 -c:a pcm_s16le three.wav
  run 3 "$bsacenc" three.wav -o x.m4a && err_has "3 channels: only mono and stereo are encoded"
  ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:duration=0.5:sample_rate=96000" -c:a pcm_s16le hi.wav
  run 3 "$bsacenc" hi.wav -o x.m4a && err_has "96000 Hz: the rates with band tables are 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000 Hz"
  # --resample: to the nearest rate with band tables, the input's length
  # kept; a rate that has them is left alone.
  for c in "96000 48000 0.5" "64000 48000 0.75" "7000 8000 1.3" "23000 22050 0.4"; do
    set -- $c
    ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:duration=$3:sample_rate=$1" -ac 2 -c:a pcm_s16le "r$1.wav"
    n=$(data_frames "r$1.wav" 2)
    run 0 "$bsacenc" "r$1.wav" -o "r$1.m4a" --resample && err_has "resampling $1 Hz to $2 Hz"
    run 0 "$bsacdec" "r$1.m4a" -o "r$1_dec.wav"
    want=$(( (n * $2 + $1 / 2) / $1 ))
    check "[ \$(samples r$1_dec.wav 2) -eq $want ]" "--resample $1: $(samples "r$1_dec.wav" 2) samples, not $want"
    check "grep -q '\"sampling_rate\": $2' <(\"$bsacdec\" r$1.m4a --json)" "--resample $1: not at $2 Hz"
  done
  run 0 "$bsacenc" in.wav -o same_rate.bsac --resample -q && same same_rate.bsac out.bsac
  # An input shorter than the resampler's first block is still converted
  # (its filter's tail comes out a little short); one shorter than half the
  # filter gives nothing, and says so.
  for c in "100 0" "20 3"; do
    set -- $c
    ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:sample_rate=192000" -af "atrim=end_sample=$1" -c:a pcm_s16le "short$1.wav"
    run "$2" "$bsacenc" "short$1.wav" -o "short$1.m4a" --resample -q
  done
  err_has "20 samples at 192000 Hz are too few to resample"
  run 0 "$bsacdec" short100.m4a -o short100_dec.wav
  n=$(samples short100_dec.wav 1)
  check "[ $n -gt 0 ] && [ $n -le 25 ]" "--resample of 100 samples: $n samples, not 1 to 25"
  ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:duration=0.5" -c:a pcm_u8 u8.wav
  run 3 "$bsacenc" u8.wav -o x.m4a && err_has "8-bit PCM"
  run 2 "$bsacenc" missing.wav -o x.m4a && err_has "bsacenc: missing.wav: cannot open: No such file or directory"
  junk noise.wav 100
  run 2 "$bsacenc" noise.wav -o x.m4a && err_has "not a RIFF/WAVE file"
  check "[ ! -e x.m4a ]" "a refused input left x.m4a"
  finish
  ;;

batch)
  "$kqwav" gen a.wav --seconds 1 --rate 44100 --channels 2
  "$kqwav" gen b.wav --seconds 2 --rate 16000 --channels 1
  "$bsacenc" a.wav -o a.m4a --pns -q
  "$bsacenc" b.wav -o b.mp4 --pns --rate 24 -q
  "$bsacenc" a.wav -o c.mkv --pns --rate 32 -q
  junk d.m4a 3000
  mkdir out single
  for f in a.m4a b.mp4 c.mkv; do "$bsacdec" "$f" -o "single/${f%.*}.wav" -q; done
  run 2 "$bsacdec" a.m4a b.mp4 d.m4a c.mkv -d out -j 3
  check "[ \"\$(cat out.txt)\" = \"\$(printf 'a.m4a -> out/a.wav: decoded (exit 0)\nb.mp4 -> out/b.wav: decoded (exit 0)\nd.m4a -> out/d.wav: cannot be read (exit 2)\nc.mkv -> out/c.wav: decoded (exit 0)')\" ]" \
    "summary: $(cat out.txt)"
  for f in a b c; do same "out/$f.wav" "single/$f.wav"; done
  check "[ ! -e out/d.wav ]" "a failed file left out/d.wav"
  run 0 "$bsacdec" a.m4a b.mp4 c.mkv -d out/ -j 1 --raw
  for f in a b c; do check "cmp -s out/$f.raw <(tail -c +45 single/$f.wav)" "out/$f.raw differs"; done
  run 1 "$bsacdec" a.m4a x/a.mp4 -d out && err_has "would be decoded to it"
  # A missing folder is made, parents and all; a file in the way is not.
  run 0 "$bsacdec" a.m4a -d new/sub -q && same new/sub/a.wav single/a.wav
  run 1 "$bsacdec" a.m4a -d a.wav && err_has "not a folder"
  # An output that is a link to another input of the batch is refused
  # before anything is decoded.
  mkdir links && ln -s ../b.mp4 links/a.wav && cp b.mp4 b.keep
  run 1 "$bsacdec" a.m4a b.mp4 -d links && err_has "is the input b.mp4; refusing to overwrite it"
  same b.mp4 b.keep
  check "[ ! -e links/b.wav ]" "a refused batch decoded b.mp4"
  # A pattern that matched nothing is named as such.
  run 2 "$bsacdec" 'nothing*.mp4' -d out && err_has "a pattern that matched no file"
  # SIGTERM to the batch while both workers are writing their outputs
  # (their inputs FIFOs that hold the start of a stream and stay open): the
  # workers are stopped and waited for, no output is committed after it and
  # no temporary file is left; the batch ends by the signal.
  "$bsacenc" b.wav -o slow.ts -q
  mkfifo slow1.ts slow2.ts
  mkdir stopped
  exec 4<>slow1.ts 5<>slow2.ts
  head -c 20000 slow.ts >&4
  head -c 20000 slow.ts >&5
  "$bsacdec" slow1.ts slow2.ts -d stopped -j 2 >/dev/null 2>&1 4>&- 5>&- &
  batch=$!
  for _ in $(seq 300); do [ "$(ls -A stopped | grep -c '^\.slow')" -eq 2 ] && break; sleep 0.1; done
  check "[ \"\$(ls -A stopped | grep -c '^\\.slow')\" -eq 2 ]" "the workers made no temporary files: $(ls -A stopped)"
  kill -TERM $batch
  wait $batch
  code=$?
  exec 4>&- 5>&-
  # No worker outlived the batch: no process reads the FIFOs any more (a
  # FIFO without a reader refuses a writer that will not wait).
  no_reader() { python3 -c 'import errno, os, sys
try: os.open(sys.argv[1], os.O_WRONLY | os.O_NONBLOCK)
except OSError as e: sys.exit(e.errno != errno.ENXIO)
sys.exit(1)' "$1"; }
  check "no_reader slow1.ts && no_reader slow2.ts" "a worker outlived the stopped batch"
  check "[ $code -eq 143 ]" "the stopped batch exited $code, not by SIGTERM"
  check "[ -z \"\$(ls -A stopped)\" ]" "a stopped batch left: $(ls -A stopped)"
  run 1 "$bsacdec" a.m4a -d out -o x.wav
  run 1 "$bsacdec" a.m4a -j 2 -o x.wav
  finish
  ;;

hostile)
  # A Matroska file whose second cluster's time stamps are 40 s off (a new
  # time line) and which is then cut at 80 %: the cut is found by the
  # segment's size, whatever the time stamps say.
  "$kqwav" gen m.wav --seconds 8 --rate 44100 --channels 2
  "$bsacenc" m.wav -o m.mkv -q
  python3 -c 'import re
d = bytearray(open("m.mkv", "rb").read())
c = [m.start() for m in re.finditer(bytes([0x1F, 0x43, 0xB6, 0x75]), bytes(d))][1]
n = 1
while not d[c + 4] & (0x80 >> (n - 1)): n += 1
p = c + 4 + n
if d[p] == 0xBF: p += 6  # the CRC-32 element
assert d[p] == 0xE7
k = d[p + 1] & 0x7F
d[p + 2:p + 2 + k] = (int.from_bytes(d[p + 2:p + 2 + k], "big") + 40000).to_bytes(k, "big")
open("m.off.mkv", "wb").write(d)
open("m.cut.mkv", "wb").write(d[:len(d) * 4 // 5])'
  run 0 "$bsacdec" m.off.mkv -o m.off.wav && err_has "a new time line"
  run 5 "$bsacdec" m.cut.mkv -o m.cut.wav && err_has "bytes its Matroska segment declares"
  # A raw stream that loses its framing (a frame_length of 0, garbage bytes
  # 0 to 255) after one of its frames: the framing is found again at the
  # first frame after the damage and nothing else is skipped, every frame
  # after it decodes as in the clean stream, and one line says what was
  # skipped. The garbage reads as frame lengths of every size, and chains
  # of them run into the frames after it: the more often the more the
  # stream's frame lengths vary. Frames of one length (--cbr); the bit
  # reservoir's, damaged after the first frame; and the reservoir's with a
  # second of silence, whose frames are a sixth of the others' length,
  # damaged right after them.
  "$kqwav" gen r.wav --seconds 3 --rate 32000 --channels 2
  python3 -c 'import wave
r = wave.open("r.wav", "rb"); p = r.getparams(); d = bytearray(r.readframes(p.nframes))
d[32000 * 4:64000 * 4] = bytes(32000 * 4)
w = wave.open("quiet.wav", "wb"); w.setparams(p); w.writeframes(bytes(d)); w.close()'
  while read -r name wav flags where; do
    [ "$flags" = - ] && flags=""
    "$bsacenc" $wav -o $name.bsac --asc-out $name.hex -q --no-pns $flags
    "$bsacdec" $name.bsac --asc-file $name.hex -o $name.ref.wav -q
    # FRAME OFFSET: the frame after which the damage goes, and its offset.
    read -r k at < <(python3 -c 'import sys
d = open(sys.argv[1] + ".bsac", "rb").read(); starts = [0]
while starts[-1] < len(d): starts.append(starts[-1] + ((d[starts[-1]] << 3) | (d[starts[-1] + 1] >> 5)))
sizes = [b - a for a, b in zip(starts, starts[1:])]
k = 1 if sys.argv[2] == "first" else max(i for i in range(len(sizes)) if sizes[i] * 3 < sizes[0]) + 1
assert sizes[k] * 3 > sizes[0], "the damage goes among frames of one length"
open(sys.argv[1] + ".zero.bsac", "wb").write(d[:starts[k]] + bytes(2) + d[starts[k]:])
open(sys.argv[1] + ".junk.bsac", "wb").write(d[:starts[k]] + bytes(range(256)) * 3 + d[starts[k]:])
print(k, starts[k])' $name $where)
    for bad in zero:2 junk:768; do
      skip=${bad#*:} bad=$name.${bad%:*}
      run 5 "$bsacdec" $bad.bsac --asc-file $name.hex -o $bad.wav
      err_has "its framing was lost once: $skip bytes that were no frames were skipped (the first at byte $at)"
      # One frame slot more than the clean stream (the damage, concealed);
      # from the second frame after it on, the clean stream's samples.
      n=$(samples $name.ref.wav 2)
      check "[ \$(samples $bad.wav 2) -eq $((n + 1024)) ] &&
        cmp -s <(slice $bad.wav 2 $(((k + 2) * 1024)) $n) <(slice $name.ref.wav 2 $(((k + 1) * 1024)) $n)" \
        "$bad: the frames after the damage are not those of the clean stream"
    done
  done <<'ROWS'
r.cbr r.wav --cbr first
r.reservoir r.wav - first
q.reservoir quiet.wav - quiet
ROWS
  "$kqwav" gen in.wav --seconds 3 --rate 48000 --channels 2
  "$bsacenc" in.wav -o h.m4a -q
  "$bsacenc" in.wav -o h.bsac --asc-out h.hex -q
  # A closed pipe: exit 6, no signal, nothing said off a terminal.
  "$bsacdec" h.m4a -o - 2>pipe_err.txt | head -c 1000 >/dev/null
  status=${PIPESTATUS[0]}
  check "[ $status -eq 6 ] && [ ! -s pipe_err.txt ]" "closed pipe: exit $status, stderr '$(cat pipe_err.txt)'"
  "$kqwav" gen long.wav --seconds 12 --rate 48000 --channels 2
  "$bsacenc" long.wav -o - --rate 64 --asc-out x.hex -q 2>pipe_err.txt | head -c 100 >/dev/null
  status=${PIPESTATUS[0]}
  check "[ $status -eq 6 ]" "bsacenc into a closed pipe: exit $status"
  # A live pipe is decoded as it arrives: the writer keeps it open, and
  # the output still comes.
  mkfifo live
  (cat h.bsac; sleep 60) >live &
  writer=$!
  timeout 30 "$bsacdec" live --asc-file h.hex -o - --raw 2>/dev/null | head -c 40000 >live.raw
  status=${PIPESTATUS[0]}
  kill "$writer" 2>/dev/null
  wait "$writer" 2>/dev/null
  check "[ $status -eq 6 ] && [ \$(size_of live.raw) -eq 40000 ]" "live pipe: exit $status, $(size_of live.raw) bytes"
  # Matroska cut at its end: any frame missing is reported (exit 5), by
  # the duration the file declares.
  asc=$(asc_of h.hex)
  "$kqmux" mux h.bsac h.mkv --asc "$asc"
  "$bsacdec" h.bsac --asc-file h.hex -o all.wav -q
  frames=$(( $(samples all.wav 2) / 1024 ))
  size=$(size_of h.mkv)
  seen=""
  for cut in $(seq 16 16 3000); do
    head -c $((size - cut)) h.mkv >cut.mkv
    "$bsacdec" cut.mkv -o cut.wav -q 2>err.txt
    status=$?
    got=$(( $(samples cut.wav 2 2>/dev/null || echo 0) / 1024 ))
    [ "$got" -le $((frames - 3)) ] && break
    if [ "$got" -lt "$frames" ]; then
      seen="$seen $got"
      [ "$status" -eq 5 ] && grep -q "the input ends early: $got of $frames access units" err.txt && pass ||
        fail "Matroska missing $((frames - got)) frames: exit $status, $(cat err.txt)"
    fi
  done
  check "[[ \"$seen\" == *\"$((frames - 1))\"* && \"$seen\" == *\"$((frames - 2))\"* ]]" "no cut lost one and two frames:$seen"
  finish
  ;;

pipes)
  "$kqwav" gen in.wav --seconds 3 --rate 32000 --channels 2
  "$kqwav" gen mono.wav --seconds 2 --rate 16000 --channels 1
  for w in in mono; do
    "$bsacenc" $w.wav -o $w.m4a -q && "$bsacdec" $w.m4a -o $w.ref.wav -q ||
      { fail "cannot make the M4A reference of $w.wav"; continue; }
    # The one-line pipe: Matroska by default, the same samples and length.
    "$bsacenc" $w.wav -o - -q | "$bsacdec" - -o $w.pipe.wav -q && pass || fail "$w: the pipe failed"
    same $w.pipe.wav $w.ref.wav
    # What goes down the pipe is a Matroska stream that libavformat reads.
    "$bsacenc" $w.wav -o - -q | cat >$w.stream
    check "probe $w.stream | grep -q '^format=matroska'" "$w: the pipe's stream: $(probe $w.stream)"
    # A transport stream keeps the 1024-sample lead-in and the padding: it
    # is the raw stream's decode.
    "$bsacenc" $w.wav -o $w.bsac --asc-out $w.hex -q
    "$bsacdec" $w.bsac --asc-file $w.hex -o $w.raw.wav -q
    "$bsacenc" $w.wav -o - --format ts -q | "$bsacdec" - -o $w.ts.wav -q && pass || fail "$w: the TS pipe failed"
    same $w.ts.wav $w.raw.wav
    # Raw frames: the configuration file exists before the first frame
    # leaves, so one pipeline needs nothing else.
    rm -f $w.p.hex
    "$bsacenc" $w.wav -o - --asc-out $w.p.hex -q | "$bsacdec" - --asc-file $w.p.hex -o $w.rawpipe.wav -q &&
      pass || fail "$w: the raw pipe with --asc-out failed"
    same $w.rawpipe.wav $w.raw.wav
  done
  # bsacenc's MP4 has its index first and streams; one with the index last
  # is kept in a temporary file and decoded all the same.
  check "[ \"$(dd if=in.m4a bs=1 skip=4 count=4 2>/dev/null)\" = ftyp ] &&
    python3 -c 'import sys; d=open(sys.argv[1],\"rb\").read(); sys.exit(not 0 < d.find(b\"moov\") < d.find(b\"mdat\"))' in.m4a" \
    "in.m4a does not put moov before mdat"
  cat in.m4a | "$bsacdec" - -o fast.wav -q && pass || fail "an index-first M4A on a pipe failed"
  same fast.wav in.ref.wav
  ffmpeg -nostdin -v error -i in.m4a -c copy late.m4a
  check "python3 -c 'import sys; d=open(sys.argv[1],\"rb\").read(); sys.exit(not d.find(b\"mdat\") < d.find(b\"moov\"))' late.m4a" \
    "ffmpeg's remux does not put moov last"
  cat late.m4a | "$bsacdec" - -o late.wav -q && pass || fail "an index-last M4A on a pipe failed"
  same late.wav in.ref.wav
  # A configuration beside a container is refused, by file and by pipe.
  "$bsacenc" in.wav -o in.ts -q
  for f in in.m4a in.stream in.ts; do
    run 1 "$bsacdec" $f --asc "$(asc_of in.hex)" -o x.wav && err_has "which carries its own configuration"
  done
  run 1 sh -c "cat in.ts | '$bsacdec' - --asc-file in.hex -o x.wav" &&
    err_has "standard input: it is a transport stream"
  check "[ ! -e x.wav ]" "a refused run wrote x.wav"
  finish
  ;;

install)
  cmake --install "$build" --prefix "$work/prefix" >install.log || fail "cmake --install: $(cat install.log)"
  for tool in bsacdec bsacenc; do
    check "[ -x prefix/bin/$tool ]" "$tool is not installed in bin/"
    page=prefix/share/man/man1/$tool.1
    check "[ -f $page ]" "$tool.1 is not installed"
    groff -man -Tutf8 -ww -z "$page" >groff.txt 2>&1
    check "[ ! -s groff.txt ] && man -l $page 2>/dev/null | grep -q 'EXIT STATUS'" "$tool.1: $(cat groff.txt)"
  done
  "$kqwav" gen in.wav --seconds 1 --rate 24000 --channels 1
  run 0 env -i prefix/bin/bsacenc in.wav -o in.m4a -q
  run 0 env -i prefix/bin/bsacdec in.m4a -o out.wav
  check "[ \$(samples out.wav 1) -eq 24000 ]" "installed tools: $(samples out.wav 1) samples"
  # make uninstall removes exactly what the install's manifest lists: a file
  # of the reader's own in the prefix stays, and so does anything under
  # another prefix.
  echo mine >prefix/bin/mine
  make -s -C "$src" uninstall BUILD="$build" PREFIX="$work/prefix" >uninstall.log 2>&1 ||
    fail "make uninstall: $(cat uninstall.log)"
  check "[ \"\$(find prefix -type f -o -type l)\" = prefix/bin/mine ]" \
    "make uninstall left: $(find prefix -type f -o -type l | tr '\n' ' ')"
  check "grep -q 'removed .*/prefix/bin/bsacdec' uninstall.log" "make uninstall said: $(cat uninstall.log)"
  finish
  ;;

*)
  echo "unknown suite $suite"
  exit 2
  ;;
esac
