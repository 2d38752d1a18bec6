// SPDX-License-Identifier: BSD-2-Clause
// WAV reading and writing (see wav_io.h). Chunks are walked in order; the
// first "fmt " and "data" chunks are used, unknown chunks skipped (with
// their pad byte), and a data chunk that claims more bytes than the file
// holds is cut to what is there.
#include "writer/wav_io.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tables/band_tables.h"

namespace kqbsac::writer {

namespace {

// Assembles the value byte by byte, so it depends neither on the host's byte order nor on the
// alignment of p. Each byte is widened before its shift, so the top byte never lands in a sign
// bit.
uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Lowest byte first, the mirror of le32: 436 (0x1B4) is stored as B4 01 00 00.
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

// Returns -1 so that a caller can report and leave in one statement; a null error pointer just
// drops the reason.
int fail(std::string *error, const char *why) {
    if (error) *error = why;
    return -1;
}

}  // namespace

namespace {

// One sample of the given coding as 16 bits: integers rounded to the
// nearest 16-bit value, floats scaled by 32768; both clamped.
int16_t sample16(const uint8_t *p, bool is_float, int bits) {
    double v;
    if (is_float && bits == 32) {
        const uint32_t u = le32(p);
        float f;
        std::memcpy(&f, &u, sizeof f);
        v = std::nearbyint(static_cast<double>(f) * 32768.0);
    } else if (is_float) {
        // The high half is widened to 64 bits before the shift; a 32-bit value cannot be shifted
        // by 32.
        const uint64_t u = le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32;
        double d;
        std::memcpy(&d, &u, sizeof d);
        v = std::nearbyint(d * 32768.0);
    } else if (bits == 16) {
        return static_cast<int16_t>(le16(p));
    } else {
        // 24 or 32 bits: the sample as a signed 32-bit value, then rounded.
        const uint32_t u = bits == 24 ? static_cast<uint32_t>(p[0]) << 8 |
                                            static_cast<uint32_t>(p[1]) << 16 |
                                            static_cast<uint32_t>(p[2]) << 24
                                      : le32(p);
        // Held in 64 bits because the rounding term would overflow 32 bits near full scale. A
        // 24-bit sample of 128, half a 16-bit step, becomes x = 32768 and rounds to 1; -128
        // becomes -32768 and rounds to 0. The largest 32-bit input rounds to 32768, which the
        // clamp below brings to 32767.
        const int64_t x = static_cast<int32_t>(u);
        v = static_cast<double>((x + 32768) >> 16);
    }
    // Written as a negated comparison because every comparison with NaN is false: NaN enters this
    // branch along with the values that are too low, and v != v then tells them apart. The cast at
    // the end therefore only sees values an int16_t can hold.
    if (!(v >= -32768.0)) return v != v ? 0 : -32768;  // NaN becomes silence
    if (v > 32767.0) return 32767;
    return static_cast<int16_t>(v);
}

constexpr const char *kTakenRates =
    "8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100 or 48000 Hz";

}  // namespace

namespace {

// Meaningful only after parse_fmt has returned 0. From then on channels is 1 or 2 and bits is 16,
// 24, 32 or 64, so the frame size computed from them is never zero.
struct WavFormat {
    int channels = 0, rate = 0, bits = 0;
    bool is_float = false;
};

// The "fmt " chunk (len bytes claimed, avail there): 0, or -1 with *error
// and, when the file is a WAV in a format not taken, *unsupported. Seven
// parameters: the chunk as its two readers hold it (a whole file in memory,
// a stream read chunk by chunk) and the outcome, each a place of its own.
int parse_fmt(const uint8_t *chunk, std::size_t len, std::size_t avail, WavFormat *f,
              std::string *error, bool *unsupported, bool any_rate) {
    // Used for a well-formed chunk whose format is not taken. Truncated chunks go through fail
    // instead, which leaves *unsupported as the caller set it.
    auto refuse = [&](const std::string &why) {
        if (unsupported) *unsupported = true;
        if (error) *error = why;
        return -1;
    };
    // Both lengths have to suffice: len is what the chunk claims, avail what is really there, and
    // either can be the smaller.
    if (len < 16 || avail < 16) return fail(error, "short fmt chunk");
    uint16_t format = le16(chunk);
    f->channels = le16(chunk + 2);
    f->rate = static_cast<int>(le32(chunk + 4));
    f->bits = le16(chunk + 14);
    const int bits = f->bits;
    if (format == 0xFFFE) {
        // WAVE_FORMAT_EXTENSIBLE: the sub-format GUID starts with the format code.
        if (len < 40 || avail < 40) return fail(error, "short extensible fmt chunk");
        // Offset 24 follows the 16 basic bytes, the 2-byte extension size, the 2-byte valid-bits
        // field and the 4-byte channel mask. From here on, the extensible form is checked exactly
        // like the plain one.
        format = le16(chunk + 24);
    }
    const std::string coding = std::to_string(bits) + "-bit " +
                               (format == 3 ? "float" : "format " + std::to_string(format));
    if (format == 1 && bits != 16 && bits != 24 && bits != 32)
        return refuse(std::to_string(bits) +
                      "-bit PCM: 16-, 24- and 32-bit integer PCM and 32- and 64-bit "
                      "float are read");
    if (format == 3 && bits != 32 && bits != 64)
        return refuse(coding + ": 32- and 64-bit float are read");
    if (format != 1 && format != 3)
        return refuse("WAV format " + std::to_string(format) +
                      ": integer PCM (format 1) and IEEE float (format 3) are read");
    f->is_float = format == 3;
    if (f->channels != 1 && f->channels != 2)
        return refuse(std::to_string(f->channels) + " channels: only mono and stereo are encoded");
    // The rate was read as unsigned and cast to int, so a field of 0xFFFFFFFF arrives here as -1
    // and is refused by the lower bound.
    if (any_rate && (f->rate < 1 || f->rate > 768000))
        return refuse(std::to_string(f->rate) + " Hz: not a sampling rate");
    if (!any_rate && !has_band_tables(f->rate))
        return refuse(std::to_string(f->rate) + " Hz: the rates with band tables are " +
                      kTakenRates + " (--resample converts to the nearest)");
    return 0;
}

}  // namespace

// Walks the chunks from offset 12 and returns at the first data chunk, decoding it with the format
// parse_fmt has stored by then. *out is written only once that chunk is reached, so a failed parse
// leaves it untouched.
int parse_wav(const uint8_t *data, std::size_t size, WavData *out, std::string *error,
              bool *unsupported, bool any_rate) {
    if (unsupported) *unsupported = false;
    if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0 ||
        std::memcmp(data + 8, "WAVE", 4) != 0)
        return fail(error, "not a RIFF/WAVE file");
    bool have_fmt = false;
    WavFormat fmt;
    std::size_t pos = 12;
    // A whole 8-byte chunk header has to fit, which also keeps the subtraction for avail from
    // wrapping below zero.
    while (pos + 8 <= size) {
        const uint8_t *chunk = data + pos;
        std::size_t len = le32(chunk + 4);
        std::size_t body = pos + 8;
        std::size_t avail = size - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (parse_fmt(chunk + 8, len, avail, &fmt, error, unsupported, any_rate) != 0)
                return -1;
            have_fmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_fmt) return fail(error, "data chunk before fmt chunk");
            std::size_t n = len < avail ? len : avail;
            const std::size_t width = static_cast<std::size_t>(fmt.bits) / 8;
            // The division drops an incomplete last frame: 10 bytes of 16-bit stereo give 2
            // frames, and the last 2 bytes are ignored.
            std::size_t frames = n / (width * static_cast<std::size_t>(fmt.channels));
            out->sampling_rate = fmt.rate;
            out->channels = fmt.channels;
            out->samples.resize(frames * static_cast<std::size_t>(fmt.channels));
            for (std::size_t i = 0; i < out->samples.size(); ++i)
                out->samples[i] = sample16(data + body + width * i, fmt.is_float, fmt.bits);
            return 0;
        }
        // Tested before pos moves on, so the next position lies at most one byte past the end,
        // when the pad byte is absent, and the loop condition then ends the walk.
        if (len > avail) break;
        // Chunks start at even offsets: a body of 5 bytes is followed by one pad byte that its
        // length does not count.
        pos = body + len + (len & 1);
    }
    return fail(error, have_fmt ? "no data chunk" : "no fmt chunk");
}

