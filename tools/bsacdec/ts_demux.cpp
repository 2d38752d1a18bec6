// SPDX-License-Identifier: BSD-2-Clause
// The T-DMB transport-stream reader of ts_demux.h: transport packets,
// sections, the 14496-1 descriptors, PES and SL packets, access units.
#include "bsacdec/ts_demux.h"

#include <algorithm>

namespace kqbsac::bsacdec {
namespace {

// Turns a transport stream, pushed in pieces of any size, into access units with 90 kHz times.
// ts_push cuts packets, and each payload goes by its PID to the section path, which learns the
// streams from the PAT, the PMTs and the object descriptors, or to the PES path, which strips the
// PES and SL headers and joins units. Only PIDs that the tables have named are followed. SL
// packets wait in d.pending until ts_select names a stream and replays them; ts_finish then
// settles what is still open.
constexpr size_t kMaxUnit = 65536;         // larger joined units are damage
constexpr size_t kMaxPending = 16u << 20;  // SL packets kept before the choice
constexpr size_t kMaxSection = 4096;       // 14496 sections reach 4093 + 3
// The longest PES packet with a length field, 6 header bytes and 65535 more, plus one full packet
// payload of 184 bytes. Only a PES without a length can grow past it.
constexpr size_t kMaxPes = 6 + 65535 + 184;

// Reads bits from the most significant down. A read past the end clears ok and gives 0, so a
// caller can read a whole header and test ok once. get(0) reads nothing, which lets fields of
// length 0 go without a test.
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
            // With at = 11 this takes byte 1 and shifts it by 4, since three of its bits were
            // already read.
            v = v << 1 | ((p[at >> 3] >> (7 - (at & 7))) & 1);
            ++at;
        }
        return v;
    }
};

// A 14496-1 descriptor's tag and body within [data, data + size).
struct Descr {
    uint8_t tag = 0;
    // Points into the caller's buffer and is valid only as long as that is.
    const uint8_t *body = nullptr;
    size_t size = 0;
    size_t total = 0;  // header and body
};

// Reads the tag and a size of one to four bytes, seven bits in each, where a set top bit says that
// another byte follows. It fails when the size never ends or the body reaches past the data, so
// callers may read the whole body on success.
bool read_descr(const uint8_t *data, size_t size, Descr &d) {
    if (size < 2) return false;
    d.tag = data[0];
    size_t n = 0, at = 1;
    for (int i = 0; i < 4; ++i) {
        if (at >= size) return false;
        const uint8_t b = data[at++];
        // The size bytes 81 02 give 1 * 128 + 2 = 130.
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

// Every problem is counted but only the first is described, with the stream offset of the packet
// being handled; ts_push moves d.offset on only after the packet.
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
        // total is at least 2, the tag and one size byte, so the walk always ends. Descriptors
        // with other tags are stepped over.
        at += d.total;
    }
    out.insert(out.end(), found.begin(), found.end());
    return true;
}

// The body starts with two bytes, the ID and the flags, and the nested descriptors follow. A URL
// counts as success that adds nothing.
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
        // Strict on purpose: parse_od_unit relies on this failure to tell an update command from a
        // bare descriptor with the same tag.
        if (d.tag != 0x01 && d.tag != 0x11) return false;
        if (!od_body(d.body, d.size, found)) return false;
        at += d.total;
    }
    out.insert(out.end(), found.begin(), found.end());
    return true;
}

// The 33-bit PTS in 90 kHz ticks, or -1 when the header has none. Its bits are spread over five
// bytes with marker bits between them, which the masks and shifts remove: 21 00 05 BF 21 gives
// 65536 + 24448 + 16 = 90000, one second.
int64_t pes_pts(const uint8_t *p, size_t n) {
    if (n < 14 || (p[7] & 0x80) == 0 || p[8] < 5) return -1;
    return static_cast<int64_t>(p[9] & 0x0E) << 29 | static_cast<int64_t>(p[10]) << 22 |
           static_cast<int64_t>(p[11] & 0xFE) << 14 | static_cast<int64_t>(p[12]) << 7 |
           static_cast<int64_t>(p[13]) >> 1;
}

