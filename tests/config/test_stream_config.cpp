// SPDX-License-Identifier: BSD-2-Clause
// AudioSpecificConfig parsing into the 516-byte record. Every check reads
// the record back as bytes at the field's offset, little-endian, so the
// byte layout handed to callers is checked along with the values.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../support/bit_builder.h"
#include "../support/decoder_fixture.h"
#include "config/stream_config.h"

using kqbsac::StreamConfig;
using kqtest::BitBuilder;

using kqbsac::Status;

namespace {

// Assembles four bytes in a fixed order, so the result does not depend on the host's byte order:
// 88 58 01 00 (hex) reads as 88200, and four FF bytes read as -1, the value the tables expect for
// SBR that was not signalled. The bytes are widened to uint32_t before shifting, because shifting
// a set top bit into a signed int would be a hazard. There is no bounds check, so the offset may
// be at most 512.
int32_t field_at(const StreamConfig &c, std::size_t offset) {
    const auto *b = reinterpret_cast<const uint8_t *>(&c) + offset;
    return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 |
                                uint32_t{b[3]} << 24);
}
// For the program config part, whose fields are single bytes. Offsets run from the start of the
// record, so callers add kPce themselves; 515 is the last valid one.
uint8_t byte_at(const StreamConfig &c, std::size_t offset) {
    return reinterpret_cast<const uint8_t *>(&c)[offset];
}

// Field offsets of the record.
enum : std::size_t {
    // The offsets are written out as numbers instead of being taken from the struct, so a field
    // that moves makes the checks fail instead of moving along with them.
    kAot = 0,
    kSfIndex = 4,
    kSf = 8,
    kChanCfg = 12,
    kSyncExt = 16,
    kExtAot = 20,
    kExtSfIndex = 24,
    kExtSf = 28,
    kSbrPresent = 32,
    kImplicitSbr = 36,
    kSbrAtCore = 40,
    kEpConfig = 44,
    // The word at 48, between this one and kEpConfig, has no name here; the tests use the literal
    // 48 for it.
    kFrameLengthFlag = 52,
    kDependsOnCore = 56,
    kCoreDelay = 60,
    kExtFlag = 64,
    kLayerNr = 68,
    kNumSubFrame = 72,
    kLayerLength = 76,
    kSectionRes = 80,
    kScfRes = 84,
    kSpectralRes = 88,
    kExtFlag3 = 92,
    // The three words from 96 to 107 are skipped here; ParseCases expects them to be zero after
    // each accepted parse.
    kPcePresent = 108,
    kPce = 112,
};

// The start of an ER BSAC configuration: object type, rate index, channels.
BitBuilder asc(int aot, int sf_index, int chan_cfg) {
    BitBuilder b;
    // put takes the value first, then its width in bits. The 13 bits are left unaligned so that a
    // case can append its own fields before calling align(). Rate index 15 needs a 24-bit
    // frequency between index and channels, so cases with an explicit rate build their bits by
    // hand.
    b.put(aot, 5).put(sf_index, 4).put(chan_cfg, 4);
    return b;
}

// The listed fields are compared whatever the result is, so a refused case can still state what
// the record must hold: frame_length_960 expects kUnsupported together with the flag set to 1. An
// empty list checks the result alone.
struct ParseCase {
    const char *name;
    std::function<BitBuilder()> build;
    Status result;
    std::vector<std::pair<std::size_t, int32_t>> fields;
};

}  // namespace

