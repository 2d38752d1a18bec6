#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Decoding speed of bsacdec against FFmpeg's AAC decoders.

The content is the frozen 48 kHz stereo stream of tests/data/baseline
(stereo48_64: four seconds of `kqwav gen`'s signal at 64 kbit/s per
channel, a raw frame stream), so the figures do not follow the encoder. The
PCM bsacdec decodes from it is encoded with FFmpeg's AAC-LC encoder
(128 kbit/s, ADTS). Longer inputs repeat both streams (raw BSAC frames and
ADTS frames concatenate). The script times whole processes: bsacdec writing
raw PCM to /dev/null and `ffmpeg -v error -c:a aac_fixed|aac -i x.aac -f
null -`, each pinned to one core. Runs alternate between the commands and
the median CPU time (user + system of the child, from its rusage) of each
is reported.

Two figures come out of the same runs:
  - whole process: CPU time at 12, 60 and 600 s of audio; at this length
    start-up (ffmpeg loads its libraries, some 70 ms) weighs heavily;
  - per frame: each command on the 60-second input and on that input
    repeated six times, the ratio of the differences (t6 - t1) over the
    frames in between, so that start-up cancels.
A second table gives bsacdec's figures for the other stream kinds, each
repeated to 60 s: the main stream read from an MP4 file (muxed by kqmux;
bsacdec then loads libavformat as ffmpeg does), sba_mode 1, 16 kHz mono at
24 kbit/s and short windows in every frame (48 kbit/s per channel).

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
BASELINE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data",
                        "baseline")
STREAM_SECONDS = 4  # each frozen stream
SECONDS = 60
REPEAT = 6        # the per-frame figure: 60 s against 6 x 60 s
LONG_REPEAT = 10  # the 600-second row of the whole-process table
SHORT_SECONDS = 12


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
    return dst


def bsac_frames(path):
    """The frames of a raw BSAC stream, walked by the frame_length (11 bits)
    at the head of each."""
    with open(path, "rb") as f:
        data = f.read()
    pos = frames = 0
    while pos + 2 <= len(data):
        length = (data[pos] << 3) | (data[pos + 1] >> 5)
        if length == 0:
            break
        pos += length
        frames += 1
    return frames


def adts_frames(path):
    """The frames of an ADTS stream, walked by the 13-bit frame length."""
    with open(path, "rb") as f:
        data = f.read()
    pos = frames = 0
    while pos + 7 <= len(data) and data[pos] == 0xFF and (data[pos + 1] & 0xF0) == 0xF0:
        length = ((data[pos + 3] & 3) << 11) | (data[pos + 4] << 3) | (data[pos + 5] >> 5)
        if length < 7:
            break
        pos += length
        frames += 1
    return frames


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
    bsacdec = os.path.join(tools, "bsacdec")
    kqmux = os.path.join(tools, "kqmux")
    for prog in (bsacdec, kqmux):
        if not os.access(prog, os.X_OK):
            sys.exit("compare: %s is missing; run make first" % prog)
    work = os.path.join(tools, "compare")
    os.makedirs(work, exist_ok=True)

    def path(name):
        return os.path.join(work, name)

    def frozen(name):
        return os.path.join(BASELINE, name + ".bsac"), os.path.join(BASELINE, name + ".asc")

    def bsacdec_raw(stream, asc):
        return [bsacdec, stream, "--asc-file", asc, "-o", "/dev/null", "--raw", "-q"]

    def ffdec(codec, stream):
        return ["ffmpeg", "-nostdin", "-v", "error", "-c:a", codec, "-i", stream,
                "-f", "null", "-"]

    # The content: the frozen 48 kHz stereo stream and its PCM in AAC-LC.
    main_bsac, asc = frozen("stereo48_64")
    wav = path("stereo48_64.wav")
    run([bsacdec, main_bsac, "--asc-file", asc, "-o", wav, "-q"])
    main_aac = path("stereo48_aac128.aac")
    run(["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-i", wav,
         "-c:a", "aac", "-b:a", "128k", "-f", "adts", main_aac])
    lengths = {}
    frames = {}
    for secs in (SHORT_SECONDS, SECONDS, SECONDS * REPEAT, SECONDS * LONG_REPEAT):
        times = secs // STREAM_SECONDS
        b = repeat_file(main_bsac, path("stereo48_64_%ds.bsac" % secs), times)
        a = repeat_file(main_aac, path("stereo48_aac128_%ds.aac" % secs), times)
        lengths[secs] = (b, a)
        frames[secs] = (bsac_frames(b), adts_frames(a))

    commands = {}
    for secs, (b, a) in sorted(lengths.items()):
        commands[("bsacdec", secs)] = bsacdec_raw(b, asc)
        commands[("aac_fixed", secs)] = ffdec("aac_fixed", a)
        commands[("aac", secs)] = ffdec("aac", a)
    m4a = path("stereo48_64_%ds.m4a" % SECONDS)
    with open(asc) as f:
        asc_hex = f.read().strip()
    run([kqmux, "mux", lengths[SECONDS][0], m4a, "--asc", asc_hex])
    commands[("bsacdec_m4a", SECONDS)] = [bsacdec, m4a, "-o", "/dev/null", "--raw", "-q"]
    t = median_times(commands, args.runs)

    print("Content: the frozen stream stereo48_64 (kqwav gen, 48 kHz stereo; BSAC 64 kbit/s "
          "per channel, sba_mode 0, raw frames) and its PCM in AAC-LC 128 kbit/s (ADTS).")
    print("Median CPU time (user + system) of %d alternating runs, one core, PCM to "
          "/dev/null." % args.runs)
    print()

    long_secs = SECONDS * REPEAT
    between = {"bsacdec": frames[long_secs][0] - frames[SECONDS][0]}
    between["aac_fixed"] = between["aac"] = frames[long_secs][1] - frames[SECONDS][1]

    def per_frame(key):
        """CPU seconds per frame, start-up cancelled."""
        return (t[(key, long_secs)] - t[(key, SECONDS)]) / between[key]

    print("Per frame ((t %d s - t %d s) / frames; start-up cancels):" % (long_secs, SECONDS))
    print()
    print("| decoder | us per frame | bsacdec / this |")
    print("|---|---|---|")
    for key, label in (("bsacdec", "bsacdec"), ("aac_fixed", "ffmpeg -c:a aac_fixed"),
                       ("aac", "ffmpeg -c:a aac")):
        print("| %s | %.1f | %.2f |" % (label, per_frame(key) * 1e6,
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

    def repeated(name):
        stream, stream_asc = frozen(name)
        times = SECONDS // STREAM_SECONDS
        return bsacdec_raw(repeat_file(stream, path("%s_%ds.bsac" % (name, SECONDS)), times),
                           stream_asc)

    others = {
        "48 kHz stereo, 64 kbit/s per channel, sba_mode 1": repeated("stereo48_64_sba"),
        "16 kHz mono, 24 kbit/s": repeated("mono16_24"),
        "48 kHz stereo, 48 kbit/s per channel, short windows in every frame":
            repeated("stereo48_48_short"),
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
