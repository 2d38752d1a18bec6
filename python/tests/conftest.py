# SPDX-License-Identifier: BSD-2-Clause
"""Shared fixtures: the built tools (KQBSAC_TOOLS names their folder) make
the streams, and bsacdec's output is the reference."""

import os
import subprocess
import wave

import numpy as np
import pytest


def tool(name):
    folder = os.environ.get("KQBSAC_TOOLS")
    if not folder:
        pytest.fail("KQBSAC_TOOLS must name the folder of the built tools")
    path = os.path.join(folder, name)
    assert os.access(path, os.X_OK), f"{path} was not built"
    return path


def run(*args):
    subprocess.run([str(a) for a in args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def read_wav(path):
    with wave.open(str(path)) as w:
        data = np.frombuffer(w.readframes(w.getnframes()), np.int16)
        return data.reshape(-1, w.getnchannels()), w.getframerate()


class Streams:
    """Makes test streams in one folder: a generated signal encoded by
    bsacenc, and bsacdec's decode of a file."""

    def __init__(self, folder):
        self.folder = folder

    def wav(self, channels, hz, seconds=1.0):
        path = self.folder / f"in_{channels}_{hz}_{seconds}.wav"
        if not path.exists():
            run(tool("kqwav"), "gen", path, "--seconds", seconds, "--rate", hz,
                "--channels", channels)
        return path

    def encode(self, suffix, channels=2, hz=44100, kbps=64, seconds=1.0):
        """A stream of the kind ``suffix`` names; for ".bsac" returns the
        stream and its hex configuration file, else the file and None."""
        stem = self.folder / f"s_{channels}_{hz}_{kbps}_{seconds}"
        out = stem.with_suffix(suffix)
        # No noise substitution: the tests compare decodes sample by sample
        # and by SNR, which substituted noise does not keep.
        args = [tool("bsacenc"), self.wav(channels, hz, seconds), "-o", out, "--rate", kbps, "-q",
                "--no-pns"]
        asc = None
        if suffix == ".bsac":
            asc = stem.with_suffix(".asc")
            args += ["--asc-out", asc]
        if not out.exists():
            run(*args)
        return out, asc

    def bsacdec(self, path, asc=None, rate=None):
        """bsacdec's PCM of a file (it may exit 5 for a damaged one)."""
        out = self.folder / f"ref_{path.name}_{rate}.wav"
        args = [tool("bsacdec"), path, "-o", out, "-q"]
        if asc is not None:
            args += ["--asc-file", asc]
        if rate is not None:
            args += ["--rate", rate]
        proc = subprocess.run([str(a) for a in args], stderr=subprocess.PIPE)
        assert proc.returncode in (0, 5), proc.stderr.decode()
        return read_wav(out)


@pytest.fixture(scope="session")
def streams(tmp_path_factory):
    return Streams(tmp_path_factory.mktemp("streams"))
