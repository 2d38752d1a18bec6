// SPDX-License-Identifier: BSD-2-Clause
// Fuzz target: bytes as a T-DMB transport stream for the kqts reader. The
// first byte says how the rest is split when pushed (1 to 916 bytes at a
// time) and which stream is chosen once the streams are known (0: the first
// audio one); the rest is also read as an object-descriptor access unit, as
// an SL packet under an SLConfig taken from its head, and searched for a
// last time stamp; the units' times go through the time line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ts/kqts.h"
#include "ts/ts_demux.h"

using namespace kqbsac::ts;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const size_t chunk = 1 + static_cast<size_t>(data[0] & 0x0F) * 61;
    const int wanted = (data[0] >> 4) - 1;
    ++data;
    --size;

    TsDemux d;
    std::vector<int64_t> times;  // of the units, for the time line
    for (size_t at = 0; at < size; at += chunk) {
        ts_push(d, data + at, std::min(chunk, size - at));
        if (d.selected < 0 && ts_streams_known(d)) {
            int s = wanted;
            if (s < 0 || static_cast<size_t>(s) >= d.streams.size()) {
                s = -1;
                for (size_t i = 0; i < d.streams.size() && s < 0; ++i)
                    if (d.streams[i].have_es && d.streams[i].es.stream_type == 0x05)
                        s = static_cast<int>(i);
            }
            if (s >= 0) ts_select(d, s);
        }
        for (const TsUnit &u : d.units) {
            if (u.data.size() > (1u << 20)) __builtin_trap();
            times.push_back(u.pts == kNoPts ? KQTS_NO_TIME : u.pts);
        }
        d.units.clear();
    }
    ts_finish(d);
    if (d.problems > 0 && d.first_problem.empty()) __builtin_trap();
    for (const TsUnit &u : d.units) times.push_back(u.pts == kNoPts ? KQTS_NO_TIME : u.pts);

    // The units' times on a time line at 48 kHz, each unit one frame (or
    // as many as the input's first byte says).
    KqTsTimeline line;
    kqts_timeline_init(&line, 1024, int64_t{30} * 48000);
    for (size_t i = 0; i < times.size(); ++i) {
        KqTsPlace place;
        const int64_t next = i + 1 < times.size() ? times[i + 1] : KQTS_NO_TIME;
        kqts_timeline_place(&line, kqts_90k_to_samples(times[i], 48000),
                            kqts_90k_to_samples(next, 48000), 1 + (data[-1] >> 6), 0, &place);
        if (place.gap_frames < 0 || place.frames < 1) __builtin_trap();
    }

    std::vector<EsInfo> es;
    parse_od_unit(data, size, es);
    SlConfig cfg;
    if (parse_sl_config(data, std::min<size_t>(size, 16), cfg)) {
        SlHeader h;
        for (bool start : {true, false})
            if (parse_sl_header(cfg, data, size, h, start) && h.size > size) __builtin_trap();
    }
    ts_last_pts(data, size, 0x0110, cfg);
    return 0;
}
