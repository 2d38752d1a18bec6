// SPDX-License-Identifier: BSD-2-Clause
// Fixed-point helpers shared by every stage: the high word of a 32x32
// product, saturation, leading-zero counts and arithmetic shifts. Every
// stage uses these rather than spelling the operations again, so that the
// rounding of each product is the same everywhere.
#pragma once

#include <cstdint>

namespace kqbsac {

// High 32 bits of the signed 64-bit product: floor(a * b / 2^32).
inline int32_t hi(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 32);
}

// (a * b) >> shift on the exact 64-bit product, kept to 32 bits.
inline int32_t mul_shift(int32_t a, int32_t b, int shift) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> shift);
}

// Arithmetic right shift; counts of 32 and above give 0 or -1.
inline int32_t asr(int32_t v, int s) { return s >= 32 ? (v < 0 ? -1 : 0) : (v >> s); }

// Left shift in two's complement without undefined behaviour.
inline int32_t shl(int32_t v, int s) { return static_cast<int32_t>(static_cast<uint32_t>(v) << s); }

// Wrapping 32-bit addition and subtraction.
inline int32_t add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t sub32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Leading zero bits of a 32-bit value; 32 for zero.
inline int clz32(uint32_t v) { return v ? __builtin_clz(v) : 32; }

inline int32_t sat32(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}

// v x 2^-s saturated to 32 bits: an arithmetic right shift for s >= 0
// (counts of 63 and above give 0 or -1), a left shift by -s for s < 0.
inline int32_t shift_sat32(int64_t v, int s) {
    if (s >= 0) return sat32(v >> (s > 63 ? 63 : s));
    if (v == 0) return 0;
    if (s <= -32) return v > 0 ? INT32_MAX : INT32_MIN;
    const int k = -s;
    if (v > (int64_t{INT32_MAX} >> k)) return INT32_MAX;
    if (v < (int64_t{INT32_MIN} >> k)) return INT32_MIN;
    return static_cast<int32_t>(v * (int64_t{1} << k));
}

inline int16_t sat16(int32_t v) {
    return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

}  // namespace kqbsac
