#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# End-to-end tests of bsacdec through the built programs.
#   bsacdec_e2e.sh SUITE BUILD_DIR SOURCE_DIR
# Suites:
#   errors      error paths: messages on standard error and exit statuses
#   raw         raw frame streams of the conformance vectors: WAV header,
#               sizes, raw output, --rate, --info, bad and truncated frames
#   pipe        standard input and standard output, streaming WAV header
#   containers  bsacenc writes M4A and a raw stream; ffprobe checks the M4A;
#               ffmpeg -c copy remuxes it to MP4 and Matroska; every one
#               decodes to the same PCM as the raw stream
# Exits 77 (a skip) when the vectors it needs are missing. A missing program
# is a failure: ctest registers a suite only in a build that has what it
# needs. KQ_LIBAV=1 says that the build has container input (the part LIBAV).
set -uo pipefail
e2e_name=bsacdec_e2e
# shellcheck source=e2e_common.sh
. "$(dirname "$0")/e2e_common.sh"
vectors=${KQ_VECTOR_DIR:-$src/../shared/vectors}
skip() { echo "SKIP: $*"; exit 77; }
lack() {
  echo "FAIL: $* (see tools/install-deps.sh)"
  exit 1
}
need() { for p in "$@"; do [ -x "$p" ] || command -v "$p" >/dev/null 2>&1 || lack "$p is missing"; done; }

# run CODE STDERR_LINE CMD...: CMD exits with CODE and writes exactly
# STDERR_LINE (one line) to standard error; "-" skips the text check.
run() {
  local want=$1 line=$2
  shift 2
  "$@" >"$work/out.txt" 2>"$work/err.txt"
  local got=$?
  if [ "$got" -ne "$want" ]; then
    fail "$* exited $got, not $want; stderr: $(cat "$work/err.txt")"
    return 1
  fi
  if [ "$line" != "-" ] && [ "$(cat "$work/err.txt")" != "$line" ]; then
    fail "$*: stderr was '$(cat "$work/err.txt")', not '$line'"
    return 1
  fi
  pass
}

# Little-endian fields of a file, read byte by byte.
u16() { od -An -v -tu1 -j "$2" -N 2 "$1" | awk '{print $1 + 256 * $2}'; }
u32() { od -An -v -tu1 -j "$2" -N 4 "$1" | awk '{printf "%.0f\n", $1 + 256 * ($2 + 256 * ($3 + 256 * $4))}'; }
tag() { dd if="$1" bs=1 skip="$2" count=4 2>/dev/null; }

# check_wav FILE RATE CHANNELS DATA_BYTES: every header field; DATA_BYTES
# "stream" expects the 0xFFFFFFFF sizes of a pipe.
check_wav() {
  local f=$1 rate=$2 ch=$3 data=$4 riff
  if [ "$data" = stream ]; then riff=4294967295; data=4294967295; else riff=$((data + 36)); fi
  local got
  got="$(tag "$f" 0) $(u32 "$f" 4) $(tag "$f" 8) $(tag "$f" 12) $(u32 "$f" 16) $(u16 "$f" 20)"
  got="$got $(u16 "$f" 22) $(u32 "$f" 24) $(u32 "$f" 28) $(u16 "$f" 32) $(u16 "$f" 34)"
  got="$got $(tag "$f" 36) $(u32 "$f" 40)"
  local want="RIFF $riff WAVE fmt  16 1 $ch $rate $((rate * ch * 2)) $((ch * 2)) 16 data $data"
  if [ "$got" != "$want" ]; then fail "$f header: '$got', want '$want'"; return 1; fi
  pass
}

# same A B: the two files are byte for byte equal.
same() {
  if cmp -s "$1" "$2"; then pass; else fail "$1 and $2 differ"; fi
}

# data_of WAV OUT: the PCM after the 44-byte header.
data_of() { tail -c +45 "$1" >"$2"; }

json_num() { sed -n "s/.*\"$2\": *\([0-9]*\).*/\1/p" "$1" | head -n1; }

