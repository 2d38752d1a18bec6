// SPDX-License-Identifier: BSD-2-Clause
// The output's time line: trimming (see timeline.h).
#include "bsacdec/timeline.h"

#include <algorithm>
#include <cstring>

namespace kqbsac::bsacdec {
namespace {

// Passes samples on (the last `samples` put on the line, interleaved 16-bit
// samples as bytes) before the end slot, after the front drop and up to the
// limit. What the end slot or the limit cut off, a suffix of them, is kept
// in t.held when `hold`. The bytes go on as they are, with no copy.
bool emit(Timeline &t, const uint8_t *pcm, uint64_t samples, bool hold) {
    const uint64_t frame = 2 * static_cast<uint64_t>(t.channels);
    const uint8_t *const end = pcm + samples * frame;
    const uint64_t first = t.slots - samples;
    if (t.end_slot != kNoEndSlot)
        samples = first >= t.end_slot ? 0 : std::min(samples, t.end_slot - first);
    const uint64_t skip = std::min(t.drop, samples);
    t.drop -= skip;
    pcm += skip * frame;
    samples -= skip;
    if (t.limit >= 0)
        samples = std::min<uint64_t>(samples, static_cast<uint64_t>(t.limit) - t.kept);
    if (hold) {
        const uint8_t *const cut = pcm + samples * frame;
        const size_t old = t.held.size();
        t.held.resize(old + static_cast<size_t>(end - cut) / 2);
        if (end > cut) std::memcpy(t.held.data() + old, cut, static_cast<size_t>(end - cut));
    }
    if (samples == 0) return true;
    t.kept += samples;
    return t.write(pcm, static_cast<size_t>(samples * frame));
}

// Puts PCM on the line (see timeline_pcm).
bool put(Timeline &t, const uint8_t *data, size_t bytes, bool hold) {
    const uint64_t samples = bytes / 2 / static_cast<size_t>(t.channels);
    if (samples == 0) return true;
    t.slots += samples;
    return emit(t, data, samples, hold);
}

}  // namespace

void timeline_start(Timeline &t, int channels, PcmWriter write) {
    t = Timeline{};
    t.channels = channels == 1 ? 1 : 2;
    t.write = std::move(write);
}

bool timeline_pcm(Timeline &t, const uint8_t *data, size_t bytes) {
    t.held.clear();
    return put(t, data, bytes, false);
}

PcmWriter timeline_unit_writer(Timeline &t, int frames, bool padded) {
    t.held.clear();
    const uint64_t time = static_cast<uint64_t>(frames > 0 ? frames : 0) * KQ_BSAC_FRAME_SAMPLES;
    return [&t, time, padded, given = uint64_t{0}](const uint8_t *data, size_t bytes) mutable {
        const uint64_t samples = bytes / 2 / static_cast<size_t>(t.channels);
        const uint64_t before = given;
        given += samples;
        const uint64_t beyond = given > time ? given - std::max(before, time) : 0;
        if (beyond > 0 && (t.limit >= 0 || padded)) {
            if (t.limit >= 0) t.limit += static_cast<int64_t>(beyond);
            if (padded && t.end_slot != kNoEndSlot) t.end_slot += beyond;
            // What the old end cut off of this unit comes before the new end.
            std::vector<int16_t> held;
            held.swap(t.held);
            if (!emit(t, reinterpret_cast<const uint8_t *>(held.data()),
                      held.size() / static_cast<size_t>(t.channels), true))
                return false;
        }
        return put(t, data, bytes, true);
    };
}

}  // namespace kqbsac::bsacdec
