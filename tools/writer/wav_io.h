// SPDX-License-Identifier: BSD-2-Clause
// 16-bit PCM WAV files: reading (mono or stereo, 8000 to 48000 Hz) for the
// encoder, and writing for tests and the demo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kqbsac::writer {

struct WavData {
    int32_t sampling_rate = 0;
    int32_t channels = 0;
    std::vector<int16_t> samples;  // interleaved, channels x frames
    int64_t frames() const {
        return channels ? static_cast<int64_t>(samples.size()) / channels : 0;
    }
};

// Parses a RIFF/WAVE image. Accepts PCM (format 1, or extensible with the
// PCM sub-format) with 16 bits per sample, 1 or 2 channels and a rate of
// 8000 to 48000 Hz. Returns 0, or -1 with a reason in *error.
int parse_wav(const uint8_t *data, std::size_t size, WavData *out, std::string *error);
int read_wav_file(const std::string &path, WavData *out, std::string *error);

// A canonical 44-byte-header PCM WAV image of the samples.
std::vector<uint8_t> make_wav(const WavData &wav);
int write_wav_file(const std::string &path, const WavData &wav, std::string *error);

}  // namespace kqbsac::writer