# Walks the 11-bit frame_length fields: prints the byte offset of frame K.
frame_offset() {
  local f=$1 k=$2 off=0 i len
  for ((i = 0; i < k; i++)); do
    len=$(od -An -v -tu1 -j "$off" -N 2 "$f" | awk '{print $1 * 8 + int($2 / 32)}')
    off=$((off + len))
  done
  echo "$off"
}

# put_byte FILE OFFSET VALUE
put_byte() { printf "$(printf '\\%03o' "$3")" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null; }
get_byte() { od -An -v -tu1 -j "$2" -N 1 "$1" | tr -d ' '; }

need "$bsacdec"
containers_built=0
"$bsacdec" --version | grep -q libavformat && containers_built=1
no_support="container input needs libavformat, and this bsacdec was built without it: install libavformat-dev, libavcodec-dev and libavutil-dev (found through pkg-config) and rebuild, or decode a raw frame stream with --asc"

case $suite in
errors)
  run 1 "bsacdec: no input file (see bsacdec --help)" "$bsacdec"
  run 1 "bsacdec: --rate wants a whole number of kbit/s per channel from 16 to 64, not '80' (see bsacdec --help)" \
    "$bsacdec" in.m4a --rate 80 -o x.wav
  run 0 "" "$bsacdec" --help
  grep -q "^Exit status" out.txt && pass || fail "--help lists no exit statuses"
  run 2 "bsacdec: missing.m4a: cannot open: No such file or directory" "$bsacdec" missing.m4a -o x.wav
  [ -e x.wav ] && fail "an output file was made for a missing input" || pass
  mkdir adir
  run 2 "bsacdec: adir: cannot open: it is a directory" "$bsacdec" adir --info
  head -c 6000 /dev/zero | tr '\0' 'k' >junk.m4a
  if [ $containers_built = 1 ]; then
    run 2 "bsacdec: junk.m4a: cannot read it as a container (Invalid data found when processing input); if it is a raw frame stream, give its configuration with --asc" \
      "$bsacdec" junk.m4a -o x.wav
  else
    run 2 "bsacdec: junk.m4a: $no_support" "$bsacdec" junk.m4a -o x.wav
  fi
  # A raw stream whose configuration is AAC LC, or a reserved sampling rate.
  run 3 "bsacdec: junk.m4a: not an ER BSAC stream: the configuration announces AAC LC (object type 2) (KQ_BSAC_ERR_OBJECT_TYPE)" \
    "$bsacdec" junk.m4a --asc 0x1210 -o x.wav
  run 4 "bsacdec: junk.m4a: the decoder refused the stream's configuration (KQ_BSAC_ERR_CONFIG)" \
    "$bsacdec" junk.m4a --asc 0xB680 -o x.wav
  run 6 "bsacdec: $work/none/x.wav: cannot write: No such file or directory" \
    "$bsacdec" junk.m4a --asc 0xb210 -o "$work/none/x.wav"
  # An AAC LC file made by ffmpeg's own encoder is refused, by itself and
  # when named with --stream.
  # They need container input and ffmpeg, which the part LIBAV brings.
  if [ "${KQ_LIBAV:-0}" != 1 ]; then
    [ $containers_built = 0 ] || fail "bsacdec reads containers in a build without the part LIBAV"
    echo "note: a build without the part LIBAV; the AAC LC cases are not part of it"
  elif [ $containers_built = 0 ]; then
    fail "bsacdec was built without libavformat"
  elif command -v ffmpeg >/dev/null; then
    ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:duration=1" -ac 2 -c:a aac aac.m4a ||
      fail "ffmpeg could not write an AAC LC file"
    run 3 "bsacdec: aac.m4a: no ER BSAC audio stream (stream 0: AAC LC (object type 2)) (KQ_BSAC_ERR_OBJECT_TYPE)" \
      "$bsacdec" aac.m4a -o x.wav
    run 3 "bsacdec: aac.m4a: not an ER BSAC stream: stream 0: AAC LC (object type 2) (KQ_BSAC_ERR_OBJECT_TYPE)" \
      "$bsacdec" aac.m4a --stream 0 --info
    run 1 "bsacdec: aac.m4a: there is no stream 4 (the input has 1)" "$bsacdec" aac.m4a --stream 4 --info
    [ -e x.wav ] && fail "an output file was made for a refused input" || pass
  else
    fail "ffmpeg is missing"
  fi
  finish
  ;;

