// SPDX-License-Identifier: BSD-2-Clause
// The damage kinds of ts_damage.h, each a small edit of whole packets.
#include "writer/ts_damage.h"

#include "writer/ts_writer.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace kqbsac::writer {
namespace {

using Bytes = std::vector<uint8_t>;
// Packet indexes below are multiplied by this size, so ts has to begin on a packet boundary.
constexpr size_t kPacket = 188;
constexpr int64_t kWrap = int64_t{1} << 33;

// The PID is the low 5 bits of byte 1 followed by byte 2: 1F FF gives 0x1FFF.
uint16_t pid_of(const uint8_t *p) { return static_cast<uint16_t>((p[1] & 0x1F) << 8 | p[2]); }
// The division drops a cut packet at the end, which the scans then leave out.
size_t packets(const Bytes &ts) { return ts.size() / kPacket; }
uint8_t *packet(Bytes &ts, size_t k) { return ts.data() + k * kPacket; }
bool has_payload(const uint8_t *p) { return (p[3] & 0x10) != 0; }
// The adaptation field's length byte p[4] does not count itself, hence 5 + p[4]. A large length
// can put the result beyond the packet, so a caller that reads there must check it first.
size_t payload_at(const uint8_t *p) { return (p[3] & 0x20) ? 5u + p[4] : 4u; }

// Packets of pid that start a PES, in order.
std::vector<size_t> unit_starts(const Bytes &ts, uint16_t pid) {
    std::vector<size_t> out;
    for (size_t k = 0; k < packets(ts); ++k) {
        const uint8_t *p = ts.data() + k * kPacket;
        // Bit 0x40 is payload_unit_start_indicator. With one PES per access unit, the position in
        // this list is the unit's index.
        if (pid_of(p) == pid && (p[1] & 0x40) && has_payload(p)) out.push_back(k);
    }
    return out;
}

// The PES PTS field of a packet that starts a PES (nullptr without one).
uint8_t *pts_field(uint8_t *p) {
    const size_t at = payload_at(p);
    // A PES header has 9 fixed bytes and then 5 for the PTS, so 14 bytes must lie inside this
    // packet. The top bit of byte 7 says that a PTS is there.
    if (at + 14 > kPacket || (p[at + 7] & 0x80) == 0) return nullptr;
    return p + at + 9;
}

// The inverse of write_pes_time: joins the 3, 8, 7, 8 and 7 bits of the field to 33 and drops the
// marker bits between them.
int64_t read_pts(const uint8_t *f) {
    return static_cast<int64_t>(f[0] & 0x0E) << 29 | static_cast<int64_t>(f[1]) << 22 |
           static_cast<int64_t>(f[2] & 0xFE) << 14 | static_cast<int64_t>(f[3]) << 7 | f[4] >> 1;
}

// Adds ticks to the PTS of every PES of pid from packet `from` on.
void shift_pts(Bytes &ts, uint16_t pid, size_t from, int64_t ticks) {
    // The edit is in place, so the packet indexes stay valid during the loop. PES without a PTS
    // are passed over, and the PCR keeps its old time.
    for (size_t k : unit_starts(ts, pid)) {
        if (k < from) continue;
        if (uint8_t *f = pts_field(packet(ts, k))) write_pes_time(f, read_pts(f) + ticks);
    }
}

// Moves every later packet down by one index, so Ctx::starts no longer fits the stream after this
// call.
void erase_packet(Bytes &ts, size_t k) {
    ts.erase(ts.begin() + static_cast<std::ptrdiff_t>(k * kPacket),
             ts.begin() + static_cast<std::ptrdiff_t>((k + 1) * kPacket));
}

// Each packet (with the bytes before it: a 4-byte time code for 192, 16
// parity bytes after it for 204) at another packet size.
Bytes reframe(const Bytes &ts, size_t size) {
    Bytes out;
    for (size_t k = 0; k < packets(ts); ++k) {
        // The time code is just the packet's index, high byte first: packet 258 gets 00 00 01 02.
        if (size == 192)
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>((k >> (24 - 8 * i))));
        out.insert(out.end(), ts.begin() + static_cast<std::ptrdiff_t>(k * kPacket),
                   ts.begin() + static_cast<std::ptrdiff_t>((k + 1) * kPacket));
        if (size == 204) out.insert(out.end(), 16, 0x00);
    }
    return out;
}

