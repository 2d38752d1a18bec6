// SPDX-License-Identifier: BSD-2-Clause
// AudioSpecificConfig writing (see asc_writer.h).
#include "writer/asc_writer.h"

#include "bitstream/bit_writer.h"
#include "tables/band_tables.h"

namespace kqbsac::writer {

// Packs the stream parameters into configuration bytes field by field, in the order a parser reads
// them, rejecting unsupported rates and channel counts before a writer is opened, and renders
// bytes as hex text.
std::vector<uint8_t> make_audio_specific_config(int32_t sampling_rate, int32_t channels,
                                                int32_t extension_flag, int32_t num_of_sub_frame,
                                                int32_t layer_length) {
    // Stays -1 unless a table entry matches exactly, so 44000 yields the empty result.
    int index = -1;
    for (int i = 0; i < 12; ++i)
        if (kSampleRates[i] == sampling_rate) index = i;
    if (index < 0 || (channels != 1 && channels != 2)) return {};
    BitWriter w;
    if (bit_writer_open(&w, 16) != 0) return {};
    bit_writer_put_bits(&w, 22, 5);                            // audioObjectType: ER BSAC
    bit_writer_put_bits(&w, static_cast<uint32_t>(index), 4);  // samplingFrequencyIndex
    bit_writer_put_bits(&w, static_cast<uint32_t>(channels), 4);
    bit_writer_put_bits(&w, 0, 1);  // frameLengthFlag: 1024
    bit_writer_put_bits(&w, 0, 1);  // dependsOnCoreCoder
    bit_writer_put_bits(&w, extension_flag ? 1 : 0, 1);
    // The fields outside this branch take 18 bits, hence three bytes; the branch adds 17, making
    // 35 bits and five bytes.
    if (extension_flag) {
        // Masked to the field width: 32 would be written as 0.
        bit_writer_put_bits(&w, static_cast<uint32_t>(num_of_sub_frame) & 31, 5);
        bit_writer_put_bits(&w, static_cast<uint32_t>(layer_length) & 0x7FF, 11);
        bit_writer_put_bits(&w, 0, 1);  // extensionFlag3
    }
    bit_writer_put_bits(&w, 0, 2);  // epConfig
    int32_t bits = 0;
    bit_writer_finish(&w, &bits);
    // Copied before the close below, because buf belongs to the writer.
    std::vector<uint8_t> out(w.buf, w.buf + w.end);
    bit_writer_close(&w);
    return out;
}

std::string to_hex(const std::vector<uint8_t> &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        // High nibble first, with leading zeros kept: 10 becomes 0a.
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

}  // namespace kqbsac::writer
