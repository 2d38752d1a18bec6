// SPDX-License-Identifier: BSD-2-Clause
// Arithmetic encoder: interval arithmetic mirrored from the decoder, bit
// output with carry propagation, and the shortest closing tail.
#include "writer/arith_encoder.h"

#include "bsac/arith_decoder.h"

namespace kqbsac {

namespace {

constexpr uint64_t kWindow = 1ull << 30;  // the 30 bits a decoder holds

bool bit_at(const ArithEncoder &e, uint64_t pos) {
    return (e.bytes[pos >> 3] >> (7 - (pos & 7))) & 1;
}

void append_bits(ArithEncoder *e, uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
        const uint64_t pos = e->bit_count++;
        if ((pos >> 3) >= e->bytes.size()) e->bytes.push_back(0);
        if ((v >> i) & 1) e->bytes[pos >> 3] |= static_cast<uint8_t>(0x80u >> (pos & 7));
    }
}

// Adds one to the emitted bits read as a binary number. The interval never
// leaves [0, 1), so a 0 bit is always found before the start.
void propagate_carry(ArithEncoder *e) {
    uint64_t pos = e->bit_count;
    while (pos > 0) {
        --pos;
        uint8_t &b = e->bytes[pos >> 3];
        const uint8_t mask = static_cast<uint8_t>(0x80u >> (pos & 7));
        if (b & mask) {
            b = static_cast<uint8_t>(b & ~mask);
        } else {
            b = static_cast<uint8_t>(b | mask);
            ++e->carries;
            return;
        }
    }
}

// Takes the interval [low + lower, low + lower + width) and renormalises it
// as the decoder will before its next decode. Returns the shift count.
int32_t narrow(ArithEncoder *e, uint32_t lower, uint32_t width) {
    e->low += lower;
    if (e->low >= kWindow) {
        propagate_carry(e);
        e->low -= kWindow;
    }
    e->range = width;
    const int32_t c = arith_renorm_count(width);
    e->range <<= c;
    e->low <<= c;
    append_bits(e, static_cast<uint32_t>(e->low >> 30), c);
    e->low &= kWindow - 1;
    return c;
}

}  // namespace

void arith_encoder_init(ArithEncoder *e) { *e = ArithEncoder{}; }

int32_t arith_encode_bit(ArithEncoder *e, int32_t p, int32_t bit) {
    const uint32_t q = e->range >> 14;
    const uint32_t split = q * static_cast<uint32_t>(p);
    const int32_t c = bit ? narrow(e, split, (q << 14) - split) : narrow(e, 0, split);
    return c * 2 + (bit ? 1 : 0);
}

int32_t arith_encode_symbol(ArithEncoder *e, const uint16_t *model, int32_t symbol) {
    const uint32_t q = e->range >> 14;
    const uint32_t upper = symbol == 0 ? q << 14 : model[symbol - 1] * q;
    const uint32_t lower = model[symbol] * q;
    return narrow(e, lower, upper - lower);
}

uint64_t arith_encoder_flush(ArithEncoder *e) {
    if (e->flushed) return e->bit_count;
    // The point of [low, low + range) with the most trailing zeros; the
    // zeros are what the decoder reads behind the codeword.
    const uint64_t top = e->low + e->range;
    uint64_t x = e->low;
    for (int t = 30; t >= 0; --t) {
        const uint64_t step = 1ull << t;
        x = (e->low + step - 1) & ~(step - 1);
        if (x < top) break;
    }
    if (x >= kWindow) {
        propagate_carry(e);
        x -= kWindow;
    }
    append_bits(e, static_cast<uint32_t>(x), 30);
    while (e->bit_count > 0 && !bit_at(*e, e->bit_count - 1)) --e->bit_count;
    e->bytes.resize((e->bit_count + 7) >> 3);
    e->flushed = true;
    return e->bit_count;
}

int arith_encoder_copy_to(const ArithEncoder &e, uint64_t bits, BitWriter *w) {
    if (!w || bit_writer_reserve(w, static_cast<int32_t>((bits + 7) >> 3) + 1) != 0) return -1;
    uint64_t pos = 0;
    for (; pos + 8 <= bits; pos += 8) {
        const uint64_t byte = pos >> 3;
        bit_writer_put8(w, byte < e.bytes.size() ? e.bytes[byte] : 0);
    }
    if (pos < bits) {
        const int n = static_cast<int>(bits - pos);
        const uint64_t byte = pos >> 3;
        const uint32_t v = byte < e.bytes.size() ? e.bytes[byte] : 0;
        bit_writer_put_small(w, v >> (8 - n), n);
    }
    return 0;
}

}  // namespace kqbsac
