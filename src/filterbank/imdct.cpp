// SPDX-License-Identifier: BSD-2-Clause
// Inverse MDCT of a 128-value (short) or 1024-value (long) block, in place:
// a pre-twiddle folds the N coefficients into N/2 complex values, a complex
// FFT of length M = N/2 (a radix-4 or radix-8 first stage that reads its
// inputs in bit-reversed order, then radix-4 stages) transforms them, and
// a post-twiddle unfolds the result. Each stage scales by a fixed power of
// two so that coefficients up to 2^27 keep every intermediate value inside
// 32 bits. With U the DCT-IV sum of the block, the result is
// y[i] = U[N-1-i] / 2N for i < N/2 and y[i] = -U[N-1-i] / 2N for i >= N/2
// (gain 1/256 short, 1/2048 long).
//
// The complex values are kept as two arrays, real and imaginary parts, so
// that every loop runs with unit stride over independent elements. The
// x86-64-v3 version (selected per decoder) writes the same steps with AVX2
// intrinsics, eight values and eight 32 x 32 -> 64-bit products at a time.
// Layout only: each value goes through exactly the operations of the
// interleaved formulation, in every version.
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/cpu_level.h"
#include "common/fixed_point.h"
#include "common/inline.h"
#include "filterbank/synthesis.h"
#include "tables/filterbank_tables.h"

