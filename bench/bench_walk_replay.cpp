// SPDX-License-Identifier: BSD-2-Clause
// Replay of real layer decodings, timed per call. A frozen stream
// (tests/data/baseline) is decoded once through the public interface with
// a recording kernel in the decoder's table: for every frame after the
// first it keeps what the layer decoding kernel is given (the header, the
// layered state with its layout, the side information, the spectra and
// the bits the kernel reads) and what the real kernel leaves (the spectra
// and the arithmetic decoder). The benchmark then gives the baseline (/0)
// or the x86-64-v3 (/1, the baseline on other processors) kernel copies of
// those inputs frame after frame, times each call alone (the copying is
// not timed) and checks every result against the recording, so the figure
// is the bit-plane walks and the side information of real frames and
// nothing else. ns_per_frame over bench/walk_instructions.py's binary
// decodes per frame gives the time of one decode.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/instance.h"
#include "bsac/layer_kernels.h"
#include "common/cpu_level.h"
#include "kqbsac.h"
#include "support/baseline.h"

namespace {

using namespace kqbsac;

// One frame's call of the layer decoding kernel: its inputs and results.
struct RecordedCall {
    FrameHeader header;
    std::unique_ptr<BsacState> state;
    std::unique_ptr<SideInfo> side;
    std::vector<int32_t> spectrum_in[kMaxChannels];
    std::vector<uint8_t> bits;
    BitReader reader;  // data rebased onto bits at replay
    LayerFrame frame;
    std::vector<int32_t> spectrum_out[kMaxChannels];
    ArithDecoder arith_out;
};

std::vector<RecordedCall> *g_recording = nullptr;
LayerDecodeKernel g_real_kernel = nullptr;

std::vector<int32_t> copy_spectrum(const LayerFrame &f, int ch) {
    if (ch >= f.channels) return {};
    return std::vector<int32_t>(f.spectrum[ch], f.spectrum[ch] + kFrameLen);
}

void recording_kernel(const LayerFrame &f, BitReader &reader) {
    RecordedCall c;
    c.header = *f.h;
    c.state = std::make_unique<BsacState>(*f.st);
    c.side = std::make_unique<SideInfo>(*f.side);
    for (int ch = 0; ch < kMaxChannels; ++ch) c.spectrum_in[ch] = copy_spectrum(f, ch);
    c.bits.assign(reader.data, reader.data + reader.size);
    c.reader = reader;
    c.frame = f;
    g_real_kernel(f, reader);
    for (int ch = 0; ch < kMaxChannels; ++ch) c.spectrum_out[ch] = copy_spectrum(f, ch);
    c.arith_out = f.st->arith;
    g_recording->push_back(std::move(c));
}

// The recorded calls of a frozen stream, made on first use.
const std::vector<RecordedCall> *recorded(const char *stream) {
    static std::map<std::string, std::vector<RecordedCall>> cache;
    auto it = cache.find(stream);
    if (it != cache.end()) return &it->second;
    testing::BaselineStream s;
    if (!testing::load_baseline(stream, &s) || s.frames.size() < 2) return nullptr;
    KQ_BSAC_ConfigDescriptor cfg{s.asc.data(), static_cast<int32_t>(s.asc.size()), 0};
    KQ_BSAC_Handle h = nullptr;
    if (KQ_BSAC_decoder_open(&h, &cfg, 1) != KQ_BSAC_OK) return nullptr;
    std::vector<RecordedCall> calls;
    std::vector<uint8_t> pcm(4096);
    bool ok = true;
    for (size_t i = 0; i < s.frames.size() && ok; ++i) {
        if (i == 1) {
            // The decoder is set up by now: its table gets the recording
            // kernel in front of the one it chose.
            g_recording = &calls;
            g_real_kernel = h->state.kernels.bsac.decode_layers;
            h->state.kernels.bsac.decode_layers = recording_kernel;
        }
        KQ_BSAC_InputDescriptor in{0, s.frames[i].data(), static_cast<int32_t>(s.frames[i].size()),
                                   0};
        KQ_BSAC_OutputDescriptor out{pcm.data(), static_cast<int32_t>(pcm.size()), 0};
        ok = KQ_BSAC_decoder_dec(h, &in, &out) == KQ_BSAC_OK;
    }
    KQ_BSAC_decoder_close(h);
    g_recording = nullptr;
    if (!ok || calls.empty()) return nullptr;
    return &cache.emplace(stream, std::move(calls)).first->second;
}

void BM_WalkReplay(benchmark::State &state, const char *stream, int32_t cpu_level) {
    const std::vector<RecordedCall> *calls = recorded(stream);
    if (!calls) {
        state.SkipWithError("the frozen stream could not be decoded");
        return;
    }
    BsacKernels kernels;
    bsac_kernels_init(&kernels, cpu_level == kCpuBaseline ? kCpuBaseline : detect_cpu_level());
    auto st = std::make_unique<BsacState>();
    auto side = std::make_unique<SideInfo>();
    FrameHeader header;
    std::vector<int32_t> spectrum[kMaxChannels] = {std::vector<int32_t>(kFrameLen),
                                                   std::vector<int32_t>(kFrameLen)};
    int64_t mismatches = 0;
    for (auto _ : state) {
        std::chrono::duration<double> timed{0};
        for (const RecordedCall &c : *calls) {
            header = c.header;
            *st = *c.state;
            *side = *c.side;
            LayerFrame f = c.frame;
            f.h = &header;
            f.st = st.get();
            f.layers = st->layers;
            f.side = side.get();
            for (int ch = 0; ch < f.channels; ++ch) {
                std::memcpy(spectrum[ch].data(), c.spectrum_in[ch].data(),
                            kFrameLen * sizeof(int32_t));
                f.spectrum[ch] = spectrum[ch].data();
            }
            BitReader r = c.reader;
            r.data = c.bits.data();
            const auto t0 = std::chrono::steady_clock::now();
            kernels.decode_layers(f, r);
            const auto t1 = std::chrono::steady_clock::now();
            timed += t1 - t0;
            for (int ch = 0; ch < f.channels; ++ch)
                mismatches += spectrum[ch] != c.spectrum_out[ch];
            mismatches += std::memcmp(&st->arith, &c.arith_out, sizeof c.arith_out) != 0;
        }
        state.SetIterationTime(timed.count());
    }
    if (mismatches) {
        state.SkipWithError("a replayed frame differs from its recording");
        return;
    }
    state.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(calls->size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const bool registered = [] {
    for (const char *stream : {"stereo48_64", "stereo48_64_sba", "stereo48_48_short", "mono16_24"})
        for (const int32_t level : {kCpuBaseline, kCpuX86_64_V3})
            benchmark::RegisterBenchmark(
                (std::string("BM_WalkReplay/") + stream + "/" + std::to_string(level)).c_str(),
                BM_WalkReplay, stream, level)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace
