// SPDX-License-Identifier: BSD-2-Clause
// kqts.h as its C users see it: the time line's decisions on tables of time
// stamps (lone outliers, confirmed gaps, long gaps and steps back,
// discontinuities, units that seem to hold more frames than their time),
// and the reader following an audio and an H.264 video stream at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ts/kqts.h"
#include "writer/annexb.h"
#include "writer/ts_writer.h"

namespace {

constexpr int64_t F = 1024;
constexpr int64_t N = KQTS_NO_TIME;

struct Step {
    int64_t time;    // samples, N: none
    int64_t frames;  // by the unit's own framing
    int new_line;
    int event;  // expected
    int64_t gap, covers;
};

struct LineCase {
    const char *name;
    int64_t max_gap;
    std::vector<Step> steps;
};

TEST(KqtsTimeline, Decisions) {
    const int64_t second = 44100;
    const std::vector<LineCase> cases = {
        {"on the line, with jitter of a sample",
         30 * second,
         {{0, 1, 0, KQTS_PLACE_ON_LINE, 0, 1},
          {F + 1, 1, 0, KQTS_PLACE_ON_LINE, 0, 1},
          {2 * F - 1, 1, 0, KQTS_PLACE_ON_LINE, 0, 1},
          {3 * F, 1, 0, KQTS_PLACE_ON_LINE, 0, 1}}},
        {"a lone forward outlier",
         30 * second,
         {{0, 1, 0, KQTS_PLACE_ON_LINE, 0, 1},
          {F + 250 * F, 1, 0, KQTS_PLACE_OUTLIER, 0, 1},
          {2 * F, 1, 0, KQTS_PLACE_ON_LINE, 0, 1},
          {3 * F, 1, 0, KQTS_PLACE_ON_LINE, 0, 1}}},
        {"a lone backward outlier",
         30 * second,
         {{100 * F, 1, 0, KQTS_PLACE_ON_LINE, 0, 1},
          {101 * F - 60 * F, 1, 0, KQTS_PLACE_OUTLIER, 0, 1},
          {102 * F, 1, 0, KQTS_PLACE_ON_LINE, 0, 1}}},
        {"two outliers in a row",
         30 * second,
         {{0, 1, 0, KQTS_PLACE_ON_LINE, 0, 1},
          {900 * F, 1, 0, KQTS_PLACE_OUTLIER, 0, 1},
          {77 * F, 1, 0, KQTS_PLACE_OUTLIER, 0, 1},
          {3 * F, 1, 0, KQTS_PLACE_ON_LINE, 0, 1}}},
        {"a gap the next unit confirms",
         30 * second,
         {{0, 1, 0, KQTS_PLACE_ON_LINE, 0, 1},
          {6 * F, 1, 0, KQTS_PLACE_GAP, 5, 1},
          {7 * F, 1, 0, KQTS_PLACE_ON_LINE, 0, 1}}},
        {"a gap at the last unit is not confirmed",
         30 * second,
         {{0, 1, 0, KQTS_PLACE_ON_LINE, 0, 1}, {6 * F, 1, 0, KQTS_PLACE_OUTLIER, 0, 1}}},
        {"a gap longer than the limit",
         10 * F,
         {{0, 1, 0, KQTS_PLACE_ON_LINE, 0, 1},
          {20 * F, 1, 0, KQTS_PLACE_JUMP_FORWARD, 0, 1},
          {21 * F, 1, 0, KQTS_PLACE_ON_LINE, 0, 1}}},
        {"a gap just within the limit",
         10 * F,
         {{0, 1, 0, KQTS_PLACE_ON_LINE, 0, 1},
          {11 * F, 1, 0, KQTS_PLACE_GAP, 10, 1},
          {12 * F, 1, 0, KQTS_PLACE_ON_LINE, 0, 1}}},
        {"a confirmed step back",
         30 * second,
         {{50 * F, 1, 0, KQTS_PLACE_ON_LINE, 0, 1},
          {10 * F, 1, 0, KQTS_PLACE_JUMP_BACK, 0, 1},
          {11 * F, 1, 0, KQTS_PLACE_ON_LINE, 0, 1}}},
        {"a discontinuity flag starts a line without a gap",
         30 * second,
         {{0, 1, 0, KQTS_PLACE_ON_LINE, 0, 1},
          {9000 * F, 1, 1, KQTS_PLACE_NEW_LINE, 0, 1},
          {9001 * F, 1, 0, KQTS_PLACE_ON_LINE, 0, 1}}},
        {"units without a time follow the line",
         30 * second,
         {{0, 2, 0, KQTS_PLACE_ON_LINE, 0, 2},
          {N, 1, 0, KQTS_PLACE_ON_LINE, 0, 1},
          {3 * F, 1, 0, KQTS_PLACE_ON_LINE, 0, 1}}},
        {"a unit that seems to hold three frames takes its time, one",
         30 * second,
         {{0, 1, 0, KQTS_PLACE_ON_LINE, 0, 1},
          {F, 3, 0, KQTS_PLACE_ON_LINE, 0, 1},
          {2 * F, 1, 0, KQTS_PLACE_ON_LINE, 0, 1}}},
        {"times near the ends of the range",
         30 * second,
         {{INT64_MAX - 4 * F, 1, 0, KQTS_PLACE_ON_LINE, 0, 1},
          {INT64_MIN + 1, 1, 0, KQTS_PLACE_OUTLIER, 0, 1},
          {INT64_MAX - 2 * F, 1, 0, KQTS_PLACE_ON_LINE, 0, 1}}},
        {"a confirmed jump across the whole range",
         30 * second,
         {{INT64_MIN + 1, 1, 0, KQTS_PLACE_ON_LINE, 0, 1},
          {INT64_MAX - 2 * F, 1, 0, KQTS_PLACE_JUMP_FORWARD, 0, 1},
          {INT64_MAX - F, 1, 0, KQTS_PLACE_ON_LINE, 0, 1}}},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        KqTsTimeline line;
        kqts_timeline_init(&line, F, c.max_gap);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step &s = c.steps[i];
            const int64_t next = i + 1 < c.steps.size() ? c.steps[i + 1].time : N;
            KqTsPlace p;
            kqts_timeline_place(&line, s.time, next, s.frames, s.new_line, &p);
            EXPECT_EQ(p.event, s.event) << "unit " << i;
            EXPECT_EQ(p.gap_frames, s.gap) << "unit " << i;
            EXPECT_EQ(p.frames, s.covers) << "unit " << i;
        }
    }
}

