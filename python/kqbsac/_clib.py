# SPDX-License-Identifier: BSD-2-Clause
"""The C interface of libkqbsac.so.1 through ctypes: the records of kqbsac.h
and the six functions with their argument and result types.

The library is looked up as a host program would find it: the file named by
the environment variable KQBSAC_LIBRARY when it is set (a build folder's
copy, say), else libkqbsac.so.1 through the dynamic loader's search path.
"""

import ctypes
import os
import threading

SONAME = "libkqbsac.so.1"

INFO_STREAM = 0
INFO_CONFIG = 1
CONFIG_RATE = 1
CONFIG_RECORD_SIZE = 516
# Byte offset of frameLengthFlag in the configuration record.
CONFIG_FRAME_LENGTH_FLAG = 52

OK = 0
MORE_OUTPUT = 6

# Bytes the library takes in one call (KQ_BSAC_MAX_CALL_BYTES).
MAX_CALL_BYTES = 8192


class ConfigDescriptor(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("length", ctypes.c_int32),
                ("reserved", ctypes.c_int32)]


class StreamInfo(ctypes.Structure):
    _fields_ = [("object_type", ctypes.c_int32), ("sampling_rate", ctypes.c_int32),
                ("channels", ctypes.c_int32), ("bits_per_sample", ctypes.c_int32)]


class RateConfig(ctypes.Structure):
    _fields_ = [("rate_limit", ctypes.c_uint32), ("target_rate", ctypes.c_uint32)]


class InputDescriptor(ctypes.Structure):
    _fields_ = [("reserved", ctypes.c_int32), ("data", ctypes.c_void_p),
                ("length", ctypes.c_int32), ("consumed", ctypes.c_int32)]


class OutputDescriptor(ctypes.Structure):
    _fields_ = [("buffer", ctypes.c_void_p), ("capacity", ctypes.c_int32),
                ("written", ctypes.c_int32)]


_lock = threading.Lock()
_lib = None


def library():
    """The loaded library, with its six functions typed; loaded on first use."""
    global _lib
    with _lock:
        if _lib is None:
            _lib = _load(os.environ.get("KQBSAC_LIBRARY") or SONAME)
        return _lib


def _load(name):
    lib = ctypes.CDLL(name)
    handle_p = ctypes.POINTER(ctypes.c_void_p)
    signatures = {
        "KQ_BSAC_decoder_open": [handle_p, ctypes.POINTER(ConfigDescriptor), ctypes.c_int32],
        "KQ_BSAC_decoder_close": [ctypes.c_void_p],
        "KQ_BSAC_decoder_get_info": [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32],
        "KQ_BSAC_decoder_set_config": [ctypes.c_void_p, ctypes.POINTER(RateConfig),
                                       ctypes.c_int32],
        "KQ_BSAC_decoder_reset": [ctypes.c_void_p],
        "KQ_BSAC_decoder_dec": [ctypes.c_void_p, ctypes.POINTER(InputDescriptor),
                                ctypes.POINTER(OutputDescriptor)],
    }
    for name, args in signatures.items():
        fn = getattr(lib, name)
        fn.argtypes = args
        fn.restype = ctypes.c_int32
    return lib
