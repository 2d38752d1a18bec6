#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""SHA-256 digests of the PCM that bsacdec produces for a set of streams.

Run it before and after a change to the decoder and compare the output:
any difference in any stream shows up as a different line. The streams are
the frozen ones of tests/data/baseline (listed in its streams.txt): every
coding situation the writer offers (rates, mono and stereo, long and short
windows, M/S, intensity, noise substitution, sba_mode 1), each decoded in
full and at a lower target rate. They are committed bytes, so the digests
do not depend on the encoder; tests/data/baseline/digests.txt holds the
digests the decoder must keep (--check compares with it). The conformance
vectors are added when their folder is given.

Usage: pcm_digest.py [--build DIR] [--vectors DIR] > digests.txt
       pcm_digest.py [--build DIR] --check tests/data/baseline/digests.txt
"""

import argparse
import difflib
import hashlib
import os
import subprocess
import sys

BASELINE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data",
                        "baseline")


def baseline_names(folder):
    """The stream names of streams.txt, in its order."""
    names = []
    with open(os.path.join(folder, "streams.txt")) as f:
        for line in f:
            fields = line.split()
            if fields and not fields[0].startswith("#"):
                names.append(fields[0])
    return names


def digest(bsacdec, stream, asc_file, rate=None):
    cmd = [bsacdec, stream, "--asc-file", asc_file, "-o", "-", "--raw", "-q"]
    if rate:
        cmd += ["--rate", str(rate)]
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    # Exit status 5 (some frames failed) still yields PCM worth comparing.
    return "%s exit %d" % (hashlib.sha256(p.stdout).hexdigest(), p.returncode)


def baseline_lines(bsacdec, folder):
    lines = []
    for name in baseline_names(folder):
        stream = os.path.join(folder, name + ".bsac")
        asc = os.path.join(folder, name + ".asc")
        lines.append("%-24s full    %s" % (name, digest(bsacdec, stream, asc)))
        lines.append("%-24s 20kbps  %s" % (name, digest(bsacdec, stream, asc, 20)))
    return lines


def vector_lines(bsacdec, vectors):
    lines = []
    for case in sorted(os.listdir(vectors)):
        folder = os.path.join(vectors, case)
        asc = os.path.join(folder, "asc.hex")
        for stream in ("stream.bsac", "stream_cut.bsac"):
            path = os.path.join(folder, stream)
            if os.path.exists(path) and os.path.exists(asc):
                lines.append("%-24s %-7s %s" % (case, stream.split(".")[0][7:] or "full",
                                                digest(bsacdec, path, asc)))
    return lines


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default="build")
    ap.add_argument("--vectors", default=None)
    ap.add_argument("--streams", default=BASELINE, help="folder of the frozen streams")
    ap.add_argument("--check", default=None,
                    help="compare the frozen streams' digests with this file; exit 1 on a "
                         "difference")
    args = ap.parse_args()
    bsacdec = os.path.join(os.path.abspath(args.build), "bsacdec")
    if not os.access(bsacdec, os.X_OK):
        sys.exit("pcm_digest: %s is missing; run make first" % bsacdec)
    # A folder named but not there would leave its lines out unseen.
    if args.vectors and not os.path.isdir(args.vectors):
        sys.exit("pcm_digest: the vectors folder %s is missing" % args.vectors)

    lines = baseline_lines(bsacdec, args.streams)
    if args.check:
        with open(args.check) as f:
            expected = f.read().splitlines()
        if lines != expected:
            sys.stdout.writelines(difflib.unified_diff(
                [l + "\n" for l in expected], [l + "\n" for l in lines], args.check, "decoded"))
            print("pcm_digest: the PCM of the frozen streams differs from %s" % args.check)
            return 1
        print("pcm_digest: %d decodes match %s" % (len(lines), args.check))
        return 0

    if args.vectors:
        lines += vector_lines(bsacdec, args.vectors)
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
