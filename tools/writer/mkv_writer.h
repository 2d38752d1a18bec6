// SPDX-License-Identifier: BSD-2-Clause
// A Matroska stream of one ER BSAC track, written as it goes, for outputs
// that cannot seek (a pipe): the segment and its clusters have unknown
// sizes, and nothing is written twice. The track is MPEG-4 audio (A_AAC)
// with the AudioSpecificConfig as CodecPrivate; CodecDelay carries the
// encoder's delay (the lead-in frame), so a reader that subtracts it from
// the block times, and drops what lies before time 0, gets the input back
// from its first sample; the last block's DiscardPadding says how much of
// it lies past the input's end. Block times are in milliseconds (the usual
// time scale), to the nearest one.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace kqbsac::writer {

// Receives the bytes in order; false stops the writer.
using MkvSink = std::function<bool(const uint8_t *data, size_t size)>;

struct MkvWriter {
    MkvSink sink;
    int32_t sampling_rate = 0;
    int64_t frames = 0;            // frames written so far
    int64_t cluster_ms = -1;       // the open cluster's time; -1: none yet
    std::vector<uint8_t> pending;  // the frame held back until the next (or the end)
    bool have_pending = false;
    bool failed = false;
};

// The EBML header, the segment's head, its Info and Tracks. delay_samples is
// the decoder's lead-in (CodecDelay). false when the sink refused.
bool mkv_begin(MkvWriter &w, MkvSink sink, const std::vector<uint8_t> &asc, int32_t sampling_rate,
               int32_t channels, int64_t delay_samples);
// One frame of 1024 samples. The frame is held until the next one or the
// end, since only the last gets DiscardPadding.
bool mkv_frame(MkvWriter &w, const uint8_t *data, size_t size);
// Writes the held frame with padding_samples of DiscardPadding (0: none).
bool mkv_end(MkvWriter &w, int64_t padding_samples);

}  // namespace kqbsac::writer
