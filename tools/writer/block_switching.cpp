// SPDX-License-Identifier: BSD-2-Clause
// Attack detection and window-sequence decisions (see block_switching.h).
#include "writer/block_switching.h"

#include "common/frame_header.h"

namespace kqbsac::writer {

bool frame_has_attack(const double *in) {
    // Energy of the first difference in 22 blocks of 64 samples over
    // 192 .. 1600: the short windows' region (448 .. 1600) and four blocks
    // before it to compare the first ones with.
    double e[22];
    for (int b = 0; b < 22; ++b) {
        double s = 0;
        int start = 192 + 64 * b;
        for (int n = start; n < start + 64; ++n) {
            double d = in[n] - in[n - 1];
            s += d * d;
        }
        e[b] = s;
    }
    // A block must stand out against the loudest of the four before it and
    // reach an absolute level (differences of about 60 on 16-bit samples).
    const double floor = 64.0 * 60.0 * 60.0;
    for (int b = 4; b < 22; ++b) {
        double before = 0;
        for (int k = b - 4; k < b; ++k) before = before > e[k] ? before : e[k];
        if (e[b] > floor && e[b] > 10.0 * before) return true;
    }
    return false;
}

int32_t next_window_sequence(int32_t previous, bool first, bool attack, bool next_attack,
                             ShortWindows mode) {
    if (mode == ShortWindows::kNever) return ONLY_LONG_SEQUENCE;
    if (mode == ShortWindows::kAlways) return EIGHT_SHORT_SEQUENCE;
    // The first frame has no start frame before it, so it stays long.
    const bool want = attack && !first;
    const bool left_short =
        !first && (previous == EIGHT_SHORT_SEQUENCE || previous == LONG_START_SEQUENCE);
    if (want || (left_short && next_attack)) return EIGHT_SHORT_SEQUENCE;
    if (left_short) return LONG_STOP_SEQUENCE;
    if (next_attack) return LONG_START_SEQUENCE;
    return ONLY_LONG_SEQUENCE;
}

std::vector<int32_t> choose_window_sequences(const std::vector<bool> &attack, ShortWindows mode) {
    const std::size_t n = attack.size();
    std::vector<int32_t> seq(n, ONLY_LONG_SEQUENCE);
    for (std::size_t i = 0; i < n; ++i)
        seq[i] = next_window_sequence(i > 0 ? seq[i - 1] : ONLY_LONG_SEQUENCE, i == 0, attack[i],
                                      i + 1 < n && attack[i + 1], mode);
    return seq;
}

int32_t choose_grouping(const double energy[8]) {
    int32_t grouping = 0;
    double first = energy[0];
    for (int w = 1; w < 8; ++w) {
        double a = energy[w] + 1.0, b = first + 1.0;
        if (a <= 8.0 * b && b <= 8.0 * a) {
            grouping |= 1 << (7 - w);  // bit 6 for window 1 ... bit 0 for window 7
        } else {
            first = energy[w];
        }
    }
    return grouping;
}

}  // namespace kqbsac::writer
