# SPDX-License-Identifier: BSD-2-Clause
"""The demo's picture of the layers (tools/layers_figure.py): rendered into
a scratch folder, and the figures it plots checked against bsacdec and
kqwav, not its pixels."""

import os
import subprocess
import sys

import numpy as np
import pytest
from conftest import tool

TOOLS = os.path.join(os.path.dirname(__file__), "..", "..", "tools")
sys.path.insert(0, TOOLS)
import layers_figure  # noqa: E402

SECONDS = 2.0


@pytest.fixture(scope="module")
def sample(streams):
    stream, _ = streams.encode(".m4a", 2, 44100, kbps=64, seconds=SECONDS)
    return streams.wav(2, 44100, SECONDS), stream


@pytest.fixture(scope="module")
def measured(sample):
    return layers_figure.measure(*sample)


def test_snr_is_kqwavs_of_bsacdec(streams, sample, measured):
    wav, stream = sample
    for rate in (24, 48):
        ref, _ = streams.bsacdec(stream, rate=rate)
        out = streams.folder / f"figure_{rate}.wav"
        subprocess.run([tool("bsacdec"), str(stream), "--rate", str(rate), "-o", str(out), "-q"],
                       check=True)
        snr = float(subprocess.run([tool("kqwav"), "snr", str(wav), str(out)], check=True,
                                   capture_output=True, text=True).stdout)
        got = measured["snr_db"][measured["rates"].index(rate)]
        assert abs(got - snr) < 0.006, (rate, got, snr)


def test_quality_grows_with_the_rate(measured):
    assert measured["rates"] == list(range(16, 65, 4))
    snr, bw = measured["snr_db"], measured["bandwidth_hz"]
    assert all(b >= a for a, b in zip(snr, snr[1:])), snr
    assert all(b >= a for a, b in zip(bw, bw[1:])), bw
    # The base layer holds the base band at about one step: from there the
    # layers add some 5 dB.
    assert snr[-1] - snr[0] > 4
    # The encoder keeps 4 kHz at 16 kbit/s per channel and 16 kHz from 48 up.
    assert 15000 <= bw[-1] <= 18000 and bw[0] < 8000


def test_spectrograms_show_the_lost_band(measured):
    spectra = measured["spectrograms"]
    assert sorted(k for k in spectra if k != "input") == [16, 32, 64]
    bins = spectra["input"].shape[0]
    above_8k = slice(int(bins * 8000 / 22050), None)

    def level_db(key):  # the mean power above 8 kHz
        return 10 * np.log10((10 ** (spectra[key][above_8k] / 10)).mean())

    assert level_db(16) < level_db("input") - 20
    assert level_db(64) > level_db(16) + 10


def test_the_figure_plots_the_measures(measured, tmp_path):
    fig = layers_figure.draw(measured, seconds=SECONDS)
    curves, bandwidth = fig.axes[0], fig.axes[1]
    np.testing.assert_array_equal(curves.lines[0].get_xdata(), measured["rates"])
    np.testing.assert_array_equal(curves.lines[0].get_ydata(), measured["snr_db"])
    np.testing.assert_allclose(bandwidth.lines[0].get_ydata(),
                               np.array(measured["bandwidth_hz"]) / 1000)
    panels = [ax for ax in fig.axes if ax.images]
    assert [ax.get_title() for ax in panels] == [
        "the input", "decoded at 16 kbit/s per channel", "decoded at 32 kbit/s per channel",
        "decoded at 64 kbit/s per channel"]
    for ax, key in zip(panels, ["input", 16, 32, 64]):
        np.testing.assert_array_equal(ax.images[0].get_array(), measured["spectrograms"][key])


def test_the_script_writes_the_png(sample, tmp_path):
    wav, stream = sample
    out = tmp_path / "layers.png"
    proc = subprocess.run([sys.executable, os.path.join(TOOLS, "layers_figure.py"), "--wav",
                           str(wav), "--stream", str(stream), "--out", str(out)],
                          check=True, capture_output=True, text=True)
    assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    lines = proc.stdout.splitlines()
    assert len(lines) == 14 and lines[-1] == f"wrote {out}"


def test_a_raw_stream_measures_as_its_m4a(streams, measured):
    """The minimal build's demo measures a raw stream (one frame late)."""
    stream, asc = streams.encode(".bsac", 2, 44100, kbps=64, seconds=SECONDS)
    raw = layers_figure.measure(streams.wav(2, 44100, SECONDS), stream, asc, rates=[16, 64],
                                spectrogram_rates=())
    assert raw["snr_db"] == [measured["snr_db"][0], measured["snr_db"][-1]]
    assert raw["bandwidth_hz"] == [measured["bandwidth_hz"][0], measured["bandwidth_hz"][-1]]