raw)
  [ -d "$vectors" ] || skip "the test vectors folder $vectors is missing"
  # libavformat is loaded only for containers: raw streams run without it.
  if command -v ldd >/dev/null 2>&1; then
    ldd "$bsacdec" | grep -q 'libav' && fail "bsacdec links libav*: $(ldd "$bsacdec" | grep libav)" || pass
  fi
  for dir in "$vectors"/*/; do
    name=$(basename "$dir")
    rate=$(json_num "$dir/info.json" sampling_rate)
    ch=$(json_num "$dir/info.json" channels)
    frames=$(json_num "$dir/info.json" frames)
    bytes=$((frames * 1024 * ch * 2))
    asc=$(tr -d ' \n' <"$dir/asc.hex")

    run 0 "" "$bsacdec" "$dir/stream.bsac" --asc-file "$dir/asc.hex" -o "$name.wav" || continue
    [ "$(size_of "$name.wav")" -eq $((bytes + 44)) ] && pass || fail "$name.wav: $(size_of "$name.wav") bytes"
    check_wav "$name.wav" "$rate" "$ch" "$bytes"
    run 0 "" "$bsacdec" "$dir/stream.bsac" --asc "0x$asc" -o "$name.pcm"
    data_of "$name.wav" "$name.data"
    same "$name.pcm" "$name.data"

    # Frames cut to two thirds still decode, one by one.
    run 0 "" "$bsacdec" "$dir/stream_cut.bsac" --asc "$asc" -o "$name.cut.wav"
    check_wav "$name.cut.wav" "$rate" "$ch" "$bytes"
    # Lowest and highest rate: every frame still gives PCM.
    for r in 16 64; do
      run 0 "" "$bsacdec" "$dir/stream.bsac" --asc "$asc" --rate "$r" -o "$name.$r.wav"
      check_wav "$name.$r.wav" "$rate" "$ch" "$bytes"
    done
    same "$name.64.wav" "$name.wav"

    run 0 "" "$bsacdec" "$dir/stream.bsac" --asc "$asc" --json
    for want in "\"sampling_rate\": $rate" "\"channels\": $ch" "\"frames\": $frames" \
      "\"object_type\": 22" "\"audio_specific_config\": \"0x$asc\"" "\"container\": \"raw\""; do
      grep -qF "$want" out.txt && pass || fail "$name --json lacks $want: $(cat out.txt)"
    done
    run 0 "" "$bsacdec" "$dir/stream.bsac" --asc "$asc" --info
    grep -q "^sampling rate: *$rate Hz$" out.txt && grep -q "^channels: *$ch$" out.txt &&
      grep -q "^frames: *$frames$" out.txt && pass || fail "$name --info: $(cat out.txt)"

    # A frame in the middle with a header the decoder must refuse (a long
    # window with max_sfb 63): it is left out, the others are decoded.
    cp "$dir/stream.bsac" bad.bsac
    off=$(frame_offset bad.bsac 5)
    if [ "$ch" -eq 1 ]; then ws_bit=53; else ws_bit=76; fi
    b=$((off + ws_bit / 8))
    put_byte bad.bsac "$b" $(($(get_byte bad.bsac "$b") & ~(0xC0 >> (ws_bit % 8)) & 255))
    sfb_bit=$((ws_bit + 3))
    b=$((off + sfb_bit / 8))
    v=$(( ($(get_byte bad.bsac "$b") << 8) | $(get_byte bad.bsac $((b + 1))) ))
    v=$((v | (0xFC00 >> (sfb_bit % 8))))
    put_byte bad.bsac "$b" $((v >> 8))
    put_byte bad.bsac $((b + 1)) $((v & 255))
    # Concealed: the refused frame still takes its 1024 samples, what
    # comes before is exact, and what comes after is what the library
    # delivers (the same as when the frame is left out, one frame later).
    run 5 "bsacdec: bad.bsac: 1 of $frames frames could not be decoded and was concealed (first: frame 6; 1 KQ_BSAC_ERR_FRAME)" \
      "$bsacdec" bad.bsac --asc "$asc" -o bad.wav
    check_wav bad.wav "$rate" "$ch" "$bytes"
    run 5 "bsacdec: bad.bsac: 1 of $frames frames could not be decoded and was left out (first: frame 6; 1 KQ_BSAC_ERR_FRAME)" \
      "$bsacdec" bad.bsac --asc "$asc" -o bad_dropped.wav --no-conceal
    check_wav bad_dropped.wav "$rate" "$ch" $((bytes - 1024 * ch * 2))
    fb=$((1024 * ch * 2))
    cmp -s <(head -c $((44 + 5 * fb)) bad.wav | tail -c +45) <(head -c $((5 * fb)) "$name.data") && pass ||
      fail "$name: the frames before the concealed one changed"
    cmp -s <(tail -c +$((45 + 6 * fb)) bad.wav) <(tail -c +$((45 + 5 * fb)) bad_dropped.wav) && pass ||
      fail "$name: the frames after the concealed one moved or changed"

    # The last frame cut off in the middle: concealed, the rest exact.
    head -c $(($(size_of "$dir/stream.bsac") - 20)) "$dir/stream.bsac" >trunc.bsac
    run 5 "bsacdec: trunc.bsac: 1 of $frames frames could not be decoded and was concealed (first: frame $frames; 1 KQ_BSAC_ERR_INCOMPLETE)" \
      "$bsacdec" trunc.bsac --asc "$asc" -o trunc.wav
    check_wav trunc.wav "$rate" "$ch" "$bytes"
    cmp -s <(tail -c +45 trunc.wav | head -c $((bytes - fb))) <(head -c $((bytes - fb)) "$name.data") && pass ||
      fail "$name: the frames before the cut decode differently"
  done
  finish
  ;;

pipe)
  [ -d "$vectors" ] || skip "the test vectors folder $vectors is missing"
  dir=$vectors/stereo44_ms
  [ -d "$dir" ] || skip "vector stereo44_ms is missing"
  asc=$(tr -d ' \n' <"$dir/asc.hex")
  bytes=$((24 * 1024 * 2 * 2))
  run 0 "" "$bsacdec" "$dir/stream.bsac" --asc "$asc" -o file.wav
  data_of file.wav file.data
  # A pipe gets the streaming header, then the same samples.
  "$bsacdec" "$dir/stream.bsac" --asc "$asc" -o - | cat >pipe.wav && pass || fail "decoding to a pipe failed"
  check_wav pipe.wav 44100 2 stream
  data_of pipe.wav pipe.data
  same pipe.data file.data
  "$bsacdec" "$dir/stream.bsac" --asc "$asc" -o - --raw | cat >pipe.raw && pass || fail "raw to a pipe failed"
  same pipe.raw file.data
  # Standard output redirected to a file is patched like a named file.
  "$bsacdec" "$dir/stream.bsac" --asc "$asc" -o - >redirect.wav && pass || fail "redirected output failed"
  same redirect.wav file.wav
  # Standard input.
  cat "$dir/stream.bsac" | "$bsacdec" - --asc "$asc" -o stdin.wav && pass || fail "standard input failed"
  same stdin.wav file.wav
  # A closed pipe ends the program without a hang.
  "$bsacdec" "$dir/stream.bsac" --asc "$asc" -o - | head -c 100 >/dev/null
  pass
  finish
  ;;

containers)
  need "$bsacenc" "$kqwav" ffmpeg ffprobe
  [ $containers_built = 1 ] || lack "bsacdec was built without libavformat"
  "$kqwav" gen in.wav --seconds 3 --rate 44100 --channels 2 || fail "kqwav gen failed"
  "$bsacenc" in.wav -o a.m4a --rate 48 || { fail "bsacenc could not write an M4A"; finish; }
  "$bsacenc" in.wav -o a.bsac --rate 48 --asc-out a.hex || { fail "bsacenc could not write a raw stream"; finish; }
  asc=$(tr -d ' \n' <a.hex | sed 's/^0[xX]//' | tr 'A-F' 'a-f')

  # ffprobe sees one audio stream at the right rate and channel count, with
  # the AudioSpecificConfig as its extradata. ffprobe 5.x gives up on its
  # stream sections when libavcodec's AAC decoder refuses object type 22;
  # then its stream summary tells rate and channels, and ffmpeg's dump_extra
  # filter puts the extradata it read in front of the first packet.
  if ffprobe -v error -show_streams -show_data a.m4a >probe.txt 2>/dev/null; then
    grep -qx "codec_type=audio" probe.txt && grep -qx "sample_rate=44100" probe.txt &&
      grep -qx "channels=2" probe.txt && pass || fail "ffprobe: $(cat probe.txt)"
    extradata=$(sed -n '/^extradata=$/,/^$/p' probe.txt |
      sed -n 's/^[0-9a-f]\{8\}: \(.\{39\}\).*/\1/p' | tr -d ' \n')
  else
    ffprobe -hide_banner a.m4a >probe.txt 2>&1
    [ "$(grep -c "Stream #0:[0-9].*: Audio: " probe.txt)" -eq 1 ] &&
      grep -q "Stream #0:0.*: Audio: aac (mp4a .*, 44100 Hz, 2 channels" probe.txt && pass ||
      fail "ffprobe: $(cat probe.txt)"
    n=$(( ${#asc} / 2 ))
    extradata=$(ffmpeg -nostdin -v error -i a.m4a -map 0:a -c copy -bsf:a dump_extra=freq=all -frames:a 1 -f data - |
      head -c "$n" | od -An -v -tx1 | tr -d ' \n')
  fi
  [ "$extradata" = "$asc" ] && pass || fail "extradata '$extradata', configuration '$asc'"

  run 0 "" "$bsacdec" a.bsac --asc-file a.hex -o raw.wav
  frames=$(( ($(size_of raw.wav) - 44) / 4096 ))
  check_wav raw.wav 44100 2 $((frames * 4096))
  # The M4A's edit gives back the input's 132300 samples: the raw stream's
  # from sample 1024 on; --no-trim keeps every decoded sample.
  head -c $((44 + 1024 * 4 + 132300 * 4)) raw.wav | tail -c +$((45 + 1024 * 4)) >trimmed.data
  run 0 "" "$bsacdec" a.m4a -o m4a.wav
  check_wav m4a.wav 44100 2 $((132300 * 4))
  data_of m4a.wav m4a.data && same m4a.data trimmed.data
  run 0 "" "$bsacdec" a.m4a -o m4a_all.wav --no-trim && same m4a_all.wav raw.wav
  ffmpeg -nostdin -v error -i a.m4a -c copy b.mp4 && pass || fail "ffmpeg -c copy to MP4 failed"
  run 0 "" "$bsacdec" b.mp4 -o mp4.wav && data_of mp4.wav mp4.data && same mp4.data trimmed.data
  if ffmpeg -nostdin -v error -i a.m4a -c copy c.mkv 2>mkv.err; then
    # Matroska keeps no delay for this codec: every decoded sample stays.
    run 0 "" "$bsacdec" c.mkv -o mkv.wav && same mkv.wav raw.wav
    # Matroska has no packet count: a cut file is found short by its duration.
    head -c $(($(size_of c.mkv) * 2 / 3)) c.mkv >cut.mkv
    run 5 - "$bsacdec" cut.mkv -o cutmkv.wav
    grep -q "^bsacdec: cut.mkv: the input ends early: [0-9]* of $frames access units could be read$" err.txt &&
      pass || fail "cut.mkv: $(cat err.txt)"
  else
    fail "this ffmpeg does not remux the stream into Matroska: $(cat mkv.err)"
  fi
  # A container with an AAC LC stream first: the ER BSAC one is found.
  ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=440:duration=3" -i a.m4a -map 0:a -map 1:a \
    -c:a:0 aac -c:a:1 copy -ac:a:0 2 two.mp4 && pass || fail "ffmpeg could not write two.mp4"
  run 0 "" "$bsacdec" two.mp4 -o two.wav && data_of two.wav two.data && same two.data trimmed.data
  run 0 "" "$bsacdec" two.mp4 --json
  grep -qF '"stream": 1' out.txt && pass || fail "two.mp4: $(cat out.txt)"

  # A lower rate decodes the same from every container, and differs from
  # the full rate.
  run 0 "" "$bsacdec" a.bsac --asc-file a.hex --rate 24 -o raw24.wav
  run 0 "" "$bsacdec" a.m4a --rate 24 --no-trim -o m4a24.wav && same m4a24.wav raw24.wav
  cmp -s raw24.wav raw.wav && fail "--rate 24 decodes as the full rate" || pass

  run 0 "" "$bsacdec" a.m4a --json
  for want in '"sampling_rate": 44100' '"channels": 2' "\"frames\": $frames" \
    "\"audio_specific_config\": \"0x$asc\"" '"top_layer": 32'; do
    grep -qF "$want" out.txt && pass || fail "a.m4a --json lacks $want: $(cat out.txt)"
  done

  # The progress bar: on a terminal for an input of more than five seconds,
  # not with --quiet (the runs above, on a file, wrote nothing to standard
  # error).
  if command -v script >/dev/null; then
    "$kqwav" gen long.wav --seconds 7 --rate 22050 --channels 1 || fail "kqwav gen failed"
    "$bsacenc" long.wav -o long.m4a --rate 32 2>/dev/null || fail "bsacenc could not write long.m4a"
    script -qec "$bsacdec long.m4a -o long_tty.wav" /dev/null </dev/null >tty.txt 2>&1
    grep -aq "\] 100%  [0-9.]*x" tty.txt && pass || fail "no progress bar on a terminal: $(cat -v tty.txt)"
    script -qec "$bsacdec long.m4a -o long_quiet.wav --quiet" /dev/null </dev/null >tty.txt 2>&1
    grep -aq "%" tty.txt && fail "a progress bar despite --quiet: $(cat -v tty.txt)" || pass
    script -qec "$bsacdec a.m4a -o short_tty.wav" /dev/null </dev/null >tty.txt 2>&1
    grep -aq "%" tty.txt && fail "a progress bar for a 3-second input: $(cat -v tty.txt)" || pass
  else
    echo "note: script(1) is missing; the progress bar was not checked"
  fi

  # Truncated files: without the index at the end the file is unreadable;
  # with the index first, the frames that are there decode and the rest is
  # reported missing.
  # (bsacenc puts the index first; ffmpeg's remux puts it last.)
  ffmpeg -nostdin -v error -i a.m4a -c copy late.m4a && pass || fail "remux failed"
  head -c $(($(size_of late.m4a) / 2)) late.m4a >half.m4a
  run 2 - "$bsacdec" half.m4a -o half.wav
  grep -q "^bsacdec: half.m4a: cannot read it as a container" err.txt && pass || fail "half.m4a: $(cat err.txt)"
  head -c $(($(size_of a.m4a) * 2 / 3)) a.m4a >cut.m4a
  run 5 - "$bsacdec" cut.m4a -o cut.wav
  grep -q "^bsacdec: cut.m4a: the input ends early: [0-9]* of $frames access units could be read$" err.txt &&
    pass || fail "cut.m4a: $(cat err.txt)"
  [ "$(size_of cut.wav)" -lt "$(size_of raw.wav)" ] && [ "$(size_of cut.wav)" -gt 44 ] && pass ||
    fail "cut.wav has $(size_of cut.wav) bytes"
  finish
  ;;

*)
  echo "unknown suite $suite"
  exit 2
  ;;
esac
