// SPDX-License-Identifier: BSD-2-Clause
// Prints src/tables/dequant_tables.cpp: the tables of the inverse
// quantisation (the 4/3 power of small magnitudes, the quarter-step scale
// factors, the exponent split of the normalised power) and the two quartic
// polynomials that give m^(4/3) 2^(-7/3) for a normalised magnitude m.
//
// The polynomials are fitted here. The decoder evaluates them in Horner form
// acc = c0; acc = ((acc * t) >> 31) + c_k for k = 1..4, with t = n - 2^30
// (m below sqrt 2) or t = n - (2^31 - 1) (m from sqrt 2), n = m * 2^30. So t
// is read as a Q31 number u = t / 2^31 and every coefficient is Q31:
// p(u) = c0 u^4 + c1 u^3 + c2 u^2 + c3 u + c4. Each half-range gets a
// minimax fit of the relative error (Remez exchange in long double); the
// rounded integers are then checked with the exact integer evaluation and
// the generator fails if any magnitude misses by more than 1e-6.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kDegree = 4;
constexpr int kRef = kDegree + 2;  // reference points of the exchange
constexpr int32_t kSqrt2Q30 = 1518500250;
constexpr double kMaxRelError = 1e-6;

using Real = long double;

// The function the polynomial approximates, as a function of t.
Real target(Real t, Real base) {
    Real m = (t + base) / 1073741824.0L;
    return std::pow(m, 4.0L / 3.0L) * std::pow(2.0L, -7.0L / 3.0L);
}

Real poly(const Real *c, Real u) {  // c[0] highest power, c[4] constant
    Real acc = c[0];
    for (int k = 1; k <= kDegree; ++k) acc = acc * u + c[k];
    return acc;
}

// Solves the n x n system m x = rhs in place (Gaussian elimination with
// partial pivoting); the solution ends up in rhs.
void solve(Real m[kRef][kRef], Real *rhs, int n) {
    for (int col = 0; col < n; ++col) {
        int piv = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[piv][col])) piv = r;
        for (int k = 0; k < n; ++k) std::swap(m[col][k], m[piv][k]);
        std::swap(rhs[col], rhs[piv]);
        for (int r = 0; r < n; ++r) {
            if (r == col) continue;
            Real f = m[r][col] / m[col][col];
            for (int k = col; k < n; ++k) m[r][k] -= f * m[col][k];
            rhs[r] -= f * rhs[col];
        }
    }
    for (int r = 0; r < n; ++r) rhs[r] /= m[r][r];
}

// Minimax fit of the relative error of p(u) against target over u in
// [u0, u1], u = t / 2^31.
void remez(Real u0, Real u1, Real base, Real *coef) {
    constexpr int kGrid = 20000;
    Real x[kRef];
    for (int k = 0; k < kRef; ++k)
        x[k] = (u0 + u1) / 2 - (u1 - u0) / 2 * std::cos(k * M_PIl / (kRef - 1));
    for (int iter = 0; iter < 30; ++iter) {
        // p(x_k) - g(x_k) = (-1)^k E g(x_k): unknowns c0..c4 and E.
        Real m[kRef][kRef];
        Real rhs[kRef];
        for (int k = 0; k < kRef; ++k) {
            Real g = target(x[k] * 2147483648.0L, base);
            Real p = 1;
            for (int j = kDegree; j >= 0; --j) {
                m[k][j] = p;
                p *= x[k];
            }
            m[k][kRef - 1] = ((k & 1) ? 1 : -1) * g;
            rhs[k] = g;
        }
        solve(m, rhs, kRef);
        for (int j = 0; j <= kDegree; ++j) coef[j] = rhs[j];
        // New reference: the extreme error in each run of equal sign.
        Real best_x[64];
        Real best_e[64];
        int runs = 0;
        for (int s = 0; s <= kGrid; ++s) {
            Real u = u0 + (u1 - u0) * s / kGrid;
            Real g = target(u * 2147483648.0L, base);
            Real e = (poly(coef, u) - g) / g;
            if (runs > 0 && (e < 0) == (best_e[runs - 1] < 0)) {
                if (std::fabs(e) > std::fabs(best_e[runs - 1])) {
                    best_e[runs - 1] = e;
                    best_x[runs - 1] = u;
                }
            } else if (runs < 64) {
                best_e[runs] = e;
                best_x[runs] = u;
                ++runs;
            }
        }
        if (runs != kRef) break;  // equioscillation reached its limit
        for (int k = 0; k < kRef; ++k) x[k] = best_x[k];
    }
}

int32_t round_q31(Real v) { return static_cast<int32_t>(std::llround(v * 2147483648.0L)); }

