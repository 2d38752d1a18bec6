// SPDX-License-Identifier: BSD-2-Clause
// Inverse quantisation: each quantised value x of a band becomes
// sign(x) |x|^(4/3) 2^((sf - 100) / 4) times 32. Magnitudes below 64 read
// the 4/3 power from a table; larger ones are normalised to m 2^30 with
// 1 <= m < 2, m^(4/3) comes from a quartic on one of two half-ranges, and
// the power of two of the normalisation and of the scalefactor becomes one
// shift. Results beyond the 32-bit range saturate.
#include "spectral/dequantize.h"

#include "common/fixed_point.h"
#include "spectral/dequantize_large.h"
#include "spectral/for_each_band.h"
#include "spectral/x86/dequantize_v3.h"
#include "tables/dequant_tables.h"

namespace kqbsac {

void dequantize_band(int32_t *coef, int32_t width, int32_t sf) {
    if (width <= 0) return;
    sf = sf < kMinScalefactor ? kMinScalefactor : (sf > kMaxScalefactor ? kMaxScalefactor : sf);
    const int32_t d = sf - 100;
    const int32_t band_shift = 17 - (d >> 2);
    const int32_t f = d & 3;
    // Magnitudes below 64 (nearly all, and most of them zeros) take their
    // scaled power from one table row, with the sign applied by masks: no
    // branch depends on whether a value is zero, which is unpredictable.
    // The band's shift is the same for every value, so the usual case, a
    // plain right shift, gets a loop of its own.
    const int32_t *small = pow43_scaled + f * 64;
    auto run = [&](auto shift_small) {
        for (int32_t k = 0; k < width; ++k) {
            const int32_t x = coef[k];
            const int32_t sign = x >> 31;
            const uint32_t usign = static_cast<uint32_t>(sign);
            uint32_t a = (static_cast<uint32_t>(x) ^ usign) - usign;  // |x|, in unsigned arithmetic
            if (a < 64) [[likely]] {
                // The sign goes on before the shift, so negative values
                // round towards minus infinity.
                coef[k] = shift_small((small[a] ^ sign) - sign);
                continue;
            }
            coef[k] = dequantize_large(x, f, band_shift);
        }
    };
    if (band_shift >= 0) {
        const int32_t right = band_shift < 31 ? band_shift : 31;
        run([right](int32_t y) { return y >> right; });
    } else {
        run([band_shift](int32_t y) { return shift_sat32(y, band_shift); });
    }
}

void dequantize_bands(int32_t *coef, const int16_t *offset, int32_t count, const int32_t *sf,
                      const uint8_t *skip) {
    for (int32_t s = 0; s < count; ++s)
        if (!skip || skip[s] == 0)
            dequantize_band(coef + offset[s], offset[s + 1] - offset[s], sf[s]);
}

void dequantize_kernels_init(DequantizeKernels *k, int32_t cpu_level) {
    k->dequantize_bands = dequantize_bands;
    dequantize_kernels_init_x86(k, cpu_level);
}

void dequantize_channel(const DequantizeKernels &k, const FrameHeader &h,
                        const int32_t *scalefactor, int32_t *spectrum,
                        const uint8_t *intensity_mode, const BandTables &bands, int32_t ch) {
    // Channel 1 of an intensity band keeps its values for intensity stereo
    // to overwrite.
    for_each_window(h, bands, [&](int32_t g, int32_t base, const int16_t *offset, int32_t max_sfb) {
        const int32_t b = g * max_sfb;
        k.dequantize_bands(spectrum + base, offset, max_sfb, scalefactor + b,
                           ch == 1 ? intensity_mode + b : nullptr);
    });
}

}  // namespace kqbsac