TEST(StreamConfig, ParseCases) {
    const std::vector<ParseCase> cases = {
        {"b0_90",
         [] {
             BitBuilder b;
             // 0xB090 is 10110 0001 0010 000 in binary: type 22, rate index 1, two channels and
             // three zero flags. That uses up all 16 bits, so the expected epConfig of 0 comes
             // from beyond the end of the input.
             b.put(0xB090, 16);
             return b;
         },
         Status::kOk,
         {{kAot, 22},
          {kSfIndex, 1},
          {kSf, 88200},
          {kChanCfg, 2},
          {kEpConfig, 0},
          {kSbrPresent, -1},
          {kPcePresent, 0},
          {kSyncExt, 0},
          {kExtAot, 0},
          {kExtSf, 0}}},
        {"bsac_extension_fields",
         [] {
             auto b = asc(22, 3, 1);
             // 0b001 sets only the last of the three flags, extensionFlag, which makes the fields
             // after it present. 31 and 2047 are the largest values that 5 and 11 bits hold, so a
             // field read too narrow or at the wrong position shows up.
             b.put(0b001, 3).put(31, 5).put(2047, 11).put(1, 1).put(0, 2);
             return b.align();
         },
         Status::kOk,
         {{kExtFlag, 1}, {kNumSubFrame, 31}, {kLayerLength, 2047}, {kExtFlag3, 1}}},
        {"reserved_rate_index", [] { return asc(22, 13, 2).align(); }, Status::kBadSampleRate, {}},
        {"explicit_frequency",
         [] {
             BitBuilder b;
             // The five closing zeros are the three flags and the two epConfig bits. The index is
             // expected to stay 15 in the record, with the frequency beside it.
             b.put(22, 5).put(15, 4).put(12345, 24).put(1, 4).put(0, 5);
             return b.align();
         },
         Status::kOk,
         {{kSfIndex, 15}, {kSf, 12345}, {kChanCfg, 1}}},
        {"implicit_sbr_low_rate",
         [] { return asc(2, 7, 1).put(0, 3).align(); },
         Status::kOk,
         {{kImplicitSbr, 1},
          {kExtSf, 44100},
          {kExtSfIndex, 4},
          {kSbrAtCore, 0},
          {kSbrPresent, -1},
          {kSfIndex, 7}}},
        {"implicit_sbr_high_rate",
         [] { return asc(2, 3, 2).put(0, 3).align(); },
         Status::kOk,
         {{kSbrAtCore, 1}, {kImplicitSbr, 0}, {kExtSf, 0}}},
        {"explicit_sbr_inner_bsac",
         [] {
             auto b = asc(5, 6, 1);
             // Type 5 in front means that an extension rate index (3, 48000 Hz) and the inner
             // object type follow the channels. The record then holds the inner type 22 in kAot
             // and the outer 5 in kExtAot. 48000 is exactly twice the core's 24000, so the
             // signalled rate stands.
             b.put(3, 4).put(22, 5).put(0, 3).put(0, 2);
             return b.align();
         },
         Status::kOk,
         {{kAot, 22},
          {kSbrPresent, 1},
          {kExtAot, 5},
          {kExtSfIndex, 3},
          {kExtSf, 48000},
          {kSbrAtCore, 0},
          {kSfIndex, 6},
          {kSf, 24000}}},
        {"explicit_sbr_rate_too_high",  // 48000 > 2 x 16000: twice the core rate instead
         [] {
             auto b = asc(5, 8, 2);
             // The index must follow the replaced rate: 32000 Hz has index 5, three below the
             // core's index 8, and not the transmitted 3.
             b.put(3, 4).put(22, 5).put(0, 3).put(0, 2);
             return b.align();
         },
         Status::kOk,
         {{kExtSfIndex, 5}, {kExtSf, 32000}}},
        {"explicit_sbr_at_core_rate",
         [] {
             auto b = asc(5, 3, 2);
             // Both indices are 3, so the extension adds no higher rate; kSbrAtCore records this,
             // while the extension rate stays as transmitted.
             b.put(3, 4).put(22, 5).put(0, 3).put(0, 2);
             return b.align();
         },
         Status::kOk,
         {{kSbrAtCore, 1}, {kExtSfIndex, 3}, {kExtSf, 48000}}},
        {"inner_type_1_runs_ga",
         [] {
             auto b = asc(5, 4, 2);
             // The core delay's 14 bits are present only because dependsOnCoreCoder is 1. No
             // epConfig is written for this inner type. As the outer type, 1 is refused; see
             // object_type_refused.
             b.put(3, 4).put(1, 5).put(0, 1).put(1, 1).put(100, 14).put(0, 1);
             return b.align();
         },
         Status::kOk,
         {{kAot, 1}, {kDependsOnCore, 1}, {kCoreDelay, 100}}},
        {"inner_type_20_layer_and_resilience",
         [] {
             auto b = asc(5, 3, 1);
             // The order matters: three flags, the 3-bit layer number, then three resilience
             // flags, which extensionFlag makes present. 0b101 sets the section and spectral flags
             // but not the scalefactor one, so swapped neighbours would be noticed.
             b.put(3, 4).put(20, 5).put(0b001, 3).put(5, 3).put(0b101, 3).put(0, 1).put(1, 2);
             return b.align();
         },
         Status::kOk,
         {{kAot, 20},
          {kLayerNr, 5},
          {kSectionRes, 1},
          {kScfRes, 0},
          {kSpectralRes, 1},
          {kExtFlag3, 0},
          {kEpConfig, 1}}},
        {"frame_length_960",
         [] { return asc(22, 3, 1).put(1, 1).put(0b00, 2).align(); },
         Status::kUnsupported,
         {{kFrameLengthFlag, 1}}},
        {"frame_length_960_then_ep_config_2",
         [] { return asc(22, 3, 1).put(1, 1).put(0b10, 2).align(); },
         Status::kBadConfig,
         {}},
        {"ep_config_3",
         [] { return asc(22, 3, 1).put(0, 3).put(3, 2).align(); },
         Status::kBadConfig,
         {}},
        {"object_type_refused",
         [] { return asc(1, 3, 1).put(0, 3).align(); },
         Status::kBadConfig,
         {}},
        {"channel_configuration_8",
         [] { return asc(22, 3, 8).put(0, 5).align(); },
         Status::kUnsupported,
         {}},
        {"rate_checked_before_channels",
         [] { return asc(22, 12, 8).put(0, 5).align(); },
         Status::kBadSampleRate,
         {}},
        {"type_checked_before_rate",
         [] { return asc(9, 13, 8).put(0, 5).align(); },
         Status::kBadConfig,
         {}},
        {"sync_extension_without_sbr",  // extension index 1 - 3 kept as a byte
         [] {
             auto b = asc(22, 1, 1);
             // The sync extension starts after 18 bits. With the 17 bits written here and the
             // padding the input has 40, so 22 are left, enough for it to be read. The SBR flag is
             // 0, yet the extension rate is still expected to be twice the core's 88200.
             b.put(0, 3).put(0, 2).put(0x2B7, 11).put(5, 5).put(0, 1);
             return b.align();
         },
         Status::kOk,
         {{kSyncExt, 0x2B7}, {kExtAot, 5}, {kSbrPresent, 0}, {kExtSfIndex, 254}, {kExtSf, 176400}}},
        {"sync_extension_read_with_16_bits_left",
         [] {
             auto b = asc(2, 3, 2);
             // Type 2 has no epConfig, so the sync word starts at bit 16 of 32 and exactly 16 bits
             // remain. The value 0x123 is stored as read, but since it is not 0x2B7 no extension
             // type is taken from the bits after it.
             b.put(0, 3).put(0x123, 11);
             return b.align();
         },
         Status::kOk,
         {{kSyncExt, 0x123}, {kExtAot, 0}}},
        {"sync_extension_skipped_below_16_bits",
         [] {
             auto b = asc(22, 3, 2);
             // After 18 of 32 bits only 14 remain, two short of the limit. They are all ones, so a
             // parser that read them anyway would leave a non-zero kSyncExt.
             b.put(0, 3).put(0, 2).put(0x3FFF, 14);
             return b.align();
         },
         Status::kOk,
         {{kSyncExt, 0}, {kExtAot, 0}, {kSbrPresent, -1}}},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.name);
        const BitBuilder b = c.build();
        StreamConfig cfg;
        std::memset(&cfg, 0xEE, sizeof cfg);  // the parser must clear the record
        EXPECT_EQ(kqbsac::parse_audio_specific_config(b.bytes.data(), b.size(), &cfg), c.result);
        for (const auto &[offset, value] : c.fields)
            EXPECT_EQ(field_at(cfg, offset), value) << "offset " << offset;
        if (c.result == Status::kOk) {
            // Checked on success only: for a refused configuration nothing is required of the
            // record beyond the fields its case lists.
            for (std::size_t off = 96; off < 108; off += 4) EXPECT_EQ(field_at(cfg, off), 0);
            EXPECT_EQ(field_at(cfg, 48), 0);  // directMapping
        }
    }
}

