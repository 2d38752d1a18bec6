// SPDX-License-Identifier: BSD-2-Clause
// Bad input through the public interface: every class of hostile access
// unit gives its documented result, and the decoder goes on: the good
// frames that follow decode exactly as they do in a clean stream with the
// same overlap history.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/decoder_fixture.h"
#include "../support/frame_bits.h"
#include "../support/test_streams.h"
#include "api/instance.h"
#include "common/alloc.h"

using kqbsac::testing::BitBuilder;
using kqbsac::testing::HeaderFields;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kIdx44100 = 4;
constexpr uint8_t kSentinel = 0xA5;

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

void lcg_fill(Bytes *b, std::size_t from, uint32_t seed) {
    for (std::size_t i = from; i < b->size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        (*b)[i] = static_cast<uint8_t>(seed >> 24);
    }
}

// Puts n into the 11-bit frame_length field at the head of a frame.
void set_frame_length(Bytes *f, uint32_t n) {
    (*f)[0] = static_cast<uint8_t>(n >> 3);
    (*f)[1] = static_cast<uint8_t>(((n & 7) << 5) | ((*f)[1] & 0x1F));
}

// A 44.1 kHz stereo frame of `bytes` bytes with the given header (TNS data
// through `tns`), the layered data after the header random.
template <typename Tns>
Bytes header_frame(HeaderFields f, int bytes, uint32_t seed, Tns tns) {
    f.channels = 2;
    f.frame_length = static_cast<uint32_t>(bytes);
    BitBuilder b;
    kqbsac::testing::write_header(b, f, tns);
    const std::size_t head = static_cast<std::size_t>(b.bit_count() + 7) / 8;
    Bytes out = b.padded(static_cast<std::size_t>(bytes));
    lcg_fill(&out, head, seed);
    return out;
}
Bytes header_frame(const HeaderFields &f, int bytes, uint32_t seed = 1) {
    return header_frame(f, bytes, seed, [](BitBuilder &, int) {});
}

// Long-window tns_data with the given filter lengths, order 1 each.
auto tns_filters(std::vector<uint32_t> lengths) {
    return [lengths](BitBuilder &b, int) {
        b.put(static_cast<uint32_t>(lengths.size()), 2).put(1, 1);  // n_filt, coef_res
        for (uint32_t len : lengths) b.put(len, 6).put(1, 5).put(0, 1).put(0, 1).put(5, 4);
    };
}

HeaderFields long_header(uint32_t max_sfb, bool tns = false) {
    HeaderFields f;
    f.max_sfb = max_sfb;
    f.top_layer = 10;
    f.base_band = 8;
    f.tns_data_present[0] = tns;
    return f;
}

// Eight short windows in eight groups, every band coded, the widest base
// band and top_layer 63: 32 base sub-layers, so all layers need 95 of the
// 64 decoder slots.
HeaderFields many_layers_header() {
    HeaderFields f;
    f.window_sequence = 2;
    f.scale_factor_grouping = 0x00;
    f.max_sfb = 14;
    f.base_band = 31;
    f.top_layer = 63;
    return f;
}

struct Call {
    int32_t result;
    int32_t written;
    Bytes pcm;
};

