# SPDX-License-Identifier: BSD-2-Clause
"""The library's result codes and the exceptions that stand for them.

Every failing code has its own exception class, a subclass of Error, that
carries the code (``code``) and its name in the C interface (``name``).
The three codes a damaged access unit gives, 9, 10 and 12, derive from
DecodeError, so ``except kqbsac.DecodeError`` catches exactly what a bad
frame can raise. Raised by Decoder.decode, an exception also carries
``frame``, the index of the access unit that failed (counting from 0 since
the decoder was opened or reset), and ``pcm``, the samples that the unit's
good frames delivered before the failure.
"""

# The names of kqbsac.h (KQ_BSAC_result_name gives the same; it is an inline
# function of the header, not an export of the library, hence this table).
RESULT_NAMES = {
    0: "KQ_BSAC_OK",
    1: "KQ_BSAC_ERR_ARG",
    2: "KQ_BSAC_ERR_MEMORY",
    3: "KQ_BSAC_ERR_OBJECT_TYPE",
    5: "KQ_BSAC_ERR_OUTPUT_SPACE",
    6: "KQ_BSAC_MORE_OUTPUT",
    7: "KQ_BSAC_ERR_CONFIG_ID",
    8: "KQ_BSAC_ERR_CONFIG",
    9: "KQ_BSAC_ERR_FRAME",
    10: "KQ_BSAC_ERR_INIT",
    11: "KQ_BSAC_ERR_VALUE",
    12: "KQ_BSAC_ERR_INCOMPLETE",
}


def result_name(code):
    """The C name of a result code ("KQ_BSAC_ERR_FRAME" for 9), or "unknown"."""
    return RESULT_NAMES.get(code, "unknown")


class Error(Exception):
    """A call into the library failed; ``code`` and ``name`` say how."""

    code = None
    meaning = "an unknown result"

    def __init__(self, message=None, code=None, frame=None, pcm=None):
        if code is not None:
            self.code = code
        self.name = result_name(self.code)
        self.frame = frame
        self.pcm = pcm
        if message is None:
            message = f"{self.name} ({self.code}): {self.meaning}"
        super().__init__(message)


class ArgumentError(Error):
    code = 1
    meaning = "an argument is out of range, or there was no data to take"


class NoMemoryError(Error):
    code = 2
    meaning = "an allocation failed, or the access unit holds more than 8192 bytes"


class ObjectTypeError(Error):
    code = 3
    meaning = "the configuration parses, but it is not ER BSAC (object type 22)"


class OutputSpaceError(Error):
    code = 5
    meaning = "the output space holds no sample frame"


class ConfigIdError(Error):
    code = 7
    meaning = "an unknown configuration id"


class ConfigError(Error):
    code = 8
    meaning = ("the AudioSpecificConfig was refused, or its channels or sampling rate "
               "are not supported")


class RateError(Error, ValueError):
    code = 11
    meaning = "the rate is not 16 to 64 kbit/s per channel"


class DecodeError(Error):
    """An access unit did not decode whole (codes 9, 10 and 12)."""


class FrameError(DecodeError):
    code = 9
    meaning = "a frame was refused, or its frame_length is above 512"


class InitError(DecodeError):
    code = 10
    meaning = "the decoding state could not be set up, or a frame_length is 0"


class IncompleteError(DecodeError):
    code = 12
    meaning = "a frame is cut short"


_CLASSES = {cls.code: cls for cls in (ArgumentError, NoMemoryError, ObjectTypeError,
                                      OutputSpaceError, ConfigIdError, ConfigError,
                                      RateError, FrameError, InitError, IncompleteError)}


def error_for(code, frame=None, pcm=None):
    """The exception for a failing result code; with ``frame``, its message
    names the access unit."""
    cls = _CLASSES.get(code, Error)
    exc = cls(code=code, frame=frame, pcm=pcm)
    if frame is not None:
        exc.args = (f"access unit {frame}: {exc.args[0]}",)
    return exc