TEST(StreamConfig, EveryFieldAtItsOffset) {
    BitBuilder b;
    b.put(22, 5).put(15, 4).put(44100, 24).put(0, 4);  // explicit 44100 Hz, PCE follows
    // The final 1 is extensionFlag. The fields it announces come only after the whole program
    // config element, so the parser has to carry it across.
    b.put(0, 1).put(1, 1).put(0x1234, 14).put(1, 1);   // GA: delay 0x1234, extensionFlag
    // program_config_element
    b.put(5, 4).put(1, 2).put(4, 4);  // tag, profile, rate index
    // Element counts: 2 front, 1 side, 1 back, 1 LFE (2 bits), 1 data (3 bits), 1 coupling (4
    // bits). The element lists below must match these, or everything after them shifts.
    b.put(2, 4).put(1, 4).put(1, 4).put(1, 2).put(1, 3).put(1, 4);
    // Three optional mixdown entries, each led by a presence bit: element 3, element 6, and a
    // 2-bit index 2 with its own flag.
    b.put(1, 1).put(3, 4).put(1, 1).put(6, 4).put(1, 1).put(2, 2).put(1, 1);
    b.put(1, 1).put(1, 4).put(0, 1).put(2, 4);                // front: CPE tag 1, SCE tag 2
    b.put(1, 1).put(3, 4);                                    // side: CPE tag 3
    b.put(0, 1).put(4, 4);                                    // back: SCE tag 4
    b.put(7, 4);                                              // LFE tag 7
    b.put(8, 4);                                              // data element tag 8
    b.put(1, 1).put(9, 4);                                    // coupling element
    // 132 bits are written by now, so align() adds four zeros and the comment's length byte starts
    // at byte 17. Without the padding the length and the text would be read from the wrong bits.
    b.align().put(3, 8).put('a', 8).put('b', 8).put('c', 8);  // comment "abc"
    b.put(17, 5).put(1000, 11).put(1, 1);            // numOfSubFrame, layer_length, extensionFlag3
    b.put(1, 2);                                     // epConfig
    // 21 bits remain here, above the 16 that the sync extension needs. Its rate index 3 gives
    // 48000, which is below twice 44100 and so is kept.
    b.put(0x2B7, 11).put(5, 5).put(1, 1).put(3, 4);  // SBR signalled by sync extension
    b.align();

    StreamConfig cfg;
    ASSERT_EQ(kqbsac::parse_audio_specific_config(b.bytes.data(), b.size(), &cfg), Status::kOk);
    const std::pair<std::size_t, int32_t> words[] = {
        {kAot, 22},        {kSfIndex, 15},        {kSf, 44100},        {kChanCfg, 0},
        {kSyncExt, 0x2B7}, {kExtAot, 5},          {kExtSfIndex, 3},    {kExtSf, 48000},
        {kSbrPresent, 1},  {kImplicitSbr, 0},     {kSbrAtCore, 0},     {kEpConfig, 1},
        {48, 0},           {kFrameLengthFlag, 0}, {kDependsOnCore, 1}, {kCoreDelay, 0x1234},
        {kExtFlag, 1},     {kLayerNr, 0},         {kNumSubFrame, 17},  {kLayerLength, 1000},
        {kSectionRes, 0},  {kScfRes, 0},          {kSpectralRes, 0},   {kExtFlag3, 1},
        {kPcePresent, 1},
    };
    for (const auto &[offset, value] : words) EXPECT_EQ(field_at(cfg, offset), value) << offset;

    // Offsets count from kPce. Each element list has room for the largest count its field can
    // hold, not just the entries used: front flags at 16 to 30 and tags at 31 to 45 (15 each),
    // then side at 46 and 61, back at 76 and 91, three LFE tags from 106, seven data tags from
    // 109, and coupling at 116 and 131.
    const std::pair<std::size_t, uint8_t> pce_bytes[] = {
        {0, 5},
        {1, 2},
        {2, 4},
        {3, 2},
        {4, 1},
        {5, 1},
        {6, 1},
        {7, 1},
        {8, 1},
        {9, 1},
        {10, 3},
        {11, 1},
        {12, 6},
        {13, 1},
        {14, 2},
        {15, 1},
        {16, 1},
        {17, 0},
        {31, 1},
        {32, 2},  // front is_cpe,
                  // tag_select
        {46, 1},
        {61, 3},  // side
        {76, 0},
        {91, 4},  // back
        {106, 7},
        {109, 8},
        {116, 1},
        {131, 9},
        {146, 7},  // channel_count: 2 + 1 + 2 + 1 + 1
                   // LFE
        {147, 3},
        {148, 'a'},
        {149, 'b'},
        {150, 'c'},
        {151, 0},
    };
    for (const auto &[offset, value] : pce_bytes)
        EXPECT_EQ(byte_at(cfg, kPce + offset), value) << "pce offset " << offset;
    // The channel configuration is 0, so the count has to come from the program config element.
    EXPECT_EQ(kqbsac::stream_channel_count(cfg), 7);
}

