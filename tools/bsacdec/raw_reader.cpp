// SPDX-License-Identifier: BSD-2-Clause
// Raw frame stream reading, frame by frame (see raw_reader.h).
#include "bsacdec/raw_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "bsacdec/decode_session.h"
#include "common/decode_unit.h"

namespace kqbsac::bsacdec {
namespace {

size_t buffered(const RawReader &r) { return r.buffer.size() - r.start; }

// Reads until `want` bytes are buffered or the input ends; false on a read
// error.
bool fill(RawReader &r, size_t want, std::string &error) {
    if (r.start > 0 && r.start == r.buffer.size()) {
        r.buffer.clear();
        r.start = 0;
    }
    while (buffered(r) < want && !r.at_eof) {
        if (r.start > 0) {
            r.buffer.erase(r.buffer.begin(), r.buffer.begin() + static_cast<long>(r.start));
            r.start = 0;
        }
        const size_t old = r.buffer.size();
        r.buffer.resize(old + (want - buffered(r)));
        const size_t n = std::fread(r.buffer.data() + old, 1, r.buffer.size() - old, r.file);
        r.buffer.resize(old + n);
        if (n == 0) {
            if (std::ferror(r.file)) {
                error = std::string("cannot read: ") + std::strerror(errno);
                return false;
            }
            r.at_eof = true;
        }
    }
    return true;
}

}  // namespace

bool raw_reader_open(RawReader &r, const std::string &path, std::string &error) {
    r = RawReader{};
    if (path == "-") {
        r.file = stdin;
    } else {
        r.file = std::fopen(path.c_str(), "rb");
        if (r.file == nullptr) {
            error = std::string("cannot open: ") + std::strerror(errno);
            return false;
        }
        r.owns_file = true;
    }
    struct stat st {};
    if (fstat(fileno(r.file), &st) == 0 && S_ISREG(st.st_mode)) r.file_bytes = st.st_size;
    return true;
}

int raw_reader_next(RawReader &r, const uint8_t *&data, size_t &size, std::string &error) {
    if (r.ended) return 0;
    if (!fill(r, 2, error)) return -1;
    const size_t left = buffered(r);
    if (left == 0) return 0;
    const uint8_t *head = r.buffer.data() + r.start;
    const uint32_t length = left >= 2 ? kq_frame_length(head) : 0;
    if (left >= 2 && length != 0) {
        if (!fill(r, length, error)) return -1;
        if (buffered(r) >= length) {
            data = r.buffer.data() + r.start;
            size = length;
            r.start += length;
            return 1;
        }
    } else if (left >= 2) {
        // frame_length 0: nothing after it can be framed; the decoder sees
        // the rest as one unit, and refuses any unit past its limit.
        if (!fill(r, kMaxAccessUnit + 1, error)) return -1;
        uint8_t sink[4096];
        while (std::fread(sink, 1, sizeof sink, r.file) > 0) {
        }
    }
    // A truncated tail (or the unit after frame_length 0): the last unit.
    data = r.buffer.data() + r.start;
    size = buffered(r);
    r.start = r.buffer.size();
    r.ended = true;
    return 1;
}

uint32_t raw_reader_peek_length(RawReader &r) {
    std::string ignored;
    if (!fill(r, 2, ignored) || buffered(r) < 2) return 0;
    return kq_frame_length(r.buffer.data() + r.start);
}

void raw_reader_close(RawReader &r) {
    if (r.owns_file && r.file != nullptr) std::fclose(r.file);
    r.file = nullptr;
}

}  // namespace kqbsac::bsacdec
