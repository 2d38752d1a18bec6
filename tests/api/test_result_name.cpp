// SPDX-License-Identifier: BSD-2-Clause
// KQ_BSAC_result_name, the header's own helper: every result code gives
// the name of its macro, any other value "unknown".
#include <gtest/gtest.h>

#include <string>

#include "kqbsac.h"

namespace {

// The codes are the header's documented values, which stored results and
// callers rely on; each gives its macro's name. The gaps and the values
// past the ends are no code.
TEST(ResultName, EveryCodeByItsMacroName) {
    const struct {
        int32_t value, code;
        const char *name;
    } named[] = {
        {0, KQ_BSAC_OK, "KQ_BSAC_OK"},
        {1, KQ_BSAC_ERR_ARG, "KQ_BSAC_ERR_ARG"},
        {2, KQ_BSAC_ERR_MEMORY, "KQ_BSAC_ERR_MEMORY"},
        {3, KQ_BSAC_ERR_OBJECT_TYPE, "KQ_BSAC_ERR_OBJECT_TYPE"},
        {5, KQ_BSAC_ERR_OUTPUT_SPACE, "KQ_BSAC_ERR_OUTPUT_SPACE"},
        {6, KQ_BSAC_MORE_OUTPUT, "KQ_BSAC_MORE_OUTPUT"},
        {7, KQ_BSAC_ERR_CONFIG_ID, "KQ_BSAC_ERR_CONFIG_ID"},
        {8, KQ_BSAC_ERR_CONFIG, "KQ_BSAC_ERR_CONFIG"},
        {9, KQ_BSAC_ERR_FRAME, "KQ_BSAC_ERR_FRAME"},
        {10, KQ_BSAC_ERR_INIT, "KQ_BSAC_ERR_INIT"},
        {11, KQ_BSAC_ERR_VALUE, "KQ_BSAC_ERR_VALUE"},
        {12, KQ_BSAC_ERR_INCOMPLETE, "KQ_BSAC_ERR_INCOMPLETE"},
    };
    for (const auto &n : named) {
        EXPECT_EQ(n.code, n.value) << n.name;
        EXPECT_EQ(std::string(KQ_BSAC_result_name(n.value)), n.name);
    }
    for (int32_t other : {4, -1, 13, INT32_MIN, INT32_MAX})
        EXPECT_EQ(std::string(KQ_BSAC_result_name(other)), "unknown") << other;
}

}  // namespace
