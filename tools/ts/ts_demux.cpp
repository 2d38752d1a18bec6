// SPDX-License-Identifier: BSD-2-Clause
// The T-DMB transport-stream reader of ts_demux.h: transport packets,
// sections, the 14496-1 descriptors, PES and SL packets, access units.
#include "ts/ts_demux.h"

#include <algorithm>

namespace kqbsac::ts {
namespace {

constexpr size_t kMaxUnit = 1u << 20;       // larger joined units are damage (video: big pictures)
constexpr size_t kMaxPending = 16u << 20;   // SL packets kept before the choice
constexpr size_t kMaxSection = 4096;        // 14496 sections reach 4093 + 3
constexpr size_t kMaxPes = kMaxUnit + 184;  // unbounded (video) PES end by the next
constexpr size_t kMaxEarly = 8u << 20;      // packets kept before the tables
constexpr size_t kProbeReach = 64 * 1024;   // bytes searched for the first packet
constexpr size_t kMaxStreams = 1024;        // streams the PMTs may list in all
constexpr size_t kMaxDescribed = 1024;      // ES_Descriptors kept from the IODs, and from ODs

struct Bits {
    const uint8_t *p;
    size_t size;    // bytes
    size_t at = 0;  // bits read
    bool ok = true;
    uint64_t get(int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (at >= size * 8) {
                ok = false;
                return 0;
            }
            v = v << 1 | ((p[at >> 3] >> (7 - (at & 7))) & 1);
            ++at;
        }
        return v;
    }
};

// A 14496-1 descriptor's tag and body within [data, data + size).
struct Descr {
    uint8_t tag = 0;
    const uint8_t *body = nullptr;
    size_t size = 0;
    size_t total = 0;  // header and body
};

bool read_descr(const uint8_t *data, size_t size, Descr &d) {
    if (size < 2) return false;
    d.tag = data[0];
    size_t n = 0, at = 1;
    for (int i = 0; i < 4; ++i) {
        if (at >= size) return false;
        const uint8_t b = data[at++];
        n = n << 7 | (b & 0x7F);
        if ((b & 0x80) == 0) break;
        if (i == 3) return false;
    }
    if (n > size - at) return false;
    d.body = data + at;
    d.size = n;
    d.total = at + n;
    return true;
}

void note(TsDemux &d, const std::string &what) {
    if (d.problems++ == 0) d.first_problem = what + " (at byte " + std::to_string(d.offset) + ")";
}

// The ES_Descriptors among the descriptors from byte `at` of an
// (Initial)ObjectDescriptor's body, added to out only when all of them fit.
bool es_descriptors(const uint8_t *data, size_t size, size_t at, std::vector<EsInfo> &out) {
    std::vector<EsInfo> found;
    while (at < size) {
        Descr d;
        if (!read_descr(data + at, size - at, d)) return false;
        if (d.tag == 0x03) {
            EsInfo es;
            if (!parse_es_descriptor(d.body, d.size, es)) return false;
            found.push_back(std::move(es));
        }
        at += d.total;
    }
    out.insert(out.end(), found.begin(), found.end());
    return true;
}

bool od_body(const uint8_t *data, size_t size, std::vector<EsInfo> &out) {
    if (size < 2) return false;
    if (data[1] & 0x20) return true;  // URL: the descriptors are elsewhere
    return es_descriptors(data, size, 2, out);
}

// An ObjectDescriptorUpdate's body: ObjectDescriptors only.
bool od_update_body(const uint8_t *data, size_t size, std::vector<EsInfo> &out) {
    std::vector<EsInfo> found;
    for (size_t at = 0; at < size;) {
        Descr d;
        if (!read_descr(data + at, size - at, d)) return false;
        if (d.tag != 0x01 && d.tag != 0x11) return false;
        if (!od_body(d.body, d.size, found)) return false;
        at += d.total;
    }
    out.insert(out.end(), found.begin(), found.end());
    return true;
}

// The 33-bit time stamp of five PES header bytes, -1 when its marker bits
// are not set.
int64_t pes_time(const uint8_t *p) {
    if ((p[0] & 1) == 0 || (p[2] & 1) == 0 || (p[4] & 1) == 0) return -1;
    return static_cast<int64_t>(p[0] & 0x0E) << 29 | static_cast<int64_t>(p[1]) << 22 |
           static_cast<int64_t>(p[2] & 0xFE) << 14 | static_cast<int64_t>(p[3]) << 7 |
           static_cast<int64_t>(p[4]) >> 1;
}

// PTS and DTS of a PES header of n bytes (-1 where absent).
void pes_times(const uint8_t *p, size_t n, int64_t &pts, int64_t &dts) {
    pts = dts = -1;
    if (n < 9) return;
    const int flags = p[7] >> 6;
    if ((flags & 2) && p[8] >= 5 && n >= 14) pts = pes_time(p + 9);
    if (flags == 3 && p[8] >= 10 && n >= 19) dts = pes_time(p + 14);
}

constexpr int64_t kPtsWrap = int64_t{1} << 33;

// Distance of two unwrapped times (each within a few turns of 2^33).
int64_t distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }
constexpr int64_t kSpliceJump = 30 * 90000;
constexpr int64_t kFarTime = int64_t{1}
                             << 30;  // 3.3 hours  // a time stamp this far ahead starts anew

// The time nearest to the last one that is t modulo 2^33: 33-bit time
// stamps wrap every 26.5 hours. t: as sent (-1 none); last: kNoPts before
// the first.
int64_t unwrap(int64_t t, int64_t last) {
    if (t < 0) return kNoPts;
    if (last == kNoPts) return t;
    const int64_t turn = last >= 0 ? last / kPtsWrap : -((-last + kPtsWrap - 1) / kPtsWrap);
    int64_t best = turn * kPtsWrap + t;
    for (const int64_t c : {best - kPtsWrap, best + kPtsWrap})
        if (distance(c, last) < distance(best, last)) best = c;
    return best;
}