class HostileInput : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        const kqtest::StreamSpec &spec = kqtest::test_stream_specs()[1];  // 44.1 kHz stereo, M/S
        ASSERT_EQ(spec.sampling_rate, 44100);
        ASSERT_EQ(spec.channels, 2);
        stream_ = new kqbsac::writer::EncodedStream(kqtest::encode_test_stream(spec, &error));
        ASSERT_GE(stream_->frames.size(), 4u) << error;
        ASSERT_EQ(kqtest::stream_features(*stream_).pns,
                  0);  // output independent of the noise generator
        // The clean decode, one frame per call.
        kqtest::Decoder d;
        ASSERT_EQ(d.open({stream_->asc}), KQ_BSAC_OK);
        ref_ = new std::vector<Bytes>();
        for (const Bytes &f : stream_->frames) {
            Bytes out(4096);
            KQ_BSAC_InputDescriptor in{0, f.data(), static_cast<int32_t>(f.size()), 0};
            KQ_BSAC_OutputDescriptor o{out.data(), 4096, 0};
            ASSERT_EQ(KQ_BSAC_decoder_dec(d.h, &in, &o), KQ_BSAC_OK);
            ASSERT_EQ(o.written, 4096);
            ref_->push_back(out);
        }
    }
    static void TearDownTestSuite() {
        delete stream_;
        delete ref_;
    }

    const Bytes &frame(std::size_t i) const { return stream_->frames[i]; }
    const Bytes &ref(std::size_t i) const { return (*ref_)[i]; }

    // One call with `chunks` (one per stream) into a buffer of exactly
    // `capacity` bytes between sentinels; checks that nothing outside the
    // written bytes was touched.
    static Call dec(KQ_BSAC_Handle h, const std::vector<Bytes> &chunks, int32_t capacity) {
        std::vector<KQ_BSAC_InputDescriptor> in;
        for (const Bytes &c : chunks)
            in.push_back({0, c.data(), static_cast<int32_t>(c.size()), 0});
        Bytes buf(static_cast<std::size_t>(capacity) + 32, kSentinel);
        KQ_BSAC_OutputDescriptor o{buf.data() + 16, capacity, -1};
        Call c{KQ_BSAC_decoder_dec(h, in.data(), &o), o.written, {}};
        EXPECT_GE(o.written, 0);
        EXPECT_LE(o.written, capacity);
        c.pcm.assign(buf.begin() + 16, buf.begin() + 16 + std::max(o.written, 0));
        for (std::size_t i = 0; i < buf.size(); ++i)
            if (i < 16 || i >= 16 + static_cast<std::size_t>(std::max(o.written, 0))) {
                EXPECT_EQ(buf[i], kSentinel) << "byte " << i << " outside the output was written";
                if (buf[i] != kSentinel) break;
            }
        return c;
    }
    static Call dec(KQ_BSAC_Handle h, const Bytes &chunk, int32_t capacity = 8192) {
        return dec(h, std::vector<Bytes>{chunk}, capacity);
    }

    // The clean frames from `next` on decode as in the clean stream.
    void expect_goes_on(KQ_BSAC_Handle h, std::size_t next) {
        for (std::size_t i = next; i < stream_->frames.size(); ++i) {
            SCOPED_TRACE("clean frame " + std::to_string(i));
            const Call c = dec(h, frame(i));
            EXPECT_EQ(c.result, KQ_BSAC_OK);
            EXPECT_TRUE(c.pcm == ref(i));
        }
    }

    static kqbsac::writer::EncodedStream *stream_;
    static std::vector<Bytes> *ref_;
};

kqbsac::writer::EncodedStream *HostileInput::stream_ = nullptr;
std::vector<Bytes> *HostileInput::ref_ = nullptr;

}  // namespace

