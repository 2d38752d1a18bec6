# SPDX-License-Identifier: BSD-2-Clause
"""The module's PCM against bsacdec's, on files bsacenc makes."""

import numpy as np
import pytest

import kqbsac

# (container, channels, sampling rate, decoded rate)
CASES = [
    (".m4a", 2, 44100, None),
    (".m4a", 2, 44100, 24),
    (".mp4", 1, 48000, 32),
    (".mov", 1, 22050, None),
    (".bsac", 2, 32000, None),
    (".bsac", 1, 16000, 16),
    (".ts", 2, 48000, 48),
]


@pytest.mark.parametrize("suffix,channels,hz,rate", CASES)
def test_decode_file_equals_bsacdec(streams, suffix, channels, hz, rate):
    path, asc = streams.encode(suffix, channels, hz)
    pcm, sampling_rate = kqbsac.decode_file(path, rate=rate, asc=asc)
    ref, ref_rate = streams.bsacdec(path, asc, rate)
    assert sampling_rate == ref_rate == hz
    assert pcm.dtype == np.int16 and pcm.shape == ref.shape
    np.testing.assert_array_equal(pcm, ref)


def test_mp4_is_gapless(streams):
    """The edit list is honoured: an M4A decodes to the input's length."""
    path, _ = streams.encode(".m4a", 2, 44100, seconds=0.7)
    pcm, _ = kqbsac.decode_file(path)
    assert pcm.shape == (int(0.7 * 44100), 2)


def test_matroska_keeps_the_last_frames_padding(streams):
    """PyAV does not show Matroska's DiscardPadding: the module's decode is
    bsacdec's followed by the padding of the last frame, nothing else."""
    path, _ = streams.encode(".mka", 2, 44100)
    pcm, _ = kqbsac.decode_file(path)
    ref, _ = streams.bsacdec(path)
    assert len(pcm) % 1024 == 0 and 0 < len(pcm) - len(ref) < 1024
    np.testing.assert_array_equal(pcm[:len(ref)], ref)


def test_units_of_many_frames(streams):
    """A unit of more frames than one output buffer holds decodes as its
    frames do one by one."""
    path, asc = streams.encode(".bsac", 2, 48000)
    frames = list(kqbsac.open_raw(path, asc))
    with kqbsac.Decoder(kqbsac.read_config(asc)) as one, \
            kqbsac.Decoder(kqbsac.read_config(asc)) as many:
        want = np.concatenate([one.decode(f) for f in frames[:20]])
        got = np.concatenate([many.decode(b"".join(frames[i:i + 10])) for i in (0, 10)])
    np.testing.assert_array_equal(got, want)


def test_reset_and_rate(streams):
    """reset() starts a fresh stream (and drops the rate limit); set_rate
    holds from the next unit on."""
    path, asc = streams.encode(".bsac", 2, 44100)
    frames = list(kqbsac.open_raw(path, asc))
    full, _ = streams.bsacdec(path, asc)
    low, _ = streams.bsacdec(path, asc, 24)
    with kqbsac.Decoder(kqbsac.read_config(asc), rate=24) as dec:
        first = np.concatenate([dec.decode(f) for f in frames])
        np.testing.assert_array_equal(first, low)
        dec.reset()
        assert dec.frames == 0
        again = np.concatenate([dec.decode(f) for f in frames])
        np.testing.assert_array_equal(again, full)
        dec.reset()
        head = [dec.decode(f) for f in frames[:10]]
        dec.set_rate(24)
        tail = [dec.decode(f) for f in frames[10:]]
    n = 10 * 1024
    np.testing.assert_array_equal(np.concatenate(head), full[:n])
    mixed = np.concatenate(tail)
    assert not np.array_equal(mixed, full[n:]) and not np.array_equal(mixed, low[n:])


@pytest.mark.parametrize("channels,hz", [(1, 8000), (2, 44100)])
def test_info(streams, channels, hz):
    path, asc = streams.encode(".bsac", channels, hz)
    with kqbsac.Decoder(open(asc).read()) as dec:
        assert dec.info == kqbsac.Info(22, hz, channels, 16, 1024)
        assert dec.info.sampling_rate == hz
