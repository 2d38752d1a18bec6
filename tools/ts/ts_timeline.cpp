// SPDX-License-Identifier: BSD-2-Clause
// The time line of kqts.h: the frame count is the time line, and a time
// stamp moves it only when the next unit's confirms the move.
//
// A unit's time that disagrees with the line by half a frame or more is
// checked against the unit after it: when that one follows the disagreeing
// time (within one frame of where the unit's frames end), the line moves
// there (a gap to fill, or, past max_gap or backwards, a discontinuity);
// otherwise the time alone was damaged and is ignored. A unit covers its
// own frames, but no more than the next time leaves room for, so that a
// damaged unit that seems to hold several frames costs only its time.
//
// A gap is filled with whole frames, the nearest number: the line goes on
// where they end, and the part of a frame the times ran further (the bias)
// is taken off every later time, so that those stay on the line instead of
// pulling it back to their own. A new time line starts without a bias.
#include <cstdlib>

#include "ts/kqts.h"

namespace {

constexpr int64_t kMaxFrames = int64_t{1} << 20;  // no unit holds more

int64_t magnitude(int64_t v) { return v < 0 ? (v == INT64_MIN ? INT64_MAX : -v) : v; }

// Differences of times that may be far apart, saturated instead of
// overflowing.
int64_t diff(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r)) return a > b ? INT64_MAX : INT64_MIN + 1;
    return r;
}

// v >= 0 samples in frames of f, to the nearest.
int64_t frames_near(int64_t v, int64_t f) { return v / f + ((v % f) * 2 >= f ? 1 : 0); }

int64_t add(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN + 1;
    return r;
}

}  // namespace

extern "C" {

int64_t kqts_90k_to_samples(int64_t ticks, int32_t rate) {
    if (ticks == KQTS_NO_TIME || rate <= 0) return KQTS_NO_TIME;
    const __int128 n = static_cast<__int128>(ticks) * rate;
    const __int128 s = n >= 0 ? (n + 45000) / 90000 : -((-n + 45000) / 90000);
    return s > INT64_MAX || s <= INT64_MIN ? KQTS_NO_TIME : static_cast<int64_t>(s);
}

void kqts_timeline_init(KqTsTimeline *line, int64_t frame_samples, int64_t max_gap_samples) {
    *line = KqTsTimeline{};
    line->frame = frame_samples > 0 ? frame_samples : 1024;
    line->max_gap = max_gap_samples >= 0 ? max_gap_samples : 0;
    line->expected = KQTS_NO_TIME;
}

void kqts_timeline_place(KqTsTimeline *line, int64_t raw_time, int64_t next_time, int64_t frames,
                         int new_line, KqTsPlace *place) {
    const int64_t f = line->frame;
    const int64_t time = raw_time == KQTS_NO_TIME ? raw_time : diff(raw_time, line->bias);
    const int64_t next = next_time == KQTS_NO_TIME ? next_time : diff(next_time, line->bias);
    *place = KqTsPlace{};
    place->event = KQTS_PLACE_ON_LINE;
    place->frames = frames > 0 ? (frames < kMaxFrames ? frames : kMaxFrames) : 1;
    if (time == KQTS_NO_TIME) {  // no time: the unit follows the line
        if (line->expected != KQTS_NO_TIME) line->expected = add(line->expected, place->frames * f);
        return;
    }
    if (line->expected == KQTS_NO_TIME) {
        line->expected = time;
    } else if (new_line) {
        place->event = KQTS_PLACE_NEW_LINE;
        place->offset = diff(raw_time, line->expected);
        line->expected = raw_time;
        line->bias = 0;
    } else {
        const int64_t off = diff(time, line->expected);
        if (magnitude(off) <= (f - 1) / 2) {  // within half a frame
            line->expected = time;
        } else {
            const int64_t after = add(time, place->frames * f);
            const bool confirmed = next != KQTS_NO_TIME && magnitude(diff(next, after)) < f;
            place->offset = off;
            if (!confirmed) {
                place->event = KQTS_PLACE_OUTLIER;
                ++line->outliers;
            } else if (off > 0 && off <= line->max_gap) {
                place->event = KQTS_PLACE_GAP;
                place->gap_frames = frames_near(off, f);
                ++line->gaps;
                const int64_t filled = add(line->expected, place->gap_frames * f);
                line->bias = add(line->bias, diff(time, filled));
                line->expected = filled;
            } else {
                place->event = off > 0 ? KQTS_PLACE_JUMP_FORWARD : KQTS_PLACE_JUMP_BACK;
                place->offset = diff(raw_time, line->expected);
                ++line->jumps;
                line->expected = raw_time;
                line->bias = 0;
            }
        }
    }
    // No more frames than the next time leaves room for.
    if (next_time != KQTS_NO_TIME) {
        const int64_t room = diff(diff(next_time, line->bias), line->expected);
        const int64_t fit = room > 0 ? frames_near(room, f) : 0;
        if (fit >= 1 && fit < place->frames) place->frames = fit;
    }
    line->expected = add(line->expected, place->frames * f);
}

}  // extern "C"