void resolve(TsDemux &d) {
    for (TsStream &s : d.streams) {
        if (s.have_es || s.es_id < 0) continue;
        for (const std::vector<EsInfo> *list : {&d.iod_es, &d.od_es}) {
            for (const EsInfo &e : *list) {
                if (e.es_id != s.es_id) continue;
                s.es = e;
                s.have_es = true;
                break;
            }
            if (s.have_es) break;
        }
    }
}

void emit(TsDemux &d, int stream) {
    TsFollow &f = d.follow[static_cast<size_t>(stream)];
    TsUnit u;
    u.data = std::move(f.au);
    u.stream = stream;
    u.pts = unwrap(f.au_pts, f.last_pts);
    u.dts = unwrap(f.au_dts, u.pts != kNoPts ? u.pts : f.last_pts);
    if (f.au_flags & kUnitAfterBreak) {
        // The counter broke with nothing open: a time that goes back, or
        // far ahead, is a second recording joined on (a new time line);
        // one that goes on is damage, whole PES lost or counters wrong.
        const bool joined = u.pts != kNoPts && f.last_pts != kNoPts &&
                            (u.pts < f.last_pts || u.pts - f.last_pts > kSpliceJump);
        if (joined) {
            ++d.splices;
            u.flags |= kUnitDiscontinuity;
        } else {
            note(d, "the continuity counter of PID " +
                        hex_pid(d.streams[static_cast<size_t>(stream)].pid) +
                        " jumps: packets are missing");
            // Whole units missing, by the time between units.
            if (u.pts != kNoPts && f.last_pts != kNoPts && u.pts > f.last_pts && f.step > 0) {
                const int64_t missing = (u.pts - f.last_pts + f.step / 2) / f.step - 1;
                if (missing > 0) {
                    d.lost_units += static_cast<uint64_t>(missing);
                    u.lost_before += static_cast<uint32_t>(std::min<int64_t>(missing, 1 << 20));
                    u.flags |= kUnitAfterLoss;
                }
            }
        }
    }
    if (u.pts != kNoPts && f.last_pts != kNoPts && u.pts > f.last_pts &&
        u.pts - f.last_pts < 90000 && u.lost_before == 0)
        f.step = u.pts - f.last_pts;
    // A time far from the reference (a damaged stamp, most often) moves it
    // only when the next one agrees, so that one bad stamp cannot unwrap
    // the good ones after it into another 26.5-hour turn.
    if (u.pts != kNoPts) {
        const bool near = f.last_pts == kNoPts ||
                          (u.pts > f.last_pts ? u.pts - f.last_pts : f.last_pts - u.pts) < kFarTime;
        const bool agrees = f.far_pts != kNoPts &&
                            (u.pts > f.far_pts ? u.pts - f.far_pts : f.far_pts - u.pts) < kFarTime;
        if (near || agrees) {
            f.last_pts = u.pts;
            f.far_pts = kNoPts;
        } else {
            f.far_pts = u.pts;
        }
    }
    u.flags |= f.au_flags | (f.lost > 0 ? kUnitAfterLoss : 0);
    u.lost_before += f.lost;
    f.lost = 0;
    d.units.push_back(std::move(u));
    f.au.clear();
    f.au_open = false;
}

// Counts one unit of a followed stream as lost.
// Whether a stream's losses count: it is followed, or its packets are kept
// until the caller chooses (then they count once it is followed).
bool counted(const TsDemux &d, int stream) {
    return stream >= 0 && static_cast<size_t>(stream) < d.follow.size() &&
           (d.follow[static_cast<size_t>(stream)].on || d.selected < 0);
}

// Counts one unit of a stream as lost.
void lose(TsDemux &d, int stream) {
    if (!counted(d, stream)) return;
    TsFollow &f = d.follow[static_cast<size_t>(stream)];
    ++f.lost;
    if (f.on) ++d.lost_units;
}

void drop_unit(TsDemux &d, int stream) {
    TsFollow &f = d.follow[static_cast<size_t>(stream)];
    if (!f.au_open) return;
    f.au.clear();
    f.au_open = false;
    lose(d, stream);
}

bool followed(const TsDemux &d, int stream) {
    return stream >= 0 && static_cast<size_t>(stream) < d.follow.size() &&
           d.follow[static_cast<size_t>(stream)].on;
}

// Where a packet lost on a followed stream's PID leaves its units: the one
// being joined is gone, or (none open) one that the packet started.
void lose_open_or_next(TsDemux &d, int stream) {
    if (!counted(d, stream)) return;
    if (d.follow[static_cast<size_t>(stream)].au_open)
        drop_unit(d, stream);
    else
        lose(d, stream);
}

// One SL packet of a followed stream.
void sl_packet(TsDemux &d, int stream, const uint8_t *p, size_t n, int64_t pts, int64_t dts,
               uint32_t flags) {
    const EsInfo &es = d.streams[static_cast<size_t>(stream)].es;
    TsFollow &f = d.follow[static_cast<size_t>(stream)];
    const SlConfig &cfg = es.sl;
    f.flags |= flags;
    SlHeader h;
    if (!parse_sl_header(cfg, p, n, h, cfg.use_end ? f.prev_end : true)) {
        note(d, "an SL packet header is longer than its packet");
        drop_unit(d, stream);
        lose(d, stream);
        return;
    }
    if (h.no_payload) return;
    const bool start = cfg.use_start ? h.start : (cfg.use_end ? f.prev_end : true);
    const bool end = cfg.use_end ? h.end : !cfg.use_start;
    if (cfg.use_end) f.prev_end = h.end;
    if (start) {
        if (f.au_open) {
            if (cfg.use_end) {
                note(d, "an access unit lacks its last SL packet");
                drop_unit(d, stream);
            } else {
                emit(d, stream);
            }
        }
        f.au.clear();
        f.au_open = true;
        f.au_pts = pts;
        f.au_dts = dts;
        if (f.au_pts < 0 && h.has_cts) f.au_pts = ts_to_90k(h.cts, cfg.timestamp_resolution);
        if (f.au_dts < 0 && h.has_dts) f.au_dts = ts_to_90k(h.dts, cfg.timestamp_resolution);
        f.au_flags = f.flags | (h.rap ? kUnitRandomAccess : 0);
        f.flags = 0;
    } else if (!f.au_open) {
        note(d, "an SL packet continues an access unit whose start was lost");
        return;
    }
    f.au.insert(f.au.end(), p + h.size, p + n);
    if (f.au.size() > kMaxUnit) {
        note(d, "an access unit grows past " + std::to_string(kMaxUnit) + " bytes");
        drop_unit(d, stream);
        return;
    }
    if (end) emit(d, stream);
}

