// SPDX-License-Identifier: BSD-2-Clause
// Progress bar on standard error.
#include "cli/progress.h"

#include <unistd.h>

namespace kqbsac::cli {
namespace {

// Draws a one-line text bar that is redrawn in place. progress_start comes first, since it resets
// the state the other calls share; progress_update redraws through draw, and progress_finish draws
// once more whatever the time since the last redraw.
constexpr int kBarWidth = 30;

double seconds_between(std::chrono::steady_clock::time_point a,
                       std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

}  // namespace

bool progress_wanted(FILE *out, bool quiet, double total_seconds) {
    return !quiet && out != nullptr && isatty(fileno(out)) && total_seconds > kProgressMinSeconds;
}

int progress_format(char *buf, size_t size, double fraction, double speed) {
    // Decoded time may run past the expected total, so the fraction is clamped to keep bar and
    // percentage in range; speed is not.
    if (fraction < 0) fraction = 0;
    if (fraction > 1) fraction = 1;
    char bar[kBarWidth + 1];
    // Adding 0.5 rounds to nearest: 0.99 gives 30.2, so all 30 cells fill while the text still
    // says 99%.
    const int filled = static_cast<int>(fraction * kBarWidth + 0.5);
    for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kBarWidth] = '\0';
    return std::snprintf(buf, size, "[%s] %3d%%  %.1fx", bar,
                         static_cast<int>(fraction * 100 + 0.5), speed);
}

void progress_start(Progress &p, FILE *out, bool enabled, double total_seconds) {
    p = Progress{};
    p.enabled = enabled;
    p.out = out;
    p.total_seconds = total_seconds;
    p.start = std::chrono::steady_clock::now();
    p.last_draw = p.start;
}

namespace {

void draw(Progress &p, double done_seconds, std::chrono::steady_clock::time_point now) {
    const double elapsed = seconds_between(p.start, now);
    // Guards the division when no time has passed; 60 seconds decoded in 2 gives 30.0x.
    const double speed = elapsed > 0 ? done_seconds / elapsed : 0;
    char line[96];
    progress_format(line, sizeof line, done_seconds / p.total_seconds, speed);
    std::fprintf(p.out, "\r%s", line);
    // No newline is written here, so a buffered stream could hold the text back without this
    // flush.
    std::fflush(p.out);
    p.last_draw = now;
    p.drawn = true;
}

}  // namespace

void progress_update(Progress &p, double done_seconds) {
    if (!p.enabled) return;
    const auto now = std::chrono::steady_clock::now();
    // Until something is drawn the interval is ignored, so the first update shows at once.
    if (p.drawn && seconds_between(p.last_draw, now) < 0.1) return;
    draw(p, done_seconds, now);
}

void progress_finish(Progress &p, double done_seconds) {
    if (!p.enabled) return;
    draw(p, done_seconds, std::chrono::steady_clock::now());
    std::fputc('\n', p.out);
    std::fflush(p.out);
    p.drawn = false;
}

}  // namespace kqbsac::cli
