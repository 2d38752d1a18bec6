// SPDX-License-Identifier: BSD-2-Clause
// A reader for exactly one carriage: MPEG-4 audio in an MPEG-2 transport
// stream the way T-DMB mobile TV sends it (ISO/IEC 13818-1 transport,
// ISO/IEC 14496-1 object descriptors and SL packets, as ETSI TS 102 428 puts
// them together). Not a general demuxer: it follows PAT, PMT and its
// IOD_descriptor, the object-descriptor sections (CRC checked) and the PES
// packets of one SL-packetized stream, and hands out that stream's access
// units, one per SL packet or joined from several by their start and end
// flags.
//
// Bytes are pushed in; nothing is read from files here, so that the parsing
// can be tested and fuzzed on buffers. Damage (lost sync, continuity errors,
// bad CRCs, lengths that do not fit) never stops the reading: the damaged
// piece is dropped, counted, and the first problem is kept in words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace kqbsac::bsacdec {

inline constexpr size_t kTsPacket = 188;

// SLConfigDescriptor, the predefined forms expanded.
struct SlConfig {
    uint8_t predefined = 1;
    bool use_start = false, use_end = false, use_rap = false, use_padding = false;
    bool use_timestamps = false, use_idle = false;
    uint32_t timestamp_resolution = 0;
    uint8_t timestamp_length = 0, ocr_length = 0, au_length = 0, bitrate_length = 0;
    uint8_t degradation_length = 0, au_seq_length = 0, packet_seq_length = 0;
};

// What an ES_Descriptor says about its stream.
struct EsInfo {
    uint16_t es_id = 0;
    uint8_t object_type = 0;      // objectTypeIndication (0x40: MPEG-4 audio)
    uint8_t stream_type = 0;      // 0x05 audio, 0x04 visual, 0x01 object descriptors
    std::vector<uint8_t> config;  // DecoderSpecificInfo
    SlConfig sl;
};

// 14496-1 parsing on its own. Each returns false when a length does not
// fit in what holds it.
bool parse_sl_config(const uint8_t *data, size_t size, SlConfig &out);
bool parse_es_descriptor(const uint8_t *data, size_t size, EsInfo &out);
// The ES_Descriptors of an InitialObjectDescriptor's body.
bool parse_iod(const uint8_t *data, size_t size, std::vector<EsInfo> &out);
// The ES_Descriptors of an object-descriptor access unit: OD commands
// (ObjectDescriptorUpdate) or bare ObjectDescriptors.
bool parse_od_unit(const uint8_t *data, size_t size, std::vector<EsInfo> &out);

struct SlHeader {
    size_t size = 0;                  // bytes of the header
    bool start = false, end = false;  // as sent (false when not configured)
    bool no_payload = false;          // idle, or the whole packet is padding
    bool has_cts = false;
    uint64_t cts = 0;
};
// false when the header runs past the packet. Without a start flag in the
// header, start_if_unflagged says whether the packet starts a unit (known
// from the previous packet's end flag, or always when neither is sent).
bool parse_sl_header(const SlConfig &cfg, const uint8_t *data, size_t size, SlHeader &out,
                     bool start_if_unflagged = true);

// CRC-32 of MPEG-2 sections; 0 over a whole correct section.
uint32_t section_crc32(const uint8_t *data, size_t size);

// One elementary stream of the PMTs, in the order the PAT and the PMTs list
// them (the --stream index).
struct TsStream {
    uint16_t pid = 0;
    uint8_t stream_type = 0;  // 0x12 SL in PES, 0x13 SL in sections, ...
    int es_id = -1;           // from its SL_descriptor
    bool have_es = false;     // its ES_Descriptor was found (IOD or OD stream)
    EsInfo es;
};

struct TsUnit {
    std::vector<uint8_t> data;
    int64_t pts = -1;  // 90 kHz, from the PES or the SL header; -1 unknown
};

struct TsDemux {
    // What was learnt.
    bool have_pat = false;
    bool have_pmts = false;  // the PMT of every program of the PAT
    bool has_iod = false;    // some PMT carries an IOD_descriptor
    std::vector<TsStream> streams;
    int selected = -1;         // index into streams, once chosen
    std::deque<TsUnit> units;  // access units of the selected stream, ready

    // Damage.
    uint64_t problems = 0;
    uint64_t lost_units = 0;  // access units (or their pieces) dropped
    std::string first_problem;
    uint64_t offset = 0;  // bytes pushed so far

    // Internals.
    struct Program {
        uint16_t number = 0, pmt_pid = 0;
        bool have_pmt = false;
        std::vector<TsStream> streams;
    };
    struct Pid {
        enum Kind { pat, pmt, sections, pes } kind = pes;
        int cc = -1;
        bool open = false;  // section or PES assembly in step
        std::vector<uint8_t> buf;
        int stream = -1;  // index into streams (pes, sections)
    };
    struct Pending {  // SL packets of a stream kept until the stream is chosen
        int stream;
        std::vector<uint8_t> sl_packet;
        int64_t pts;
    };
    std::vector<Program> programs;
    std::map<uint16_t, Pid> pids;
    std::vector<EsInfo> iod_es, od_es;
    std::deque<Pending> pending;
    size_t pending_bytes = 0;
    bool pending_full = false;
    std::vector<uint8_t> carry;  // a packet not yet whole
    bool in_sync = true;
    // Access unit being joined.
    std::vector<uint8_t> au;
    bool au_open = false;
    bool prev_end = true;
    int64_t au_pts = -1;
};

// Pushes bytes of the stream (any split).
void ts_push(TsDemux &d, const uint8_t *data, size_t size);
// The end of the stream: completes or drops what is still being joined.
void ts_finish(TsDemux &d);
// Every SL-packetized stream of the PMTs has its ES_Descriptor.
bool ts_streams_known(const TsDemux &d);
// Chooses streams[index] and turns its SL packets kept so far into units.
void ts_select(TsDemux &d, int index);

// "0x0110": a PID as the messages write it.
std::string hex_pid(uint16_t pid);

// The time (90 kHz) of the last PES that starts on pid in these bytes (the
// tail of a file, from any offset): its PTS, else the CTS of its SL header
// under sl; -1 when there is none.
int64_t ts_last_pts(const uint8_t *data, size_t size, uint16_t pid, const SlConfig &sl);

}  // namespace kqbsac::bsacdec