// A whole PES packet of an SL stream; `over` is set when its packets held
// more bytes than its PES_packet_length (a length that does not fit).
void pes_done(TsDemux &d, TsDemux::Pid &pid, bool over = false) {
    std::vector<uint8_t> &b = pid.buf;
    pid.open = false;
    const uint32_t flags = pid.discontinuity ? kUnitDiscontinuity : 0;
    const uint32_t broken = pid.broken ? kUnitAfterBreak : 0;
    pid.discontinuity = pid.broken = false;
    const size_t length = b.size() >= 6 ? static_cast<size_t>(b[4]) << 8 | b[5] : 0;
    const std::string name = hex_pid(d.streams[static_cast<size_t>(pid.stream)].pid);
    if (b.size() < 9 || b[0] != 0 || b[1] != 0 || b[2] != 1 || (b[6] & 0xC0) != 0x80 ||
        9u + b[8] > b.size() || (length != 0 && 3u + b[8] > length)) {
        note(d, "a PES packet of PID " + name + " has a broken header");
        lose(d, pid.stream);
        return;
    }
    if (over) {
        note(d, "a PES packet of PID " + name + " is longer than it says");
        lose(d, pid.stream);
        return;
    }
    const size_t end = length == 0 ? b.size() : std::min(b.size(), 6 + length);
    const size_t begin = 9u + b[8];
    int64_t pts, dts;
    pes_times(b.data(), begin, pts, dts);
    if (d.selected >= 0) {
        if (followed(d, pid.stream))
            sl_packet(d, pid.stream, b.data() + begin, end - begin, pts, dts, flags | broken);
        return;
    }
    if (d.pending_full) return;
    d.pending.push_back(TsDemux::Pending{pid.stream,
                                         {b.begin() + static_cast<std::ptrdiff_t>(begin),
                                          b.begin() + static_cast<std::ptrdiff_t>(end)},
                                         pts,
                                         dts,
                                         flags | broken});
    d.pending_bytes += end - begin;
    if (d.pending_bytes > kMaxPending) {
        d.pending_full = true;
        note(d, "more than " + std::to_string(kMaxPending >> 20) +
                    " MB of SL packets came before their object descriptors");
    }
}

bool descriptors_fit(const uint8_t *p, size_t n) {
    for (size_t at = 0; at < n;) {
        if (n - at < 2 || p[at + 1] > n - at - 2) return false;
        at += 2u + p[at + 1];
    }
    return true;
}

void add_pid(TsDemux &d, int index) {
    const TsStream &st = d.streams[static_cast<size_t>(index)];
    if (st.stream_type != 0x12 && st.stream_type != 0x13) return;
    auto it = d.pids.find(st.pid);
    if (it != d.pids.end() && it->second.stream != index) return;  // a table PID reused: leave it
    if (it != d.pids.end()) return;
    TsDemux::Pid pid;
    pid.kind = st.stream_type == 0x12 ? TsDemux::Pid::pes : TsDemux::Pid::sections;
    pid.stream = index;
    d.pids[st.pid] = std::move(pid);
}

// The streams of a program's PMT become entries of d.streams. A stream
// the program listed before keeps its entry: the same ES_ID, else the same
// PID, else (a new recording joined on, whose PMT moves the stream to other
// PID and ES_ID) the same place among the streams of the same type; it
// moves to its new PID (and ES_ID). Others are appended.
void publish(TsDemux &d, TsDemux::Program &prog, std::vector<TsStream> &streams) {
    std::vector<int> indices(streams.size(), -1);
    std::vector<bool> taken(prog.streams.size(), false);
    auto match = [&](auto &&same) {
        for (size_t n = 0; n < streams.size(); ++n) {
            for (size_t o = 0; o < prog.streams.size() && indices[n] < 0; ++o) {
                if (taken[o] ||
                    !same(streams[n], d.streams[static_cast<size_t>(prog.streams[o])], n, o))
                    continue;
                indices[n] = prog.streams[o];
                taken[o] = true;
            }
        }
    };
    match([](const TsStream &a, const TsStream &b, size_t, size_t) {
        return a.es_id >= 0 && a.es_id == b.es_id;
    });
    match([](const TsStream &a, const TsStream &b, size_t, size_t) { return a.pid == b.pid; });
    match([](const TsStream &a, const TsStream &b, size_t n, size_t o) {
        return n == o && a.stream_type == b.stream_type;
    });
    bool full = false;
    for (size_t n = 0; n < streams.size(); ++n) {
        TsStream &st = streams[n];
        int index = indices[n];
        if (index < 0 && d.streams.size() >= kMaxStreams) {
            // PMTs that change again and again to new streams would
            // otherwise grow the list (and the time each PMT takes) without
            // end.
            full = true;
            continue;
        }
        if (index < 0) {
            index = static_cast<int>(d.streams.size());
            st.program = prog.number;
            d.streams.push_back(st);
            d.follow.emplace_back();
        } else {
            TsStream &o = d.streams[static_cast<size_t>(index)];
            if (o.pid != st.pid) {
                auto it = d.pids.find(o.pid);
                if (it != d.pids.end() && it->second.stream == index) d.pids.erase(it);
                o.pid = st.pid;
            }
            if (o.es_id != st.es_id) {
                // Described anew by the ES_Descriptor of its new ES_ID (the
                // old one serves until that comes).
                o.es_id = st.es_id;
                o.have_es = false;
            }
            o.stream_type = st.stream_type;
        }
        indices[n] = index;
        add_pid(d, index);
    }
    if (full)
        note(d, "the PMTs list more than " + std::to_string(kMaxStreams) +
                    " streams: the streams past them are left out");
    indices.erase(std::remove(indices.begin(), indices.end(), -1), indices.end());
    prog.streams = std::move(indices);
}