int read_wav_file(const std::string &path, WavData *out, std::string *error, bool *unsupported,
                  bool any_rate) {
    if (unsupported) *unsupported = false;
    const bool from_stdin = path == "-";
    std::FILE *f = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
    if (!f) {
        if (error) *error = std::string("cannot open: ") + std::strerror(errno);
        return -1;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    // Saved before fclose, which may change errno. EIO stands in when the stream reports an error
    // but errno is 0, so a failed read is never taken for success.
    const int read_errno = std::ferror(f) != 0 ? (errno != 0 ? errno : EIO) : 0;
    if (!from_stdin) std::fclose(f);
    if (read_errno != 0) {
        if (error) *error = std::string("cannot read: ") + std::strerror(read_errno);
        return -1;
    }
    return parse_wav(bytes.data(), bytes.size(), out, error, unsupported, any_rate);
}

namespace {

// Reads exactly n bytes: false at the end or on an error.
bool read_exact(std::FILE *f, uint8_t *to, std::size_t n) { return std::fread(to, 1, n, f) == n; }

// A short fread can mean an I/O error or simply the end of the input; this reports the system's
// reason for the first and the caller's own text for the second.
std::string read_failure(std::FILE *f, const char *what) {
    if (std::ferror(f) != 0)
        return std::string("cannot read: ") + std::strerror(errno ? errno : EIO);
    return what;
}

}  // namespace

// On success the file stands at the first sample byte, ready for wav_reader_read, and the caller
// has to call wav_reader_close. On failure the reader is already closed.
int wav_reader_open(WavReader &r, const std::string &path, std::string *error, bool *unsupported,
                    bool any_rate) {
    if (unsupported) *unsupported = false;
    // Drops any file pointer the reader held without closing it, so a reader in use has to be
    // closed before it is opened again.
    r = WavReader{};
    r.file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!r.file) {
        if (error) *error = std::string("cannot open: ") + std::strerror(errno);
        return -1;
    }
    r.own_file = r.file != stdin;
    // The reason is passed as a finished string, so read_failure has queried the stream before it
    // is closed here.
    auto stop = [&](const std::string &why) {
        if (error) *error = why;
        wav_reader_close(r);
        return -1;
    };
    uint8_t head[12];
    if (!read_exact(r.file, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return stop(std::ferror(r.file) ? read_failure(r.file, "") : "not a RIFF/WAVE file");
    // A seek by zero moves nothing but fails on a pipe, which shows whether later chunks can be
    // skipped by seeking.
    const bool seekable = std::fseek(r.file, 0, SEEK_CUR) == 0;
    bool have_fmt = false;
    WavFormat fmt;
    for (;;) {
        uint8_t chunk[8];
        if (!read_exact(r.file, chunk, sizeof chunk))
            return stop(read_failure(r.file, have_fmt ? "no data chunk" : "no fmt chunk"));
        const uint32_t len = le32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_fmt) return stop("data chunk before fmt chunk");
            r.sampling_rate = fmt.rate;
            r.channels = fmt.channels;
            r.bits = fmt.bits;
            r.is_float = fmt.is_float;
            // A length of 0 counts as unknown only on a pipe; in a seekable file it is an empty
            // data chunk, and the first read returns 0.
            const bool open_ended = len == 0xFFFFFFFFu || (len == 0 && !seekable);
            r.data_left = open_ended ? UINT64_MAX : len;
            if (!open_ended) r.declared_frames = len / (fmt.bits / 8 * fmt.channels);
            return 0;
        }
        // Any other chunk is read whole (a fmt chunk is small; others are
        // skipped), with its pad byte.
        std::vector<uint8_t> body;
        const bool is_fmt = std::memcmp(chunk, "fmt ", 4) == 0;
        // Computed in 64 bits, because adding the pad byte to a length of 0xFFFFFFFF would wrap to
        // 0 in 32.
        const uint64_t skip = uint64_t{len} + (len & 1);
        if (is_fmt) {
            // The cap keeps a false length from causing a huge allocation; parse_fmt looks at no
            // more than the first 40 bytes.
            body.resize(std::min<uint64_t>(skip, 4096));
            const std::size_t got = std::fread(body.data(), 1, body.size(), r.file);
            if (parse_fmt(body.data(), len, got, &fmt, error, unsupported, any_rate) != 0) {
                wav_reader_close(r);
                return -1;
            }
            have_fmt = true;
            if (skip > body.size() &&
                std::fseek(r.file, static_cast<long>(skip - body.size()), SEEK_CUR) != 0)
                return stop("short fmt chunk");
            continue;
        }
        if (seekable) {
            // Seeking beyond the end of a regular file succeeds, so a chunk that claims too much
            // is usually noticed when the next chunk header cannot be read.
            if (std::fseek(r.file, static_cast<long>(skip), SEEK_CUR) != 0)
                return stop(have_fmt ? "no data chunk" : "no fmt chunk");
        } else {
            uint8_t junk[4096];
            // A pipe can only be read past: 10000 bytes go as 4096, 4096 and 1808.
            for (uint64_t left = skip; left > 0;) {
                const std::size_t n =
                    static_cast<std::size_t>(std::min<uint64_t>(left, sizeof junk));
                if (!read_exact(r.file, junk, n))
                    return stop(read_failure(r.file, have_fmt ? "no data chunk" : "no fmt chunk"));
                left -= n;
            }
        }
    }
}