// After the first clean frame, one hostile access unit: its result, the
// PCM it delivers (a prefix of the named clean frame's), then the stream
// goes on with clean frames.
TEST_F(HostileInput, EveryClassGivesItsResultAndTheDecoderGoesOn) {
    Bytes cut = frame(1);
    cut.resize(cut.size() / 2);  // frame_length still says the whole frame
    Bytes len0(40, 0);
    Bytes len513(600, 0), len2047(600, 0xFF);
    set_frame_length(&len513, 513);
    lcg_fill(&len2047, 2, 7);
    Bytes ones(50, 0xFF);
    Bytes oversized(8193, 0);
    struct Case {
        const char *name;
        Bytes chunk;
        int32_t capacity;
        int32_t result;
        int32_t written;   // bytes of the clean frame 1 delivered by the call
        bool pending;      // the rest of frame 1 comes with the next call
        std::size_t next;  // the first clean frame fed afterwards
    };
    const std::vector<Case> cases = {
        {"truncated frame", cut, 8192, KQ_BSAC_ERR_INCOMPLETE, 0, false, 1},
        {"one byte", {0x17}, 8192, KQ_BSAC_ERR_INCOMPLETE, 0, false, 1},
        {"frame_length 0", len0, 8192, KQ_BSAC_ERR_INIT, 0, false, 1},
        {"frame_length 513", len513, 8192, KQ_BSAC_ERR_FRAME, 0, false, 1},
        {"frame_length beyond the staged bytes", len2047, 8192, KQ_BSAC_ERR_INCOMPLETE, 0, false,
         1},
        {"more than 8192 bytes", oversized, 8192, KQ_BSAC_ERR_MEMORY, 0, false, 1},
        {"garbage after a good frame", join({frame(1), ones}), 8192, KQ_BSAC_ERR_INCOMPLETE, 4096,
         false, 2},
        {"frame_length 0 after a good frame", join({frame(1), len0}), 8192, KQ_BSAC_ERR_INIT, 4096,
         false, 2},
        {"failing frame after a good frame", join({frame(1), header_frame(long_header(50), 120)}),
         8192, KQ_BSAC_ERR_FRAME, 4096, false, 2},
        {"good frame after a failing frame", join({header_frame(long_header(50), 120), frame(1)}),
         8192, KQ_BSAC_OK, 4096, false, 2},
        {"max_sfb above the band count", header_frame(long_header(50), 200), 8192,
         KQ_BSAC_ERR_FRAME, 0, false, 1},
        {"max_sfb above the short band count",
         [] {
             HeaderFields f = many_layers_header();
             f.max_sfb = 15;
             f.top_layer = 0;
             return header_frame(f, 200);
         }(),
         8192, KQ_BSAC_ERR_FRAME, 0, false, 1},
        {"TNS filter longer than the band count",
         header_frame(long_header(40, true), 200, 3, tns_filters({63})), 8192, KQ_BSAC_ERR_FRAME, 0,
         false, 1},
        {"TNS filters longer than the band count together",
         header_frame(long_header(40, true), 200, 3, tns_filters({30, 20})), 8192,
         KQ_BSAC_ERR_FRAME, 0, false, 1},
        {"top_layer 63 with eight short window groups", header_frame(many_layers_header(), 500),
         8192, KQ_BSAC_ERR_FRAME, 0, false, 1},
        {"capacity one byte less than a sample frame", frame(1), 3, KQ_BSAC_ERR_OUTPUT_SPACE, 0,
         true, 2},
        {"capacity one byte less than a frame's PCM", frame(1), 4095, KQ_BSAC_MORE_OUTPUT, 4092,
         true, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kqtest::Decoder d;
        ASSERT_EQ(d.open({stream_->asc}), KQ_BSAC_OK);
        ASSERT_TRUE(dec(d.h, frame(0)).pcm == ref(0));
        const Call got = dec(d.h, c.chunk, c.capacity);
        EXPECT_EQ(got.result, c.result);
        ASSERT_EQ(got.written, c.written);
        EXPECT_TRUE(std::equal(got.pcm.begin(), got.pcm.end(), ref(1).begin()));
        if (c.pending) {
            // The rest of frame 1 comes with the next call, which brings no new data.
            const Call rest = dec(d.h, Bytes{});
            EXPECT_EQ(rest.result, KQ_BSAC_OK);
            EXPECT_TRUE(Bytes(ref(1).begin() + c.written, ref(1).end()) == rest.pcm);
        }
        expect_goes_on(d.h, c.next);
    }
}

// Frames that pass as frames but are garbage (random bytes under a
// self-consistent frame_length, valid headers over random layered data in
// every coding mode, far too many layers): whether such a frame decodes or
// fails, the next good frame decodes exactly as it does in a clean decoder
// that is given the same overlap history.
TEST_F(HostileInput, GoodFrameAfterGarbageDecodesAsAlone) {
    struct Case {
        std::string name;
        Bytes garbage;
        uint32_t target_rate;  // 0: none set
    };
    std::vector<Case> cases;
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        Bytes g(static_cast<std::size_t>(20 + seed * 20), 0);
        lcg_fill(&g, 0, seed);
        set_frame_length(&g, static_cast<uint32_t>(g.size()));
        cases.push_back({std::string("random frame ").append(std::to_string(seed)), g, 0});
    }
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        HeaderFields l = long_header(40), s = many_layers_header(), sba = long_header(30),
                     pns = long_header(45), is = long_header(49);
        s.top_layer = 20;
        s.scale_factor_grouping = 0x5B;
        s.base_band = 8;
        sba.sba_mode = 1;
        sba.top_layer = 40;
        pns.pns_data_present = 1;
        pns.pns_start_sfb = 10;
        is.ms_mask_present = 3;
        is.top_layer = 48;
        l.ms_mask_present = 1;
        l.tns_data_present[0] = l.tns_data_present[1] = 1;
        l.window_shape = 1;
        auto named = [seed](const char *what) {
            return std::string(what).append(std::to_string(seed));
        };
        cases.push_back(
            {named("long, M/S, TNS, KBD "), header_frame(l, 300, seed, tns_filters({20, 10})), 0});
        cases.push_back({named("short, grouped "), header_frame(s, 250, seed), 0});
        cases.push_back({named("sba_mode 1 "), header_frame(sba, 400, seed), 0});
        cases.push_back({named("noise substitution "), header_frame(pns, 300, seed), 0});
        cases.push_back({named("intensity "), header_frame(is, 512, seed), 0});
    }
    cases.push_back(
        {"top_layer 63, eight groups, every layer", header_frame(many_layers_header(), 500), 0});
    cases.push_back({"top_layer 63, eight groups, base layer only",
                     header_frame(many_layers_header(), 500), 16});

    int decoded = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kqtest::Decoder hit, clean;
        ASSERT_EQ(hit.open({stream_->asc}), KQ_BSAC_OK);
        ASSERT_EQ(clean.open({stream_->asc}), KQ_BSAC_OK);
        const KQ_BSAC_RateConfig rate{64, c.target_rate};
        for (KQ_BSAC_Handle h : {hit.h, clean.h}) {
            ASSERT_EQ(dec(h, frame(0)).result, KQ_BSAC_OK);
            if (c.target_rate) {
                ASSERT_EQ(KQ_BSAC_decoder_set_config(h, &rate, KQ_BSAC_CONFIG_RATE), KQ_BSAC_OK);
            }
        }
        const Call g = dec(hit.h, c.garbage);
        ASSERT_TRUE(g.result == KQ_BSAC_OK || g.result == KQ_BSAC_ERR_FRAME) << g.result;
        EXPECT_EQ(g.written, g.result == KQ_BSAC_OK ? 4096 : 0);
        decoded += g.result == KQ_BSAC_OK;
        // The clean decoder takes over the overlap history the garbage left.
        kqbsac::DecoderState &from = hit.h->state, &to = clean.h->state;
        for (int ch = 0; ch < 2; ++ch)
            std::memcpy(to.overlap[ch], from.overlap[ch], 1024 * sizeof(int32_t));
        to.header.prev_window_shape = from.header.prev_window_shape;
        for (std::size_t i = 1; i < 3; ++i) {
            const Call a = dec(hit.h, frame(i)), b = dec(clean.h, frame(i));
            EXPECT_EQ(a.result, KQ_BSAC_OK);
            EXPECT_EQ(b.result, KQ_BSAC_OK);
            EXPECT_TRUE(a.pcm == b.pcm) << "frame " << i;
        }
    }
    // The table reaches both outcomes, and the base-layer-only case is one
    // that decodes.
    EXPECT_GT(decoded, 4);
    EXPECT_LT(decoded, static_cast<int>(cases.size()));
}