void packet(TsDemux &d, const uint8_t *p);
void tables_ready(TsDemux &d);

// Adds the ES_Descriptors of found whose ES_IDs list lacks to list, while
// there is room (a stream that describes ES_IDs without end would otherwise
// make every descriptor that comes a search through all of them); those of
// ES_IDs it holds replace them when `update` is set.
void keep_described(TsDemux &d, std::vector<EsInfo> &list, std::vector<EsInfo> &found,
                    bool update) {
    bool full = false;
    for (EsInfo &e : found) {
        bool known = false;
        for (EsInfo &o : list)
            if (o.es_id == e.es_id) {
                if (update) o = e;
                known = true;
            }
        if (known) continue;
        if (list.size() < kMaxDescribed)
            list.push_back(std::move(e));
        else
            full = true;
    }
    if (full)
        note(d, "more than " + std::to_string(kMaxDescribed) +
                    " ES_IDs are described: the ES_Descriptors past them are left out");
}

void handle_pmt(TsDemux &d, TsDemux::Program &prog, const uint8_t *s, size_t n) {
    // n: without the CRC.
    // A PMT that changes (a new version, or another recording joined on
    // with the same version number) is read again.
    const int version = (s[5] >> 1) & 0x1F;
    const uint32_t crc =
        static_cast<uint32_t>(s[n]) << 24 | s[n + 1] << 16 | s[n + 2] << 8 | s[n + 3];
    if (prog.have_pmt && version == prog.version && crc == prog.crc) return;
    const size_t info = (static_cast<size_t>(s[10] & 0x0F) << 8) | s[11];
    if (12 + info > n || !descriptors_fit(s + 12, info)) {
        note(d, "the PMT of program " + std::to_string(prog.number) + " lies about its lengths");
        return;
    }
    std::vector<EsInfo> iod;
    bool has_iod = false;
    for (size_t at = 12; at < 12 + info; at += 2u + s[at + 1]) {
        if (s[at] != 0x1D || s[at + 1] < 2) continue;
        Descr od;
        if (!read_descr(s + at + 4, s[at + 1] - 2u, od) || (od.tag != 0x02 && od.tag != 0x10) ||
            !parse_iod(od.body, od.size, iod)) {
            note(d, "the IOD_descriptor of program " + std::to_string(prog.number) +
                        " lies about its lengths");
            iod.clear();
            continue;
        }
        has_iod = true;
    }
    std::vector<TsStream> streams;
    for (size_t at = 12 + info; at < n;) {
        if (n - at < 5) {
            note(d,
                 "the PMT of program " + std::to_string(prog.number) + " lies about its lengths");
            return;
        }
        TsStream st;
        st.stream_type = s[at];
        st.pid = static_cast<uint16_t>((s[at + 1] & 0x1F) << 8 | s[at + 2]);
        const size_t es_len = (static_cast<size_t>(s[at + 3] & 0x0F) << 8) | s[at + 4];
        if (at + 5 + es_len > n || !descriptors_fit(s + at + 5, es_len)) {
            note(d,
                 "the PMT of program " + std::to_string(prog.number) + " lies about its lengths");
            return;
        }
        for (size_t k = at + 5; k < at + 5 + es_len; k += 2u + s[k + 1])
            if (s[k] == 0x1E && s[k + 1] >= 2) st.es_id = s[k + 2] << 8 | s[k + 3];
        streams.push_back(std::move(st));
        at += 5 + es_len;
    }
    const bool first = !prog.have_pmt;
    prog.have_pmt = true;
    prog.version = version;
    prog.crc = crc;
    prog.staged = std::move(streams);
    d.has_iod = d.has_iod || has_iod;
    keep_described(d, d.iod_es, iod, true);
    if (d.have_pmts) {
        publish(d, prog, prog.staged);
        resolve(d);
        return;
    }
    if (first) d.first_pmt_pat = d.pat_count;
    bool all = true;
    for (const TsDemux::Program &p : d.programs) all = all && p.have_pmt;
    if (all) tables_ready(d);
}

// The PMTs are in (all of them, or those that came while the PAT was sent
// twice more): the streams, in the PAT's order, and the packets that came
// before them.
void tables_ready(TsDemux &d) {
    d.have_pmts = true;
    for (TsDemux::Program &p : d.programs)
        if (p.have_pmt) publish(d, p, p.staged);
    resolve(d);
    d.replay = true;  // after the packet being read
}

// The packets kept before the tables, read now that their PIDs are known.
void replay_early(TsDemux &d) {
    d.replay = false;
    std::vector<uint8_t> early = std::move(d.early);
    d.early.clear();
    for (size_t at = 0; at + kTsPacket <= early.size(); at += kTsPacket)
        packet(d, early.data() + at);
    if (d.early_dropped > 0)
        note(d, std::to_string(d.early_dropped) +
                    " transport packets before the first tables did not fit the reader's buffer");
}

