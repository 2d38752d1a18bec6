#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# `cmake --install` of the build into a temporary prefix puts the plugins
# where their frameworks look (LIBDIR/gstreamer-1.0, LIBDIR/vlc/plugins/codec),
# they find the library installed next to them (not the build's), and
# GStreamer and VLC, pointed at the prefix, decode with them exactly.
#   install_tests.sh BUILD_DIR SOURCE_DIR LIBDIR VLC_TRANSCODE
set -uo pipefail

suite=install
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
libdir=$3
transcode=$4

# shellcheck source=common.sh
. "$src/tests/plugins/common.sh"
need gst-launch-1.0 gst-inspect-1.0 python3 ldd "$transcode"
export GST_REGISTRY=$work/registry.bin
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_DATA_HOME=$work/data
unset GST_PLUGIN_PATH VLC_PLUGIN_PATH GST_PLUGIN_FEATURE_RANK

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >install.log 2>&1 || { cat install.log; exit 1; }
gst=$prefix/$libdir/gstreamer-1.0/libgstkqbsac.so
vlc=$prefix/$libdir/vlc/plugins/codec/libkqbsac_plugin.so
for f in "$gst" "$vlc"; do
  if [ ! -f "$f" ]; then fail "not installed: ${f#"$prefix"/}"; continue; fi
  lib=$(ldd "$f" | awk '/libkqbsac\.so/ {print $3}')
  [ -n "$lib" ] && lib=$(realpath -m "$lib")
  [ "$lib" = "$(realpath -m "$prefix/$libdir/libkqbsac.so.1")" ] ||
    fail "${f#"$prefix"/} loads the library from '$lib', not from the prefix"
done
[ "$failures" -eq 0 ] || finish

fixture stereo 2 44100 2
GST_PLUGIN_PATH=$prefix/$libdir/gstreamer-1.0 gst-inspect-1.0 kqbsacdec >inspect.txt 2>&1
grep -q "Filename *$gst" inspect.txt || fail "GStreamer does not find the installed element: $(head -3 inspect.txt)"
GST_PLUGIN_PATH=$prefix/$libdir/gstreamer-1.0 timeout 120 gst-launch-1.0 -q filesrc location=stereo.m4a ! \
  decodebin ! audioconvert ! wavenc ! filesink location=gst.wav >gst.log 2>&1 ||
  fail "the installed element: $(cat gst.log)"
$check same "$(m4a_ref stereo)" gst.wav 44100 2 || fail "the installed element's samples"

VLC_PLUGIN_PATH=$prefix/$libdir/vlc/plugins "$transcode" stereo.m4a vlc.wav >vlc.decoders 2>vlc.log ||
  fail "the installed VLC module: $(cat vlc.log)"
grep -qx "decoder kqbsac" vlc.decoders || fail "VLC does not use the installed module: $(cat vlc.decoders)"
$check same stereo.raw vlc.wav 44100 2 || fail "the installed VLC module's samples"
finish
