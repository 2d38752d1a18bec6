// SPDX-License-Identifier: BSD-2-Clause
// Constant tables of the synthesis filterbank, shared by every decoder:
// the pre/post-twiddles of the inverse MDCT, the rotation pairs of the FFT
// stages, the bit-reversed group order and the rising window halves.
// The values come from tools/tablegen/gen_filterbank_tables.cpp.
#pragma once

#include <cstdint>

namespace kqbsac {

// Per kind (0 short N = 128, 1 long N = 1024), for k = 0 .. N/4-1 the four
// entries (cos t1, sin t1, sin t2, cos t2), t1 = (8k+1) pi / 8N and
// t2 = (8k+7) pi / 8N, Q30 truncated toward zero. The short part comes
// first; the long part starts at entry 128.
inline constexpr int kImdctTwiddleOffset[2] = {0, 128};
extern const int32_t ImdctTwiddleTable[128 + 1024];

// Rotation pairs (A, B) = (cos a - sin a, sin a), Q30 rounded, for the
// radix-4 stages after the first: per stage combining blocks of length L and
// j = 0 .. L-1 the pairs of W^2j, W^j, W^3j, W = exp(-i 2 pi / 4L). The
// 64-point FFT (L = 4, 16; 60 pairs) comes first, the 512-point FFT
// (L = 8, 32, 128; 504 pairs) starts at value 120.
inline constexpr int kFftTwiddleOffset[2] = {0, 120};
extern const int32_t FftTwiddleTable[2 * (60 + 504)];

// The same two tables in the order of eight-lane vector code. Twiddles:
// per eight steps k0..k0+7 (at kImdctTwiddleOffset[kind] + 4 k0) the eight
// cos t1, sin t1, sin t2 and cos t2. Rotations: per stage and eight j (a
// stage of four j: its four twice) the eight A of W^2j, W^j, W^3j, their
// eight B and their eight A + 2B, 72 values; the 64-point FFT's three
// blocks first, the 512-point FFT's 21 from kFftRotationLanesOffset[1].
extern const int32_t kImdctTwiddleLanes[128 + 1024];
inline constexpr int kFftRotationBlock = 72;
inline constexpr int kFftRotationLanesOffset[2] = {0, 3 * kFftRotationBlock};
extern const int32_t kFftRotationLanes[24 * kFftRotationBlock];

// The bit-reversal permutation of the FFT input, by first-stage group. The
// first stage works on groups of R = 4 (M = 64) or R = 8 (M = 512)
// consecutive positions of the permuted order; group G there holds the
// values h + (M / R) rev(t), t = 0 .. R-1, where h is G with its bits
// reversed and rev(t) is t with its bits reversed. Entry h is that group G
// (16 groups of 4 bits, 64 groups of 6 bits); each table is its own inverse.
extern const uint8_t kBitrevGroups64[16];
extern const uint8_t kBitrevGroups512[64];

// Rising window halves w[0..H-1] stored as pairs (w[n], w[H-1-n]),
// n = 0 .. H/2-1, Q31 and never above 2^31 - 1. Long: H = 1024 (sine,
// KBD alpha 4); short: H = 128 (sine, KBD alpha 6).
extern const int32_t kSineWindowLong[1024];
extern const int32_t kKbdWindowLong[1024];
extern const int32_t kSineWindowShort[128];
extern const int32_t kKbdWindowShort[128];

}  // namespace kqbsac
