#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Decoding speed of bsacdec against FFmpeg's AAC decoders.

Generates a test signal, encodes it with bsacenc (ER BSAC, 64 kbit/s per
channel) and with FFmpeg's AAC-LC encoder (128 kbit/s), then times whole
processes: bsacdec, `ffmpeg -c:a aac_fixed` and `ffmpeg -c:a aac`, each
writing 16-bit PCM to /dev/null, pinned to one core. The runs alternate
between the decoders and the median CPU time (user + system of the child)
of each is reported, with the ratios and the real-time factors. A second
table gives bsacdec's real-time factor for the other stream kinds: sba_mode
1, 16 kHz mono at 24 kbit/s, short windows in every frame, and the main
stream read from an MP4 file instead of a raw frame stream.

Usage: compare.py [--build DIR] [--seconds S] [--runs N]
Needs ffmpeg on the PATH; installs nothing.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys

TARGET_FIXED = 0.6   # at most this fraction of aac_fixed's CPU time
TARGET_FLOAT = 1.0   # at most this fraction of aac's CPU time
TARGET_XRT = 1500.0  # at least this many times real time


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


def make_signal(tools, out, seconds, rate, channels):
    kqwav = os.path.join(tools, "kqwav")
    if os.access(kqwav, os.X_OK):
        run([kqwav, "gen", out, "--seconds", str(seconds), "--rate", str(rate),
             "--channels", str(channels)])
        return "kqwav gen"
    # Without the project's generator: tones, a sweep and a little noise.
    graph = ("sine=f=220:r={r}:d={d}[a];sine=f=1375:r={r}:d={d}[b];"
             "aevalsrc='0.2*sin(2*PI*(200+40*t)*t)':s={r}:d={d}[c];"
             "anoisesrc=r={r}:d={d}:a=0.02:seed=7[n];"
             "[a][b][c][n]amix=inputs=4:normalize=0").format(r=rate, d=seconds)
    run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-filter_complex", graph,
         "-ac", str(channels), "-c:a", "pcm_s16le", out])
    return "ffmpeg lavfi"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default="build")
    ap.add_argument("--seconds", type=int, default=60)
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    if args.seconds < 60 or args.runs < 5:
        sys.exit("compare: measure at least 60 seconds of audio and at least 5 runs")

    if shutil.which("ffmpeg") is None:
        print("compare: ffmpeg was not found on the PATH; install FFmpeg to compare "
              "(this script installs nothing)")
        return 0
    tools = os.path.abspath(args.build)
    bsacenc = os.path.join(tools, "bsacenc")
    bsacdec = os.path.join(tools, "bsacdec")
    for prog in (bsacenc, bsacdec):
        if not os.access(prog, os.X_OK):
            sys.exit("compare: %s is missing; run make first" % prog)
    work = os.path.join(tools, "compare")
    os.makedirs(work, exist_ok=True)
    secs = args.seconds

    def path(name):
        return os.path.join(work, name)

    def bsac(name, wav, rate, *extra):
        run([bsacenc, wav, "-o", path(name + ".bsac"), "--rate", str(rate),
             "--asc-out", path(name + ".asc")] + list(extra))
        return [bsacdec, path(name + ".bsac"), "--asc-file", path(name + ".asc"),
                "-o", "/dev/null", "--raw", "-q"]

    source = make_signal(tools, path("stereo48.wav"), secs, 48000, 2)
    make_signal(tools, path("mono16.wav"), secs, 16000, 1)

    main_dec = bsac("stereo48_64", path("stereo48.wav"), 64)
    run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", path("stereo48.wav"),
         "-c:a", "aac", "-b:a", "128k", path("stereo48_aac128.m4a")])

    def ffdec(codec):
        return ["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-threads", "1",
                "-c:a", codec, "-i", path("stereo48_aac128.m4a"), "-f", "s16le", "-y",
                "/dev/null"]

    t = median_times({"bsacdec": main_dec, "aac_fixed": ffdec("aac_fixed"),
                      "aac": ffdec("aac")}, args.runs)

    print("Signal: %d s, %s; median CPU time (user + system) of %d alternating runs, "
          "one core, PCM to /dev/null." % (secs, source, args.runs))
    print()
    print("| decoder | stream | CPU s | x real time | bsacdec / this |")
    print("|---|---|---|---|---|")
    rows = [("bsacdec", "BSAC 48 kHz stereo, 64 kbit/s per channel, sba_mode 0"),
            ("ffmpeg -c:a aac_fixed", "AAC-LC 48 kHz stereo, 128 kbit/s"),
            ("ffmpeg -c:a aac", "AAC-LC 48 kHz stereo, 128 kbit/s")]
    for (label, stream), key in zip(rows, ("bsacdec", "aac_fixed", "aac")):
        print("| %s | %s | %.3f | %.0f | %.2f |" % (label, stream, t[key], secs / t[key],
                                                  t["bsacdec"] / t[key]))
    print()

    others = {
        "BSAC 48 kHz stereo, 64 kbit/s per channel, sba_mode 1":
            bsac("stereo48_64_sba", path("stereo48.wav"), 64, "--sba"),
        "BSAC 16 kHz mono, 24 kbit/s":
            bsac("mono16_24", path("mono16.wav"), 24),
        "BSAC 48 kHz stereo, 64 kbit/s per channel, short windows only":
            bsac("stereo48_64_short", path("stereo48.wav"), 64, "--short-windows", "always"),
    }
    # The same stream in an MP4 file: bsacdec then loads libavformat too, as
    # ffmpeg does. Left out when bsacenc was built without MP4 output.
    m4a = path("stereo48_64.m4a")
    enc = subprocess.run([bsacenc, path("stereo48.wav"), "-o", m4a, "--rate", "64"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if enc.returncode == 0:
        others["BSAC 48 kHz stereo, 64 kbit/s per channel, sba_mode 0, read from MP4"] = [
            bsacdec, m4a, "-o", "/dev/null", "--raw", "-q"]
    t2 = median_times(others, args.runs)
    print("| bsacdec stream | CPU s | x real time |")
    print("|---|---|---|")
    print("| BSAC 48 kHz stereo, 64 kbit/s per channel, sba_mode 0 | %.3f | %.0f |"
          % (t["bsacdec"], secs / t["bsacdec"]))
    for name, sec in t2.items():
        print("| %s | %.3f | %.0f |" % (name, sec, secs / sec))
    print()

    checks = [
        ("bsacdec / aac_fixed <= %.1f" % TARGET_FIXED, t["bsacdec"] / t["aac_fixed"] <= TARGET_FIXED),
        ("bsacdec / aac <= %.1f" % TARGET_FLOAT, t["bsacdec"] / t["aac"] <= TARGET_FLOAT),
        ("bsacdec >= %.0f x real time (whole process)" % TARGET_XRT,
         secs / t["bsacdec"] >= TARGET_XRT),
    ]
    for text, ok in checks:
        print("%s: %s" % (text, "met" if ok else "NOT met"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