// A gap of part of a frame more or less than whole frames is filled with
// the nearest number of them, and the line goes on where they end: the
// times after the gap, which run that part of a frame off, stay on it (a
// host stamps its units from the line, so its time stamps stay
// continuous). A new time line takes its times as they are.
TEST(KqtsTimeline, GapsFilledWithWholeFrames) {
    for (const int64_t part : {int64_t{0}, int64_t{204}, int64_t{-342}, F / 2 - 1}) {
        SCOPED_TRACE(part);
        KqTsTimeline line;
        kqts_timeline_init(&line, F, 30 * 44100);
        KqTsPlace p;
        kqts_timeline_place(&line, 0, 6 * F + part, 1, 0, &p);
        EXPECT_EQ(line.expected, F);
        // Five frames and the part lost; the units after it, one with a
        // sample of jitter, and a discontinuity flag.
        const int64_t times[] = {6 * F + part,
                                 7 * F + part,
                                 8 * F + part + 1,
                                 9 * F + part,
                                 500 * F + 3,
                                 501 * F + 3,
                                 N};
        const int events[] = {KQTS_PLACE_GAP,     KQTS_PLACE_ON_LINE,  KQTS_PLACE_ON_LINE,
                              KQTS_PLACE_ON_LINE, KQTS_PLACE_NEW_LINE, KQTS_PLACE_ON_LINE};
        const int64_t ends[] = {7 * F, 8 * F, 9 * F + 1, 10 * F, 501 * F + 3, 502 * F + 3};
        for (size_t i = 0; i < 6; ++i) {
            kqts_timeline_place(&line, times[i], times[i + 1], 1, i == 4 ? 1 : 0, &p);
            EXPECT_EQ(p.event, events[i]) << "unit " << i;
            EXPECT_EQ(p.gap_frames, i == 0 ? 5 : 0) << "unit " << i;
            EXPECT_EQ(line.expected, ends[i]) << "unit " << i;
        }
    }
}

