#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs the build into a temporary prefix and builds the example hosts
# (examples/host_info.c and examples/decode_raw.c) against the installed
# library twice: through pkg-config and through the CMake package
# (find_package(kqbsac), target kqbsac::kqbsac). host_info must report the
# stream it was given, decode_raw must decode a stream the encoder makes to
# the same WAV both ways, and the installed Python module to the same PCM.
# The licence and the documents are installed too.
# Arguments: build dir, source dir, C compiler, then extra compiler flags
# (the sanitizer flags of a sanitizer build).
set -euo pipefail
build=$1
src=$2
cc=$3
shift 3
extra=("$@")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

pc=$(find "$prefix" -name kqbsac.pc)
[ -n "$pc" ] || { echo "no kqbsac.pc installed" >&2; exit 1; }
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir kqbsac)
case "$libdir" in
  "$prefix"/*) ;;
  *) echo "pkg-config names a library directory outside the prefix: $libdir" >&2; exit 1 ;;
esac
readelf -d "$libdir/libkqbsac.so" | grep -q 'SONAME.*\[libkqbsac\.so\.1\]' || {
  echo "installed library lacks the versioned SONAME" >&2; exit 1; }
for doc in LICENSE NEWS.md README.md; do
  cmp -s "$prefix/share/doc/kqbsac/$doc" "$src/$doc" || {
    echo "share/doc/kqbsac/$doc is not installed" >&2; exit 1; }
done

# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror -pedantic "${extra[@]}" "$src/examples/host_info.c" \
  $(pkg-config --cflags --libs kqbsac) -o "$tmp/host_info"
out=$(LD_LIBRARY_PATH=$libdir "$tmp/host_info")
echo "$out"
grep -q '^sampling rate *44100 Hz$' <<<"$out"
grep -q '^channels *2$' <<<"$out"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror -pedantic "${extra[@]}" "$src/examples/decode_raw.c" \
  $(pkg-config --cflags --libs kqbsac) -o "$tmp/decode_raw"
"$build/kqwav" gen "$tmp/in.wav" --seconds 1 --rate 22050 --channels 2
"$build/bsacenc" "$tmp/in.wav" -o "$tmp/in.bsac" --rate 32 --asc-out "$tmp/in.asc" >/dev/null
LD_LIBRARY_PATH=$libdir "$tmp/decode_raw" "$tmp/in.bsac" "$tmp/in.asc" "$tmp/pc.wav"
# host_info takes the configuration as the tools print it (0x) or bare.
asc=$(tr -d ' \n' <"$tmp/in.asc")
for given in "0x$asc" "$asc"; do
  LD_LIBRARY_PATH=$libdir "$tmp/host_info" "$given" | grep -q '^sampling rate *22050 Hz$' ||
    { echo "host_info $given does not read the configuration" >&2; exit 1; }
done
[ "$(wc -c <"$tmp/pc.wav")" -gt 44 ] || { echo "decode_raw wrote no PCM" >&2; exit 1; }

mkdir "$tmp/consumer"
cat > "$tmp/consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(consumer C)
find_package(kqbsac 1 REQUIRED)
foreach(example host_info decode_raw)
  add_executable(\${example} "$src/examples/\${example}.c")
  target_link_libraries(\${example} PRIVATE kqbsac::kqbsac)
endforeach()
CMAKE
cmake -S "$tmp/consumer" -B "$tmp/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="${extra[*]}" >/dev/null
cmake --build "$tmp/consumer/build" >/dev/null
out=$("$tmp/consumer/build/host_info" B188)  # ER BSAC, 48000 Hz, mono
echo "$out"
grep -q '^sampling rate *48000 Hz$' <<<"$out"
grep -q '^channels *1$' <<<"$out"
"$tmp/consumer/build/decode_raw" "$tmp/in.bsac" "$tmp/in.asc" "$tmp/cm.wav"
cmp "$tmp/pc.wav" "$tmp/cm.wav"

# The installed Python module finds the installed library through the
# loader alone and decodes as decode_raw does. (Not in a sanitizer build:
# the interpreter cannot load the instrumented library.)
module=$(find "$prefix" -type d -name kqbsac -path '*dist-packages*')
[ -f "$module/__init__.py" ] || { echo "the Python module is not installed" >&2; exit 1; }
if [ ${#extra[@]} -eq 0 ] && /usr/bin/python3 -c "import numpy" 2>/dev/null; then
  env -u KQBSAC_LIBRARY LD_LIBRARY_PATH="$libdir" PYTHONPATH="$(dirname "$module")" \
    PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 - "$tmp" <<'PY'
import sys, wave
import numpy as np
import kqbsac
tmp = sys.argv[1]
assert kqbsac.__file__.startswith(tmp), kqbsac.__file__
pcm, rate = kqbsac.decode_file(f"{tmp}/in.bsac", asc=f"{tmp}/in.asc")
with wave.open(f"{tmp}/pc.wav") as w:
    ref = np.frombuffer(w.readframes(w.getnframes()), np.int16).reshape(-1, 2)
assert rate == 22050 and np.array_equal(pcm, ref), (rate, pcm.shape, ref.shape)
print("the installed Python module decodes as decode_raw")
PY
else
  echo "the installed Python module: not run (sanitizer build, or no numpy)"
fi