TEST(StreamConfig, ProgramConfigChannelsAndComment) {
    auto pce_config = [](int front, int side, int back, bool cpe, int lfe,
                         const std::string &comment) {
        kqtest::ProgramConfig p;
        // The vector's length is the number of elements and each entry says whether it is a pair,
        // so one call makes all front, side and back elements pairs or all of them singles.
        p.front.assign(static_cast<size_t>(front), cpe);
        p.side.assign(static_cast<size_t>(side), cpe);
        p.back.assign(static_cast<size_t>(back), cpe);
        p.lfe = lfe;
        p.comment = comment;
        return kqtest::bsac_asc_with_pce(3, p);
    };
    {
        const std::vector<uint8_t> b = pce_config(1, 0, 0, true, 1, "hi");
        StreamConfig cfg;
        ASSERT_EQ(kqbsac::parse_audio_specific_config(b.data(), b.size(), &cfg), Status::kOk);
        EXPECT_EQ(field_at(cfg, kPcePresent), 1);
        EXPECT_EQ(byte_at(cfg, kPce + 146), 3);
        EXPECT_EQ(byte_at(cfg, kPce + 147), 2);
        EXPECT_EQ(byte_at(cfg, kPce + 148), 'h');
        EXPECT_EQ(byte_at(cfg, kPce + 149), 'i');
        // cfg is not initialised here, so the zero after the text has to be written by the parser.
        EXPECT_EQ(byte_at(cfg, kPce + 150), 0);
        EXPECT_EQ(kqbsac::stream_channel_count(cfg), 3);
    }
    {  // The longest comment ends on the last byte of the record.
        const std::vector<uint8_t> b = pce_config(1, 0, 0, false, 0, std::string(255, 'x'));
        StreamConfig cfg;
        ASSERT_EQ(kqbsac::parse_audio_specific_config(b.data(), b.size(), &cfg), Status::kOk);
        EXPECT_EQ(byte_at(cfg, kPce + 147), 255);
        // 112 + 148 + 254 = 514 is the last of the 255 characters, which leaves only byte 515 for
        // the terminating zero.
        EXPECT_EQ(byte_at(cfg, 514), 'x');
        EXPECT_EQ(byte_at(cfg, 515), 0);
        EXPECT_EQ(kqbsac::stream_channel_count(cfg), 1);
    }
    {  // 15 + 15 + 15 CPEs are 90 channels: refused.
        const std::vector<uint8_t> b = pce_config(15, 15, 15, true, 0, "");
        StreamConfig cfg;
        EXPECT_EQ(kqbsac::parse_audio_specific_config(b.data(), b.size(), &cfg),
                  Status::kUnsupported);
    }
    {  // 64 channels are still accepted: 15 + 15 + 2 CPEs.
        const std::vector<uint8_t> b = pce_config(15, 15, 2, true, 0, "");
        StreamConfig cfg;
        EXPECT_EQ(kqbsac::parse_audio_specific_config(b.data(), b.size(), &cfg), Status::kOk);
        EXPECT_EQ(byte_at(cfg, kPce + 146), 64);
    }
}

