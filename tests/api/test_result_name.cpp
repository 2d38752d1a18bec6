// SPDX-License-Identifier: BSD-2-Clause
// KQ_BSAC_result_name, the header's own helper: every result code gives
// the name of its macro, any other value "unknown".
#include <gtest/gtest.h>

#include <string>

#include "kqbsac.h"

namespace {

TEST(ResultName, EveryCodeByItsMacroName) {
#define KQ_NAMED(code) \
    { code, #code }
    const struct {
        int32_t code;
        const char *name;
    } named[] = {
        KQ_NAMED(KQ_BSAC_OK),
        KQ_NAMED(KQ_BSAC_ERR_ARG),
        KQ_NAMED(KQ_BSAC_ERR_MEMORY),
        KQ_NAMED(KQ_BSAC_ERR_OBJECT_TYPE),
        KQ_NAMED(KQ_BSAC_ERR_OUTPUT_SPACE),
        KQ_NAMED(KQ_BSAC_MORE_OUTPUT),
        KQ_NAMED(KQ_BSAC_ERR_CONFIG_ID),
        KQ_NAMED(KQ_BSAC_ERR_CONFIG),
        KQ_NAMED(KQ_BSAC_ERR_FRAME),
        KQ_NAMED(KQ_BSAC_ERR_INIT),
        KQ_NAMED(KQ_BSAC_ERR_VALUE),
        KQ_NAMED(KQ_BSAC_ERR_INCOMPLETE),
    };
#undef KQ_NAMED
    for (const auto &n : named) EXPECT_EQ(std::string(KQ_BSAC_result_name(n.code)), n.name);
    for (int32_t other : {4, -1, 13, INT32_MIN, INT32_MAX})
        EXPECT_EQ(std::string(KQ_BSAC_result_name(other)), "unknown") << other;
}

}  // namespace
