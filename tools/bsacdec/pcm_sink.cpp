// SPDX-License-Identifier: BSD-2-Clause
// WAV and raw PCM output.
#include "bsacdec/pcm_sink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kqbsac::bsacdec {
namespace {

// Writes PCM to a stdio stream, with a WAV header in front when that format is chosen. Opening
// fills in the PcmSink and writes a first header, sink_write gathers bytes in pending and passes
// on full chunks, and sink_close sends the remainder before it goes back to patch the header.
// Header numbers are stored byte by byte in little-endian order, whatever the host's.
void put_u32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void put_u16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Bytes the RIFF chunk holds after its own 8-byte header: "WAVE", the fmt
// chunk (24 bytes) and the data chunk header (8 bytes) and data.
constexpr uint64_t kRiffOverhead = kWavHeaderSize - 8;
// 4294967295 - 36 = 4294967259 bytes; one more and the RIFF size would not fit its 32 bits.
constexpr uint64_t kMaxWavData = 0xFFFFFFFFull - kRiffOverhead;

bool put_out(PcmSink &sink, const uint8_t *data, size_t size, std::string &error) {
    if (size == 0 || std::fwrite(data, 1, size, sink.file) == size) return true;
    // By default SIGPIPE ends the process before EPIPE can be seen, so this flag depends on the
    // signal being ignored, blocked or handled.
    sink.broken_pipe = errno == EPIPE;
    error = std::strerror(errno);
    return false;
}

// Hands the gathered PCM to the stream.
bool flush_pending(PcmSink &sink, std::string &error) {
    const bool ok = put_out(sink, sink.pending.data(), sink.pending.size(), error);
    // Emptied after a failure too, so the same bytes are not sent twice.
    sink.pending.clear();
    return ok;
}

}  // namespace

void wav_header(uint8_t out[kWavHeaderSize], uint32_t sample_rate, uint16_t channels,
                uint64_t data_bytes) {
    uint32_t riff_size = kWavUnknownSize;
    uint32_t data_size = kWavUnknownSize;
    // kWavUnknownSize is itself above kMaxWavData, so it takes the same path as oversized data and
    // both fields stay 0xFFFFFFFF. 1000 bytes give 1036 and 1000.
    if (data_bytes <= kMaxWavData) {
        riff_size = static_cast<uint32_t>(data_bytes + kRiffOverhead);
        data_size = static_cast<uint32_t>(data_bytes);
    }
    // Two bytes per sample and channel: stereo gives 4, and at 48000 Hz 192000 bytes per second.
    const uint16_t block_align = static_cast<uint16_t>(channels * 2u);
    std::memcpy(out, "RIFF", 4);
    put_u32(out + 4, riff_size);
    std::memcpy(out + 8, "WAVE", 4);
    std::memcpy(out + 12, "fmt ", 4);
    put_u32(out + 16, 16);  // fmt chunk size
    put_u16(out + 20, 1);   // PCM
    put_u16(out + 22, channels);
    put_u32(out + 24, sample_rate);
    put_u32(out + 28, sample_rate * block_align);  // bytes per second
    put_u16(out + 32, block_align);
    put_u16(out + 34, 16);  // bits per sample
    std::memcpy(out + 36, "data", 4);
    put_u32(out + 40, data_size);
}

bool sink_open(PcmSink &sink, const std::string &path, PcmFormat format, uint32_t sample_rate,
               uint16_t channels, std::string &error) {
    FILE *file = stdout;
    if (path != "-") {
        file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            error = std::strerror(errno);
            sink = PcmSink{};
            return false;
        }
    }
    // sink_open_stream resets the whole sink, so path and owns_file must be set after it. They are
    // set even when the header fails, so that sink_close can still close the file.
    const bool ok = sink_open_stream(sink, file, format, sample_rate, channels, error);
    sink.path = path;
    sink.owns_file = path != "-";
    return ok;
}

bool sink_open_stream(PcmSink &sink, FILE *file, PcmFormat format, uint32_t sample_rate,
                      uint16_t channels, std::string &error) {
    sink = PcmSink{};
    sink.file = file;
    sink.format = format;
    sink.sample_rate = sample_rate;
    sink.channels = channels;
    // Only a regular file can take the size patch; a pipe or terminal gets
    // the streaming header.
    struct stat st {};
    const bool known = fstat(fileno(sink.file), &st) == 0;
    // The patch seeks to offset 0, so a stream already further into its file counts as not
    // seekable.
    sink.seekable = known && S_ISREG(st.st_mode) && std::ftell(sink.file) == 0;
    const bool live = known && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
    sink.chunk_bytes = live || isatty(fileno(sink.file)) ? kSinkPipeChunkBytes : kSinkChunkBytes;
    if (format == PcmFormat::wav) {
        uint8_t header[kWavHeaderSize];
        // Sizes of 0 hold the place until sink_close.
        wav_header(header, sample_rate, channels, sink.seekable ? 0 : kWavUnknownSize);
        if (std::fwrite(header, 1, sizeof header, sink.file) != sizeof header) {
            error = std::strerror(errno);
            return false;
        }
    }
    return true;
}

bool sink_write(PcmSink &sink, const uint8_t *data, size_t size, std::string &error) {
    const size_t chunk = sink.chunk_bytes > 0 ? sink.chunk_bytes : kSinkChunkBytes;
    if (sink.pending.capacity() < chunk) sink.pending.reserve(chunk);
    sink.data_bytes += size;
    // Whole chunks only, so that the stream passes each on in one write.
    while (size > 0) {
        // With chunk 4096 and 4000 bytes pending, 5000 new ones go in as 96 (flush), 4096 (flush)
        // and 808, which wait.
        const size_t take = std::min(size, chunk - sink.pending.size());
        sink.pending.insert(sink.pending.end(), data, data + take);
        data += take;
        size -= take;
        if (sink.pending.size() == chunk && !flush_pending(sink, error)) return false;
    }
    return true;
}

bool sink_close(PcmSink &sink, std::string &error, std::string &warning) {
    bool ok = true;
    if (sink.file == nullptr) return true;
    // The remaining PCM has to go out before the seek to the header, or it would land at the wrong
    // offset.
    if (!flush_pending(sink, error)) ok = false;
    if (ok && sink.format == PcmFormat::wav && sink.seekable) {
        if (sink.data_bytes > kMaxWavData)
            warning = "more PCM than a WAV header can describe; its sizes say 0xFFFFFFFF";
        uint8_t header[kWavHeaderSize];
        wav_header(header, sink.sample_rate, sink.channels, sink.data_bytes);
        if (std::fseek(sink.file, 0, SEEK_SET) != 0 ||
            std::fwrite(header, 1, sizeof header, sink.file) != sizeof header) {
            error = std::strerror(errno);
            ok = false;
        }
    }
    // stdio may hold back what fwrite accepted, so a full disk or closed pipe can first show here.
    // The ok tests keep the earliest error.
    if (std::fflush(sink.file) != 0 && ok) {
        sink.broken_pipe = errno == EPIPE;
        error = std::strerror(errno);
        ok = false;
    }
    if (sink.owns_file && std::fclose(sink.file) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    sink.file = nullptr;
    return ok;
}

}  // namespace kqbsac::bsacdec
