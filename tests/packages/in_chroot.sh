#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Run inside the clean system by chroot_test.sh, with the packages
# installed: each part is used as a user would use it, with no *_PATH
# variable pointing anywhere.
#   in_chroot.sh FOLDER   (FOLDER holds decode_raw.c and vlc_transcode.c)
set -uo pipefail
cd "$1"
unset GST_PLUGIN_PATH VLC_PLUGIN_PATH LD_LIBRARY_PATH PYTHONPATH
export HOME=$PWD/home
mkdir -p "$HOME"
failures=0
multiarch=$(gcc -print-multiarch)
libdir=/usr/lib/$multiarch
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

# pcm A.wav B.wav [SKIP_B]: "SAMPLES_A SAMPLES_B SNR" of B (from SKIP_B
# samples on) against A, over their common length.
pcm() {
  python3 - "$@" <<'PY'
import sys, wave
import numpy as np
def read(p):
    with wave.open(p) as w:
        return np.frombuffer(w.readframes(w.getnframes()), np.int16).reshape(-1, w.getnchannels())
a, b = read(sys.argv[1]), read(sys.argv[2])
b = b[int(sys.argv[3]) if len(sys.argv) > 3 else 0:]
n = min(len(a), len(b))
x, y = a[:n].astype(float), b[:n].astype(float)
noise = ((x - y) ** 2).sum()
snr = 10 * np.log10((x ** 2).sum() / noise) if noise else 999.0
print(len(a), len(b), round(snr, 1))
PY
}

# A 3-second chord at 44.1 kHz stereo: a few partials under a decay.
python3 - <<'PY'
import wave
import numpy as np
rate = 44100
t = np.arange(3 * rate) / rate
env = np.exp(-1.5 * (t % 0.75))
left = sum(np.sin(2 * np.pi * f * t) / (k + 1) for k, f in enumerate((220, 277.2, 329.6, 440)))
right = sum(np.sin(2 * np.pi * f * t + k) / (k + 1) for k, f in enumerate((165, 247, 330, 495)))
pcm = (np.stack([left, right], 1) * env[:, None] * 6000).astype(np.int16)
with wave.open("in.wav", "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate); w.writeframes(pcm.tobytes())
PY
samples=$((3 * 44100))

package=$(dpkg-query -W -f='${Version}' kqbsac-tools)
version=$(bsacdec --version 2>&1 | head -1)
case $version in "bsacdec $package "*) ok "bsacdec --version: $version" ;;
  *) fail "bsacdec --version says '$version', the package is $package" ;; esac
bsacenc -q in.wav -o s.m4a && bsacenc -q in.wav -o s.ts && bsacenc -q in.wav -o s.bsac --asc-out s.asc ||
  fail "bsacenc"

bsacdec -q s.m4a -o m4a.wav || fail "bsacdec on an M4A"
read -r n_in n_out snr <<<"$(pcm in.wav m4a.wav)"
[ "$n_out" = "$samples" ] && awk -v s="$snr" 'BEGIN { exit !(s > 15) }' &&
  ok "bsacdec M4A: $n_out samples, SNR $snr dB" || fail "bsacdec M4A: $n_out samples of $n_in, SNR $snr dB"
bsacdec -q s.ts -o ts.wav || fail "bsacdec on a T-DMB transport stream"
read -r n_in n_out snr <<<"$(pcm in.wav ts.wav 1024)"
awk -v s="$snr" 'BEGIN { exit !(s > 15) }' && [ "$n_out" -ge "$samples" ] &&
  ok "bsacdec TS: SNR $snr dB" || fail "bsacdec TS: $n_out samples, SNR $snr dB"

# GStreamer finds the element in its own folder (which it names through
# /lib on a merged-/usr system).
gst-inspect-1.0 kqbsacdec >inspect.txt 2>&1
grep -Eq "Filename +(/usr)?/lib/$multiarch/gstreamer-1.0/libgstkqbsac.so$" inspect.txt &&
  ok "gst-inspect-1.0 kqbsacdec" || fail "gst-inspect-1.0 kqbsacdec: $(grep -m1 -e Filename -e rror inspect.txt)"
# decodebin plays the M4A (through qtdemux, which starts one sample early)
# and the T-DMB transport stream (through the plugin's own demuxer, which
# keeps the 1024-sample lead-in).
for kind in m4a ts; do
  timeout 120 gst-launch-1.0 -q filesrc location=s.$kind ! decodebin ! audioconvert ! wavenc ! \
    filesink location=gst-$kind.wav >gst.log 2>&1 || fail "decodebin on the $kind: $(cat gst.log)"
  skip=1
  [ $kind = ts ] && skip=1024
  read -r n_in n_out snr <<<"$(pcm in.wav gst-$kind.wav $skip)"
  [ "$n_out" -gt $((samples - 2048)) ] && awk -v s="$snr" 'BEGIN { exit !(s > 15) }' &&
    ok "decodebin on the $kind: $n_out samples" || fail "decodebin on the $kind: $n_out samples, SNR $snr dB"
done

# VLC's plugin cache, refreshed by libvlc-bin's trigger, lists the module,
# and libvlc uses it.
grep -aq libkqbsac_plugin.so "$libdir/vlc/plugins/plugins.dat" &&
  ok "plugins.dat lists the module" || fail "plugins.dat does not list libkqbsac_plugin.so"
gcc -std=c99 -O1 vlc_transcode.c -o vlc_transcode $(pkg-config --cflags --libs libvlc) ||
  fail "building the libvlc host"
timeout 120 ./vlc_transcode s.m4a vlc.wav >vlc.decoders 2>vlc.log || fail "libvlc: $(tail -5 vlc.log)"
read -r n_in n_out snr <<<"$(pcm in.wav vlc.wav 1024)"
grep -qx "decoder kqbsac" vlc.decoders && [ "$n_out" -gt $((samples - 2048)) ] &&
  ok "libvlc transcode: $(tr '\n' ' ' <vlc.decoders)" || fail "libvlc transcode: $(cat vlc.decoders), $n_out samples"

# A host built against the development package.
flags=$(pkg-config --cflags --libs kqbsac) && ok "pkg-config: $flags" || fail "pkg-config --cflags --libs kqbsac"
gcc -std=c99 -Wall -Werror decode_raw.c -o decode_raw $flags || fail "building decode_raw.c"
./decode_raw s.bsac s.asc raw.wav || fail "decode_raw"
bsacdec -q s.bsac --asc-file s.asc -o ref.wav || fail "bsacdec on the raw stream"
read -r n_ref n_raw snr <<<"$(pcm ref.wav raw.wav)"
[ "$n_ref" = "$n_raw" ] && [ "$snr" = 999.0 ] && ok "decode_raw: the PCM of bsacdec" ||
  fail "decode_raw: $n_raw samples of $n_ref, SNR $snr dB against bsacdec"

# The Python module, over the installed library.
python3 -c "import kqbsac" && ok "import kqbsac" || fail "import kqbsac"
python3 - <<'PY' && ok "kqbsac.decode_file: the PCM of bsacdec" || fail "kqbsac.decode_file"
import wave
import numpy as np
import kqbsac
pcm, rate = kqbsac.decode_file("s.bsac", asc="s.asc")
with wave.open("ref.wav") as w:
    ref = np.frombuffer(w.readframes(w.getnframes()), np.int16).reshape(-1, 2)
assert rate == 44100 and np.array_equal(pcm, ref), (pcm.shape, ref.shape)
PY

echo "in the clean system: $failures failed"
[ "$failures" -eq 0 ]
