#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Decoding speed of bsacdec against FFmpeg's AAC decoders.

Generates a test signal with kqwav gen, encodes it with bsacenc (ER BSAC,
64 kbit/s per channel, a raw frame stream) and with FFmpeg's AAC-LC encoder
(128 kbit/s, ADTS), and times whole processes: bsacdec writing raw PCM to
/dev/null and `ffmpeg -v error -c:a aac_fixed|aac -i x.aac -f null -`, each
pinned to one core. Runs alternate between the commands and the median CPU
time (user + system of the child, from its rusage) of each is reported.

Two figures come out of the same runs:
  - whole process: CPU time at 10, 60 and 600 s of audio; at this length
    start-up (ffmpeg loads its libraries, some 70 ms) weighs heavily;
  - per frame: each command on the 60-second input and on that input
    repeated six times (raw BSAC frames and ADTS frames concatenate), the
    ratio of the differences (t6 - t1) so that start-up cancels.
The 10-second input is encoded on its own; the 360- and 600-second inputs
repeat the 60-second streams. A second table gives bsacdec's figures for
the other stream kinds: the main stream read from an MP4 file (bsacdec
then loads libavformat as ffmpeg does), sba_mode 1, 16 kHz mono at
24 kbit/s and short windows in every frame.

Usage: compare.py [--build DIR] [--runs N]
Needs ffmpeg on the PATH; installs nothing.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys

TARGET_FRAME_FIXED = 1.0  # per-frame CPU time at most this fraction of aac_fixed's
TARGET_WHOLE_FIXED = 0.6  # whole process at 60 s at most this fraction of aac_fixed's
SECONDS = 60
REPEAT = 6        # the per-frame figure: 60 s against 6 x 60 s
LONG_REPEAT = 10  # the 600-second row of the whole-process table
SHORT_SECONDS = 10


def run(cmd):
    """Runs a command quietly; stops the script with its output on failure."""
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if p.returncode != 0:
        sys.exit("compare: failed: %s\n%s" % (" ".join(cmd), p.stdout.decode(errors="replace")))


def pin_to_one_core():
    cpus = sorted(os.sched_getaffinity(0))
    os.sched_setaffinity(0, {cpus[-1]})


def cpu_seconds(cmd):
    """CPU time (user + system) of one run of cmd, from the child's rusage."""
    devnull = subprocess.DEVNULL
    p = subprocess.Popen(cmd, stdin=devnull, stdout=devnull, stderr=subprocess.PIPE,
                         preexec_fn=pin_to_one_core)
    err = p.stderr.read()
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit("compare: failed (%d): %s\n%s" % (p.returncode, " ".join(cmd),
                                                   err.decode(errors="replace")))
    return usage.ru_utime + usage.ru_stime


def median_times(commands, runs):
    """Alternating runs of every command; the median CPU time of each."""
    times = {name: [] for name in commands}
    for _ in range(runs):
        for name, cmd in commands.items():
            times[name].append(cpu_seconds(cmd))
    return {name: statistics.median(t) for name, t in times.items()}