// Needs a reader that wav_reader_open has accepted, a max_frames that is not negative, and room in
// out for max_frames times the channel count.
int64_t wav_reader_read(WavReader &r, int16_t *out, int64_t max_frames, std::string *error) {
    const std::size_t width = static_cast<std::size_t>(r.bits) / 8;
    const std::size_t frame_bytes = width * static_cast<std::size_t>(r.channels);
    uint64_t want = static_cast<uint64_t>(max_frames) * frame_bytes;
    // Trims the request to whole frames. With 10 bytes left and 4-byte frames, 8 are read; the
    // next call finds 2 left, rounds down to 0 and reports the end. An open-ended chunk never gets
    // here, as its data_left is UINT64_MAX.
    if (want > r.data_left) want = r.data_left - r.data_left % frame_bytes;
    if (want == 0) return 0;
    r.buffer.resize(static_cast<std::size_t>(want));
    std::size_t got = 0;
    while (got < want) {
        const std::size_t n = std::fread(r.buffer.data() + got, 1, want - got, r.file);
        if (n == 0) break;
        got += n;
    }
    // Frames read before the error in this call are not delivered.
    if (got < want && std::ferror(r.file) != 0) {
        if (error) *error = read_failure(r.file, "");
        return -1;
    }
    // Setting data_left to 0 makes the next call return 0 without touching the file, for
    // open-ended chunks too. Otherwise UINT64_MAX is left as it is, since subtracting would turn
    // the marker into an ordinary count.
    if (got < want)
        r.data_left = 0;  // the file ends before its data chunk says
    else if (r.data_left != UINT64_MAX)
        r.data_left -= got;
    const std::size_t frames = got / frame_bytes;
    for (std::size_t i = 0; i < frames * static_cast<std::size_t>(r.channels); ++i)
        out[i] = sample16(r.buffer.data() + width * i, r.is_float, r.bits);
    return static_cast<int64_t>(frames);
}

