// SPDX-License-Identifier: BSD-2-Clause
// Arithmetic decoder: the telling first decodes, the renormalisation count,
// model boundaries, deferred costs, slots, and round trips through the
// encoder with random probabilities and models.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "../support/walk_decode_check.h"
#include "bitstream/bit_reader.h"
#include "bitstream/bit_writer.h"
#include "bsac/arith_decoder.h"
#include "bsac/bit_coder.h"
#include "bsac/bsac_state.h"
#include "tables/bsac_models.h"
#include "writer/arith_encoder.h"

namespace kqbsac {
namespace {

// A reader over the bytes, with zeros behind them.
struct Stream {
    std::vector<uint8_t> bytes;
    BitReader r;
    explicit Stream(std::vector<uint8_t> b) : bytes(std::move(b)) {
        if (bytes.empty()) bytes.push_back(0);
        bit_reader_init(&r, bytes.data(), bytes.size());
    }
};

TEST(ArithDecoder, FirstDecodeReadsThirtyBitsAndOneHalfCostsNothing) {
    Stream s({0x80, 0, 0, 0, 0, 0, 0, 0});
    ArithDecoder d;
    EXPECT_EQ(arith_decode_bit(8192, s.r, d), 1);  // cost 0, bit 1
    EXPECT_EQ(bits_consumed(s.r), 30u);
    EXPECT_EQ(d.range, 1u << 29);
    EXPECT_EQ(d.pending_bits, 0);
    EXPECT_EQ(d.value, 0u);
    // The next decode shifts nothing in; it decodes 0 and owes one bit.
    EXPECT_EQ(arith_decode_bit(8192, s.r, d), 2);
    EXPECT_EQ(bits_consumed(s.r), 30u);
    EXPECT_EQ(d.range, 1u << 28);
}

TEST(ArithDecoder, OneHalfCostsOneBitAfterTheFirstWhateverTheBits) {
    std::mt19937 rng(7);
    for (int run = 0; run < 20; ++run) {
        std::vector<uint8_t> bytes(40);
        for (auto &b : bytes) b = static_cast<uint8_t>(rng());
        Stream s(bytes);
        ArithDecoder d;
        for (int i = 0; i < 200; ++i) {
            const int32_t res = arith_decode_bit(8192, s.r, d);
            ASSERT_EQ(res >> 1, i == 0 ? 0 : 1) << "run " << run << " decode " << i;
            // 30 starting bits, then the costs of the decodes before this one.
            ASSERT_EQ(bits_consumed(s.r), 30u + (i > 1 ? i - 1 : 0));
        }
    }
}

// The walks' portable bit coder writes the binary decode out for them: it
// must decode exactly as the general one.
TEST(ArithDecoder, WalkBitCoderDecodesAsTheGeneralDecode) {
    testing::expect_decodes_as_arith_decode_bit<BitDecoder>();
}

TEST(ArithDecoder, RenormalisationCount) {
    const struct {
        uint32_t range;
        int32_t count;
    } cases[] = {
        {0, 30},         {1, 29},         {2, 28},         {0x1FFFFF, 9},
        {0x200000, 8},   {0x3FFFFF, 8},   {0x400000, 7},   {0x1FFFFFFF, 1},
        {0x20000000, 0}, {0x3FFFFFFF, 0}, {0x40000000, 0}, {0xFFFFFFFF, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(arith_renorm_count(c.range), c.count) << c.range;
}

// Decodes one symbol of the first cband_si model from a chosen state.
int32_t symbol_at(uint32_t value, uint32_t range, ArithDecoder *out = nullptr) {
    Stream s({0});
    ArithDecoder d;
    d.value = value;
    d.range = range;
    d.pending_bits = 0;
    int32_t sym = -1;
    arith_decode_symbol(cband_si_models[0], &sym, s.r, d);
    if (out) *out = d;
    return sym;
}

TEST(ArithDecoder, ModelBoundariesPickTheSymbol) {
    // {16118, 15193, 6930, 4771, 0}: symbol 4 below 4771 r, 0 from 16118 r.
    const uint32_t range = (1u << 29) + 12345;
    const uint32_t r = range >> 14;
    const struct {
        uint32_t value;
        int32_t symbol;
    } cases[] = {
        {0, 4},         {4771 * r - 1, 4},  {4771 * r, 3},  {6930 * r - 1, 3},
        {6930 * r, 2},  {15193 * r - 1, 2}, {15193 * r, 1}, {16118 * r - 1, 1},
        {16118 * r, 0}, {range - 1, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(symbol_at(c.value, range), c.symbol) << c.value;

    // Symbol 0 keeps the top of the interval, including the part above
    // 16384 r that the 14-bit split cannot give to any symbol.
    ArithDecoder d;
    symbol_at(16118 * r + 5, range, &d);
    EXPECT_EQ(d.value << d.pending_bits, 5u << d.pending_bits);
    const uint32_t width = (16384 - 16118) * r;
    EXPECT_EQ(d.range << d.pending_bits, width << d.pending_bits);
    EXPECT_GE(d.range << d.pending_bits, 1u << 29);
    EXPECT_LT(d.range << d.pending_bits, 1u << 30);
}

TEST(ArithDecoder, SlotsRestoreTheStateButNotTheReader) {
    auto st = std::make_unique<BsacState>();
    std::vector<uint8_t> bytes(64);
    std::mt19937 rng(3);
    for (auto &b : bytes) b = static_cast<uint8_t>(rng());
    Stream s(bytes);
    arith_slot_init(*st, 5);
    arith_slot_load(*st, 5);
    EXPECT_EQ(st->arith.value, 0u);
    EXPECT_EQ(st->arith.range, 1u);
    EXPECT_EQ(st->arith.pending_bits, 30);
    for (int i = 0; i < 7; ++i) arith_decode_bit(3000, s.r, st->arith);
    const ArithDecoder saved = st->arith;
    arith_slot_save(*st, 5);
    const uint32_t pos = bits_consumed(s.r);
    for (int i = 0; i < 9; ++i) arith_decode_bit(12000, s.r, st->arith);
    arith_slot_load(*st, 5);
    EXPECT_EQ(st->arith.value, saved.value);
    EXPECT_EQ(st->arith.range, saved.range);
    EXPECT_EQ(st->arith.pending_bits, saved.pending_bits);
    EXPECT_GT(bits_consumed(s.r), pos);  // the reader is the caller's to restore
}

// One coded symbol of a round trip.
struct Coded {
    bool binary;
    int32_t p;              // binary: probability of 0
    const uint16_t *model;  // symbol: its model
    int32_t value;
    int32_t cost;
};

// A random mix of binary symbols (extreme and ordinary probabilities) and
// symbols of every side-information model.
std::vector<Coded> random_sequence(std::mt19937 &rng, int n) {
    std::vector<const uint16_t *> models;
    std::vector<int32_t> sizes;
    for (int m = 0; m < 8; ++m) {
        models.push_back(cband_si_models[m]);
        sizes.push_back(cband_si_model_size[m]);
        models.push_back(scalefactor_models[m]);
        sizes.push_back(scalefactor_model_size[m]);
    }
    models.insert(models.end(), {ms_used_model, stereo_info_model, noise_flag_model,
                                 noise_mode_model, noise_energy_base_model});
    sizes.insert(sizes.end(), {2, 4, 2, 4, kNoiseEnergyBaseSymbols});
    std::vector<Coded> seq;
    for (int i = 0; i < n; ++i) {
        Coded c{};
        if (rng() % 3 != 0) {
            c.binary = true;
            const uint32_t kind = rng() % 8;
            c.p = kind == 0 ? 1 : kind == 1 ? 16383 : static_cast<int32_t>(1 + rng() % 16383);
            // Mostly the likely symbol, so that long runs narrow the range slowly.
            const bool likely = rng() % 4 != 0;
            c.value = likely == (c.p >= 8192) ? 0 : 1;
        } else {
            const size_t m = rng() % models.size();
            c.model = models[m];
            c.value = static_cast<int32_t>(rng() % sizes[m]);
        }
        seq.push_back(c);
    }
    return seq;
}

std::vector<uint8_t> encode(std::vector<Coded> &seq, ArithEncoder *e) {
    arith_encoder_init(e);
    for (Coded &c : seq) {
        if (c.binary) {
            const int32_t res = arith_encode_bit(e, c.p, c.value);
            EXPECT_EQ(res & 1, c.value);
            c.cost = res >> 1;
        } else {
            c.cost = arith_encode_symbol(e, c.model, c.value);
        }
    }
    arith_encoder_flush(e);
    return e->bytes;
}

// Decodes the sequence; returns the index of the first symbol or cost that
// differs, or seq.size() when all agree.
size_t decode_and_compare(const std::vector<Coded> &seq, std::vector<uint8_t> bytes) {
    Stream s(std::move(bytes));
    ArithDecoder d;
    uint32_t owed = 0;
    for (size_t i = 0; i < seq.size(); ++i) {
        const Coded &c = seq[i];
        int32_t value, cost;
        if (c.binary) {
            const int32_t res = arith_decode_bit(c.p, s.r, d);
            value = res & 1;
            cost = res >> 1;
        } else {
            cost = arith_decode_symbol(c.model, &value, s.r, d);
        }
        if (value != c.value || cost != c.cost) return i;
        // Costs are paid by the next decode: the reader has moved by the
        // 30 starting bits plus the costs of every symbol before this one.
        EXPECT_EQ(bits_consumed(s.r), std::min<uint32_t>(30 + owed, 8 * s.bytes.size()));
        EXPECT_GE(cost, 0);
        EXPECT_LE(cost, 30);
        owed += cost;
    }
    return seq.size();
}

TEST(ArithEncoder, RoundTripsRandomSequencesWithTheDecodersCosts) {
    std::mt19937 rng(2024);
    int64_t carries = 0;
    for (int run = 0; run < 300; ++run) {
        std::vector<Coded> seq = random_sequence(rng, 1 + static_cast<int>(rng() % 400));
        ArithEncoder e;
        std::vector<uint8_t> bytes = encode(seq, &e);
        carries += e.carries;
        ASSERT_EQ(decode_and_compare(seq, bytes), seq.size()) << "run " << run;

        // The codeword is as short as it can be: clearing its last 1 bit
        // (the only shorter candidate with zeros behind) breaks it.
        if (e.bit_count > 0) {
            const uint64_t last = e.bit_count - 1;
            ASSERT_TRUE(bytes[last >> 3] & (0x80 >> (last & 7)));
            bytes[last >> 3] = static_cast<uint8_t>(bytes[last >> 3] & ~(0x80 >> (last & 7)));
            EXPECT_LT(decode_and_compare(seq, bytes), seq.size()) << "run " << run;
        }
    }
    EXPECT_GT(carries, 0);  // the sequences did exercise carry propagation
}

TEST(ArithEncoder, EmptyAndSingleSymbolCodewords) {
    ArithEncoder e;
    arith_encoder_init(&e);
    EXPECT_EQ(arith_encoder_flush(&e), 0u);

    // One binary 0 at p = 8192: any value below 2^29 decodes it, so no bit
    // at all is needed; a 1 needs the single bit 1.
    arith_encoder_init(&e);
    EXPECT_EQ(arith_encode_bit(&e, 8192, 0), 0);
    EXPECT_EQ(arith_encoder_flush(&e), 0u);
    arith_encoder_init(&e);
    EXPECT_EQ(arith_encode_bit(&e, 8192, 1), 1);
    EXPECT_EQ(arith_encoder_flush(&e), 1u);
    EXPECT_EQ(e.bytes, std::vector<uint8_t>{0x80});
}

TEST(ArithEncoder, CopiesTheCodewordIntoABitWriterAtAnyOffset) {
    std::mt19937 rng(99);
    std::vector<Coded> seq = random_sequence(rng, 120);
    ArithEncoder e;
    encode(seq, &e);
    for (int lead : {0, 3, 8, 13}) {
        BitWriter w;
        ASSERT_EQ(bit_writer_open(&w, 16), 0);
        bit_writer_put_bits(&w, 0x1FFF, lead);
        ASSERT_EQ(arith_encoder_copy_to(e, e.bit_count, &w), 0);
        int32_t bits = 0;
        bit_writer_finish(&w, &bits);
        EXPECT_EQ(bits, static_cast<int32_t>(lead + e.bit_count));
        std::vector<uint8_t> shifted(w.buf, w.buf + w.end);
        bit_writer_close(&w);
        // Strip the leading bits again by re-reading from the offset.
        Stream s(shifted);
        std::vector<uint8_t> back;
        read_bits(s.r, lead);
        for (uint64_t i = 0; i < (e.bit_count + 7) / 8; ++i)
            back.push_back(static_cast<uint8_t>(read_bits(s.r, 8)));
        EXPECT_EQ(decode_and_compare(seq, back), seq.size()) << lead;
    }
}

}  // namespace
}  // namespace kqbsac
