// SPDX-License-Identifier: BSD-2-Clause
// The writers bsacenc streams through: the transport-stream muxer fed a
// unit at a time gives the bytes of the whole-stream muxer, and gives most
// of them before the last unit; the WAV reader read a piece at a time gives
// the samples of the whole-file parser, also for a data chunk whose size was
// never filled in.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "writer/ts_writer.h"
#include "writer/wav_io.h"

namespace kqbsac::writer {
namespace {

std::vector<std::vector<uint8_t>> units_of(size_t n, size_t bytes) {
    std::vector<std::vector<uint8_t>> units(n, std::vector<uint8_t>(bytes));
    for (size_t i = 0; i < n; ++i)
        for (size_t k = 0; k < bytes; ++k) units[i][k] = static_cast<uint8_t>(i * 7 + k);
    return units;
}

TEST(TsMuxStream, UnitByUnitGivesTheWholeStreamsBytesAsItGoes) {
    const std::vector<uint8_t> asc = {0xB1, 0x90, 0x00};
    const auto units = units_of(200, 300);
    TsOptions flags;
    flags.sl = TsSlHeader::flags_cts;
    TsOptions split;
    split.sl = TsSlHeader::flags;
    split.sl_packets_per_unit = 3;
    for (const TsOptions &options : {TsOptions{}, flags, split}) {
        const std::vector<uint8_t> whole = make_tdmb_ts(asc, units, 48000, options);
        ASSERT_FALSE(whole.empty());
        TsMux *mux = ts_mux_begin({TsAudioStream{asc, nullptr, 48000}},
                                  {TsUnitStats{units.size(), units.size() * 300, 300}}, options);
        ASSERT_NE(mux, nullptr);
        std::vector<uint8_t> streamed;
        size_t by_half = 0;
        for (size_t i = 0; i < units.size(); ++i) {
            ASSERT_TRUE(ts_mux_unit(mux, 0, units[i]));
            const std::vector<uint8_t> got = ts_mux_take(mux);
            streamed.insert(streamed.end(), got.begin(), got.end());
            if (i + 1 == units.size() / 2) by_half = streamed.size();
        }
        ts_mux_finish(mux);
        const std::vector<uint8_t> rest = ts_mux_take(mux);
        streamed.insert(streamed.end(), rest.begin(), rest.end());
        ts_mux_free(mux);
        EXPECT_EQ(streamed, whole);
        // Half the units in, about half the stream is out: nothing waits
        // for the end.
        EXPECT_GT(by_half, whole.size() * 2 / 5);
        EXPECT_EQ(streamed.size() % 188, 0u);
    }
}

TEST(TsMuxStream, RefusesAUnitTooLongForOnePes) {
    TsMux *mux = ts_mux_begin({TsAudioStream{{0xB1, 0x90, 0x00}, nullptr, 48000}},
                              {TsUnitStats{1, 300, 300}}, TsOptions{});
    ASSERT_NE(mux, nullptr);
    EXPECT_FALSE(ts_mux_unit(mux, 0, std::vector<uint8_t>(70000)));
    EXPECT_FALSE(ts_mux_unit(mux, 1, std::vector<uint8_t>(300)));  // no such stream
    ts_mux_free(mux);
}

TEST(WavReader, PiecesGiveTheWholeFilesSamples) {
    WavData w;
    w.sampling_rate = 32000;
    w.channels = 2;
    for (int i = 0; i < 5000; ++i) w.samples.push_back(static_cast<int16_t>(i * 37 - 90000 / 7));
    std::vector<uint8_t> image = make_wav(w);
    // A chunk before the samples, skipped; and the same file as a program
    // that could not go back writes it: data size 0xFFFFFFFF.
    std::vector<uint8_t> listed = image;
    const uint8_t list[] = {'L', 'I', 'S', 'T', 5, 0, 0, 0, 1, 2, 3, 4, 5, 0};
    listed.insert(listed.begin() + 36, list, list + sizeof list);
    std::vector<uint8_t> open_ended = image;
    for (int k = 40; k < 44; ++k) open_ended[static_cast<size_t>(k)] = 0xFF;
    for (const std::vector<uint8_t> *file : {&image, &listed, &open_ended}) {
        FILE *f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        std::fwrite(file->data(), 1, file->size(), f);
        std::rewind(f);
        WavReader r;
        std::string error;
        // The reader takes a path; /dev/fd names the open file.
        ASSERT_EQ(wav_reader_open(r, "/dev/fd/" + std::to_string(fileno(f)), &error), 0) << error;
        EXPECT_EQ(r.sampling_rate, 32000);
        EXPECT_EQ(r.channels, 2);
        std::vector<int16_t> got;
        int16_t piece[2 * 333];
        int64_t n;
        while ((n = wav_reader_read(r, piece, 333, &error)) > 0)
            got.insert(got.end(), piece, piece + 2 * n);
        EXPECT_EQ(n, 0) << error;
        wav_reader_close(r);
        std::fclose(f);
        EXPECT_EQ(got, w.samples);
    }
}

}  // namespace
}  // namespace kqbsac::writer