TEST(StreamConfig, MissingInputIsRefused) {
    const uint8_t bytes[] = {0xB0, 0x90};
    StreamConfig cfg;
    EXPECT_EQ(kqbsac::parse_audio_specific_config(nullptr, 2, &cfg), Status::kBadConfig);
    EXPECT_EQ(kqbsac::parse_audio_specific_config(bytes, 2, nullptr), Status::kBadConfig);
    EXPECT_EQ(kqbsac::parse_audio_specific_config(bytes, 0, &cfg), Status::kBadConfig);
    // The size is signed, and a negative one must be refused before it can turn into a huge
    // unsigned length.
    EXPECT_EQ(kqbsac::parse_audio_specific_config(bytes, -2, &cfg), Status::kBadConfig);
    // A one-byte configuration reads as if padded with zeros: index 0 is 96000 Hz.
    EXPECT_EQ(kqbsac::parse_audio_specific_config(bytes, 1, &cfg), Status::kOk);
    // 0xB0 is 10110 000: type 22, then three bits of the rate index. The fourth comes from the
    // padding and makes index 0, whereas the second byte, 0x90, would have made it 1. So this also
    // shows that the size, not the array, limits what is read.
    EXPECT_EQ(field_at(cfg, kSf), 96000);
    EXPECT_EQ(field_at(cfg, kChanCfg), 0);
}
