// SPDX-License-Identifier: BSD-2-Clause
// Bit writer: buffer management (see bit_writer.h for the inline puts).
#include "bitstream/bit_writer.h"

#include <cstring>

#include "common/alloc.h"

namespace kqbsac {

// Overwrites the whole record without freeing a buffer it may hold, so close an open writer first.
int bit_writer_open(BitWriter *w, int32_t capacity) {
    if (!w || capacity <= 0) return -1;
    *w = BitWriter{};
    w->buf = static_cast<uint8_t *>(mem_alloc(static_cast<std::size_t>(capacity)));
    if (!w->buf) return -1;
    w->capacity = capacity;
    bit_writer_reset(w, 0);
    return 0;
}

void bit_writer_close(BitWriter *w) {
    if (!w) return;
    mem_free(w->buf);
    *w = BitWriter{};
}

// Keeps the buffer and its capacity; bytes before the offset stay as they are.
void bit_writer_reset(BitWriter *w, int32_t offset) {
    w->pending = 0;
    w->free_bits = 8;
    w->failed = false;
    w->pos = offset;
    w->end = offset;
}

int bit_writer_reserve(BitWriter *w, int32_t n) {
    if (!w) return -1;
    // The sum is 64-bit so it cannot overflow; the spare byte is where bit_writer_finish stores a
    // partial byte.
    if (static_cast<int64_t>(w->pos) + n + 1 <= w->capacity) return 0;
    if (w->capacity > kBitWriterGrowthLimit) {
        w->failed = true;
        return -1;
    }
    int32_t grown = w->capacity * 2;
    auto *nb = static_cast<uint8_t *>(mem_alloc(static_cast<std::size_t>(grown)));
    if (!nb) {
        w->failed = true;
        return -1;
    }
    // Only completed bytes move; the partial byte lives in pending, and a failed allocation leaves
    // the old buffer in use.
    std::memcpy(nb, w->buf, static_cast<std::size_t>(w->pos));
    mem_free(w->buf);
    w->buf = nb;
    w->capacity = grown;
    // With capacity 16, pos 10 and n 40, 51 bytes are needed, so it grows to 32, then 64.
    return static_cast<int64_t>(w->pos) + n + 1 <= w->capacity ? 0 : bit_writer_reserve(w, n);
}

int bit_writer_append(BitWriter *w, const uint8_t *src, int32_t n) {
    if (!w || (!src && n > 0)) return -1;
    if (n > 0) {
        std::memcpy(w->buf + w->pos, src, static_cast<std::size_t>(n));
        w->pos += n;
    }
    return 0;
}

void bit_writer_finish(BitWriter *w, int32_t *bits) {
    int32_t count;
    if (w->free_bits >= 8) {
        count = 8 * w->pos;
        w->end = w->pos;
    } else {
        // pos stays put, so the completed byte later overwrites this one.
        w->buf[w->pos] = static_cast<uint8_t>(w->pending);
        // With pos 3 and free_bits 5, this gives 24 + 3 = 27 bits, and end becomes 4.
        count = 8 * w->pos + 8 - w->free_bits;
        w->end = w->pos + 1;
    }
    if (bits) *bits = count;
}

}  // namespace kqbsac