// A decoder of 50 streams takes the chunks of all of them, in order, for
// each access unit; 51 streams are refused, and 50 chunks that add up to
// more than 8192 bytes fail the call without stopping the decoder.
TEST_F(HostileInput, FiftyStreams) {
    std::vector<KQ_BSAC_ConfigDescriptor> cfg(
        51, {stream_->asc.data(), static_cast<int32_t>(stream_->asc.size()), 0});
    KQ_BSAC_Handle h = nullptr;
    EXPECT_EQ(KQ_BSAC_decoder_open(&h, cfg.data(), 51), KQ_BSAC_ERR_ARG);
    EXPECT_EQ(h, nullptr);
    ASSERT_EQ(KQ_BSAC_decoder_open(&h, cfg.data(), 50), KQ_BSAC_OK);
    // Frame i spread over the 50 chunks: a few bytes in some, none in others.
    auto spread = [](const Bytes &f, std::size_t salt) {
        std::vector<Bytes> chunks(50);
        std::size_t pos = 0;
        for (std::size_t s = 0; s < 50 && pos < f.size(); ++s) {
            const std::size_t n =
                s == 49 ? f.size() - pos : std::min(f.size() - pos, (s * 7 + salt) % 11);
            chunks[s].assign(f.begin() + static_cast<long>(pos),
                             f.begin() + static_cast<long>(pos + n));
            pos += n;
        }
        return chunks;
    };
    for (std::size_t i = 0; i < 2; ++i) {
        const Call c = dec(h, spread(frame(i), i), 8192);
        EXPECT_EQ(c.result, KQ_BSAC_OK);
        EXPECT_TRUE(c.pcm == ref(i));
    }
    const Call big = dec(h, std::vector<Bytes>(50, Bytes(200, 0)), 8192);
    EXPECT_EQ(big.result, KQ_BSAC_ERR_MEMORY);
    EXPECT_EQ(big.written, 0);
    for (std::size_t i = 2; i < stream_->frames.size(); ++i) {
        const Call c = dec(h, spread(frame(i), i), 8192);
        EXPECT_EQ(c.result, KQ_BSAC_OK);
        EXPECT_TRUE(c.pcm == ref(i));
    }
    KQ_BSAC_decoder_close(h);
}

