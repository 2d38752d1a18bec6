// Speed of the arithmetic decoder alone: binary decodes with the skewed
// probabilities of the spectral models (the hot path of every frame), sign
// decodes at one half, and multi-symbol decodes with a side-information
// model. The codewords are written once by the stream writer's encoder;
// each iteration decodes the whole codeword from a restart.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_util.h"
#include "bitstream/bit_reader.h"
#include "bsac/arith_decoder.h"
#include "tables/bsac_models.h"
#include "writer/arith_encoder.h"

namespace {

using namespace kqbsac;

constexpr int kSymbols = 1 << 16;

struct Codeword {
    std::vector<uint8_t> bytes;
    std::vector<int32_t> probs;  // the probability of each binary decode
};

// Bits drawn with the probabilities they are coded with, as a matched
// model produces them.
Codeword binary_codeword(bool half) {
    Codeword c;
    bench::Rng rng;
    ArithEncoder e;
    arith_encoder_init(&e);
    for (int i = 0; i < kSymbols; ++i) {
        const int32_t p = half ? 8192 : spectral_prob[rng.below(kSpectralProbCount)];
        const int32_t bit = rng.below(16384) >= static_cast<uint32_t>(p) ? 1 : 0;
        arith_encode_bit(&e, p, bit);
        c.probs.push_back(p);
    }
    arith_encoder_flush(&e);
    c.bytes = e.bytes;
    c.bytes.resize(c.bytes.size() + 8, 0);
    return c;
}

void run_binary(benchmark::State &state, bool half) {
    const Codeword c = binary_codeword(half);
    for (auto _ : state) {
        BitReader r;
        bit_reader_init(&r, c.bytes.data(), c.bytes.size());
        ArithDecoder d;
        int32_t acc = 0;
        for (int32_t p : c.probs) acc += arith_decode_bit(p, r, d);
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * kSymbols);
}

void BM_ArithDecodeBit(benchmark::State &state) { run_binary(state, false); }
void BM_ArithDecodeSign(benchmark::State &state) { run_binary(state, true); }

void BM_ArithDecodeSymbol(benchmark::State &state) {
    // The first-band cband_si model, 23 symbols, with symbols drawn by the
    // model's own distribution.
    const uint16_t *model = cband_si_models[7];
    bench::Rng rng;
    ArithEncoder e;
    arith_encoder_init(&e);
    for (int i = 0; i < kSymbols; ++i) {
        const uint32_t u = rng.below(16384);
        int32_t s = 0;
        while (model[s] > u) ++s;
        arith_encode_symbol(&e, model, s);
    }
    arith_encoder_flush(&e);
    std::vector<uint8_t> bytes = e.bytes;
    bytes.resize(bytes.size() + 8, 0);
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
}

BENCHMARK(BM_ArithDecodeBit);
BENCHMARK(BM_ArithDecodeSign);
BENCHMARK(BM_ArithDecodeSymbol);

}  // namespace
