# SPDX-License-Identifier: BSD-2-Clause
"""Decoder: one ER BSAC stream decoded access unit by access unit into
numpy arrays of 16-bit PCM."""

import collections
import ctypes

import numpy as np

from . import _clib
from .errors import Error, error_for

Info = collections.namedtuple(
    "Info", "object_type sampling_rate channels bits_per_sample frame_length")
Info.__doc__ = """What the decoder says of its stream: the audio object type
(22), the sampling rate in Hz and the channel count of the PCM, its bits
per sample (16), and the samples per channel of one frame (1024), from the
AudioSpecificConfig."""

# Room for eight stereo frames per call; a unit with more frames takes more
# calls, each of which returns the PCM that fitted.
_OUTPUT_BYTES = 8 * 1024 * 2 * 2


def config_bytes(asc):
    """An AudioSpecificConfig as bytes: bytes-like as it is, or a string of
    hex digits ("b21000", "0xB2 10 00") as bsacenc --asc-out writes it."""
    if isinstance(asc, str):
        text = asc.strip()
        if text[:2].lower() == "0x":
            text = text[2:]
        return bytes.fromhex(text)
    return _as_bytes(asc, "an AudioSpecificConfig")


def _as_bytes(data, what):
    # bytes(n) of an integer n would be n zero bytes, not an error.
    if isinstance(data, int):
        raise TypeError(f"{what} must be bytes-like, not int")
    return bytes(data)


class Decoder:
    """A decoder for one ER BSAC elementary stream.

    ``Decoder(asc, rate=None)`` opens it with the stream's
    AudioSpecificConfig (bytes, or hex text); ``rate`` limits the decoding
    to the layers up to that many kbit/s per channel (16 to 64), as
    ``set_rate`` does. A configuration the library refuses raises
    ConfigError or ObjectTypeError.

    ``decode(unit)`` turns one access unit into PCM; ``iter_decode(units)``
    does so for a whole stream, going on past damaged units. The decoder
    is released by ``close()``, at the end of a ``with`` block, or when it
    is collected. One decoder must not be used from two threads at once.
    """

    def __init__(self, asc, rate=None):
        self._lib = _clib.library()
        self._handle = ctypes.c_void_p()
        data = config_bytes(asc)
        buf = ctypes.create_string_buffer(data, max(len(data), 1))
        config = _clib.ConfigDescriptor(ctypes.cast(buf, ctypes.c_void_p), len(data), 0)
        rc = self._lib.KQ_BSAC_decoder_open(ctypes.byref(self._handle), ctypes.byref(config), 1)
        if rc != _clib.OK:
            self._handle = ctypes.c_void_p()
            raise error_for(rc)
        self.info = self._read_info()
        self._out = np.empty(_OUTPUT_BYTES // 2, dtype=np.int16)
        self.frames = 0
        self.errors = []
        if rate is not None:
            self.set_rate(rate)

    def _read_info(self):
        info = _clib.StreamInfo()
        self._check(self._lib.KQ_BSAC_decoder_get_info(self._handle, ctypes.byref(info),
                                                       _clib.INFO_STREAM))
        record = (ctypes.c_uint8 * _clib.CONFIG_RECORD_SIZE)()
        self._check(self._lib.KQ_BSAC_decoder_get_info(self._handle, record, _clib.INFO_CONFIG))
        at = _clib.CONFIG_FRAME_LENGTH_FLAG
        flag = int.from_bytes(bytes(record[at:at + 4]), "little")
        return Info(info.object_type, info.sampling_rate, info.channels,
                    info.bits_per_sample, 960 if flag else 1024)

    def _check(self, rc):
        if rc != _clib.OK:
            raise error_for(rc)

    def _live(self):
        if not self._handle:
            raise ValueError("the decoder is closed")
        return self._handle

    def set_rate(self, kbps):
        """Decodes only the layers up to ``kbps`` kbit/s per channel (16 to
        64) from the next access unit on; a stream coded at a lower rate
        decodes whole. RateError when ``kbps`` is out of range."""
        kbps = int(kbps)
        if kbps < 0 or kbps > 0xFFFFFFFF:
            raise error_for(11)
        config = _clib.RateConfig(kbps, kbps)
        self._check(self._lib.KQ_BSAC_decoder_set_config(self._live(), ctypes.byref(config),
                                                         _clib.CONFIG_RATE))

    def reset(self):
        """Back to the state of a fresh stream (after a seek): no overlap
        with earlier frames, every layer decoded again, the access units
        counted from 0 again."""
        self._check(self._lib.KQ_BSAC_decoder_reset(self._live()))
        self.frames = 0

    def decode(self, unit):
        """Decodes one access unit (bytes-like: one or more whole frames, at
        most 8192 bytes) and returns its PCM, a numpy int16 array of shape
        (samples, channels).

        A unit that does not decode whole raises the exception of its
        result code (a DecodeError for damage: FrameError for a refused
        frame, IncompleteError for one cut short, InitError for a
        frame_length of 0), whose ``frame`` is this unit's index and whose
        ``pcm`` holds what its good frames gave. The decoder stays usable:
        the next unit decodes as in a clean stream."""
        handle = self._live()
        index = self.frames
        self.frames += 1
        data = _as_bytes(unit, "an access unit")
        # The call's length is 32 bits: a larger unit must not wrap to a
        # small one. What is past the library's limit is refused alike.
        data = data[:_clib.MAX_CALL_BYTES + 1]
        buf = ctypes.create_string_buffer(data, max(len(data), 1))
        inp = _clib.InputDescriptor(0, ctypes.cast(buf, ctypes.c_void_p), len(data), 0)
        out = _clib.OutputDescriptor(self._out.ctypes.data, self._out.nbytes, 0)
        pieces = []
        while True:
            out.written = 0
            rc = self._lib.KQ_BSAC_decoder_dec(handle, ctypes.byref(inp), ctypes.byref(out))
            if out.written > 0:
                pieces.append(self._out[:out.written // 2].copy())
            if rc != _clib.MORE_OUTPUT:
                break
        channels = self.info.channels
        pcm = (np.concatenate(pieces) if pieces else np.empty(0, np.int16)).reshape(-1, channels)
        if rc != _clib.OK:
            raise error_for(rc, frame=index, pcm=pcm)
        return pcm

    def iter_decode(self, units, strict=False):
        """Decodes each access unit of the iterable ``units`` in turn and
        yields its PCM. A unit that fails yields what decoded of it (an
        empty array for a refused frame), its exception is appended to
        ``errors``, and decoding goes on; with ``strict=True`` the exception
        is raised instead."""
        for unit in units:
            try:
                yield self.decode(unit)
            except Error as exc:
                if strict:
                    raise
                self.errors.append(exc)
                yield exc.pcm if exc.pcm is not None else np.empty((0, self.info.channels),
                                                                  np.int16)

    def close(self):
        """Releases the decoder; further calls raise ValueError."""
        if getattr(self, "_handle", None):
            self._lib.KQ_BSAC_decoder_close(self._handle)
            self._handle = ctypes.c_void_p()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()
