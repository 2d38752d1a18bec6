#!/usr/bin/python3
# SPDX-License-Identifier: BSD-2-Clause
"""Perceptual quality of bsacenc against FFmpeg's native AAC encoder.

Makes a set of 9-second 48 kHz stereo items (espeak-ng speech, plucked
strings, a vibrato pad, noise bursts, drums, castanet-like clicks and a
mix), encodes each with bsacenc and with `ffmpeg -c:a aac` at the same total
rates, decodes both (bsacdec trims to the input's length; FFmpeg's decode is
aligned by cross-correlation and cut to it), and scores them with a PEAQ
meter (objective difference grade, basic and advanced model). It also
decodes the 128 kbit/s bsacenc stream at lower rates (bsacdec --rate)
against dedicated encodes, measures the bandwidth (the first frequency where
the decode's long-term spectrum falls 10 dB below the input's) and the
noise in the 10 ms before every onset of the percussive items.

    /usr/bin/python3 bench/perceptual_quality.py --build BUILD --peaq PEAQ \
        [--rates 64,96,128] [--layers 32,48,64,96] [--set 1|2] [--bsacenc-args ARGS] [-j 4] [--work DIR] [--json OUT]

PEAQ is the meter's path (a GstPEAQ `peaq` program; its plugin folder is
found beside it). Needs sox, espeak-ng, ffmpeg and python3-numpy/scipy
(installed with apt-get when missing and run as root). This is a benchmark:
it takes minutes and is not part of the tests.
"""
import argparse
import concurrent.futures as cf
import json
import os
import shutil
import subprocess
import sys
import tempfile

SR = 48000
SECONDS = 9.0
N = int(SR * SECONDS)


