# SPDX-License-Identifier: BSD-2-Clause
"""kqbsac: MPEG-4 Audio ER BSAC decoding in Python, over libkqbsac.so.1.

Pure Python through ctypes, with numpy arrays for the PCM::

    import kqbsac
    pcm, rate = kqbsac.decode_file("song.m4a")            # (samples, channels) int16
    pcm, rate = kqbsac.decode_file("song.m4a", rate=32)   # the layers up to 32 kbit/s per channel

    with kqbsac.Decoder(asc) as dec:                      # asc: the AudioSpecificConfig
        print(dec.info)
        for unit in units:
            pcm = dec.decode(unit)

Failures raise the exception of the library's result code (all derive from
kqbsac.Error; a damaged access unit raises a DecodeError that names it).
Containers are read through PyAV when it is installed (Debian: python3-av).
The library is libkqbsac.so.1 from the loader's search path, or the file
named by the environment variable KQBSAC_LIBRARY.
"""

from .decoder import Decoder, Info, config_bytes
from .errors import (RESULT_NAMES, ArgumentError, ConfigError, ConfigIdError, DecodeError,
                     Error, FrameError, IncompleteError, InitError, NoMemoryError,
                     ObjectTypeError, OutputSpaceError, RateError, result_name)
from .readers import (Source, conceal_frame, decode_file, open_container, open_file,
                      open_raw, raw_units, read_config)

__version__ = "1.0.0"

__all__ = [
    "Decoder", "Info", "config_bytes", "RESULT_NAMES", "result_name", "Error", "ArgumentError",
    "NoMemoryError", "ObjectTypeError", "OutputSpaceError", "ConfigIdError", "ConfigError",
    "RateError", "DecodeError", "FrameError", "InitError", "IncompleteError", "Source",
    "open_raw", "open_container", "open_file", "raw_units", "read_config", "conceal_frame",
    "decode_file",
]
