// SPDX-License-Identifier: BSD-2-Clause
// The host loop that bsacdec and the player plugins share: the frames the
// library walks in a unit, a container's duration in frames, and units
// through a real decoder against the library's own PCM of one frame per
// call: a unit of more frames than any fixed bound, a refused unit whose
// bytes walk to more frames than its time, a unit of fewer frames than its
// time, units that decode more (all delivered), one too large to stage;
// concealment on and off, the buffer form, a callback that stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/host_loop.h"
#include "writer/pcm_encoder.h"
#include "writer/synth_signal.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A frame of `len` bytes whose first 11 bits give `announced`.
Bytes frame(size_t len, size_t announced) {
    Bytes f(len, 0x5A);
    if (len >= 1) f[0] = static_cast<uint8_t>(announced >> 3);
    if (len >= 2) f[1] = static_cast<uint8_t>((announced & 7) << 5);
    return f;
}
Bytes frame(size_t len) { return frame(len, len); }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes u;
    for (const Bytes &p : parts) u.insert(u.end(), p.begin(), p.end());
    return u;
}

TEST(HostLoop, FramesTheLibraryWalks) {
    Bytes twenty;
    for (int i = 0; i < 20; ++i) twenty = cat({twenty, frame(7)});
    struct Case {
        const char *name;
        Bytes unit;
        int walked;
    } cases[] = {
        {"one frame", frame(40), 1},
        {"three frames", cat({frame(40), frame(7), frame(300)}), 3},
        {"twenty frames: no bound but the library's", twenty, 20},
        {"a zero length takes one more and ends the walk", cat({frame(9), frame(4, 0), frame(9)}),
         2},
        {"a frame cut short", cat({frame(9), frame(5, 8)}), 2},
        {"a lone byte", cat({frame(9), {0x10}}), 2},
        {"a length above 512 ends the walk", cat({frame(600), frame(5)}), 1},
        {"512 is still a frame", cat({frame(512), frame(5)}), 2},
        {"garbage that announces a short first frame",
         cat({frame(60), frame(100), frame(140, 2047)}), 3},
        {"nothing", {}, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(kq_unit_walk(c.unit.data(), c.unit.size()), c.walked) << c.name;
        // Without a time from the container the unit lasts its walk, and an
        // empty one still takes its slot.
        EXPECT_EQ(kq_unit_time(c.unit.data(), c.unit.size(), 0), c.walked > 0 ? c.walked : 1)
            << c.name;
        EXPECT_EQ(kq_unit_time(c.unit.data(), c.unit.size(), 4), 4) << c.name;
    }
}

TEST(HostLoop, DurationsInWholeFrames) {
    struct Case {
        int64_t samples;
        int rate;
        int frames;
    } cases[] = {
        {0, 44100, 0},
        {-5, 44100, 0},
        {1, 44100, 1},
        {300, 44100, 1},  // a track's short last frame
        {1024, 44100, 1},
        {1014, 44100, 1},  // a Matroska block at 44.1 kHz: 23 ms
        {1535, 44100, 1},
        {1536, 44100, 2},
        {20480, 44100, 20},
        {30 * 8000, 8000, 234},  // 30 s, the longest believed
        {30 * 8000 + 1, 8000, 0},
        {1024, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kq_frames_of_samples(c.samples, c.rate), c.frames) << c.samples << " " << c.rate;
}

// A short encoded stream and the library's PCM of each frame, decoded one
// frame per call with nothing but the public interface.
struct Fixture {
    kqbsac::writer::EncodedStream s;
    std::vector<std::vector<int16_t>> pcm;  // per frame
};

const Fixture &fixture() {
    static const Fixture f = [] {
        using namespace kqbsac::writer;
        Fixture fx;
        const WavData wav = make_music_signal(44100, 2, 0.8);
        EncoderOptions opt;
        opt.rate_kbps = 48;
        std::string error;
        EXPECT_EQ(encode_pcm(wav, opt, &fx.s, &error), 0) << error;
        KQ_BSAC_Handle h = nullptr;
        KQ_BSAC_ConfigDescriptor cfg = {fx.s.asc.data(), static_cast<int32_t>(fx.s.asc.size()), 0};
        EXPECT_EQ(KQ_BSAC_decoder_open(&h, &cfg, 1), KQ_BSAC_OK);
        for (const Bytes &fr : fx.s.frames) {
            std::vector<int16_t> out(2 * KQ_BSAC_FRAME_SAMPLES);
            KQ_BSAC_InputDescriptor in = {0, fr.data(), static_cast<int32_t>(fr.size()), 0};
            KQ_BSAC_OutputDescriptor o = {reinterpret_cast<uint8_t *>(out.data()),
                                          static_cast<int32_t>(out.size() * 2), 0};
            EXPECT_EQ(KQ_BSAC_decoder_dec(h, &in, &o), KQ_BSAC_OK);
            EXPECT_EQ(o.written, o.capacity);
            fx.pcm.push_back(out);
        }
        KQ_BSAC_decoder_close(h);
        return fx;
    }();
    return f;
}

// Frame k made undecodable: a long window with max_sfb 63, more bands than
// any sampling rate has (the bits of a stereo frame's header).
Bytes refused(size_t k) {
    Bytes f = fixture().s.frames[k];
    auto set_bit = [&](size_t bit, bool one) {
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
        f[bit / 8] = static_cast<uint8_t>(one ? f[bit / 8] | mask : f[bit / 8] & ~mask);
    };
    set_bit(76, false);
    set_bit(77, false);
    for (size_t b = 0; b < 6; ++b) set_bit(79 + b, true);
    return f;
}

// The same frame shortened to `len` bytes and saying so.
Bytes shortened(Bytes f, size_t len) {
    f.resize(len);
    f[0] = static_cast<uint8_t>(len >> 3);
    f[1] = static_cast<uint8_t>((f[1] & 0x1F) | ((len & 7) << 5));
    return f;
}

std::vector<int16_t> filler(const std::vector<int16_t> &last) {
    std::vector<int16_t> out(last.size());
    kq_conceal_frame(out.data(), last.data(), 2);
    return out;
}

struct Collect {
    std::vector<std::vector<int16_t>> frames;
    size_t stop_after = SIZE_MAX;
};

int collect(void *context, const int16_t *pcm) {
    Collect &c = *static_cast<Collect *>(context);
    if (c.frames.size() >= c.stop_after) return 0;
    c.frames.emplace_back(pcm, pcm + 2 * KQ_BSAC_FRAME_SAMPLES);
    return 1;
}

TEST(HostLoop, UnitsThroughTheDecoder) {
    const Fixture &fx = fixture();
    const auto &F = fx.s.frames;
    const auto &P = fx.pcm;
    ASSERT_GE(F.size(), 30u);
    Bytes twenty;
    for (size_t k = 2; k < 22; ++k) twenty = cat({twenty, F[k]});
    const std::vector<std::vector<int16_t>> twenty_pcm(P.begin() + 2, P.begin() + 22);
    // 300 bytes: a refused 60-byte frame, then bytes that walk to two more.
    const Bytes garbage =
        cat({shortened(refused(2), 60), shortened(refused(3), 100), frame(140, 2047)});
    ASSERT_EQ(garbage.size(), 300u);
    ASSERT_EQ(kq_unit_walk(garbage.data(), garbage.size()), 3);
    Bytes huge;
    while (huge.size() <= KQ_BSAC_MAX_CALL_BYTES) huge = cat({huge, F[2]});

    struct Want {
        int decoded, refused, missing, surplus;
        int32_t code;
    };
    const std::vector<int16_t> fill = filler(P[1]);
    const std::vector<int16_t> silence(2 * KQ_BSAC_FRAME_SAMPLES, 0);
    struct Case {
        const char *name;
        Bytes unit;
        int frames;  // as the container says; 0: unknown
        Want want;
        std::vector<std::vector<int16_t>> out;
        size_t next;  // the frame that follows the unit in the stream
    } cases[] = {
        {"twenty frames", twenty, 0, {20, 0, 0, 0, KQ_BSAC_OK}, twenty_pcm, 22},
        {"twenty frames, the container agreeing",
         twenty,
         20,
         {20, 0, 0, 0, KQ_BSAC_OK},
         twenty_pcm,
         22},
        {"garbage of one frame's time",
         garbage,
         1,
         {0, 1, 0, 0, KQ_BSAC_ERR_INCOMPLETE},
         {fill},
         3},
        {"garbage without a time lasts its walk",
         garbage,
         0,
         {0, 3, 0, 0, KQ_BSAC_ERR_INCOMPLETE},
         {fill, filler(fill), silence},
         3},
        {"one frame given three frames of time",
         F[2],
         3,
         {1, 0, 2, 0, KQ_BSAC_OK},
         {P[2], filler(P[2]), filler(filler(P[2]))},
         3},
        {"two frames given one: both are delivered",
         cat({F[2], F[3]}),
         1,
         {2, 0, 0, 1, KQ_BSAC_OK},
         {P[2], P[3]},
         4},
        {"twenty frames given one: all are delivered",
         twenty,
         1,
         {20, 0, 0, 19, KQ_BSAC_OK},
         twenty_pcm,
         22},
        {"twenty frames given five", twenty, 5, {20, 0, 0, 15, KQ_BSAC_OK}, twenty_pcm, 22},
        {"too large to stage", huge, 1, {0, 1, 0, 0, KQ_BSAC_ERR_MEMORY}, {fill}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KQ_BSAC_Handle h = nullptr;
        KQ_BSAC_ConfigDescriptor cfg = {fx.s.asc.data(), static_cast<int32_t>(fx.s.asc.size()), 0};
        ASSERT_EQ(KQ_BSAC_decoder_open(&h, &cfg, 1), KQ_BSAC_OK);
        kq_host host;
        kq_host_init(&host, h, 2);
        Collect got;
        kq_unit_result r;
        for (size_t k = 0; k < 2; ++k) {
            kq_host_unit(&host, F[k].data(), F[k].size(), 1, collect, &got, &r);
            ASSERT_EQ(r.decoded, 1);
        }
        kq_host_unit(&host, c.unit.data(), c.unit.size(), c.frames, collect, &got, &r);
        const int time = static_cast<int>(c.out.size());
        EXPECT_EQ(r.frames, time);
        EXPECT_EQ(r.decoded, c.want.decoded);
        EXPECT_EQ(r.refused, c.want.refused);
        EXPECT_EQ(r.missing, c.want.missing);
        EXPECT_EQ(r.surplus, c.want.surplus);
        EXPECT_EQ(r.code, c.want.code);
        EXPECT_EQ(r.write_failed, 0);
        ASSERT_EQ(got.frames.size(), 2u + c.out.size());
        for (size_t i = 0; i < c.out.size(); ++i) EXPECT_EQ(got.frames[2 + i], c.out[i]) << i;
        // Nothing of the unit is left in the library: the frame after the
        // next one is the library's own (the next overlaps what was lost).
        for (size_t k = c.next; k < c.next + 2; ++k)
            kq_host_unit(&host, F[k].data(), F[k].size(), 1, collect, &got, &r);
        EXPECT_EQ(r.decoded, 1);
        EXPECT_EQ(got.frames.back(), P[c.next + 1]);

        // The buffer form, in the room kq_unit_room gives, holds the same
        // frames and nothing after them; with concealment off only the
        // decoded ones.
        const int room = kq_unit_room(c.unit.data(), c.unit.size(), c.frames);
        ASSERT_GE(room, time);
        for (int conceal = 1; conceal >= 0; --conceal) {
            KQ_BSAC_decoder_reset(h);
            kq_host_init(&host, h, 2);
            host.conceal = conceal;
            for (size_t k = 0; k < 2; ++k)
                kq_host_unit(&host, F[k].data(), F[k].size(), 1, collect, &got, &r);
            std::vector<int16_t> buffer(static_cast<size_t>(room) * 2 * KQ_BSAC_FRAME_SAMPLES, -1);
            kq_host_unit_into(&host, c.unit.data(), c.unit.size(), c.frames,
                              reinterpret_cast<uint8_t *>(buffer.data()), buffer.size() * 2, &r);
            EXPECT_EQ(r.frames, time);
            EXPECT_EQ(r.write_failed, 0);
            const int written = conceal ? time : c.want.decoded;
            for (int i = 0; i < room; ++i) {
                const std::vector<int16_t> f(buffer.begin() + i * 2 * KQ_BSAC_FRAME_SAMPLES,
                                             buffer.begin() + (i + 1) * 2 * KQ_BSAC_FRAME_SAMPLES);
                EXPECT_EQ(f, i < written ? c.out[static_cast<size_t>(i)]
                                         : std::vector<int16_t>(f.size(), -1))
                    << "conceal " << conceal << ", frame " << i;
            }
        }
        KQ_BSAC_decoder_close(h);
    }
}

TEST(HostLoop, ACallbackThatStopsEndsTheUnit) {
    const Fixture &fx = fixture();
    KQ_BSAC_Handle h = nullptr;
    KQ_BSAC_ConfigDescriptor cfg = {fx.s.asc.data(), static_cast<int32_t>(fx.s.asc.size()), 0};
    ASSERT_EQ(KQ_BSAC_decoder_open(&h, &cfg, 1), KQ_BSAC_OK);
    kq_host host;
    kq_host_init(&host, h, 2);
    const Bytes unit = cat({fx.s.frames[0], fx.s.frames[1], fx.s.frames[2]});
    for (size_t stop : {size_t{1}, size_t{4}}) {
        Collect got;
        got.stop_after = stop;
        kq_unit_result r;
        kq_host_unit(&host, unit.data(), unit.size(), 5, collect, &got, &r);
        EXPECT_EQ(r.write_failed, 1) << stop;
        EXPECT_EQ(got.frames.size(), stop);
        EXPECT_EQ(kq_host_conceal(&host, 3, collect, &got), 0);
        EXPECT_EQ(got.frames.size(), stop);
        KQ_BSAC_decoder_reset(h);
        kq_host_forget(&host);
    }
    KQ_BSAC_decoder_close(h);
}

}  // namespace