def ensure_packages():
    need = {"sox": "sox", "espeak-ng": "espeak-ng", "ffmpeg": "ffmpeg"}
    missing = [pkg for prog, pkg in need.items() if shutil.which(prog) is None]
    try:
        import numpy  # noqa: F401
        import scipy  # noqa: F401
    except ImportError:
        missing += ["python3-numpy", "python3-scipy"]
    if not missing:
        return
    if os.geteuid() != 0:
        sys.exit("missing: " + " ".join(missing) + " (apt-get install them)")
    subprocess.run(["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing,
                   check=True, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


# ---------------------------------------------------------------- items

def fit(x):
    """x scaled to a peak of 0.6."""
    import numpy as np
    x = np.asarray(x, dtype=float)
    return x * (0.6 / max(1e-9, np.max(np.abs(x))))


def spoken(work, prefix, voice_args, text):
    """text spoken by espeak-ng (with voice_args), resampled by sox to SR
    and cut or padded to N samples."""
    import numpy as np
    from scipy.io import wavfile

    raw = os.path.join(work, prefix + "speech_raw.wav")
    s48 = os.path.join(work, prefix + "speech_48.wav")
    subprocess.run(["espeak-ng", *voice_args, "-w", raw, text], check=True)
    # -D: no dither, so that every run makes the same item.
    subprocess.run(["sox", "-D", raw, "-r", str(SR), "-c", "1", "-b", "16", s48], check=True)
    _, sp = wavfile.read(s48)
    sp = sp.astype(float)
    return np.pad(sp, (0, max(0, N - len(sp))))[:N]


def clicks(rng, first, count, spacing, seconds, freq, decay, pan, gap):
    """Castanet-like clicks from `first` seconds on: clusters of count
    (low, high) damped resonances `spacing` seconds apart, each `seconds`
    long at a frequency in freq with time constant decay, panned within
    pan; the clusters `gap` (low, high) seconds apart. Returns the
    stereo signal and the onsets."""
    import numpy as np

    cl = np.zeros((2, N))
    on = []
    i0 = int(first * SR)
    while i0 < N - SR // 4:
        for c in range(rng.integers(*count)):
            j = i0 + c * int(spacing * SR)
            length = int(seconds * SR)
            tt = np.arange(length) / SR
            f = rng.uniform(*freq)
            click = np.sin(2 * np.pi * f * tt) * np.exp(-tt / decay)
            p = rng.uniform(*pan)
            cl[0, j:j + length] += click * (1 - p)
            cl[1, j:j + length] += click * p
            on.append(j)
        i0 += int(rng.uniform(*gap) * SR)
    return cl, on


def make_items(work, item_set=1):
    """The items of a set as {name: wav path} and the onsets of the
    percussive ones. Set 2 has the same kinds and names with other content,
    for checking that a tuning made on set 1 holds on items it was not made
    on."""
    if item_set == 2:
        return make_items_set2(work)
    import numpy as np
    from scipy.signal import lfilter, butter

    rng = np.random.default_rng(2024)
    t = np.arange(N) / SR
    items, onsets = {}, {}

    # Speech: espeak-ng at its own rate, resampled by sox.
    sp = spoken(work, "", ["-s", "150"],
                "The quick brown fox jumps over the lazy dog. She sells sea shells by the sea "
                "shore. Peter Piper picked a peck of pickled peppers; how many did he pick?")
    speech = np.stack([sp, 0.85 * np.roll(sp, 14)])
    items["speech"] = fit(speech)

    # Plucked strings: Karplus-Strong notes panned across the image.
    pl = np.zeros((2, N))
    pos = 0
    notes = [196.0, 246.9, 293.7, 392.0, 329.6, 440.0, 523.3, 659.3, 587.3, 493.9]
    while pos < N - SR // 4:
        f = notes[rng.integers(len(notes))] * (2 if rng.random() < 0.3 else 1)
        period = int(round(SR / f))
        length = min(N - pos, SR)
        buf = rng.uniform(-1, 1, period)
        out = np.empty(length)
        for i in range(length):
            v = buf[i % period]
            out[i] = v
            buf[i % period] = 0.996 * 0.5 * (v + buf[(i + 1) % period])
        pan = rng.uniform(0.2, 0.8)
        pl[0, pos:pos + length] += out * (1 - pan)
        pl[1, pos:pos + length] += out * pan
        pos += int(SR * rng.choice([0.25, 0.375, 0.5]))
    items["plucked"] = fit(pl)

    # Sustained pad: three notes with harmonics and a 5 Hz vibrato, detuned
    # slightly between the channels.
    pad = np.zeros((2, N))
    for ch, det in enumerate((1.0, 1.002)):
        for f0 in (220.0, 277.2, 329.6):
            phase = 2 * np.pi * np.cumsum(f0 * det * (1 + 0.004 * np.sin(2 * np.pi * 5 * t))) / SR
            for h in range(1, 12):
                pad[ch] += np.sin(h * phase) / h ** 1.3
    pad *= np.minimum(1, t / 0.5)
    # A quiet breath under it (60 dB down): the basic model fails on a
    # purely harmonic signal.
    pad /= np.max(np.abs(pad))
    pad += 1e-3 * rng.standard_normal((2, N))
    items["pad"] = fit(pad)

    # Noise bursts: band-pass and broadband bursts with sharp attacks over a
    # quiet pink bed.
    nb = np.zeros((2, N))
    b, a = butter(2, [800 / (SR / 2), 6000 / (SR / 2)], btype="band")
    on = []
    for k, start in enumerate(np.arange(0.3, SECONDS - 0.5, 0.7)):
        i0 = int(start * SR)
        length = int(0.25 * SR)
        env = np.exp(-np.arange(length) / (0.08 * SR))
        burst = rng.standard_normal((2, length))
        if k % 2:
            burst = lfilter(b, a, burst, axis=1) * 3
        nb[:, i0:i0 + length] += burst * env
        on.append(i0)
    white = rng.standard_normal((2, N))
    pink = lfilter([0.049922, -0.095993, 0.050612, -0.004408], [1, -2.494956, 2.017265, -0.522189],
                   white, axis=1)
    nb += 0.05 * pink / np.std(pink)
    items["noise"] = fit(nb)
    onsets["noise"] = on

    # Drums: kick, snare and hi-hat at 120 beats per minute.
    dr = np.zeros((2, N))
    on = []
    step = int(0.25 * SR)
    for k in range(int(N / step) - 1):
        i0 = step * k + int(0.1 * SR)
        if k % 4 == 0:
            length = int(0.3 * SR)
            tt = np.arange(length) / SR
            f = 50 + 100 * np.exp(-tt / 0.03)
            kick = np.sin(2 * np.pi * np.cumsum(f) / SR) * np.exp(-tt / 0.12)
            dr[:, i0:i0 + length] += kick
        elif k % 4 == 2:
            length = int(0.2 * SR)
            tt = np.arange(length) / SR
            snare = (0.7 * rng.standard_normal(length) + 0.5 * np.sin(2 * np.pi * 190 * tt)) \
                * np.exp(-tt / 0.05)
            dr[0, i0:i0 + length] += snare
            dr[1, i0:i0 + length] += 0.9 * snare
        else:
            length = int(0.05 * SR)
            hat = np.diff(rng.standard_normal(length + 1)) * np.exp(-np.arange(length) / (0.01 * SR))
            dr[0, i0:i0 + length] += 0.3 * hat
            dr[1, i0:i0 + length] += 0.5 * hat
        on.append(i0)
    items["drums"] = fit(dr)
    onsets["drums"] = on

    # Castanet-like clicks: clusters of damped 2-3.5 kHz resonances.
    cl, on = clicks(rng, 0.2, (2, 5), 0.06, 0.02, (2000, 3500), 0.003, (0.3, 0.7), (0.5, 0.9))
    items["clicks"] = fit(cl)
    onsets["clicks"] = on

    items["mix"] = fit(0.5 * items["speech"] + 0.35 * items["plucked"] + 0.25 * items["pad"] +
                       0.45 * items["drums"])
    return write_items(work, "", items), onsets


def write_items(work, prefix, items):
    import numpy as np
    from scipy.io import wavfile
    paths = {}
    for name, x in items.items():
        p = os.path.join(work, prefix + name + ".wav")
        wavfile.write(p, SR, np.round(x.T * 32767).astype(np.int16))
        paths[name] = p
    return paths


def make_items_set2(work):
    """Set 2: another voice, tuning, chord, pattern, click density and mix,
    other seeds, and an image that is wider than set 1's: panned sources,
    inter-channel delays and decorrelated ambience, so that stereo coding
    decisions meet both correlated and independent bands."""
    import numpy as np
    from scipy.signal import lfilter, butter

    rng = np.random.default_rng(90210)
    t = np.arange(N) / SR
    items, onsets = {}, {}

    def ambience(x, seed, seconds=0.25):
        """A sparse decaying echo train of its own for each channel: the two
        tails are uncorrelated."""
        r = np.random.default_rng(seed)
        n = int(seconds * SR)
        out = []
        for ch in range(2):
            h = np.zeros(n)
            taps = r.integers(int(0.004 * SR), n, 40)
            h[taps] = r.standard_normal(40) * np.exp(-taps / (0.08 * SR))
            out.append(np.convolve(x, h)[: len(x)])
        return np.stack(out)

    # Speech: a female variant of the American voice, higher and faster,
    # panned right of centre with a decorrelated room.
    sp = spoken(work, "set2_", ["-v", "en-us+f3", "-p", "68", "-s", "165"],
                "A large fawn jumped quickly over white zinc boxes. Six thick thistle sticks "
                "were mixed in the grey jam; would you bring the silver kettle to the window "
                "now?")
    speech = np.stack([0.55 * sp, np.roll(sp, 9)]) + 0.25 * ambience(sp, 11)
    items["speech"] = fit(speech)

    # Plucked strings: a minor scale tuned to A = 432 Hz, longer and darker
    # notes, each panned with a small inter-channel delay.
    pl = np.zeros((2, N))
    pos = 0
    a4 = 432.0
    notes = [a4 * 2 ** (k / 12) for k in (-12, -9, -7, -5, -4, -2, 0, 3, 5, 7)]
    while pos < N - SR // 4:
        f = notes[rng.integers(len(notes))] * (0.5 if rng.random() < 0.25 else 1)
        period = int(round(SR / f))
        length = min(N - pos, int(1.4 * SR))
        buf = rng.uniform(-1, 1, period)
        out = np.empty(length)
        for i in range(length):
            v = buf[i % period]
            out[i] = v
            buf[i % period] = 0.998 * (0.6 * v + 0.4 * buf[(i + 1) % period])
        pan = rng.uniform(0.05, 0.95)
        lag = int(rng.integers(0, 12))
        end = min(N, pos + length)
        pl[0, pos:end] += out[: end - pos] * (1 - pan)
        pl[1, pos + lag:end] += out[: end - pos - lag] * pan
        pos += int(SR * rng.choice([0.2, 0.3, 0.4, 0.6]))
    items["plucked"] = fit(pl)

    # Pad: four notes of a sawtooth-like chord with a 4.3 Hz vibrato whose
    # phase differs between the channels, slowly panned, over a quiet
    # uncorrelated breath.
    pad = np.zeros((2, N))
    for ch, (det, vph) in enumerate(((0.999, 0.0), (1.0015, 1.9))):
        for k, f0 in enumerate((174.6, 261.6, 311.1, 392.0)):
            phase = 2 * np.pi * np.cumsum(
                f0 * det * (1 + 0.005 * np.sin(2 * np.pi * 4.3 * t + vph + k))) / SR
            for h in range(1, 16):
                pad[ch] += np.sin(h * phase) / h ** 1.1
    sweep = 0.5 + 0.35 * np.sin(2 * np.pi * 0.15 * t)
    pad[0] *= 1 - sweep
    pad[1] *= sweep
    pad *= np.minimum(1, t / 0.8)
    pad /= np.max(np.abs(pad))
    pad += 1.5e-3 * rng.standard_normal((2, N))
    items["pad"] = fit(pad)

    # Noise bursts: high-passed and low-passed bursts, each panned, with
    # faster attacks and a shorter spacing, over a decorrelated brown bed.
    nb = np.zeros((2, N))
    bh, ah = butter(3, 3000 / (SR / 2), btype="high")
    bl, al = butter(2, 1500 / (SR / 2), btype="low")
    on = []
    for k, start in enumerate(np.arange(0.25, SECONDS - 0.4, 0.55)):
        i0 = int(start * SR)
        length = int(0.18 * SR)
        env = np.exp(-np.arange(length) / (0.05 * SR))
        common = rng.standard_normal(length)
        burst = np.stack([common + 0.4 * rng.standard_normal(length),
                          common + 0.4 * rng.standard_normal(length)])
        burst = lfilter(bh, ah, burst, axis=1) * 2 if k % 3 == 1 else \
            lfilter(bl, al, burst, axis=1) * 2 if k % 3 == 2 else burst
        pan = rng.uniform(0.2, 0.8)
        nb[0, i0:i0 + length] += burst[0] * env * (1 - pan)
        nb[1, i0:i0 + length] += burst[1] * env * pan
        on.append(i0)
    brown = lfilter([1.0], [1, -0.995], rng.standard_normal((2, N)), axis=1)
    nb += 0.04 * brown / np.std(brown)
    items["noise"] = fit(nb)
    onsets["noise"] = on

    # Drums: a 100 beats per minute pattern on eighths (kick, snare, two
    # toms, open and closed hats), the hats and toms panned apart, the snare
    # with partly independent noise in each channel.
    dr = np.zeros((2, N))
    on = []
    step = int(0.3 * SR)
    pattern = "KhShKKShThSoKhTo"
    for k in range(int(N / step) - 1):
        i0 = step * k + int(0.12 * SR)
        kind = pattern[k % len(pattern)]
        if kind == "K":
            length = int(0.35 * SR)
            tt = np.arange(length) / SR
            f = 45 + 130 * np.exp(-tt / 0.02)
            kick = np.sin(2 * np.pi * np.cumsum(f) / SR) * np.exp(-tt / 0.16)
            dr[:, i0:i0 + length] += 1.1 * kick
        elif kind == "S":
            length = int(0.25 * SR)
            tt = np.arange(length) / SR
            body = 0.4 * np.sin(2 * np.pi * 230 * tt) + 0.3 * np.sin(2 * np.pi * 340 * tt)
            for ch in range(2):
                noise = 0.6 * rng.standard_normal(length) + 0.3 * rng.standard_normal(length)
                dr[ch, i0:i0 + length] += (noise + body) * np.exp(-tt / 0.07)
        elif kind == "T":
            length = int(0.3 * SR)
            tt = np.arange(length) / SR
            f = 110 + 40 * np.exp(-tt / 0.05)
            tom = np.sin(2 * np.pi * np.cumsum(f) / SR) * np.exp(-tt / 0.1)
            dr[0, i0:i0 + length] += 0.8 * tom
            dr[1, i0:i0 + length] += 0.3 * tom
        else:
            length = int((0.15 if kind == "o" else 0.04) * SR)
            hat = np.diff(rng.standard_normal(length + 1), 2, prepend=0) * \
                np.exp(-np.arange(length) / ((0.05 if kind == "o" else 0.008) * SR))
            dr[0, i0:i0 + length] += 0.15 * hat
            dr[1, i0:i0 + length] += 0.35 * hat
        on.append(i0)
    items["drums"] = fit(dr)
    onsets["drums"] = on

    # Clicks: denser clusters of shorter, brighter resonances (1.5-4.5 kHz),
    # spread wider across the image.
    cl, on = clicks(rng, 0.15, (3, 7), 0.04, 0.015, (1500, 4500), 0.002, (0.1, 0.9), (0.3, 0.6))
    items["clicks"] = fit(cl)
    onsets["clicks"] = on

    items["mix"] = fit(0.45 * items["speech"] + 0.4 * items["plucked"] + 0.3 * items["pad"] +
                       0.35 * items["drums"] + 0.1 * items["noise"])
    return write_items(work, "set2_", items), onsets


# ---------------------------------------------------------------- coding

def run(cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        raise RuntimeError(" ".join(cmd) + ": " + r.stderr.strip()[-400:])
    return r.stdout


def read(path):
    from scipy.io import wavfile
    _, x = wavfile.read(path)
    return x.astype(float).T


def write(path, x):
    import numpy as np
    from scipy.io import wavfile
    wavfile.write(path, SR, np.clip(np.round(x.T), -32768, 32767).astype(np.int16))


def align_to(ref, test):
    """Shifts test to line up with ref (cross-correlation of the channel
    sums, lags within +-4096) and cuts it to ref's length."""
    import numpy as np
    a = ref.sum(axis=0)
    b = test.sum(axis=0)
    m = min(len(a), len(b))
    n = 1 << int(np.ceil(np.log2(2 * m)))
    c = np.fft.irfft(np.fft.rfft(b[:m], n) * np.conj(np.fft.rfft(a[:m], n)), n)
    lags = np.concatenate([np.arange(0, 4097), np.arange(-4096, 0)])
    lag = int(lags[np.argmax(c[lags])])
    out = np.zeros_like(ref)
    if lag >= 0:
        seg = test[:, lag:lag + ref.shape[1]]
    else:
        seg = np.concatenate([np.zeros((test.shape[0], -lag)), test], axis=1)[:, :ref.shape[1]]
    out[:, :seg.shape[1]] = seg
    return out


def encode_bsac(build, item, kbps, work, layer_kbps=None, extra=()):
    base = os.path.join(work, f"{os.path.basename(item)[:-4]}_bsac{kbps}")
    stream = base + ".m4a"
    if layer_kbps is None:
        run([os.path.join(build, "bsacenc"), "-q", item, "-o", stream, "--rate", str(kbps // 2)] +
            list(extra))
    out = base + (f"_at{layer_kbps}" if layer_kbps else "") + ".wav"
    cmd = [os.path.join(build, "bsacdec"), "-q", stream, "-o", out]
    if layer_kbps:
        cmd += ["--rate", str(layer_kbps // 2)]
    run(cmd)
    return out


def encode_aac(item, kbps, work):
    base = os.path.join(work, f"{os.path.basename(item)[:-4]}_aac{kbps}")
    run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", item, "-c:a", "aac", "-b:a",
         f"{kbps}k", base + ".m4a"])
    run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", base + ".m4a", "-c:a",
         "pcm_s16le", base + "_raw.wav"])
    write(base + ".wav", align_to(read(item), read(base + "_raw.wav")))
    return base + ".wav"


def peaq(meter, ref, test, advanced):
    env = dict(os.environ, GST_PLUGIN_PATH=os.path.join(
        os.path.dirname(os.path.dirname(meter)), "lib", "gstreamer-1.0"))
    cmd = [meter] + (["--advanced"] if advanced else []) + [ref, test]
    out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                         env=env).stdout
    for line in out.splitlines():
        if line.startswith("Objective Difference Grade:"):
            return float(line.split(":")[1])
    raise RuntimeError("no grade from " + " ".join(cmd) + ": " + out[-300:])


# ---------------------------------------------------------------- measures

def bandwidth_hz(ref, test):
    """The first frequency above 1 kHz where the decode's long-term spectrum
    (both channels, 94 Hz bands) lies 10 dB below the input's, among the
    bands where the input is within 70 dB of its loudest."""
    import numpy as np
    from scipy.signal import welch
    f, pr = welch(ref, SR, nperseg=4096, axis=1)
    _, pt = welch(test, SR, nperseg=4096, axis=1)
    k = 8
    pr = pr.sum(axis=0)[: len(f) // k * k].reshape(-1, k).sum(axis=1)
    pt = pt.sum(axis=0)[: len(f) // k * k].reshape(-1, k).sum(axis=1)
    fb = f[: len(f) // k * k].reshape(-1, k).mean(axis=1)
    lr, lt = 10 * np.log10(pr + 1e-20), 10 * np.log10(pt + 1e-20)
    live = lr > lr.max() - 70
    for i in range(len(fb)):
        if fb[i] > 1000 and live[i] and lt[i] < lr[i] - 10:
            return float(fb[i])
    return float(fb[live].max())


def pre_echo_db(ref, test, onsets):
    """Power mean over the onsets of the error's level (dBFS) in the 10 ms
    before each."""
    import numpy as np
    e = []
    for n0 in onsets:
        d = test[:, n0 - 480:n0] - ref[:, n0 - 480:n0]
        e.append(np.mean(d * d))
    return float(10 * np.log10(np.mean(e) / 32768.0 ** 2 + 1e-20))


# ---------------------------------------------------------------- main

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", required=True, help="build folder with bsacenc and bsacdec")
    ap.add_argument("--peaq", required=True, help="the PEAQ meter's program")
    ap.add_argument("--rates", default="64,96,128", help="total kbit/s, comma separated")
    ap.add_argument("--layers", default="32,48,64,96",
                    help="total kbit/s at which the 128 kbit/s stream is decoded ('' for none)")
    ap.add_argument("--set", type=int, choices=(1, 2), default=1,
                    help="item set: 1 (the items the encoder is tuned on) or 2 (the same kinds, "
                    "other content, a wider stereo image)")
    ap.add_argument("--bsacenc-args", default="",
                    help="more bsacenc options for every encode, e.g. '--no-ms'")
    ap.add_argument("-j", type=int, default=4, help="jobs in parallel")
    ap.add_argument("--work", help="folder for the items and decodes (default: a temporary one)")
    ap.add_argument("--json", help="write the figures as JSON here")
    args = ap.parse_args()
    ensure_packages()
    import numpy as np

    work = args.work or tempfile.mkdtemp(prefix="kq-quality-")
    os.makedirs(work, exist_ok=True)
    items, onsets = make_items(work, args.set)
    rates = [int(r) for r in args.rates.split(",") if r]
    layers = [int(r) for r in args.layers.split(",") if r]
    build, meter = os.path.abspath(args.build), os.path.abspath(args.peaq)
    extra = args.bsacenc_args.split()

    # Encodes first (each stream once), then the meter on every pair.
    with cf.ThreadPoolExecutor(args.j) as pool:
        jobs = {}
        for name, item in items.items():
            for r in sorted(set(rates) | set(layers) | ({128} if layers else set())):
                jobs[(name, "bsac", r)] = pool.submit(encode_bsac, build, item, r, work, None,
                                                      extra)
                if r in rates:
                    jobs[(name, "aac", r)] = pool.submit(encode_aac, item, r, work)
        decodes = {k: v.result() for k, v in jobs.items()}
        for name, item in items.items():
            for r in layers:
                decodes[(name, "layer", r)] = pool.submit(
                    encode_bsac, build, item, 128, work, r, extra).result()
        grades = {}
        for key, path in decodes.items():
            grades[key + ("basic",)] = pool.submit(peaq, meter, items[key[0]], path, False)
            if key[1] != "layer" and key[2] in rates:
                grades[key + ("advanced",)] = pool.submit(peaq, meter, items[key[0]], path, True)
        grades = {k: v.result() for k, v in grades.items()}

    ref = {name: read(p) for name, p in items.items()}
    res = {"grades": {"|".join(map(str, k)): v for k, v in grades.items()}, "bandwidth": {},
           "pre_echo": {}}
    for key, path in decodes.items():
        name, kind, r = key
        if kind == "layer":
            continue
        test = read(path)
        if name in ("mix", "noise"):
            res["bandwidth"][f"{name}|{kind}|{r}"] = bandwidth_hz(ref[name], test)
        if name in onsets:
            res["pre_echo"][f"{name}|{kind}|{r}"] = pre_echo_db(ref[name], test, onsets[name])

    names = list(items)
    print(f"PEAQ ODG, set {args.set}: {len(names)} items of {SECONDS:.0f} s, 48 kHz stereo")
    print("| model | kbit/s | codec | " + " | ".join(names) + " | mean |")
    print("|---|---|---|" + "---|" * (len(names) + 1))
    for model in ("basic", "advanced"):
        for r in rates:
            for kind in ("bsac", "aac"):
                g = [grades[(n, kind, r, model)] for n in names]
                print(f"| {model} | {r} | {kind} | " + " | ".join(f"{v:.2f}" for v in g) +
                      f" | {np.mean(g):.2f} |")
    if layers:
        print("\nThe 128 kbit/s stream decoded at lower rates (basic ODG) against dedicated"
              " encodes")
        print("| kbit/s | decode | " + " | ".join(names) + " | mean |")
        print("|---|---|" + "---|" * (len(names) + 1))
        for r in layers:
            for kind, label in (("layer", "128k stream"), ("bsac", "dedicated")):
                g = [grades[(n, kind, r, "basic")] for n in names]
                print(f"| {r} | {label} | " + " | ".join(f"{v:.2f}" for v in g) +
                      f" | {np.mean(g):.2f} |")
    print("\nBandwidth (kHz, 10 dB below the input) and noise before onsets (dBFS)")
    print("| kbit/s | codec | bw mix | bw noise | " +
          " | ".join(f"pre-echo {n}" for n in onsets) + " |")
    print("|---|---|---|---|" + "---|" * len(onsets))
    for r in rates:
        for kind in ("bsac", "aac"):
            bw = [res["bandwidth"][f"{n}|{kind}|{r}"] / 1000 for n in ("mix", "noise")]
            pe = [res["pre_echo"][f"{n}|{kind}|{r}"] for n in onsets]
            print(f"| {r} | {kind} | " + " | ".join(f"{v:.2f}" for v in bw) + " | " +
                  " | ".join(f"{v:.1f}" for v in pe) + " |")
    if args.json:
        with open(args.json, "w") as fh:
            json.dump(res, fh, indent=1)
    if not args.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
