// SPDX-License-Identifier: BSD-2-Clause
// Measuring the encoder: decodes an encoded stream with the decoder library
// at a chosen rate and compares the PCM with the input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writer/pcm_encoder.h"
#include "writer/wav_io.h"

namespace kqbsac::writer {

// Decodes every frame with the decoder's frame decoding sequence, limited to
// target_kbps per channel (0: every layer). The PCM is interleaved, 1024
// samples per channel and frame. Returns 0, or -1 with *error.
int decode_stream(const EncodedStream &s, int32_t target_kbps, std::vector<int16_t> *pcm,
                  std::string *error);

// SNR in dB of decoded PCM against the input, the decoded samples being
// late by the encoder's delay of 1024 samples.
double snr_db(const WavData &input, const std::vector<int16_t> &decoded);

// Noise-to-mask ratio of a decode against its input, through the encoder's
// psychoacoustic model: per long-window frame (hop 1024) of each channel
// the input's masking per band, against the MDCT energy of the difference
// (test sample i + delay against input sample i) in the band.
struct NoiseToMask {
    double total_db = 0;          // mean over frames and bands of the ratio, in dB
    double over_mask = 0;         // share of the band-frames whose noise exceeds the mask
    std::vector<double> band_hz;  // band centres
    std::vector<double> band_db;  // mean ratio per band over frames, in dB
    long frames = 0;              // frames measured (per channel)
};

// Returns 0, or -1 with *error (other rate or channels, no band tables, or
// shorter than two frames).
int noise_to_mask(const WavData &input, const WavData &test, long delay, NoiseToMask *out,
                  std::string *error);

}  // namespace kqbsac::writer
