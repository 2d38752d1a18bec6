// SPDX-License-Identifier: BSD-2-Clause
// Speed of the synthesis filterbank: the long and short inverse MDCT, and
// the synthesis of one long-window frame of a channel (inverse MDCT,
// windowing, overlap-add, PCM), for the baseline code (argument 0) and the
// x86-64-v3 code (argument 1, where the processor has it). Each iteration
// restores the input block first, since the transforms work in place.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench_util.h"
#include "common/cpu_level.h"
#include "common/frame_header.h"
#include "filterbank/synthesis.h"

namespace {

std::vector<int32_t> random_block(int n) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int32_t> d(-(1 << 22), 1 << 22);
    std::vector<int32_t> v(n);
    for (int32_t &x : v) x = d(rng);
    return v;
}

// The kernels of the instruction-set level asked for by the benchmark's
// argument; false (and the benchmark skipped) when the processor lacks it.
bool wanted_kernels(benchmark::State &state, kqbsac::SynthesisKernels *k) {
    const int32_t level = static_cast<int32_t>(state.range(0));
    if (level > kqbsac::detect_cpu_level()) {
        state.SkipWithError("the processor lacks this instruction-set level");
        return false;
    }
    kqbsac::synthesis_kernels_init(k, level);
    return true;
}

void run_imdct(benchmark::State &state, kqbsac::BlockLength len, int n) {
    kqbsac::SynthesisKernels k;
    if (!wanted_kernels(state, &k)) return;
    const std::vector<int32_t> input = random_block(n);
    std::vector<int32_t> block(n);
    // One long block is a frame of one channel, one short block an eighth.
    const kqbsac::bench::RealTimeFactor xrt(n, 48000);
    for (auto _ : state) {
        std::memcpy(block.data(), input.data(), n * sizeof(int32_t));
        kqbsac::inverse_mdct(k, len, block.data());
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    xrt.done(state);
}

void BM_InverseMdctLong(benchmark::State &state) {
    run_imdct(state, kqbsac::BlockLength::kLong, 1024);
}
void BM_InverseMdctShort(benchmark::State &state) {
    run_imdct(state, kqbsac::BlockLength::kShort, 128);
}

void BM_SynthesizeChannelLong(benchmark::State &state) {
    kqbsac::SynthesisKernels k;
    if (!wanted_kernels(state, &k)) return;
    const std::vector<int32_t> input = random_block(1024);
    std::vector<int32_t> spectrum(1024), overlap(1024, 0);
    std::vector<int16_t> pcm(1024);
    const kqbsac::bench::RealTimeFactor xrt(1024, 48000);
    for (auto _ : state) {
        std::memcpy(spectrum.data(), input.data(), sizeof(int32_t) * 1024);
        kqbsac::synthesize_channel(k, spectrum.data(), pcm.data(), overlap.data(),
                                   kqbsac::ONLY_LONG_SEQUENCE, 1, 0);
        benchmark::DoNotOptimize(pcm.data());
        benchmark::ClobberMemory();
    }
    xrt.done(state);
}

BENCHMARK(BM_InverseMdctLong)->Arg(0)->Arg(1);
BENCHMARK(BM_InverseMdctShort)->Arg(0)->Arg(1);
BENCHMARK(BM_SynthesizeChannelLong)->Arg(0)->Arg(1);

}  // namespace
