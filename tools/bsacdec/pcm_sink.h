// SPDX-License-Identifier: BSD-2-Clause
// Where decoded PCM goes: a RIFF/WAVE file (16-bit PCM, mono or stereo) or
// raw s16le, to a file or to standard output. A WAV file that can be
// seeked gets its sizes patched when it is finished; on a pipe the sizes are
// written as 0xFFFFFFFF up front, which players read as "until the end".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kqbsac::bsacdec {

inline constexpr size_t kWavHeaderSize = 44;
inline constexpr uint32_t kWavUnknownSize = 0xFFFFFFFFu;

// The 44-byte canonical header for data_bytes of PCM; kWavUnknownSize gives
// the streaming header (both sizes 0xFFFFFFFF). Sizes too large for the
// 32-bit fields saturate at 0xFFFFFFFF.
void wav_header(uint8_t out[kWavHeaderSize], uint32_t sample_rate, uint16_t channels,
                uint64_t data_bytes);

enum class PcmFormat { wav, raw };

struct PcmSink {
    FILE *file = nullptr;
    bool owns_file = false;  // false for standard output
    bool seekable = false;
    PcmFormat format = PcmFormat::wav;
    uint32_t sample_rate = 0;
    uint16_t channels = 0;
    uint64_t data_bytes = 0;   // PCM bytes written so far
    std::string path;          // as given; "-" for standard output
    bool broken_pipe = false;  // a write failed because the reader closed the pipe
    // PCM not handed to the stream yet: writes are gathered into chunks of
    // chunk_bytes, so that a frame's few kilobytes do not cost a system call
    // each. A pipe, socket or terminal, where someone may be listening as
    // the audio comes, gets the small chunks of kSinkPipeChunkBytes.
    std::vector<uint8_t> pending;
    size_t chunk_bytes = 0;
};

inline constexpr size_t kSinkChunkBytes = 64 * 1024;
inline constexpr size_t kSinkPipeChunkBytes = 4096;

// Opens path ("-" for standard output) and writes the header. false with
// error set (the system's reason) when the file cannot be created.
bool sink_open(PcmSink &sink, const std::string &path, PcmFormat format, uint32_t sample_rate,
               uint16_t channels, std::string &error);
// The same on a stream opened by the caller, who also closes it.
bool sink_open_stream(PcmSink &sink, FILE *file, PcmFormat format, uint32_t sample_rate,
                      uint16_t channels, std::string &error);
// Takes size bytes of PCM; they reach the stream by the next chunk or at
// the latest in sink_close, so a write error may be reported by a later
// call than the one whose bytes failed.
bool sink_write(PcmSink &sink, const uint8_t *data, size_t size, std::string &error);
// Patches the WAV sizes where the file can be seeked, flushes and closes.
// warning is set (and true still returned) when the data outgrew what the
// 32-bit WAV sizes can say.
bool sink_close(PcmSink &sink, std::string &error, std::string &warning);

}  // namespace kqbsac::bsacdec
