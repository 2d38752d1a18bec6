// SPDX-License-Identifier: BSD-2-Clause
// Windowing and overlap-add (window_overlap_inl.h) compiled for x86-64-v3
// processors, and the init of the x86 synthesis kernels. The two halves
// under a long window, which nearly every frame runs, are AVX2 code of
// their own; the rest is the shared code, which the compiler vectorises.
//
// A long half walks eight window pairs (w[2n], w[2n+1]) and eight y values
// at a time: the 64-bit products of a pair's two entries with their y value
// come from the even and the odd lanes of the window vector, and their
// high words (hi()) are gathered back into n order. Both ends of the half
// are written from the same eight products, one of them in reverse. The
// results are those of the shared code to the bit: the same products,
// wrapping 32-bit sums, and for the PCM (v + 4) >> 3 with the saturating
// pack standing for sat16.
#include "filterbank/x86/synthesis_x86.h"

#if KQ_HAVE_TARGET_V3
#include <immintrin.h>

#define KQ_WINDOW_TARGET KQ_TARGET_V3
#include "filterbank/window_overlap_inl.h"
#endif

namespace kqbsac {

#if KQ_HAVE_TARGET_V3
namespace {

using V = __m256i;

KQ_TARGET_V3 KQ_ALWAYS_INLINE V load(const int32_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
KQ_TARGET_V3 KQ_ALWAYS_INLINE void store(int32_t *p, V v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}
KQ_TARGET_V3 KQ_ALWAYS_INLINE V reversed(V v) {
    return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

// The products of eight window pairs w[2n], w[2n+1] (n = 0..7 from w) with
// their values v[n]: even[n] = hi(w[2n], v[n]), odd[n] = hi(w[2n+1], v[n]).
struct PairProducts {
    V even, odd;
};

// The high words of the 64-bit products a (n = 0..3) and b (n = 4..7) in n
// order: the shuffle gives 0 1 4 5 | 2 3 6 7.
KQ_TARGET_V3 KQ_ALWAYS_INLINE V high_words(V a, V b) {
    const V h = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm256_permute4x64_epi64(h, _MM_SHUFFLE(3, 1, 2, 0));
}

KQ_TARGET_V3 KQ_ALWAYS_INLINE PairProducts pair_products(const int32_t *w, V v) {
    const V w0 = load(w), w1 = load(w + 8);
    // v[n] in the low half of the 64-bit lane that holds pair n.
    const V v0 = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
    const V v1 = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7));
    const V e0 = _mm256_mul_epi32(w0, v0), e1 = _mm256_mul_epi32(w1, v1);
    const V o0 = _mm256_mul_epi32(_mm256_srli_epi64(w0, 32), v0);
    const V o1 = _mm256_mul_epi32(_mm256_srli_epi64(w1, 32), v1);
    return PairProducts{high_words(e0, e1), high_words(o0, o1)};
}

// out() of the eight values of a and of b: a's to front[0..7], b's to
// back[0..7].
KQ_TARGET_V3 KQ_ALWAYS_INLINE void pcm_pair(V a, V b, int16_t *front, int16_t *back) {
    const V four = _mm256_set1_epi32(4);
    const V ra = _mm256_srai_epi32(_mm256_add_epi32(a, four), 3);
    const V rb = _mm256_srai_epi32(_mm256_add_epi32(b, four), 3);
    // a0-3 b0-3 | a4-7 b4-7, then a0-7 | b0-7.
    const V packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(ra, rb), _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(front), _mm256_castsi256_si128(packed));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(back), _mm256_extracti128_si256(packed, 1));
}

struct LongHalvesV3 {
    // long_first_half: position n takes overlap[n] + hi(wl[2n], y[511-n]),
    // position 1023-n overlap[1023-n] - hi(wl[2n+1], y[511-n]).
    static KQ_TARGET_V3 KQ_ALWAYS_INLINE void first(const int32_t *y, int16_t *pcm,
                                                    const int32_t *overlap, const int32_t *wl) {
        for (int n = 0; n < 512; n += 8) {
            const PairProducts p = pair_products(wl + 2 * n, reversed(load(y + 504 - n)));
            const V front = _mm256_add_epi32(load(overlap + n), p.even);
            const V back = _mm256_sub_epi32(load(overlap + 1016 - n), reversed(p.odd));
            pcm_pair(front, back, pcm + n, pcm + 1016 - n);
        }
    }
    // long_second_half: overlap[1023-n] = hi(wr[2n], y[512+n]) and
    // overlap[n] = hi(wr[2n+1], y[512+n]).
    static KQ_TARGET_V3 KQ_ALWAYS_INLINE void second(const int32_t *y, int32_t *overlap,
                                                     const int32_t *wr) {
        for (int n = 0; n < 512; n += 8) {
            const PairProducts p = pair_products(wr + 2 * n, load(y + 512 + n));
            store(overlap + 1016 - n, reversed(p.even));
            store(overlap + n, p.odd);
        }
    }
};

}  // namespace

KQ_TARGET_V3 void window_v3(const int32_t *y, int16_t *pcm, int32_t *overlap,
                            int32_t window_sequence, int32_t cur_shape, int32_t prev_shape) {
    window_frame<LongHalvesV3>(y, pcm, overlap, window_sequence, cur_shape, prev_shape);
}
#endif

void synthesis_kernels_init_x86(SynthesisKernels *k, int32_t cpu_level) {
#if KQ_HAVE_TARGET_V3
    if (cpu_level == kCpuX86_64_V3) {
        k->imdct_short = imdct_short_v3;
        k->imdct_long = imdct_long_v3;
        k->window = window_v3;
    }
#else
    (void)k;
    (void)cpu_level;
#endif
}

}  // namespace kqbsac
