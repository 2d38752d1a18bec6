// SPDX-License-Identifier: BSD-2-Clause
// Bit reader for AudioSpecificConfig bytes: most significant bit first,
// never failing. Reading past the end yields zero bits and marks the reader
// exhausted, so a configuration parser always runs to its end and checks
// the values it read afterwards. The reader never owns the bytes.
#pragma once

#include <cstdint>

namespace kqbsac {

struct ConfigBitReader {
    const uint8_t *start = nullptr;  // first byte of the buffer
    const uint8_t *end = nullptr;    // one past the last byte
    uint64_t bit_pos = 0;            // bits read or skipped so far (may pass the end)
    uint64_t bit_len = 0;            // 8 x buffer length
    uint8_t exhausted = 0;           // set once every bit of the buffer was used
};

// 0; -1 (reader unchanged) for a missing reader or buffer or a length of 0.
int config_reader_init(ConfigBitReader *r, const uint8_t *buffer, uint32_t length);

// The next n bits (1 to 32) right-aligned; 0 for n outside 1..32 (nothing
// is read then) and for every bit past the end.
uint32_t config_read_bits(ConfigBitReader *r, int n);
uint32_t config_read_bit(ConfigBitReader *r);
void config_skip_bits(ConfigBitReader *r, uint32_t n);

// Skips to the next byte boundary of the buffer; returns the bits skipped (0 to 7).
int config_byte_align(ConfigBitReader *r);

// Bits read so far, at most 8 x length.
uint64_t config_bits_consumed(ConfigBitReader *r);

}  // namespace kqbsac
