// SPDX-License-Identifier: BSD-2-Clause
// Speed of bsacdec's T-DMB transport-stream reader on a minute of 48 kHz
// audio at 96 kbit/s muxed by the TS writer, in the plain form and with a
// video stream beside (whose PES the reader skips); bytes/s is the input
// read, realtime seconds of audio delivered per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "ts/ts_demux.h"
#include "writer/ts_writer.h"

namespace {

using namespace kqbsac;

const std::vector<uint8_t> &minute_ts(bool video) {
    static const std::vector<std::vector<uint8_t>> units = [] {
        std::vector<std::vector<uint8_t>> u(2813);  // 60 s of 1024-sample frames
        for (size_t i = 0; i < u.size(); ++i) u[i].assign(256, static_cast<uint8_t>(i));
        return u;
    }();
    static const std::vector<uint8_t> plain =
        writer::make_tdmb_ts({0xB1, 0x90, 0x00}, units, 48000);
    static const std::vector<uint8_t> with_video = [] {
        writer::TsOptions o;
        o.video = true;
        return writer::make_tdmb_ts({0xB1, 0x90, 0x00}, units, 48000, o);
    }();
    return video ? with_video : plain;
}

void BM_TsRead(benchmark::State &state) {
    const std::vector<uint8_t> &ts = minute_ts(state.range(0) != 0);
    size_t units = 0;
    for (auto _ : state) {
        ts::TsDemux d;
        for (size_t at = 0; at < ts.size(); at += 65536) {
            ts::ts_push(d, ts.data() + at, std::min<size_t>(65536, ts.size() - at));
            if (d.selected < 0 && ts::ts_streams_known(d))
                ts::ts_select(d, static_cast<int>(d.streams.size()) - 1);
            units += d.units.size();
            d.units.clear();
        }
        ts::ts_finish(d);
    }
    if (units != 2813 * static_cast<size_t>(state.iterations())) state.SkipWithError("units lost");
    state.SetBytesProcessed(static_cast<int64_t>(ts.size()) * state.iterations());
    state.counters["realtime"] = benchmark::Counter(60.0 * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TsRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
