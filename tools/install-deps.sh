#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs the Debian packages the whole project needs (containers through
# libavformat, ffmpeg for the tests, the GStreamer and VLC plugins and their
# tests, clang and valgrind for the sanitizer, fuzz and memory runs, emscripten
# and Chromium for the web page and its tests), but
# only those that are missing. As root, or with sudo, it runs
# `apt-get update` once and `apt-get install -y --no-install-recommends`;
# otherwise it prints the exact command to run and fails.
#
#   tools/install-deps.sh           install what is missing
#   tools/install-deps.sh --check   only say what is missing (exit 1 if any)
#   tools/install-deps.sh --list    print the package list
set -euo pipefail

packages=(
  # the build and the unit tests
  gcc g++ make cmake pkg-config python3 libgtest-dev libbenchmark-dev
  # container input in bsacdec and bsacenc, and the tests' reference muxing
  libavformat-dev libavcodec-dev libavutil-dev ffmpeg
  # bsacenc --resample
  libswresample-dev
  # the GStreamer element and its tests
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  # (tsdemux, which the T-DMB tests check still takes every other MPEG-TS)
  gstreamer1.0-plugins-bad
  # the VLC module and its tests
  libvlccore-dev libvlc-dev vlc-plugin-base
  # sanitizers, fuzzers and memcheck; the format check
  clang libclang-rt-14-dev valgrind clang-format
  # the Python module's tests and the demo's picture of the layers
  python3-numpy python3-av python3-pytest python3-matplotlib
  # the Debian packages (make deb) and their test in a clean system (make test-deb)
  build-essential debhelper dh-python fakeroot lintian debootstrap
  # the web page (emscripten) and its tests (headless Chromium)
  emscripten chromium
)

mode=${1:-install}
case $mode in
  --list) printf '%s\n' "${packages[@]}"; exit 0 ;;
  --check|install) ;;
  *) echo "usage: $0 [--check|--list]" >&2; exit 2 ;;
esac

have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
missing=()
for p in "${packages[@]}"; do have_pkg "$p" || missing+=("$p"); done
[ ${#missing[@]} -eq 0 ] && exit 0

line="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$mode" = --check ]; then
  echo "missing packages: ${missing[*]}"
  exit 1
fi
if ! command -v apt-get >/dev/null 2>&1; then
  echo "install-deps: no apt-get here; install the equivalents of: ${missing[*]}" >&2
  echo "install-deps: or build without them: make demo KQ_MINIMAL=1" >&2
  exit 1
fi
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo=(sudo)
  else
    echo "install-deps: these packages are missing and installing them needs root:" >&2
    if command -v sudo >/dev/null 2>&1; then
      echo "  sudo apt-get update && sudo $line" >&2
    else
      echo "  as root: apt-get update && $line" >&2
    fi
    echo "install-deps: run that, then the make command again (or build without them: KQ_MINIMAL=1)" >&2
    exit 1
  fi
fi
echo "install-deps: installing ${missing[*]}"
"${sudo[@]}" apt-get update -y
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
