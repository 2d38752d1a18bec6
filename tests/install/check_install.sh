#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs the build into a temporary prefix and builds the example host
# against the installed library twice: through pkg-config and through the
# CMake package (find_package(kqbsac), target kqbsac::kqbsac). Both hosts
# must run and report the stream they were given.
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

# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror -pedantic "${extra[@]}" "$src/examples/host_info.c" \
  $(pkg-config --cflags --libs kqbsac) -o "$tmp/host_info"
out=$(LD_LIBRARY_PATH=$libdir "$tmp/host_info")
echo "$out"
grep -q '^sampling rate *44100 Hz$' <<<"$out"
grep -q '^channels *2$' <<<"$out"

mkdir "$tmp/consumer"
cat > "$tmp/consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(consumer C)
find_package(kqbsac 1 REQUIRED)
add_executable(host_info "$src/examples/host_info.c")
target_link_libraries(host_info PRIVATE kqbsac::kqbsac)
CMAKE
cmake -S "$tmp/consumer" -B "$tmp/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="${extra[*]}" >/dev/null
cmake --build "$tmp/consumer/build" >/dev/null
out=$("$tmp/consumer/build/host_info" B188)  # ER BSAC, 48000 Hz, mono
echo "$out"
grep -q '^sampling rate *48000 Hz$' <<<"$out"
grep -q '^channels *1$' <<<"$out"
