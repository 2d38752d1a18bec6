// SPDX-License-Identifier: BSD-2-Clause
// The C interface of kqts.h over the reader of ts_demux.h: the handle owns
// a TsDemux and the unit last handed out (whose bytes stay valid until the
// next call).
#include "ts/kqts.h"

#include <new>

#include "ts/ts_demux.h"

// Gives C callers a flat view of the C++ reader. Pushed bytes turn into units queued in the demux,
// following a stream releases the packets kept for it, and kqts_next_unit lends out one queued
// unit at a time. Pointers handed out borrow from the handle and end with kqts_free.
struct KqTs {
    kqbsac::ts::TsDemux demux;
    kqbsac::ts::TsUnit current;
};

namespace {

// Maps bit by bit, so internal flags such as kUnitAfterBreak, which emit() leaves in a unit, do
// not reach the caller.
uint32_t unit_flags(uint32_t flags) {
    using namespace kqbsac::ts;
    return ((flags & kUnitDiscontinuity) ? KQTS_UNIT_DISCONTINUITY : 0u) |
           ((flags & kUnitAfterLoss) ? KQTS_UNIT_AFTER_LOSS : 0u) |
           ((flags & kUnitRandomAccess) ? KQTS_UNIT_RANDOM_ACCESS : 0u);
}

}  // namespace

extern "C" {

// Null when the handle cannot be allocated; the other calls dereference it unchecked.
KqTs *kqts_new(void) { return new (std::nothrow) KqTs; }

void kqts_free(KqTs *ts) { delete ts; }

void kqts_push(KqTs *ts, const uint8_t *data, size_t size) {
    kqbsac::ts::ts_push(ts->demux, data, size);
}

// Finishing can queue last units, so drain kqts_next_unit again afterwards.
void kqts_finish(KqTs *ts) { kqbsac::ts::ts_finish(ts->demux); }

int kqts_has_iod(const KqTs *ts) { return ts->demux.has_iod ? 1 : 0; }

// Also 1 with a PMT still missing, once two more PATs have followed the first PMT.
int kqts_tables_known(const KqTs *ts) { return ts->demux.have_pmts ? 1 : 0; }

int kqts_streams_known(const KqTs *ts) { return kqbsac::ts::ts_streams_known(ts->demux) ? 1 : 0; }

int32_t kqts_stream_count(const KqTs *ts) { return static_cast<int32_t>(ts->demux.streams.size()); }

int kqts_stream_info(const KqTs *ts, int32_t index, KqTsStreamInfo *info) {
    if (index < 0 || static_cast<size_t>(index) >= ts->demux.streams.size()) return -1;
    const kqbsac::ts::TsStream &s = ts->demux.streams[static_cast<size_t>(index)];
    *info = KqTsStreamInfo{};
    info->pid = s.pid;
    info->program = s.program;
    info->pmt_stream_type = s.stream_type;
    // After a PMT changes the ES_ID, s.es still holds the old description while have_es is false,
    // hence the test on each field.
    info->described = s.have_es ? 1 : 0;
    info->object_type = s.have_es ? s.es.object_type : 0;
    info->stream_type = s.have_es ? s.es.stream_type : 0;
    info->es_id = s.es_id;
    info->config = s.have_es && !s.es.config.empty() ? s.es.config.data() : nullptr;
    info->config_size = s.have_es ? s.es.config.size() : 0;
    return 0;
}

int kqts_follow(KqTs *ts, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= ts->demux.streams.size()) return -1;
    // Follow every wanted stream before pushing more: after the first follow, payload() discards
    // the others' PES.
    kqbsac::ts::ts_select(ts->demux, index);
    return 0;
}

int kqts_next_unit(KqTs *ts, KqTsUnit *unit) {
    auto &units = ts->demux.units;
    if (units.empty()) return 0;
    // Moved out before pop_front destroys the element; this also ends the previous unit's bytes.
    ts->current = std::move(units.front());
    units.pop_front();
    const kqbsac::ts::TsUnit &u = ts->current;
    *unit = KqTsUnit{};
    unit->stream = u.stream;
    unit->flags = unit_flags(u.flags);
    unit->data = u.data.data();
    unit->size = u.data.size();
    unit->pts = u.pts != kqbsac::ts::kNoPts ? u.pts : KQTS_NO_TIME;
    unit->dts = u.dts != kqbsac::ts::kNoPts ? u.dts : KQTS_NO_TIME;
    unit->lost_before = u.lost_before;
    return 1;
}

void kqts_damage(const KqTs *ts, KqTsDamage *damage) {
    damage->problems = ts->demux.problems;
    damage->lost_units = ts->demux.lost_units;
    damage->splices = ts->demux.splices;
    damage->first_problem = ts->demux.first_problem.c_str();
}

// Excludes a partial packet held in carry: once synced at 188, pushing 200 bytes adds 188.
uint64_t kqts_offset(const KqTs *ts) { return ts->demux.offset; }

int kqts_probe(const uint8_t *data, size_t size, size_t *offset, size_t *packet_size) {
    size_t o = 0, s = 0;
    if (!kqbsac::ts::ts_probe(data, size, o, s)) return 0;
    *offset = o;
    *packet_size = s;
    return 1;
}

}  // extern "C"
