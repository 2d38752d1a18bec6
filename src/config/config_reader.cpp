// SPDX-License-Identifier: BSD-2-Clause
// Configuration bit reader (see config_reader.h). Configurations are a few
// bytes long and parsed once per stream, so the reader keeps a plain bit
// position and assembles each value byte by byte.
#include "config/config_reader.h"

namespace kqbsac {

namespace {

// Bits [pos, pos + n) of the buffer, n <= 32, with zeros past the end.
uint32_t peek(const ConfigBitReader &r, uint64_t pos, int n) {
    uint64_t acc = 0;
    int have = 0;
    uint64_t byte = pos >> 3;
    int skip = static_cast<int>(pos & 7);
    const uint64_t len = r.bit_len >> 3;
    while (have < n + skip) {
        acc = (acc << 8) | (byte < len ? r.start[byte] : 0u);
        ++byte;
        have += 8;
    }
    return static_cast<uint32_t>((acc >> (have - skip - n)) & ((uint64_t{1} << n) - 1));
}

void advance(ConfigBitReader *r, uint64_t n) {
    r->bit_pos += n;
    if (r->bit_pos >= r->bit_len) r->exhausted = 1;
}

}  // namespace

int config_reader_init(ConfigBitReader *r, const uint8_t *buffer, uint32_t length) {
    if (!r || !buffer || length == 0) return -1;
    r->start = buffer;
    r->end = buffer + length;
    r->bit_pos = 0;
    r->bit_len = uint64_t{length} * 8;
    r->exhausted = 0;
    return 0;
}

uint32_t config_read_bits(ConfigBitReader *r, int n) {
    if (n <= 0 || n > 32) return 0;
    if (r->exhausted) {
        advance(r, static_cast<uint64_t>(n));
        return 0;
    }
    uint32_t v = peek(*r, r->bit_pos, n);
    advance(r, static_cast<uint64_t>(n));
    return v;
}

uint32_t config_read_bit(ConfigBitReader *r) { return config_read_bits(r, 1); }

void config_skip_bits(ConfigBitReader *r, uint32_t n) { advance(r, n); }

int config_byte_align(ConfigBitReader *r) {
    int m = static_cast<int>(r->bit_pos & 7);
    if (m == 0) return 0;
    advance(r, static_cast<uint64_t>(8 - m));
    return 8 - m;
}

uint64_t config_bits_consumed(ConfigBitReader *r) {
    if (r->bit_pos >= r->bit_len) {
        r->exhausted = 1;
        return r->bit_len;
    }
    return r->bit_pos;
}

}  // namespace kqbsac
