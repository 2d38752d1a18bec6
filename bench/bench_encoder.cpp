// SPDX-License-Identifier: BSD-2-Clause
// Speed of the PCM encoder on 48 kHz stereo music-like input, at 64 and 32
// kbit/s per channel and with sba_mode 1; the realtime counter is seconds
// of audio encoded per second (it should stay above 20).
#include <benchmark/benchmark.h>

#include <string>

#include "writer/pcm_encoder.h"
#include "writer/synth_signal.h"

namespace {

using namespace kqbsac::writer;

void BM_EncodeStereo48k(benchmark::State &state) {
    static const WavData in = make_music_signal(48000, 2, 2.0);
    EncoderOptions opt;
    opt.rate_kbps = static_cast<int32_t>(state.range(0));
    opt.sba = state.range(1) != 0;
    for (auto _ : state) {
        EncodedStream s;
        std::string error;
        if (encode_pcm(in, opt, &s, &error) != 0) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(s.frames.data());
    }
    state.counters["realtime"] = benchmark::Counter(2.0 * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeStereo48k)
    ->Args({64, 0})
    ->Args({32, 0})
    ->Args({64, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
