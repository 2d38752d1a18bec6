#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds the Debian packages from a copy of the tree in OUT/src (the files
# git tracks, and those it would track, or everything but the build folders
# outside a git checkout), so that dpkg-buildpackage writes the .deb files
# into OUT, not beside the checkout; then lintian checks them (no errors).
#   tools/build-deb.sh [OUT]   (default build/deb)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/deb}
jobs=${JOBS:-4}
rm -rf "$out"
mkdir -p "$out/src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xf - -C "$out/src"
else
  tar --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$out/src"
fi
(cd "$out/src" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage -b -uc -us >../build.log 2>&1) || {
  tail -40 "$out/build.log"
  echo "build-deb: dpkg-buildpackage failed; the whole log is $out/build.log" >&2
  exit 1
}
rm -rf "$out/src"
ls -l "$out"/*.deb
lintian --fail-on error --info "$out"/*.changes | tee "$out/lintian.txt"