// Gives each stream the ES descriptor with its ES_ID, looking in the IOD's list before the object
// descriptors'. It runs after the PMTs and again after each object-descriptor section, as a
// descriptor may arrive late. A stream that has its descriptor is left alone.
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

void emit(TsDemux &d) {
    d.units.push_back(TsUnit{std::move(d.au), d.au_pts});
    // A moved-from vector has unspecified contents, so it is cleared before the next unit uses it.
    d.au.clear();
    d.au_open = false;
}

// Counts a loss only when a unit was open. Callers that lost data with no unit open add to
// lost_units themselves.
void drop_unit(TsDemux &d) {
    if (!d.au_open) return;
    d.au.clear();
    d.au_open = false;
    ++d.lost_units;
}

// One SL packet of the selected stream.
void sl_packet(TsDemux &d, const uint8_t *p, size_t n, int64_t pts) {
    const EsInfo &es = d.streams[static_cast<size_t>(d.selected)].es;
    const SlConfig &cfg = es.sl;
    SlHeader h;
    // Without a start flag in the header, the parser must be told whether the packet starts a
    // unit, because the fields after a start are only there then. The last packet's end flag
    // tells; with no flags at all, every packet starts one.
    if (!parse_sl_header(cfg, p, n, h, cfg.use_end ? d.prev_end : true)) {
        note(d, "an SL packet header is longer than its packet");
        drop_unit(d);
        ++d.lost_units;
        return;
    }
    // Idle or padding packets leave the open unit and prev_end as they are.
    if (h.no_payload) return;
    // The flags in use decide the unit's bounds. With both, the header tells; with the end flag
    // alone, a unit starts after each end; with the start flag alone, a unit ends only when the
    // next starts or the stream ends; with neither, each SL packet is a whole unit.
    const bool start = cfg.use_start ? h.start : (cfg.use_end ? d.prev_end : true);
    const bool end = cfg.use_end ? h.end : !cfg.use_start;
    if (cfg.use_end) d.prev_end = h.end;
    if (start) {
        if (d.au_open) {
            // When ends are flagged, a unit still open at a new start has lost its end. When they
            // are not, this is how a unit normally ends.
            if (cfg.use_end) {
                note(d, "an access unit lacks its last SL packet");
                drop_unit(d);
            } else {
                emit(d);
            }
        }
        d.au.clear();
        d.au_open = true;
        d.au_pts = pts;
        // The PES time stamp goes first and the SL one fills in, scaled to 90 kHz: a cts of 2500
        // at a resolution of 1000 becomes 225000.
        if (d.au_pts < 0 && h.has_cts && cfg.timestamp_resolution > 0)
            d.au_pts = static_cast<int64_t>(static_cast<double>(h.cts) * 90000.0 /
                                            cfg.timestamp_resolution);
    } else if (!d.au_open) {
        note(d, "an SL packet continues an access unit whose start was lost");
        return;
    }
    // parse_sl_header has made sure that h.size is not above n.
    d.au.insert(d.au.end(), p + h.size, p + n);
    if (d.au.size() > kMaxUnit) {
        note(d, "an access unit grows past " + std::to_string(kMaxUnit) + " bytes");
        drop_unit(d);
        return;
    }
    if (end) emit(d);
}