void handle_section(TsDemux &d, TsDemux::Pid &pid, uint16_t pid_number, const uint8_t *s,
                    size_t n) {
    if (n < 12 || (s[1] & 0x80) == 0) {
        note(d, "a section on PID " + hex_pid(pid_number) + " is too short");
        return;
    }
    if (section_crc32(s, n) != 0) {
        note(d, "a section on PID " + hex_pid(pid_number) + " fails its CRC");
        return;
    }
    const size_t body_end = n - 4;
    if (pid.kind == TsDemux::Pid::pat) {
        if (s[0] != 0x00) return;
        ++d.pat_count;
        if (!d.have_pmts && d.first_pmt_pat > 0 && d.pat_count >= d.first_pmt_pat + 2) {
            // A program whose PMT does not come is not waited for.
            tables_ready(d);
        }
        if (d.have_pat) return;
        for (size_t at = 8; at + 4 <= body_end; at += 4) {
            const uint16_t number = static_cast<uint16_t>(s[at] << 8 | s[at + 1]);
            const uint16_t pmt = static_cast<uint16_t>((s[at + 2] & 0x1F) << 8 | s[at + 3]);
            if (number == 0 || d.pids.count(pmt) != 0) continue;  // the network PID, or a repeat
            TsDemux::Program p;
            p.number = number;
            p.pmt_pid = pmt;
            d.programs.push_back(p);
            TsDemux::Pid table;
            table.kind = TsDemux::Pid::pmt;
            d.pids[pmt] = table;
        }
        d.have_pat = true;
        return;
    }
    if (pid.kind == TsDemux::Pid::pmt) {
        if (s[0] != 0x02 || (s[5] & 1) == 0) return;  // not a PMT, or not yet valid
        const uint16_t number = static_cast<uint16_t>(s[3] << 8 | s[4]);
        for (TsDemux::Program &p : d.programs)
            if (p.pmt_pid == pid_number && p.number == number) handle_pmt(d, p, s, body_end);
        return;
    }
    if (s[0] != 0x05) return;  // scene description, or other tables
    const TsStream &st = d.streams[static_cast<size_t>(pid.stream)];
    SlConfig od_sl;  // null unless the IOD says otherwise
    for (const EsInfo &e : d.iod_es)
        if (st.es_id >= 0 && e.es_id == st.es_id) od_sl = e.sl;
    SlHeader h;
    if (!parse_sl_header(od_sl, s + 8, body_end - 8, h)) {
        note(d, "an object-descriptor section's SL header is longer than the section");
        return;
    }
    if (h.no_payload) return;
    std::vector<EsInfo> found;
    if (!parse_od_unit(s + 8 + h.size, body_end - 8 - h.size, found)) {
        note(d, "an object-descriptor section lies about its lengths");
        return;
    }
    keep_described(d, d.od_es, found, false);
    resolve(d);
}

