// SPDX-License-Identifier: BSD-2-Clause
// KQ_ALWAYS_INLINE marks the few hot-path functions (the arithmetic decoder,
// the probability look-ups, the bit-plane step) that must be inlined into
// their loops whatever the compiler's size heuristics say: inlined, their
// state stays in registers; called, it goes through memory on every bit.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define KQ_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define KQ_ALWAYS_INLINE inline
#endif