// A whole PES packet of a followed SL stream.
void pes_done(TsDemux &d, TsDemux::Pid &pid) {
    std::vector<uint8_t> &b = pid.buf;
    // Closed before any check, so that on every return the PID waits for the next PES start.
    pid.open = false;
    // The length field counts the bytes after the first six; 0 means that the packet states no
    // length.
    const size_t length = b.size() >= 6 ? static_cast<size_t>(b[4]) << 8 | b[5] : 0;
    if (b.size() < 9 || b[0] != 0 || b[1] != 0 || b[2] != 1 || (b[6] & 0xC0) != 0x80 ||
        9u + b[8] > b.size() || (length != 0 && 3u + b[8] > length)) {
        note(d, "a PES packet of PID " +
                    hex_pid(static_cast<uint16_t>(d.streams[static_cast<size_t>(pid.stream)].pid)) +
                    " has a broken header");
        if (pid.stream == d.selected) ++d.lost_units;
        return;
    }
    // Bytes past the stated length are left out. With a length of 100 and 5 bytes of optional
    // header the payload runs from byte 14 to 106, which is 92 bytes.
    const size_t end = length == 0 ? b.size() : std::min(b.size(), 6 + length);
    const size_t begin = 9u + b[8];
    // Passing begin as the size keeps the time stamp's bytes within the header.
    const int64_t pts = pes_pts(b.data(), begin);
    if (d.selected >= 0) {
        if (pid.stream == d.selected) sl_packet(d, b.data() + begin, end - begin, pts);
        return;
    }
    if (d.pending_full) return;
    d.pending.push_back(TsDemux::Pending{pid.stream,
                                         {b.begin() + static_cast<std::ptrdiff_t>(begin),
                                          b.begin() + static_cast<std::ptrdiff_t>(end)},
                                         pts});
    d.pending_bytes += end - begin;
    // Tested after the packet is stored, so the limit can be passed by one packet; after that
    // nothing more is kept.
    if (d.pending_bytes > kMaxPending) d.pending_full = true;
}

// Checks a list of descriptors with one-byte sizes from end to end. The loops in handle_pmt step
// through such lists without bounds checks and depend on this having passed.
bool descriptors_fit(const uint8_t *p, size_t n) {
    for (size_t at = 0; at < n;) {
        if (n - at < 2 || p[at + 1] > n - at - 2) return false;
        at += 2u + p[at + 1];
    }
    return true;
}

// Parses the table into local lists and stores them only when all of it holds together, so a
// damaged PMT leaves the program waiting for a repeat. The last PMT to arrive sets up the streams
// and the PIDs to follow.
void handle_pmt(TsDemux &d, TsDemux::Program &prog, const uint8_t *s, size_t n) {
    // n: without the CRC.
    const size_t info = (static_cast<size_t>(s[10] & 0x0F) << 8) | s[11];
    if (12 + info > n || !descriptors_fit(s + 12, info)) {
        note(d, "the PMT of program " + std::to_string(prog.number) + " lies about its lengths");
        return;
    }
    std::vector<EsInfo> iod;
    bool has_iod = false;
    for (size_t at = 12; at < 12 + info; at += 2u + s[at + 1]) {
        // The IOD_descriptor has two bytes, scope and label, before the descriptor itself, hence
        // the offset of 4 and the size less 2.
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
        // The SL_descriptor carries the ES_ID that ties this PID to its ES descriptor: 1E 02 01 01
        // gives 257. Without one es_id keeps its default and resolve passes the stream by.
        for (size_t k = at + 5; k < at + 5 + es_len; k += 2u + s[k + 1])
            if (s[k] == 0x1E && s[k + 1] >= 2) st.es_id = s[k + 2] << 8 | s[k + 3];
        streams.push_back(std::move(st));
        at += 5 + es_len;
    }
    prog.have_pmt = true;
    prog.streams = std::move(streams);
    d.has_iod = d.has_iod || has_iod;
    d.iod_es.insert(d.iod_es.end(), iod.begin(), iod.end());
    for (const TsDemux::Program &p : d.programs)
        if (!p.have_pmt) return;
    // Every PMT is in: the streams, in the PAT's order, and what to follow.
    d.have_pmts = true;
    // Runs once, because handle_section ignores the PMTs of programs that have theirs. The indexes
    // kept in Pid::stream, Pending::stream and d.selected depend on this list not changing
    // afterwards.
    for (const TsDemux::Program &p : d.programs)
        d.streams.insert(d.streams.end(), p.streams.begin(), p.streams.end());
    for (size_t i = 0; i < d.streams.size(); ++i) {
        const TsStream &st = d.streams[i];
        // 0x12 is SL packets in PES packets, 0x13 SL packets in sections; other streams are listed
        // but not followed.
        if (st.stream_type != 0x12 && st.stream_type != 0x13) continue;
        if (d.pids.count(st.pid) != 0) continue;  // a table PID reused: leave it
        TsDemux::Pid pid;
        pid.kind = st.stream_type == 0x12 ? TsDemux::Pid::pes : TsDemux::Pid::sections;
        pid.stream = static_cast<int>(i);
        // packet and its callees hold a reference to the current PID's entry across this
        // insertion, so the container must keep references valid as it grows.
        d.pids[st.pid] = std::move(pid);
    }
    resolve(d);
}

