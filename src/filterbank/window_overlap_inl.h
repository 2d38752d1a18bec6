// SPDX-License-Identifier: BSD-2-Clause
// Windowing and overlap-add of one channel's transformed frame: the window
// of the frame's window sequence and shape over the unfolded 2048-sample
// frame, overlap-add of the first half with the half kept from the previous
// frame, rounding to 16-bit PCM, and the windowed second half kept for the
// next frame. The half that overlaps the previous frame uses the previous
// window shape. Included only by the files that compile it for one
// instruction-set level each (window_overlap.cpp, x86/window_overlap_v3.cpp);
// everything here has internal linkage.
//
// The inverse MDCT leaves the folded block y: the first half of the frame
// is odd about its centre (position n carries y[511-n], position 1023-n its
// negation) and the second half even (positions 1024+n and 2047-n both
// carry y[512+n]). Every loop therefore walks both ends of a half at once,
// so that one window pair (w[n], w[H-1-n]) and one y value give two samples.
// A Q31 window value through hi() halves the product; out() removes the
// remaining factor 8 with rounding.
#pragma once

#include <cstdint>

#include "common/fixed_point.h"
#include "common/frame_header.h"
#include "common/inline.h"
#include "tables/filterbank_tables.h"

// A file that compiles this for an instruction-set level may define
// KQ_WINDOW_TARGET to that level's target attribute, so that its own code
// can stand in for parts of it (window_frame's Parts).
#ifndef KQ_WINDOW_TARGET
#define KQ_WINDOW_TARGET
#endif

