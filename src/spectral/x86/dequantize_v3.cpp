// SPDX-License-Identifier: BSD-2-Clause
// Inverse quantisation of a band for x86-64-v3 processors, eight values per
// AVX2 vector (four for a band's last four). Nearly every quantised value
// of a frame is below 8 in magnitude, most of them 0: a vector of those
// takes its scaled powers from the table row's first eight entries with
// one lane permute, a vector below 64 with a gather. In a vector of eight
// holding a larger value the gather takes the small ones and the scalar
// code's own large-value path (dequantize_large.h) the large ones; a
// band's last four holding one, or a band with a left shift (from a
// scalefactor far above the usual range), go to the scalar code whole.
// The sign goes on before the shift, as in the scalar code: vpsignd gives
// -y for a negative x and 0 for x = 0, where the table row starts with 0.
// The init of the x86 dequantisation kernels is here too.
#include "spectral/x86/dequantize_v3.h"

#if KQ_HAVE_TARGET_V3

#include <immintrin.h>

#include "common/inline.h"
#include "spectral/dequantize_large.h"
#include "tables/dequant_tables.h"

namespace kqbsac {

namespace {

// |x| of eight values below 8 and below 64 (INT32_MIN's absolute value
// stays negative, so it fails both tests).
KQ_TARGET_V3 inline bool all_below(__m256i a, int32_t limit) {
    return _mm256_testz_si256(a, _mm256_set1_epi32(~(limit - 1))) != 0;
}

KQ_TARGET_V3 inline bool all_below(__m128i a, int32_t limit) {
    return _mm_testz_si128(a, _mm_set1_epi32(~(limit - 1))) != 0;
}

KQ_TARGET_V3 KQ_ALWAYS_INLINE void band_v3(int32_t *coef, int32_t width, int32_t sf) {
    if (width <= 0) return;
    const int32_t clamped =
        sf < kMinScalefactor ? kMinScalefactor : (sf > kMaxScalefactor ? kMaxScalefactor : sf);
    const int32_t d = clamped - 100;
    const int32_t band_shift = 17 - (d >> 2);
    if (band_shift < 0) {
        dequantize_band(coef, width, sf);
        return;
    }
    const int32_t f = d & 3;
    const int32_t *small = pow43_scaled + f * 64;
    const __m256i first8 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(small));
    const __m128i right = _mm_cvtsi32_si128(band_shift < 31 ? band_shift : 31);
    int32_t k = 0;
    for (; k + 8 <= width; k += 8) {
        __m256i *at = reinterpret_cast<__m256i *>(coef + k);
        const __m256i x = _mm256_loadu_si256(at);
        const __m256i a = _mm256_abs_epi32(x);
        __m256i y;
        if (all_below(a, 8)) {
            y = _mm256_permutevar8x32_epi32(first8, a);
        } else if (all_below(a, 64)) {
            y = _mm256_i32gather_epi32(small, a, 4);
        } else {
            // Usually one large value among small ones: the vector as if
            // every magnitude were below 64, then the large ones one by one.
            const __m256i index = _mm256_min_epu32(a, _mm256_set1_epi32(63));
            int large =
                _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(index, a))) ^ 0xFF;
            alignas(32) int32_t x8[8];
            _mm256_store_si256(reinterpret_cast<__m256i *>(x8), x);
            y = _mm256_i32gather_epi32(small, index, 4);
            _mm256_storeu_si256(at, _mm256_sra_epi32(_mm256_sign_epi32(y, x), right));
            for (; large != 0; large &= large - 1) {
                const int j = __builtin_ctz(static_cast<unsigned>(large));
                coef[k + j] = dequantize_large(x8[j], f, band_shift);
            }
            continue;
        }
        _mm256_storeu_si256(at, _mm256_sra_epi32(_mm256_sign_epi32(y, x), right));
    }
    // Band widths are multiples of four.
    for (; k + 4 <= width; k += 4) {
        __m128i *at = reinterpret_cast<__m128i *>(coef + k);
        const __m128i x = _mm_loadu_si128(at);
        const __m128i a = _mm_abs_epi32(x);
        __m128i y;
        if (all_below(a, 8)) {
            y = _mm256_castsi256_si128(
                _mm256_permutevar8x32_epi32(first8, _mm256_castsi128_si256(a)));
        } else if (all_below(a, 64)) {
            y = _mm_i32gather_epi32(small, a, 4);
        } else {
            dequantize_band(coef + k, 4, sf);
            continue;
        }
        _mm_storeu_si128(at, _mm_sra_epi32(_mm_sign_epi32(y, x), right));
    }
    if (k < width) dequantize_band(coef + k, width - k, sf);
}

}  // namespace

KQ_TARGET_V3 void dequantize_band_v3(int32_t *coef, int32_t width, int32_t sf) {
    band_v3(coef, width, sf);
}

KQ_TARGET_V3 void dequantize_bands_v3(int32_t *coef, const int16_t *offset, int32_t count,
                                      const int32_t *sf, const uint8_t *skip) {
    for (int32_t s = 0; s < count; ++s)
        if (!skip || skip[s] == 0) band_v3(coef + offset[s], offset[s + 1] - offset[s], sf[s]);
}

}  // namespace kqbsac

#endif

namespace kqbsac {

void dequantize_kernels_init_x86(DequantizeKernels *k, int32_t cpu_level) {
#if KQ_HAVE_TARGET_V3
    if (cpu_level == kCpuX86_64_V3) k->dequantize_bands = dequantize_bands_v3;
#else
    (void)k;
    (void)cpu_level;
#endif
}

}  // namespace kqbsac
