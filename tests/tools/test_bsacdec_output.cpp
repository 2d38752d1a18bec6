// SPDX-License-Identifier: BSD-2-Clause
// bsacdec's outputs: the WAV header field by field, the file sink with its
// size patch, the progress bar text and the --info report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <string>
#include <vector>

#include "bsacdec/pcm_sink.h"
#include "bsacdec/stream_report.h"
#include "cli/progress.h"
#include "temp_file.h"

namespace kqbsac::bsacdec {
namespace {

// The little-endian readers feed expect_header, which checks headers made by wav_header as well as
// those of finished files brought back by read_file. Sink tests go through open, write and close
// in that order, since the sizes in a file's header and the last partial chunk are settled at
// close. Report tests build frames by hand, add them with report_add_unit and search the resulting
// text and JSON for the expected fields.
uint32_t le32(const uint8_t *p) {
    // Bytes promote to int, where 0xFF << 24 does not fit, so the top byte is cast first. The
    // saturated size 0xFFFFFFFF depends on it.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
std::string tag(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p), 4); }

// Every field of the canonical 44-byte header, at its offset.
void expect_header(const uint8_t *h, uint32_t rate, uint16_t channels, uint32_t riff_size,
                   uint32_t data_size) {
    EXPECT_EQ(tag(h + 0), "RIFF");
    EXPECT_EQ(le32(h + 4), riff_size);
    EXPECT_EQ(tag(h + 8), "WAVE");
    EXPECT_EQ(tag(h + 12), "fmt ");
    EXPECT_EQ(le32(h + 16), 16u);  // fmt chunk size
    EXPECT_EQ(le16(h + 20), 1u);   // PCM
    EXPECT_EQ(le16(h + 22), channels);
    EXPECT_EQ(le32(h + 24), rate);
    EXPECT_EQ(le32(h + 28), rate * channels * 2u);  // byte rate
    EXPECT_EQ(le16(h + 32), channels * 2u);         // block align
    EXPECT_EQ(le16(h + 34), 16u);                   // bits per sample
    EXPECT_EQ(tag(h + 36), "data");
    EXPECT_EQ(le32(h + 40), data_size);
}

TEST(BsacdecWav, HeaderFields) {
    struct Case {
        uint32_t rate;
        uint16_t channels;
        uint64_t data;
        // riff_size is the data size plus 36, the 44-byte header without its first 8 bytes: 4096
        // gives 4132. 0xFFFFFFFF - 36 still fits exactly; one byte more and both fields become
        // 0xFFFFFFFF.
        uint32_t riff_size, data_size;
    } cases[] = {
        {44100, 2, 4096, 4132, 4096},
        {8000, 1, 0, 36, 0},
        {48000, 2, 0xFFFFFFFFull - 36, 0xFFFFFFFFu, 0xFFFFFFDBu},  // largest that fits
        {48000, 2, 0xFFFFFFFFull - 35, 0xFFFFFFFFu, 0xFFFFFFFFu},  // saturates
        {22050, 1, kWavUnknownSize, 0xFFFFFFFFu, 0xFFFFFFFFu},     // streaming
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data);
        uint8_t h[kWavHeaderSize];
        wav_header(h, c.rate, c.channels, c.data);
        expect_header(h, c.rate, c.channels, c.riff_size, c.data_size);
    }
}

// A file that cannot be opened comes back empty, so callers assert the size before they look at
// the header.
std::vector<uint8_t> read_file(const std::string &path) {
    std::vector<uint8_t> bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    // An int, so that EOF stays distinct from the byte 0xFF.
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return bytes;
}

TEST(BsacdecWav, FileSinkPatchesSizesAtClose) {
    const std::string path = temp_file("bsacdec_sink.wav");
    PcmSink sink;
    std::string error, warning;
    ASSERT_TRUE(sink_open(sink, path, PcmFormat::wav, 32000, 1, error)) << error;
    // Patching the header means seeking back to it, which a regular file allows.
    EXPECT_TRUE(sink.seekable);
    std::vector<uint8_t> pcm(3000);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(sink_write(sink, pcm.data(), 1000, error));
    // The audio goes in as two writes, so the header must carry their sum, 3000, and not the size
    // of either.
    ASSERT_TRUE(sink_write(sink, pcm.data() + 1000, 2000, error));
    ASSERT_TRUE(sink_close(sink, error, warning)) << error;
    EXPECT_TRUE(warning.empty());

    const std::vector<uint8_t> file = read_file(path);
    // Asserted, because expect_header reads 44 bytes from the buffer without a length check.
    ASSERT_EQ(file.size(), kWavHeaderSize + pcm.size());
    expect_header(file.data(), 32000, 1, 36 + 3000, 3000);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), file.begin() + kWavHeaderSize));
    std::remove(path.c_str());
}

