// SPDX-License-Identifier: BSD-2-Clause
// Quantisation of spectral coefficients: x = sign(c) floor((|c| / 2^((sf -
// 100) / 4))^(3/4) + 0.4), the inverse of the decoder's |x|^(4/3) 2^((sf -
// 100) / 4) but for values a little above a half, which go down: they would
// cost the planes and sign of a larger value for little less noise (graded
// with a PEAQ meter, 0.4 came out better than 0.5 at every rate).
#pragma once

#include <cstdint>

namespace kqbsac::writer {

// Largest magnitude a quantised value may take: the bit-sliced coding has
// at most 15 planes.
inline constexpr int32_t kMaxQuantized = 32767;
// What quantisation adds before it takes the whole part.
inline constexpr double kRoundingOffset = 0.4;

int32_t quantize(double c, int32_t sf);
double dequantize(int32_t x, int32_t sf);

// Smallest scalefactor at or above sf that keeps |c| within kMaxQuantized.
int32_t scalefactor_for_peak(double peak, int32_t sf);

}  // namespace kqbsac::writer
