#!/usr/bin/python3
# SPDX-License-Identifier: BSD-2-Clause
"""The picture of what the layers buy: one stream encoded at 64 kbit/s per
channel, decoded through the Python module at every rate from 16 to 64
kbit/s per channel; its quality (SNR against the input, and the bandwidth
kept) against the decoded rate, and spectrograms of the input and of the
decode at three rates.

    layers_figure.py --wav IN.wav --stream STREAM [--asc ASC] --out PNG

STREAM is a container that bsacenc wrote (gapless: its decode lines up with
the input), or a raw frame stream with its configuration in ASC (whose
decode is one frame late). Needs numpy, matplotlib and the module kqbsac
(with PyAV for containers); KQBSAC_LIBRARY may name the library to load.
"""

import argparse
import sys
import wave

import numpy as np

import kqbsac

RATES = list(range(16, 65, 4))
SPECTROGRAM_RATES = (16, 32, 64)
MARGIN = 2048   # samples per channel left out at either end, as kqwav snr does
FFT = 2048


def read_wav(path):
    with wave.open(str(path)) as w:
        assert w.getsampwidth() == 2, "16-bit WAV input"
        data = np.frombuffer(w.readframes(w.getnframes()), np.int16)
        return data.reshape(-1, w.getnchannels()), w.getframerate()


def decode(stream, asc, rate):
    """The decode at ``rate``, lined up with the input."""
    pcm, _ = kqbsac.decode_file(stream, rate=rate, asc=asc)
    return pcm[1024:] if asc is not None else pcm


def snr_db(ref, test):
    """SNR of ``test`` against ``ref`` over both channels, a frame or two
    left out at either end."""
    n = min(len(ref), len(test))
    a = ref[MARGIN:n - MARGIN].astype(np.float64)
    b = test[MARGIN:n - MARGIN].astype(np.float64)
    err = ((a - b) ** 2).sum()
    return 200.0 if err == 0 else float(10 * np.log10((a ** 2).sum() / err))


def power_spectrum(pcm):
    """The average power per frequency bin of the channels' mean (Hann
    windows of FFT samples, half overlapping)."""
    x = pcm.astype(np.float64).mean(axis=1)
    hop = FFT // 2
    frames = np.lib.stride_tricks.sliding_window_view(x, FFT)[::hop] * np.hanning(FFT)
    return (np.abs(np.fft.rfft(frames, axis=1)) ** 2).mean(axis=0)


def bandwidth_hz(ref, test, sampling_rate):
    """The highest frequency up to which the decode keeps at least a tenth
    of the input's power (bins where the input has next to nothing do not
    count)."""
    n = min(len(ref), len(test))
    p_ref, p_test = power_spectrum(ref[:n]), power_spectrum(test[:n])
    audible = p_ref > p_ref.max() * 1e-7
    kept = np.nonzero(audible & (p_test >= 0.1 * p_ref))[0]
    return float(kept.max() * sampling_rate / FFT) if len(kept) else 0.0


def spectrogram_db(pcm):
    """Magnitude in dB (frequency bins by time frames) of the channels' mean."""
    x = pcm.astype(np.float64).mean(axis=1)
    n, hop = 1024, 512
    frames = np.lib.stride_tricks.sliding_window_view(x, n)[::hop] * np.hanning(n)
    mag = np.abs(np.fft.rfft(frames, axis=1)).T
    return 20 * np.log10(mag + 1.0)


def measure(wav, stream, asc=None, rates=RATES, spectrogram_rates=SPECTROGRAM_RATES):
    """Everything the picture shows, as a dict."""
    ref, sampling_rate = read_wav(wav)
    result = {"sampling_rate": sampling_rate, "rates": list(rates), "snr_db": [],
              "bandwidth_hz": [], "spectrograms": {"input": spectrogram_db(ref)}}
    for rate in rates:
        test = decode(stream, asc, rate)
        result["snr_db"].append(snr_db(ref, test))
        result["bandwidth_hz"].append(bandwidth_hz(ref, test, sampling_rate))
        if rate in spectrogram_rates:
            result["spectrograms"][rate] = spectrogram_db(test[:len(ref)])
    return result


def draw(m, seconds=None):
    """The figure of a measure() result."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig = plt.figure(figsize=(11, 8.5), dpi=90, layout="constrained")
    grid = fig.add_gridspec(3, 2, height_ratios=[1.1, 1, 1])
    ax = fig.add_subplot(grid[0, :])
    ax.plot(m["rates"], m["snr_db"], "o-", color="tab:blue", label="SNR")
    ax.set_xlabel("decoded at (kbit/s per channel)")
    ax.set_ylabel("SNR against the input (dB)", color="tab:blue")
    ax.set_xticks(m["rates"])
    ax.grid(alpha=0.3)
    bw = ax.twinx()
    bw.plot(m["rates"], [b / 1000 for b in m["bandwidth_hz"]], "s--", color="tab:orange",
            label="bandwidth")
    bw.set_ylabel("bandwidth kept (kHz)", color="tab:orange")
    ax.legend(handles=ax.lines + bw.lines, loc="lower right")
    ax.set_title("One stream encoded at 64 kbit/s per channel, decoded at every rate")
    nyquist = m["sampling_rate"] / 2000
    panels = [("input", "the input")] + [(r, f"decoded at {r} kbit/s per channel")
                                         for r in m["spectrograms"] if r != "input"]
    for i, (key, title) in enumerate(panels):
        sp = fig.add_subplot(grid[1 + i // 2, i % 2])
        image = m["spectrograms"][key]
        top = image.max()
        extent = [0, seconds if seconds else image.shape[1], 0, nyquist]
        sp.imshow(image, origin="lower", aspect="auto", extent=extent, cmap="magma",
                  vmin=top - 90, vmax=top, interpolation="nearest")
        sp.set_title(title)
        sp.set_ylabel("kHz")
        if i >= 2:
            sp.set_xlabel("seconds" if seconds else "frames")
    return fig


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--wav", required=True, help="the encoder's input")
    p.add_argument("--stream", required=True, help="the stream encoded at 64 kbit/s per channel")
    p.add_argument("--asc", help="the configuration of a raw frame stream")
    p.add_argument("--out", required=True, help="the PNG to write")
    a = p.parse_args(argv)
    m = measure(a.wav, a.stream, a.asc)
    ref, rate = read_wav(a.wav)
    draw(m, seconds=len(ref) / rate).savefig(a.out)
    for r, s, b in zip(m["rates"], m["snr_db"], m["bandwidth_hz"]):
        print(f"{r:3d} kbit/s per channel: SNR {s:5.2f} dB, bandwidth {b / 1000:5.2f} kHz")
    print(f"wrote {a.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
