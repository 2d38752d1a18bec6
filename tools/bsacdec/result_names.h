// SPDX-License-Identifier: BSD-2-Clause
// Names of the decoder library's result codes, for messages that tell the
// user which code a call returned.
#pragma once

#include <cstdint>

namespace kqbsac::bsacdec {

// "KQ_BSAC_OK", "KQ_BSAC_ERR_FRAME", ...; "result N" text for unknown codes
// is not needed by callers, so unknown codes give "KQ_BSAC_UNKNOWN".
const char *result_name(int32_t code);

}  // namespace kqbsac::bsacdec
