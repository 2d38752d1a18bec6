# SPDX-License-Identifier: BSD-2-Clause
"""Result codes as exceptions: the module's table against the header, what
each refusal raises, and iteration over damaged access units."""

import os
import re
import subprocess

import numpy as np
import pytest

import kqbsac

HEADER = os.path.join(os.path.dirname(__file__), "..", "..", "include", "kqbsac.h")


def test_result_names_match_the_header(tmp_path):
    """The header's own KQ_BSAC_result_name, compiled, names every code as
    the module does; the header's result macros are the table's."""
    source = tmp_path / "names.c"
    source.write_text('#include <stdio.h>\n#include "kqbsac.h"\n'
                      'int main(void) { for (int i = -2; i < 20; ++i)\n'
                      '  printf("%d %s\\n", i, KQ_BSAC_result_name(i)); return 0; }\n')
    exe = tmp_path / "names"
    cc = os.environ.get("CC", "cc")
    subprocess.run([cc, "-std=c99", "-I", os.path.dirname(HEADER), str(source), "-o", str(exe)],
                   check=True)
    for line in subprocess.run([str(exe)], check=True, capture_output=True,
                               text=True).stdout.splitlines():
        code, name = line.split()
        assert kqbsac.result_name(int(code)) == name, code
    with open(HEADER) as f:
        header = f.read()
    macros = {int(v): "KQ_BSAC_" + n for n, v in
              re.findall(r"#define KQ_BSAC_((?:ERR_\w+)|OK|MORE_OUTPUT) (\d+)", header)}
    assert macros == kqbsac.RESULT_NAMES


def test_version_and_limit_are_the_headers():
    with open(HEADER) as f:
        header = f.read()
    assert f'#define KQ_BSAC_VERSION_STRING "{kqbsac.__version__}"' in header
    assert f"#define KQ_BSAC_MAX_CALL_BYTES {kqbsac.readers.MAX_ACCESS_UNIT}\n" in header


def test_integers_are_not_bytes(mono):
    """bytes(5) would be five zero bytes: an integer given for bytes is a
    TypeError, not a refused configuration or frame."""
    with pytest.raises(TypeError):
        kqbsac.Decoder(5)
    with kqbsac.Decoder(mono[0]) as dec:
        with pytest.raises(TypeError):
            dec.decode(5)
        assert dec.decode(mono[1][0]).shape == (1024, 1)


def test_missing_configuration_file(mono, tmp_path):
    """A configuration named by a file that is not there is said to be
    missing; hex text still serves as the configuration itself."""
    path = tmp_path / "mono.bsac"
    path.write_bytes(b"".join(mono[1]))
    with pytest.raises(FileNotFoundError, match="nofile.asc"):
        kqbsac.open_raw(path, str(tmp_path / "nofile.asc"))
    assert kqbsac.open_raw(path, mono[0].hex()).asc == mono[0]


def test_every_failing_code_has_its_exception():
    for code, name in kqbsac.RESULT_NAMES.items():
        if code in (0, 6):
            continue
        exc = kqbsac.errors.error_for(code, frame=3)
        assert type(exc) is not kqbsac.Error and exc.code == code and exc.name == name
        assert str(exc).startswith("access unit 3: " + name)
    damaged = {c for c in kqbsac.RESULT_NAMES if c not in (0, 6)
               and isinstance(kqbsac.errors.error_for(c), kqbsac.DecodeError)}
    assert damaged == {9, 10, 12}


@pytest.mark.parametrize("asc,error", [
    ("", kqbsac.ConfigError),
    ("1210", kqbsac.ObjectTypeError),    # AAC LC, 44.1 kHz stereo
    ("b218", kqbsac.ConfigError),        # ER BSAC with three channels
    ("b010", kqbsac.ConfigError),        # 96 kHz
])
def test_refused_configurations(asc, error):
    with pytest.raises(error):
        kqbsac.Decoder(asc)


@pytest.fixture()
def mono(streams):
    path, asc = streams.encode(".bsac", 1, 44100, kbps=32)
    return kqbsac.read_config(asc), list(kqbsac.open_raw(path, asc))


def refused(frame):
    """The frame with max_sfb (bits 53 to 58 of a mono long-window frame)
    set to 63, above the band count: the decoder refuses it."""
    bits = int.from_bytes(frame, "big") | (0x3F << (len(frame) * 8 - 59))
    return bits.to_bytes(len(frame), "big")


def with_length(frame, length):
    head = (length << 5) | (frame[1] & 0x1F)
    return bytes([head >> 8, head & 0xFF]) + frame[2:]


