// SPDX-License-Identifier: BSD-2-Clause
// The inverse MDCT for x86-64-v3 processors: the steps of imdct.cpp written
// with AVX2 intrinsics, eight values and eight 32 x 32 -> 64-bit products at
// a time, with exactly the operations of the scalar code, so that both give
// the same result to the bit. Empty on other targets.
#include "common/cpu_level.h"

#if KQ_HAVE_TARGET_V3

#include <immintrin.h>

#include <cstring>

#include "common/fixed_point.h"
#include "common/inline.h"
#include "filterbank/imdct_work.h"
#include "filterbank/x86/synthesis_x86.h"
#include "tables/filterbank_tables.h"

namespace kqbsac {
namespace {

// Every step of the scalar transform (pre-twiddle, the radix-8 or radix-4
// first stage, the radix-4 stages, post-twiddle) as AVX2 code, eight values
// per vector.
namespace v3 {

using V = __m256i;

KQ_TARGET_V3 KQ_ALWAYS_INLINE V load(const int32_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
KQ_TARGET_V3 KQ_ALWAYS_INLINE void store(int32_t *p, V v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}
KQ_TARGET_V3 KQ_ALWAYS_INLINE V add(V a, V b) { return _mm256_add_epi32(a, b); }
KQ_TARGET_V3 KQ_ALWAYS_INLINE V sub(V a, V b) { return _mm256_sub_epi32(a, b); }
KQ_TARGET_V3 KQ_ALWAYS_INLINE V half(V a) { return _mm256_srai_epi32(a, 1); }
KQ_TARGET_V3 KQ_ALWAYS_INLINE V lanes(V v, V order) {
    return _mm256_permutevar8x32_epi32(v, order);
}
KQ_TARGET_V3 KQ_ALWAYS_INLINE V reversed(V v) {
    return lanes(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

// hi() of eight lane pairs: the signed 64-bit products of the even lanes
// and of the odd lanes, and their high words put back in lane order.
KQ_TARGET_V3 KQ_ALWAYS_INLINE V hi8(V a, V b) {
    const V even = _mm256_srli_epi64(_mm256_mul_epi32(a, b), 32);
    const V odd = _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
    return _mm256_blend_epi32(even, odd, 0xAA);
}

// The twiddle entries (c1, s1, s2, c2) of eight consecutive steps k, one
// vector per entry, lanes in k order, from the table in that order.
struct Twiddles {
    V c1, s1, s2, c2;
};
KQ_TARGET_V3 KQ_ALWAYS_INLINE Twiddles twiddles(const int32_t *tw) {
    return Twiddles{load(tw), load(tw + 8), load(tw + 16), load(tw + 24)};
}

// The scalar pre-twiddle eight steps at a time, reading the block directly:
// steps k0..k0+7 take their front values from x[2k0 .. 2k0+15] (a the even,
// p the odd positions) and their back values from the 16 positions that
// end at x[N-1-2k0] (b the odd, q the even ones, last first).
KQ_TARGET_V3 KQ_ALWAYS_INLINE void pre_twiddle(const int32_t *x, int n, const int32_t *tw,
                                               Work &w) {
    const int m = n / 2;
    const V split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const V split_reversed = _mm256_setr_epi32(7, 5, 3, 1, 6, 4, 2, 0);
    for (int k0 = 0; k0 < n / 4; k0 += 8) {
        const Twiddles t = twiddles(tw + 4 * k0);
        const V f0 = lanes(load(x + 2 * k0), split), f1 = lanes(load(x + 2 * k0 + 8), split);
        const V a = _mm256_permute2x128_si256(f0, f1, 0x20);
        const V p = _mm256_permute2x128_si256(f0, f1, 0x31);
        const V g0 = lanes(load(x + n - 16 - 2 * k0), split_reversed);
        const V g1 = lanes(load(x + n - 8 - 2 * k0), split_reversed);
        const V b = _mm256_permute2x128_si256(g1, g0, 0x20);
        const V q = _mm256_permute2x128_si256(g1, g0, 0x31);

        const V h = hi8(t.c1, sub(b, a));
        store(w.b_re + k0, sub(h, hi8(add(t.c1, t.s1), b)));
        store(w.b_im + k0, sub(hi8(sub(t.s1, t.c1), a), h));
        const V h2 = hi8(t.s2, sub(p, q));
        store(w.b_im + m - 8 - k0, reversed(sub(hi8(sub(t.c2, t.s2), q), h2)));
        store(w.b_re + m - 8 - k0, reversed(sub(h2, hi8(add(t.s2, t.c2), p))));
    }
}

// Eight 8-value rows stored to the rows of dst that `rows` names.
KQ_TARGET_V3 KQ_ALWAYS_INLINE void store_transposed(const V c[8], int32_t *dst,
                                                    const uint8_t *rows) {
    const V t0 = _mm256_unpacklo_epi32(c[0], c[1]), t1 = _mm256_unpackhi_epi32(c[0], c[1]);
    const V t2 = _mm256_unpacklo_epi32(c[2], c[3]), t3 = _mm256_unpackhi_epi32(c[2], c[3]);
    const V t4 = _mm256_unpacklo_epi32(c[4], c[5]), t5 = _mm256_unpackhi_epi32(c[4], c[5]);
    const V t6 = _mm256_unpacklo_epi32(c[6], c[7]), t7 = _mm256_unpackhi_epi32(c[6], c[7]);
    const V u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    const V u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    const V u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    const V u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    store(dst + 8 * rows[0], _mm256_permute2x128_si256(u0, u4, 0x20));
    store(dst + 8 * rows[1], _mm256_permute2x128_si256(u1, u5, 0x20));
    store(dst + 8 * rows[2], _mm256_permute2x128_si256(u2, u6, 0x20));
    store(dst + 8 * rows[3], _mm256_permute2x128_si256(u3, u7, 0x20));
    store(dst + 8 * rows[4], _mm256_permute2x128_si256(u0, u4, 0x31));
    store(dst + 8 * rows[5], _mm256_permute2x128_si256(u1, u5, 0x31));
    store(dst + 8 * rows[6], _mm256_permute2x128_si256(u2, u6, 0x31));
    store(dst + 8 * rows[7], _mm256_permute2x128_si256(u3, u7, 0x31));
}

// The radix-8 first stage for eight groups at once, one group per lane:
// lanes h0..h0+7 read value t of their groups from one vector at
// h0 + 64 rev3(t), and a transposition turns the eight output vectors
// into the eight groups' rows.
KQ_TARGET_V3 KQ_ALWAYS_INLINE void first_stage_radix8(const int32_t *sre, const int32_t *sim,
                                                      int32_t *dre, int32_t *dim) {
    const V sqrt_half = _mm256_set1_epi32(kSqrtHalfQ31);
    const V zero = _mm256_setzero_si256();
    for (int h0 = 0; h0 < 64; h0 += 8) {
        V r[8], i[8];
        for (int t = 0; t < 8; ++t) {
            r[t] = load(sre + h0 + 64 * kRev3[t]);
            i[t] = load(sim + h0 + 64 * kRev3[t]);
        }
        const V a0r = add(r[0], r[1]), a0i = add(i[0], i[1]);
        const V a1r = sub(r[0], r[1]), a1i = sub(i[0], i[1]);
        const V a2r = add(r[2], r[3]), a2i = add(i[2], i[3]);
        const V a3r = sub(r[2], r[3]), a3i = sub(i[2], i[3]);
        const V a4r = add(r[4], r[5]), a4i = add(i[4], i[5]);
        const V a5r = sub(r[4], r[5]), a5i = sub(i[4], i[5]);
        const V a6r = add(r[6], r[7]), a6i = add(i[6], i[7]);
        const V a7r = sub(r[6], r[7]), a7i = sub(i[6], i[7]);
        const V e0r = half(add(a0r, a2r)), e0i = half(add(a0i, a2i));
        const V e2r = half(sub(a0r, a2r)), e2i = half(sub(a0i, a2i));
        const V e1r = half(add(a1r, a3i)), e1i = half(sub(a1i, a3r));
        const V e3r = half(sub(a1r, a3i)), e3i = half(add(a1i, a3r));
        const V o0r = half(add(a4r, a6r)), o0i = half(add(a4i, a6i));
        const V o2r = half(sub(a4r, a6r)), o2i = half(sub(a4i, a6i));
        const V o1r = add(a5r, a7i), o1i = sub(a5i, a7r);
        const V o3r = sub(a5r, a7i), o3i = add(a5i, a7r);
        const V t1r = hi8(sqrt_half, add(o1r, o1i));
        const V t1i = hi8(sqrt_half, sub(o1i, o1r));
        const V t3r = hi8(sqrt_half, sub(o3i, o3r));
        const V t3i = hi8(sqrt_half, sub(sub(zero, o3r), o3i));
        const V outr[8] = {add(e0r, o0r), add(e1r, t1r), add(e2r, o2i), add(e3r, t3r),
                           sub(e0r, o0r), sub(e1r, t1r), sub(e2r, o2i), sub(e3r, t3r)};
        const V outi[8] = {add(e0i, o0i), add(e1i, t1i), sub(e2i, o2r), add(e3i, t3i),
                           sub(e0i, o0i), sub(e1i, t1i), add(e2i, o2r), sub(e3i, t3i)};
        store_transposed(outr, dre, kBitrevGroups512 + h0);
        store_transposed(outi, dim, kBitrevGroups512 + h0);
    }
}

// The scalar post-twiddle eight steps at a time, writing the block
// directly: steps k0..k0+7 fill x[2k0 .. 2k0+15] (even positions from the
// front values, odd ones from the back values) and the 16 positions that
// end at x[N-1-2k0].
KQ_TARGET_V3 KQ_ALWAYS_INLINE void post_twiddle(int32_t *x, int n, const int32_t *tw,
                                                const Work &w) {
    const int m = n / 2;
    for (int k0 = 0; k0 < n / 4; k0 += 8) {
        const Twiddles t = twiddles(tw + 4 * k0);
        const V f0 = load(w.a_re + k0), f1 = load(w.a_im + k0);
        const V b1 = reversed(load(w.a_re + m - 8 - k0));
        const V b0 = reversed(load(w.a_im + m - 8 - k0));

        const V h = hi8(t.c1, sub(f0, f1));
        const V odd_front = add(h, hi8(add(t.c1, t.s1), f1));   // odd[m-1-k]
        const V even_front = sub(hi8(sub(t.c1, t.s1), f0), h);  // even[k]
        const V h2 = hi8(t.s2, sub(b1, b0));
        const V odd_back = sub(hi8(add(t.s2, t.c2), sub(_mm256_setzero_si256(), b0)), h2);
        const V even_back = sub(h2, hi8(sub(t.s2, t.c2), b1));  // even[m-1-k]

        const V lo = _mm256_unpacklo_epi32(even_front, odd_back);
        const V hi = _mm256_unpackhi_epi32(even_front, odd_back);
        store(x + 2 * k0, _mm256_permute2x128_si256(lo, hi, 0x20));
        store(x + 2 * k0 + 8, _mm256_permute2x128_si256(lo, hi, 0x31));
        const V e = reversed(even_back), o = reversed(odd_front);
        const V lo2 = _mm256_unpacklo_epi32(e, o), hi2 = _mm256_unpackhi_epi32(e, o);
        store(x + n - 16 - 2 * k0, _mm256_permute2x128_si256(lo2, hi2, 0x20));
        store(x + n - 8 - 2 * k0, _mm256_permute2x128_si256(lo2, hi2, 0x31));
    }
}

// The (A, B) pairs of W^2j, W^j, W^3j for eight consecutive j, one
// vector per entry, lanes in j order, with A + 2B, from one block of the
// table in that order.
struct Rotations {
    V a[3], b[3], a2b[3];
};
KQ_TARGET_V3 KQ_ALWAYS_INLINE Rotations rotations(const int32_t *block) {
    Rotations r;
    for (int e = 0; e < 3; ++e) {
        r.a[e] = load(block + 8 * e);
        r.b[e] = load(block + 24 + 8 * e);
        r.a2b[e] = load(block + 48 + 8 * e);
    }
    return r;
}

// The radix-4 combination on vectors: r[q], i[q] hold the values at j + q l
// of eight (group, j) lanes, w the rotations of those lanes' j.
KQ_TARGET_V3 KQ_ALWAYS_INLINE void butterfly4(V r[4], V i[4], const Rotations &w) {
    const V x0r = _mm256_srai_epi32(r[0], 2), x0i = _mm256_srai_epi32(i[0], 2);
    V t = hi8(w.b[0], add(r[1], i[1]));
    const V x2r = sub(hi8(w.a2b[0], r[1]), t), x2i = add(hi8(w.a[0], i[1]), t);
    t = hi8(w.b[1], add(r[2], i[2]));
    const V x1r = sub(hi8(w.a2b[1], r[2]), t), x1i = add(hi8(w.a[1], i[2]), t);
    t = hi8(w.b[2], add(r[3], i[3]));
    const V x3r = sub(hi8(w.a2b[2], r[3]), t), x3i = add(hi8(w.a[2], i[3]), t);

    const V s02r = add(x0r, x2r), s02i = add(x0i, x2i);
    const V d02r = sub(x0r, x2r), d02i = sub(x0i, x2i);
    const V s13r = add(x1r, x3r), s13i = add(x1i, x3i);
    const V d13r = sub(x1r, x3r), d13i = sub(x1i, x3i);
    r[0] = add(s02r, s13r);
    i[0] = add(s02i, s13i);
    r[1] = add(d02r, d13i);  // d02 - i d13
    i[1] = sub(d02i, d13r);
    r[2] = sub(s02r, s13r);
    i[2] = sub(s02i, s13i);
    r[3] = sub(d02r, d13i);  // d02 + i d13
    i[3] = add(d02i, d13r);
}

// Two 4-value halves as one vector, and back.
KQ_TARGET_V3 KQ_ALWAYS_INLINE V load_halves(const int32_t *lo, const int32_t *hi) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lo));
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i *>(hi));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(l), h, 1);
}
KQ_TARGET_V3 KQ_ALWAYS_INLINE void store_halves(int32_t *lo, int32_t *hi, V v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(lo), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(hi), _mm256_extracti128_si256(v, 1));
}

