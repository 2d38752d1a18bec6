// SPDX-License-Identifier: BSD-2-Clause
// Quantiser (see quantizer.h).
#include "writer/quantizer.h"

#include <cmath>

namespace kqbsac::writer {

// Power-law quantisation whose step is 1 at sf 100 and doubles every four scalefactors, its
// inverse, and the search for a scalefactor that avoids clipping.
int32_t quantize(double c, int32_t sf) {
    double a = std::pow(std::fabs(c) * std::exp2(-(sf - 100) / 4.0), 0.75);
    double r = std::floor(a + kRoundingOffset);
    int32_t q = r > kMaxQuantized ? kMaxQuantized : static_cast<int32_t>(r);
    return c < 0 ? -q : q;
}

double dequantize(int32_t x, int32_t sf) {
    double a = std::pow(std::fabs(static_cast<double>(x)), 4.0 / 3.0) * std::exp2((sf - 100) / 4.0);
    return x < 0 ? -a : a;
}

int32_t scalefactor_for_peak(double peak, int32_t sf) {
    auto too_big = [&](int32_t s) {
        // Below 32767.5, adding 0.4 still floors to at most 32767, so quantize() has nothing to
        // clamp.
        return std::pow(peak * std::exp2(-(s - 100) / 4.0), 0.75) >= kMaxQuantized + 0.5;
    };
    // The negated test also sends a NaN peak back with sf unchanged.
    if (!(peak > 0) || !too_big(sf)) return sf;
    // The smallest step that keeps the peak within range, then exact.
    int32_t s = 100 + static_cast<int32_t>(std::floor(
                          4.0 * std::log2(peak / std::pow(kMaxQuantized + 0.5, 4.0 / 3.0))));
    if (s < sf) s = sf;
    while (s > sf && !too_big(s - 1)) --s;
    while (s < 255 && too_big(s)) ++s;
    // The search ends at 255 even if the peak is still too big there.
    return s;
}

}  // namespace kqbsac::writer
