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
// that every loop runs with unit stride over independent elements. Layout
// only: each value goes through exactly the operations of the interleaved
// formulation, in every version. This file is the scalar version, the
// reference; x86/imdct_avx2.cpp writes the same steps with AVX2 intrinsics
// for x86-64-v3 processors, and the synthesis kernels pick one per decoder.
#include <cstring>

#include "common/fixed_point.h"
#include "common/inline.h"
#include "filterbank/imdct_work.h"
#include "filterbank/synthesis.h"
#include "tables/filterbank_tables.h"

namespace kqbsac {
namespace {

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
// loop over j be vectorised. Ten parameters: the eight arrays are passed
// one by one so that each carries its own __restrict, which is what lets
// the compiler vectorise.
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

KQ_ALWAYS_INLINE void transform(int k, int32_t *block) {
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

}  // namespace

void imdct_short_baseline(int32_t *block) { transform(kShortBlock, block); }
void imdct_long_baseline(int32_t *block) { transform(kLongBlock, block); }

}  // namespace kqbsac
