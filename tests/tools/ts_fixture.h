// SPDX-License-Identifier: BSD-2-Clause
// Test support for the transport-stream reader: access units of varied
// sizes, the reader run over a whole stream pushed in chunks of a given
// size (choosing the first MPEG-4 audio stream once the streams are known),
// and edits of single transport packets (with the section CRC made right
// again where a test wants only its own damage).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "ts/ts_demux.h"
#include "writer/ts_writer.h"

namespace kqbsac::bsacdec {
using namespace kqbsac::ts;

using Units = std::vector<std::vector<uint8_t>>;

// n units of 1 to 700 bytes (some span several transport packets), each
// with its index in the first two bytes.
inline Units ts_test_units(size_t n) {
    Units u(n);
    for (size_t i = 0; i < n; ++i) {
        u[i].resize(1 + (i * 137 + 40) % 700);
        for (size_t k = 0; k < u[i].size(); ++k) u[i][k] = static_cast<uint8_t>(k * 7 + i);
        u[i][0] = static_cast<uint8_t>(i >> 8);
        if (u[i].size() > 1) u[i][1] = static_cast<uint8_t>(i);
    }
    return u;
}

inline int first_audio(const TsDemux &d) {
    for (size_t i = 0; i < d.streams.size(); ++i)
        if (d.streams[i].have_es && d.streams[i].es.stream_type == 0x05) return static_cast<int>(i);
    return -1;
}

// wanted < 0: the first audio stream. ready_after[k]: units ready after
// packet k was pushed (filled when given).
inline TsDemux ts_read_all(const std::vector<uint8_t> &ts, size_t chunk, int wanted = -1,
                           std::vector<size_t> *ready_after = nullptr) {
    TsDemux d;
    for (size_t at = 0; at < ts.size(); at += chunk) {
        ts_push(d, ts.data() + at, std::min(chunk, ts.size() - at));
        if (d.selected < 0 && ts_streams_known(d)) {
            const int s = wanted >= 0 ? wanted : first_audio(d);
            if (s >= 0) ts_select(d, s);
        }
        if (ready_after != nullptr) ready_after->push_back(d.units.size());
    }
    ts_finish(d);
    return d;
}

inline uint16_t packet_pid(const uint8_t *p) {
    return static_cast<uint16_t>((p[1] & 0x1F) << 8 | p[2]);
}

// Indices of the transport packets of pid (those starting a unit only, when
// asked).
inline std::vector<size_t> packets_of(const std::vector<uint8_t> &ts, uint16_t pid,
                                      bool starts_only = false) {
    std::vector<size_t> out;
    for (size_t k = 0; k * 188 < ts.size(); ++k) {
        const uint8_t *p = ts.data() + k * 188;
        if (packet_pid(p) == pid && (!starts_only || (p[1] & 0x40))) out.push_back(k);
    }
    return out;
}

// Cuts the PES that packet k starts to its header and the first sl_bytes
// bytes of its SL packet, in that one packet (the rest of which becomes
// adaptation-field stuffing), as a damaged PES_packet_length that still
// fits its packets would.
inline void cut_pes(std::vector<uint8_t> &ts, size_t k, size_t sl_bytes) {
    uint8_t *p = ts.data() + k * 188;
    const uint8_t *old = p + 4 + ((p[3] & 0x20) ? 1 + p[4] : 0);
    std::vector<uint8_t> pes(old, old + 9 + old[8] + sl_bytes);
    pes[4] = static_cast<uint8_t>((pes.size() - 6) >> 8);
    pes[5] = static_cast<uint8_t>(pes.size() - 6);
    const size_t af = 184 - pes.size();  // with its length byte
    p[3] = static_cast<uint8_t>(0x30 | (p[3] & 0x0F));
    p[4] = static_cast<uint8_t>(af - 1);
    if (af > 1) p[5] = 0x00;
    std::fill(p + 6, p + 4 + af, 0xFF);
    std::copy(pes.begin(), pes.end(), p + 4 + af);
}

// Edits the single-packet section in packet k (pointer_field 0, no
// adaptation field, as the writer sends them) and sets its CRC again.
inline void edit_section(std::vector<uint8_t> &ts, size_t k,
                         const std::function<void(uint8_t *section, size_t size)> &edit,
                         bool fix_crc = true) {
    uint8_t *s = ts.data() + k * 188 + 5;
    const size_t size = 3 + ((static_cast<size_t>(s[1] & 0x0F) << 8) | s[2]);
    edit(s, size);
    if (!fix_crc) return;
    const uint32_t crc = writer::ts_crc32(s, size - 4);
    for (int i = 0; i < 4; ++i) s[size - 4 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
}

}  // namespace kqbsac::bsacdec
