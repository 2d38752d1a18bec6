// SPDX-License-Identifier: BSD-2-Clause
// Names of the decoder library's result codes.
#include "bsacdec/result_names.h"

#include "kqbsac.h"

namespace kqbsac::bsacdec {

// Maps each result code in the switch to the spelling of its constant, so a message can show the
// name instead of a number. The result points to a string literal: it is never null, stays valid
// for the whole run and is not to be freed. A code without a case here falls to the default, so a
// new library code needs its own case.
const char *result_name(int32_t code) {
    switch (code) {
        case KQ_BSAC_OK:
            return "KQ_BSAC_OK";
        case KQ_BSAC_ERR_ARG:
            return "KQ_BSAC_ERR_ARG";
        case KQ_BSAC_ERR_MEMORY:
            return "KQ_BSAC_ERR_MEMORY";
        case KQ_BSAC_ERR_OBJECT_TYPE:
            return "KQ_BSAC_ERR_OBJECT_TYPE";
        case KQ_BSAC_ERR_OUTPUT_SPACE:
            return "KQ_BSAC_ERR_OUTPUT_SPACE";
        case KQ_BSAC_MORE_OUTPUT:
            return "KQ_BSAC_MORE_OUTPUT";
        case KQ_BSAC_ERR_CONFIG_ID:
            return "KQ_BSAC_ERR_CONFIG_ID";
        case KQ_BSAC_ERR_CONFIG:
            return "KQ_BSAC_ERR_CONFIG";
        case KQ_BSAC_ERR_FRAME:
            return "KQ_BSAC_ERR_FRAME";
        case KQ_BSAC_ERR_INIT:
            return "KQ_BSAC_ERR_INIT";
        case KQ_BSAC_ERR_VALUE:
            return "KQ_BSAC_ERR_VALUE";
        case KQ_BSAC_ERR_INCOMPLETE:
            return "KQ_BSAC_ERR_INCOMPLETE";
        default:
            return "KQ_BSAC_UNKNOWN";
    }
}

}  // namespace kqbsac::bsacdec