// The sink gathers writes into chunks: pieces that end short of a chunk,
// on one, or span several all reach the file whole and in order.
TEST(BsacdecWav, WritesAcrossChunksKeepEveryByte) {
    const std::string path = temp_file("bsacdec_chunks.wav");
    PcmSink sink;
    std::string error, warning;
    ASSERT_TRUE(sink_open(sink, path, PcmFormat::wav, 48000, 2, error)) << error;
    // 1 and chunk - 1 together fill a chunk exactly, the next piece is a whole one, and 2 * chunk
    // + 5 starts inside a partly filled one. An empty write must change nothing. The total is five
    // chunks and 3005 bytes, which leaves a remainder for the close to write.
    const size_t pieces[] = {1,    kSinkChunkBytes - 1,     kSinkChunkBytes,
                             4096, 2 * kSinkChunkBytes + 5, 3000,
                             0,    kSinkChunkBytes - 4096};
    std::vector<uint8_t> pcm;
    for (size_t n : pieces) {
        std::vector<uint8_t> piece(n);
        // The value follows from the byte's position in the whole audio, not in its piece, so the
        // pattern runs on across piece boundaries.
        for (size_t i = 0; i < n; ++i) piece[i] = static_cast<uint8_t>((pcm.size() + i) * 131 >> 3);
        ASSERT_TRUE(sink_write(sink, piece.data(), n, error)) << error;
        pcm.insert(pcm.end(), piece.begin(), piece.end());
    }
    ASSERT_TRUE(sink_close(sink, error, warning)) << error;
    const std::vector<uint8_t> file = read_file(path);
    ASSERT_EQ(file.size(), kWavHeaderSize + pcm.size());
    expect_header(file.data(), 48000, 2, static_cast<uint32_t>(36 + pcm.size()),
                  static_cast<uint32_t>(pcm.size()));
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), file.begin() + kWavHeaderSize));
    std::remove(path.c_str());
}

// On a pipe the audio goes out in small chunks, so that a player reading
// it starts soon: the first 4 KiB are there before the sink is closed.
TEST(BsacdecWav, PipeGetsItsAudioInSmallChunks) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE *w = fdopen(fds[1], "wb");
    ASSERT_NE(w, nullptr);
    PcmSink sink;
    std::string error, warning;
    // The caller keeps ownership of a stream opened this way: sink_close leaves w open, and the
    // test closes it itself.
    ASSERT_TRUE(sink_open_stream(sink, w, PcmFormat::raw, 16000, 1, error)) << error;
    EXPECT_EQ(sink.chunk_bytes, kSinkPipeChunkBytes);
    // One full chunk and 100 bytes over, in raw format so that no header adds to the count. Writer
    // and reader share a thread, so the amount has to fit in the pipe's buffer or the write would
    // block.
    const std::vector<uint8_t> pcm(kSinkPipeChunkBytes + 100, 0x5A);
    ASSERT_TRUE(sink_write(sink, pcm.data(), pcm.size(), error)) << error;
    // Without this the read would hang if the sink had sent nothing; now it returns -1 and the
    // test fails.
    ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    // Larger than all the audio, so the returned count tells what has arrived: the full chunk,
    // with the 100 bytes still held back.
    std::vector<uint8_t> got(2 * pcm.size());
    const ssize_t n = read(fds[0], got.data(), got.size());
    EXPECT_EQ(n, static_cast<ssize_t>(kSinkPipeChunkBytes));
    ASSERT_TRUE(sink_close(sink, error, warning)) << error;
    std::fclose(w);
    // The first read drained the pipe, so just the held-back remainder is left.
    EXPECT_EQ(read(fds[0], got.data(), got.size()), 100);
    close(fds[0]);

    // A file takes the large chunks.
    const std::string path = temp_file("bsacdec_chunk.raw");
    // The closed sink is opened again, so opening must replace the chunk size left from the pipe.
    ASSERT_TRUE(sink_open(sink, path, PcmFormat::raw, 16000, 1, error)) << error;
    EXPECT_EQ(sink.chunk_bytes, kSinkChunkBytes);
    ASSERT_TRUE(sink_close(sink, error, warning)) << error;
    std::remove(path.c_str());
}

