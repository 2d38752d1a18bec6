// SPDX-License-Identifier: BSD-2-Clause
// WAV files: reading for the encoder (integer PCM of 16, 24 or 32 bits, or
// 32- or 64-bit float, plain or WAVE_FORMAT_EXTENSIBLE; mono or stereo at a
// rate with band tables), converted to 16 bits; and writing of 16-bit PCM
// for tests and the demo.
#pragma once

#include <cstdint>
#include <cstdio>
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

// Parses a RIFF/WAVE image. Accepts integer PCM (format 1) of 16, 24 or 32
// bits and IEEE float (format 3) of 32 or 64 bits, also as
// WAVE_FORMAT_EXTENSIBLE with those sub-formats; 1 or 2 channels; a rate
// with band tables (8000 to 48000 Hz). Wider samples are rounded to 16
// bits, float samples scaled by 32768 and clamped. Returns 0, or -1 with a
// reason in *error; *unsupported (when given) is set true when the file is
// a readable WAV in a format that is not taken, false otherwise.
// With any_rate, a rate without band tables (1 to 768000 Hz) is read too,
// for a caller that resamples.
int parse_wav(const uint8_t *data, std::size_t size, WavData *out, std::string *error,
              bool *unsupported = nullptr, bool any_rate = false);
// The same from a file; "-" reads standard input.
int read_wav_file(const std::string &path, WavData *out, std::string *error,
                  bool *unsupported = nullptr, bool any_rate = false);

// A WAV file read a piece at a time, for an encoder that streams: the
// chunks before the samples are read (skipped, when unknown) as they come,
// so a pipe works. A data chunk that claims 0xFFFFFFFF bytes (as written by
// a program that could not come back to patch it), or 0 bytes on a pipe,
// runs to the end of the input.
struct WavReader {
    std::FILE *file = nullptr;
    bool own_file = false;
    int32_t sampling_rate = 0;
    int32_t channels = 0;
    int32_t bits = 0;
    bool is_float = false;
    uint64_t data_left = 0;        // bytes of samples still to come (UINT64_MAX: to the end)
    int64_t declared_frames = -1;  // sample frames the data chunk claims; -1: unknown
    std::vector<uint8_t> buffer;
};

// Opens the file ("-": standard input) and reads up to the first sample.
// The same checks and messages as parse_wav. Returns 0, or -1.
int wav_reader_open(WavReader &r, const std::string &path, std::string *error,
                    bool *unsupported = nullptr, bool any_rate = false);
// Reads up to max_frames sample frames as 16 bits (interleaved): the count
// read, 0 at the end, -1 on a read error (*error set).
int64_t wav_reader_read(WavReader &r, int16_t *out, int64_t max_frames, std::string *error);
void wav_reader_close(WavReader &r);

// A canonical 44-byte-header PCM WAV image of the samples.
std::vector<uint8_t> make_wav(const WavData &wav);
int write_wav_file(const std::string &path, const WavData &wav, std::string *error);

}  // namespace kqbsac::writer