// What an edit works on. ts is the caller's own buffer, while starts lists the PES starts of pid
// as they were before the edit; once an edit inserts or removes bytes, those indexes are stale.
struct Ctx {
    Bytes &ts;
    size_t unit;
    double value;
    uint16_t pid;
    std::vector<size_t> starts;
    std::string *error;
};

using Apply = std::function<bool(Ctx &)>;

// needs_unit makes ts_damage check the unit index before apply runs, which is what lets an edit
// read starts[unit] without a check of its own.
struct Entry {
    TsDamageKind kind;
    bool needs_unit;  // the stream must reach the unit
    Apply apply;
};

// To 90 kHz ticks, rounded because a decimal fraction may fall just beside a whole tick: 5.8 s is
// 522000.
int64_t seconds(double s) { return static_cast<int64_t>(std::llround(s * 90000.0)); }

// The kind's VALUE within [lo, hi] (and whole when asked), else *error.
bool value_in(Ctx &c, double lo, double hi, bool whole = false) {
    // A NaN fails both comparisons and so ends in the error. The message prints the bounds as
    // integers, so they should be whole numbers.
    if (c.value >= lo && c.value <= hi && (!whole || c.value == std::floor(c.value))) return true;
    *c.error = "VALUE must be " + std::string(whole ? "a whole number" : "a number") + " from " +
               std::to_string(static_cast<long long>(lo)) + " to " +
               std::to_string(static_cast<long long>(hi));
    return false;
}

// A day is 7776000000 ticks, less than the 8589934592 of a full 33-bit turn, so a move within the
// limit cannot come round to the old time.
constexpr double kDay = 86400;  // seconds: the longest move of the time stamps

// Moves a single PES and leaves its neighbours. The sum may be negative or beyond 33 bits, as
// write_pes_time wraps it.
bool pts_move(Ctx &c, int64_t ticks) {
    uint8_t *f = pts_field(packet(c.ts, c.starts[c.unit]));
    if (f == nullptr) return *c.error = "the unit's PES has no PTS", false;
    write_pes_time(f, read_pts(f) + ticks);
    return true;
}

