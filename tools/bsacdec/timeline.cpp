// SPDX-License-Identifier: BSD-2-Clause
// The output's time line: trimming (see timeline.h).
#include "bsacdec/timeline.h"

#include <algorithm>
#include <cstring>

namespace kqbsac::bsacdec {
namespace {

// Passes samples on (the last `samples` put on the line) before the end
// slot, after the front drop and up to the limit.
bool emit(Timeline &t, const int16_t *pcm, uint64_t samples) {
    const uint64_t first = t.slots - samples;
    if (t.end_slot != kNoEndSlot)
        samples = first >= t.end_slot ? 0 : std::min(samples, t.end_slot - first);
    const uint64_t skip = std::min(t.drop, samples);
    t.drop -= skip;
    pcm += skip * static_cast<uint64_t>(t.channels);
    samples -= skip;
    if (t.limit >= 0)
        samples = std::min<uint64_t>(samples, static_cast<uint64_t>(t.limit) - t.kept);
    if (samples == 0) return true;
    t.kept += samples;
    return t.write(reinterpret_cast<const uint8_t *>(pcm),
                   static_cast<size_t>(samples) * static_cast<size_t>(t.channels) * 2);
}

}  // namespace

void timeline_start(Timeline &t, int channels, PcmWriter write) {
    t = Timeline{};
    t.channels = channels == 1 ? 1 : 2;
    t.write = std::move(write);
}

bool timeline_pcm(Timeline &t, const uint8_t *data, size_t bytes) {
    const size_t count = bytes / 2;
    if (count == 0) return true;
    // The library's buffer holds 16-bit samples in native order.
    t.scratch.resize(count);
    std::memcpy(t.scratch.data(), data, count * sizeof(int16_t));
    const int16_t *pcm = t.scratch.data();
    const uint64_t samples = count / static_cast<size_t>(t.channels);
    t.slots += samples;
    return emit(t, pcm, samples);
}

}  // namespace kqbsac::bsacdec
