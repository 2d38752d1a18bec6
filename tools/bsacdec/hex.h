// SPDX-License-Identifier: BSD-2-Clause
// Hexadecimal byte strings, as the AudioSpecificConfig is given on the
// command line (--asc 0x1410...) or written to a file by the encoder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kqbsac::bsacdec {

// Parses an optional "0x"/"0X" prefix followed by hex digit pairs; white
// space between pairs is allowed (a file may end in a newline). Fails on an
// odd digit count, any other character, no digits at all, or more than
// max_bytes bytes; error then says why.
bool parse_hex_bytes(std::string_view text, std::vector<uint8_t> &out, std::string &error,
                     size_t max_bytes = 1024);

// Lower-case hex digits of the bytes, no prefix.
std::string to_hex(const uint8_t *data, size_t size);

}  // namespace kqbsac::bsacdec
