// SPDX-License-Identifier: BSD-2-Clause
// The plugins' access-unit helpers: the object type of a configuration
// (with the escape above 30 and configurations too short to tell), the
// frames a unit announces (several frames, a zero length, a cut header,
// the bound), one unit through a real decoder, whole or into a buffer
// too small for it, and the concealment of the frames a unit lacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/decode_unit.h"
#include "writer/asc_writer.h"
#include "writer/pcm_encoder.h"
#include "writer/synth_signal.h"

namespace {

TEST(DecodeUnit, ObjectTypeOfAConfiguration) {
    struct Case {
        std::vector<uint8_t> asc;
        int type;
    } cases[] = {
        {{0xB1, 0x90}, 22},  // ER BSAC, 48 kHz stereo
        {{0x12, 0x10}, 2},   // AAC LC
        {{0xF8, 0x40}, 34},  // escape: 32 + 2
        {{0xFF, 0xE0}, 95},  // the largest escaped type: 32 + 63
        {{0xF8}, -1},        // escape without its second byte
        {{}, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kq_asc_object_type(c.asc.data(), c.asc.size()), c.type) << int(c.asc.size());
}

// A frame of `len` bytes whose first 11 bits give that length.
std::vector<uint8_t> frame(size_t len) {
    std::vector<uint8_t> f(len, 0);
    if (len >= 2) {
        f[0] = static_cast<uint8_t>(len >> 3);
        f[1] = static_cast<uint8_t>((len & 7) << 5);
    }
    return f;
}

TEST(DecodeUnit, FramesAUnitAnnounces) {
    auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> u;
        for (const auto &p : parts) u.insert(u.end(), p.begin(), p.end());
        return u;
    };
    std::vector<uint8_t> many;
    for (int i = 0; i < KQ_MAX_UNIT_FRAMES + 4; ++i) {
        const std::vector<uint8_t> f = frame(5);
        many.insert(many.end(), f.begin(), f.end());
    }
    struct Case {
        const char *name;
        std::vector<uint8_t> unit;
        int frames;
    } cases[] = {
        {"one frame", frame(40), 1},
        {"three frames", cat({frame(40), frame(7), frame(300)}), 3},
        {"a zero length ends the count", cat({frame(9), {0, 0, 0, 0}}), 1},
        {"a lone byte after a frame", cat({frame(9), {0x10}}), 1},
        {"nothing still takes a frame of time", {}, 1},
        {"no more than the bound", many, KQ_MAX_UNIT_FRAMES},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kq_unit_frames(c.unit.data(), c.unit.size()), c.frames) << c.name;
}

TEST(DecodeUnit, OneUnitThroughTheDecoder) {
    using namespace kqbsac::writer;
    WavData wav = make_music_signal(48000, 2, 0.1);
    EncoderOptions opt;
    opt.rate_kbps = 48;
    EncodedStream s;
    std::string error;
    ASSERT_EQ(encode_pcm(wav, opt, &s, &error), 0) << error;
    ASSERT_GE(s.frames.size(), 3u);

    KQ_BSAC_Handle h = nullptr;
    KQ_BSAC_ConfigDescriptor cfg = {s.asc.data(), static_cast<int32_t>(s.asc.size()), 0};
    ASSERT_EQ(KQ_BSAC_decoder_open(&h, &cfg, 1), KQ_BSAC_OK);
    // Two frames in one unit: both come out, in one or several calls.
    std::vector<uint8_t> unit = s.frames[0];
    unit.insert(unit.end(), s.frames[1].begin(), s.frames[1].end());
    std::vector<uint8_t> pcm(2 * 4096);
    int32_t code = -1;
    EXPECT_EQ(kq_decode_unit(h, unit.data(), unit.size(), pcm.data(), pcm.size(), &code), 8192u);
    EXPECT_EQ(code, KQ_BSAC_OK);
    // A buffer for half a frame takes what fits, without an error.
    EXPECT_EQ(kq_decode_unit(h, s.frames[2].data(), s.frames[2].size(), pcm.data(), 2048, &code),
              2048u);
    EXPECT_EQ(code, KQ_BSAC_OK);
    KQ_BSAC_decoder_reset(h);
    // A unit above what the library stages is refused before any call.
    std::vector<uint8_t> huge(KQ_MAX_ACCESS_UNIT + 1, 0);
    EXPECT_EQ(kq_decode_unit(h, huge.data(), huge.size(), pcm.data(), pcm.size(), &code), 0u);
    EXPECT_EQ(code, KQ_BSAC_ERR_MEMORY);
    // A cut frame is reported with the library's code.
    EXPECT_EQ(kq_decode_unit(h, s.frames[0].data(), s.frames[0].size() - 1, pcm.data(), pcm.size(),
                             &code),
              0u);
    EXPECT_EQ(code, KQ_BSAC_ERR_INCOMPLETE);
    KQ_BSAC_decoder_close(h);
}

TEST(DecodeUnit, FramesTheDecoderDidNotDeliverAreConcealed) {
    constexpr int kFrames = 3;
    for (int ch = 1; ch <= 2; ++ch) {
        const size_t frame = static_cast<size_t>(KQ_CONCEAL_FRAME * ch);
        std::vector<int16_t> before(frame);
        for (size_t i = 0; i < frame; ++i) before[i] = static_cast<int16_t>(1000 + 7 * i);
        std::vector<int16_t> decoded(kFrames * frame);
        for (size_t i = 0; i < decoded.size(); ++i)
            decoded[i] = static_cast<int16_t>(-3000 + 5 * i);
        // What the unit's output must be with its first `whole` frames decoded.
        auto expected = [&](int whole, const int16_t *last) {
            std::vector<int16_t> want = decoded;
            for (int f = whole; f < kFrames; ++f)
                kq_conceal_frame(want.data() + f * frame,
                                 f > 0 ? want.data() + (f - 1) * frame : last, ch);
            return want;
        };
        struct Case {
            const char *name;
            size_t produced;  // bytes
            const int16_t *last;
            int whole;
        } cases[] = {
            {"every frame", kFrames * frame * 2, before.data(), 3},
            {"one frame, the rest from it", frame * 2, before.data(), 1},
            {"half a frame counts as none", frame * 3, before.data(), 1},
            {"none, from the frame before the unit", 0, before.data(), 0},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", channels " + std::to_string(ch));
            std::vector<int16_t> pcm = decoded;
            EXPECT_EQ(kq_conceal_missing(pcm.data(), c.produced, kFrames, ch, c.last), c.whole);
            EXPECT_EQ(pcm, expected(c.whole, c.last));
        }
        // None and no frame before the unit: silence.
        std::vector<int16_t> pcm = decoded;
        EXPECT_EQ(kq_conceal_missing(pcm.data(), 0, kFrames, ch, nullptr), 0);
        EXPECT_EQ(pcm, std::vector<int16_t>(pcm.size(), 0));
    }
}

}  // namespace
