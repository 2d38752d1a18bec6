// SPDX-License-Identifier: BSD-2-Clause
// The count of binary decodes of a counting build (decode_count.h).
#include "common/decode_count.h"

#if KQ_COUNT_DECODES
#include <cinttypes>
#include <cstdio>

namespace kqbsac {

uint64_t g_binary_decodes = 0;

namespace {
struct DecodeCountReport {
    ~DecodeCountReport() {
        std::fprintf(stderr, "kqbsac: %" PRIu64 " binary decodes\n", g_binary_decodes);
    }
};
const DecodeCountReport report;
}  // namespace

}  // namespace kqbsac
#endif
