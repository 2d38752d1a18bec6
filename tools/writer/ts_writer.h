// SPDX-License-Identifier: BSD-2-Clause
// Mobile-TV transport streams: ER BSAC access units muxed as T-DMB carries
// MPEG-4 audio (ISO/IEC 13818-1 transport with ISO/IEC 14496-1 systems, as
// ETSI TS 102 428 uses them). The program's PMT holds an IOD_descriptor; the
// object-descriptor stream travels in 14496 sections; each audio stream is
// SL-packetized inside PES packets.
//
// The default form is the one every common demuxer reads cleanly: the
// ObjectDescriptorUpdate in the OD sections, a copy of each audio
// ES_Descriptor in the IOD, one SL packet per PES with an empty SL header
// (the time in the PES PTS), PAT, PMT, OD sections and PCR at most 100 ms
// apart. The options make the other forms found in recordings, so that a
// reader can be tested on all of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kqbsac::writer {

enum class TsSlHeader {
    empty,       // SLConfig predefined 0 with every flag and length 0: no header
    flags,       // accessUnitStartFlag and accessUnitEndFlag (one byte)
    start_only,  // accessUnitStartFlag only: the end is known from the next start
    flags_cts,   // start and end flags and a 33-bit CTS at 90 kHz (five bytes)
};

struct TsOptions {
    TsSlHeader sl = TsSlHeader::empty;  // of the audio and the OD stream
    bool bare_ods = false;  // OD sections hold ObjectDescriptors without an update command
    bool iod_copy = true;   // the audio ES_Descriptors also in the IOD
    bool video = false;     // an SL-packetized video stream (filler payload) besides
    // H.264 access units (Annex B, parameter sets in band) for a real video
    // stream instead of the filler, one SL packet each at video_fps.
    const std::vector<std::vector<uint8_t>> *h264 = nullptr;
    int video_fps = 15;
    int od_delay_units = 0;       // the first OD section after this many audio access units
    uint16_t pcr_pid = 0;         // 0: the first audio PID; otherwise this PID (may be the video's)
    int sl_packets_per_unit = 1;  // > 1 splits each access unit (needs an SL header with flags)
    bool pes_pts = true;          // PES packets carry the PTS
    uint16_t audio_pid = 0x0110;  // of the first audio stream (kTsAudioPid)
    uint16_t audio_es_id = 0x0110;  // its ES_ID (kTsAudioEsId)
    int pmt_version = 0;
    int timestamp_bits = 33;  // SL time stamps of flags_cts: 33 to 64 bits
    uint64_t cts_offset = 0;  // added to every SL time stamp (modulo its bits)
};

struct TsAudioStream {
    std::vector<uint8_t> asc;                        // AudioSpecificConfig
    const std::vector<std::vector<uint8_t>> *units;  // one access unit of 1024 samples each
    int32_t sample_rate = 0;
};

// PIDs and ES_IDs used by the writer.
inline constexpr uint16_t kTsPmtPid = 0x0100;
inline constexpr uint16_t kTsOdPid = 0x0101;
inline constexpr uint16_t kTsVideoPid = 0x0120;
inline constexpr uint16_t kTsAudioPid = 0x0110;  // + stream index
inline constexpr uint16_t kTsOdEsId = 0x0002;
inline constexpr uint16_t kTsVideoEsId = 0x0101;
inline constexpr uint16_t kTsAudioEsId = 0x0110;  // + stream index
// objectTypeIndication of the video: H.264, and the filler's own value in
// the user-private range, so that no reader takes the filler for H.264.
inline constexpr uint8_t kTsH264ObjectType = 0x21;
inline constexpr uint8_t kTsFillerObjectType = 0xC0;

// What the ES_Descriptor says of a stream before its units are muxed:
// their count, their bytes and the largest (the buffer size and bit rates).
struct TsUnitStats {
    uint64_t units = 0;
    uint64_t total_bytes = 0;
    size_t largest_unit = 0;
};

// The muxer fed a unit at a time, for a writer that streams: the packets
// come out as soon as their time is known (ts_mux_take), so only a unit or
// two is held. The streams' `units` are not read. nullptr when the streams
// cannot be carried.
struct TsMux;
TsMux *ts_mux_begin(const std::vector<TsAudioStream> &streams,
                    const std::vector<TsUnitStats> &stats, const TsOptions &options);
// The next unit of a stream; false when it is too long for one PES.
bool ts_mux_unit(TsMux *mux, size_t stream, const std::vector<uint8_t> &unit);
// After the last unit of every stream.
void ts_mux_finish(TsMux *mux);
// The transport packets made so far (taken out of the muxer).
std::vector<uint8_t> ts_mux_take(TsMux *mux);
void ts_mux_free(TsMux *mux);

// The whole transport stream in memory. Empty when the streams cannot be
// carried (no stream, an empty or too long configuration, a rate of 0, a
// unit too long for one PES).
std::vector<uint8_t> mux_tdmb_ts(const std::vector<TsAudioStream> &streams,
                                 const TsOptions &options);

// One audio stream.
std::vector<uint8_t> make_tdmb_ts(const std::vector<uint8_t> &asc,
                                  const std::vector<std::vector<uint8_t>> &units,
                                  int32_t sample_rate, const TsOptions &options = {});

// The same, written to a file. Returns 0, or -1 with *error.
int write_tdmb_ts(const std::string &path, const std::vector<uint8_t> &asc,
                  const std::vector<std::vector<uint8_t>> &units, int32_t sample_rate,
                  const TsOptions &options, std::string *error);

// Writes time (modulo 2^33, in 90 kHz ticks) into the 5-byte PES time
// stamp field at f, with its marker bits, keeping the 4-bit prefix in f[0].
void write_pes_time(uint8_t *f, int64_t time);

// CRC-32 of MPEG-2 sections (polynomial 0x04C11DB7, initial value all ones,
// not reflected, no final xor).
uint32_t ts_crc32(const uint8_t *data, size_t size);

}  // namespace kqbsac::writer
