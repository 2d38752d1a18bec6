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

}  // namespace kqbsac::writer
