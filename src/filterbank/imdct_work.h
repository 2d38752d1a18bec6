// SPDX-License-Identifier: BSD-2-Clause
// What every version of the inverse MDCT shares: the work arrays of one
// transform, the two block lengths and the constants of the FFT's first
// stages. Included by imdct.cpp and the arch-specific transforms only.
#pragma once

#include <cstdint>

namespace kqbsac {

// Index of a block length in the twiddle offset tables.
inline constexpr int kShortBlock = 0;  // 128 coefficients
inline constexpr int kLongBlock = 1;   // 1024 coefficients

inline constexpr int32_t kSqrtHalfQ31 = 0x5A82799A;
// t = 0..7 with its three bits reversed: where input t of a radix-8 group
// comes from, in steps of 64 values.
inline constexpr int kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
inline constexpr int kMaxComplex = 512;

// Work arrays of one transform, two pairs used in turn: the block's even
// and odd positions (a), the pre-twiddled complex values (b), the FFT in
// natural order (a again, written by the first stage while it reads b in
// bit-reversed order), and the post-twiddled even and odd positions (b).
struct Work {
    alignas(32) int32_t a_re[kMaxComplex];
    alignas(32) int32_t a_im[kMaxComplex];
    alignas(32) int32_t b_re[kMaxComplex];
    alignas(32) int32_t b_im[kMaxComplex];
};

}  // namespace kqbsac
