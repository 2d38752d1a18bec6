# SPDX-License-Identifier: BSD-2-Clause
"""Readers that yield access units, and decode_file for the common case.

A Source is a stream's AudioSpecificConfig (``asc``) and its access units,
in order, when iterated. ``skip`` and ``length`` say which samples per
channel of the decoded stream the file means to be heard (an MP4 edit list:
``skip`` samples of lead-in to drop, then ``length`` samples to keep);
``length`` is None where the file does not say.

Raw frame streams (frames back to back, as bsacenc writes ``.bsac``) are
read here; MP4, M4A, MOV, 3GP, Matroska and the transport streams that
libavformat reads go through PyAV (the ``av`` module), when it is installed.
"""

import errno
import fractions
import os

import numpy as np

from ._clib import MAX_CALL_BYTES as MAX_ACCESS_UNIT
from .decoder import Decoder, config_bytes
from .errors import Error
CONCEAL_FADE = 256      # samples per channel until a concealed frame is silent


def frame_length(data, offset=0):
    """The 11-bit frame_length at the head of the frame at ``offset``."""
    return (data[offset] << 3) | (data[offset + 1] >> 5)


def read_config(path):
    """The AudioSpecificConfig in a hex text file, as ``bsacenc --asc-out``
    writes it."""
    with open(path, "r", encoding="ascii") as f:
        return config_bytes("".join(f.read().split()))


def asc_object_type(asc):
    """The audio object type an AudioSpecificConfig names (0 when empty)."""
    if not asc:
        return 0
    ot = asc[0] >> 3
    if ot == 31 and len(asc) >= 2:
        ot = 32 + (((asc[0] & 7) << 3) | (asc[1] >> 5))
    return ot


def raw_units(data):
    """Cuts a raw frame stream (bytes) into access units of one frame each,
    by their frame_length. A tail that cannot be framed (a frame cut short,
    a lone byte, a frame_length of 0) is one last unit, of at most one byte
    more than the library takes, so that decoding it gives the library's
    own verdict; the stream ends there."""
    offset, size = 0, len(data)
    while offset < size:
        left = size - offset
        length = frame_length(data, offset) if left >= 2 else 0
        if length == 0 or length > left:
            yield bytes(data[offset:offset + min(left, MAX_ACCESS_UNIT + 1)])
            return
        yield bytes(data[offset:offset + length])
        offset += length


class Source:
    """One stream's configuration and access units (iterate for them)."""

    def __init__(self, asc, units, skip=0, length=None, sampling_rate=None):
        self.asc = bytes(asc)
        self._units = units
        self.skip = skip
        self.length = length
        self.sampling_rate = sampling_rate

    def __iter__(self):
        return iter(self._units)


def open_raw(path, asc):
    """A raw frame stream from ``path`` (a file name or a binary file) with
    its AudioSpecificConfig ``asc`` (bytes, hex text, or the name of the hex
    file that bsacenc --asc-out writes)."""
    if isinstance(asc, (str, os.PathLike)) and os.path.exists(asc):
        asc = read_config(asc)
    elif isinstance(asc, (str, os.PathLike)):
        try:
            asc = config_bytes(os.fspath(asc))
        except ValueError:
            raise FileNotFoundError(errno.ENOENT, "no such file, and not hex text either",
                                    os.fspath(asc)) from None
    if hasattr(path, "read"):
        data = path.read()
    else:
        with open(path, "rb") as f:
            data = f.read()
    return Source(config_bytes(asc), raw_units(data))


def _av():
    try:
        import av
        import av.logging
    except ImportError as exc:
        raise ImportError("reading containers needs PyAV (Debian: python3-av)") from exc
    return av


