// SPDX-License-Identifier: BSD-2-Clause
// Layered decoding of one frame (header parse, layer layout, side
// information, bit-sliced spectra) on the first frame of each conformance
// stream, decoded again and again with one state, as a stream would be,
// with the baseline kernels (/0) and those of x86-64-v3 processors (/1, the
// baseline again on other processors).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bsac/layered_decoder.h"
#include "common/cpu_level.h"
#include "frame/decoder_state.h"
#include "frame/frame_header_parser.h"

namespace {

using namespace kqbsac;

// The name is both a directory under KQ_VECTOR_DIR and the benchmark's suffix. The rate and
// channels must match the stream, since the decoder state is set up from them and not from the
// file.
struct Stream {
    const char *name;
    int32_t rate;
    int32_t channels;
};

constexpr Stream kStreams[] = {
    {"mono48_long_sine", 48000, 1},   {"stereo44_ms", 44100, 2},
    {"stereo32_intensity", 32000, 2}, {"mono22_short_grouped", 22050, 1},
    {"stereo16_sba1", 16000, 2},
};

void BM_DecodeLayers(benchmark::State &state, Stream stream, int32_t cpu_level) {
    const std::string path = std::string(KQ_VECTOR_DIR) + "/" + stream.name + "/stream.bsac";
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    if (data.size() < 2) {
        state.SkipWithError("conformance stream not found");
        return;
    }
    const std::size_t len = std::min<std::size_t>(
        data.size(), (static_cast<std::size_t>(data[0]) << 3) | (data[1] >> 5));

    auto s = std::make_unique<DecoderState>();
    build_band_tables(stream.rate, 1024, &s->bands);
    reset_header_stream_state(&s->header, s->bands.sf_index, stream.rate, stream.channels, 1024);
    build_layer_budget(stream.rate, stream.channels, 1024, s->bsac.layers);
    const int32_t level = cpu_level == kCpuBaseline ? kCpuBaseline : detect_cpu_level();
    kernels_init(&s->kernels, level);
    for (auto _ : state) {
        BitReader r;
        bit_reader_init(&r, data.data(), len);
        bool failed = parse_frame_header(&s->header, &s->side, s->tns, s->bands, r) != Status::kOk;
        failed |= decode_bsac_layers(s->kernels.bsac, s->header.top_layer + 16, &s->header,
                                     &s->side, &s->bsac, s->bands, s->spectrum, r) != Status::kOk;
        if (failed) {
            state.SkipWithError("frame failed to decode");
            return;
        }
        benchmark::DoNotOptimize(s->spectrum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * len));
}

const bool registered = [] {
    for (const Stream &s : kStreams)
        for (const int32_t level : {kCpuBaseline, kCpuX86_64_V3})
            benchmark::RegisterBenchmark(
                (std::string("BM_DecodeLayers/") + s.name + "/" + std::to_string(level)).c_str(),
                BM_DecodeLayers, s, level);
    return true;
}();

}  // namespace
