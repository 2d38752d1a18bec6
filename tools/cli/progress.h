// SPDX-License-Identifier: BSD-2-Clause
// Progress bar on standard error: percentage of the input and decoding
// speed as a multiple of real time. Shown only on a terminal, for inputs
// longer than a few seconds, and not with --quiet.
#pragma once

#include <chrono>
#include <cstdio>

namespace kqbsac::cli {

inline constexpr double kProgressMinSeconds = 5.0;

struct Progress {
    bool enabled = false;
    FILE *out = nullptr;
    double total_seconds = 0;  // audio length of the input
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point last_draw;
    bool drawn = false;
};

// Whether a bar is wanted: out is a terminal, not quiet, and the input is
// known to last longer than kProgressMinSeconds.
bool progress_wanted(FILE *out, bool quiet, double total_seconds);

void progress_start(Progress &p, FILE *out, bool enabled, double total_seconds);
// done_seconds of audio decoded so far; redraws at most ten times a second.
void progress_update(Progress &p, double done_seconds);
// Draws the final state and ends the line, so that messages after it start
// on a line of their own.
void progress_finish(Progress &p, double done_seconds);

// The bar's text for a fraction done (0 to 1) and a speed: the drawing is
// kept apart so that it can be checked.
int progress_format(char *buf, size_t size, double fraction, double speed);

}  // namespace kqbsac::cli
