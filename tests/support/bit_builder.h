// SPDX-License-Identifier: BSD-2-Clause
// Test support: builds byte strings field by field, most significant bit
// first, so that configurations and frames can be written out as their
// syntax reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kqtest {

struct BitBuilder {
    std::vector<uint8_t> bytes;
    int64_t bits = 0;

    BitBuilder &put(uint64_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (bits % 8));
            ++bits;
        }
        return *this;
    }
    // Pads with zero bits to the next byte boundary.
    BitBuilder &align() {
        while (bits % 8) put(0, 1);
        return *this;
    }
    int32_t size() const { return static_cast<int32_t>(bytes.size()); }
    int32_t bit_count() const { return static_cast<int32_t>(bits); }
    // The bytes so far (a partial last byte padded with zero bits), padded
    // with zero bytes to at least min_size.
    std::vector<uint8_t> padded(std::size_t min_size = 0) const {
        std::vector<uint8_t> out = bytes;
        if (out.size() < min_size) out.resize(min_size, 0);
        return out;
    }
};

}  // namespace kqtest
