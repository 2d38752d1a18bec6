// Inverse MDCT of a 128-value (short) or 1024-value (long) block, in place:
// a pre-twiddle folds the N coefficients into N/2 complex values, a complex
// FFT of length M = N/2 (bit reversal, a radix-4 or radix-8 first stage,
// then radix-4 stages) transforms them, and a post-twiddle unfolds the
// result. Each stage scales by a fixed power of two so that coefficients up
// to 2^27 keep every intermediate value inside 32 bits. With U the DCT-IV
// sum of the block, the result is y[i] = U[N-1-i] / 2N for i < N/2 and
// y[i] = -U[N-1-i] / 2N for i >= N/2 (gain 1/256 short, 1/2048 long).
#include "common/fixed_point.h"
#include "filterbank/synthesis.h"
#include "tables/filterbank_tables.h"

namespace kqbsac {
namespace {

constexpr int32_t kSqrtHalfQ31 = 0x5A82799A;

// Complex value n becomes -(X[2n] + i X[N-1-2n]) e^(-i pi (n + 1/8) / N) / 4.
// Step k handles value k at the front and value M-1-k at the back; the back
// one is expressed with the angle (8k+7) pi / 8N, which is the same
// rotation written from the other end. All four inputs are read before
// anything is written.
inline void pre_twiddle(int32_t *x, int n, const int32_t *tw) {
    int32_t *front = x;
    int32_t *back = x + n - 2;
    for (int k = 0; k < n / 4; ++k, tw += 4, front += 2, back -= 2) {
        const int32_t c1 = tw[0], s1 = tw[1], s2 = tw[2], c2 = tw[3];
        const int32_t a = front[0], p = front[1];
        const int32_t q = back[0], b = back[1];
        int32_t h = hi(c1, sub32(b, a));
        front[0] = sub32(h, hi(c1 + s1, b));
        front[1] = sub32(hi(s1 - c1, a), h);
        h = hi(s2, sub32(p, q));
        back[1] = sub32(hi(c2 - s2, q), h);
        back[0] = sub32(h, hi(s2 + c2, p));
    }
}

inline void bit_reverse(int32_t *x, const uint16_t *swaps, int count) {
    for (int i = 0; i < count; ++i, swaps += 2) {
        int32_t *a = x + 2 * swaps[0];
        int32_t *b = x + 2 * swaps[1];
        const int32_t re = a[0], im = a[1];
        a[0] = b[0];
        a[1] = b[1];
        b[0] = re;
        b[1] = im;
    }
}

// First stage of the 64-point FFT: 4-point DFTs of consecutive groups, no
// scaling. After the bit reversal a group holds its inputs in the order
// m0, m2, m1, m3; the outputs come out in natural order.
inline void first_stage_radix4(int32_t *x, int m) {
    for (int g = 0; g < m; g += 4, x += 8) {
        const int32_t s02r = add32(x[0], x[2]), s02i = add32(x[1], x[3]);
        const int32_t d02r = sub32(x[0], x[2]), d02i = sub32(x[1], x[3]);
        const int32_t s13r = add32(x[4], x[6]), s13i = add32(x[5], x[7]);
        const int32_t d13r = sub32(x[4], x[6]), d13i = sub32(x[5], x[7]);
        x[0] = add32(s02r, s13r);
        x[1] = add32(s02i, s13i);
        x[2] = add32(d02r, d13i);  // d02 - i d13
        x[3] = sub32(d02i, d13r);
        x[4] = sub32(s02r, s13r);
        x[5] = sub32(s02i, s13i);
        x[6] = sub32(d02r, d13i);  // d02 + i d13
        x[7] = add32(d02i, d13r);
    }
}

// First stage of the 512-point FFT: 8-point DFTs of consecutive groups as
// three radix-2 levels, halved. The values entering the last level are
// shifted right by one, except those rotated by 45 or 135 degrees: these are
// formed unshifted and multiplied by sqrt(1/2) in Q31 through hi(), which
// halves them as well. Inputs arrive bit-reversed (m0 m4 m2 m6 m1 m5 m3 m7).
inline void first_stage_radix8(int32_t *x, int m) {
    for (int g = 0; g < m; g += 8, x += 16) {
        // Level 1: 2-point DFTs.
        const int32_t a0r = add32(x[0], x[2]), a0i = add32(x[1], x[3]);
        const int32_t a1r = sub32(x[0], x[2]), a1i = sub32(x[1], x[3]);
        const int32_t a2r = add32(x[4], x[6]), a2i = add32(x[5], x[7]);
        const int32_t a3r = sub32(x[4], x[6]), a3i = sub32(x[5], x[7]);
        const int32_t a4r = add32(x[8], x[10]), a4i = add32(x[9], x[11]);
        const int32_t a5r = sub32(x[8], x[10]), a5i = sub32(x[9], x[11]);
        const int32_t a6r = add32(x[12], x[14]), a6i = add32(x[13], x[15]);
        const int32_t a7r = sub32(x[12], x[14]), a7i = sub32(x[13], x[15]);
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
        x[0] = add32(e0r, o0r);
        x[1] = add32(e0i, o0i);
        x[8] = sub32(e0r, o0r);
        x[9] = sub32(e0i, o0i);
        x[2] = add32(e1r, t1r);
        x[3] = add32(e1i, t1i);
        x[10] = sub32(e1r, t1r);
        x[11] = sub32(e1i, t1i);
        x[4] = add32(e2r, o2i);  // e2 - i o2
        x[5] = sub32(e2i, o2r);
        x[12] = sub32(e2r, o2i);  // e2 + i o2
        x[13] = add32(e2i, o2r);
        x[6] = add32(e3r, t3r);
        x[7] = add32(e3i, t3i);
        x[14] = sub32(e3r, t3r);
        x[15] = sub32(e3i, t3i);
    }
}

// Radix-4 stages from block length l up to m: four transforms of length L
// become one of length 4L. The block at j keeps its phase and is shifted
// right by 2; the blocks at L, 2L, 3L (residues 2, 1, 3 after the bit
// reversal) are rotated by W^2j, W^j, W^3j with three products, each a
// quarter of the rotated value. A 4-point DFT follows without shifts.
inline void radix4_stages(int32_t *x, int m, int l, const int32_t *pairs) {
    for (; l < m; pairs += 6 * l, l *= 4) {
        for (int g = 0; g < m; g += 4 * l) {
            int32_t *p0 = x + 2 * g;
            int32_t *p1 = p0 + 2 * l;
            int32_t *p2 = p1 + 2 * l;
            int32_t *p3 = p2 + 2 * l;
            const int32_t *tw = pairs;
            for (int j = 0; j < l; ++j, tw += 6, p0 += 2, p1 += 2, p2 += 2, p3 += 2) {
                const int32_t x0r = asr(p0[0], 2), x0i = asr(p0[1], 2);
                int32_t t = hi(tw[1], add32(p1[0], p1[1]));
                const int32_t x2r = sub32(hi(tw[0] + 2 * tw[1], p1[0]), t);
                const int32_t x2i = add32(hi(tw[0], p1[1]), t);
                t = hi(tw[3], add32(p2[0], p2[1]));
                const int32_t x1r = sub32(hi(tw[2] + 2 * tw[3], p2[0]), t);
                const int32_t x1i = add32(hi(tw[2], p2[1]), t);
                t = hi(tw[5], add32(p3[0], p3[1]));
                const int32_t x3r = sub32(hi(tw[4] + 2 * tw[5], p3[0]), t);
                const int32_t x3i = add32(hi(tw[4], p3[1]), t);

                const int32_t s02r = add32(x0r, x2r), s02i = add32(x0i, x2i);
                const int32_t d02r = sub32(x0r, x2r), d02i = sub32(x0i, x2i);
                const int32_t s13r = add32(x1r, x3r), s13i = add32(x1i, x3i);
                const int32_t d13r = sub32(x1r, x3r), d13i = sub32(x1i, x3i);
                p0[0] = add32(s02r, s13r);
                p0[1] = add32(s02i, s13i);
                p1[0] = add32(d02r, d13i);  // d02 - i d13
                p1[1] = sub32(d02i, d13r);
                p2[0] = sub32(s02r, s13r);
                p2[1] = sub32(s02i, s13i);
                p3[0] = sub32(d02r, d13i);  // d02 + i d13
                p3[1] = add32(d02i, d13r);
            }
        }
    }
}

// Unfolds the FFT output into y with the same twiddle entries as the
// pre-twiddle: value k goes to y[2k] and y[N-1-2k], value M-1-k to
// y[2k+1] and y[N-2-2k].
inline void post_twiddle(int32_t *x, int n, const int32_t *tw) {
    int32_t *front = x;
    int32_t *back = x + n - 2;
    for (int k = 0; k < n / 4; ++k, tw += 4, front += 2, back -= 2) {
        const int32_t c1 = tw[0], s1 = tw[1], s2 = tw[2], c2 = tw[3];
        const int32_t f0 = front[0], f1 = front[1];
        const int32_t b1 = back[0], b0 = back[1];
        int32_t h = hi(c1, sub32(f0, f1));
        back[1] = add32(h, hi(c1 + s1, f1));
        front[0] = sub32(hi(c1 - s1, f0), h);
        h = hi(s2, sub32(b1, b0));
        front[1] = sub32(hi(s2 + c2, sub32(0, b0)), h);
        back[0] = sub32(h, hi(s2 - c2, b1));
    }
}

}  // namespace

void inverse_mdct(int kind, int32_t *block) {
    const int k = kind != 0 ? 1 : 0;
    const int n = k ? 1024 : 128;
    const int m = n / 2;
    const int32_t *tw = ImdctTwiddleTable + kImdctTwiddleOffset[k];
    pre_twiddle(block, n, tw);
    if (k) {
        bit_reverse(block, kBitrevSwaps512, kBitrevSwapCount[1]);
        first_stage_radix8(block, m);
        radix4_stages(block, m, 8, FftTwiddleTable + kFftTwiddleOffset[1]);
    } else {
        bit_reverse(block, kBitrevSwaps64, kBitrevSwapCount[0]);
        first_stage_radix4(block, m);
        radix4_stages(block, m, 4, FftTwiddleTable + kFftTwiddleOffset[0]);
    }
    post_twiddle(block, n, tw);
}

}  // namespace kqbsac