TEST(KqtsTimeline, NinetyKilohertzToSamples) {
    EXPECT_EQ(kqts_90k_to_samples(90000, 44100), 44100);
    EXPECT_EQ(kqts_90k_to_samples(2090, 44100), 1024);  // 1024.1, to the nearest
    EXPECT_EQ(kqts_90k_to_samples(-90000, 48000), -48000);
    EXPECT_EQ(kqts_90k_to_samples(INT64_MAX, 96000), KQTS_NO_TIME);
    EXPECT_EQ(kqts_90k_to_samples(KQTS_NO_TIME, 48000), KQTS_NO_TIME);
    EXPECT_EQ(kqts_90k_to_samples(90000, 0), KQTS_NO_TIME);
}

// Audio and H.264 (or filler) video followed at once: every unit of both,
// tagged with its stream, in time order within each stream; also when the
// whole recording is in before the follows and the video is followed first
// (each stream keeps the units that came before its follow).
TEST(KqtsReader, AudioAndVideoAtOnce) {
    const std::vector<uint8_t> asc{0xB1, 0x90, 0x00};
    std::vector<std::vector<uint8_t>> audio(40), video(10);
    for (size_t i = 0; i < audio.size(); ++i) audio[i].assign(100 + i * 7, static_cast<uint8_t>(i));
    for (size_t i = 0; i < video.size(); ++i) {
        video[i] = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x65, 0x88};
        // Over several packets; the last one past what a PES length can say.
        video[i].resize(i + 1 < video.size() ? 900 + 300 * i : 100000, static_cast<uint8_t>(i));
    }
    struct Case {
        bool real, whole;  // H.264 or filler; pushed whole (video followed first) or in pieces
    };
    for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}}) {
        const bool real = c.real;
        const size_t piece = c.whole ? SIZE_MAX : 1000;
        SCOPED_TRACE(real ? "H.264" : "filler");
        SCOPED_TRACE(c.whole ? "whole, video followed first" : "in pieces");
        kqbsac::writer::TsOptions o;
        if (real)
            o.h264 = &video;
        else
            o.video = true;
        const std::vector<uint8_t> ts = kqbsac::writer::make_tdmb_ts(asc, audio, 48000, o);
        KqTs *r = kqts_new();
        ASSERT_NE(r, nullptr);
        int32_t a = -1, v = -1;
        std::vector<std::vector<uint8_t>> got_audio, got_video;
        std::vector<int64_t> audio_pts, video_pts;
        for (size_t at = 0; at < ts.size(); at += std::min(piece, ts.size())) {
            kqts_push(r, ts.data() + at, std::min(piece, ts.size() - at));
            if (a < 0 && kqts_streams_known(r)) {
                for (int32_t i = 0; i < kqts_stream_count(r); ++i) {
                    KqTsStreamInfo info;
                    ASSERT_EQ(kqts_stream_info(r, i, &info), 0);
                    if (info.stream_type == 0x05) a = i;
                    if (info.stream_type == 0x04) v = i;
                }
                ASSERT_GE(a, 0);
                ASSERT_GE(v, 0);
                KqTsStreamInfo ai, vi;
                kqts_stream_info(r, a, &ai);
                kqts_stream_info(r, v, &vi);
                EXPECT_EQ(ai.object_type, 0x40);
                EXPECT_EQ(std::vector<uint8_t>(ai.config, ai.config + ai.config_size), asc);
                EXPECT_EQ(vi.object_type, real ? 0x21 : 0xC0);
                EXPECT_EQ(vi.pid, kqbsac::writer::kTsVideoPid);
                EXPECT_EQ(vi.config_size, real ? 0u : 4u);
                EXPECT_EQ(kqts_follow(r, c.whole ? v : a), 0);
                EXPECT_EQ(kqts_follow(r, c.whole ? a : v), 0);
            }
            KqTsUnit u;
            while (kqts_next_unit(r, &u)) {
                ASSERT_TRUE(u.stream == a || u.stream == v);
                (u.stream == a ? got_audio : got_video).emplace_back(u.data, u.data + u.size);
                (u.stream == a ? audio_pts : video_pts).push_back(u.pts);
            }
        }
        kqts_finish(r);
        KqTsUnit u;
        while (kqts_next_unit(r, &u))
            (u.stream == a ? got_audio : got_video).emplace_back(u.data, u.data + u.size);
        KqTsDamage damage;
        kqts_damage(r, &damage);
        EXPECT_EQ(damage.problems, 0u) << damage.first_problem;
        EXPECT_EQ(got_audio, audio);
        if (real) {
            EXPECT_EQ(got_video, video);
            for (size_t i = 0; i < video_pts.size(); ++i)
                EXPECT_EQ(video_pts[i], static_cast<int64_t>(18000 + i * 6000));
        } else {
            EXPECT_FALSE(got_video.empty());
        }
        for (size_t i = 0; i < audio_pts.size(); ++i)
            EXPECT_EQ(audio_pts[i], static_cast<int64_t>(18000 + i * 1920));
        kqts_free(r);
    }
}