# (damage to unit 5, the exception)
DAMAGE = [
    ("refused frame", refused, kqbsac.FrameError),
    ("frame_length above 512", lambda f: with_length(f, 600) + bytes(600), kqbsac.FrameError),
    ("cut short", lambda f: f[: len(f) // 2], kqbsac.IncompleteError),
    ("frame_length 0", lambda f: with_length(f, 0), kqbsac.InitError),
    ("empty", lambda f: b"", kqbsac.ArgumentError),
    ("above 8192 bytes", lambda f: f * (8193 // len(f) + 1), kqbsac.NoMemoryError),
]


@pytest.mark.parametrize("what,damage,error", DAMAGE, ids=[d[0] for d in DAMAGE])
def test_damaged_unit_raises_and_decoding_goes_on(mono, what, damage, error):
    asc, frames = mono
    with kqbsac.Decoder(asc) as dec:
        for f in frames[:5]:
            dec.decode(f)
        with pytest.raises(error) as info:
            dec.decode(damage(frames[5]))
        assert info.value.frame == 5 and "access unit 5" in str(info.value)
        assert info.value.pcm.shape == (0, 1)
        after = dec.decode(frames[6])
        assert after.shape == (1024, 1) and np.any(after)


def test_iteration_goes_past_damage_unless_strict(mono):
    asc, frames = mono
    units = frames[:5] + [refused(frames[5])] + frames[6:12] + [frames[12][:40]]
    dec = kqbsac.Decoder(asc)
    out = list(dec.iter_decode(units))
    assert len(out) == len(units)
    assert [len(p) for p in out] == [1024] * 5 + [0] + [1024] * 6 + [0]
    assert [(type(e), e.frame) for e in dec.errors] == [(kqbsac.FrameError, 5),
                                                       (kqbsac.IncompleteError, 12)]
    dec.reset()
    got = []
    with pytest.raises(kqbsac.FrameError) as info:
        for pcm in dec.iter_decode(units, strict=True):
            got.append(pcm)
    assert len(got) == 5 and info.value.frame == 5


# (damage, the stream's frames -> damaged frames, the slot it hits)
DAMAGED_FILES = [
    ("refused frame", lambda f: f[:5] + [refused(f[5])] + f[6:], 5),
    ("cut short at the end", lambda f: f[:-1] + [f[-1][:len(f[-1]) // 2]], -1),
]


@pytest.mark.parametrize("what,damage,slot", DAMAGED_FILES, ids=[d[0] for d in DAMAGED_FILES])
@pytest.mark.parametrize("conceal", [True, False])
def test_damaged_file_against_bsacdec(streams, mono, tmp_path, what, damage, slot, conceal):
    """A damaged unit keeps its time as bsacdec conceals it, or goes."""
    asc, frames = mono
    path = tmp_path / "damaged.bsac"
    path.write_bytes(b"".join(damage(frames)))
    asc_file = tmp_path / "damaged.asc"
    asc_file.write_text(asc.hex())
    ref, _ = streams.bsacdec(path, asc_file)
    assert len(ref) == len(frames) * 1024
    pcm, _ = kqbsac.decode_file(path, asc=asc_file, conceal=conceal)
    if conceal:
        np.testing.assert_array_equal(pcm, ref)
    else:
        at = (slot % len(frames)) * 1024
        np.testing.assert_array_equal(pcm, np.delete(ref, slice(at, at + 1024), axis=0))
    with pytest.raises(kqbsac.DecodeError):
        kqbsac.decode_file(path, asc=asc_file, strict=True)


@pytest.mark.parametrize("rate", [15, 65, -1])
def test_rate_out_of_range(mono, rate):
    with kqbsac.Decoder(mono[0]) as dec:
        with pytest.raises(kqbsac.RateError):
            dec.set_rate(rate)
        with pytest.raises(ValueError):
            dec.set_rate(rate)


def test_closed_decoder(mono):
    dec = kqbsac.Decoder(mono[0])
    dec.close()
    with pytest.raises(ValueError):
        dec.decode(mono[1][0])


def test_container_without_bsac(streams):
    """A container whose audio is not ER BSAC is refused by name."""
    wav = streams.wav(2, 44100)
    with pytest.raises(ValueError, match="no ER BSAC audio stream"):
        kqbsac.decode_file(wav)
    path, _ = streams.encode(".m4a", 2, 44100)
    source = kqbsac.open_container(path, stream=0)
    assert source.asc[0] >> 3 == 22 and source.skip == 1024 and source.length == 44100
