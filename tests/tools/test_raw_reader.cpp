// SPDX-License-Identifier: BSD-2-Clause
// Reading a raw frame stream frame by frame gives exactly the units that
// cutting the whole stream gives, tails, broken lengths and the framing
// found again after them included, from a file and from a pipe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bsacdec/decode_session.h"
#include "bsacdec/raw_reader.h"
#include "bsacdec/raw_stream.h"
#include "temp_file.h"

namespace kqbsac::bsacdec {
namespace {

using Units = std::vector<std::vector<uint8_t>>;

// A frame of n bytes whose 11-bit frame_length says `says`.
std::vector<uint8_t> frame(size_t n, uint32_t says, uint8_t fill) {
    std::vector<uint8_t> f(n, fill);
    if (n > 0) f[0] = static_cast<uint8_t>(says >> 3);
    if (n > 1) f[1] = static_cast<uint8_t>((says & 7) << 5 | (fill & 31));
    return f;
}

Units whole_stream_units(const std::vector<uint8_t> &s) {
    Units u;
    size_t offset = 0;
    uint32_t last = 0;
    for (;;) {
        const RawFrame f = next_raw_frame(s.data(), s.size(), offset, last);
        if (f.kind == RawFrameKind::end) break;
        if (f.kind == RawFrameKind::frame && f.size <= 512) last = static_cast<uint32_t>(f.size);
        // The reader keeps at most one unit past the decoder's limit.
        const size_t size = std::min(f.size, kMaxAccessUnit + 1);
        u.emplace_back(s.begin() + static_cast<long>(f.offset),
                       s.begin() + static_cast<long>(f.offset + size));
        offset = f.offset + f.size;
    }
    return u;
}

Units read_units(RawReader &r) {
    Units u;
    const uint8_t *data = nullptr;
    size_t size = 0;
    std::string error;
    int got;
    while ((got = raw_reader_next(r, data, size, error)) == 1) u.emplace_back(data, data + size);
    EXPECT_EQ(got, 0) << error;
    return u;
}

TEST(BsacdecRawReader, GivesTheUnitsOfTheWholeStream) {
    auto cat = [](std::vector<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> s;
        for (auto &p : parts) s.insert(s.end(), p.begin(), p.end());
        return s;
    };
    const struct Case {
        const char *name;
        std::vector<uint8_t> stream;
    } cases[] = {
        {"whole frames", cat({frame(300, 300, 1), frame(2047, 2047, 2), frame(5, 5, 3)})},
        {"truncated tail", cat({frame(40, 40, 1), frame(30, 100, 2)})},
        {"one byte left", cat({frame(40, 40, 1), {0x55}})},
        {"frame_length 0 then more", cat({frame(40, 40, 1), frame(3, 0, 2), frame(50, 50, 3)})},
        {"garbage, then the frames resume",
         cat({frame(40, 40, 1), frame(40, 40, 1), std::vector<uint8_t>(300, 0xFF), frame(40, 40, 2),
              frame(40, 40, 3), frame(40, 40, 4), frame(40, 40, 5)})},
        {"frame_length 0 past the limit", cat({frame(2, 0, 1), std::vector<uint8_t>(20000, 9)})},
        {"frame_length 1", cat({frame(2, 1, 1), frame(20, 20, 2)})},
        // Some 150 KB: the file is read in chunks far smaller than that, so
        // frames and a stretch of garbage straddle chunk ends.
        {"frames across read chunks",
         [&] {
             std::vector<std::vector<uint8_t>> parts;
             for (uint32_t i = 0; i < 600; ++i) {
                 const uint32_t n = 10 + (i * 97) % 500;
                 parts.push_back(frame(n, n, static_cast<uint8_t>(i)));
                 if (i == 60) parts.push_back(std::vector<uint8_t>(5000, 0xFF));
             }
             return cat(parts);
         }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Units want = whole_stream_units(c.stream);
        const std::string path = temp_file("raw_reader.bsac");
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(c.stream.data(), 1, c.stream.size(), f);
        std::fclose(f);
        RawReader r;
        std::string error;
        ASSERT_TRUE(raw_reader_open(r, path, error)) << error;
        EXPECT_EQ(r.file_bytes, static_cast<int64_t>(c.stream.size()));
        EXPECT_EQ(read_units(r), want);
        raw_reader_close(r);
        std::remove(path.c_str());

        // Through a pipe, written in small pieces.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::thread writer([&] {
            for (size_t i = 0; i < c.stream.size(); i += 7)
                if (write(fds[1], c.stream.data() + i, std::min<size_t>(7, c.stream.size() - i)) <
                    0)
                    break;
            close(fds[1]);
        });
        RawReader p;
        p.file = fdopen(fds[0], "rb");
        p.owns_file = true;
        EXPECT_EQ(read_units(p), want);
        raw_reader_close(p);
        writer.join();
    }
}

}  // namespace
}  // namespace kqbsac::bsacdec
