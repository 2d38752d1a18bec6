// SPDX-License-Identifier: BSD-2-Clause
// Input recognition by the first bytes (see input_probe.h).
#include "bsacdec/input_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace kqbsac::bsacdec {
namespace {

constexpr size_t kHead = 4096;

uint32_t be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Whether the head is enough to tell the kind (and, for MP4, where the
// index is), so that a pipe is not waited on longer than needed.
bool decided(const uint8_t *head, size_t got) {
    if (got >= kHead) return true;
    const HeadKind kind = head_kind(head, got);
    if (kind == HeadKind::mp4) return mp4_index_first(head, got) >= 0;
    if (kind == HeadKind::transport_stream) return got >= 189;
    return got >= 12;
}

}  // namespace

HeadKind head_kind(const uint8_t *head, size_t size) {
    if (size >= 189 && head[0] == 0x47 && head[188] == 0x47) return HeadKind::transport_stream;
    if (size >= 4 && be32(head) == 0x1A45DFA3) return HeadKind::matroska;
    if (size >= 8) {
        static const char *const kBoxes[] = {"ftyp", "moov", "mdat", "free", "wide", "skip"};
        for (const char *box : kBoxes)
            if (std::memcmp(head + 4, box, 4) == 0) return HeadKind::mp4;
    }
    return HeadKind::unknown;
}

const char *head_kind_name(HeadKind kind) {
    switch (kind) {
        case HeadKind::transport_stream:
            return "a transport stream";
        case HeadKind::matroska:
            return "a Matroska file";
        case HeadKind::mp4:
            return "an MP4 file";
        case HeadKind::unknown:
            break;
    }
    return "a raw stream";
}

int mp4_index_first(const uint8_t *head, size_t size) {
    size_t at = 0;
    while (at + 8 <= size) {
        if (std::memcmp(head + at + 4, "moov", 4) == 0) return 1;
        if (std::memcmp(head + at + 4, "mdat", 4) == 0) return 0;
        uint64_t box = be32(head + at);
        if (box == 1) {  // a 64-bit size follows the type
            if (at + 16 > size) return -1;
            box = static_cast<uint64_t>(be32(head + at + 8)) << 32 | be32(head + at + 12);
        }
        if (box < 8) return -1;  // to the end of the file, or not a box
        // A box that ends past the head leaves the order unknown; a size
        // near 2^64 would otherwise wrap the offset back into the head.
        if (box > size - at) return -1;
        at += box;
    }
    return -1;
}

bool probe_input(const std::string &path, InputProbe &probe) {
    probe = InputProbe{};
    uint8_t head[kHead];
    size_t got = 0;
    if (path == "-" && lseek(STDIN_FILENO, 0, SEEK_CUR) < 0) {
        probe.pipe = true;
        if (!peek_pipe(head, sizeof head, got, decided)) return false;
    } else {
        const int fd = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY);
        if (fd < 0) return false;
        const off_t from = path == "-" ? lseek(fd, 0, SEEK_CUR) : 0;
        const ssize_t n = pread(fd, head, sizeof head, from);
        if (fd != STDIN_FILENO) close(fd);
        if (n < 0) return false;
        got = static_cast<size_t>(n);
    }
    probe.kind = head_kind(head, got);
    probe.index_first = probe.kind != HeadKind::mp4 || mp4_index_first(head, got) != 0;
    return true;
}

namespace {

// An EBML variable-length number at p (an ID keeps its marker bits, a size
// loses them); 0 bytes when it does not fit.
size_t ebml_number(const uint8_t *p, size_t left, bool keep_marker, uint64_t &value,
                   bool &all_ones) {
    if (left == 0 || p[0] == 0) return 0;
    size_t n = 1;
    while (!(p[0] & (0x80 >> (n - 1)))) ++n;
    if (n > left || n > 8) return 0;
    value = keep_marker ? p[0] : p[0] & (0xFF >> n);
    all_ones = (p[0] & (0xFF >> n)) == (0xFF >> n);
    for (size_t i = 1; i < n; ++i) {
        value = value << 8 | p[i];
        all_ones = all_ones && p[i] == 0xFF;
    }
    return n;
}

}  // namespace

bool matroska_cut_short(const std::string &path, uint64_t *held, uint64_t *declared) {
    if (path == "-") return false;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    uint8_t head[256];
    const ssize_t n = pread(fd, head, sizeof head, 0);
    const off_t size = lseek(fd, 0, SEEK_END);
    close(fd);
    if (n < 8 || size < 0 || be32(head) != 0x1A45DFA3) return false;
    size_t at = 0;
    // The EBML header, then the segment: its ID, its size, its data.
    for (int element = 0; element < 2; ++element) {
        uint64_t id = 0, length = 0;
        bool ones = false;
        const size_t a = ebml_number(head + at, static_cast<size_t>(n) - at, true, id, ones);
        if (a == 0) return false;
        const size_t b =
            ebml_number(head + at + a, static_cast<size_t>(n) - at - a, false, length, ones);
        if (b == 0) return false;
        if (element == 1) {
            if (id != 0x18538067 || ones) return false;
            *declared = at + a + b + length;
            *held = static_cast<uint64_t>(size);
            return *held < *declared;
        }
        at += a + b + length;
        if (at >= static_cast<size_t>(n)) return false;
    }
    return false;
}

bool peek_pipe(uint8_t *head, size_t capacity, size_t &got,
               const std::function<bool(const uint8_t *, size_t)> &enough) {
    int own[2];
    if (pipe(own) != 0) return false;
    bool is_pipe = true;
    got = 0;
    for (int wait = 0; wait < 2000; ++wait) {
        // Whether the writer has gone, asked before the look, so that the
        // look then sees all there will ever be.
        struct pollfd pf {
            STDIN_FILENO, POLLHUP, 0
        };
        const bool gone = poll(&pf, 1, 0) == 1 && (pf.revents & POLLHUP) != 0;
        const ssize_t n = tee(STDIN_FILENO, own[1], capacity, 0);  // waits for a first byte
        if (n < 0) {
            is_pipe = false;
            break;
        }
        got = 0;
        while (got < static_cast<size_t>(n)) {
            const ssize_t r = read(own[0], head + got, static_cast<size_t>(n) - got);
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        if (n == 0 || gone || got >= capacity || enough(head, got)) break;
        usleep(1000);
    }
    close(own[0]);
    close(own[1]);
    return is_pipe;
}

bool spool_stdin(std::string &name, std::string &error) {
    const char *dir = std::getenv("TMPDIR");
    std::string templ =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/bsacdec.XXXXXX";
    const int fd = mkstemp(templ.data());
    if (fd < 0) {
        error = "cannot make a temporary file for it in " + templ.substr(0, templ.rfind('/')) +
                ": " + std::strerror(errno);
        return false;
    }
    unlink(templ.c_str());
    uint8_t buf[65536];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::string("cannot read: ") + std::strerror(errno);
            close(fd);
            return false;
        }
        for (ssize_t off = 0; off < n;) {
            const ssize_t w = write(fd, buf + off, static_cast<size_t>(n - off));
            if (w < 0) {
                if (errno == EINTR) continue;
                error = "cannot keep it in a temporary file: " + std::string(std::strerror(errno));
                close(fd);
                return false;
            }
            off += w;
        }
    }
    name = "/dev/fd/" + std::to_string(fd);
    return true;
}

}  // namespace kqbsac::bsacdec