def open_container(path, stream=None):
    """The first ER BSAC audio stream of a container (or the audio stream
    with index ``stream``) through PyAV: MP4, M4A, MOV, 3GP, Matroska, and
    the transport streams libavformat reads. libavformat names the codec
    aac, with the AudioSpecificConfig as its extradata; its complaint that
    it cannot decode object type 22 is kept quiet while the file opens.

    An MP4 edit list shows as a first packet time of -1024 samples and the
    stream's duration: ``skip`` and ``length`` follow them, so a file made
    by bsacenc decodes to exactly its input's samples. Matroska keeps no
    such record (its DiscardPadding does not reach PyAV): ``skip`` is 0 and
    ``length`` None. Empty packets are access units of no bytes."""
    av = _av()
    level = av.logging.get_level()
    av.logging.set_level(av.logging.ERROR)
    try:
        container = av.open(os.fspath(path))
    finally:
        av.logging.set_level(level)
    try:
        chosen = None
        for s in container.streams:
            if s.type != "audio" or (stream is not None and s.index != stream):
                continue
            extradata = bytes(s.codec_context.extradata or b"")
            if stream is not None or asc_object_type(extradata) == 22:
                chosen = s
                break
        if chosen is None:
            raise ValueError(f"{path}: no ER BSAC audio stream")
        asc = bytes(chosen.codec_context.extradata or b"")
        rate = chosen.codec_context.sample_rate or None
        length = None
        # An MP4 track's media time scale is its sampling rate; its duration is
        # then the edit's length.
        samples_tb = bool(rate) and chosen.time_base == fractions.Fraction(1, rate)
        if samples_tb and chosen.duration:
            length = int(chosen.duration)
        packets = []
        for p in container.demux(chosen):
            if p.dts is None and p.pts is None and p.size == 0:
                continue  # the demuxer's flush packet
            packets.append((p.pts, bytes(p)))
    finally:
        container.close()
    skip = 0
    if samples_tb and packets and packets[0][0] is not None and packets[0][0] < 0:
        skip = -int(packets[0][0])
    return Source(asc, [data for _, data in packets], skip, length, rate)


def open_file(path, asc=None):
    """A Source for ``path``: a raw frame stream when ``asc`` is given (as
    for open_raw), else a container (open_container)."""
    if asc is not None:
        return open_raw(path, asc)
    return open_container(path)


def conceal_frame(last, frame_length=1024):
    """The filler for a lost frame after ``last`` (the last frame output,
    (frame_length, channels) int16): ``last`` played backwards under a
    linear fade that is silent after 256 samples, silence after that."""
    out = np.zeros_like(last)
    n = min(CONCEAL_FADE, frame_length)
    tail = last[::-1][:n].astype(np.int32)
    gain = (CONCEAL_FADE - np.arange(n, dtype=np.int32))[:, None]
    out[:n] = (np.fix(tail * gain / CONCEAL_FADE)).astype(np.int16)
    return out


def decode_file(path, rate=None, asc=None, conceal=True, strict=False):
    """Decodes a whole file: returns ``(pcm, sampling_rate)``, the PCM a
    numpy int16 array of shape (samples, channels).

    ``rate`` decodes only the layers up to that many kbit/s per channel.
    With ``asc`` the file is a raw frame stream and ``asc`` its
    configuration (see open_raw); otherwise a container read through PyAV,
    whose edit list is honoured (an M4A from bsacenc gives back exactly the
    encoder's input). An access unit that does not decode keeps its frame
    of time, filled as bsacdec fills it (the last frame played backwards
    under a short fade), or is left out with ``conceal=False``; with
    ``strict=True`` its exception is raised instead."""
    source = open_file(path, asc)
    decoder = Decoder(source.asc, rate)
    try:
        n = decoder.info.frame_length
        channels = decoder.info.channels
        out = []
        last = None
        for unit in source:
            try:
                pcm = decoder.decode(unit)
            except Error as exc:
                if strict:
                    raise
                pcm = exc.pcm if exc.pcm is not None else np.empty((0, channels), np.int16)
                if conceal and len(pcm) == 0:
                    pcm = conceal_frame(last if last is not None else
                                        np.zeros((n, channels), np.int16), n)
            if len(pcm):
                out.append(pcm)
                last = pcm[-n:]
        pcm = np.concatenate(out) if out else np.empty((0, channels), np.int16)
        sampling_rate = decoder.info.sampling_rate
    finally:
        decoder.close()
    end = None if source.length is None else source.skip + source.length
    return pcm[source.skip:end], sampling_rate
