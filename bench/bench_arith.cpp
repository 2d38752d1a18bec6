// SPDX-License-Identifier: BSD-2-Clause
// Speed of the arithmetic decoder (binary symbols with the probabilities of
// the spectral data, and multi-symbol side-information models) and of the
// new-coefficient decoding of one synthetic long frame. Uniformly random
// input bits make the decoder produce symbols distributed as its models
// predict, so random bytes stand in for a coded frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bitstream/bit_reader.h"
#include "bsac/arith_decoder.h"
#include "bsac/bsac_state.h"
#include "bsac/side_info_decoder.h"
#include "support/walk_harness.h"
#include "tables/bsac_models.h"
#include "writer/arith_encoder.h"

namespace {

using namespace kqbsac;

constexpr int kSymbols = 4096;

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = static_cast<uint8_t>(rng());
    return v;
}

void BM_ArithDecodeBit(benchmark::State &state) {
    // Probabilities drawn from the spectral table, symbols coded with them.
    std::mt19937 rng(1);
    std::vector<int32_t> probs(kSymbols);
    ArithEncoder e;
    arith_encoder_init(&e);
    for (int32_t &p : probs) {
        p = spectral_prob[rng() % kSpectralProbCount];
        arith_encode_bit(&e, p, static_cast<int32_t>(rng() % 16384) >= p ? 1 : 0);
    }
    arith_encoder_flush(&e);
    std::vector<uint8_t> bytes = e.bytes;
    bytes.resize(bytes.size() + 8, 0);
    for (auto _ : state) {
        BitReader r;
        bit_reader_init(&r, bytes.data(), bytes.size());
        ArithDecoder d;
        int32_t acc = 0;
        for (int i = 0; i < kSymbols; ++i) acc += arith_decode_bit(probs[i], r, d);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kSymbols);
}
BENCHMARK(BM_ArithDecodeBit);

void BM_ArithDecodeSymbol(benchmark::State &state) {
    const uint16_t *model = state.range(0) == 0 ? cband_si_models[6] : scalefactor_models[7];
    const std::vector<uint8_t> bytes = random_bytes(kSymbols * 8, 2);
    for (auto _ : state) {
        BitReader r;
        bit_reader_init(&r, bytes.data(), bytes.size());
        ArithDecoder d;
        int32_t acc = 0;
        for (int i = 0; i < kSymbols; ++i) {
            int32_t s;
            acc += arith_decode_symbol(model, &s, r, d) + s;
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kSymbols);
    state.SetLabel(state.range(0) == 0 ? "cband_si model 6" : "scalefactor model 7");
}
BENCHMARK(BM_ArithDecodeSymbol)->Arg(0)->Arg(1);

// One long frame: 640 coefficients (20 coding bands, cband_si falling from
// 12 to 4), every plane down to 1 within a budget of 4000 bits per channel.
void BM_DecodeNewCoefficients(benchmark::State &state) {
    const int32_t channels = static_cast<int32_t>(state.range(0));
    const std::vector<uint8_t> bytes = random_bytes(4096, 3);
    auto st = std::make_unique<BsacState>();
    auto side = std::make_unique<SideInfo>();
    for (int ch = 0; ch < channels; ++ch)
        for (int b = 0; b < 20; ++b) {
            const int32_t v = 12 - (b * 8) / 20;
            side->cband_info[ch][0][b] = static_cast<uint16_t>(v << 8 | msb_plane(v));
        }
    st->ranges[0].spec_start = 0;
    st->ranges[0].spec_end = 640;
    static int32_t spec[2][1024];
    kqbsac::testing::WalkScene walk;
    walk.st = st.get();
    walk.side = side.get();
    walk.spectrum[0] = spec[0];
    walk.spectrum[1] = spec[1];
    walk.channels = channels;
    const int32_t budget = 4000 * channels;
    int64_t bits = 0;
    for (auto _ : state) {
        std::memset(st->coef, 0, sizeof st->coef);
        std::memset(st->quad, 0, sizeof st->quad);
        std::memset(spec, 0, sizeof spec);
        for (int ch = 0; ch < channels; ++ch)
            for (int j = 0; j < 640; ++j)
                st->coef[j][ch].planes_left = static_cast<uint8_t>(side->cband_info[ch][0][j / 32]);
        BitReader r;
        bit_reader_init(&r, bytes.data(), bytes.size());
        ArithDecoder d;
        walk.reader = &r;
        walk.arith = &d;
        bits += kqbsac::testing::new_coefficients_walk(walk, 0, 6, 1, budget);
        benchmark::DoNotOptimize(spec);
    }
    state.counters["bits/frame"] =
        benchmark::Counter(static_cast<double>(bits) / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(bits);
}
BENCHMARK(BM_DecodeNewCoefficients)->Arg(1)->Arg(2);

}  // namespace
