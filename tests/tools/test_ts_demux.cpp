// SPDX-License-Identifier: BSD-2-Clause
// The T-DMB transport-stream reader on its own: the 14496-1 pieces (SL
// configurations and headers, descriptor sizes, OD commands and bare
// ODs), every carriage form the writer makes read back to the very access
// units in any split of the bytes, and damaged streams: what is dropped,
// what is still delivered, and what the first problem says.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../support/bit_builder.h"
#include "bsacdec/ts_input.h"
#include "ts/ts_demux.h"
#include "ts_fixture.h"
#include "writer/ts_writer.h"

namespace kqbsac::bsacdec {
namespace {

using writer::TsOptions;
using writer::TsSlHeader;

// Every stream built from this value must give the same three bytes back as es.config or info.asc,
// so the tests compare against it directly.
const std::vector<uint8_t> kAsc{0xB1, 0x90, 0x00};  // ER BSAC, 48 kHz, stereo

// 0x0376E6E7 is the published check value of this CRC for the nine digits. Reader and writer each
// have their own function, and testing both against a fixed number keeps a shared mistake from
// cancelling out when one reads what the other wrote.
TEST(TsDemuxParts, SectionCrcIsTheMpeg2Crc) {
    const std::string check = "123456789";
    const auto *p = reinterpret_cast<const uint8_t *>(check.data());
    EXPECT_EQ(section_crc32(p, check.size()), 0x0376E6E7u);
    EXPECT_EQ(writer::ts_crc32(p, check.size()), 0x0376E6E7u);
    // Once the CRC follows the data, most significant byte first, a CRC over the whole comes to
    // zero. A section can therefore be checked in one pass with its last four bytes included.
    std::vector<uint8_t> s(p, p + check.size());
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<uint8_t>(0x0376E6E7u >> (24 - 8 * i)));
    EXPECT_EQ(section_crc32(s.data(), s.size()), 0u);
}

// The first byte picks the form: 1 and 2 are predefined and stand alone, 0 is followed by 15 bytes
// of explicit fields. The same SlConfig is reused from call to call, so a successful parse must
// not leave flags of the one before.
TEST(TsDemuxParts, SlConfigForms) {
    SlConfig c;
    const uint8_t null_form[] = {0x01};
    ASSERT_TRUE(parse_sl_config(null_form, 1, c));
    EXPECT_FALSE(c.use_start || c.use_end || c.use_timestamps);
    const uint8_t mp4_form[] = {0x02};
    ASSERT_TRUE(parse_sl_config(mp4_form, 1, c));
    EXPECT_TRUE(c.use_timestamps);
    // Custom: start, end, time stamps of 33 bits at 90 kHz, AU_seqNum 5,
    // packetSeqNum 3, degradation priority 2.
    const uint8_t custom[] = {0x00, 0xC4, 0x00, 0x01, 0x5F, 0x90, 0,    0,
                              0,    0,    33,   0,    0,    0,    0x22, 0x8F};
    // The flag byte 0xC4 sets start, end and time stamps. The last two bytes, 0x228F, split into
    // 0010, 00101, 00011 and two reserved bits, which gives the priority 2, the AU number 5 and
    // the packet number 3.
    ASSERT_TRUE(parse_sl_config(custom, sizeof custom, c));
    EXPECT_TRUE(c.use_start && c.use_end && c.use_timestamps);
    EXPECT_FALSE(c.use_rap || c.use_idle || c.use_padding);
    EXPECT_EQ(c.timestamp_resolution, 90000u);
    EXPECT_EQ(c.timestamp_length, 33);
    EXPECT_EQ(c.degradation_length, 2);
    EXPECT_EQ(c.au_seq_length, 5);
    EXPECT_EQ(c.packet_seq_length, 3);
    const uint8_t reserved[] = {0x03};
    EXPECT_FALSE(parse_sl_config(reserved, 1, c));
    // One byte short is enough to refuse the custom form, because the packed lengths at its end
    // would be incomplete.
    EXPECT_FALSE(parse_sl_config(custom, sizeof custom - 1, c));
    uint8_t too_long_stamp[sizeof custom];
    std::copy(custom, custom + sizeof custom, too_long_stamp);
    // Byte 10 holds the time stamp length: it comes after the form byte, the flags and two
    // four-byte resolutions. A stamp of 65 bits would not fit in a 64-bit integer, so the
    // configuration is refused.
    too_long_stamp[10] = 65;
    EXPECT_FALSE(parse_sl_config(too_long_stamp, sizeof custom, c));
}

TEST(TsDemuxParts, SlHeaders) {
    SlConfig flags;
    // The three configurations build on each other: flags, then flags with time stamps, then the
    // optional fields on top. A failing case thus points to the fields that its configuration
    // added.
    flags.use_start = flags.use_end = true;
    SlConfig cts = flags;
    cts.use_timestamps = true;
    cts.timestamp_length = 33;
    cts.timestamp_resolution = 90000;
    SlConfig rich = cts;  // every optional field
    rich.use_rap = rich.use_idle = rich.use_padding = true;
    // The field lengths differ from one another, so reading two fields in the wrong order shifts
    // all that follows and shows up in the stamp or the header size.
    rich.ocr_length = 4;
    rich.packet_seq_length = 3;
    rich.degradation_length = 2;
    rich.au_seq_length = 5;
    rich.au_length = 10;
    rich.bitrate_length = 6;

    // The value needs all 33 bits, since bit 32 is set; a reader that kept 32 bits would return
    // 0x23456789.
    const uint64_t stamp = 0x1'2345'6789;
    struct Case {
        const char *name;
        SlConfig cfg;
        std::vector<uint8_t> bytes;
        bool ok;
        size_t size;
        bool start, end, has_cts, no_payload;
    } cases[] = {
        {"null config: no header", SlConfig{}, {0xAB}, true, 0, false, false, false, false},
        {"flags: start only", flags, {0x80}, true, 1, true, false, false, false},
        {"flags: end only", flags, {0x40}, true, 1, false, true, false, false},
        {"CTS, five bytes", cts, kqtest::BitBuilder{}.put(0b1101, 4).put(stamp, 33).align().bytes,
         true, 5, true, true, true, false},
        {"CTS config, a continuation has no stamps",
         cts,
         {0x40},
         true,
         1,
         false,
         true,
         false,
         false},
        {"CTS cut short", cts, {0xD0, 0x00, 0x00}, false, 0, false, false, false, false},
        {"empty packet", flags, {}, false, 0, false, false, false, false},
        {"idle: no payload", rich, kqtest::BitBuilder{}.put(0b11010, 5).align().bytes, true, 1,
         true, true, false, true},
        {"all padding: no payload", rich,
         kqtest::BitBuilder{}.put(0b11001, 5).put(0, 3).align().bytes, true, 1, true, true, false,
         true},
        // start 1, end 1, OCR 1, idle 0, padding 0, seq 3, degradation 1+2,
        // OCR 4, rap 1, AU seq 5, DTS 0, CTS 1, bitrate 1, CTS 33, AU length
        // 10, bitrate 6: 73 bits.
        {"every field", rich,
         kqtest::BitBuilder{}
             .put(0b11100, 5)
             .put(5, 3)
             .put(1, 1)
             .put(2, 2)
             .put(9, 4)
             .put(1, 1)
             .put(17, 5)
             .put(0b011, 3)
             .put(stamp, 33)
             .put(700, 10)
             .put(40, 6)
             .align()
             .put(0xEE, 8)
             .bytes,
         true, 10, true, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SlHeader h;
        // A refused header is judged by its return value alone. What it leaves in h is not looked
        // at, so the loop moves on to the next case.
        ASSERT_EQ(parse_sl_header(c.cfg, c.bytes.data(), c.bytes.size(), h), c.ok);
        if (!c.ok) continue;
        // The size is in whole bytes because the payload begins on a byte boundary. For the CTS
        // case, four flag bits and a 33-bit stamp make 37 bits, hence 5 bytes; the 73 bits of the
        // fullest case make 10.
        EXPECT_EQ(h.size, c.size);
        EXPECT_EQ(h.start, c.start);
        EXPECT_EQ(h.end, c.end);
        EXPECT_EQ(h.has_cts, c.has_cts);
        EXPECT_EQ(h.no_payload, c.no_payload);
        if (c.has_cts) {
            EXPECT_EQ(h.cts, stamp);
        }
    }
    // With the end flag only, the start fields follow only when the
    // previous packet ended a unit.
    SlConfig end_only = cts;
    // Without a start flag the parser cannot tell from the packet that a unit begins, so the
    // caller passes in whether the previous packet ended one.
    end_only.use_start = false;
    // The bits are end 1, DTS 0, CTS 1 and then the stamp: 36 bits, or 5 bytes, when the previous
    // packet ended a unit.
    const std::vector<uint8_t> b = kqtest::BitBuilder{}.put(0b101, 3).put(stamp, 33).align().bytes;
    SlHeader h;
    ASSERT_TRUE(parse_sl_header(end_only, b.data(), b.size(), h, true));
    EXPECT_TRUE(h.has_cts);
    EXPECT_EQ(h.size, 5u);
    // The same bytes are now a continuation. Just the end bit belongs to the header, so it takes
    // one byte and the remaining bits count as payload.
    ASSERT_TRUE(parse_sl_header(end_only, b.data(), b.size(), h, false));
    EXPECT_FALSE(h.has_cts);
    EXPECT_EQ(h.size, 1u);
}

// An ES_Descriptor of audio with an empty SL header, with its descriptors'
// sizes written in `size_bytes` 7-bit groups.
std::vector<uint8_t> es_descriptor(uint16_t es_id, int size_bytes) {
    // Sizes are written most significant group first, with the high bit set on each group but the
    // last. A body of 16 bytes in four groups becomes 80 80 80 10, and in one group just 10.
    auto wrap = [&](uint8_t tag, std::vector<uint8_t> body) {
        std::vector<uint8_t> d{tag};
        for (int g = size_bytes - 1; g >= 0; --g)
            d.push_back(static_cast<uint8_t>(((body.size() >> (7 * g)) & 0x7F) | (g ? 0x80 : 0)));
        d.insert(d.end(), body.begin(), body.end());
        return d;
    };
    // These are the 13 fixed bytes of a decoder configuration: object type 0x40, then 0x15, which
    // is stream type 5 in the upper six bits and a reserved 1 at the bottom, then buffer size and
    // bit rates. The decoder-specific bytes must come right after them.
    std::vector<uint8_t> dcd{0x40, 0x15, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto dsi = wrap(0x05, kAsc);
    dcd.insert(dcd.end(), dsi.begin(), dsi.end());
    // The third byte holds the flags for a dependency, a URL and an OCR stream. Zero means that
    // none of those fields follow, so the nested descriptors start at once.
    std::vector<uint8_t> esd{static_cast<uint8_t>(es_id >> 8), static_cast<uint8_t>(es_id), 0};
    const auto d = wrap(0x04, dcd);
    esd.insert(esd.end(), d.begin(), d.end());
    // This is the custom SL form, 16 bytes with the form byte, and no flag is set. The 3 at the
    // end is the two reserved bits.
    const auto sl = wrap(0x06, {0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3});
    esd.insert(esd.end(), sl.begin(), sl.end());
    return wrap(0x03, esd);
}

// The size goes into a single byte, so the body must stay below 128 bytes: from 128 on, the high
// bit would read as a promise of another size byte. The largest body here, two object descriptors
// together, is 106 bytes.
std::vector<uint8_t> wrap1(uint8_t tag, const std::vector<uint8_t> &body) {
    std::vector<uint8_t> d;
    d.reserve(2 + body.size());
    d.push_back(tag);
    d.push_back(static_cast<uint8_t>(body.size()));
    d.insert(d.end(), body.begin(), body.end());
    return d;
}

std::vector<uint8_t> object_descriptor(uint16_t od_id, const std::vector<uint8_t> &esd) {
    std::vector<uint8_t> body;
    body.reserve(2 + esd.size());
    // The ten-bit ID is spread over two bytes, followed by a zero URL flag and five reserved ones.
    // ID 0x11 becomes 04 5F, and ID 4 becomes 01 1F.
    body.push_back(static_cast<uint8_t>(od_id >> 2));
    body.push_back(static_cast<uint8_t>((od_id & 3) << 6 | 0x1F));
    body.insert(body.end(), esd.begin(), esd.end());
    return wrap1(0x01, body);
}

TEST(TsDemuxParts, ObjectDescriptorUnits) {
    const auto od_a = object_descriptor(0x10, es_descriptor(0x110, 1));
    const auto od_b = object_descriptor(0x11, es_descriptor(0x111, 4));  // four-byte sizes
    std::vector<uint8_t> both = od_a;
    both.insert(both.end(), od_b.begin(), od_b.end());
    // The update command and the object descriptors inside it both use tag 0x01, so the parser has
    // to tell a command from a bare descriptor by what lies inside it.
    const auto update = wrap1(0x01, both);
    const std::vector<uint8_t> remove_es{0x04, 0x02, 0x01, 0x10};  // ES_DescriptorRemove: skipped

    struct Case {
        const char *name;
        std::vector<uint8_t> unit;
        bool ok;
        std::vector<uint16_t> es_ids;
    } cases[] = {
        {"update with two ODs", update, true, {0x110, 0x111}},
        {"bare ODs", both, true, {0x110, 0x111}},
        {"other command, then the update",
         [&] {
             auto u = remove_es;
             u.insert(u.end(), update.begin(), update.end());
             return u;
         }(),
         true,
         {0x110, 0x111}},
        // ObjectDescriptorID 4 puts 0x01 in the OD's first byte, as if an
        // update began there.
        {"bare OD whose ID looks like a tag",
         object_descriptor(4, es_descriptor(0x112, 1)),
         true,
         {0x112}},
        {"update cut short", std::vector<uint8_t>(update.begin(), update.end() - 1), false, {}},
        {"inner size past the update",
         [&] {
             auto u = update;
             // With its size one too large, od_a takes the tag of od_b as its own last byte, and
             // what follows starts at a size byte instead of a tag.
             u[3] = static_cast<uint8_t>(u[3] + 1);  // od_a's size
             return u;
         }(),
         false,
         {}},
        {"five-byte size", {0x01, 0x80, 0x80, 0x80, 0x80, 0x00}, false, {}},
        {"empty", {}, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<EsInfo> es;
        ASSERT_EQ(parse_od_unit(c.unit.data(), c.unit.size(), es), c.ok);
        if (!c.ok) continue;
        // The order counts as well as the number: descriptions must come out in the order in which
        // their descriptors stand in the unit.
        ASSERT_EQ(es.size(), c.es_ids.size());
        for (size_t i = 0; i < es.size(); ++i) {
            // One- and four-byte sizes must lead to the same description, so apart from the ID the
            // expected values are the same for each entry.
            EXPECT_EQ(es[i].es_id, c.es_ids[i]);
            EXPECT_EQ(es[i].object_type, 0x40);
            EXPECT_EQ(es[i].stream_type, 0x05);
            EXPECT_EQ(es[i].config, kAsc);
            EXPECT_EQ(es[i].sl.predefined, 0);
        }
    }
}

// The writer's forms, read back.
struct Form {
    const char *name;
    TsOptions options;
    int audio_index;  // in the PMT's order
};

// Each entry starts from default options and changes what its name says, so a failure points to
// one feature of the stream. The last entry combines several of them, because they may disturb
// each other.
std::vector<Form> forms() {
    std::vector<Form> f;
    // The audio is stream 1 of the PMT unless an entry says otherwise; the options with video move
    // it to 2.
    auto add = [&](const char *name, auto set, int index = 1) {
        TsOptions o;
        set(o);
        f.push_back({name, o, index});
    };
    add("default", [](TsOptions &) {});
    add("bare ODs", [](TsOptions &o) { o.bare_ods = true; });
    add("no IOD copy", [](TsOptions &o) { o.iod_copy = false; });
    add("bare ODs, no IOD copy", [](TsOptions &o) { o.bare_ods = true, o.iod_copy = false; });
    add("start and end flags", [](TsOptions &o) { o.sl = TsSlHeader::flags; });
    add("start flag only", [](TsOptions &o) { o.sl = TsSlHeader::start_only; });
    add("flags and CTS", [](TsOptions &o) { o.sl = TsSlHeader::flags_cts; });
    // With no time stamp in the PES header, the times expected by the test can come only from the
    // CTS in the SL headers.
    add("CTS without PES PTS",
        [](TsOptions &o) { o.sl = TsSlHeader::flags_cts, o.pes_pts = false; });
    add(
        "video", [](TsOptions &o) { o.video = true; }, 2);
    // The configuration shows up about halfway through the 60 units. As the test expects all 60,
    // the reader has to hold on to what came before it knew the stream.
    add("OD late, no IOD copy", [](TsOptions &o) { o.od_delay_units = 30, o.iod_copy = false; });
    add("PCR on its own PID", [](TsOptions &o) { o.pcr_pid = 0x1FF; });
    add(
        "PCR on the video PID", [](TsOptions &o) { o.video = true, o.pcr_pid = 0x120; }, 2);
    add("split in three, flags", [](TsOptions &o) { o.sl_packets_per_unit = 3; });
    add("split in four, start flag only",
        [](TsOptions &o) { o.sl = TsSlHeader::start_only, o.sl_packets_per_unit = 4; });
    add(
        "everything at once",
        [](TsOptions &o) {
            o.sl = TsSlHeader::flags_cts, o.bare_ods = true, o.iod_copy = false, o.video = true;
            o.od_delay_units = 12, o.pcr_pid = 0x1FF, o.sl_packets_per_unit = 2;
        },
        2);
    return f;
}

TEST(TsDemuxForms, EveryFormGivesTheUnitsBack) {
    const Units units = ts_test_units(60);
    for (const Form &f : forms()) {
        const std::vector<uint8_t> ts = writer::make_tdmb_ts(kAsc, units, 48000, f.options);
        ASSERT_FALSE(ts.empty()) << f.name;
        ASSERT_EQ(ts.size() % 188, 0u);
        // Single bytes put a break at every position. Chunks of 187, one less than a packet, move
        // the break by one byte from packet to packet, and the last size hands over everything at
        // once.
        for (size_t chunk : {size_t{1}, size_t{187}, ts.size()}) {
            SCOPED_TRACE(std::string(f.name) + ", chunks of " + std::to_string(chunk));
            const TsDemux d = ts_read_all(ts, chunk);
            EXPECT_TRUE(d.has_iod);
            EXPECT_EQ(d.problems, 0u) << d.first_problem;
            ASSERT_EQ(d.selected, f.audio_index);
            EXPECT_EQ(d.streams[static_cast<size_t>(d.selected)].es.config, kAsc);
            ASSERT_EQ(d.units.size(), units.size());
            for (size_t i = 0; i < units.size(); ++i) {
                ASSERT_EQ(d.units[i].data, units[i]) << "unit " << i;
                // Times run at 90 kHz and a frame is 1024 samples at 48 kHz, so units are 1024 *
                // 90000 / 48000 = 1920 apart. The first is at 18000, and unit 2 is at 21840.
                EXPECT_EQ(d.units[i].pts, static_cast<int64_t>(18000 + i * 1920)) << "unit " << i;
            }
        }
    }
}

TEST(TsDemuxForms, SeveralAudioStreams) {
    // The two streams differ in length, so a mix-up between them already shows in the number of
    // units.
    const Units a = ts_test_units(20), b = ts_test_units(31);
    const std::vector<uint8_t> mono{0xB1, 0x88, 0x00};
    for (const bool copy : {true, false}) {
        TsOptions o;
        o.iod_copy = copy;
        const auto ts = writer::mux_tdmb_ts({{kAsc, &a, 48000}, {mono, &b, 44100}}, o);
        // These are indices into the PMT's list, where the audio streams start at 1; index 0 is
        // taken by another stream, which is why three are expected.
        for (int wanted : {1, 2}) {
            SCOPED_TRACE("stream " + std::to_string(wanted) + (copy ? ", IOD copy" : ""));
            const TsDemux d = ts_read_all(ts, 4096, wanted);
            ASSERT_EQ(d.streams.size(), 3u);
            EXPECT_EQ(d.streams[2].es.config, mono);
            const Units &want = wanted == 1 ? a : b;
            ASSERT_EQ(d.units.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(d.units[i].data, want[i]);
        }
    }
}

// Eight streams with long configurations and no IOD copy: the OD section
// spans several transport packets.
TEST(TsDemuxForms, OdSectionOverSeveralPackets) {
    std::vector<Units> units;
    std::vector<std::vector<uint8_t>> ascs;
    std::vector<writer::TsAudioStream> streams;
    for (int s = 0; s < 8; ++s) {
        units.push_back(ts_test_units(10 + static_cast<size_t>(s)));
        ascs.push_back(kAsc);
        // The configuration is padded from 3 to 60 bytes with the stream's own number, which makes
        // the section long and lets each description be matched to its stream.
        ascs.back().resize(60, static_cast<uint8_t>(s));
    }
    // This needs a loop of its own: the streams hold pointers into units, and a push_back that
    // grows that vector would move its elements and leave the earlier pointers dangling.
    for (int s = 0; s < 8; ++s) streams.push_back({ascs[s], &units[s], 48000});
    TsOptions o;
    o.iod_copy = false;
    const auto ts = writer::mux_tdmb_ts(streams, o);
    ASSERT_FALSE(ts.empty());
    const std::vector<size_t> od = packets_of(ts, writer::kTsOdPid);
    // This guards the test's own premise: there must be more OD packets than packets that start a
    // section, otherwise nothing would be spread over several.
    ASSERT_GT(od.size(), packets_of(ts, writer::kTsOdPid, true).size());  // some continue
    for (size_t chunk : {size_t{1}, ts.size()}) {
        // Index 8 is the last audio stream, the one with 17 units, so its description is the last
        // of the eight put in.
        const TsDemux d = ts_read_all(ts, chunk, 8);
        EXPECT_EQ(d.problems, 0u) << d.first_problem;
        ASSERT_EQ(d.streams.size(), 9u);
        for (int s = 0; s < 8; ++s) EXPECT_EQ(d.streams[1 + s].es.config, ascs[s]);
        ASSERT_EQ(d.units.size(), units[7].size());
        for (size_t i = 0; i < units[7].size(); ++i) EXPECT_EQ(d.units[i].data, units[7][i]);
    }
}

// A PMT that changes again and again, each version to streams on new PIDs
// (of other types than the last, so that none takes an old one's place):
// the list of streams stops growing at its bound, the damage is said, and
// the audio before it is all there.
TEST(TsDemuxDamage, PmtChangesWithoutEnd) {
    const Units units = ts_test_units(20);
    std::vector<uint8_t> ts = writer::make_tdmb_ts(kAsc, units, 48000, {});
    const size_t k = packets_of(ts, writer::kTsPmtPid).at(0);
    const std::vector<uint8_t> pmt(ts.begin() + static_cast<long>(k * 188),
                                   ts.begin() + static_cast<long>(k * 188 + 188));
    // The section starts after the four-byte packet header and the pointer_field, which is zero
    // here.
    const uint8_t *old = pmt.data() + 5;
    // The part kept is the 12 fixed bytes up to program_info_length plus the program descriptors
    // it counts. The original list of streams and the CRC are left behind.
    const size_t head = 12 + ((static_cast<size_t>(old[10] & 0x0F) << 8) | old[11]);
    // A hundred versions with 14 streams each use 1400 PIDs, 0x200 to 0x777. That passes the bound
    // of 1024 and still fits the 13 bits of a PID.
    uint16_t pid = 0x200;
    for (int v = 0; v < 100; ++v) {
        std::vector<uint8_t> s(old, old + head);
        // The version has five bits and wraps after 31, yet it differs from the one just before,
        // which is what makes a reader take the table as new.
        s[5] = static_cast<uint8_t>(0xC1 | ((v + 1) % 32) << 1);
        for (int n = 0; n < 14; ++n, ++pid) {
            // The type at a given place in the list flips from one version to the next: place 0 is
            // 0x1B in version 0 of the loop and 0x12 in the one after.
            const uint8_t type = (n + v) % 2 ? 0x12 : 0x1B;
            s.insert(s.end(), {type, static_cast<uint8_t>(0xE0 | pid >> 8),
                               static_cast<uint8_t>(pid), 0xF0, 0x00});
        }
        // section_length counts what follows its own field: the three bytes up to there are taken
        // off, and the four of the CRC, not yet appended, are added.
        const size_t length = s.size() + 4 - 3;
        s[1] = static_cast<uint8_t>(0xB0 | length >> 8);
        s[2] = static_cast<uint8_t>(length);
        const uint32_t crc = writer::ts_crc32(s.data(), s.size());
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<uint8_t>(crc >> (24 - 8 * i)));
        // A packet carries 184 bytes after its header and one of them is the pointer_field, so a
        // longer section would not fit in the single packet built here.
        ASSERT_LE(s.size(), 183u);
        std::vector<uint8_t> p(pmt.begin(), pmt.begin() + 5);
        p[3] = static_cast<uint8_t>(0x10 | ((pmt[3] + 1 + v) & 15));
        p.insert(p.end(), s.begin(), s.end());
        p.resize(188, 0xFF);
        ts.insert(ts.end(), p.begin(), p.end());
    }
    const TsDemux d = ts_read_all(ts, 1000);
    // The lower limit shows that the list did grow with the changes, the upper one that it stopped
    // although 1400 streams were announced.
    EXPECT_GT(d.streams.size(), 1000u);
    EXPECT_LE(d.streams.size(), 1024u);
    EXPECT_NE(d.first_problem.find("more than 1024 streams"), std::string::npos) << d.first_problem;
    ASSERT_EQ(d.units.size(), units.size());
    for (size_t i = 0; i < units.size(); ++i) EXPECT_EQ(d.units[i].data, units[i]) << i;
}

// Object-descriptor sections that describe new ES_IDs again and again:
// the descriptors kept stop at their bound (so that each one that comes is
// not a search through tens of thousands), and the damage is said.
TEST(TsDemuxDamage, OdSectionsDescribeWithoutEnd) {
    std::vector<uint8_t> ts;
    // Continuity counters run separately for each PID, so there is one for each of the 8192
    // possible values.
    std::vector<int> cc(0x2000, 0);
    auto send = [&](uint16_t pid, uint8_t table, const std::vector<uint8_t> &body) {
        std::vector<uint8_t> s{table, 0, 0};
        s.insert(s.end(), body.begin(), body.end());
        const size_t length = s.size() + 4 - 3;
        s[1] = static_cast<uint8_t>(0xB0 | length >> 8);
        s[2] = static_cast<uint8_t>(length);
        const uint32_t crc = writer::ts_crc32(s.data(), s.size());
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<uint8_t>(crc >> (24 - 8 * i)));
        s.insert(s.begin(), 0x00);  // pointer_field
        // The section, with its pointer_field in front, is cut into payloads of 184 bytes. The
        // start flag 0x40 goes on the first packet alone, and the rest of the last packet is
        // filled with 0xFF.
        for (size_t at = 0; at < s.size(); at += 184) {
            std::vector<uint8_t> p{0x47, static_cast<uint8_t>((at == 0 ? 0x40 : 0) | pid >> 8),
                                   static_cast<uint8_t>(pid),
                                   static_cast<uint8_t>(0x10 | (cc[pid]++ & 15))};
            p.insert(p.end(), s.begin() + static_cast<long>(at),
                     s.begin() + static_cast<long>(std::min(s.size(), at + 184)));
            p.resize(188, 0xFF);
            ts.insert(ts.end(), p.begin(), p.end());
        }
    };
    // The PAT lists one program, number 1, with its PMT on PID 0x100, where the next section is
    // sent.
    send(0x0000, 0x00, {0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xE1, 0x00});
    // One stream of object-descriptor sections, without an ES_ID.
    send(0x0100, 0x02,
         {0x00, 0x01, 0xC1, 0x00, 0x00, 0xE0, 0x20, 0xF0, 0x00, 0x13, 0xE0, 0x30, 0xF0, 0x00});
    int es_id = 0;
    // Three sections with 780 descriptors each announce the IDs 0 to 2339, so the bound of 1024 is
    // reached inside the second one, at its 244th descriptor.
    for (int section = 0; section < 3; ++section) {
        std::vector<uint8_t> od{0x00, 0x1F};  // ObjectDescriptor 0, no URL
        // An ES descriptor takes five bytes here, so 780 of them make a section_length of 3917,
        // still within the 4093 that a private section may have.
        for (int n = 0; n < 780; ++n, ++es_id)
            od.insert(od.end(), {0x03, 0x03, static_cast<uint8_t>(es_id >> 8),
                                 static_cast<uint8_t>(es_id), 0x00});
        // The bodies are too long for a one-byte size, so two groups are written: 3902 bytes
        // become 9E 3E, as 30 * 128 + 62.
        auto descr = [](uint8_t tag, const std::vector<uint8_t> &b) {
            std::vector<uint8_t> out{tag, static_cast<uint8_t>(0x80 | b.size() >> 7),
                                     static_cast<uint8_t>(b.size() & 0x7F)};
            out.insert(out.end(), b.begin(), b.end());
            return out;
        };
        // The version goes up with each section, so that a later one is not passed over as a
        // repeat of the first.
        std::vector<uint8_t> body{0x00, 0x01, static_cast<uint8_t>(0xC1 | section << 1), 0x00,
                                  0x00};
        const std::vector<uint8_t> update = descr(0x01, descr(0x01, od));
        body.insert(body.end(), update.begin(), update.end());
        send(0x0030, 0x05, body);
    }
    const TsDemux d = ts_read_all(ts, 1000);
    ASSERT_EQ(d.streams.size(), 1u);
    EXPECT_EQ(d.od_es.size(), 1024u);
    // IDs were handed out in rising order, so a last ID of 1023 means that the first 1024 were
    // kept and the later ones turned away.
    EXPECT_EQ(d.od_es.back().es_id, 1023);
    EXPECT_NE(d.first_problem.find("more than 1024 ES_IDs are described"), std::string::npos)
        << d.first_problem;
}

// A section that ends in the packet where the next begins, after a
// pointer_field past its tail: the first (CRC broken) spans two packets, the
// second follows it in the second packet.
TEST(TsDemuxForms, SectionsSharingAPacket) {
    const Units units = ts_test_units(20);
    TsOptions o;
    // Without the copy in the IOD the audio can be described only by the OD sections, so finding
    // it proves that the good section was read.
    o.iod_copy = false;
    const std::vector<uint8_t> ts = writer::make_tdmb_ts(kAsc, units, 48000, o);
    const size_t first_od = packets_of(ts, writer::kTsOdPid).at(0);
    const uint8_t *sec = ts.data() + first_od * 188 + 5;
    const std::vector<uint8_t> good(sec, sec + 3 + ((sec[1] & 0x0F) << 8 | sec[2]));
    std::vector<uint8_t> broken = good;
    broken.back() ^= 1;
    // The second packet has to hold a pointer_field, the tail of the broken section and the whole
    // good one. For sections of n bytes that is 2n - 19, which this keeps well inside 184.
    ASSERT_LT(2 * good.size(), 180u);

    // One packet with payload bytes, the rest of it adaptation-field stuffing.
    int cc = 0;
    auto packet = [&](bool start, const std::vector<uint8_t> &payload) {
        std::vector<uint8_t> p(188, 0xFF);
        p[0] = 0x47;
        p[1] = static_cast<uint8_t>((start ? 0x40 : 0) | writer::kTsOdPid >> 8);
        p[2] = static_cast<uint8_t>(writer::kTsOdPid & 0xFF);
        p[3] = static_cast<uint8_t>(0x30 | (cc++ & 15));
        // Whatever the payload leaves free goes to the adaptation field, whose length byte does
        // not count itself. A payload of 21 bytes gives a field of 163 and a length byte of 162.
        // The payload may be at most 183 bytes, as the length byte needs one.
        const size_t af = 184 - payload.size();
        p[4] = static_cast<uint8_t>(af - 1);
        if (af > 1) p[5] = 0x00;
        std::copy(payload.begin(), payload.end(),
                  p.begin() + 188 - static_cast<long>(payload.size()));
        return p;
    };
    const size_t head = 20;
    std::vector<uint8_t> first{0x00};
    first.insert(first.end(), broken.begin(), broken.begin() + head);
    // The pointer_field gives the number of bytes left of the broken section, so it points
    // straight at the start of the good one.
    std::vector<uint8_t> second{static_cast<uint8_t>(broken.size() - head)};
    second.insert(second.end(), broken.begin() + head, broken.end());
    second.insert(second.end(), good.begin(), good.end());

    // The stream without its OD packets, the two made here after the PMT.
    std::vector<uint8_t> out;
    for (size_t k = 0; k * 188 < ts.size(); ++k) {
        const uint8_t *p = ts.data() + k * 188;
        if (packet_pid(p) == writer::kTsOdPid) continue;
        out.insert(out.end(), p, p + 188);
        if (k == first_od - 1) {
            // The elements of a braced list are evaluated from left to right, so the two packets
            // get the continuity counters 0 and 1 in the order in which they are appended.
            for (const auto &made : {packet(true, first), packet(true, second)})
                out.insert(out.end(), made.begin(), made.end());
        }
    }
    const TsDemux d = ts_read_all(out, 188);
    // Exactly one problem is allowed, the CRC on purpose: neither the tail before the pointer nor
    // the section after it may be reported as damage.
    EXPECT_EQ(d.problems, 1u);
    EXPECT_NE(d.first_problem.find("fails its CRC"), std::string::npos) << d.first_problem;
    ASSERT_EQ(d.selected, 1);
    ASSERT_EQ(d.units.size(), units.size());
    for (size_t i = 0; i < units.size(); ++i) EXPECT_EQ(d.units[i].data, units[i]);
}

TEST(TsDemuxForms, LastTimeOfATail) {
    const Units units = ts_test_units(40);
    TsOptions cts_only;
    cts_only.sl = TsSlHeader::flags_cts;
    cts_only.pes_pts = false;
    for (const TsOptions &o : {TsOptions{}, cts_only}) {
        const auto ts = writer::make_tdmb_ts(kAsc, units, 48000, o);
        const TsDemux d = ts_read_all(ts, ts.size());
        const SlConfig &sl = d.streams[1].es.sl;
        // From an odd offset, as a tail read from a file lands.
        const size_t from = ts.size() / 2 + 77;
        // The last of 40 units has index 39, so the expected time is 18000 + 39 * 1920 = 92880.
        EXPECT_EQ(ts_last_pts(ts.data() + from, ts.size() - from, writer::kTsAudioPid, sl),
                  18000 + 39 * 1920);
        // No packet has this PID, and -1 stands for no time found.
        EXPECT_EQ(ts_last_pts(ts.data() + from, ts.size() - from, 0x1234, sl), -1);
    }
}

// Damage: each case edits a stream and says what the reader must find.
struct Damage {
    const char *name;
    TsOptions options;
    std::function<void(std::vector<uint8_t> &)> edit;
    const char *problem;       // part of the first problem; "" for none
    bool known;                // the audio stream can still be chosen
    std::vector<size_t> lost;  // units missing from what is delivered
    size_t kept_prefix = 0;    // when not 0: only this many units, in order
};

TEST(TsDemuxDamage, Table) {
    const Units units = ts_test_units(60);
    const uint16_t audio = writer::kTsAudioPid, od = writer::kTsOdPid;
    // This counts payload starts, so it gives the start of a unit only when a unit travels in one
    // piece. The cases that split units in three use 3 * unit + piece instead.
    auto start_of_unit = [&](const std::vector<uint8_t> &ts, size_t unit) {
        return packets_of(ts, audio, true).at(unit);
    };
    TsOptions flags;
    flags.sl = TsSlHeader::flags;
    // These SL headers are five bytes long, more than the two bytes that the shortened PES of unit
    // 7 leaves.
    TsOptions cts;
    cts.sl = TsSlHeader::flags_cts;
    // This makes the OD sections the one source of the audio's description, so damage to them
    // decides whether the stream is found.
    TsOptions no_copy;
    no_copy.iod_copy = false;
    TsOptions split = flags;
    split.sl_packets_per_unit = 3;

    std::vector<Damage> cases = {
        {"a packet lost inside unit 20",
         {},
         [&](auto &ts) {
             const size_t k = start_of_unit(ts, 20) + 1;  // unit 20 spans packets
             ts.erase(ts.begin() + static_cast<long>(k * 188),
                      ts.begin() + static_cast<long>(k * 188 + 188));
         },
         "continuity counter of PID 0x0110 jumps",
         true,
         {20}},
        {"a packet repeated",
         {},
         [&](auto &ts) {
             const size_t k = start_of_unit(ts, 20) * 188;
             ts.insert(ts.begin() + static_cast<long>(k), ts.begin() + static_cast<long>(k),
                       ts.begin() + static_cast<long>(k + 188));
         },
         "",
         true,
         {}},
        {"a piece of a split unit lost",
         split,
         [&](auto &ts) {
             // With three pieces to a unit, start 31 is 3 * 10 + 1. The other two pieces arrive,
             // but the unit must be dropped whole rather than delivered with a gap.
             const size_t k = packets_of(ts, audio, true).at(31);  // unit 10, second piece
             ts.erase(ts.begin() + static_cast<long>(k * 188),
                      ts.begin() + static_cast<long>(k * 188 + 188));
         },
         "continuity counter",
         true,
         {10}},
        {"sync byte lost",
         {},
         [&](auto &ts) { ts[start_of_unit(ts, 30) * 188] = 0x00; },
         "loses its sync bytes",
         true,
         {30}},
        {"garbage before the stream",
         {},
         [&](auto &ts) { ts.insert(ts.begin(), 100, 0x00); },
         "",
         true,
         {}},
        {"a packet marked as damaged",
         {},
         [&](auto &ts) { ts[start_of_unit(ts, 5) * 188 + 1] |= 0x80; },
         "marked as damaged",
         true,
         {5}},
        {"the first OD section fails its CRC",
         no_copy,
         [&](auto &ts) {
             // Just the first section is broken, in the last byte of its CRC. A later copy in the
             // stream is intact, so the audio is still found and no unit is missing.
             edit_section(
                 ts, packets_of(ts, od).at(0), [](uint8_t *s, size_t n) { s[n - 1] ^= 1; }, false);
         },
         "fails its CRC",
         true,
         {}},
        {"every OD section fails its CRC",
         no_copy,
         [&](auto &ts) {
             // Here no intact copy remains, so the audio has no description and nothing is
             // selected.
             for (size_t k : packets_of(ts, od))
                 edit_section(
                     ts, k, [](uint8_t *s, size_t) { s[9] ^= 0x10; }, false);
         },
         "fails its CRC",
         false,
         {}},
        {"OD sections lie about their lengths",
         no_copy,
         [&](auto &ts) {
             // Byte 9 comes after the eight-byte section header and the update's tag. A size of
             // 127 runs past the end of the section, and the report must be about lengths, not
             // about the CRC.
             for (size_t k : packets_of(ts, od))
                 edit_section(ts, k, [](uint8_t *s, size_t) { s[9] = 0x7F; });  // the update's size
         },
         "object-descriptor section lies about its lengths",
         false,
         {}},
        {"the PMT lies about program_info_length",
         {},
         [&](auto &ts) {
             // The low four bits of byte 10 are the top of the 12-bit length, so 3 makes it at
             // least 768, far more than the section holds.
             for (size_t k : packets_of(ts, writer::kTsPmtPid))
                 edit_section(ts, k, [](uint8_t *s, size_t) { s[10] = 0xF3; });
         },
         "PMT of program 1 lies about its lengths",
         false,
         {}},
        {"SL header longer than its PES",
         cts,
         // The PES of unit 7 leaves two bytes of SL packet.
         [&](auto &ts) { cut_pes(ts, start_of_unit(ts, 7), 2); },
         "SL packet header is longer than its packet",
         true,
         {7}},
        {"cut inside a packet",
         {},
         [&](auto &ts) { ts.resize(start_of_unit(ts, 40) * 188 + 100); },
         "ends inside a",
         true,
         {},
         40},
        {"cut inside a split unit",
         split,
         [&](auto &ts) { ts.resize(packets_of(ts, audio, true).at(3 * 40 + 2) * 188); },
         "ends inside an access unit",
         true,
         {},
         40},
    };
    for (const Damage &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> ts = writer::make_tdmb_ts(kAsc, units, 48000, c.options);
        c.edit(ts);
        const TsDemux d = ts_read_all(ts, 1000);
        // An empty text means that the edit must pass without any report, as a repeated packet or
        // bytes ahead of the first sync do.
        if (*c.problem == 0) {
            EXPECT_EQ(d.problems, 0u) << d.first_problem;
        } else {
            EXPECT_NE(d.first_problem.find(c.problem), std::string::npos) << d.first_problem;
        }
        // A stream that cannot be identified must give a negative index and no units at all,
        // rather than data of unknown kind.
        if (!c.known) {
            EXPECT_LT(d.selected, 0);
            EXPECT_TRUE(d.units.empty());
            continue;
        }
        ASSERT_EQ(d.selected, 1);
        Units want;
        for (size_t i = 0; i < units.size(); ++i) {
            bool lost = false;
            for (size_t l : c.lost) lost = lost || l == i;
            // A unit is expected unless it is listed as lost or lies past the prefix: with a
            // prefix of 40, units 0 to 39 remain.
            if (!lost && (c.kept_prefix == 0 || i < c.kept_prefix)) want.push_back(units[i]);
        }
        ASSERT_EQ(d.units.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(d.units[i].data, want[i]) << i;
        // The counter must be above zero exactly when something is missing, and a stream cut off
        // at its end counts as missing something too.
        EXPECT_EQ(d.lost_units > 0, !c.lost.empty() || c.kept_prefix != 0) << d.lost_units;
    }
}

// The file-level input: which files it takes, what it says about them.
TEST(TsInput, OpensOnlyTdmbStreams) {
    const Units units = ts_test_units(50);
    // The process ID in the name keeps test processes running side by side from overwriting each
    // other's file.
    const std::string path = ::testing::TempDir() + "kq" + std::to_string(getpid()) + "_in.ts";
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before ts_open reads it.
    auto write = [&](const std::vector<uint8_t> &b) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(b.data()),
                   static_cast<std::streamsize>(b.size()));
    };
    TsOptions late;
    late.od_delay_units = 20;
    late.iod_copy = false;
    TsOptions cts_only;  // the times only in the SL headers
    cts_only.sl = TsSlHeader::flags_cts;
    cts_only.pes_pts = false;
    for (const TsOptions &o : {TsOptions{}, late, cts_only}) {
        write(writer::make_tdmb_ts(kAsc, units, 48000, o));
        TsInput *in = nullptr;
        ContainerInfo info;
        // Status starts out as a failure, so the check for ok passes only if ts_open really sets
        // it.
        ContainerStatus status = ContainerStatus::cannot_open;
        std::string error;
        ASSERT_TRUE(ts_open(in, path, -1, info, status, error));
        ASSERT_EQ(status, ContainerStatus::ok) << error;
        EXPECT_EQ(info.format, "mpegts");
        EXPECT_EQ(info.stream, 1);
        EXPECT_EQ(info.stream_count, 2);
        EXPECT_EQ(info.asc, kAsc);
        // The length is the distance from the first time stamp to the last: 50 units have 49 steps
        // between them, about 1.045 seconds.
        EXPECT_NEAR(info.duration_seconds, 49 * 1024 / 48000.0, 1e-3);
        ContainerPacket p;
        for (size_t i = 0; i < units.size(); ++i) {
            ASSERT_EQ(ts_read(in, p, error), 1);
            EXPECT_EQ(std::vector<uint8_t>(p.data, p.data + p.size), units[i]);
            // At this level times start at zero, so the 18000 at which the stream itself begins
            // has been taken off.
            EXPECT_EQ(p.pts, static_cast<int64_t>(i * 1920));
        }
        EXPECT_EQ(ts_read(in, p, error), 0);
        ts_close(in);
    }

    // Not this reader's: no transport stream at all, and one without an IOD.
    std::vector<uint8_t> no_iod = writer::make_tdmb_ts(kAsc, units, 48000);
    // Byte 12 is the tag of the first program descriptor, right after the fixed part of the PMT.
    // With another tag there the IOD is no longer recognised, while the rest of the stream stays
    // intact.
    for (size_t k : packets_of(no_iod, writer::kTsPmtPid))
        edit_section(no_iod, k, [](uint8_t *s, size_t) { s[12] = 0x05; });
    // A file of nothing but 0x47 has a sync byte at every packet distance, so sync bytes alone
    // must not be enough to accept it.
    for (const std::vector<uint8_t> &b : {std::vector<uint8_t>(1000, 0x47), no_iod}) {
        write(b);
        TsInput *in = nullptr;
        ContainerInfo info;
        ContainerStatus status = ContainerStatus::ok;
        std::string error;
        // A false return with a null handle says that the file is not this reader's. The files
        // accepted above return true, with the outcome in status.
        EXPECT_FALSE(ts_open(in, path, -1, info, status, error));
        EXPECT_EQ(in, nullptr);
    }
    std::remove(path.c_str());
}

}  // namespace
}  // namespace kqbsac::bsacdec
