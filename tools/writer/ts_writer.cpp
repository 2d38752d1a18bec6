// SPDX-License-Identifier: BSD-2-Clause
// The transport-stream muxer of ts_writer.h. Events are laid out on a 90 kHz
// mux clock: the tables (PAT, PMT, OD) every 80 ms, a PCR every 40 ms on
// adaptation-only packets of the PCR PID, video filler at 15 frames a
// second, and each audio access unit at its presentation time, which its
// PTS states 200 ms later.
#include "writer/ts_writer.h"

#include <algorithm>
#include <cstdio>
#include <deque>

#include "bitstream/bit_writer.h"

namespace kqbsac::writer {
namespace {

constexpr uint64_t kTableInterval = 7200;  // 80 ms
constexpr uint64_t kPcrInterval = 3600;    // 40 ms
constexpr uint64_t kVideoInterval = 6000;  // 15 frames a second
// Added to the mux time for the PTS and the SL composition time alike, so the two agree unless
// cts_offset is set.
constexpr uint64_t kPtsDelay = 18000;      // 200 ms from mux time to presentation
// The longest AudioSpecificConfig that ts_mux_begin accepts.
constexpr size_t kMaxConfig = 64;
constexpr size_t kVideoFrameBytes = 300;

using Bytes = std::vector<uint8_t>;

// High byte first, as all fields here are; bits above the lower 16 are dropped.
void put16(Bytes &b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

void put32(Bytes &b, uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

void append(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }

// A 14496-1 descriptor: tag, sizeOfInstance in as few 7-bit groups as
// needed, body.
Bytes descriptor(uint8_t tag, const Bytes &body) {
    // Each length byte holds 7 bits, and its top bit says that another follows: a body of 200
    // bytes has the length 81 48. Four groups are the limit, so a body must stay below 2^28 bytes.
    Bytes d{tag};
    const size_t n = body.size();
    int groups = 1;
    while (groups < 4 && (n >> (7 * groups)) != 0) ++groups;
    for (int g = groups - 1; g >= 0; --g)
        d.push_back(static_cast<uint8_t>(((n >> (7 * g)) & 0x7F) | (g > 0 ? 0x80 : 0)));
    append(d, body);
    return d;
}

// Which fields the SL packet headers carry. sl_config announces them and sl_header writes them,
// both from the same SlForm; a reader can parse the headers only while the two agree.
struct SlForm {
    bool start = false, end = false, cts = false;
    int bits = 33;        // timeStampLength
    uint64_t offset = 0;  // added to every CTS
};

// Sets just the three flags. bits and offset keep their defaults until ts_mux_begin fills them in
// from the options.
SlForm sl_form(TsSlHeader h) {
    switch (h) {
        case TsSlHeader::empty:
            return {};
        case TsSlHeader::flags:
            return {true, true, false};
        case TsSlHeader::start_only:
            return {true, false, false};
        case TsSlHeader::flags_cts:
            return {true, true, true};
    }
    return {};
}

Bytes sl_config(const SlForm &f) {
    Bytes b{0x00};  // predefined: custom
    b.push_back(
        static_cast<uint8_t>((f.start ? 0x80 : 0) | (f.end ? 0x40 : 0) | (f.cts ? 0x04 : 0)));
    put32(b, 90000);                                        // timeStampResolution
    put32(b, 0);                                            // OCRResolution
    b.push_back(static_cast<uint8_t>(f.cts ? f.bits : 0));  // timeStampLength
    b.insert(b.end(), {0, 0, 0});  // OCRLength, AU_Length, instantBitrateLength
    put16(b, 0x0003);              // the three lengths 0, reserved 11
    return descriptor(0x06, b);    // with useTimeStampsFlag 0 the start stamps have 0 bits
}

// The header in front of one SL packet, with no bytes at all for the empty form. The time stamp
// goes only into the packet that starts an access unit. f.bits must be 33 to 64, as ts_mux_begin
// checks.
Bytes sl_header(const SlForm &f, bool start, bool end, uint64_t cts) {
    BitWriter w;
    if (bit_writer_open(&w, 16) != 0) return {};  // the longest header has 68 bits
    if (f.start) bit_writer_put_bits(&w, start ? 1 : 0, 1);
    if (f.end) bit_writer_put_bits(&w, end ? 1 : 0, 1);
    if (start && f.cts) {
        bit_writer_put_bits(&w, 0, 1);  // decodingTimeStampFlag
        bit_writer_put_bits(&w, 1, 1);  // compositionTimeStampFlag
        const uint64_t v = cts + f.offset;
        // The stamp goes out in two parts, the bits above 32 and then the low 32. With 33 bits the
        // mask is 1, so the time wraps like a PTS.
        bit_writer_put_bits(&w,
                            static_cast<uint32_t>((v >> 32) & ((uint64_t{1} << (f.bits - 32)) - 1)),
                            f.bits - 32);
        bit_writer_put_bits(&w, static_cast<uint32_t>(v), 32);
    }
    bit_writer_finish(&w, nullptr);
    Bytes out(w.buf, w.buf + w.end);
    bit_writer_close(&w);
    return out;
}

// The descriptors are nested and each length stands before its body, so they are built from the
// inside out: decoder configuration first, then the ES_Descriptor around it and the SL
// configuration.
Bytes es_descriptor(uint16_t es_id, uint8_t oti, uint8_t stream_type, uint32_t buffer_size,
                    uint32_t max_rate, uint32_t avg_rate, const Bytes &dsi, const SlForm &sl) {
    // The stream type has the upper 6 bits, then upStream 0 and a reserved 1: audio, 0x05, gives
    // 0x15.
    Bytes dcd{oti, static_cast<uint8_t>(stream_type << 2 | 0x01)};
    dcd.push_back(static_cast<uint8_t>(buffer_size >> 16));
    put16(dcd, buffer_size & 0xFFFF);
    put32(dcd, max_rate);
    put32(dcd, avg_rate);
    // Without decoder-specific info the descriptor is left out altogether, not written with length
    // 0.
    if (!dsi.empty()) append(dcd, descriptor(0x05, dsi));
    Bytes esd;
    put16(esd, es_id);
    esd.push_back(0x00);  // no dependence, no URL, no OCR stream, priority 0
    append(esd, descriptor(0x04, dcd));
    append(esd, sl_config(sl));
    return descriptor(0x03, esd);
}

// A section with the long syntax, CRC included.
Bytes section(uint8_t table_id, bool private_indicator, uint16_t extension, const Bytes &body,
              int version = 0) {
    Bytes s{table_id};
    // Counts what follows the length field: 5 header bytes, the body and the 4 CRC bytes. It has
    // to fit in 12 bits, or it would run into the flags set beside it.
    const size_t length = 5 + body.size() + 4;
    put16(s, static_cast<uint32_t>(0x8000 | (private_indicator ? 0x4000 : 0) | 0x3000 | length));
    put16(s, extension);
    // The version sits between two reserved bits and current_next_indicator: version 3 gives 0xC7.
    s.push_back(static_cast<uint8_t>(0xC1 | (version & 0x1F) << 1));  // current
    s.push_back(0x00);
    s.push_back(0x00);
    append(s, body);
    // The CRC covers everything from table_id on, so it must come last, when no byte changes any
    // more.
    put32(s, ts_crc32(s.data(), s.size()));
    return s;
}

// Turns PES and sections into 188-byte packets at the end of out. cc holds, for each of the 8192
// PIDs, the counter that its next packet with payload will get; it has to live as long as the
// stream, or readers would see gaps.
struct Muxer {
    Bytes out;
    uint8_t cc[8192] = {};

    // One transport packet: payload of at most 184 bytes, or none; the
    // adaptation field carries the PCR and the stuffing.
    void packet(uint16_t pid, bool start, const uint8_t *payload, size_t n, const uint64_t *pcr) {
        const size_t base = out.size();
        // Filling with 0xFF makes the stuffing in advance. The pointer is taken after the resize
        // because that may move the buffer.
        out.resize(base + 188, 0xFF);
        uint8_t *p = out.data() + base;
        // n must not exceed 184. What the payload leaves free goes to the adaptation field, so a
        // full payload leaves no place for a PCR.
        const size_t af_room = 184 - n;  // bytes for the adaptation field
        const bool af = af_room > 0;
        p[0] = 0x47;
        p[1] = static_cast<uint8_t>((start ? 0x40 : 0) | (pid >> 8));
        p[2] = static_cast<uint8_t>(pid);
        // Packets without payload repeat the counter of the last one.
        const uint8_t counter = n > 0 ? cc[pid] : static_cast<uint8_t>((cc[pid] + 15) & 15);
        p[3] = static_cast<uint8_t>((af ? 0x20 : 0) | (n > 0 ? 0x10 : 0) | counter);
        if (n > 0) cc[pid] = static_cast<uint8_t>((cc[pid] + 1) & 15);
        if (af) {
            // The length does not count itself. With one free byte it is 0 and there is no flags
            // byte; with no payload it is 183.
            p[4] = static_cast<uint8_t>(af_room - 1);
            if (af_room > 1) p[5] = pcr != nullptr ? 0x10 : 0x00;
            if (pcr != nullptr) {
                // The PCR counts 27 MHz: a 33-bit base in 90 kHz units and a 9-bit rest from 0 to
                // 299. Six reserved 1 bits stand between them, the 0x7E below.
                const uint64_t b = *pcr / 300, ext = *pcr % 300;
                p[6] = static_cast<uint8_t>(b >> 25);
                p[7] = static_cast<uint8_t>(b >> 17);
                p[8] = static_cast<uint8_t>(b >> 9);
                p[9] = static_cast<uint8_t>(b >> 1);
                p[10] = static_cast<uint8_t>((b & 1) << 7 | 0x7E | ext >> 8);
                p[11] = static_cast<uint8_t>(ext);
            }
        }
        // The payload is set against the end of the packet, so the stuffing lies before it and
        // never after.
        if (n > 0) std::copy(payload, payload + n, p + 188 - n);
    }

    // The mux clock is 90 kHz, so the rest in the PCR is 0. The packet has no payload and does not
    // advance the PID's counter.
    void pcr(uint16_t pid, uint64_t ticks_90k) {
        const uint64_t v = ticks_90k * 300;
        packet(pid, false, nullptr, 0, &v);
    }

    // Only the first packet has the start flag. A short rest is padded through the adaptation
    // field: 400 bytes go out as 184, 184 and 32, the last with a field of length 151.
    void pes(uint16_t pid, const Bytes &data) {
        size_t at = 0;
        while (at < data.size()) {
            const size_t n = std::min<size_t>(184, data.size() - at);
            packet(pid, at == 0, data.data() + at, n, nullptr);
            at += n;
        }
    }

    // Sections start after a pointer_field of 0; the last packet is filled
    // with 0xFF.
    void sections(uint16_t pid, const Bytes &sec) {
        Bytes data{0x00};
        append(data, sec);
        size_t at = 0;
        while (at < data.size()) {
            const size_t n = std::min<size_t>(184, data.size() - at);
            Bytes chunk(data.begin() + static_cast<std::ptrdiff_t>(at),
                        data.begin() + static_cast<std::ptrdiff_t>(at + n));
            // Sections are padded inside the payload, so these packets are always full and have no
            // adaptation field.
            chunk.resize(184, 0xFF);
            packet(pid, at == 0, chunk.data(), 184, nullptr);
            at += n;
        }
    }
};

// Video PES longer than the 16-bit length can say are unbounded (length 0).
Bytes pes_packet(const Bytes &sl_packet, bool with_pts, uint64_t pts) {
    Bytes p{0x00, 0x00, 0x01, 0xFA};
    // Counts the bytes after the length field: 100 bytes of data with a PTS give 108. Audio stays
    // below the limit because ts_mux_begin and ts_mux_unit refuse larger units.
    const size_t length = 3 + (with_pts ? 5 : 0) + sl_packet.size();
    put16(p, length > 0xFFFF ? 0 : static_cast<uint32_t>(length));
    p.push_back(0x84);  // '10', data_alignment_indicator
    p.push_back(with_pts ? 0x80 : 0x00);
    p.push_back(with_pts ? 5 : 0);
    if (with_pts) {
        // The first byte must hold its prefix before the call, as write_pes_time keeps the upper
        // four bits that it finds.
        p.insert(p.end(), {0x20, 0, 0, 0, 0});  // '0010', PTS only
        write_pes_time(p.data() + p.size() - 5, static_cast<int64_t>(pts));
    }
    append(p, sl_packet);
    return p;
}

}  // namespace

// Accepts any time, also a negative one, and brings it into 0 to 2^33 - 1: -1 becomes 2^33 - 1.
// Used for new fields and by ts_damage to rewrite old ones.
void write_pes_time(uint8_t *f, int64_t time) {
    constexpr int64_t kWrap = int64_t{1} << 33;
    time = ((time % kWrap) + kWrap) % kWrap;
    // The lowest bit of bytes 0, 2 and 4 is a marker that must be 1. With the prefix 0x20, time
    // 18000 is written as 21 00 01 8C A1.
    f[0] = static_cast<uint8_t>((f[0] & 0xF1) | ((time >> 29) & 0x0E) | 1);
    f[1] = static_cast<uint8_t>(time >> 22);
    f[2] = static_cast<uint8_t>(((time >> 14) & 0xFE) | 1);
    f[3] = static_cast<uint8_t>(time >> 7);
    f[4] = static_cast<uint8_t>(((time << 1) & 0xFE) | 1);
}

// The CRC of MPEG-2 sections: high bit first, starting from all ones, with no inversion at the
// end. Run over a section with its CRC included, it therefore gives 0.
uint32_t ts_crc32(const uint8_t *data, size_t size) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint32_t>(data[i]) << 24;
        for (int b = 0; b < 8; ++b) crc = crc & 0x80000000 ? crc << 1 ^ 0x04C11DB7 : crc << 1;
    }
    return crc;
}

// All state between ts_mux_begin and ts_mux_free. The tables are built once and repeated from
// here. options is a copy, but its h264 units are reached through a pointer and read while muxing,
// so they must stay alive until the stream is finished.
struct TsMux {
    TsOptions options;
    SlForm sl;
    int pieces = 1;
    // Size of the longest SL header, which ts_mux_unit needs for its length check.
    size_t sl_bytes = 0;
    bool h264 = false, video = false;
    uint16_t pcr_pid = 0;
    Bytes pat_section, pmt_section, od_au;
    std::vector<int32_t> rates;
    std::vector<std::deque<Bytes>> pending;  // units given and not yet muxed
    // Units muxed so far, per stream. The time of a stream's next unit is computed from this
    // count.
    std::vector<size_t> sent;
    uint64_t end_time = 0;  // of the longest stream as the stats say (for the filler video)
    // Mux times at which the next tables, PCR and filler frame are due.
    uint64_t next_table = 0, next_pcr = 0, next_video = 0;
    size_t video_sent = 0;  // H.264 access units
    Muxer m;
};

namespace {

// Lays out the events in time order, as far as the units given allow: an
// audio unit that has not come yet stops it where that unit would go (at
// the end, every stream has come to its end).
void pump(TsMux &x, bool final) {
    // Each pass finds the earliest event that is due, writes it and moves that event's own clock
    // on. All state is in x, so a later call carries on where this one stopped.
    const TsOptions &options = x.options;
    // Computed from the count and not by adding up durations, so rounding does not build up: at
    // 44100 Hz units 1 and 2 come at 2089 and 4179, while two rounded steps would give 4178.
    auto audio_time = [&](size_t s) {
        return static_cast<uint64_t>(x.sent[s]) * 1024 * 90000 / static_cast<uint64_t>(x.rates[s]);
    };
    auto video_time = [&] {
        return static_cast<uint64_t>(x.video_sent) * 90000 /
               static_cast<uint64_t>(options.video_fps);
    };
    for (;;) {
        uint64_t t = UINT64_MAX;
        int what = -1;  // 0 tables, 1 PCR, 2 video, 3 + s audio stream s
        // The strict comparison keeps the kind considered first when times are equal, so the order
        // of the calls below is the order in the stream.
        auto consider = [&](uint64_t when, int kind) {
            if (when < t) t = when, what = kind;
        };
        // At the same time: tables, PCR, video, audio.
        consider(x.next_table, 0);
        consider(x.next_pcr, 1);
        const bool video_left = x.h264 && x.video_sent < options.h264->size();
        if (options.video && !x.h264 && x.next_video < x.end_time) consider(x.next_video, 2);
        if (video_left) consider(video_time(), 2);
        bool audio_left = false;
        // Before the end, a stream without a waiting unit still takes part with the time its next
        // unit would have; at the end it drops out.
        for (size_t s = 0; s < x.pending.size(); ++s) {
            if (!x.pending[s].empty() || !final) {
                audio_left = true;
                consider(audio_time(s), 3 + static_cast<int>(s));
            }
        }
        // Tables and PCR are always due again, so without this test the loop would not end.
        if (!audio_left && !video_left) break;
        // Nothing has been written or counted in this pass, so the next call comes to the same
        // event again.
        if (what >= 3 && x.pending[static_cast<size_t>(what - 3)].empty()) break;  // not yet

        Muxer &m = x.m;
        if (what == 0) {
            m.sections(0x0000, x.pat_section);
            m.sections(kTsPmtPid, x.pmt_section);
            // The object descriptors are held back until the first audio stream has sent
            // od_delay_units units; a negative option counts as 0.
            if (x.sent[0] >= static_cast<size_t>(std::max(0, options.od_delay_units))) {
                Bytes sl_packet = sl_header(x.sl, true, true, t + kPtsDelay);
                append(sl_packet, x.od_au);
                m.sections(kTsOdPid, section(0x05, true, kTsOdEsId, sl_packet));
            }
            // Steps from the planned time, which keeps the tables on an even 80 ms grid.
            x.next_table += kTableInterval;
        } else if (what == 1) {
            // The PCR states the mux time itself, so a unit muxed at this moment is presented 200
            // ms after it.
            m.pcr(x.pcr_pid, t);
            x.next_pcr += kPcrInterval;
        } else if (what == 2 && x.h264) {
            Bytes sl_packet = sl_header(x.sl, true, true, t + kPtsDelay);
            append(sl_packet, (*options.h264)[x.video_sent]);
            m.pes(kTsVideoPid, pes_packet(sl_packet, options.pes_pts, t + kPtsDelay));
            ++x.video_sent;
        } else if (what == 2) {
            Bytes sl_packet = sl_header(x.sl, true, true, t + kPtsDelay);
            // Each filler frame begins with 00 00 00 01 and is 0xA5 from there on.
            for (size_t i = 0; i < kVideoFrameBytes; ++i)
                sl_packet.push_back(static_cast<uint8_t>(i == 3 ? 0x01 : i < 3 ? 0 : 0xA5));
            m.pes(kTsVideoPid, pes_packet(sl_packet, options.pes_pts, t + kPtsDelay));
            x.next_video += kVideoInterval;
        } else {
            const size_t s = static_cast<size_t>(what - 3);
            const Bytes unit = std::move(x.pending[s].front());
            x.pending[s].pop_front();
            const uint16_t pid = static_cast<uint16_t>(options.audio_pid + s);
            const int pieces = x.pieces;
            // Rounded up so that the pieces suffice: 10 bytes in 4 pieces are 3, 3, 3 and 1. The
            // minimum of 1 keeps the size above 0 for an empty unit, which still goes out as one
            // PES.
            const size_t piece = std::max<size_t>(1, (unit.size() + pieces - 1) / pieces);
            size_t at = 0;
            for (int k = 0; k < pieces; ++k) {
                const size_t n = std::min(piece, unit.size() - at);
                if (k > 0 && n == 0) break;
                // Rounding up can use the bytes before the pieces run out: 5 bytes in 4 pieces are
                // 2, 2 and 1, and the third must then carry the end flag.
                const bool last = k == pieces - 1 || at + n == unit.size();
                Bytes sl_packet = sl_header(x.sl, k == 0, last, t + kPtsDelay);
                sl_packet.insert(sl_packet.end(), unit.begin() + static_cast<std::ptrdiff_t>(at),
                                 unit.begin() + static_cast<std::ptrdiff_t>(at + n));
                // Only the first piece has a PTS, just as only its SL header has the start flag
                // and the time stamp.
                m.pes(pid, pes_packet(sl_packet, options.pes_pts && k == 0, t + kPtsDelay));
                at += n;
                if (last) break;
            }
            ++x.sent[s];
        }
    }
}

}  // namespace

// Checks the input and builds all tables before the first unit comes. The stats must be known by
// then, because the descriptors state the largest unit and the bit rates. nullptr means refused;
// otherwise the caller owns the result and ends it with ts_mux_free.
TsMux *ts_mux_begin(const std::vector<TsAudioStream> &streams,
                    const std::vector<TsUnitStats> &stats, const TsOptions &options) {
    if (streams.empty() || streams.size() > 8 || stats.size() != streams.size()) return nullptr;
    const int pieces = std::max(1, options.sl_packets_per_unit);
    TsSlHeader header = options.sl;
    // Pieces can only be joined again if the headers mark where a unit starts and ends, so the
    // empty form is replaced.
    if (pieces > 1 && header == TsSlHeader::empty) header = TsSlHeader::flags;
    SlForm sl = sl_form(header);
    // sl_header writes the bits above 32 separately and needs at least one; its value has 64 at
    // most.
    if (options.timestamp_bits < 33 || options.timestamp_bits > 64) return nullptr;
    sl.bits = options.timestamp_bits;
    sl.offset = options.cts_offset;
    // Rounded up to bytes: four flag bits and a 33-bit stamp are 37 bits, so 5 bytes. Flags alone
    // take 1.
    const size_t sl_bytes =
        sl.cts ? (4 + static_cast<size_t>(sl.bits) + 7) / 8 : (sl.start || sl.end ? 1 : 0);

    // The ES_Descriptors.
    std::vector<Bytes> audio_esd;
    for (size_t s = 0; s < streams.size(); ++s) {
        const TsAudioStream &a = streams[s];
        if (a.sample_rate <= 0 || a.asc.empty() || a.asc.size() > kMaxConfig) return nullptr;
        const uint64_t total = stats[s].total_bytes;
        const size_t largest = stats[s].largest_unit;
        // Keeps the PES within its 16-bit length field, with the SL header and PES header counted
        // in.
        if (largest + sl_bytes + 8 + 3 > 65535) return nullptr;
        const double seconds = static_cast<double>(stats[s].units) * 1024.0 / a.sample_rate;
        const uint32_t avg = seconds > 0 ? static_cast<uint32_t>(total * 8 / seconds) : 0;
        // The rate if every unit were as large as the largest, at 1024 samples a unit: 300 bytes
        // at 48000 Hz give 112500 bits a second.
        const uint32_t max =
            static_cast<uint32_t>(static_cast<uint64_t>(largest) * 8 * a.sample_rate / 1024);
        audio_esd.push_back(es_descriptor(static_cast<uint16_t>(options.audio_es_id + s), 0x40,
                                          0x05, static_cast<uint32_t>(largest), max, avg, a.asc,
                                          sl));
    }
    const bool h264 = options.h264 != nullptr;
    const bool video = options.video || h264;
    if (h264 && options.video_fps <= 0) return nullptr;
    const Bytes video_esd = h264 ? es_descriptor(kTsVideoEsId, kTsH264ObjectType, 0x04, 65536,
                                                 384000, 256000, Bytes{}, sl)
                                 : es_descriptor(kTsVideoEsId, kTsFillerObjectType, 0x04, 8192,
                                                 384000, 256000, Bytes{0x01, 0x42, 0xC0, 0x0D}, sl);
    const Bytes od_esd = es_descriptor(kTsOdEsId, 0x01, 0x01, 256, 0, 0, Bytes{}, sl);

    // PMT: the IOD in program_info, then the OD stream, the video, the audio.
    // ObjectDescriptorID 1, no URL, no inline profiles; no profiles named.
    Bytes iod;
    iod.reserve(256);
    for (uint8_t b : {0x00, 0x4F, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF}) iod.push_back(b);
    append(iod, od_esd);
    // On request the audio ES_Descriptors are also put into the IOD, which makes it grow with the
    // number of streams and can run into the limit below.
    if (options.iod_copy)
        for (const Bytes &e : audio_esd) append(iod, e);
    Bytes iod_body{0x10, 0x01};  // Scope_of_IOD_label: unique in the program; IOD_label 1
    append(iod_body, descriptor(0x02, iod));
    // The length of this PMT descriptor is a single byte.
    if (iod_body.size() > 255) return nullptr;
    Bytes program_info{0x1D, static_cast<uint8_t>(iod_body.size())};
    append(program_info, iod_body);

    const uint16_t first_audio = options.audio_pid;
    // Without a PCR PID of its own, the PCR goes on the first audio PID, in packets between those
    // of the audio.
    const uint16_t pcr_pid = options.pcr_pid != 0 ? options.pcr_pid : first_audio;
    Bytes pmt;
    put16(pmt, 0xE000u | pcr_pid);
    put16(pmt, static_cast<uint32_t>(0xF000 | program_info.size()));
    append(pmt, program_info);
    // Ties a PID to an ES_ID through a 4-byte SL descriptor, hence the 0xF004. The ES_ID must be
    // the one in the stream's ES_Descriptor, or a reader cannot find the PID for it.
    auto es_entry = [&](uint8_t stream_type, uint16_t pid, uint16_t es_id) {
        pmt.push_back(stream_type);
        put16(pmt, 0xE000u | pid);
        put16(pmt, 0xF004);
        pmt.insert(pmt.end(), {0x1E, 0x02});
        put16(pmt, es_id);
    };
    es_entry(0x13, kTsOdPid, kTsOdEsId);
    if (video) es_entry(0x12, kTsVideoPid, kTsVideoEsId);
    for (size_t s = 0; s < streams.size(); ++s)
        es_entry(0x12, static_cast<uint16_t>(options.audio_pid + s),
                 static_cast<uint16_t>(options.audio_es_id + s));
    const Bytes pmt_section = section(0x02, false, 1, pmt, options.pmt_version);
    // The longest PMT section that MPEG-2 Systems allows.
    if (pmt_section.size() > 1024) return nullptr;
    // Program 1 with its PMT on PID 0x0100; it has to match kTsPmtPid, where pump sends that
    // table.
    const Bytes pat_section = section(0x00, false, 1, Bytes{0x00, 0x01, 0xE1, 0x00});

    // The OD access unit: one ObjectDescriptor per stream.
    Bytes ods;
    auto od = [&](uint16_t od_id, const Bytes &esd) {
        Bytes body;
        // A 10-bit ID, the URL flag 0 and five reserved 1 bits: ID 0x10 gives 04 1F.
        put16(body, static_cast<uint32_t>(od_id << 6 | 0x1F));
        append(body, esd);
        append(ods, descriptor(0x01, body));
    };
    for (size_t s = 0; s < streams.size(); ++s) od(static_cast<uint16_t>(0x10 + s), audio_esd[s]);
    if (video) od(0x20, video_esd);
    // Normally the descriptors are wrapped in an update command, whose tag 0x01 is from another
    // tag space than the 0x01 of an object descriptor.
    const Bytes od_au = options.bare_ods ? ods : descriptor(0x01, ods);

    // Allocated after the last check, so the refusals above have nothing to free.
    auto *x = new TsMux;
    x->options = options;
    x->sl = sl;
    x->pieces = pieces;
    x->sl_bytes = sl_bytes;
    x->h264 = h264;
    x->video = video;
    x->pcr_pid = pcr_pid;
    x->pat_section = pat_section;
    x->pmt_section = pmt_section;
    x->od_au = od_au;
    for (size_t s = 0; s < streams.size(); ++s) {
        x->rates.push_back(streams[s].sample_rate);
        // The end of the longest audio stream, where the filler video stops.
        x->end_time = std::max(x->end_time, stats[s].units * 1024 * 90000 /
                                                static_cast<uint64_t>(streams[s].sample_rate));
    }
    x->pending.resize(streams.size());
    x->sent.assign(streams.size(), 0);
    return x;
}

// Queues a copy of the unit and writes whatever is due by now. That may be nothing while another
// stream is behind. A refused unit leaves the mux as it was.
bool ts_mux_unit(TsMux *x, size_t stream, const std::vector<uint8_t> &unit) {
    if (stream >= x->pending.size() || unit.size() + x->sl_bytes + 8 + 3 > 65535) return false;
    x->pending[stream].push_back(unit);
    pump(*x, false);
    return true;
}

// Tells pump that no more units come, so the streams that have run out no longer hold back the
// others.
void ts_mux_finish(TsMux *x) { pump(*x, true); }

// Hands over the bytes made so far and leaves the buffer empty. The counters and clocks stay, so
// the results of several calls can be joined end to end.
std::vector<uint8_t> ts_mux_take(TsMux *x) {
    std::vector<uint8_t> out;
    out.swap(x->m.out);
    return out;
}

void ts_mux_free(TsMux *x) { delete x; }

// Goes over the units twice, first for the stats and then to mux them. The result is empty when
// the input is refused.
std::vector<uint8_t> mux_tdmb_ts(const std::vector<TsAudioStream> &streams,
                                 const TsOptions &options) {
    std::vector<TsUnitStats> stats;
    for (const TsAudioStream &a : streams) {
        if (a.units == nullptr) return {};
        TsUnitStats st;
        st.units = a.units->size();
        for (const Bytes &u : *a.units) {
            st.total_bytes += u.size();
            st.largest_unit = std::max(st.largest_unit, u.size());
        }
        stats.push_back(st);
    }
    TsMux *x = ts_mux_begin(streams, stats, options);
    if (x == nullptr) return {};
    // The units go in by time, as a live muxer gets them.
    std::vector<size_t> given(streams.size(), 0);
    for (bool more = true; more;) {
        more = false;
        for (size_t s = 0; s < streams.size(); ++s)
            if (given[s] < streams[s].units->size()) {
                // The result needs no check: ts_mux_begin has already accepted the largest unit of
                // each stream.
                ts_mux_unit(x, s, (*streams[s].units)[given[s]++]);
                more = true;
            }
    }
    ts_mux_finish(x);
    std::vector<uint8_t> out = ts_mux_take(x);
    ts_mux_free(x);
    return out;
}

std::vector<uint8_t> make_tdmb_ts(const std::vector<uint8_t> &asc,
                                  const std::vector<std::vector<uint8_t>> &units,
                                  int32_t sample_rate, const TsOptions &options) {
    // The stream entry holds just a pointer to units, which outlives this call.
    return mux_tdmb_ts({TsAudioStream{asc, &units, sample_rate}}, options);
}

int write_tdmb_ts(const std::string &path, const std::vector<uint8_t> &asc,
                  const std::vector<std::vector<uint8_t>> &units, int32_t sample_rate,
                  const TsOptions &options, std::string *error) {
    const Bytes ts = make_tdmb_ts(asc, units, sample_rate, options);
    // Empty when the parameters were refused, and also when there is neither an audio unit nor
    // H.264 video.
    if (ts.empty()) {
        *error = "the stream cannot be carried in a transport stream";
        return -1;
    }
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        *error = "cannot create the file";
        return -1;
    }
    // The result is kept and not acted on at once, so that the file is closed in either case.
    // Buffered bytes may be written only at the close, so its result counts too.
    const bool ok = std::fwrite(ts.data(), 1, ts.size(), f) == ts.size();
    if (std::fclose(f) != 0 || !ok) {
        *error = "cannot write the file";
        return -1;
    }
    return 0;
}

}  // namespace kqbsac::writer
