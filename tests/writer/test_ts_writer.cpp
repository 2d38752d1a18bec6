// SPDX-License-Identifier: BSD-2-Clause
// The transport-stream writer's own promises, read off its packets: sync
// bytes, continuity counters per PID, the CRC of every section, PAT, PMT and
// OD sections and the PCR at most 100 ms apart (also at 8 kHz, whose frames
// are 128 ms apart), tables before the first audio, PES packets of stream_id
// 0xFA with a PTS never behind the clock, stuffing only in adaptation
// fields, and the streams it refuses; the damage kinds' values out of range
// are refused and leave the stream as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "writer/ts_damage.h"
#include "writer/ts_writer.h"

namespace kqbsac::writer {
namespace {

using Units = std::vector<std::vector<uint8_t>>;

// Unit i holds size + i % 7 bytes, each of value i, so 120 units of 150 run from 150 to 156 bytes
// and their ends fall at different places in the transport packets.
Units units_of(size_t n, size_t size) {
    Units u(n);
    for (size_t i = 0; i < n; ++i) u[i].assign(size + i % 7, static_cast<uint8_t>(i));
    return u;
}

// What one pass over a stream found. The packet indices count from 1, since the counter is raised
// before it is stored, and -1 means nothing of that kind was seen.
struct Walk {
    int packets = 0;
    int crc_failures = 0, cc_failures = 0;
    int64_t max_pcr_gap = 0;                            // 27 MHz ticks
    // A PID gets an entry only at its second section, so a table sent once has none.
    std::map<uint16_t, int64_t> max_table_gap;          // by PID, in PCR ticks
    int first_pes = -1, first_table[3] = {-1, -1, -1};  // packet indices
    int pes = 0, pes_with_pts = 0;
    int pts_behind_clock = 0;
    int payload_padding = 0;  // a PES packet's last TS packet padded other than by AF
};

// Reads the stream packet by packet, carrying the last counter per PID and the latest PCR. Gaps
// and time stamps are measured against that PCR, without interpolating between two of them.
Walk walk(const std::vector<uint8_t> &ts, uint16_t pcr_pid) {
    Walk w;
    std::map<uint16_t, int> cc;
    std::map<uint16_t, int64_t> last_table;
    int64_t pcr = -1, last_pcr = -1;
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        const uint8_t *p = ts.data() + at;
        ++w.packets;
        EXPECT_EQ(p[0], 0x47);
        const uint16_t pid = static_cast<uint16_t>((p[1] & 0x1F) << 8 | p[2]);
        const bool start = p[1] & 0x40;
        const int control = (p[3] >> 4) & 3;
        size_t pos = 4;
        // Bit 1 of the control field announces an adaptation field, bit 0 a payload; a packet may
        // have both.
        if (control & 2) {
            const size_t af = p[4];
            if (af > 0 && (p[5] & 0x10) && pid == pcr_pid) {
                // The PCR is a 33-bit base at 90 kHz and a 9-bit extension. The base times 300
                // plus the extension gives 27 MHz ticks: a base of 9000 is 2700000 ticks, or 100
                // ms.
                const int64_t base = static_cast<int64_t>(p[6]) << 25 | p[7] << 17 | p[8] << 9 |
                                     p[9] << 1 | p[10] >> 7;
                pcr = base * 300 + ((p[10] & 1) << 8 | p[11]);
                if (last_pcr >= 0) w.max_pcr_gap = std::max(w.max_pcr_gap, pcr - last_pcr);
                last_pcr = pcr;
            }
            // The length byte doesn't count itself, so the payload starts after the four header
            // bytes, that byte and af more.
            pos = 5 + af;
        }
        // Packets without payload do not advance the continuity counter, so they leave before its
        // check, but after their PCR was read.
        if ((control & 1) == 0) continue;
        const int counter = p[3] & 15;
        // The counter has four bits, so 15 is followed by 0. A PID's first packet has nothing to
        // be compared with.
        if (cc.count(pid) != 0 && counter != ((cc[pid] + 1) & 15)) ++w.cc_failures;
        cc[pid] = counter;
        if (!start) continue;
        if (pid == 0x0000 || pid == kTsPmtPid || pid == kTsOdPid) {
            // The first payload byte is a pointer: the number of bytes to skip before the section
            // starts.
            const uint8_t *s = p + pos + 1 + p[pos];
            // The 12-bit length counts what follows its own field, CRC included; the 3 adds the
            // bytes up to there.
            const size_t len = 3 + ((static_cast<size_t>(s[1] & 0x0F) << 8) | s[2]);
            // Run over a section together with its stored CRC, the checksum comes out as 0 when
            // the two agree.
            if (ts_crc32(s, len) != 0) ++w.crc_failures;
            const int slot = pid == 0 ? 0 : pid == kTsPmtPid ? 1 : 2;
            if (w.first_table[slot] < 0) w.first_table[slot] = w.packets;
            if (last_table.count(pid) != 0)
                w.max_table_gap[pid] = std::max(w.max_table_gap[pid], pcr - last_table[pid]);
            last_table[pid] = pcr;
        } else if (pid >= kTsAudioPid && pid < kTsAudioPid + 8) {
            const uint8_t *e = p + pos;
            EXPECT_TRUE(e[0] == 0 && e[1] == 0 && e[2] == 1 && e[3] == 0xFA);
            ++w.pes;
            if (w.first_pes < 0) w.first_pes = w.packets;
            if (e[7] & 0x80) {
                ++w.pes_with_pts;
                // The 33 bits of the PTS lie in five bytes, broken up by marker bits that the
                // masks and shifts drop.
                const int64_t pts = static_cast<int64_t>(e[9] & 0x0E) << 29 | e[10] << 22 |
                                    (e[11] & 0xFE) << 14 | e[12] << 7 | e[13] >> 1;
                // The PTS counts at 90 kHz; times 300 it compares with the PCR.
                if (pts * 300 < pcr) ++w.pts_behind_clock;
            }
            // A PES that fits this packet ends exactly at the packet's end.
            const size_t length = 6 + (static_cast<size_t>(e[4]) << 8 | e[5]);
            // With no adaptation field 184 bytes are free. A PES of 150 must therefore start at
            // 38, behind 34 bytes of adaptation field. A PES longer than the space left is not
            // checked here.
            if (length <= 188 - pos && length != 188 - pos) ++w.payload_padding;
        }
    }
    return w;
}

TEST(TsWriter, ClockTablesAndCounters) {
    constexpr int64_t k100ms = 2700000;
    struct Case {
        const char *name;
        int32_t rate;
        TsOptions options;
    } cases[] = {
        {"48 kHz", 48000, {}},
        {"8 kHz: frames 128 ms apart", 8000, {}},
        {"PCR on its own PID, video", 44100,
         [] {
             TsOptions o;
             o.pcr_pid = 0x1FF;
             o.video = true;
             return o;
         }()},
        {"split units with time stamps", 24000,
         [] {
             TsOptions o;
             o.sl = TsSlHeader::flags_cts;
             o.sl_packets_per_unit = 3;
             return o;
         }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Units units = units_of(120, 150);
        const std::vector<uint8_t> ts = make_tdmb_ts({0xB1, 0x90, 0x00}, units, c.rate, c.options);
        ASSERT_FALSE(ts.empty());
        ASSERT_EQ(ts.size() % 188, 0u);
        // A pcr_pid of 0 in the options means that the clock travels on the first audio PID.
        const uint16_t pcr_pid = c.options.pcr_pid != 0 ? c.options.pcr_pid : kTsAudioPid;
        const Walk w = walk(ts, pcr_pid);
        EXPECT_EQ(w.crc_failures, 0);
        EXPECT_EQ(w.cc_failures, 0);
        // Without two PCRs the gap would stay 0 and meet the limit below unnoticed.
        EXPECT_GT(w.max_pcr_gap, 0);
        EXPECT_LE(w.max_pcr_gap, k100ms);
        for (uint16_t pid : {uint16_t{0}, kTsPmtPid, kTsOdPid}) {
            ASSERT_EQ(w.max_table_gap.count(pid), 1u) << pid;
            EXPECT_LE(w.max_table_gap.at(pid), k100ms) << pid;
        }
        for (int first : w.first_table) {
            EXPECT_GE(first, 0);
            EXPECT_LT(first, w.first_pes);
        }
        const int pieces = std::max(1, c.options.sl_packets_per_unit);
        EXPECT_EQ(w.pes, 120 * pieces);
        // Only one PES per unit carries a PTS: of the 360 in the split case, 240 have none.
        EXPECT_EQ(w.pes_with_pts, 120);
        EXPECT_EQ(w.pts_behind_clock, 0);
        EXPECT_EQ(w.payload_padding, 0);
    }
}

TEST(TsWriter, OdStreamLateAndRefusedStreams) {
    const Units units = units_of(40, 100);
    TsOptions late;
    late.od_delay_units = 25;
    const auto ts = make_tdmb_ts({0xB1, 0x90, 0x00}, units, 48000, late);
    // No OD section before the 25th access unit; the first comes with the
    // next tables (80 ms: at most four units more).
    int audio_before_od = 0;
    for (size_t at = 0; at < ts.size(); at += 188) {
        const uint16_t pid = static_cast<uint16_t>((ts[at + 1] & 0x1F) << 8 | ts[at + 2]);
        if (pid == kTsOdPid) break;
        if (pid == kTsAudioPid && (ts[at + 1] & 0x40)) ++audio_before_od;
    }
    EXPECT_GE(audio_before_od, 25);
    // A frame lasts 21.3 ms at 48 kHz, so 80 ms span 3.75 frames, hence 25 + 4. If no OD section
    // came, the loop would count all 40 units and fail here.
    EXPECT_LE(audio_before_od, 29);

    const std::vector<uint8_t> asc{0xB1, 0x90, 0x00};
    // Refused in turn: no configuration, one of 65 bytes, a sampling rate of 0, a unit beyond the
    // 65535 that a 16-bit PES length can state, and no streams at all.
    EXPECT_TRUE(make_tdmb_ts({}, units, 48000).empty());
    EXPECT_TRUE(make_tdmb_ts(std::vector<uint8_t>(65, 0x11), units, 48000).empty());
    EXPECT_TRUE(make_tdmb_ts(asc, units, 0).empty());
    EXPECT_TRUE(make_tdmb_ts(asc, {std::vector<uint8_t>(70000, 1)}, 48000).empty());
    EXPECT_TRUE(mux_tdmb_ts({}, {}).empty());
    std::string error;
    EXPECT_EQ(
        write_tdmb_ts(::testing::TempDir() + "kq-no-such-dir/x.ts", asc, units, 48000, {}, &error),
        -1);
    EXPECT_FALSE(error.empty());
}

TEST(TsDamage, ValuesOutOfRangeAreRefused) {
    const std::vector<uint8_t> ts = make_tdmb_ts({0xB1, 0x90, 0x00}, units_of(40, 100), 48000);
    struct Case {
        const char *kind;
        double value;
        bool done;
    };
    // The cases sit on both sides of the limits: a PTS has bits 0 to 32, so 32 passes and 33 does
    // not. A fraction is accepted for null-head but refused for cut-bytes.
    for (const Case c :
         {Case{"null-head", -3, false}, Case{"null-head", 1e9, false}, Case{"null-head", 0.5, true},
          Case{"cut-bytes", -4, false}, Case{"cut-bytes", 1e12, false},
          Case{"cut-bytes", 2.5, false}, Case{"cut-bytes", 300, true},
          Case{"pts-bitflip", 33, false}, Case{"pts-bitflip", -1, false},
          Case{"pts-bitflip", 32, true}, Case{"shift", -1e8, false}, Case{"shift", 3, true},
          Case{"pts-forward", 1e300, false}, Case{"pts-back", 1e300, false},
          Case{"discontinuity", -1e300, false}, Case{"discontinuity", 7, true}}) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.value));
        // Each case edits a fresh copy, so damage does not add up and ts stays the reference.
        std::vector<uint8_t> edited = ts;
        std::string error;
        EXPECT_EQ(ts_damage(edited, c.kind, 10, c.value, kTsAudioPid, &error), c.done) << error;
        if (c.done) {
            EXPECT_NE(edited, ts);
        } else {
            EXPECT_EQ(edited, ts);
            // The wording ties the refusal to the value rather than to some other error.
            EXPECT_NE(error.find("VALUE must be"), std::string::npos) << error;
        }
    }
}

}  // namespace
}  // namespace kqbsac::writer
