// SPDX-License-Identifier: BSD-2-Clause
// A count of the bit-plane walks' binary decodes, for measuring what one
// decode costs (bench/walk_instructions.py). Only a library configured with
// -DKQ_COUNT_DECODES=ON counts, and it prints the count to stderr when the
// process exits; in every other build the count compiles to nothing. The
// count is a plain global, so a counting build measures one decoder at a
// time.
#pragma once

#include <cstdint>

#if KQ_COUNT_DECODES
namespace kqbsac {
extern uint64_t g_binary_decodes;
}  // namespace kqbsac
#define KQ_COUNT_BINARY_DECODE() (++::kqbsac::g_binary_decodes)
#else
#define KQ_COUNT_BINARY_DECODE() ((void)0)
#endif
