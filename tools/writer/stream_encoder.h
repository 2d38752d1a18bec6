// SPDX-License-Identifier: BSD-2-Clause
// The PCM encoder fed as the input arrives: samples go in by any count,
// frames come out as soon as they are decided, and the memory held stays a
// few frames whatever the input's length.
//
// A frame f covers the input samples 1024 (f - 1) to 1024 (f + 1) (the
// first frame is the lead-in, so the decoded stream is 1024 samples late),
// and its window sequence depends on whether the next frame holds an
// attack, so frame f leaves once the input reaches 1024 (f + 2) samples, or
// at the end. The frames are exactly those that encode_pcm() gives for the
// whole input at once.
//
// Frame lengths vary around the rate's (unless options.reservoir is off):
// frames of eight short windows are longer, paid for by long frames that
// end a few layers lower beforehand. After every frame the bytes written
// are at most the frame count times frame_length, and no frame is longer
// than max_frame_length; the layers below the top one are those of the
// rate whatever the length.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bsac/layer_layout.h"
#include "writer/pcm_encoder.h"

namespace kqbsac::writer {

// Receives each frame in order; false stops the encoder.
using FrameSink = std::function<bool(const std::vector<uint8_t> &frame)>;

struct StreamEncoder {
    EncoderOptions options;
    int32_t sampling_rate = 0;
    int32_t channels = 0;
    int32_t frame_length = 0;              // bytes per frame at the options' rate (the mean)
    int32_t max_frame_length = 0;          // the longest frame the bit reservoir makes
    LayerInfo budget[kLayerRecords] = {};  // the layers' budgets for these channels
    int32_t reservoir = 0;                 // bytes saved by long frames for short ones
    std::vector<uint8_t> asc;              // AudioSpecificConfig
    std::vector<double> x[2];              // input from sample 1024 (base - 1) on, per channel
    int64_t base = 0;                      // the next frame to encode
    int64_t input_samples = 0;             // per channel, so far
    int32_t previous_sequence = 0;
    int32_t previous_shape = 0;
    int64_t frames = 0;           // frames written
    int32_t short_frames = 0;     // frames with eight short windows
    int32_t complete_frames = 0;  // frames whose data all fit (top layer not filled)
    int32_t spilled_frames = 0;   // frames with symbols past where the decoder reads
    std::shared_ptr<FrameContent> content;
    BandTables bands;
    MaskingMemory masking_memory[2];          // the psychoacoustic model's, per channel
    double previous_energy[kMaskBands] = {};  // the last frame's per long band, if long
    bool previous_long = false;
    std::vector<BandMasking> masking;  // this frame's, per channel (empty: no shaping)
    std::string error;
};

// The highest rate per channel, 16 to 64 kbit/s, whose frames fit in
// KQ_BSAC_MAX_FRAME_BYTES at this sampling rate and channel count.
int32_t max_rate_kbps(int32_t sampling_rate, int32_t channels);

// Checks the parameters (a rate with band tables, one or two channels, a
// rate of 16 to max_rate_kbps() kbit/s per channel) and sets up the
// encoder. Returns 0, or -1 with *error.
int stream_encoder_open(StreamEncoder &e, int32_t sampling_rate, int32_t channels,
                        const EncoderOptions &options, std::string *error);
// Takes `count` sample frames (interleaved when stereo) and hands every
// frame that is decided to sink. Returns 0, or -1 (the sink refused, or a
// frame could not be written: e.error says which).
int stream_encoder_push(StreamEncoder &e, const int16_t *samples, int64_t count,
                        const FrameSink &sink);
// Encodes the rest once the input has ended.
int stream_encoder_finish(StreamEncoder &e, const FrameSink &sink);

}  // namespace kqbsac::writer
