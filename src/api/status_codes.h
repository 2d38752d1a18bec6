// SPDX-License-Identifier: BSD-2-Clause
// The public result code of each internal status: the one place where the
// library's statuses meet the codes of kqbsac.h.
#pragma once

#include <cstdint>

#include "common/status.h"
#include "kqbsac.h"

namespace kqbsac {

constexpr int32_t public_code(Status s) {
    switch (s) {
        case Status::kOk:
            return KQ_BSAC_OK;
        case Status::kMoreOutput:
            return KQ_BSAC_MORE_OUTPUT;
        case Status::kNoOutputSpace:
            return KQ_BSAC_ERR_OUTPUT_SPACE;
        case Status::kBadArgument:
        case Status::kNoInput:
            return KQ_BSAC_ERR_ARG;
        case Status::kBadValue:
            return KQ_BSAC_ERR_VALUE;
        case Status::kOutOfMemory:
        case Status::kMissingData:
        case Status::kInputTooLarge:
            return KQ_BSAC_ERR_MEMORY;
        case Status::kSetupFailed:
        case Status::kEmptyFrame:
            return KQ_BSAC_ERR_INIT;
        case Status::kBadConfig:
        case Status::kBadSampleRate:
        case Status::kUnsupported:
            return KQ_BSAC_ERR_CONFIG;
        case Status::kIncompleteFrame:
            return KQ_BSAC_ERR_INCOMPLETE;
        case Status::kBadFrame:
            return KQ_BSAC_ERR_FRAME;
    }
    return KQ_BSAC_ERR_VALUE;
}

}  // namespace kqbsac