namespace kqbsac {
namespace {

constexpr const int32_t *kLongWindow[2] = {kSineWindowLong, kKbdWindowLong};
constexpr const int32_t *kShortWindow[2] = {kSineWindowShort, kKbdWindowShort};

KQ_WINDOW_TARGET inline int16_t out(int32_t v) { return sat16(asr(add32(v, 4), 3)); }

// First half of a long-windowed frame: pcm[0..1023] from the old overlap
// and the rising long window wl. The sums go through a 32-bit buffer and
// are rounded to PCM in a second loop: with the 16-bit stores in the same
// loop as the 64-bit products the compiler vectorises neither.
KQ_WINDOW_TARGET KQ_ALWAYS_INLINE void long_first_half(const int32_t *__restrict y,
                                                       int16_t *__restrict pcm,
                                                       const int32_t *__restrict overlap,
                                                       const int32_t *__restrict wl) {
    alignas(32) int32_t z[1024];
    for (int n = 0; n < 512; ++n) {
        const int32_t g = y[511 - n];
        z[n] = add32(overlap[n], hi(wl[2 * n], g));
        z[1023 - n] = sub32(overlap[1023 - n], hi(wl[2 * n + 1], g));
    }
    for (int n = 0; n < 1024; ++n) pcm[n] = out(z[n]);
}

// Second half of a long-windowed frame under the falling long window wr.
KQ_WINDOW_TARGET KQ_ALWAYS_INLINE void long_second_half(const int32_t *__restrict y,
                                                        int32_t *__restrict overlap,
                                                        const int32_t *__restrict wr) {
    for (int n = 0; n < 512; ++n) {
        const int32_t l = y[512 + n];
        overlap[1023 - n] = hi(wr[2 * n], l);
        overlap[n] = hi(wr[2 * n + 1], l);
    }
}

// The second half of a start window stays at 1 up to 1471 (a halving shift
// in place of the product), falls with the short window ws from 1472 to
// 1599 and is zero from 1600.
KQ_WINDOW_TARGET KQ_ALWAYS_INLINE void long_start_second_half(const int32_t *y, int32_t *overlap,
                                                              const int32_t *ws) {
    for (int n = 0; n < 448; ++n) {
        overlap[n] = asr(y[512 + n], 1);
        overlap[1023 - n] = 0;
    }
    for (int m = 0; m < 64; ++m) {
        const int32_t l = y[960 + m];
        overlap[575 - m] = hi(ws[2 * m], l);
        overlap[448 + m] = hi(ws[2 * m + 1], l);
    }
}

// The first half of a stop window: zero up to 447, rises with the short
// window ws from 448 to 575, flat from 576.
KQ_WINDOW_TARGET KQ_ALWAYS_INLINE void long_stop_first_half(const int32_t *y, int16_t *pcm,
                                                            const int32_t *overlap,
                                                            const int32_t *ws) {
    for (int n = 0; n < 448; ++n) {
        const int32_t g = y[511 - n];
        pcm[n] = out(overlap[n]);
        pcm[1023 - n] = out(sub32(overlap[1023 - n], asr(g, 1)));
    }
    for (int m = 0; m < 64; ++m) {
        const int32_t g = y[63 - m];
        pcm[448 + m] = out(add32(overlap[448 + m], hi(ws[2 * m], g)));
        pcm[575 - m] = out(sub32(overlap[575 - m], hi(ws[2 * m + 1], g)));
    }
}

// Two samples of a 128-sample segment of the eight short windows, where
// the second half of one window (its y block fall_y, falling window wr)
// meets the first half of the next (rise_y, rising window wl); either
// block may be absent (null) at the ends of the sequence.
struct SegmentPair {
    int32_t front;  // z at segment position n
    int32_t back;   // z at segment position 127 - n
};

KQ_WINDOW_TARGET KQ_ALWAYS_INLINE SegmentPair segment_pair(const int32_t *rise_y, const int32_t *wl,
                                                           const int32_t *fall_y, const int32_t *wr,
                                                           int n) {
    SegmentPair z{0, 0};
    if (rise_y) {
        const int32_t g = rise_y[63 - n];
        z.front = hi(wl[2 * n], g);
        z.back = sub32(0, hi(wl[2 * n + 1], g));
    }
    if (fall_y) {
        const int32_t l = fall_y[64 + n];
        z.front = add32(z.front, hi(wr[2 * n + 1], l));
        z.back = add32(z.back, hi(wr[2 * n], l));
    }
    return z;
}

// The eight short windows lie at P = 448 + 128w in the 2048-sample frame;
// segment s (positions 448 + 128s .. +127, s = 0..8) holds the second half
// of window s-1 and the first half of window s. Segments 0 to 3 and the
// front of segment 4 go to the PCM, the back of segment 4 and segments 5 to
// 8 become the new overlap[0..575]. The order keeps every old overlap value
// read before it is overwritten.
KQ_WINDOW_TARGET KQ_ALWAYS_INLINE void eight_short(const int32_t *y, int16_t *pcm, int32_t *overlap,
                                                   const int32_t *wprev, const int32_t *wcur) {
    for (int p = 0; p < 448; ++p) pcm[p] = out(overlap[p]);
    for (int s = 0; s < 4; ++s) {
        const int32_t *rise = y + 128 * s;
        const int32_t *fall = s > 0 ? y + 128 * (s - 1) : nullptr;
        const int32_t *wl = s == 0 ? wprev : wcur;
        const int base = 448 + 128 * s;
        for (int n = 0; n < 64; ++n) {
            const SegmentPair z = segment_pair(rise, wl, fall, wcur, n);
            pcm[base + n] = out(add32(overlap[base + n], z.front));
            pcm[base + 127 - n] = out(add32(overlap[base + 127 - n], z.back));
        }
    }
    // Segment 4: positions 960..1023 are output, 1024..1087 kept.
    for (int n = 0; n < 64; ++n) {
        const SegmentPair z = segment_pair(y + 512, wcur, y + 384, wcur, n);
        pcm[960 + n] = out(add32(overlap[960 + n], z.front));
        overlap[63 - n] = z.back;
    }
    for (int s = 5; s < 9; ++s) {
        const int32_t *rise = s < 8 ? y + 128 * s : nullptr;
        const int32_t *fall = y + 128 * (s - 1);
        const int base = 128 * s - 576;  // 448 + 128s - 1024
        for (int n = 0; n < 64; ++n) {
            const SegmentPair z = segment_pair(rise, wcur, fall, wcur, n);
            overlap[base + n] = z.front;
            overlap[base + 127 - n] = z.back;
        }
    }
    for (int p = 576; p < 1024; ++p) overlap[p] = 0;
}

// The parts of the windowing that an instruction-set level may bring its
// own code for: the two halves under a long window and the eight short
// windows. These are the shared ones, as the compiler vectorises them.
struct PortableParts {
    static KQ_WINDOW_TARGET KQ_ALWAYS_INLINE void first(const int32_t *y, int16_t *pcm,
                                                        const int32_t *overlap, const int32_t *wl) {
        long_first_half(y, pcm, overlap, wl);
    }
    static KQ_WINDOW_TARGET KQ_ALWAYS_INLINE void second(const int32_t *y, int32_t *overlap,
                                                         const int32_t *wr) {
        long_second_half(y, overlap, wr);
    }
    static KQ_WINDOW_TARGET KQ_ALWAYS_INLINE void short_windows(const int32_t *y, int16_t *pcm,
                                                                int32_t *overlap,
                                                                const int32_t *wprev,
                                                                const int32_t *wcur) {
        eight_short(y, pcm, overlap, wprev, wcur);
    }
};

// The window and overlap-add of a transformed frame, with the parts of
// Parts (as PortableParts has them).
template <class Parts = PortableParts>
KQ_WINDOW_TARGET KQ_ALWAYS_INLINE void window_frame(const int32_t *y, int16_t *pcm,
                                                    int32_t *overlap, int32_t window_sequence,
                                                    int cur, int prev) {
    switch (window_sequence) {
        case EIGHT_SHORT_SEQUENCE:
            Parts::short_windows(y, pcm, overlap, kShortWindow[prev], kShortWindow[cur]);
            break;
        case LONG_START_SEQUENCE:
            Parts::first(y, pcm, overlap, kLongWindow[prev]);
            long_start_second_half(y, overlap, kShortWindow[cur]);
            break;
        case LONG_STOP_SEQUENCE:
            long_stop_first_half(y, pcm, overlap, kShortWindow[prev]);
            Parts::second(y, overlap, kLongWindow[cur]);
            break;
        default:  // ONLY_LONG_SEQUENCE
            Parts::first(y, pcm, overlap, kLongWindow[prev]);
            Parts::second(y, overlap, kLongWindow[cur]);
            break;
    }
}

}  // namespace
}  // namespace kqbsac