// Built once, on first use. ts_damage takes the first entry whose name matches, so names must be
// unique, and an entry that reads starts[unit] must set needs_unit.
const std::vector<Entry> &table() {
    static const std::vector<Entry> t = {
        {{"pts-forward", "the PTS of one unit VALUE seconds late (default 5.8)"},
         true,
         [](Ctx &c) {
             // The range check comes first, so a refused VALUE changes nothing. A negative VALUE
             // is allowed and moves the PTS the other way.
             return value_in(c, -kDay, kDay) && pts_move(c, seconds(c.value != 0 ? c.value : 5.8));
         }},
        {{"pts-back", "the PTS of one unit VALUE seconds early (default 5.8)"},
         true,
         [](Ctx &c) {
             return value_in(c, -kDay, kDay) && pts_move(c, -seconds(c.value != 0 ? c.value : 5.8));
         }},
        {{"pts-bitflip", "bit VALUE (default 30) of one unit's PTS flipped"},
         true,
         [](Ctx &c) {
             uint8_t *f = pts_field(packet(c.ts, c.starts[c.unit]));
             if (f == nullptr) return *c.error = "the unit's PES has no PTS", false;
             if (!value_in(c, 0, 32, true)) return false;
             // 0 stands for the default, bit 30, which moves the time by 2^30 ticks or about 3.3
             // hours.
             const int bit = c.value != 0 ? static_cast<int>(c.value) : 30;
             write_pes_time(f, read_pts(f) ^ (int64_t{1} << bit));
             return true;
         }},
        {{"error-flag", "transport_error_indicator set on the unit's first packet"},
         true,
         [](Ctx &c) {
             // Only the flag changes; the payload stays intact, so a reader has to act on the flag
             // itself.
             packet(c.ts, c.starts[c.unit])[1] |= 0x80;
             return true;
         }},
        {{"lost-packet", "the unit's first packet lost (a continuity-counter gap)"},
         true,
         [](Ctx &c) {
             // The PES header goes with this packet, so the rest of the unit follows without a
             // start.
             erase_packet(c.ts, c.starts[c.unit]);
             return true;
         }},
        {{"discontinuity",
          "from the unit on, the time VALUE seconds later (default 7) after a "
          "discontinuity_indicator"},
         true,
         [](Ctx &c) {
             if (!value_in(c, -kDay, kDay)) return false;
             const size_t k = c.starts[c.unit];
             shift_pts(c.ts, c.pid, k, seconds(c.value != 0 ? c.value : 7));
             // The flag on the PCR packet before the unit, else on the unit's.
             for (size_t j = k + 1; j-- > (c.unit > 0 ? c.starts[c.unit - 1] : 0);) {
                 uint8_t *p = packet(c.ts, j);
                 // An adaptation field of length 0 is one byte of stuffing and has no flags byte
                 // at p[5] to set.
                 if (pid_of(p) != c.pid || (p[3] & 0x20) == 0 || p[4] == 0) continue;
                 p[5] |= 0x80;
                 return true;
             }
             return *c.error = "no adaptation field to carry the flag", false;
         }},
        {{"wrap", "the time stamps moved so that the 33-bit PTS wraps at the unit"},
         true,
         [](Ctx &c) {
             uint8_t *f = pts_field(packet(c.ts, c.starts[c.unit]));
             if (f == nullptr) return *c.error = "the unit's PES has no PTS", false;
             // All PES move by the same amount, so their spacing stays. With PTS 18000 and 19920
             // and the second unit hit, that one becomes 0 and the first 2^33 - 1920.
             shift_pts(c.ts, c.pid, 0, kWrap - read_pts(f));
             return true;
         }},
        {{"shift", "from the unit on, the time VALUE seconds later: a gap, or a jump"},
         true,
         [](Ctx &c) {
             if (!value_in(c, -kDay, kDay)) return false;
             // VALUE 0 has no default here and moves nothing. Unlike discontinuity, no flag
             // announces the jump.
             shift_pts(c.ts, c.pid, c.starts[c.unit], seconds(c.value));
             return true;
         }},
        {{"cc-stuck", "from the unit on, the audio PID's continuity counter stops"},
         true,
         [](Ctx &c) {
             const size_t k0 = c.starts[c.unit];
             // The later payload packets take the counter of the unit's first packet; the high
             // half of byte 3 holds other flags and is kept.
             const uint8_t cc = packet(c.ts, k0)[3] & 0x0F;
             for (size_t k = k0; k < packets(c.ts); ++k) {
                 uint8_t *p = packet(c.ts, k);
                 if (pid_of(p) == c.pid && has_payload(p))
                     p[3] = static_cast<uint8_t>((p[3] & 0xF0) | cc);
             }
             return true;
         }},
        {{"repeat", "the unit's first packet sent twice (nothing lost)"},
         true,
         [](Ctx &c) {
             const size_t at = c.starts[c.unit] * kPacket;
             // The copy is needed because a vector cannot insert a range of itself. Both packets
             // carry the same counter, which marks the second as a duplicate.
             const Bytes copy(c.ts.begin() + static_cast<std::ptrdiff_t>(at),
                              c.ts.begin() + static_cast<std::ptrdiff_t>(at + kPacket));
             c.ts.insert(c.ts.begin() + static_cast<std::ptrdiff_t>(at), copy.begin(), copy.end());
             return true;
         }},
        {{"cut-head", "everything before the unit's first packet cut off"},
         true,
         [](Ctx &c) {
             c.ts.erase(c.ts.begin(),
                        c.ts.begin() + static_cast<std::ptrdiff_t>(c.starts[c.unit] * kPacket));
             return true;
         }},
        {{"cut-bytes", "the first VALUE bytes cut off (default 100): a start inside a packet"},
         false,
         [](Ctx &c) {
             // The upper limit is the stream's size, but the default of 100 can still exceed a
             // tiny stream, hence the min below. After 100 bytes the next packet starts at offset
             // 88.
             if (!value_in(c, 0, static_cast<double>(c.ts.size()), true)) return false;
             const size_t n = c.value != 0 ? static_cast<size_t>(c.value) : 100;
             c.ts.erase(c.ts.begin(),
                        c.ts.begin() + static_cast<std::ptrdiff_t>(std::min(n, c.ts.size())));
             return true;
         }},
        {{"packets-192", "192-byte packets (a time code before each)"},
         false,
         [](Ctx &c) {
             // The result no longer has a 188-byte stride, so no further kind can be applied after
             // this one.
             c.ts = reframe(c.ts, 192);
             return true;
         }},
        {{"packets-204", "204-byte packets (16 parity bytes after each)"},
         false,
         [](Ctx &c) {
             c.ts = reframe(c.ts, 204);
             return true;
         }},
        {{"null-head", "VALUE MB of null packets before everything (default 5)"},
         false,
         [](Ctx &c) {
             if (!value_in(c, 0, 1024)) return false;
             // Rounded down to whole packets: 5 MB is 5242880 bytes, which gives 27887 packets.
             const size_t n =
                 static_cast<size_t>((c.value != 0 ? c.value : 5) * 1048576.0) / kPacket;
             Bytes nulls(n * kPacket, 0xFF);
             for (size_t k = 0; k < n; ++k) {
                 uint8_t *p = nulls.data() + k * kPacket;
                 p[0] = 0x47, p[1] = 0x1F, p[2] = 0xFF,
                 p[3] = static_cast<uint8_t>(0x10 | (k & 15));
             }
             c.ts.insert(c.ts.begin(), nulls.begin(), nulls.end());
             return true;
         }},
        {{"pat-extra-program", "the PAT names a second program, whose PMT never comes"},
         false,
         [](Ctx &c) {
             for (size_t k = 0; k < packets(c.ts); ++k) {
                 uint8_t *p = packet(c.ts, k);
                 // Takes packets that start a section right after the 4-byte header and a
                 // pointer_field of 0, the shape that Muxer::sections writes; others are left as
                 // they are.
                 if (pid_of(p) != 0 || (p[1] & 0x40) == 0 || payload_at(p) != 4 || p[4] != 0)
                     continue;
                 uint8_t *sec = p + 5;
                 const size_t length = (static_cast<size_t>(sec[1] & 0x0F) << 8) | sec[2];
                 // The length counts what follows its own 3-byte head, CRC included. The grown
                 // section must still end inside this packet.
                 if (5 + 3 + length + 4 > kPacket) return *c.error = "no room in the PAT", false;
                 // Program 2 on PID 0x0FF0, before the CRC.
                 const size_t at = 3 + length - 4;
                 const uint8_t entry[4] = {0x00, 0x02, 0xEF, 0xF0};
                 std::copy(entry, entry + 4, sec + at);
                 sec[1] = static_cast<uint8_t>((sec[1] & 0xF0) | ((length + 4) >> 8));
                 sec[2] = static_cast<uint8_t>(length + 4);
                 const uint32_t crc = ts_crc32(sec, at + 4);
                 for (int i = 0; i < 4; ++i)
                     sec[at + 4 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
             }
             return true;
         }},
        {{"af-short", "the adaptation field of the unit's last packet 8 bytes too short"},
         true,
         [](Ctx &c) {
             const size_t end = c.unit + 1 < c.starts.size() ? c.starts[c.unit + 1] : packets(c.ts);
             // Goes backwards to the unit's last packet with payload, past packets of other PIDs
             // and adaptation-only ones.
             for (size_t k = end; k-- > c.starts[c.unit];) {
                 uint8_t *p = packet(c.ts, k);
                 if (pid_of(p) != c.pid || !has_payload(p)) continue;
                 // At least 9, so that the flags byte is still inside the field once 8 are taken
                 // away.
                 if ((p[3] & 0x20) == 0 || p[4] < 9)
                     return *c.error = "the unit's last packet has no stuffing to shrink", false;
                 // The payload now seems to start 8 bytes early, so stuffing is read as data:
                 // length 60 becomes 52 and the start moves from 65 to 57.
                 p[4] = static_cast<uint8_t>(p[4] - 8);
                 return true;
             }
             return *c.error = "the unit has no packet", false;
         }},
    };
    return t;
}

}  // namespace

const std::vector<TsDamageKind> &ts_damage_kinds() {
    static const std::vector<TsDamageKind> kinds = [] {
        std::vector<TsDamageKind> k;
        for (const Entry &e : table()) k.push_back(e.kind);
        return k;
    }();
    return kinds;
}

// error must not be null, since each failure writes to it; on success it is left alone. For kinds
// that do not need a unit, the index is ignored.
bool ts_damage(std::vector<uint8_t> &ts, const std::string &kind, size_t unit, double value,
               uint16_t audio_pid, std::string *error) {
    for (const Entry &e : table()) {
        if (kind != e.kind.name) continue;
        Ctx c{ts, unit, value, audio_pid, unit_starts(ts, audio_pid), error};
        if (e.needs_unit && unit >= c.starts.size()) {
            *error = "the stream has no audio unit " + std::to_string(unit);
            return false;
        }
        return e.apply(c);
    }
    *error = "no damage kind '" + kind + "'";
    return false;
}

}  // namespace kqbsac::writer