void handle_section(TsDemux &d, TsDemux::Pid &pid, uint16_t pid_number, const uint8_t *s,
                    size_t n) {
    // Eight header bytes and four of CRC are the least a section with the long syntax can have;
    // the reads below count on them.
    if (n < 12 || (s[1] & 0x80) == 0) {
        note(d, "a section on PID " + hex_pid(pid_number) + " is too short");
        return;
    }
    // The CRC is run over the section with its own CRC at the end, which leaves 0 when nothing was
    // damaged.
    if (section_crc32(s, n) != 0) {
        note(d, "a section on PID " + hex_pid(pid_number) + " fails its CRC");
        return;
    }
    const size_t body_end = n - 4;
    if (pid.kind == TsDemux::Pid::pat) {
        if (s[0] != 0x00 || d.have_pat) return;
        // Entries of four bytes follow the eight-byte header: 00 01 E1 00 is program 1 with its
        // PMT on PID 0x0100.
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
        if (s[0] != 0x02) return;
        const uint16_t number = static_cast<uint16_t>(s[3] << 8 | s[4]);
        // A PMT PID may carry tables for programs the PAT did not pair with it, and the same PMT
        // comes again and again; both are passed over.
        for (TsDemux::Program &p : d.programs)
            if (p.pmt_pid == pid_number && p.number == number && !p.have_pmt)
                handle_pmt(d, p, s, body_end);
        return;
    }
    if (s[0] != 0x05) return;  // scene description, or other tables
    // Only PIDs that handle_pmt added get here, so pid.stream is a valid index.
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
    // Object-descriptor sections repeat, so only ES_IDs not yet seen are added. The first
    // descriptor of an ES_ID stands and the list does not grow with each repeat.
    for (EsInfo &e : found) {
        bool known = false;
        for (const EsInfo &o : d.od_es) known = known || o.es_id == e.es_id;
        if (!known) d.od_es.push_back(std::move(e));
    }
    resolve(d);
}

