#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""SHA-256 digests of the PCM that bsacdec produces for a set of streams.

Run it before and after a change to the decoder and compare the output:
any difference in any stream shows up as a different line. The streams are
written by bsacenc from kqwav's test signal in every coding situation the
writer offers (rates, mono and stereo, long and short windows, M/S,
intensity, noise substitution, sba_mode 1), each also decoded at a lower
target rate; the conformance vectors are added when their folder is given.

Usage: pcm_digest.py [--build DIR] [--vectors DIR] > digests.txt
"""

import argparse
import hashlib
import os
import subprocess
import sys

# name, sampling rate, channels, bsacenc options
CASES = [
    ("stereo48_64", 48000, 2, ["--rate", "64"]),
    ("stereo48_64_sba", 48000, 2, ["--rate", "64", "--sba"]),
    ("stereo48_48_short", 48000, 2, ["--rate", "48", "--short-windows", "always"]),
    ("stereo44_32_pns_is", 44100, 2, ["--rate", "32", "--pns", "--intensity-hz", "6000"]),
    ("stereo32_40_sba_pns", 32000, 2, ["--rate", "40", "--sba", "--pns"]),
    ("stereo22_24_noms", 22050, 2, ["--rate", "24", "--no-ms"]),
    ("mono16_24", 16000, 1, ["--rate", "24"]),
    ("mono11_16_sba_short", 11025, 1, ["--rate", "16", "--sba", "--short-windows", "always"]),
    ("mono8_20_pns", 8000, 1, ["--rate", "20", "--pns"]),
]


def run(cmd, **kw):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
    if p.returncode != 0:
        sys.exit("pcm_digest: failed: %s\n%s" % (" ".join(cmd), p.stderr.decode(errors="replace")))
    return p.stdout


def digest(bsacdec, stream, asc_file, rate=None):
    cmd = [bsacdec, stream, "--asc-file", asc_file, "-o", "-", "--raw", "-q"]
    if rate:
        cmd += ["--rate", str(rate)]
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    # Exit status 5 (some frames failed) still yields PCM worth comparing.
    return "%s exit %d" % (hashlib.sha256(p.stdout).hexdigest(), p.returncode)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default="build")
    ap.add_argument("--vectors", default=None)
    ap.add_argument("--seconds", type=int, default=4)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    tools = {t: os.path.join(build, t) for t in ("kqwav", "bsacenc", "bsacdec")}
    for path in tools.values():
        if not os.access(path, os.X_OK):
            sys.exit("pcm_digest: %s is missing; run make first" % path)
    work = os.path.join(build, "pcm_digest")
    os.makedirs(work, exist_ok=True)

    for name, rate, channels, opts in CASES:
        wav = os.path.join(work, "%d_%d.wav" % (rate, channels))
        if not os.path.exists(wav):
            run([tools["kqwav"], "gen", wav, "--seconds", str(args.seconds), "--rate", str(rate),
                 "--channels", str(channels)])
        stream = os.path.join(work, name + ".bsac")
        asc = os.path.join(work, name + ".asc")
        run([tools["bsacenc"], wav, "-o", stream, "--asc-out", asc] + opts)
        print("%-24s full    %s" % (name, digest(tools["bsacdec"], stream, asc)))
        print("%-24s 20kbps  %s" % (name, digest(tools["bsacdec"], stream, asc, 20)))

    if args.vectors and os.path.isdir(args.vectors):
        for case in sorted(os.listdir(args.vectors)):
            folder = os.path.join(args.vectors, case)
            asc = os.path.join(folder, "asc.hex")
            for stream in ("stream.bsac", "stream_cut.bsac"):
                path = os.path.join(folder, stream)
                if os.path.exists(path) and os.path.exists(asc):
                    print("%-24s %-7s %s" % (case, stream.split(".")[0][7:] or "full",
                                             digest(tools["bsacdec"], path, asc)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
