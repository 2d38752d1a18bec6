// SPDX-License-Identifier: BSD-2-Clause
// Speed of the spectral tools on one long frame: inverse quantisation, the
// TNS filter at the highest order, and noise substitution of every band.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "common/cpu_level.h"
#include "common/frame_header.h"
#include "common/side_info.h"
#include "frame/tns_filter.h"
#include "spectral/dequantize.h"
#include "spectral/noise_substitution.h"
#include "tables/band_tables.h"

namespace {

using namespace kqbsac;

struct Frame {
    BandTables bands;
    FrameHeader h;
    SideInfo side;
    int32_t quant[2][1024];
    int32_t spec[2][1024];
    Frame() {
        build_band_tables(44100, 1024, &bands);
        h.window_sequence = ONLY_LONG_SEQUENCE;
        h.max_sfb = bands.num_swb_long;
        h.channels = 2;
        uint32_t s = 1;
        for (int ch = 0; ch < 2; ++ch) {
            for (int p = 0; p < 1024; ++p) {
                s = s * 1664525u + 1013904223u;
                // Mostly small magnitudes, one in eight on the polynomial path.
                const int32_t mag = (s >> 29) == 0 ? static_cast<int32_t>((s >> 8) & 2047)
                                                   : static_cast<int32_t>((s >> 8) & 15);
                quant[ch][p] = (s & 1) ? -mag : mag;
            }
        }
        for (int b = 0; b < 136; ++b) {
            side.scalefactor[0][b] = side.scalefactor[1][b] = 90 + b % 23;
            side.noise_flag[0][b] = side.noise_flag[1][b] = 1;
        }
    }
};

void BM_DequantizeChannel(benchmark::State &state) {
    Frame f;
    DequantizeKernels k;
    dequantize_kernels_init(&k, static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        for (int p = 0; p < 1024; ++p) f.spec[0][p] = f.quant[0][p];
        dequantize_channel(k, f.h, f.side.scalefactor[0], f.spec[0], f.side.intensity_mode, f.bands,
                           0);
        benchmark::DoNotOptimize(f.spec[0][17]);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_DequantizeChannel)->Arg(kCpuBaseline)->Arg(kCpuX86_64_V3);

void BM_TnsOrder12(benchmark::State &state) {
    Frame f;
    TnsChannelData tns;
    tns.num_windows = 1;
    tns.windows[0].n_filt = 1;
    tns.windows[0].coef_bits = 4;
    TnsFilter &filt = tns.windows[0].filters[0];
    filt.start_band = 0;
    filt.end_band = f.bands.num_swb_long;
    filt.order = 12;
    const int16_t idx[12] = {3, -2, 1, -1, 2, 0, -1, 1, -2, 1, 0, 1};
    for (int i = 0; i < 12; ++i) filt.coef[i] = idx[i];
    for (auto _ : state) {
        // The largest magnitude, 2047, becomes 2047 * 256 = 524032, which fits int32_t.
        for (int p = 0; p < 1024; ++p) f.spec[0][p] = f.quant[0][p] << 8;
        apply_tns(ONLY_LONG_SEQUENCE, f.h.max_sfb, f.spec[0], tns, f.bands);
        benchmark::DoNotOptimize(f.spec[0][17]);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_TnsOrder12);

void BM_NoiseSubstitutionAllBands(benchmark::State &state) {
    Frame f;
    // Frame sets the noise flags for every benchmark, but only this one sets the header switch.
    f.h.pns_data_present = 1;
    for (auto _ : state) {
        apply_noise_substitution(f.h, f.spec, f.side, f.bands);
        benchmark::DoNotOptimize(f.spec[1][17]);
    }
    // 2048 counts both channels of 1024 coefficients; the other two benchmarks process channel 0
    // only.
    state.SetItemsProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_NoiseSubstitutionAllBands);

}  // namespace
