// Inverse MDCT of a 128-value (short) or 1024-value (long) block, in place:
// a pre-twiddle folds the N coefficients into N/2 complex values, a complex
// FFT of length M = N/2 (bit reversal, a radix-4 or radix-8 first stage,
// then radix-4 stages) transforms them, and a post-twiddle unfolds the
// result. Each stage scales by a fixed power of two so that coefficients up
// to 2^27 keep every intermediate value inside 32 bits. With U the DCT-IV
// sum of the block, the result is y[i] = U[N-1-i] / 2N for i < N/2 and
// y[i] = -U[N-1-i] / 2N for i >= N/2 (gain 1/256 short, 1/2048 long).
//
// The complex values are kept as two arrays, real and imaginary parts, so
// that every loop runs with unit stride over independent elements and the
// compiler can vectorise it; the x86-64-v3 version (selected per decoder)
// does the 32 x 32 -> 64-bit products eight at a time. Layout only: each
// value goes through exactly the operations of the interleaved formulation.
#include <cstring>

#include "common/cpu_level.h"
#include "common/fixed_point.h"
#include "common/inline.h"
#include "filterbank/synthesis.h"
#include "tables/filterbank_tables.h"

namespace kqbsac {
namespace {

constexpr int32_t kSqrtHalfQ31 = 0x5A82799A;
constexpr int kMaxComplex = 512;

// Work arrays of one transform: the block split into its even and odd
// positions, and the complex values as real and imaginary parts.
struct Work {
    alignas(32) int32_t even[kMaxComplex];
    alignas(32) int32_t odd[kMaxComplex];
    alignas(32) int32_t re[kMaxComplex];
    alignas(32) int32_t im[kMaxComplex];
};

// Complex value n becomes -(X[2n] + i X[N-1-2n]) e^(-i pi (n + 1/8) / N) / 4.
// Step k handles value k at the front and value M-1-k at the back; the back
// one is expressed with the angle (8k+7) pi / 8N, which is the same
// rotation written from the other end. Front and back are two loops over
// the same twiddle entries.
KQ_ALWAYS_INLINE void pre_twiddle(const int32_t *x, int n, const int32_t *tw, Work &w) {
    const int m = n / 2;
    for (int i = 0; i < m; ++i) {
        w.even[i] = x[2 * i];
        w.odd[i] = x[2 * i + 1];
    }
    for (int k = 0; k < n / 4; ++k) {
        const int32_t c1 = tw[4 * k], s1 = tw[4 * k + 1];
        const int32_t a = w.even[k], b = w.odd[m - 1 - k];
        const int32_t h = hi(c1, sub32(b, a));
        w.re[k] = sub32(h, hi(c1 + s1, b));
        w.im[k] = sub32(hi(s1 - c1, a), h);
    }
    for (int k = 0; k < n / 4; ++k) {
        const int32_t s2 = tw[4 * k + 2], c2 = tw[4 * k + 3];
        const int32_t p = w.odd[k], q = w.even[m - 1 - k];
        const int32_t h = hi(s2, sub32(p, q));
        w.im[m - 1 - k] = sub32(hi(c2 - s2, q), h);
        w.re[m - 1 - k] = sub32(h, hi(s2 + c2, p));
    }
}

KQ_ALWAYS_INLINE void bit_reverse(Work &w, const uint16_t *swaps, int count) {
    for (int i = 0; i < count; ++i, swaps += 2) {
        const int a = swaps[0], b = swaps[1];
        const int32_t re = w.re[a], im = w.im[a];
        w.re[a] = w.re[b];
        w.im[a] = w.im[b];
        w.re[b] = re;
        w.im[b] = im;
    }
}

// First stage of the 64-point FFT: 4-point DFTs of consecutive groups, no
// scaling. After the bit reversal a group holds its inputs in the order
// m0, m2, m1, m3; the outputs come out in natural order.
KQ_ALWAYS_INLINE void first_stage_radix4(int32_t *re, int32_t *im, int m) {
    for (int g = 0; g < m; g += 4) {
        int32_t *r = re + g, *i = im + g;
        const int32_t s02r = add32(r[0], r[1]), s02i = add32(i[0], i[1]);
        const int32_t d02r = sub32(r[0], r[1]), d02i = sub32(i[0], i[1]);
        const int32_t s13r = add32(r[2], r[3]), s13i = add32(i[2], i[3]);
        const int32_t d13r = sub32(r[2], r[3]), d13i = sub32(i[2], i[3]);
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
// halves them as well. Inputs arrive bit-reversed (m0 m4 m2 m6 m1 m5 m3 m7).
KQ_ALWAYS_INLINE void first_stage_radix8(int32_t *re, int32_t *im, int m) {
    for (int g = 0; g < m; g += 8) {
        int32_t *r = re + g, *i = im + g;
        // Level 1: 2-point DFTs.
        const int32_t a0r = add32(r[0], r[1]), a0i = add32(i[0], i[1]);
        const int32_t a1r = sub32(r[0], r[1]), a1i = sub32(i[0], i[1]);
        const int32_t a2r = add32(r[2], r[3]), a2i = add32(i[2], i[3]);
        const int32_t a3r = sub32(r[2], r[3]), a3i = sub32(i[2], i[3]);
        const int32_t a4r = add32(r[4], r[5]), a4i = add32(i[4], i[5]);
        const int32_t a5r = sub32(r[4], r[5]), a5i = sub32(i[4], i[5]);
        const int32_t a6r = add32(r[6], r[7]), a6i = add32(i[6], i[7]);
        const int32_t a7r = sub32(r[6], r[7]), a7i = sub32(i[6], i[7]);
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
KQ_ALWAYS_INLINE void radix4_stages(int32_t *re, int32_t *im, int m, int l,
                                    const int32_t *pairs) {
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
    for (int k = 0; k < n / 4; ++k) {
        const int32_t c1 = tw[4 * k], s1 = tw[4 * k + 1];
        const int32_t f0 = w.re[k], f1 = w.im[k];
        const int32_t h = hi(c1, sub32(f0, f1));
        w.odd[m - 1 - k] = add32(h, hi(c1 + s1, f1));
        w.even[k] = sub32(hi(c1 - s1, f0), h);
    }
    for (int k = 0; k < n / 4; ++k) {
        const int32_t s2 = tw[4 * k + 2], c2 = tw[4 * k + 3];
        const int32_t b1 = w.re[m - 1 - k], b0 = w.im[m - 1 - k];
        const int32_t h = hi(s2, sub32(b1, b0));
        w.odd[k] = sub32(hi(s2 + c2, sub32(0, b0)), h);
        w.even[m - 1 - k] = sub32(h, hi(s2 - c2, b1));
    }
    for (int i = 0; i < m; ++i) {
        x[2 * i] = w.even[i];
        x[2 * i + 1] = w.odd[i];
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
        bit_reverse(w, kBitrevSwaps512, kBitrevSwapCount[1]);
        first_stage_radix8(w.re, w.im, m);
        radix4_stages(w.re, w.im, m, 8, FftTwiddleTable + kFftTwiddleOffset[1]);
    } else {
        bit_reverse(w, kBitrevSwaps64, kBitrevSwapCount[0]);
        first_stage_radix4(w.re, w.im, m);
        radix4_stages(w.re, w.im, m, 4, FftTwiddleTable + kFftTwiddleOffset[0]);
    }
    post_twiddle(block, n, tw, w);
}

void transform_baseline(int kind, int32_t *block) { transform(kind, block); }

#if KQ_HAVE_TARGET_V3
KQ_TARGET_V3 void transform_v3(int kind, int32_t *block) { transform(kind, block); }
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