// Configurations of every refused kind: open fails with its code, writes no
// handle and keeps nothing allocated (the memory tests check the release).
TEST(HostileConfig, EveryRefusedKind) {
    using kqtest::BitBuilder;
    auto asc = [](std::initializer_list<std::pair<uint64_t, int>> fields) {
        BitBuilder b;
        for (auto [v, n] : fields) b.put(v, n);
        return b.align().bytes;
    };
    const Bytes good = kqtest::bsac_asc(kIdx44100, 2);
    struct Case {
        const char *name;
        std::vector<Bytes> ascs;
        int32_t result;
    };
    const std::vector<Case> cases = {
        {"object type refused by the parser",
         {kqtest::bsac_asc(kIdx44100, 2, 1)},
         KQ_BSAC_ERR_CONFIG},
        {"object type parsed but not BSAC",
         {kqtest::bsac_asc(kIdx44100, 2, 17)},
         KQ_BSAC_ERR_OBJECT_TYPE},
        {"sampling index 14", {kqtest::bsac_asc(14, 2)}, KQ_BSAC_ERR_CONFIG},
        {"explicit frequency 0",
         {asc({{22, 5}, {15, 4}, {0, 24}, {2, 4}, {0, 5}})},
         KQ_BSAC_ERR_CONFIG},
        {"explicit frequency above the table",
         {asc({{22, 5}, {15, 4}, {100000, 24}, {2, 4}, {0, 5}})},
         KQ_BSAC_ERR_CONFIG},
        {"channelConfiguration 8", {kqtest::bsac_asc(kIdx44100, 8)}, KQ_BSAC_ERR_CONFIG},
        {"960-sample frames",
         {asc({{22, 5}, {kIdx44100, 4}, {2, 4}, {1, 1}, {0, 4}})},
         KQ_BSAC_ERR_CONFIG},
        {"epConfig 2",
         {asc({{22, 5}, {kIdx44100, 4}, {2, 4}, {0, 3}, {2, 2}})},
         KQ_BSAC_ERR_CONFIG},
        {"epConfig 3",
         {asc({{22, 5}, {kIdx44100, 4}, {2, 4}, {0, 3}, {3, 2}})},
         KQ_BSAC_ERR_CONFIG},
        {"program config of 90 channels",
         {kqtest::bsac_asc_pce_90_channels(kIdx44100)},
         KQ_BSAC_ERR_CONFIG},
        {"one byte", {{0xB2}}, KQ_BSAC_ERR_CONFIG},
        {"a good first stream, a refused second",
         {good, kqtest::bsac_asc(13, 2)},
         KQ_BSAC_ERR_CONFIG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        kqtest::Decoder d;
        EXPECT_EQ(d.open(c.ascs), c.result);
        EXPECT_EQ(d.h, nullptr);
    }
}
