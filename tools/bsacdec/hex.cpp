// SPDX-License-Identifier: BSD-2-Clause
// Hexadecimal byte strings.
#include "bsacdec/hex.h"

namespace kqbsac::bsacdec {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

bool parse_hex_bytes(std::string_view text, std::vector<uint8_t> &out, std::string &error,
                     size_t max_bytes) {
    // On failure out may keep the bytes parsed so far, so only a true return makes it usable.
    out.clear();
    size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    // One prefix ahead of the digits is skipped; a later x is rejected as a character, and 0x
    // alone ends in the error for no digits.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
    int high = -1;  // first digit of a pair waiting for its second
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (is_space(c)) {
            // White space may not split a pair: "14 10" gives two bytes, "1 410" fails here.
            if (high >= 0) {
                error = "hex digits must come in pairs";
                return false;
            }
            continue;
        }
        const int v = hex_value(c);
        if (v < 0) {
            error = std::string("'") + c + "' is not a hex digit";
            return false;
        }
        if (high < 0) {
            high = v;
            continue;
        }
        // Tested when a pair is complete but not yet stored, so exactly max_bytes bytes still
        // pass.
        if (out.size() == max_bytes) {
            error = "more than " + std::to_string(max_bytes) + " bytes";
            return false;
        }
        // For "14", high is 1 and v is 4, giving 0x14; the -1 below then marks that no digit is
        // waiting.
        out.push_back(static_cast<uint8_t>(high << 4 | v));
        high = -1;
    }
    if (high >= 0) {
        error = "odd number of hex digits";
        return false;
    }
    if (out.empty()) {
        error = "no hex digits";
        return false;
    }
    return true;
}

std::string to_hex(const uint8_t *data, size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // The high four bits come first, the order parse_hex_bytes reads: 0xA5 becomes "a5".
        s.push_back(digits[data[i] >> 4]);
        s.push_back(digits[data[i] & 15]);
    }
    return s;
}

}  // namespace kqbsac::bsacdec