// May be called again on a closed reader, because the pointer and the ownership flag are cleared.
// Standard input is let go but not closed.
void wav_reader_close(WavReader &r) {
    if (r.own_file && r.file) std::fclose(r.file);
    r.file = nullptr;
    r.own_file = false;
}

std::vector<uint8_t> make_wav(const WavData &wav) {
    std::vector<uint8_t> v;
    uint32_t data_bytes = static_cast<uint32_t>(wav.samples.size() * 2);
    v.reserve(44 + data_bytes);
    put_tag(v, "RIFF");
    // The RIFF size leaves out its own 8-byte header: 4 bytes for WAVE, 24 for the fmt chunk and 8
    // for the data header make 36. 100 stereo frames are 400 data bytes, so 436 is stored.
    put32(v, 36 + data_bytes);
    put_tag(v, "WAVE");
    put_tag(v, "fmt ");
    put32(v, 16);
    put16(v, 1);
    put16(v, static_cast<uint16_t>(wav.channels));
    put32(v, static_cast<uint32_t>(wav.sampling_rate));
    // Bytes per second, then bytes per frame: 44100 Hz stereo gives 176400 and 4. Samples take 2
    // bytes each, so the data length is even and needs no pad byte.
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
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, because buffered bytes may reach the disk only then.
    ok = std::fclose(f) == 0 && ok;
    return ok ? 0 : fail(error, "write failed");
}

}  // namespace kqbsac::writer
