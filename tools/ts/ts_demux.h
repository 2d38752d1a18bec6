// SPDX-License-Identifier: BSD-2-Clause
// The C++ side of the transport-stream reader (kqts.h is its C interface):
// MPEG-4 systems carriage in an MPEG-2 transport stream the way T-DMB
// mobile TV sends it (ISO/IEC 13818-1 transport, ISO/IEC 14496-1 object
// descriptors and SL packets, as ETSI TS 102 428 puts them together). It
// follows PAT, PMT and its IOD_descriptor, the object-descriptor sections
// (CRC checked) and the PES packets of the SL-packetized streams the caller
// follows, and hands out their access units, one per SL packet or joined
// from several by their start and end flags, each tagged with its stream.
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

namespace kqbsac::ts {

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
    bool rap = false;                 // randomAccessPointFlag
    bool has_cts = false, has_dts = false;
    uint64_t cts = 0, dts = 0;
};
// false when the header runs past the packet. Without a start flag in the
// header, start_if_unflagged says whether the packet starts a unit (known
// from the previous packet's end flag, or always when neither is sent).
bool parse_sl_header(const SlConfig &cfg, const uint8_t *data, size_t size, SlHeader &out,
                     bool start_if_unflagged = true);

// CRC-32 of MPEG-2 sections; 0 over a whole correct section.
uint32_t section_crc32(const uint8_t *data, size_t size);

// One elementary stream of the PMTs, in the order the PAT and the PMTs list
// them (the --stream index). A later PMT version that moves a stream to
// another PID updates its entry; a stream it adds is appended, up to 1024
// streams in all (those past them are damage, left out).
struct TsStream {
    uint16_t pid = 0;
    uint16_t program = 0;     // program_number
    uint8_t stream_type = 0;  // 0x12 SL in PES, 0x13 SL in sections, ...
    int es_id = -1;           // from its SL_descriptor
    bool have_es = false;     // its ES_Descriptor was found (IOD or OD stream)
    EsInfo es;
};

// Bits of TsUnit::flags.
inline constexpr uint32_t kUnitDiscontinuity = 1;  // a discontinuity_indicator came before it
inline constexpr uint32_t kUnitAfterLoss = 2;      // units of its stream were dropped before it
inline constexpr uint32_t kUnitRandomAccess = 4;   // its SL header marks a random access point
inline constexpr uint32_t kUnitAfterBreak = 8;     // its stream's counter broke before it,
                                                   // with nothing open to lose (a splice, or
                                                   // whole PES lost: its time tells)

// A unit's time when it has none. Unwrapped times may go below 0: a step
// back across the wrap from the first time stamps.
inline constexpr int64_t kNoPts = INT64_MIN;

struct TsUnit {
    std::vector<uint8_t> data;
    int64_t pts = kNoPts;  // 90 kHz, from the PES or the SL header, unwrapped
    int64_t dts = kNoPts;  // the same for the decoding time, when sent
    int stream = -1;       // index into TsDemux::streams
    uint32_t flags = 0;
    uint32_t lost_before = 0;  // units of the stream dropped just before it
};

// What an SL-packetized stream is while it is followed: the access unit
// being joined and the state of its time stamps.
struct TsFollow {
    bool on = false;
    std::vector<uint8_t> au;
    bool au_open = false;
    bool prev_end = true;
    int64_t au_pts = -1, au_dts = -1;  // as sent; -1 none
    uint32_t au_flags = 0;
    uint32_t flags = 0;         // for the next unit
    uint32_t lost = 0;          // units dropped since the last one delivered
    int64_t last_pts = kNoPts;  // unwrapped: the reference for the next
    int64_t far_pts = kNoPts;   // a time far from it, kept until the next agrees
    int64_t step = 0;           // time from one unit to the next, as last seen
};

struct TsDemux {
    // What was learnt.
    bool have_pat = false;
    bool have_pmts = false;  // the PMT of every program of the PAT (or of all that came)
    bool has_iod = false;    // some PMT carries an IOD_descriptor
    std::vector<TsStream> streams;
    int selected = -1;         // the first stream followed, once chosen
    std::deque<TsUnit> units;  // access units of the followed streams, ready
    size_t packet_size = 0;    // 188, 192 or 204 once known

    // Damage.
    uint64_t problems = 0;
    uint64_t lost_units = 0;  // access units (or their pieces) dropped
    uint64_t splices = 0;     // counters broken with nothing lost
    std::string first_problem;
    uint64_t offset = 0;  // bytes pushed so far

    // Internals.
    struct Program {
        uint16_t number = 0, pmt_pid = 0;
        bool have_pmt = false;
        int version = -1;
        uint32_t crc = 0;              // of the PMT last read
        std::vector<TsStream> staged;  // as its PMT lists them
        std::vector<int> streams;      // indices into TsDemux::streams, once published
    };
    struct Pid {
        enum Kind { pat, pmt, sections, pes } kind = pes;
        int cc = -1;
        bool open = false;           // section or PES assembly in step
        bool discontinuity = false;  // the next PES starts a new time line
        bool broken = false;         // the counter broke with nothing open
        std::vector<uint8_t> buf;
        std::vector<uint8_t> last;  // the last packet with payload, to tell repeats
        int stream = -1;            // index into streams (pes, sections)
    };
    struct Pending {  // SL packets of a stream kept until the stream is followed
        int stream;
        std::vector<uint8_t> sl_packet;
        int64_t pts, dts;
        uint32_t flags;
    };
    std::vector<Program> programs;
    std::map<uint16_t, Pid> pids;
    std::vector<EsInfo> iod_es, od_es;
    std::vector<TsFollow> follow;  // beside streams
    std::deque<Pending> pending;
    size_t pending_bytes = 0;
    bool pending_full = false;
    std::vector<uint8_t> early;  // packets of PIDs not yet known, before the tables
    uint64_t early_dropped = 0;  // such packets that did not fit
    uint64_t pat_count = 0;      // PAT sections seen
    uint64_t first_pmt_pat = 0;  // pat_count when the first PMT came
    bool replay = false;         // the early packets are due
    std::vector<uint8_t> carry;  // a packet not yet whole
    bool in_sync = true;
};

// Pushes bytes of the stream (any split).
void ts_push(TsDemux &d, const uint8_t *data, size_t size);
// The end of the stream: completes or drops what is still being joined.
void ts_finish(TsDemux &d);
// Every SL-packetized stream of the PMTs has its ES_Descriptor.
bool ts_streams_known(const TsDemux &d);
// Follows streams[index] as well: its SL packets kept so far become units.
// The first call also ends the keeping of other streams' packets.
void ts_select(TsDemux &d, int index);

// Where a transport stream starts in these bytes (the first sync byte that
// three more follow at one of the packet sizes 188, 192 and 204) and its
// packet size: false when there is none.
bool ts_probe(const uint8_t *data, size_t size, size_t &offset, size_t &packet_size);

// A time in ticks of `resolution` a second as 90 kHz ticks, -1 when it
// does not fit (checked: no overflow for any 64-bit input).
int64_t ts_to_90k(uint64_t ticks, uint32_t resolution);

// "0x0110": a PID as the messages write it.
std::string hex_pid(uint16_t pid);

// The time (90 kHz) of the last PES that starts on pid in these bytes (the
// tail of a file, from any offset): its PTS, else the CTS of its SL header
// under sl; -1 when there is none.
int64_t ts_last_pts(const uint8_t *data, size_t size, uint16_t pid, const SlConfig &sl);

}  // namespace kqbsac::ts