def repeat_file(src, dst, times):
    """dst = src concatenated `times` times (raw BSAC frames and ADTS frames
    carry no stream header, so the result is a longer valid stream)."""
    with open(src, "rb") as f:
        data = f.read()
    with open(dst, "wb") as f:
        for _ in range(times):
            f.write(data)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default="build")
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    if args.runs < 5:
        sys.exit("compare: at least 5 runs")

    if shutil.which("ffmpeg") is None:
        print("compare: ffmpeg was not found on the PATH; install FFmpeg to compare "
              "(this script installs nothing)")
        return 0
    tools = os.path.abspath(args.build)
    bsacenc = os.path.join(tools, "bsacenc")
    bsacdec = os.path.join(tools, "bsacdec")
    kqwav = os.path.join(tools, "kqwav")
    for prog in (bsacenc, bsacdec, kqwav):
        if not os.access(prog, os.X_OK):
            sys.exit("compare: %s is missing; run make first" % prog)
    work = os.path.join(tools, "compare")
    os.makedirs(work, exist_ok=True)

    def path(name):
        return os.path.join(work, name)

    def gen(name, seconds, rate, channels):
        run([kqwav, "gen", path(name), "--seconds", str(seconds), "--rate", str(rate),
             "--channels", str(channels)])
        return path(name)

    def bsac(name, wav, rate, *extra):
        run([bsacenc, wav, "-o", path(name + ".bsac"), "--rate", str(rate),
             "--asc-out", path(name + ".asc")] + list(extra))
        return path(name + ".bsac")

    def bsacdec_raw(stream, asc):
        return [bsacdec, stream, "--asc-file", asc, "-o", "/dev/null", "--raw", "-q"]

    def adts(wav, out):
        run(["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-i", wav,
             "-c:a", "aac", "-b:a", "128k", "-f", "adts", out])
        return out

    def ffdec(codec, stream):
        return ["ffmpeg", "-nostdin", "-v", "error", "-c:a", codec, "-i", stream,
                "-f", "null", "-"]

    # The content: 10 and 60 seconds of 48 kHz stereo.
    lengths = {}
    for secs in (SHORT_SECONDS, SECONDS):
        wav = gen("stereo48_%ds.wav" % secs, secs, 48000, 2)
        lengths[secs] = (bsac("stereo48_64_%ds" % secs, wav, 64),
                         adts(wav, path("stereo48_aac128_%ds.aac" % secs)))
    asc = path("stereo48_64_%ds.asc" % SECONDS)
    for times in (REPEAT, LONG_REPEAT):
        secs = SECONDS * times
        b = path("stereo48_64_%ds.bsac" % secs)
        a = path("stereo48_aac128_%ds.aac" % secs)
        repeat_file(lengths[SECONDS][0], b, times)
        repeat_file(lengths[SECONDS][1], a, times)
        lengths[secs] = (b, a)

    commands = {}
    for secs, (b, a) in sorted(lengths.items()):
        commands[("bsacdec", secs)] = bsacdec_raw(b, asc)
        commands[("aac_fixed", secs)] = ffdec("aac_fixed", a)
        commands[("aac", secs)] = ffdec("aac", a)
    m4a = path("stereo48_64_%ds.m4a" % SECONDS)
    enc = subprocess.run([bsacenc, path("stereo48_%ds.wav" % SECONDS), "-o", m4a, "--rate", "64"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if enc.returncode == 0:
        commands[("bsacdec_m4a", SECONDS)] = [bsacdec, m4a, "-o", "/dev/null", "--raw", "-q"]
    t = median_times(commands, args.runs)

    print("Signal: kqwav gen, 48 kHz stereo; BSAC 64 kbit/s per channel (sba_mode 0, raw "
          "frames), AAC-LC 128 kbit/s (ADTS).")
    print("Median CPU time (user + system) of %d alternating runs, one core, PCM to "
          "/dev/null." % args.runs)
    print()

    long_secs = SECONDS * REPEAT
    frames = SECONDS * REPEAT * 48000 // 1024 - SECONDS * 48000 // 1024

    def per_frame(key):
        return t[(key, long_secs)] - t[(key, SECONDS)]

    print("Per frame ((t %d s - t %d s) / frames; start-up cancels):" % (long_secs, SECONDS))
    print()
    print("| decoder | us per frame | bsacdec / this |")
    print("|---|---|---|")
    for key, label in (("bsacdec", "bsacdec"), ("aac_fixed", "ffmpeg -c:a aac_fixed"),
                       ("aac", "ffmpeg -c:a aac")):
        print("| %s | %.1f | %.2f |" % (label, per_frame(key) / frames * 1e6,
                                        per_frame("bsacdec") / per_frame(key)))
    print()

    print("Whole process (CPU s; bsacdec / aac_fixed, bsacdec / aac):")
    print()
    print("| audio | bsacdec | bsacdec, MP4 | ffmpeg aac_fixed | ffmpeg aac | / aac_fixed "
          "| / aac |")
    print("|---|---|---|---|---|---|---|")
    for secs in (SHORT_SECONDS, SECONDS, SECONDS * LONG_REPEAT):
        m = t.get(("bsacdec_m4a", secs))
        print("| %d s | %.3f | %s | %.3f | %.3f | %.2f | %.2f |" % (
            secs, t[("bsacdec", secs)], "%.3f" % m if m is not None else "-",
            t[("aac_fixed", secs)], t[("aac", secs)],
            t[("bsacdec", secs)] / t[("aac_fixed", secs)], t[("bsacdec", secs)] / t[("aac", secs)]))
    print()

    wav60 = path("stereo48_%ds.wav" % SECONDS)
    mono = gen("mono16_%ds.wav" % SECONDS, SECONDS, 16000, 1)
    others = {
        "48 kHz stereo, 64 kbit/s per channel, sba_mode 1":
            bsacdec_raw(bsac("stereo48_64_sba", wav60, 64, "--sba"), path("stereo48_64_sba.asc")),
        "16 kHz mono, 24 kbit/s":
            bsacdec_raw(bsac("mono16_24", mono, 24), path("mono16_24.asc")),
        "48 kHz stereo, 64 kbit/s per channel, short windows in every frame":
            bsacdec_raw(bsac("stereo48_64_short", wav60, 64, "--short-windows", "always"),
                        path("stereo48_64_short.asc")),
    }
    t2 = median_times(others, args.runs)
    print("| bsacdec stream (whole process, %d s) | CPU s | x real time |" % SECONDS)
    print("|---|---|---|")
    print("| 48 kHz stereo, 64 kbit/s per channel, sba_mode 0 | %.3f | %.0f |"
          % (t[("bsacdec", SECONDS)], SECONDS / t[("bsacdec", SECONDS)]))
    if ("bsacdec_m4a", SECONDS) in t:
        m = t[("bsacdec_m4a", SECONDS)]
        print("| the same, read from an MP4 file | %.3f | %.0f |" % (m, SECONDS / m))
    for name, sec in t2.items():
        print("| %s | %.3f | %.0f |" % (name, sec, SECONDS / sec))
    print()

    frame_ratio = per_frame("bsacdec") / per_frame("aac_fixed")
    whole_ratio = t[("bsacdec", SECONDS)] / t[("aac_fixed", SECONDS)]
    checks = [
        ("per frame: bsacdec / aac_fixed <= %.1f (%.2f)" % (TARGET_FRAME_FIXED, frame_ratio),
         frame_ratio <= TARGET_FRAME_FIXED),
        ("whole process, %d s: bsacdec / aac_fixed <= %.1f (%.2f)" % (
            SECONDS, TARGET_WHOLE_FIXED, whole_ratio), whole_ratio <= TARGET_WHOLE_FIXED),
    ]
    for text, ok in checks:
        print("%s: %s" % (text, "met" if ok else "NOT met"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
