// SPDX-License-Identifier: BSD-2-Clause
// bsacdec's small parsers: hex configurations, the object type of an
// AudioSpecificConfig, raw-stream framing and the command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bsacdec/asc.h"
#include "bsacdec/hex.h"
#include "bsacdec/input_probe.h"
#include "bsacdec/options.h"
#include "bsacdec/raw_stream.h"
#include "common/decode_unit.h"
#include "temp_file.h"

namespace kqbsac::bsacdec {
namespace {

// The prefix is optional, its x and the digits may be in either case, and white space may stand
// before the prefix, between bytes and at the end.
TEST(BsacdecHex, AcceptsPrefixAndSpacing) {
    struct Case {
        const char *text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"0x1610", {0x16, 0x10}},
        {"0X16aF", {0x16, 0xAF}},
        {"b090", {0xB0, 0x90}},
        {"  0x16 10 ff\n", {0x16, 0x10, 0xFF}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_TRUE(parse_hex_bytes(c.text, out, error)) << c.text << ": " << error;
        EXPECT_EQ(out, c.bytes) << c.text;
    }
}

TEST(BsacdecHex, RefusesMalformedText) {
    // "0x1 610" has four digits, so an even count is not enough: a space may not split the two
    // digits of a byte. A prefix without digits is refused too, not read as zero bytes.
    for (const char *text : {"", "0x", "0x161", "0x1 610", "0x16g0", "16-10", "0x0x16"}) {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(parse_hex_bytes(text, out, error)) << '"' << text << '"';
        EXPECT_FALSE(error.empty()) << text;
    }
    std::vector<uint8_t> out;
    std::string error;
    // The last argument caps the number of bytes, inclusively: with a cap of 2, three bytes fail
    // and exactly two pass.
    EXPECT_FALSE(parse_hex_bytes("010203", out, error, 2));
    EXPECT_TRUE(parse_hex_bytes("0102", out, error, 2));
}

TEST(BsacdecHex, ToHexRoundTrips) {
    const std::vector<uint8_t> bytes{0x00, 0x0F, 0xA5, 0xFF};
    // 0x00 and 0x0F check that leading zeros are kept; losing one would shift the digit pairs that
    // follow.
    EXPECT_EQ(to_hex(bytes.data(), bytes.size()), "000fa5ff");
    std::vector<uint8_t> back;
    std::string error;
    ASSERT_TRUE(parse_hex_bytes(to_hex(bytes.data(), bytes.size()), back, error));
    EXPECT_EQ(back, bytes);
}

// The first five bits are the type unless they are all ones; then it is 32 plus the next six bits.
// F9 40 starts 11111 001010, which gives 32 + 10 = 42. A lone F8 has three bits left after the
// escape, so the answer is -1, as for empty input.
TEST(BsacdecAsc, ObjectTypeFromFirstBits) {
    struct Case {
        std::vector<uint8_t> asc;
        int object_type;
    } cases[] = {
        {{0xB0, 0x90}, 22},  // 10110 000 1...: ER BSAC
        {{0x12, 0x10}, 2},   // AAC LC at 44.1 kHz stereo, as ffmpeg writes it
        {{0x2B, 0x92}, 5},   // explicit SBR prefix
        {{0xF8, 0x20}, 33},  // escape 31, then 6 bits 000001
        {{0xF9, 0x40}, 42},  // escape, 001010: USAC
        {{0xF8}, -1},        // escape without its 6 bits
        {{}, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(asc_object_type(c.asc.data(), c.asc.size()), c.object_type);
    EXPECT_STREQ(object_type_name(22), "ER BSAC");
    EXPECT_STREQ(object_type_name(2), "AAC LC");
}

// Builds a frame of n bytes whose frame_length field says announced.
std::vector<uint8_t> frame(size_t n, uint32_t announced) {
    // Size and announced length are independent, so a test can make a frame whose header disagrees
    // with its bytes. The filler sets bits just below the length field, which exposes a reader
    // that takes too many.
    std::vector<uint8_t> f(n, 0x55);
    if (n >= 1) f[0] = static_cast<uint8_t>(announced >> 3);
    // The low three bits of the length go to the top of this byte: announced 9 gives 0x01, 0x35.
    if (n >= 2) f[1] = static_cast<uint8_t>((announced & 7) << 5 | (f[1] & 0x1F));
    return f;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// An MP4 box head: a 32-bit size (1: a 64-bit one follows the type).
std::vector<uint8_t> box(uint32_t size, const char *type, uint64_t large = 0) {
    std::vector<uint8_t> b;
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(size >> (8 * i)));
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(type[i]));
    if (size == 1)
        for (int i = 7; i >= 0; --i) b.push_back(static_cast<uint8_t>(large >> (8 * i)));
    return b;
}

TEST(BsacdecProbe, Mp4IndexOrderFromTheBoxes) {
    const std::vector<uint8_t> ftyp = concat({box(16, "ftyp"), {'i', 's', 'o', 'm', 0, 0, 0, 0}});
    const struct {
        const char *name;
        std::vector<uint8_t> head;
        int want;
    } cases[] = {
        {"index first", concat({ftyp, box(100, "moov")}), 1},
        {"samples first", concat({ftyp, box(100, "mdat")}), 0},
        {"after a box of 64-bit size",
         concat({ftyp, box(1, "free", 24), {0, 0, 0, 0, 0, 0, 0, 0}, box(8, "mdat")}), 0},
        {"a box that ends past the head", concat({ftyp, box(1000, "free"), box(8, "moov")}), -1},
        {"a box to the end of the file", concat({ftyp, box(0, "free"), box(8, "moov")}), -1},
        {"a 64-bit size cut off", concat({ftyp, {0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0}}), -1},
        // Sizes that wrap the offset back to the first box (this looped for
        // ever) or to just before the head.
        {"a size of 2^64 - 16", concat({ftyp, box(1, "free", ~uint64_t{15}), box(8, "moov")}), -1},
        {"a size of 2^64 - 8", concat({ftyp, box(1, "free", ~uint64_t{7}), box(8, "moov")}), -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(head_kind(c.head.data(), c.head.size()), HeadKind::mp4) << c.name;
        EXPECT_EQ(mp4_index_first(c.head.data(), c.head.size()), c.want) << c.name;
    }
}

TEST(BsacdecRawStream, FrameLengthIsElevenBits) {
    for (uint32_t len : {1u, 7u, 8u, 300u, 512u, 2047u}) {
        const std::vector<uint8_t> f = frame(2, len);
        EXPECT_EQ(kq_frame_length(f.data()), len);
    }
    // The low five bits of the second byte belong to the next field.
    const uint8_t bytes[] = {0x25, 0x9F};
    EXPECT_EQ(kq_frame_length(bytes), (0x25u << 3) | 4u);
}

TEST(BsacdecRawStream, SplitsFramesAndEndsOnBrokenTail) {
    struct Case {
        const char *name;
        std::vector<uint8_t> stream;
        std::vector<size_t> sizes;  // units handed out
        RawFrameKind last;          // kind of the last unit
    } cases[] = {
        {"three frames",
         concat({frame(300, 300), frame(200, 200), frame(3, 3)}),
         {300, 200, 3},
         RawFrameKind::frame},
        {"truncated last frame",
         concat({frame(10, 10), frame(7, 9)}),
         {10, 7},
         RawFrameKind::truncated},
        {"one byte left", concat({frame(10, 10), {0x01}}), {10, 1}, RawFrameKind::truncated},
        // A frame_length of 0 or above 512: the bytes up to where frames
        // follow one another again are one unit, and framing goes on.
        {"zero length, then the frames resume",
         concat({frame(10, 10), frame(4, 0), frame(10, 10)}),
         {10, 4, 10},
         RawFrameKind::frame},
        {"zero length with no frame after it",
         concat({frame(10, 10), frame(4, 0), std::vector<uint8_t>(30, 0x55)}),
         {10, 34},
         RawFrameKind::zero},
        {"length above 512, then the frames resume",
         concat({frame(600, 600), frame(5, 5)}),
         {600, 5},
         RawFrameKind::frame},
        {"garbage between frames",
         concat({frame(40, 40), frame(40, 40), std::vector<uint8_t>(77, 0xFF), frame(40, 40),
                 frame(40, 40), frame(40, 40), frame(40, 40), frame(40, 40)}),
         {40, 40, 77, 40, 40, 40, 40, 40},
         RawFrameKind::frame},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<size_t> sizes;
        RawFrameKind last = RawFrameKind::end;
        uint32_t last_good = 0;
        size_t offset = 0;
        for (;;) {
            const RawFrame f = next_raw_frame(c.stream.data(), c.stream.size(), offset, last_good);
            if (f.kind == RawFrameKind::end) break;
            if (f.kind == RawFrameKind::frame) last_good = static_cast<uint32_t>(f.size);
            EXPECT_EQ(f.offset, offset);
            sizes.push_back(f.size);
            last = f.kind;
            offset = f.offset + f.size;
            ASSERT_LE(sizes.size(), 10u);
        }
        EXPECT_EQ(offset, c.stream.size());  // every byte belongs to a unit
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(last, c.last);
    }
    EXPECT_EQ(next_raw_frame(nullptr, 0, 0).kind, RawFrameKind::end);
}

// With a check, the framing resumes where a chain of lengths also passes
// it: the check sees that chain's frames in stream order, a chain it
// refuses is passed over for the next one, and lengths that vary by more
// than two from the last good frame's (a bit reservoir's, quiet frames
// among loud ones) are left to it.
TEST(BsacdecRawStream, ResumesWhereTheCheckTakesTheChain) {
    // The frames whose first byte after the length is 0xA5 are this
    // stream's; the lost stretch holds a chain of other bytes that lands on
    // the first of them.
    auto own = [](size_t n) {
        std::vector<uint8_t> f = frame(n, static_cast<uint32_t>(n));
        f[2] = 0xA5;
        return f;
    };
    const std::vector<uint8_t> stream =
        concat({own(300), frame(4, 0), frame(26, 26), own(40), own(300), own(40), own(300)});
    const size_t lost_at = 300, resumes = 330;
    std::vector<std::vector<size_t>> seen;
    const RawChainCheck check = [&](const RawSpan *frames, int count) {
        std::vector<size_t> at;
        bool all_own = true;
        for (int i = 0; i < count; ++i) {
            at.push_back(static_cast<size_t>(frames[i].data - stream.data()));
            EXPECT_EQ(frames[i].size, kq_frame_length(frames[i].data));
            all_own = all_own && frames[i].data[2] == 0xA5;
        }
        seen.push_back(at);
        return all_own;
    };
    const RawFrame f = next_raw_frame(stream.data(), stream.size(), lost_at, 300, &check);
    EXPECT_EQ(f.kind, RawFrameKind::lost);
    EXPECT_EQ(f.offset, lost_at);
    EXPECT_EQ(f.size, resumes - lost_at);
    // The chain from the 26-byte stand-in was offered and refused; the one
    // taken starts at the first own frame and runs on to the end.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), (std::vector<size_t>{304, 330, 370, 670}));
    EXPECT_EQ(seen.back(), (std::vector<size_t>{330, 370, 670, 710}));
}

// ptrs points into the strings of args, so it is filled only once args has its final size; later
// growth could move the strings and leave the pointers dangling. A copied Argv would still point
// at the source's strings. The first entry is the program name, and ptrs has no closing null, so
// argc() is the only bound.
struct Argv {
    std::vector<std::string> args;
    std::vector<const char *> ptrs;
    explicit Argv(std::initializer_list<const char *> a) : args{"bsacdec"} {
        args.insert(args.end(), a.begin(), a.end());
        for (const auto &s : args) ptrs.push_back(s.c_str());
    }
    int argc() const { return static_cast<int>(ptrs.size()); }
};

TEST(BsacdecOptions, AcceptedCommandLines) {
    {
        Argv a{"in.m4a", "-o", "out.wav"};
        Options o;
        std::string e;
        ASSERT_TRUE(parse_options(a.argc(), a.ptrs.data(), o, e)) << e;
        EXPECT_EQ(o.input, "in.m4a");
        EXPECT_EQ(o.output, "out.wav");
        EXPECT_EQ(o.target_rate, 0);
        EXPECT_EQ(o.format, PcmFormat::wav);
        EXPECT_FALSE(o.info);
        EXPECT_EQ(o.stream, -1);
        EXPECT_EQ(o.max_gap, 30);
    }
    {
        Argv a{"in.ts", "--max-gap", "120", "-o", "o.wav"};
        Options o;
        std::string e;
        ASSERT_TRUE(parse_options(a.argc(), a.ptrs.data(), o, e)) << e;
        EXPECT_EQ(o.max_gap, 120);
    }
    {
        Argv a{"in.ts", "--rate", "32", "--output=-", "--stream=3", "-q"};
        Options o;
        std::string e;
        ASSERT_TRUE(parse_options(a.argc(), a.ptrs.data(), o, e)) << e;
        EXPECT_EQ(o.target_rate, 32);
        EXPECT_EQ(o.output, "-");
        EXPECT_EQ(o.stream, 3);
        EXPECT_TRUE(o.quiet);
    }
    {
        Argv a{"raw.bsac", "--asc", "0xB090", "-o", "x.pcm"};
        Options o;
        std::string e;
        ASSERT_TRUE(parse_options(a.argc(), a.ptrs.data(), o, e)) << e;
        EXPECT_TRUE(o.have_asc);
        EXPECT_EQ(o.asc, (std::vector<uint8_t>{0xB0, 0x90}));
        EXPECT_EQ(o.format, PcmFormat::raw);  // by the file name
    }
    {
        Argv a{"raw.bsac", "--asc=b090", "-o", "x.pcm", "--wav"};
        Options o;
        std::string e;
        ASSERT_TRUE(parse_options(a.argc(), a.ptrs.data(), o, e)) << e;
        EXPECT_EQ(o.format, PcmFormat::wav);  // the option wins over the name
    }
    {
        Argv a{"-", "--json"};
        Options o;
        std::string e;
        ASSERT_TRUE(parse_options(a.argc(), a.ptrs.data(), o, e)) << e;
        EXPECT_EQ(o.input, "-");
        EXPECT_TRUE(o.info);
        EXPECT_TRUE(o.json);
    }
    {
        Argv a{"a.m4a", "b.mp4", "-d", "out", "-j", "4", "--no-trim", "--no-conceal", "--raw"};
        Options o;
        std::string e;
        ASSERT_TRUE(parse_options(a.argc(), a.ptrs.data(), o, e)) << e;
        EXPECT_EQ(o.inputs, (std::vector<std::string>{"a.m4a", "b.mp4"}));
        EXPECT_EQ(o.out_dir, "out");
        EXPECT_EQ(o.jobs, 4);
        EXPECT_FALSE(o.trim);
        EXPECT_FALSE(o.conceal);
        EXPECT_EQ(o.format, PcmFormat::raw);
    }
    {
        Argv a{"in.m4a", "-o", "o.wav"};
        Options o;
        std::string e;
        ASSERT_TRUE(parse_options(a.argc(), a.ptrs.data(), o, e)) << e;
        EXPECT_TRUE(o.trim);
        EXPECT_TRUE(o.conceal);
        EXPECT_EQ(o.jobs, 1);
    }
    for (auto rate : {"16", "64"}) {
        Argv a{"in.m4a", "--rate", rate, "-o", "o.wav"};
        Options o;
        std::string e;
        EXPECT_TRUE(parse_options(a.argc(), a.ptrs.data(), o, e)) << rate << ": " << e;
    }
}

TEST(BsacdecOptions, RefusedCommandLines) {
    struct Case {
        std::initializer_list<const char *> args;
        const char *says;  // a word the message must contain
    } cases[] = {
        {{}, "no input"},
        {{"in.m4a"}, "no output"},
        {{"in.m4a", "-o"}, "needs a value"},
        {{"in.m4a", "-o", "o.wav", "--rate", "15"}, "16 to 64"},
        {{"in.m4a", "-o", "o.wav", "--rate", "65"}, "16 to 64"},
        {{"in.m4a", "-o", "o.wav", "--rate", "32k"}, "16 to 64"},
        {{"in.m4a", "-o", "o.wav", "--rate="}, "16 to 64"},
        {{"in.ts", "-o", "o.wav", "--max-gap", "-1"}, "--max-gap wants a whole number of seconds"},
        {{"in.ts", "-o", "o.wav", "--max-gap", "86401"}, "0 to 86400"},
        {{"in.m4a", "-o", "o.wav", "--bogus"}, "unknown option"},
        {{"in.m4a", "other.m4a", "-o", "o.wav"}, "more than one input"},
        {{"in.m4a", "--info", "-o", "o.wav"}, "--info"},
        {{"in.bsac", "--asc", "0x16g", "-o", "o.wav"}, "not a hex"},
        {{"in.bsac", "--asc", "b090", "--asc", "b090", "-o", "o.wav"}, "once"},
        {{"in.bsac", "--asc", "b090", "--stream", "1", "-o", "o.wav"}, "--stream"},
        {{"in.m4a", "--stream", "x", "-o", "o.wav"}, "stream index"},
        {{"in.m4a", "-o", "o.wav", "--raw", "--wav"}, "one of"},
        {{"in.m4a", "-o", "o.wav", "--quiet=1"}, "takes no value"},
        {{"in.bsac", "--asc-file", "/nonexistent/asc.hex", "-o", "o.wav"}, "asc.hex"},
        {{"a.m4a", "-d", "out", "-o", "o.wav"}, "not both"},
        {{"a.m4a", "-d", "out", "--info"}, "leave out -d"},
        {{"a.m4a", "-", "-d", "out"}, "standard input takes -o"},
        {{"a.m4a", "-o", "o.wav", "-j", "2"}, "goes with -d"},
        {{"a.m4a", "-d", "out", "-j", "0"}, "1 to 64"},
        {{"a.m4a", "-d", "out", "-j", "65"}, "1 to 64"},
        {{"a.m4a", "-d", ""}, "folder name is empty"},
        {{"a.m4a", "-o", "o.wav", "--no-trim=1"}, "takes no value"},
    };
    for (const Case &c : cases) {
        Argv a(c.args);
        Options o;
        std::string e;
        EXPECT_FALSE(parse_options(a.argc(), a.ptrs.data(), o, e)) << c.says;
        EXPECT_NE(e.find(c.says), std::string::npos) << "message: " << e;
    }
}

TEST(BsacdecOptions, AscFileIsReadAsHex) {
    const std::string path = temp_file("bsacdec_asc.hex");
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("0xb090\n", f);
    std::fclose(f);
    Argv a{"in.bsac", "--asc-file", path.c_str(), "-o", "o.wav"};
    Options o;
    std::string e;
    ASSERT_TRUE(parse_options(a.argc(), a.ptrs.data(), o, e)) << e;
    EXPECT_EQ(o.asc, (std::vector<uint8_t>{0xB0, 0x90}));
    // Hex digits by the hundred thousand are no configuration, and a file
    // without an end is not read for ever.
    f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 50000; ++i) std::fputs("b0 ", f);
    std::fclose(f);
    for (const char *file : {path.c_str(), "/dev/zero"}) {
        Argv big{"in.bsac", "--asc-file", file, "-o", "o.wav"};
        EXPECT_FALSE(parse_options(big.argc(), big.ptrs.data(), o, e)) << file;
        EXPECT_NE(e.find("more than 65536 bytes, not a configuration"), std::string::npos) << e;
    }
    std::remove(path.c_str());
}

}  // namespace
}  // namespace kqbsac::bsacdec