void sections_data(TsDemux &d, TsDemux::Pid &pid, uint16_t pid_number) {
    std::vector<uint8_t> &b = pid.buf;
    size_t at = 0;
    while (b.size() - at >= 3) {
        if (b[at] == 0xFF) {  // stuffing to the end of the packet
            pid.open = false;
            break;
        }
        const size_t len = 3 + ((static_cast<size_t>(b[at + 1] & 0x0F) << 8) | b[at + 2]);
        if (len > kMaxSection) {
            note(d, "a section on PID " + hex_pid(pid_number) + " lies about its length");
            pid.open = false;
            break;
        }
        if (b.size() - at < len) break;
        handle_section(d, pid, pid_number, b.data() + at, len);
        at += len;
    }
    if (!pid.open)
        b.clear();
    else
        b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

bool pes_bounded(const TsDemux::Pid &pid) {
    return pid.buf.size() >= 6 && (pid.buf[4] | pid.buf[5]) != 0;
}

void payload(TsDemux &d, uint16_t pid_number, TsDemux::Pid &pid, bool unit_start, const uint8_t *p,
             size_t n) {
    if (pid.kind == TsDemux::Pid::pes) {
        // Once a stream is chosen, the PES of the streams not followed (the
        // video above all) are not joined at all.
        if (d.selected >= 0 && !followed(d, pid.stream)) return;
        if (unit_start) {
            if (pid.open) {
                // Unbounded PES packets end where the next begins.
                if (pes_bounded(pid)) {
                    note(d,
                         "a PES packet of PID " + hex_pid(pid_number) + " is shorter than it says");
                    lose_open_or_next(d, pid.stream);
                    pid.broken = false;
                } else {
                    pes_done(d, pid);
                }
            }
            pid.buf.assign(p, p + n);
            pid.open = true;
        } else if (pid.open) {
            pid.buf.insert(pid.buf.end(), p, p + n);
        } else {
            return;
        }
        if (pid.buf.size() >= 6) {
            const size_t length = static_cast<size_t>(pid.buf[4]) << 8 | pid.buf[5];
            if (length != 0 && pid.buf.size() >= 6 + length)
                pes_done(d, pid, pid.buf.size() > 6 + length);
        }
        if (pid.open && pid.buf.size() > kMaxPes) {
            pid.open = false;
            note(d, "a PES packet of PID " + hex_pid(pid_number) + " has no end");
        }
        return;
    }
    // Sections: a pointer_field leads a packet where a section starts.
    if (unit_start) {
        const size_t pointer = p[0];
        if (1 + pointer > n) {
            note(d, "a pointer_field on PID " + hex_pid(pid_number) + " points past its packet");
            pid.open = false;
            pid.buf.clear();
            return;
        }
        if (pid.open) {
            pid.buf.insert(pid.buf.end(), p + 1, p + 1 + pointer);
            sections_data(d, pid, pid_number);
        }
        pid.buf.assign(p + 1 + pointer, p + n);
        pid.open = true;
    } else if (pid.open) {
        pid.buf.insert(pid.buf.end(), p, p + n);
    } else {
        return;
    }
    sections_data(d, pid, pid_number);
}

uint16_t packet_pid(const uint8_t *p) { return static_cast<uint16_t>((p[1] & 0x1F) << 8 | p[2]); }

// Packets of PIDs that no table has named yet are kept (up to a bound)
// until the PMTs come, so that a recording cut anywhere loses nothing.
void keep_early(TsDemux &d, const uint8_t *p) {
    if (packet_pid(p) == 0x1FFF) return;  // null packets
    if (d.early.size() + kTsPacket > kMaxEarly) {
        ++d.early_dropped;
        return;
    }
    d.early.insert(d.early.end(), p, p + kTsPacket);
}

// The adaptation field's own lengths, checked against what its flags say
// it holds.
bool adaptation_fits(const uint8_t *af, size_t length) {
    if (length == 0) return true;
    const uint8_t flags = af[0];
    size_t need = 1;
    if (flags & 0x10) need += 6;  // PCR
    if (flags & 0x08) need += 6;  // OPCR
    if (flags & 0x04) need += 1;  // splice_countdown
    if (need > length) return false;
    if (flags & 0x02) {  // transport_private_data
        if (need + 1 > length) return false;
        need += 1u + af[need];
        if (need > length) return false;
    }
    if (flags & 0x01) {  // adaptation_field_extension
        if (need + 1 > length) return false;
        need += 1u + af[need];
        if (need > length) return false;
    }
    return true;
}

void packet(TsDemux &d, const uint8_t *p) {
    if (p[1] & 0x80) {
        note(d, "a transport packet is marked as damaged");
        return;
    }
    const bool unit_start = (p[1] & 0x40) != 0;
    const uint16_t pid_number = packet_pid(p);
    const int control = (p[3] >> 4) & 3;
    const int cc = p[3] & 15;
    auto it = d.pids.find(pid_number);
    if (it == d.pids.end()) {
        if (!d.have_pmts) keep_early(d, p);
        return;
    }
    if (control == 0) return;
    TsDemux::Pid &pid = it->second;
    size_t at = 4;
    bool discontinuity = false;
    if (control & 2) {
        const size_t af = p[4];
        if (af > (control == 3 ? 182u : 183u) || !adaptation_fits(p + 5, af)) {
            note(d, "an adaptation field on PID " + hex_pid(pid_number) + " does not fit");
            if (control & 1) {
                // Its payload cannot be placed: what it belongs to is lost.
                if (pid.kind == TsDemux::Pid::pes && pid.open) lose_open_or_next(d, pid.stream);
                pid.open = false;
                pid.buf.clear();
                pid.cc = cc;
            }
            return;
        }
        discontinuity = af > 0 && (p[5] & 0x80) != 0;
        at = 5 + af;
    }
    // A discontinuity_indicator (on a packet with payload, or on the PCR
    // packet before it) starts a new time line at the next PES.
    if (discontinuity) pid.discontinuity = true;
    if ((control & 1) == 0) return;
    if (pid.cc >= 0 && !discontinuity) {
        const bool repeat =
            cc == pid.cc && std::equal(p, p + kTsPacket, pid.last.begin(), pid.last.end());
        if (repeat) return;  // a packet sent twice
        if (cc == pid.cc) {
            // Not a repeat, since the packet differs: the counter did not
            // advance. Its data is kept (the PES lengths check what it
            // joins), the counter's fault is damage.
            note(d, "the continuity counter of PID " + hex_pid(pid_number) + " does not advance");
        } else if (cc != ((pid.cc + 1) & 15)) {
            const bool nothing_open =
                !pid.open || (pid.kind != TsDemux::Pid::pes && pid.buf.empty());
            if (pid.kind != TsDemux::Pid::pes && nothing_open && unit_start) {
                // Tables are sent again and again: nothing of them is lost.
            } else if (pid.kind == TsDemux::Pid::pes && !pid.open && unit_start &&
                       (followed(d, pid.stream) ? !d.follow[static_cast<size_t>(pid.stream)].au_open
                                                : d.selected < 0)) {
                // Whole PES may be missing, or two recordings were joined
                // here: the time stamp of the unit this packet starts tells.
                pid.broken = true;
            } else {
                note(d, "the continuity counter of PID " + hex_pid(pid_number) +
                            " jumps: packets are missing");
                // The packets lost belong to the unit being joined, or start
                // one: either way one unit is gone.
                if (pid.kind == TsDemux::Pid::pes) lose_open_or_next(d, pid.stream);
                pid.open = false;
                pid.buf.clear();
            }
        }
    }
    pid.cc = cc;
    pid.last.assign(p, p + kTsPacket);
    if (at < kTsPacket) payload(d, pid_number, pid, unit_start, p + at, kTsPacket - at);
}

}  // namespace

std::string hex_pid(uint16_t pid) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "0x";
    for (int shift = 12; shift >= 0; shift -= 4) s += digits[(pid >> shift) & 15];
    return s;
}

bool parse_sl_config(const uint8_t *data, size_t size, SlConfig &c) {
    c = SlConfig{};
    if (size < 1) return false;
    c.predefined = data[0];
    if (c.predefined == 1) {  // null SL packet header
        c.timestamp_resolution = 1000;
        c.timestamp_length = 32;
        return true;
    }
    if (c.predefined == 2) {  // as in MP4 files: only the time stamp flags
        c.use_timestamps = true;
        return true;
    }
    if (c.predefined != 0) return false;
    if (size < 16) return false;
    const uint8_t f = data[1];
    c.use_start = f & 0x80;
    c.use_end = f & 0x40;
    c.use_rap = f & 0x20;
    c.use_padding = f & 0x08;
    c.use_timestamps = f & 0x04;
    c.use_idle = f & 0x02;
    c.timestamp_resolution =
        static_cast<uint32_t>(data[2]) << 24 | data[3] << 16 | data[4] << 8 | data[5];
    c.timestamp_length = data[10];
    c.ocr_length = data[11];
    c.au_length = data[12];
    c.bitrate_length = data[13];
    c.degradation_length = data[14] >> 4;
    c.au_seq_length = static_cast<uint8_t>((data[14] & 0x0F) << 1 | data[15] >> 7);
    c.packet_seq_length = (data[15] >> 2) & 0x1F;
    return c.timestamp_length <= 64 && c.ocr_length <= 64 && c.au_length <= 32 &&
           c.bitrate_length <= 32 && c.au_seq_length <= 16 && c.packet_seq_length <= 16;
}