TEST(KqtsReader, ProbeFindsPacketsOfEachSize) {
    std::vector<std::vector<uint8_t>> audio(5, std::vector<uint8_t>(50, 1));
    const std::vector<uint8_t> ts = kqbsac::writer::make_tdmb_ts({0xB1, 0x90, 0x00}, audio, 48000);
    for (const size_t size : {size_t{188}, size_t{192}, size_t{204}}) {
        std::vector<uint8_t> bytes(37, 0x47);  // junk before, sync bytes at every distance
        for (size_t k = 0; k * 188 < ts.size(); ++k) {
            if (size == 192) bytes.insert(bytes.end(), 4, 0x00);
            bytes.insert(bytes.end(), ts.begin() + static_cast<long>(k * 188),
                         ts.begin() + static_cast<long>(k * 188 + 188));
            if (size == 204) bytes.insert(bytes.end(), 16, 0x00);
        }
        size_t offset = 0, packet = 0;
        ASSERT_EQ(kqts_probe(bytes.data(), bytes.size(), &offset, &packet), 1) << size;
        EXPECT_EQ(packet, size);
        EXPECT_EQ(offset, 37u + (size == 192 ? 4 : 0));
    }
    const std::vector<uint8_t> noise(5000, 0x47);
    size_t offset = 0, packet = 0;
    EXPECT_EQ(kqts_probe(noise.data() + 1, 100, &offset, &packet), 0);
}

TEST(AnnexB, AccessUnits) {
    using kqbsac::writer::h264_access_units;
    using Bytes = std::vector<uint8_t>;
    const Bytes aud{0, 0, 0, 1, 0x09, 0xF0}, sps{0, 0, 0, 1, 0x67, 0x42}, pps{0, 0, 1, 0x68, 0xCE},
        idr{0, 0, 1, 0x65, 0x88, 0x84}, second_slice{0, 0, 1, 0x65, 0x20, 0x11},
        p_slice{0, 0, 0, 1, 0x41, 0x9A, 0x02};
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // With delimiters: each unit starts at its delimiter.
    EXPECT_EQ(
        h264_access_units(cat({aud, sps, pps, idr, aud, p_slice, aud, p_slice})),
        (std::vector<Bytes>{cat({aud, sps, pps, idr}), cat({aud, p_slice}), cat({aud, p_slice})}));
    // Without: at the parameter sets or a picture's first slice; a second
    // slice of the same picture stays in its unit; bytes before the first
    // start code go.
    EXPECT_EQ(
        h264_access_units(cat({{0x12, 0x34}, sps, pps, idr, second_slice, p_slice, sps, idr})),
        (std::vector<Bytes>{cat({sps, pps, idr, second_slice}), p_slice, cat({sps, idr})}));
    EXPECT_TRUE(h264_access_units(Bytes{1, 2, 3}).empty());
}

}  // namespace
