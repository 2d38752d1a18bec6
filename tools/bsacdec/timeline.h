// SPDX-License-Identifier: BSD-2-Clause
// The output's time line between the decoder and the PCM sink: every
// frame slot of the input becomes 1024 samples per channel, decoded or
// concealed, so that what follows a lost frame keeps its position; then the
// samples the container says to skip (an edit list's start) are dropped
// and the output stops at the container's declared length, or where a
// packet says its last samples are padding (both moved on by frames a
// unit decodes beyond its container's time).
//
// The concealed slots come from the host loop (common/host_loop.h, shared
// with the player plugins) as PCM like the decoded ones.
#pragma once

#include <cstdint>
#include <vector>

#include "bsacdec/decode_session.h"

namespace kqbsac::bsacdec {

inline constexpr uint64_t kNoEndSlot = UINT64_MAX;

struct Timeline {
    int channels = 2;
    PcmWriter write;
    uint64_t drop = 0;               // samples per channel still to drop at the front
    int64_t limit = -1;              // samples per channel to keep in all; -1: no limit
    uint64_t kept = 0;               // samples per channel passed on
    uint64_t end_slot = kNoEndSlot;  // no sample of this slot or later is passed on
    uint64_t slots = 0;              // samples per channel of the input's time line so far
    // The current unit's samples that the end slot or the limit cut off,
    // kept in case the unit gives frames beyond its time (which moves both).
    std::vector<int16_t> held;
};

void timeline_start(Timeline &t, int channels, PcmWriter write);
// Decoded PCM (interleaved s16, native byte order): false when the sink
// fails.
bool timeline_pcm(Timeline &t, const uint8_t *data, size_t bytes);
// The writer of one access unit of `frames` frames of the container's
// time. Samples it gives beyond that time (a unit that decodes more frames
// than its container says) are real audio: the kept length grows by them,
// and with `padded` (end_slot was set from this unit's own end padding)
// that end moves with them; the cut then falls that much later in the
// unit's output, as if the container had said so. Valid until the next
// writer or timeline_pcm call.
PcmWriter timeline_unit_writer(Timeline &t, int frames, bool padded);

}  // namespace kqbsac::bsacdec