bool parse_es_descriptor(const uint8_t *data, size_t size, EsInfo &out) {
    out = EsInfo{};
    if (size < 3) return false;
    out.es_id = static_cast<uint16_t>(data[0] << 8 | data[1]);
    const uint8_t flags = data[2];
    size_t at = 3;
    if (flags & 0x80) at += 2;  // dependsOn_ES_ID
    if (flags & 0x40) {         // URL
        if (at >= size) return false;
        at += 1u + data[at];
    }
    if (flags & 0x20) at += 2;  // OCR_ES_Id
    if (at > size) return false;
    while (at < size) {
        Descr d;
        if (!read_descr(data + at, size - at, d)) return false;
        if (d.tag == 0x04) {
            if (d.size < 13) return false;
            out.object_type = d.body[0];
            out.stream_type = d.body[1] >> 2;
            for (size_t k = 13; k < d.size;) {
                Descr s;
                if (!read_descr(d.body + k, d.size - k, s)) return false;
                if (s.tag == 0x05) out.config.assign(s.body, s.body + s.size);
                k += s.total;
            }
        } else if (d.tag == 0x06) {
            if (!parse_sl_config(d.body, d.size, out.sl)) return false;
        }
        at += d.total;
    }
    return true;
}

bool parse_iod(const uint8_t *data, size_t size, std::vector<EsInfo> &out) {
    if (size < 2) return false;
    if (data[1] & 0x20) return true;  // URL: nothing here
    if (size < 7) return false;
    return es_descriptors(data, size, 7, out);
}

bool parse_od_unit(const uint8_t *data, size_t size, std::vector<EsInfo> &out) {
    for (size_t at = 0; at < size;) {
        Descr d;
        if (!read_descr(data + at, size - at, d)) return false;
        // Tag 1 is both the ObjectDescriptorUpdate command and the bare
        // ObjectDescriptor: an update holds nothing but whole descriptors,
        // an OD starts with its ID and five reserved bits set.
        if (d.tag == 0x01) {
            if (!od_update_body(d.body, d.size, out) &&
                !(d.size >= 2 && (d.body[1] & 0x1F) == 0x1F && od_body(d.body, d.size, out)))
                return false;
        } else if (d.tag == 0x11) {
            if (!od_body(d.body, d.size, out)) return false;
        }
        at += d.total;
    }
    return true;
}

bool parse_sl_header(const SlConfig &c, const uint8_t *data, size_t size, SlHeader &h,
                     bool start_if_unflagged) {
    h = SlHeader{};
    Bits b{data, size};
    if (c.use_start) h.start = b.get(1);
    if (c.use_end) h.end = b.get(1);
    const bool start = c.use_start ? h.start : start_if_unflagged;
    bool ocr = false, idle = false, padding = false;
    uint64_t padding_bits = 0;
    if (c.ocr_length > 0) ocr = b.get(1);
    if (c.use_idle) idle = b.get(1);
    if (c.use_padding) padding = b.get(1);
    if (padding) padding_bits = b.get(3);
    if (!idle && (!padding || padding_bits != 0)) {
        b.get(c.packet_seq_length);
        if (c.degradation_length > 0 && b.get(1)) b.get(c.degradation_length);
        if (ocr) b.get(c.ocr_length);
        if (start) {
            if (c.use_rap) h.rap = b.get(1);
            b.get(c.au_seq_length);
            bool dts = false, cts = false, rate = false;
            if (c.use_timestamps) {
                dts = b.get(1);
                cts = b.get(1);
            }
            if (c.bitrate_length > 0) rate = b.get(1);
            if (dts) {
                h.has_dts = true;
                h.dts = b.get(c.timestamp_length);
            }
            if (cts) {
                h.has_cts = true;
                h.cts = b.get(c.timestamp_length);
            }
            b.get(c.au_length);
            if (rate) b.get(c.bitrate_length);
        }
    } else {
        h.no_payload = true;
    }
    if (!b.ok) return false;
    h.size = (b.at + 7) / 8;
    return h.size <= size;
}

uint32_t section_crc32(const uint8_t *data, size_t size) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint32_t>(data[i]) << 24;
        for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
    return crc;
}

int64_t ts_to_90k(uint64_t ticks, uint32_t resolution) {
    if (resolution == 0) return -1;
    const unsigned __int128 t = static_cast<unsigned __int128>(ticks) * 90000u / resolution;
    if (t > static_cast<unsigned __int128>(INT64_MAX / 4)) return -1;
    return static_cast<int64_t>(t);
}

bool ts_probe(const uint8_t *data, size_t size, size_t &offset, size_t &packet_size) {
    // The first offset with four sync bytes in a row at one packet size;
    // at the end of what is here, three will do.
    for (size_t at = 0; at < size && at < kProbeReach; ++at) {
        if (data[at] != 0x47) continue;
        for (const size_t s : {size_t{188}, size_t{192}, size_t{204}}) {
            int seen = 0;
            for (size_t k = at; k < size && seen < 4 && data[k] == 0x47; k += s) ++seen;
            if (seen == 4 || (seen == 3 && at + 3 * s > size)) {
                offset = at;
                packet_size = s;
                return true;
            }
        }
    }
    return false;
}