// The radix-4 stages from block length l up to m, their rotations from
// `blocks` (kFftRotationLanes). Stages whose l is a multiple of 8 run eight
// j of one group at a time, the rotations of each eight loaded once for all
// groups; the stage with l = 4 runs j = 0..3 of two groups at a time.
KQ_TARGET_V3 KQ_ALWAYS_INLINE void radix4_stages(int32_t *re, int32_t *im, int m, int l,
                                                 const int32_t *blocks) {
    for (; l < m; l *= 4) {
        if (l == 4) {
            // One block: the rotations of j = 0..3 in both halves.
            const Rotations w = rotations(blocks);
            blocks += kFftRotationBlock;
            for (int g = 0; g < m; g += 32) {
                int32_t *r0 = re + g, *i0 = im + g, *r1 = re + g + 16, *i1 = im + g + 16;
                V r[4], i[4];
                for (int q = 0; q < 4; ++q) {
                    r[q] = load_halves(r0 + 4 * q, r1 + 4 * q);
                    i[q] = load_halves(i0 + 4 * q, i1 + 4 * q);
                }
                butterfly4(r, i, w);
                for (int q = 0; q < 4; ++q) {
                    store_halves(r0 + 4 * q, r1 + 4 * q, r[q]);
                    store_halves(i0 + 4 * q, i1 + 4 * q, i[q]);
                }
            }
            continue;
        }
        for (int j0 = 0; j0 < l; j0 += 8, blocks += kFftRotationBlock) {
            const Rotations w = rotations(blocks);
            for (int g = 0; g < m; g += 4 * l) {
                int32_t *rg = re + g + j0, *ig = im + g + j0;
                V r[4], i[4];
                for (int q = 0; q < 4; ++q) {
                    r[q] = load(rg + q * l);
                    i[q] = load(ig + q * l);
                }
                butterfly4(r, i, w);
                for (int q = 0; q < 4; ++q) {
                    store(rg + q * l, r[q]);
                    store(ig + q * l, i[q]);
                }
            }
        }
    }
}