// The decoder's integer evaluation up to the result before the final
// scalefactor shift, for magnitude a >= 64 and quarter step f.
int32_t eval_int(uint32_t a, int f, const int32_t *low, const int32_t *high, const int32_t *mant,
                 const int32_t *ist) {
    int i = __builtin_clz(a) - 1;
    int32_t n = static_cast<int32_t>(a << i);
    const int32_t *c = n >= kSqrt2Q30 ? high : low;
    int32_t t = n >= kSqrt2Q30 ? n - 2147483647 : n - 1073741824;
    int32_t acc = c[0];
    for (int k = 1; k <= kDegree; ++k)
        acc = static_cast<int32_t>((static_cast<int64_t>(acc) * t) >> 31) + c[k];
    int32_t y = static_cast<int32_t>((static_cast<int64_t>(acc) * mant[i]) >> 30);
    if (f == 0) return y >> 1;
    return static_cast<int32_t>((static_cast<int64_t>(y) * ist[f]) >> 31);
}

void print_table(const char *decl, const int32_t *v, int n, int per_line) {
    std::printf("%s = {", decl);
    for (int k = 0; k < n; ++k) {
        if (k % per_line == 0) std::printf("\n   ");
        std::printf(" %d,", v[k]);
    }
    std::printf("\n};\n\n");
}

}  // namespace

int main() {
    int32_t pow43[64];
    for (int x = 0; x < 64; ++x)
        pow43[x] = static_cast<int32_t>(
            std::floor(std::pow(static_cast<double>(x), 4.0 / 3.0) * 8388608.0));
    int32_t ist[4];
    for (int f = 0; f < 4; ++f)
        ist[f] = static_cast<int32_t>(std::floor(std::pow(2.0, f / 4.0) * 1073741824.0));
    // The small magnitudes at each quarter step, as the inverse
    // quantisation scales them before its shift.
    int32_t scaled[256];
    for (int f = 0; f < 4; ++f)
        for (int x = 0; x < 64; ++x)
            scaled[f * 64 + x] =
                f == 0 ? pow43[x] >> 1
                       : static_cast<int32_t>((static_cast<int64_t>(pow43[x]) * ist[f]) >> 31);
    int32_t mant[32];
    int32_t shift[32];
    for (int i = 0; i < 32; ++i) {
        int e = 124 - 4 * i;
        mant[i] = static_cast<int32_t>(std::floor(std::pow(2.0, (e % 3) / 3.0) * 1073741824.0));
        shift[i] = e / 3;
    }

    // Half-ranges in t: low [0, sqrt2 - 2^30), high [sqrt2 - (2^31 - 1), 0].
    const Real low_base = 1073741824.0L;
    const Real high_base = 2147483647.0L;
    Real low_fit[kDegree + 1];
    Real high_fit[kDegree + 1];
    remez(0.0L, (kSqrt2Q30 - 1 - low_base) / 2147483648.0L, low_base, low_fit);
    remez((kSqrt2Q30 - high_base) / 2147483648.0L, 0.0L, high_base, high_fit);
    int32_t low[kDegree + 1];
    int32_t high[kDegree + 1];
    for (int k = 0; k <= kDegree; ++k) {
        low[k] = round_q31(low_fit[k]);
        high[k] = round_q31(high_fit[k]);
    }

    // Exact integer check: every magnitude 64..32767 and every quarter step,
    // against a^(4/3) 2^(29 - shift[i]) 2^(f/4), plus a sweep of larger
    // magnitudes so that the whole normalised range is covered finely.
    double worst = 0;
    auto check = [&](uint32_t a) {
        int i = __builtin_clz(a) - 1;
        for (int f = 0; f < 4; ++f) {
            double exact = std::pow(static_cast<double>(a), 4.0 / 3.0) *
                           std::ldexp(1.0, 29 - shift[i]) * std::pow(2.0, f / 4.0);
            double got = eval_int(a, f, low, high, mant, ist);
            double rel = std::fabs(got - exact) / exact;
            if (rel > worst) worst = rel;
        }
    };
    for (uint32_t a = 64; a < 32768; ++a) check(a);
    for (uint32_t a = 1u << 30; a < 0x7FFFFFFFu - 4099; a += 4099) check(a);
    if (worst > kMaxRelError) {
        std::fprintf(stderr, "polynomial fit misses by %g relative\n", worst);
        return 1;
    }

    std::printf("// SPDX-License-Identifier: BSD-2-Clause\n");
    std::printf("// Generated by tools/tablegen/gen_dequant_tables.cpp; do not edit.\n");
    std::printf("// Tables of the inverse quantisation (see dequant_tables.h). Largest\n");
    std::printf("// relative error of the polynomial path over the magnitudes checked\n");
    std::printf("// by the generator: %.3g.\n", worst);
    std::printf("#include \"tables/dequant_tables.h\"\n\nnamespace kqbsac {\n\n");
    print_table("constexpr int32_t pow43_table[64]", pow43, 64, 4);
    print_table("constexpr int32_t IntensityScaleTable[4]", ist, 4, 4);
    print_table("constexpr int32_t pow43_scaled[256]", scaled, 256, 4);
    print_table("constexpr int32_t pow43_poly_high[5]", high, 5, 5);
    print_table("constexpr int32_t pow43_poly_low[5]", low, 5, 5);
    print_table("constexpr int32_t pow43_exp_mant[32]", mant, 32, 4);
    print_table("constexpr int32_t pow43_exp_shift[32]", shift, 32, 8);
    std::printf("}  // namespace kqbsac\n");
    return 0;
}
