#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The main job on the built-in default: kqwav writes a short music-like
# sample, bsacenc encodes it at 64 kbit/s per channel into an M4A, and
# bsacdec prints the stream information and decodes it at full rate and at
# 48, 32 and 24 kbit/s per channel into WAV files under the build's demo/
# folder; kqwav measures the SNR of each decoding against the sample, and
# build/demo/layers.png pictures the quality at every rate.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=$build/demo
for p in kqwav bsacenc bsacdec; do
  [ -x "$build/$p" ] || { echo "demo: $build/$p was not built" >&2; exit 1; }
done
mkdir -p "$out"

"$build/kqwav" gen "$out/sample.wav" --seconds 8 --rate 44100 --channels 2
# Without noise substitution, so that the SNR shows what each layer adds
# (substituted noise counts as error). An M4A; only a minimal build, whose tools have no container support,
# uses a raw frame stream with its configuration in a file of its own.
if "$build/bsacdec" --version | grep -q "container input: not built in"; then
  echo "demo: minimal build without container support: a raw .bsac stream instead of the M4A"
  stream=$out/sample.bsac
  "$build/bsacenc" "$out/sample.wav" -o "$stream" --rate 64 --no-pns --asc-out "$out/sample.asc"
  decode=("$build/bsacdec" "$stream" --asc-file "$out/sample.asc")
  figure_args=(--asc "$out/sample.asc")
else
  stream=$out/sample.m4a
  figure_args=()
  "$build/bsacenc" "$out/sample.wav" -o "$stream" --rate 64 --no-pns
  decode=("$build/bsacdec" "$stream")
fi

echo "== $stream"
"${decode[@]}" --info
"${decode[@]}" -o "$out/full.wav"
for r in 24 32 48; do "${decode[@]}" --rate $r -o "$out/rate$r.wav"; done
echo "== decoded"
printf '%-24s %-28s SNR %6s dB\n' "full rate (64 kbit/s)" "$out/full.wav" \
  "$("$build/kqwav" snr "$out/sample.wav" "$out/full.wav" 2>/dev/null)"
for r in 48 32 24; do
  printf '%-24s %-28s SNR %6s dB\n' "$r kbit/s per channel" "$out/rate$r.wav" \
    "$("$build/kqwav" snr "$out/sample.wav" "$out/rate$r.wav" 2>/dev/null)"
done

# The picture of the layers: SNR and bandwidth at every rate from 16 to 64
# kbit/s per channel, and spectrograms (tools/layers_figure.py, through the
# Python module and matplotlib).
py=/usr/bin/python3
if "$py" -c "import numpy, matplotlib" 2>/dev/null &&
   { [ ${#figure_args[@]} -gt 0 ] || "$py" -c "import av" 2>/dev/null; }; then
  echo "== the layers"
  KQBSAC_LIBRARY=$build/libkqbsac.so.1 PYTHONPATH=python PYTHONDONTWRITEBYTECODE=1 \
    "$py" tools/layers_figure.py --wav "$out/sample.wav" --stream "$stream" \
    "${figure_args[@]}" --out "$out/layers.png"
else
  echo "demo: no picture of the layers: $py lacks numpy, matplotlib or PyAV" \
    "(Debian: python3-numpy python3-matplotlib python3-av)"
fi