TEST(BsacdecWav, RawSinkWritesOnlySamples) {
    const std::string path = temp_file("bsacdec_sink.raw");
    PcmSink sink;
    std::string error, warning;
    ASSERT_TRUE(sink_open(sink, path, PcmFormat::raw, 44100, 2, error)) << error;
    const uint8_t pcm[] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(sink_write(sink, pcm, sizeof pcm, error));
    ASSERT_TRUE(sink_close(sink, error, warning));
    // Closing must not patch sizes in raw output: a RIFF size written at offset 4 would overwrite
    // the last four samples' bytes here.
    EXPECT_EQ(read_file(path), std::vector<uint8_t>(pcm, pcm + sizeof pcm));
    std::remove(path.c_str());
}

TEST(BsacdecWav, UncreatableFileIsReported) {
    PcmSink sink;
    std::string error;
    EXPECT_FALSE(sink_open(sink, "/nonexistent-dir/out.wav", PcmFormat::wav, 8000, 1, error));
    // The message must carry the system's reason, not just say that the open failed.
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST(BsacdecProgress, BarShowsPercentAndSpeed) {
    using cli::progress_format;
    using cli::progress_wanted;
    char buf[96];
    // The bar is 30 cells wide, so 0.5 fills 15. The speed is rounded to one decimal: 12.26
    // becomes 12.3.
    progress_format(buf, sizeof buf, 0.5, 12.26);
    EXPECT_STREQ(buf, "[###############...............]  50%  12.3x");
    progress_format(buf, sizeof buf, 1.7, 3.0);  // clamped
    EXPECT_STREQ(buf, "[##############################] 100%  3.0x");
    progress_format(buf, sizeof buf, -1, 0);
    EXPECT_STREQ(buf, "[..............................]   0%  0.0x");
    // A bar only for a terminal, a long enough input and no --quiet; the
    // test's standard error is never taken for a terminal when it is a file.
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(progress_wanted(f, false, 60));
    std::fclose(f);
    EXPECT_FALSE(progress_wanted(stderr, true, 60));
    // The minimum itself is not long enough, so even with a terminal on standard error the answer
    // is no.
    EXPECT_FALSE(progress_wanted(stderr, false, cli::kProgressMinSeconds));
}

// A frame of n bytes with the given top_layer (bits 16 to 21).
std::vector<uint8_t> frame(size_t n, int top_layer) {
    std::vector<uint8_t> f(n, 0);
    // The 11-bit frame length spans this byte and the top three bits of the next: 256 gives 32 and
    // 0. n must be at least 3, as three bytes are set, and at most 2047 to fit the field.
    f[0] = static_cast<uint8_t>(n >> 3);
    f[1] = static_cast<uint8_t>((n & 7) << 5);
    // A six-bit field at the top of the byte: 48 is stored as 0xC0.
    f[2] = static_cast<uint8_t>(top_layer << 2);
    return f;
}

TEST(BsacdecReport, CountsFramesAndReports) {
    StreamReport r;
    // The quotes in the name make the JSON check below cover escaping.
    r.file = "in \"x\".m4a";
    r.container = "mov,mp4,m4a,3gp,3g2,mj2";
    r.stream = 1;
    r.stream_count = 2;
    r.info = {22, 32000, 2, 16};
    r.asc = {0xB2, 0x90};
    // 125 frames of 256 bytes: 4.0 s at 32 kHz, 64 kbit/s.
    for (int i = 0; i < 125; ++i) {
        // A single frame in the middle has 48 and the rest 40, so the report must keep the largest
        // value seen, not the first or last.
        const std::vector<uint8_t> f = frame(256, i == 7 ? 48 : 40);
        report_add_unit(r, f.data(), f.size());
    }
    EXPECT_EQ(r.frames, 125u);
    EXPECT_EQ(r.bytes, 125u * 256);
    EXPECT_EQ(r.top_layer, 48);
    EXPECT_DOUBLE_EQ(report_duration_seconds(r), 4.0);

    // The closing newline in these strings makes a match run to the end of the line, so extra
    // digits or text after a value fail.
    const std::string text = report_text(r);
    for (const char *line :
         {"object type:     22 (ER BSAC)\n", "sampling rate:   32000 Hz\n", "channels:        2\n",
          "frames:          125\n", "duration:        4.000 s\n",
          "bit rate:        64.0 kbit/s (32.0 per channel)\n",
          "top layer:       48 (layers up to 64 kbit/s per channel)\n", "config:          0xb290\n",
          "stream:          1 of 2\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;

    const std::string json = report_json(r);
    for (const char *field : {"\"file\": \"in \\\"x\\\".m4a\"", "\"stream\": 1",
                              "\"object_type\": 22", "\"sampling_rate\": 32000", "\"channels\": 2",
                              "\"frames\": 125", "\"duration\": 4.000000", "\"bit_rate\": 64000",
                              "\"top_layer\": 48", "\"audio_specific_config\": \"0xb290\""})
        EXPECT_NE(json.find(field), std::string::npos) << field << " in " << json;
}

TEST(BsacdecReport, TwoFramesInOneUnitAndATruncatedTail) {
    StreamReport r;
    r.info = {22, 48000, 1, 16};
    // Units are split by each frame's own length field: 10 bytes, then 20, then a 3-byte tail that
    // claims more than is left.
    std::vector<uint8_t> unit = frame(10, 3);
    const std::vector<uint8_t> second = frame(20, 5);
    unit.insert(unit.end(), second.begin(), second.end());
    unit.insert(unit.end(), {0x40, 0x00, 0xFF});  // announces 512 bytes, has 3
    report_add_unit(r, unit.data(), unit.size());
    // The tail still counts as a frame and its bytes count too, 33 in all. Its third byte, 0xFF,
    // would read as layer 63 if it were used.
    EXPECT_EQ(r.frames, 3u);
    EXPECT_EQ(r.bytes, unit.size());
    EXPECT_EQ(r.top_layer, 5);  // the truncated frame's field is not trusted
}

TEST(BsacdecReport, JsonStringEscapes) {
    EXPECT_EQ(json_string("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
    // UTF-8 is kept; bytes that are not (a lone continuation byte, a cut
    // sequence, an overlong form, a surrogate, Latin-1) become U+FFFD.
    const std::string bad = "\xEF\xBF\xBD";
    // Replacement goes byte by byte: the two bytes of the cut sequence give two U+FFFD and the
    // three of the surrogate give three. Valid sequences of two, three and four bytes pass
    // unchanged.
    const struct {
        std::string in, out;
    } cases[] = {
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
        {"a\x80z", "a" + bad + "z"},
        {"cut\xE2\x82", "cut" + bad + bad},
        {"\xC0\xAF", bad + bad},
        {"\xED\xA0\x80", bad + bad + bad},
        {"caf\xE9.m4a", "caf" + bad + ".m4a"},
    };
    for (const auto &c : cases) EXPECT_EQ(json_string(c.in), "\"" + c.out + "\"") << c.in;
}

TEST(BsacdecReport, DurationIsWhatADecodeWrites) {
    StreamReport r;
    r.info = {22, 44100, 2, 16};
    for (int i = 0; i < 432; ++i) {
        const std::vector<uint8_t> f = frame(100, 32);
        report_add_unit(r, f.data(), f.size());
    }
    // An edit list: the lead-in skipped and 10 s kept of 432 frames.
    r.skip_start = 1024;
    // The limit is in samples. 432 frames are 442368 samples, and 441344 remain after the skip, so
    // the limit of 441000 decides: 10 s at 44.1 kHz.
    r.length_limit = 441000;
    EXPECT_DOUBLE_EQ(report_played_seconds(r), 10.0);
    EXPECT_NEAR(report_duration_seconds(r), 10.031, 0.001);
    // The coded length is given beside the played one here because the two differ.
    EXPECT_NE(report_text(r).find("duration:        10.000 s (coded: 10.031 s)\n"),
              std::string::npos)
        << report_text(r);
    EXPECT_NE(report_json(r).find("\"duration\": 10.000000, \"coded_duration\": 10.031"),
              std::string::npos)
        << report_json(r);
    // Matroska's delay and end padding, without an edit.
    r.length_limit = -1;
    // With -1 no limit applies, and both ends are simply subtracted: 442368 - 1024 - 768 is 440576
    // samples, about 9.990 s.
    r.skip_end = 768;
    EXPECT_DOUBLE_EQ(report_played_seconds(r), (432.0 * 1024 - 1024 - 768) / 44100);
    // Several files: a heading and one row each; a JSON array.
    r.file = "a.m4a";
    // Three bytes, to show that the table prints the whole configuration and not just its first
    // two bytes.
    r.asc = {0xB2, 0x10, 0x00};
    StreamReport s = r;
    s.file = "b.m4a";
    const std::string table = report_table({r, s});
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3) << table;
    EXPECT_NE(table.find("0xb21000  a.m4a\n"), std::string::npos) << table;
    const std::string array = report_json_array({r, s});
    EXPECT_EQ(array.front(), '[');
    EXPECT_NE(array.find("\"file\": \"a.m4a\""), std::string::npos);
    // Pins the separator between array elements, and that file is the first key of each object.
    EXPECT_NE(array.find("},\n  {\"file\": \"b.m4a\""), std::string::npos) << array;
}

}  // namespace
}  // namespace kqbsac::bsacdec
