// SPDX-License-Identifier: BSD-2-Clause
// Access units of an H.264 byte stream (see annexb.h).
#include "writer/annexb.h"

namespace kqbsac::writer {
namespace {

// Where the start code at or after `from` begins (its first zero byte),
// and the length of that start code; size when there is none.
size_t next_start(const std::vector<uint8_t> &s, size_t from, size_t &code) {
    for (size_t i = from; i + 3 <= s.size(); ++i) {
        if (s[i] != 0 || s[i + 1] != 0) continue;
        if (s[i + 2] == 1) {
            code = 3;
            return i;
        }
        if (s[i + 2] == 0 && i + 4 <= s.size() && s[i + 3] == 1) {
            code = 4;
            return i;
        }
    }
    code = 0;
    return s.size();
}

}  // namespace

std::vector<std::vector<uint8_t>> h264_access_units(const std::vector<uint8_t> &stream) {
    std::vector<std::vector<uint8_t>> units;
    std::vector<uint8_t> unit;
    bool has_slice = false;
    size_t code = 0;
    size_t at = next_start(stream, 0, code);
    while (at < stream.size()) {
        const size_t body = at + code;
        size_t next_code = 0;
        const size_t end = next_start(stream, body, next_code);
        if (body < end) {
            const int type = stream[body] & 0x1F;
            const bool slice = type == 1 || type == 5;
            // first_mb_in_slice is ue(v): 0 is the single bit 1.
            const bool first_slice = slice && body + 1 < end && (stream[body + 1] & 0x80) != 0;
            const bool starts = type == 9 || ((type == 6 || type == 7 || type == 8) && has_slice) ||
                                (first_slice && has_slice);
            if (starts && !unit.empty()) {
                units.push_back(std::move(unit));
                unit.clear();
                has_slice = false;
            }
            has_slice = has_slice || slice;
        }
        unit.insert(unit.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                    stream.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
        code = next_code;
    }
    if (!unit.empty()) units.push_back(std::move(unit));
    return units;
}

}  // namespace kqbsac::writer
