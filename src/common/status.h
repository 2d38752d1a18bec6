// SPDX-License-Identifier: BSD-2-Clause
// The one result type of the library's internal functions that can fail.
// Each value says what happened in the library's own terms; src/api maps
// them to the public result codes, and nothing else uses those codes.
// Functions that cannot fail return nothing.
#pragma once

#include <cstdint>

namespace kqbsac {

enum class Status : int32_t {
    kOk,
    kMoreOutput,       // the output space ran out; more PCM waits
    kNoOutputSpace,    // the output space holds not one sample frame
    kBadArgument,      // an argument the call cannot use
    kBadValue,         // a value or state outside what the call accepts
    kNoInput,          // no chunk offers data that was not consumed
    kMissingData,      // a chunk of some length without its bytes
    kInputTooLarge,    // more bytes in one call than the staging buffer takes
    kOutOfMemory,      // an allocation failed
    kSetupFailed,      // the decoding state could not be set up
    kBadConfig,        // the configuration's syntax is refused
    kBadSampleRate,    // the configuration names no sampling frequency
    kUnsupported,      // a valid configuration this decoder does not decode
    kIncompleteFrame,  // the staged bytes end inside a frame
    kEmptyFrame,       // a frame of no bytes
    kBadFrame,         // a frame that cannot be decoded
};

}  // namespace kqbsac