// Hands on each whole section in the PID's buffer and keeps an unfinished one for the next packet.
// Stuffing or an impossible length closes the PID until a packet announces a new section.
void sections_data(TsDemux &d, TsDemux::Pid &pid, uint16_t pid_number) {
    std::vector<uint8_t> &b = pid.buf;
    size_t at = 0;
    while (b.size() - at >= 3) {
        if (b[at] == 0xFF) {  // stuffing to the end of the packet
            pid.open = false;
            break;
        }
        // The 12-bit length counts what follows the first three bytes: B0 0D makes a section of 16
        // bytes.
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

// Joins the payloads of one PID into PES packets or sections. Data before the first unit start is
// ignored, since its beginning was missed.
void payload(TsDemux &d, uint16_t pid_number, TsDemux::Pid &pid, bool unit_start, const uint8_t *p,
             size_t n) {
    if (pid.kind == TsDemux::Pid::pes) {
        // Once a stream is chosen, the others' PES (the video above all)
        // are not joined at all.
        if (d.selected >= 0 && pid.stream != d.selected) return;
        if (unit_start) {
            if (pid.open) {
                // Unbounded PES packets end where the next begins.
                const bool bounded = pid.buf.size() >= 6 && (pid.buf[4] | pid.buf[5]) != 0;
                if (bounded) {
                    note(d,
                         "a PES packet of PID " + hex_pid(pid_number) + " is shorter than it says");
                    if (pid.stream == d.selected) {
                        ++d.lost_units;
                        drop_unit(d);
                    }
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
            // A stated length lets the packet be handled at once instead of when the next one
            // starts, which keeps a live stream from lagging by one PES.
            if (length != 0 && pid.buf.size() >= 6 + length) pes_done(d, pid);
        }
        if (pid.open && pid.buf.size() > kMaxPes) {
            pid.open = false;
            note(d, "a PES packet of PID " + hex_pid(pid_number) + " has no end");
        }
        return;
    }
    // Sections: a pointer_field leads a packet where a section starts.
    if (unit_start) {
        // pointer_field is the number of bytes that still belong to the section begun earlier; 0
        // means that a new section starts right after it.
        const size_t pointer = p[0];
        if (1 + pointer > n) {
            note(d, "a pointer_field on PID " + hex_pid(pid_number) + " points past its packet");
            pid.open = false;
            pid.buf.clear();
            return;
        }
        // The old section gets its last bytes and is handled before the buffer is overwritten with
        // the new one.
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

// Checks one transport packet, takes off its header and adaptation field, and follows the
// continuity counter before the payload is used.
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
    // A PID no table has named is skipped here, and so is the reserved control value 0.
    if (it == d.pids.end() || control == 0) return;
    TsDemux::Pid &pid = it->second;
    size_t at = 4;
    bool discontinuity = false;
    if (control & 2) {
        const size_t af = p[4];
        // The 4-byte header and the field's size byte leave 183 of the 188 bytes, and one of those
        // must remain when a payload follows.
        if (af > (control == 3 ? 182u : 183u)) {
            note(d, "an adaptation field on PID " + hex_pid(pid_number) + " is too long");
            return;
        }
        discontinuity = af > 0 && (p[5] & 0x80) != 0;
        at = 5 + af;
    }
    // The counter advances only with payloads, so packets without one must not reach the
    // comparison below.
    if ((control & 1) == 0) return;
    if (pid.cc >= 0 && !discontinuity) {
        if (cc == pid.cc) return;  // a repeated packet
        // The counter has four bits, so 0 follows 15.
        if (cc != ((pid.cc + 1) & 15)) {
            note(d, "the continuity counter of PID " + hex_pid(pid_number) +
                        " jumps: packets are missing");
            // The packets lost belong to the unit being joined, or start
            // one: either way one unit is gone.
            if (pid.kind == TsDemux::Pid::pes && pid.stream == d.selected) {
                if (d.au_open)
                    drop_unit(d);
                else
                    ++d.lost_units;
            }
            // The partial PES or section has a hole and is discarded. The current packet is still
            // used if it starts a new one.
            pid.open = false;
            pid.buf.clear();
        }
    }
    pid.cc = cc;
    if (at < kTsPacket) payload(d, pid_number, pid, unit_start, p + at, kTsPacket - at);
}

}  // namespace

// Always four digits: 0x113 is written "0x0113".
std::string hex_pid(uint16_t pid) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "0x";
    for (int shift = 12; shift >= 0; shift -= 4) s += digits[(pid >> shift) & 15];
    return s;
}

// Reads an SLConfigDescriptor body, either one of two predefined settings or, with 0, every field
// spelled out. Any other predefined value is refused.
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
    // Bytes 14 and 15 pack fields of 4, 5 and 5 bits and two spare bits: 42 94 gives the lengths
    // 4, 5 and 5.
    c.degradation_length = data[14] >> 4;
    c.au_seq_length = static_cast<uint8_t>((data[14] & 0x0F) << 1 | data[15] >> 7);
    c.packet_seq_length = (data[15] >> 2) & 0x1F;
    // These bounds keep every field read by parse_sl_header within the 64 bits that Bits::get
    // returns.
    return c.timestamp_length <= 64 && c.ocr_length <= 64 && c.au_length <= 32 &&
           c.bitrate_length <= 32 && c.au_seq_length <= 16 && c.packet_seq_length <= 16;
}

// Reads the ES_ID, skips the optional fields its flags announce, and then walks the nested
// descriptors for the decoder configuration and the SL configuration. Other descriptors are
// stepped over.
bool parse_es_descriptor(const uint8_t *data, size_t size, EsInfo &out) {
    out = EsInfo{};
    if (size < 3) return false;
    out.es_id = static_cast<uint16_t>(data[0] << 8 | data[1]);
    const uint8_t flags = data[2];
    size_t at = 3;
    if (flags & 0x80) at += 2;  // dependsOn_ES_ID
    if (flags & 0x40) {         // URL
        if (at >= size) return false;
        // Skips the URL's size byte and the URL. A size that is too large is caught by the check
        // after the last optional field.
        at += 1u + data[at];
    }
    if (flags & 0x20) at += 2;  // OCR_ES_Id
    if (at > size) return false;
    while (at < size) {
        Descr d;
        if (!read_descr(data + at, size - at, d)) return false;
        if (d.tag == 0x04) {
            // The decoder configuration has 13 fixed bytes before its own nested descriptors.
            if (d.size < 13) return false;
            out.object_type = d.body[0];
            // The stream type is the upper six bits: 0x15 gives 5, audio.
            out.stream_type = d.body[1] >> 2;
            for (size_t k = 13; k < d.size;) {
                Descr s;
                if (!read_descr(d.body + k, d.size - k, s)) return false;
                // Copied, because the section buffer the bytes lie in is reused.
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
    // The ID and flags take two bytes and the profile levels five, so the nested descriptors start
    // at byte 7.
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
            // od_update_body adds to out only on success, so the second reading starts from an
            // unchanged list.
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

// Walks the header bit by bit as the configuration lays it out. Fields nobody needs are still
// read, as the position after the last one gives the header's size. With a null configuration
// nothing is read, and the whole packet is payload.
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
    // Idle, or padding with a bit count of 0, means that the packet carries no payload and no
    // further fields.
    if (!idle && (!padding || padding_bits != 0)) {
        b.get(c.packet_seq_length);
        if (c.degradation_length > 0 && b.get(1)) b.get(c.degradation_length);
        if (ocr) b.get(c.ocr_length);
        if (start) {
            if (c.use_rap) b.get(1);
            b.get(c.au_seq_length);
            bool dts = false, cts = false, rate = false;
            if (c.use_timestamps) {
                dts = b.get(1);
                cts = b.get(1);
            }
            if (c.bitrate_length > 0) rate = b.get(1);
            if (dts) b.get(c.timestamp_length);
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
    // One test covers every read above, as ok never becomes true again.
    if (!b.ok) return false;
    // The payload starts at a whole byte: 35 header bits take 5 bytes.
    h.size = (b.at + 7) / 8;
    return h.size <= size;
}

// The MPEG-2 section CRC: polynomial 0x04C11DB7, top bit first, starting from all ones and with no
// final inversion. That form is why a section including its CRC comes out as 0.
uint32_t section_crc32(const uint8_t *data, size_t size) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint32_t>(data[i]) << 24;
        for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
    }
    return crc;
}

void ts_push(TsDemux &d, const uint8_t *data, size_t size) {
    // At the first call only the PAT's PID is known; every other PID is learned from it.
    if (d.pids.empty()) d.pids[0x0000].kind = TsDemux::Pid::pat;
    std::vector<uint8_t> &c = d.carry;
    c.insert(c.end(), data, data + size);
    size_t at = 0;
    while (c.size() - at >= kTsPacket) {
        if (c[at] != 0x47) {
            if (d.in_sync) note(d, "the transport stream loses its sync bytes");
            // Cleared so that one loss is noted once, however many searches it takes to find the
            // next packet.
            d.in_sync = false;
            // The next 0x47 that another follows 188 bytes on (or that ends
            // what is here).
            size_t k = at + 1;
            while (k < c.size() &&
                   !(c[k] == 0x47 && (k + kTsPacket >= c.size() || c[k + kTsPacket] == 0x47)))
                ++k;
            d.offset += k - at;
            at = k;
            continue;
        }
        d.in_sync = true;
        packet(d, c.data() + at);
        at += kTsPacket;
        d.offset += kTsPacket;
    }
    // Less than one packet is left, and it waits here for the next call.
    c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(at));
}

// Called after the last ts_push. The order matters: closing a PES may still complete or open an
// access unit, so the open unit is looked at last.
void ts_finish(TsDemux &d) {
    if (!d.carry.empty()) {
        note(d, "the transport stream ends inside a packet");
        // A cut packet that would have started a PES of the audio loses a
        // unit (one that continues a PES is counted with that PES below).
        if (d.selected >= 0 && d.carry.size() >= 3 && (d.carry[1] & 0x40) != 0 &&
            packet_pid(d.carry.data()) == d.streams[static_cast<size_t>(d.selected)].pid) {
            if (d.au_open)
                drop_unit(d);
            else
                ++d.lost_units;
        }
        d.carry.clear();
    }
    for (auto &[number, pid] : d.pids) {
        if (pid.kind != TsDemux::Pid::pes || !pid.open || pid.stream != d.selected) continue;
        // A PES with a length that is still open was cut short. One without a length simply ends
        // with the stream and is handled as whole.
        const bool bounded = pid.buf.size() >= 6 && (pid.buf[4] | pid.buf[5]) != 0;
        if (bounded) {
            note(d, "the transport stream ends inside a PES packet");
            ++d.lost_units;
            drop_unit(d);
            pid.open = false;
        } else {
            pes_done(d, pid);
        }
    }
    if (d.au_open && d.selected >= 0) {
        const SlConfig &cfg = d.streams[static_cast<size_t>(d.selected)].es.sl;
        // With end flags the unit's last packet never came; without them the end of the stream
        // closes it.
        if (cfg.use_end) {
            note(d, "the transport stream ends inside an access unit");
            drop_unit(d);
        } else {
            emit(d);
        }
    }
}

// True once all PMTs are in and each SL stream in PES packets that has an ES_ID also has its
// descriptor. Streams without an ES_ID do not hold this up, as resolve can never match them.
bool ts_streams_known(const TsDemux &d) {
    if (!d.have_pmts) return false;
    for (const TsStream &s : d.streams)
        if (s.stream_type == 0x12 && s.es_id >= 0 && !s.have_es) return false;
    return true;
}

// index must be a valid position in d.streams, since sl_packet looks the stream up by it. It is
// set before the replay for that reason, and the kept packets go through in their order of
// arrival.
void ts_select(TsDemux &d, int index) {
    d.selected = index;
    std::deque<TsDemux::Pending> pending = std::move(d.pending);
    d.pending.clear();
    d.pending_bytes = 0;
    for (const TsDemux::Pending &p : pending)
        if (p.stream == index) sl_packet(d, p.sl_packet.data(), p.sl_packet.size(), p.pts);
}

// Finds the last time stamp of one PID in a piece of the stream that may begin anywhere. It needs
// no demuxer state, and gives -1 when there is none.
int64_t ts_last_pts(const uint8_t *data, size_t size, uint16_t pid, const SlConfig &sl) {
    int64_t last = -1;
    // The first sync byte that two more follow at packet distance.
    size_t at = 0;
    while (at + 2 * kTsPacket < size &&
           !(data[at] == 0x47 && data[at + kTsPacket] == 0x47 && data[at + 2 * kTsPacket] == 0x47))
        ++at;
    for (; at + kTsPacket <= size; at += kTsPacket) {
        const uint8_t *p = data + at;
        if (p[0] != 0x47) break;
        // PES headers, and with them time stamps, are only found in packets that start a unit.
        if ((p[1] & 0x40) == 0 || packet_pid(p) != pid) continue;
        const int control = (p[3] >> 4) & 3;
        if ((control & 1) == 0) continue;
        const size_t begin = (control & 2) ? 5u + p[4] : 4u;
        if (begin + 9 > kTsPacket) continue;
        int64_t pts = pes_pts(p + begin, kTsPacket - begin);
        const size_t sl_at = begin + 9 + p[begin + 8];
        // Without a PES time stamp the SL header's is used, scaled to 90 kHz as in sl_packet.
        if (pts < 0 && sl_at < kTsPacket && sl.timestamp_resolution > 0) {
            SlHeader h;
            if (parse_sl_header(sl, p + sl_at, kTsPacket - sl_at, h) && h.has_cts)
                pts = static_cast<int64_t>(static_cast<double>(h.cts) * 90000.0 /
                                           sl.timestamp_resolution);
        }
        // The last in stream order, which need not be the largest.
        if (pts >= 0) last = pts;
    }
    return last;
}

}  // namespace kqbsac::bsacdec