namespace kqbsac {
namespace {

constexpr int32_t kSqrtHalfQ31 = 0x5A82799A;
// t = 0..7 with its three bits reversed: where input t of a radix-8 group
// comes from, in steps of 64 values.
constexpr int kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kMaxComplex = 512;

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

// Complex value n becomes -(X[2n] + i X[N-1-2n]) e^(-i pi (n + 1/8) / N) / 4.
// Step k handles value k at the front and value M-1-k at the back; the back
// one is expressed with the angle (8k+7) pi / 8N, which is the same
// rotation written from the other end. Front and back are two loops over
// the same twiddle entries.
KQ_ALWAYS_INLINE void pre_twiddle(const int32_t *x, int n, const int32_t *tw, Work &w) {
    const int m = n / 2;
    int32_t *const even = w.a_re, *const odd = w.a_im;
    for (int i = 0; i < m; ++i) {
        even[i] = x[2 * i];
        odd[i] = x[2 * i + 1];
    }
    for (int k = 0; k < n / 4; ++k) {
        const int32_t c1 = tw[4 * k], s1 = tw[4 * k + 1];
        const int32_t a = even[k], b = odd[m - 1 - k];
        const int32_t h = hi(c1, sub32(b, a));
        w.b_re[k] = sub32(h, hi(c1 + s1, b));
        w.b_im[k] = sub32(hi(s1 - c1, a), h);
    }
    for (int k = 0; k < n / 4; ++k) {
        const int32_t s2 = tw[4 * k + 2], c2 = tw[4 * k + 3];
        const int32_t p = odd[k], q = even[m - 1 - k];
        const int32_t h = hi(s2, sub32(p, q));
        w.b_im[m - 1 - k] = sub32(hi(c2 - s2, q), h);
        w.b_re[m - 1 - k] = sub32(h, hi(s2 + c2, p));
    }
}

// First stage of the 64-point FFT: 4-point DFTs of the 16 groups, no
// scaling, with the bit reversal folded into the reads. Group G of the
// bit-reversed order holds the values h + 16 rev2(t), t = 0..3, h = G with
// its 4 bits reversed (kBitrevGroups64), that is m0, m2, m1, m3 of the
// group's DFT; it reads them from src and writes its outputs in natural
// order to positions 4G..4G+3 of dst.
KQ_ALWAYS_INLINE void first_stage_radix4(const int32_t *__restrict sre,
                                         const int32_t *__restrict sim, int32_t *__restrict dre,
                                         int32_t *__restrict dim) {
    for (int h = 0; h < 16; ++h) {
        const int32_t x0r = sre[h], x1r = sre[h + 32], x2r = sre[h + 16], x3r = sre[h + 48];
        const int32_t x0i = sim[h], x1i = sim[h + 32], x2i = sim[h + 16], x3i = sim[h + 48];
        int32_t *r = dre + 4 * kBitrevGroups64[h], *i = dim + 4 * kBitrevGroups64[h];
        const int32_t s02r = add32(x0r, x1r), s02i = add32(x0i, x1i);
        const int32_t d02r = sub32(x0r, x1r), d02i = sub32(x0i, x1i);
        const int32_t s13r = add32(x2r, x3r), s13i = add32(x2i, x3i);
        const int32_t d13r = sub32(x2r, x3r), d13i = sub32(x2i, x3i);
        r[0] = add32(s02r, s13r);
        i[0] = add32(s02i, s13i);
        r[1] = add32(d02r, d13i);  // d02 - i d13
        i[1] = sub32(d02i, d13r);
        r[2] = sub32(s02r, s13r);
        i[2] = sub32(s02i, s13i);
        r[3] = sub32(d02r, d13i);  // d02 + i d13
        i[3] = add32(d02i, d13r);
    }
}

// First stage of the 512-point FFT: 8-point DFTs of consecutive groups as
// three radix-2 levels, halved. The values entering the last level are
// shifted right by one, except those rotated by 45 or 135 degrees: these are
// formed unshifted and multiplied by sqrt(1/2) in Q31 through hi(), which
// halves them as well. The bit reversal is folded into the reads: group G
// of the bit-reversed order holds the values h + 64 rev3(t), t = 0..7,
// h = G with its 6 bits reversed (kBitrevGroups512), that is m0 m4 m2 m6
// m1 m5 m3 m7 of the group's DFT; it reads them from src and writes its
// outputs in natural order to positions 8G..8G+7 of dst.
KQ_ALWAYS_INLINE void first_stage_radix8(const int32_t *__restrict sre,
                                         const int32_t *__restrict sim, int32_t *__restrict dre,
                                         int32_t *__restrict dim) {
    for (int h = 0; h < 64; ++h) {
        int32_t x[8], y[8];
        for (int t = 0; t < 8; ++t) {
            x[t] = sre[h + 64 * kRev3[t]];
            y[t] = sim[h + 64 * kRev3[t]];
        }
        int32_t *r = dre + 8 * kBitrevGroups512[h], *i = dim + 8 * kBitrevGroups512[h];
        // Level 1: 2-point DFTs.
        const int32_t a0r = add32(x[0], x[1]), a0i = add32(y[0], y[1]);
        const int32_t a1r = sub32(x[0], x[1]), a1i = sub32(y[0], y[1]);
        const int32_t a2r = add32(x[2], x[3]), a2i = add32(y[2], y[3]);
        const int32_t a3r = sub32(x[2], x[3]), a3i = sub32(y[2], y[3]);
        const int32_t a4r = add32(x[4], x[5]), a4i = add32(y[4], y[5]);
        const int32_t a5r = sub32(x[4], x[5]), a5i = sub32(y[4], y[5]);
        const int32_t a6r = add32(x[6], x[7]), a6i = add32(y[6], y[7]);
        const int32_t a7r = sub32(x[6], x[7]), a7i = sub32(y[6], y[7]);
        // Level 2: 4-point DFTs of the even (E) and odd (O) inputs.
        const int32_t e0r = asr(add32(a0r, a2r), 1), e0i = asr(add32(a0i, a2i), 1);
        const int32_t e2r = asr(sub32(a0r, a2r), 1), e2i = asr(sub32(a0i, a2i), 1);
        const int32_t e1r = asr(add32(a1r, a3i), 1), e1i = asr(sub32(a1i, a3r), 1);
        const int32_t e3r = asr(sub32(a1r, a3i), 1), e3i = asr(add32(a1i, a3r), 1);
        const int32_t o0r = asr(add32(a4r, a6r), 1), o0i = asr(add32(a4i, a6i), 1);
        const int32_t o2r = asr(sub32(a4r, a6r), 1), o2i = asr(sub32(a4i, a6i), 1);
        const int32_t o1r = add32(a5r, a7i), o1i = sub32(a5i, a7r);  // unshifted
        const int32_t o3r = sub32(a5r, a7i), o3i = add32(a5i, a7r);  // unshifted
        // Level 3: O_k rotated by W8^k.
        const int32_t t1r = hi(kSqrtHalfQ31, add32(o1r, o1i));
        const int32_t t1i = hi(kSqrtHalfQ31, sub32(o1i, o1r));
        const int32_t t3r = hi(kSqrtHalfQ31, sub32(o3i, o3r));
        const int32_t t3i = hi(kSqrtHalfQ31, sub32(sub32(0, o3r), o3i));
        r[0] = add32(e0r, o0r);
        i[0] = add32(e0i, o0i);
        r[4] = sub32(e0r, o0r);
        i[4] = sub32(e0i, o0i);
        r[1] = add32(e1r, t1r);
        i[1] = add32(e1i, t1i);
        r[5] = sub32(e1r, t1r);
        i[5] = sub32(e1i, t1i);
        r[2] = add32(e2r, o2i);  // e2 - i o2
        i[2] = sub32(e2i, o2r);
        r[6] = sub32(e2r, o2i);  // e2 + i o2
        i[6] = add32(e2i, o2r);
        r[3] = add32(e3r, t3r);
        i[3] = add32(e3i, t3i);
        r[7] = sub32(e3r, t3r);
        i[7] = sub32(e3i, t3i);
    }
}

// One radix-4 combination: the four transforms of length l at r0..r3 (real
// parts) and i0..i3 (imaginary parts) become one of length 4l. The block at
// j keeps its phase and is shifted right by 2; the blocks at l, 2l, 3l
// (residues 2, 1, 3 after the bit reversal) are rotated by W^2j, W^j, W^3j
// with three products, each a quarter of the rotated value. A 4-point DFT
// follows without shifts. The eight arrays never overlap, which lets the
// loop over j be vectorised.
KQ_ALWAYS_INLINE void radix4_combine(int32_t *__restrict r0, int32_t *__restrict r1,
                                     int32_t *__restrict r2, int32_t *__restrict r3,
                                     int32_t *__restrict i0, int32_t *__restrict i1,
                                     int32_t *__restrict i2, int32_t *__restrict i3,
                                     const int32_t *__restrict pairs, int l) {
    for (int j = 0; j < l; ++j) {
        // The three (A, B) pairs of j, each read as one 64-bit word: the
        // vectoriser handles groups of three accesses, not of six.
        int32_t tw[6];
        for (int e = 0; e < 3; ++e) {
            uint64_t pair;
            std::memcpy(&pair, pairs + 6 * j + 2 * e, sizeof pair);
            tw[2 * e] = static_cast<int32_t>(static_cast<uint32_t>(pair));
            tw[2 * e + 1] = static_cast<int32_t>(static_cast<uint32_t>(pair >> 32));
        }
        const int32_t x0r = r0[j] >> 2, x0i = i0[j] >> 2;
        int32_t t = hi(tw[1], add32(r1[j], i1[j]));
        const int32_t x2r = sub32(hi(tw[0] + 2 * tw[1], r1[j]), t);
        const int32_t x2i = add32(hi(tw[0], i1[j]), t);
        t = hi(tw[3], add32(r2[j], i2[j]));
        const int32_t x1r = sub32(hi(tw[2] + 2 * tw[3], r2[j]), t);
        const int32_t x1i = add32(hi(tw[2], i2[j]), t);
        t = hi(tw[5], add32(r3[j], i3[j]));
        const int32_t x3r = sub32(hi(tw[4] + 2 * tw[5], r3[j]), t);
        const int32_t x3i = add32(hi(tw[4], i3[j]), t);

        const int32_t s02r = add32(x0r, x2r), s02i = add32(x0i, x2i);
        const int32_t d02r = sub32(x0r, x2r), d02i = sub32(x0i, x2i);
        const int32_t s13r = add32(x1r, x3r), s13i = add32(x1i, x3i);
        const int32_t d13r = sub32(x1r, x3r), d13i = sub32(x1i, x3i);
        r0[j] = add32(s02r, s13r);
        i0[j] = add32(s02i, s13i);
        r1[j] = add32(d02r, d13i);  // d02 - i d13
        i1[j] = sub32(d02i, d13r);
        r2[j] = sub32(s02r, s13r);
        i2[j] = sub32(s02i, s13i);
        r3[j] = sub32(d02r, d13i);  // d02 + i d13
        i3[j] = add32(d02i, d13r);
    }
}

// Radix-4 stages from block length l up to m.
KQ_ALWAYS_INLINE void radix4_stages(int32_t *re, int32_t *im, int m, int l, const int32_t *pairs) {
    for (; l < m; pairs += 6 * l, l *= 4) {
        for (int g = 0; g < m; g += 4 * l) {
            int32_t *r = re + g, *i = im + g;
            radix4_combine(r, r + l, r + 2 * l, r + 3 * l, i, i + l, i + 2 * l, i + 3 * l, pairs,
                           l);
        }
    }
}

// Unfolds the FFT output into y with the same twiddle entries as the
// pre-twiddle: value k goes to y[2k] and y[N-1-2k], value M-1-k to
// y[2k+1] and y[N-2-2k]; y is formed in its even and odd positions and
// interleaved at the end.
KQ_ALWAYS_INLINE void post_twiddle(int32_t *x, int n, const int32_t *tw, Work &w) {
    const int m = n / 2;
    const int32_t *const re = w.a_re, *const im = w.a_im;
    int32_t *const even = w.b_re, *const odd = w.b_im;
    for (int k = 0; k < n / 4; ++k) {
        const int32_t c1 = tw[4 * k], s1 = tw[4 * k + 1];
        const int32_t f0 = re[k], f1 = im[k];
        const int32_t h = hi(c1, sub32(f0, f1));
        odd[m - 1 - k] = add32(h, hi(c1 + s1, f1));
        even[k] = sub32(hi(c1 - s1, f0), h);
    }
    for (int k = 0; k < n / 4; ++k) {
        const int32_t s2 = tw[4 * k + 2], c2 = tw[4 * k + 3];
        const int32_t b1 = re[m - 1 - k], b0 = im[m - 1 - k];
        const int32_t h = hi(s2, sub32(b1, b0));
        odd[k] = sub32(hi(s2 + c2, sub32(0, b0)), h);
        even[m - 1 - k] = sub32(h, hi(s2 - c2, b1));
    }
    for (int i = 0; i < m; ++i) {
        x[2 * i] = even[i];
        x[2 * i + 1] = odd[i];
    }
}

KQ_ALWAYS_INLINE void transform(int kind, int32_t *block) {
    const int k = kind != 0 ? 1 : 0;
    const int n = k ? 1024 : 128;
    const int m = n / 2;
    const int32_t *tw = ImdctTwiddleTable + kImdctTwiddleOffset[k];
    Work w;
    pre_twiddle(block, n, tw, w);
    if (k) {
        first_stage_radix8(w.b_re, w.b_im, w.a_re, w.a_im);
        radix4_stages(w.a_re, w.a_im, m, 8, FftTwiddleTable + kFftTwiddleOffset[1]);
    } else {
        first_stage_radix4(w.b_re, w.b_im, w.a_re, w.a_im);
        radix4_stages(w.a_re, w.a_im, m, 4, FftTwiddleTable + kFftTwiddleOffset[0]);
    }
    post_twiddle(block, n, tw, w);
}

void transform_baseline(int kind, int32_t *block) { transform(kind, block); }

#if KQ_HAVE_TARGET_V3
// The x86-64-v3 transform: the pre-twiddle, the radix-8 first stage and the
// post-twiddle written with AVX2 intrinsics, eight values per vector, with
// exactly the operations of the scalar code above; the radix-4 stages are
// the scalar code compiled for this level (the compiler vectorises them).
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
// vector per entry, lanes in k order.
struct Twiddles {
    V c1, s1, s2, c2;
};
KQ_TARGET_V3 KQ_ALWAYS_INLINE Twiddles twiddles(const int32_t *tw) {
    const V v0 = load(tw), v1 = load(tw + 8), v2 = load(tw + 16), v3 = load(tw + 24);
    // Per 128-bit half: (c1 c1 s1 s1) and (s2 s2 c2 c2) of steps (0 2 | 1 3)
    // and (4 6 | 5 7); the 64-bit unpacks then hold k in the lane order
    // 0 2 4 6 1 3 5 7, which the last permutation undoes.
    const V t0 = _mm256_unpacklo_epi32(v0, v1), t1 = _mm256_unpackhi_epi32(v0, v1);
    const V t2 = _mm256_unpacklo_epi32(v2, v3), t3 = _mm256_unpackhi_epi32(v2, v3);
    const V order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    return Twiddles{
        lanes(_mm256_unpacklo_epi64(t0, t2), order), lanes(_mm256_unpackhi_epi64(t0, t2), order),
        lanes(_mm256_unpacklo_epi64(t1, t3), order), lanes(_mm256_unpackhi_epi64(t1, t3), order)};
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
// vector per entry, lanes in j order, with A + 2B formed once.
struct Rotations {
    V a[3], b[3], a2b[3];
};
KQ_TARGET_V3 KQ_ALWAYS_INLINE Rotations rotations(const int32_t *pairs) {
    // Four j hold twelve 64-bit pairs, three vectors of four: pair e of j
    // is 64-bit word 3j + e. Two blends gather the words of one e, and a
    // permutation puts its four A then its four B in j order.
    Rotations r;
    for (int half = 0; half < 2; ++half) {
        const int32_t *q = pairs + 24 * half;
        const V w0 = load(q), w1 = load(q + 8), w2 = load(q + 16);
        const V e0 = _mm256_blend_epi32(_mm256_blend_epi32(w0, w1, 0x30), w2, 0x0C);
        const V e1 = _mm256_blend_epi32(_mm256_blend_epi32(w1, w0, 0x0C), w2, 0x30);
        const V e2 = _mm256_blend_epi32(_mm256_blend_epi32(w2, w0, 0x30), w1, 0x0C);
        const V x0 = lanes(e0, _mm256_setr_epi32(0, 6, 4, 2, 1, 7, 5, 3));
        const V x1 = lanes(e1, _mm256_setr_epi32(2, 0, 6, 4, 3, 1, 7, 5));
        const V x2 = lanes(e2, _mm256_setr_epi32(4, 2, 0, 6, 5, 3, 1, 7));
        // Low half: j 0..3 into the low 128 bits of the results.
        if (half == 0) {
            r.a[0] = x0;
            r.a[1] = x1;
            r.a[2] = x2;
        } else {
            r.b[0] = _mm256_permute2x128_si256(r.a[0], x0, 0x31);
            r.b[1] = _mm256_permute2x128_si256(r.a[1], x1, 0x31);
            r.b[2] = _mm256_permute2x128_si256(r.a[2], x2, 0x31);
            r.a[0] = _mm256_permute2x128_si256(r.a[0], x0, 0x20);
            r.a[1] = _mm256_permute2x128_si256(r.a[1], x1, 0x20);
            r.a[2] = _mm256_permute2x128_si256(r.a[2], x2, 0x20);
        }
    }
    for (int e = 0; e < 3; ++e) r.a2b[e] = add(r.a[e], add(r.b[e], r.b[e]));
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

// The radix-4 stages from block length l up to m. Stages whose l is a
// multiple of 8 run eight j of one group at a time, the rotations of each
// eight decoded once for all groups; the stage with l = 4 runs j = 0..3 of
// two groups at a time.
KQ_TARGET_V3 KQ_ALWAYS_INLINE void radix4_stages(int32_t *re, int32_t *im, int m, int l,
                                                 const int32_t *pairs) {
    for (; l < m; pairs += 6 * l, l *= 4) {
        if (l == 4) {
            // Rotations of j = 0..3 (the pairs of j = 4..7 do not exist here:
            // the loads read the next stage's pairs and their lanes are
            // replaced) in both halves.
            Rotations w = rotations(pairs);
            for (int e = 0; e < 3; ++e) {
                w.a[e] = _mm256_permute2x128_si256(w.a[e], w.a[e], 0x00);
                w.b[e] = _mm256_permute2x128_si256(w.b[e], w.b[e], 0x00);
                w.a2b[e] = _mm256_permute2x128_si256(w.a2b[e], w.a2b[e], 0x00);
            }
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
        for (int j0 = 0; j0 < l; j0 += 8) {
            const Rotations w = rotations(pairs + 6 * j0);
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

KQ_TARGET_V3 void transform_v3(int kind, int32_t *block) {
    const int k = kind != 0 ? 1 : 0;
    const int n = k ? 1024 : 128;
    const int m = n / 2;
    const int32_t *tw = ImdctTwiddleTable + kImdctTwiddleOffset[k];
    Work w;
    v3::pre_twiddle(block, n, tw, w);
    if (k) {
        v3::first_stage_radix8(w.b_re, w.b_im, w.a_re, w.a_im);
        v3::radix4_stages(w.a_re, w.a_im, m, 8, FftTwiddleTable + kFftTwiddleOffset[1]);
    } else {
        v3::first_stage_radix4(w.b_re, w.b_im, w.a_re, w.a_im);
        v3::radix4_stages(w.a_re, w.a_im, m, 4, FftTwiddleTable + kFftTwiddleOffset[0]);
    }
    v3::post_twiddle(block, n, tw, w);
}
#endif

}  // namespace

void inverse_mdct(int kind, int32_t *block, int32_t cpu_level) {
#if KQ_HAVE_TARGET_V3
    if (cpu_level == kCpuX86_64_V3) {
        transform_v3(kind, block);
        return;
    }
#else
    (void)cpu_level;
#endif
    transform_baseline(kind, block);
}

}  // namespace kqbsac
