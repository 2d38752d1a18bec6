// SPDX-License-Identifier: BSD-2-Clause
// Raw frame stream reading, frame by frame (see raw_reader.h).
#include "bsacdec/raw_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bsacdec/decode_session.h"
#include "bsacdec/raw_stream.h"
#include "common/decode_unit.h"
#include "kqbsac.h"

namespace kqbsac::bsacdec {
namespace {

size_t buffered(const RawReader &r) { return r.buffer.size() - r.start; }

// How much a regular file is read ahead of the frame asked for, so that its
// frames come a few hundred at a time instead of a system call every few
// frames. A pipe is read for what is wanted only: a live source must not
// wait for a whole chunk.
constexpr size_t kReadAhead = 64 * 1024;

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
        const size_t missing = want - buffered(r);
        r.buffer.resize(old + (r.file_bytes >= 0 ? std::max(missing, kReadAhead) : missing));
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

constexpr size_t kSearch = 1 << 20;  // how far the framing is looked for

// Hands out `n` bytes from the start as one unit.
void take(RawReader &r, size_t n, const uint8_t *&data, size_t &size) {
    data = r.buffer.data() + r.start;
    size = n;
    r.start += n;
    r.position += n;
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
    const uint32_t length = left >= 2 ? kq_frame_length(r.buffer.data() + r.start) : 0;
    if (left >= 2 && (length == 0 || length > KQ_BSAC_MAX_FRAME_BYTES)) {
        // The framing is lost: the next place where frames follow one
        // another again (as next_raw_frame finds it in a whole stream),
        // looked for as the input arrives, so a live pipe is not waited on
        // for more than it takes.
        for (size_t at = 1; at < kSearch;) {
            const int found =
                raw_frames_follow(r.buffer.data() + r.start, buffered(r), at, r.at_eof,
                                  r.last_length, r.check ? &r.check : nullptr);
            if (found == 1) {
                if (r.resyncs++ == 0) r.first_skip_at = r.position;
                r.skipped_bytes += at;
                take(r, at, data, size);
                return 1;
            }
            if (found == 0) {
                if (at + 2 > buffered(r)) break;  // (at the end: nothing follows)
                ++at;
                continue;
            }
            if (!fill(r, buffered(r) + 4096, error)) return -1;
        }
        if (length == 0) {
            // Nothing after it can be framed: the rest is one last unit,
            // cut where the decoder refuses a unit anyway.
            if (r.resyncs++ == 0) r.first_skip_at = r.position;
            const size_t keep = std::min(buffered(r), kMaxAccessUnit + 1);
            r.skipped_bytes += buffered(r) - keep;
            uint8_t sink[4096];
            size_t n;
            while ((n = std::fread(sink, 1, sizeof sink, r.file)) > 0) r.skipped_bytes += n;
            r.skipped_bytes += keep;
            take(r, keep, data, size);
            r.ended = true;
            return 1;
        }
    }
    if (left >= 2 && length != 0) {
        if (!fill(r, length, error)) return -1;
        if (buffered(r) >= length) {
            take(r, length, data, size);
            if (length <= KQ_BSAC_MAX_FRAME_BYTES) r.last_length = length;
            return 1;
        }
    }
    // A truncated tail: the last unit.
    take(r, buffered(r), data, size);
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
