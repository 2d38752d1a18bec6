// SPDX-License-Identifier: BSD-2-Clause
// WAV reading and writing (see wav_io.h). Chunks are walked in order; the
// first "fmt " and "data" chunks are used, unknown chunks skipped (with
// their pad byte), and a data chunk that claims more bytes than the file
// holds is cut to what is there.
#include "writer/wav_io.h"

#include <cstdio>
#include <cstring>

namespace kqbsac::writer {

namespace {

uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void put32(std::vector<uint8_t> &v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void put_tag(std::vector<uint8_t> &v, const char *tag) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(tag[i]));
}
void put16(std::vector<uint8_t> &v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

int fail(std::string *error, const char *why) {
    if (error) *error = why;
    return -1;
}

}  // namespace

int parse_wav(const uint8_t *data, std::size_t size, WavData *out, std::string *error) {
    if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0 ||
        std::memcmp(data + 8, "WAVE", 4) != 0)
        return fail(error, "not a RIFF/WAVE file");
    bool have_fmt = false;
    int channels = 0, rate = 0;
    std::size_t pos = 12;
    while (pos + 8 <= size) {
        const uint8_t *chunk = data + pos;
        std::size_t len = le32(chunk + 4);
        std::size_t body = pos + 8;
        std::size_t avail = size - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (len < 16 || avail < 16) return fail(error, "short fmt chunk");
            uint16_t format = le16(chunk + 8);
            channels = le16(chunk + 10);
            rate = static_cast<int>(le32(chunk + 12));
            int bits = le16(chunk + 22);
            if (format == 0xFFFE) {
                // WAVE_FORMAT_EXTENSIBLE: the sub-format GUID starts with the format code.
                if (len < 40 || avail < 40) return fail(error, "short extensible fmt chunk");
                format = le16(chunk + 32);
            }
            if (format != 1) return fail(error, "not integer PCM");
            if (bits != 16) return fail(error, "not 16 bits per sample");
            if (channels != 1 && channels != 2) return fail(error, "not mono or stereo");
            if (rate < 8000 || rate > 48000)
                return fail(error, "sampling rate outside 8000..48000 Hz");
            have_fmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_fmt) return fail(error, "data chunk before fmt chunk");
            std::size_t n = len < avail ? len : avail;
            std::size_t frames = n / (2u * static_cast<std::size_t>(channels));
            out->sampling_rate = rate;
            out->channels = channels;
            out->samples.resize(frames * static_cast<std::size_t>(channels));
            for (std::size_t i = 0; i < out->samples.size(); ++i)
                out->samples[i] = static_cast<int16_t>(le16(data + body + 2 * i));
            return 0;
        }
        if (len > avail) break;
        pos = body + len + (len & 1);
    }
    return fail(error, have_fmt ? "no data chunk" : "no fmt chunk");
}

int read_wav_file(const std::string &path, WavData *out, std::string *error) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return fail(error, "cannot open input file");
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return parse_wav(bytes.data(), bytes.size(), out, error);
}

std::vector<uint8_t> make_wav(const WavData &wav) {
    std::vector<uint8_t> v;
    uint32_t data_bytes = static_cast<uint32_t>(wav.samples.size() * 2);
    v.reserve(44 + data_bytes);
    put_tag(v, "RIFF");
    put32(v, 36 + data_bytes);
    put_tag(v, "WAVE");
    put_tag(v, "fmt ");
    put32(v, 16);
    put16(v, 1);
    put16(v, static_cast<uint16_t>(wav.channels));
    put32(v, static_cast<uint32_t>(wav.sampling_rate));
    put32(v, static_cast<uint32_t>(wav.sampling_rate * wav.channels * 2));
    put16(v, static_cast<uint16_t>(wav.channels * 2));
    put16(v, 16);
    put_tag(v, "data");
    put32(v, data_bytes);
    for (int16_t s : wav.samples) put16(v, static_cast<uint16_t>(s));
    return v;
}

int write_wav_file(const std::string &path, const WavData &wav, std::string *error) {
    std::vector<uint8_t> bytes = make_wav(wav);
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return fail(error, "cannot create output file");
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    return ok ? 0 : fail(error, "write failed");
}

}  // namespace kqbsac::writer