// The radix-4 first stage of the 64-point FFT for eight groups at once, one
// group per lane (as first_stage_radix8 does), storing each group's four
// outputs as one 128-bit row.
KQ_TARGET_V3 KQ_ALWAYS_INLINE void first_stage_radix4(const int32_t *sre, const int32_t *sim,
                                                      int32_t *dre, int32_t *dim) {
    for (int h0 = 0; h0 < 16; h0 += 8) {
        const V x0r = load(sre + h0), x1r = load(sre + h0 + 32);
        const V x2r = load(sre + h0 + 16), x3r = load(sre + h0 + 48);
        const V x0i = load(sim + h0), x1i = load(sim + h0 + 32);
        const V x2i = load(sim + h0 + 16), x3i = load(sim + h0 + 48);
        const V s02r = add(x0r, x1r), s02i = add(x0i, x1i);
        const V d02r = sub(x0r, x1r), d02i = sub(x0i, x1i);
        const V s13r = add(x2r, x3r), s13i = add(x2i, x3i);
        const V d13r = sub(x2r, x3r), d13i = sub(x2i, x3i);
        const V outr[4] = {add(s02r, s13r), add(d02r, d13i), sub(s02r, s13r), sub(d02r, d13i)};
        const V outi[4] = {add(s02i, s13i), sub(d02i, d13r), sub(s02i, s13i), add(d02i, d13r)};
        const uint8_t *rows = kBitrevGroups64 + h0;
        for (int part = 0; part < 2; ++part) {
            const V *o = part ? outi : outr;
            int32_t *dst = part ? dim : dre;
            const V t0 = _mm256_unpacklo_epi32(o[0], o[1]), t1 = _mm256_unpackhi_epi32(o[0], o[1]);
            const V t2 = _mm256_unpacklo_epi32(o[2], o[3]), t3 = _mm256_unpackhi_epi32(o[2], o[3]);
            const V u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
            const V u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
            store_halves(dst + 4 * rows[0], dst + 4 * rows[4], u0);
            store_halves(dst + 4 * rows[1], dst + 4 * rows[5], u1);
            store_halves(dst + 4 * rows[2], dst + 4 * rows[6], u2);
            store_halves(dst + 4 * rows[3], dst + 4 * rows[7], u3);
        }
    }
}

}  // namespace v3

KQ_TARGET_V3 KQ_ALWAYS_INLINE void transform_v3(int k, int32_t *block) {
    const int n = k ? 1024 : 128;
    const int m = n / 2;
    const int32_t *tw = kImdctTwiddleLanes + kImdctTwiddleOffset[k];
    Work w;
    v3::pre_twiddle(block, n, tw, w);
    if (k) {
        v3::first_stage_radix8(w.b_re, w.b_im, w.a_re, w.a_im);
        v3::radix4_stages(w.a_re, w.a_im, m, 8, kFftRotationLanes + kFftRotationLanesOffset[1]);
    } else {
        v3::first_stage_radix4(w.b_re, w.b_im, w.a_re, w.a_im);
        v3::radix4_stages(w.a_re, w.a_im, m, 4, kFftRotationLanes + kFftRotationLanesOffset[0]);
    }
    v3::post_twiddle(block, n, tw, w);
}

}  // namespace

KQ_TARGET_V3 void imdct_short_v3(int32_t *block) { transform_v3(kShortBlock, block); }
KQ_TARGET_V3 void imdct_long_v3(int32_t *block) { transform_v3(kLongBlock, block); }

}  // namespace kqbsac

#endif