void ts_push(TsDemux &d, const uint8_t *data, size_t size) {
    if (d.pids.empty()) d.pids[0x0000].kind = TsDemux::Pid::pat;
    std::vector<uint8_t> &c = d.carry;
    c.insert(c.end(), data, data + size);
    size_t at = 0;
    if (d.packet_size == 0) {
        // The packet size is known from the first sync bytes in a row.
        size_t offset = 0, packet_size = 0;
        if (!ts_probe(c.data(), c.size(), offset, packet_size) || offset + 4 * 204 > c.size()) {
            if (c.size() < kProbeReach) return;  // wait for more
            note(d, "no transport packets in the first " + std::to_string(kProbeReach) + " bytes");
            d.offset += c.size() - 3 * 204;
            c.erase(c.begin(), c.end() - 3 * 204);
            return;
        }
        // A recording that starts inside a packet loses only that packet's
        // tail, which no unit can use without its head.
        d.packet_size = packet_size;
        at = offset;
        d.offset += offset;
    }
    const size_t step = d.packet_size;
    while (c.size() - at >= step) {
        if (c[at] != 0x47) {
            if (d.in_sync) note(d, "the transport stream loses its sync bytes");
            d.in_sync = false;
            // The next 0x47 that another follows a packet on (or that ends
            // what is here).
            size_t k = at + 1;
            while (k < c.size() && !(c[k] == 0x47 && (k + step >= c.size() || c[k + step] == 0x47)))
                ++k;
            d.offset += k - at;
            at = k;
            continue;
        }
        d.in_sync = true;
        packet(d, c.data() + at);
        if (d.replay) replay_early(d);
        at += step;
        d.offset += step;
    }
    c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(at));
}

void ts_finish(TsDemux &d) {
    if (d.packet_size == 0 && !d.carry.empty()) {
        size_t offset = 0, packet_size = 0;
        if (ts_probe(d.carry.data(), d.carry.size(), offset, packet_size)) {
            std::vector<uint8_t> rest = std::move(d.carry);
            d.carry.clear();
            d.packet_size = packet_size;
            d.offset += offset;
            ts_push(d, rest.data() + offset, rest.size() - offset);
        }
    }
    // The last packet needs only its 188 bytes, not the stride after it.
    if (d.packet_size > kTsPacket && d.carry.size() >= kTsPacket && d.carry[0] == 0x47) {
        packet(d, d.carry.data());
        if (d.replay) replay_early(d);
        d.offset += d.carry.size();
        d.carry.clear();
    }
    if (!d.carry.empty()) {
        note(d, "the transport stream ends inside a packet");
        // A cut packet that would have started a PES of a followed stream
        // loses a unit (one that continues a PES is counted with that PES
        // below).
        if (d.carry.size() >= 3 && (d.carry[1] & 0x40) != 0) {
            auto it = d.pids.find(packet_pid(d.carry.data()));
            if (it != d.pids.end() && it->second.kind == TsDemux::Pid::pes &&
                followed(d, it->second.stream))
                lose_open_or_next(d, it->second.stream);
        }
        d.carry.clear();
    }
    for (auto &[number, pid] : d.pids) {
        if (pid.kind != TsDemux::Pid::pes || !pid.open || !followed(d, pid.stream)) continue;
        if (pes_bounded(pid)) {
            note(d, "the transport stream ends inside a PES packet");
            lose(d, pid.stream);
            drop_unit(d, pid.stream);
            pid.open = false;
        } else {
            pes_done(d, pid);
        }
    }
    for (size_t i = 0; i < d.follow.size(); ++i) {
        if (!d.follow[i].on || !d.follow[i].au_open) continue;
        if (d.streams[i].es.sl.use_end) {
            note(d, "the transport stream ends inside an access unit");
            drop_unit(d, static_cast<int>(i));
        } else {
            emit(d, static_cast<int>(i));
        }
    }
}

bool ts_streams_known(const TsDemux &d) {
    if (!d.have_pmts) return false;
    for (const TsStream &s : d.streams)
        if (s.stream_type == 0x12 && s.es_id >= 0 && !s.have_es) return false;
    return true;
}

void ts_select(TsDemux &d, int index) {
    if (index < 0 || static_cast<size_t>(index) >= d.streams.size()) return;
    TsFollow &chosen = d.follow[static_cast<size_t>(index)];
    if (chosen.on) return;
    chosen.on = true;
    // Units lost while the packets were kept count now (and are said
    // before the stream's first unit).
    d.lost_units += chosen.lost;
    if (d.selected < 0) d.selected = index;
    // The kept SL packets of this stream become units; those of the others
    // stay for a follow of them before more bytes come (a host follows its
    // streams one after the other), and go with the reader.
    std::deque<TsDemux::Pending> pending = std::move(d.pending);
    d.pending.clear();
    d.pending_bytes = 0;
    for (TsDemux::Pending &p : pending) {
        if (p.stream == index) {
            sl_packet(d, p.stream, p.sl_packet.data(), p.sl_packet.size(), p.pts, p.dts, p.flags);
        } else {
            d.pending_bytes += p.sl_packet.size();
            d.pending.push_back(std::move(p));
        }
    }
}

int64_t ts_last_pts(const uint8_t *data, size_t size, uint16_t pid, const SlConfig &sl) {
    int64_t last = -1;
    size_t at = 0, step = 0;
    if (!ts_probe(data, size, at, step)) return -1;
    for (; at + kTsPacket <= size; at += step) {
        const uint8_t *p = data + at;
        if (p[0] != 0x47) break;
        if ((p[1] & 0x40) == 0 || packet_pid(p) != pid) continue;
        const int control = (p[3] >> 4) & 3;
        if ((control & 1) == 0) continue;
        const size_t begin = (control & 2) ? 5u + p[4] : 4u;
        if (begin + 9 > kTsPacket) continue;
        int64_t pts, dts;
        pes_times(p + begin, kTsPacket - begin, pts, dts);
        const size_t sl_at = begin + 9 + p[begin + 8];
        if (pts < 0 && sl_at < kTsPacket) {
            SlHeader h;
            if (parse_sl_header(sl, p + sl_at, kTsPacket - sl_at, h) && h.has_cts)
                pts = ts_to_90k(h.cts, sl.timestamp_resolution);
        }
        if (pts >= 0) last = pts;
    }
    return last;
}

}  // namespace kqbsac::ts
