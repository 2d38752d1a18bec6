#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs the built Debian packages into a clean Debian 12 system made by
# debootstrap (never on this machine itself), uses every one of them as a
# user would, removes them and checks that they left nothing behind.
#   tests/packages/chroot_test.sh DEB_DIR
# The system is made from this machine's own apt sources (the Debian
# entries of /etc/apt), in DEB_DIR/chroot, and deleted at the end.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
debs=$(cd "$1" && pwd)
root=$debs/chroot
suite=bookworm
packages=(libkqbsac1 libkqbsac-dev kqbsac-tools gstreamer1.0-kqbsac vlc-plugin-kqbsac python3-kqbsac)
# What the checks themselves use: the frameworks' command-line hosts and
# their demuxers, libvlc's headers for the transcoding host, a C compiler.
tools=(gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good vlc-plugin-base
       libvlc-bin libvlc-dev gcc libc6-dev pkg-config)
start=$(date +%s)
say() { echo "chroot-test [$(($(date +%s) - start)) s]: $*"; }

[ "$(id -u)" -eq 0 ] || { echo "chroot-test: debootstrap and chroot need root" >&2; exit 1; }
for p in "${packages[@]}"; do
  ls "$debs/${p}"_*.deb >/dev/null 2>&1 || { echo "chroot-test: $debs has no $p package" >&2; exit 1; }
done

# The Debian entries of this machine's apt sources, as one-line entries:
# "deb URI SUITE COMPONENT..." for the suites of Debian 12.
apt_sources() {
  {
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      awk '$1 == "deb" { sub(/\[[^]]*\] */, ""); print }'
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk 'function flush() { if (types ~ /(^| )deb( |$)/) { n = split(uris, u, " "); m = split(suites, s, " ");
             for (i = 1; i <= n; i++) for (j = 1; j <= m; j++) print "deb " u[i] " " s[j] " " comps }
             types = uris = suites = comps = "" }
           /^[[:space:]]*$/ { flush(); next }
           /^Types:/ { types = $0; sub(/^Types:[[:space:]]*/, "", types) }
           /^URIs:/ { uris = $0; sub(/^URIs:[[:space:]]*/, "", uris) }
           /^Suites:/ { suites = $0; sub(/^Suites:[[:space:]]*/, "", suites) }
           /^Components:/ { comps = $0; sub(/^Components:[[:space:]]*/, "", comps) }
           END { flush() }' "$f"
    done
  } | awk -v s="$suite" '$3 == s || index($3, s "-") == 1'
}
sources=$(apt_sources)
mirror=$(echo "$sources" | awk -v s="$suite" '$3 == s { print $2; exit }')
[ -n "$mirror" ] || { echo "chroot-test: no Debian $suite entry in /etc/apt" >&2; exit 1; }

cleanup() {
  if mountpoint -q "$root/proc" 2>/dev/null; then umount "$root/proc"; fi
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
cleanup

# VLC's plugin packages carry no maintainer scripts: libvlc-bin's trigger on
# the plugin folder refreshes VLC's plugin cache.
scripts=$(dpkg-deb --ctrl-tarfile "$debs"/vlc-plugin-kqbsac_*.deb | tar -t | grep -v -e '^\./$' \
  -e '^\./control$' -e '^\./md5sums$' || true)
[ -z "$scripts" ] || { echo "FAIL: vlc-plugin-kqbsac has maintainer scripts: $scripts"; exit 1; }

say "debootstrap $suite (minbase)"
debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$debs/debootstrap.log" 2>&1 ||
  { tail -20 "$debs/debootstrap.log"; exit 1; }
echo "$sources" >"$root/etc/apt/sources.list"
mount -t proc proc "$root/proc"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@"; }
apt_quiet() { in_root apt-get -y -q --no-install-recommends "$@" >>"$debs/apt.log" 2>&1 ||
  { tail -30 "$debs/apt.log"; exit 1; }; }

say "the checks' own tools"
apt_quiet update
apt_quiet install "${tools[@]}"
# What the system holds before the packages come (files and folders), to
# compare with what it holds after they are gone.
snapshot() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./tmp -o -path ./root -o -path ./var/cache \
     -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./var/log -o -path ./run \) -prune \
     -o -print | sort)
}
snapshot >"$debs/before.txt"

say "installing ${packages[*]}"
mkdir -p "$root/tmp/debs" "$root/tmp/check"
files=()
for p in "${packages[@]}"; do
  cp "$debs/${p}"_*.deb "$root/tmp/debs/"
  files+=("/tmp/debs/$(basename "$debs/${p}"_*.deb)")
done
apt_quiet install "${files[@]}"
cp "$src/examples/decode_raw.c" "$src/tests/plugins/vlc_transcode.c" "$root/tmp/check/"
cp "$src/tests/packages/in_chroot.sh" "$root/tmp/check/"

snapshot >"$debs/during.txt"
grep -qx ./usr/bin/bsacdec "$debs/during.txt" || { echo "FAIL: the system's file list misses bsacdec"; exit 1; }

say "using them"
in_root bash /tmp/check/in_chroot.sh /tmp/check || { say "FAIL"; exit 1; }

say "removing them"
apt_quiet purge --autoremove "${packages[@]}"
snapshot >"$debs/after.txt"
if ! diff "$debs/before.txt" "$debs/after.txt" >"$debs/left.txt"; then
  echo "FAIL: the system differs after the packages were removed:"; head -40 "$debs/left.txt"
  exit 1
fi
plugins_dat=$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/vlc/plugins/plugins.dat
if grep -aq libkqbsac_plugin "$plugins_dat"; then
  echo "FAIL: VLC's plugin cache still lists the module after removal"; exit 1
fi
say "passed"
