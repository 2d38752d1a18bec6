// SPDX-License-Identifier: BSD-2-Clause
// Windowing and overlap-add (window_overlap_inl.h) compiled for x86-64-v3
// processors, and the init of the x86 synthesis kernels. The two halves
// under a long window, which nearly every frame runs, and the eight short
// windows are AVX2 code of their own; the rest (the halves of the start
// and stop windows that have no long window) is the shared code, which the
// compiler vectorises. The interleaving of stereo PCM is here too.
//
// A step walks eight window pairs (w[2n], w[2n+1]) and eight y values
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

// out() before the saturating pack: (v + 4) >> 3.
KQ_TARGET_V3 KQ_ALWAYS_INLINE V rounded(V v) {
    return _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_set1_epi32(4)), 3);
}

// out() of the eight values of a and of b: a's to front[0..7], b's to
// back[0..7].
KQ_TARGET_V3 KQ_ALWAYS_INLINE void pcm_pair(V a, V b, int16_t *front, int16_t *back) {
    const V ra = rounded(a), rb = rounded(b);
    // a0-3 b0-3 | a4-7 b4-7, then a0-7 | b0-7.
    const V packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(ra, rb), _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(front), _mm256_castsi256_si128(packed));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(back), _mm256_extracti128_si256(packed, 1));
}

// Eight positions n0..n0+7 of a 128-sample segment of the short windows
// (segment_pair): front[n] for position n, back[n] for position 127 - n,
// in n order. Either block may be absent (null).
struct Segment8 {
    V front, back;
};

KQ_TARGET_V3 KQ_ALWAYS_INLINE Segment8 segment8(const int32_t *rise_y, const int32_t *wl,
                                                const int32_t *fall_y, const int32_t *wr, int n0) {
    Segment8 z{_mm256_setzero_si256(), _mm256_setzero_si256()};
    if (rise_y) {
        const PairProducts p = pair_products(wl + 2 * n0, reversed(load(rise_y + 56 - n0)));
        z.front = p.even;
        z.back = _mm256_sub_epi32(z.back, p.odd);
    }
    if (fall_y) {
        const PairProducts p = pair_products(wr + 2 * n0, load(fall_y + 64 + n0));
        z.front = _mm256_add_epi32(z.front, p.odd);
        z.back = _mm256_add_epi32(z.back, p.even);
    }
    return z;
}

// The PCM of both ends of segment positions n0..n0+7 at `base`, over the
// old overlap.
KQ_TARGET_V3 KQ_ALWAYS_INLINE void segment_pcm(const Segment8 &z, const int32_t *overlap,
                                               int16_t *pcm, int base, int n0) {
    const V front = _mm256_add_epi32(load(overlap + base + n0), z.front);
    const V back = _mm256_add_epi32(load(overlap + base + 120 - n0), reversed(z.back));
    pcm_pair(front, back, pcm + base + n0, pcm + base + 120 - n0);
}

// out() of eight values to pcm[0..7].
KQ_TARGET_V3 KQ_ALWAYS_INLINE void pcm8(V v, int16_t *pcm) {
    const V r = rounded(v);
    const __m128i packed =
        _mm_packs_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(pcm), packed);
}

struct PartsV3 {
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
    // eight_short, eight positions at a time in the same order.
    static KQ_TARGET_V3 KQ_ALWAYS_INLINE void short_windows(const int32_t *y, int16_t *pcm,
                                                            int32_t *overlap, const int32_t *wprev,
                                                            const int32_t *wcur) {
        for (int p = 0; p < 448; p += 16)
            pcm_pair(load(overlap + p), load(overlap + p + 8), pcm + p, pcm + p + 8);
        for (int s = 0; s < 4; ++s) {
            const int32_t *rise = y + 128 * s;
            const int32_t *fall = s > 0 ? y + 128 * (s - 1) : nullptr;
            const int32_t *wl = s == 0 ? wprev : wcur;
            for (int n = 0; n < 64; n += 8)
                segment_pcm(segment8(rise, wl, fall, wcur, n), overlap, pcm, 448 + 128 * s, n);
        }
        // Segment 4: positions 960..1023 are output, 1024..1087 kept.
        for (int n = 0; n < 64; n += 8) {
            const Segment8 z = segment8(y + 512, wcur, y + 384, wcur, n);
            pcm8(_mm256_add_epi32(load(overlap + 960 + n), z.front), pcm + 960 + n);
            store(overlap + 56 - n, reversed(z.back));
        }
        for (int s = 5; s < 9; ++s) {
            const int32_t *rise = s < 8 ? y + 128 * s : nullptr;
            const int32_t *fall = y + 128 * (s - 1);
            const int base = 128 * s - 576;  // 448 + 128s - 1024
            for (int n = 0; n < 64; n += 8) {
                const Segment8 z = segment8(rise, wcur, fall, wcur, n);
                store(overlap + base + n, z.front);
                store(overlap + base + 120 - n, reversed(z.back));
            }
        }
        for (int p = 576; p < 1024; p += 8) store(overlap + p, _mm256_setzero_si256());
    }
};

}  // namespace

KQ_TARGET_V3 void window_v3(const int32_t *y, int16_t *pcm, int32_t *overlap,
                            int32_t window_sequence, int32_t cur_shape, int32_t prev_shape) {
    window_frame<PartsV3>(y, pcm, overlap, window_sequence, cur_shape, prev_shape);
}

// Eight sample pairs per step: the 16-bit unpacks put each left sample
// before its right one, which on this little-endian target is the output's
// byte order. 16-byte stores: the caller's buffer is often aligned to 16
// bytes but not to 32.
KQ_TARGET_V3 void interleave_v3(const int16_t *left, const int16_t *right, uint8_t *dst,
                                int32_t count) {
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i *>(left + i));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i *>(right + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 4 * i), _mm_unpacklo_epi16(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 4 * i + 16), _mm_unpackhi_epi16(l, r));
    }
    interleave_baseline(left + i, right + i, dst + 4 * i, count - i);
}
#endif

void synthesis_kernels_init_x86(SynthesisKernels *k, int32_t cpu_level) {
#if KQ_HAVE_TARGET_V3
    if (cpu_level == kCpuX86_64_V3) {
        k->imdct_short = imdct_short_v3;
        k->imdct_long = imdct_long_v3;
        k->window = window_v3;
        k->interleave = interleave_v3;
    }
#else
    (void)k;
    (void)cpu_level;
#endif
}

}  // namespace kqbsac
