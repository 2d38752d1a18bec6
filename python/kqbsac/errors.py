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


class DecodeError(Error):
    """An access unit did not decode whole (codes 9, 10 and 12)."""


def _error(name, code, meaning, *bases):
    """The exception class of one result code."""
    doc = f"{RESULT_NAMES[code]} ({code}): {meaning}."
    return type(name, bases or (Error,), {"code": code, "meaning": meaning, "__doc__": doc,
                                          "__module__": __name__})


ArgumentError = _error("ArgumentError", 1,
                       "an argument is out of range, or there was no data to take")
NoMemoryError = _error("NoMemoryError", 2,
                       "an allocation failed, or the access unit holds more than 8192 bytes")
ObjectTypeError = _error("ObjectTypeError", 3,
                         "the configuration parses, but it is not ER BSAC (object type 22)")
OutputSpaceError = _error("OutputSpaceError", 5, "the output space holds no sample frame")
ConfigIdError = _error("ConfigIdError", 7, "an unknown configuration id")
ConfigError = _error("ConfigError", 8, "the AudioSpecificConfig was refused, or its channels "
                     "or sampling rate are not supported")
RateError = _error("RateError", 11, "the rate is not 16 to 64 kbit/s per channel",
                   Error, ValueError)
FrameError = _error("FrameError", 9, "a frame was refused, or its frame_length is above 512",
                    DecodeError)
InitError = _error("InitError", 10,
                   "the decoding state could not be set up, or a frame_length is 0", DecodeError)
IncompleteError = _error("IncompleteError", 12, "a frame is cut short", DecodeError)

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
