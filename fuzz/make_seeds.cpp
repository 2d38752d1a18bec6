// SPDX-License-Identifier: BSD-2-Clause
// Writes the seed corpora of the fuzz targets into <dir>/config, <dir>/decode,
// <dir>/frame and <dir>/ts: configurations of every accepted and refused
// kind, and short streams of the stream writer framed as each target reads
// its input (for ts, muxed in each transport-stream form).
// Usage: fuzz_seeds <corpus dir>. The output is deterministic.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/decoder_fixture.h"
#include "support/test_streams.h"
#include "writer/asc_writer.h"
#include "writer/ts_writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The rate order of the decoding target's configuration list and of the
// frame target's first byte.
const int32_t kRates[] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

int rate_slot(int32_t rate) {
    for (int i = 0; i < 9; ++i)
        if (kRates[i] == rate) return i;
    return 0;
}

bool write_file(const fs::path &p, const Bytes &b) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(f);
}

void append(Bytes *out, const Bytes &b) { out->insert(out->end(), b.begin(), b.end()); }

void put_chunk(Bytes *out, const uint8_t *data, size_t n) {
    out->push_back(static_cast<uint8_t>((n >> 8) & 0x1F));
    out->push_back(static_cast<uint8_t>(n & 0xFF));
    out->insert(out->end(), data, data + n);
}

// Decoding target input: one access unit per frame (two frames in the
// last), the capacity index cycling; `action` is put before the second
// access unit (1: rate 20 kbit/s, 2: reset).
Bytes decode_seed(const kqtest::StreamSpec &spec, const std::vector<Bytes> &frames, int action) {
    Bytes out;
    out.push_back(static_cast<uint8_t>(2 * rate_slot(spec.sampling_rate) + spec.channels - 1));
    out.push_back(0);
    for (size_t f = 0; f < frames.size(); ++f) {
        uint8_t ctl = static_cast<uint8_t>((f * 3 + 4) & 7);
        if (f == 1) ctl |= static_cast<uint8_t>(action << 3);
        out.push_back(ctl);
        if (f == 1 && action == 1) {
            out.push_back(64);
            out.push_back(20);
        }
        Bytes au = frames[f];
        if (f + 2 == frames.size()) {
            append(&au, frames[f + 1]);
            ++f;
        }
        put_chunk(&out, au.data(), au.size());
    }
    return out;
}

// Two streams: every access unit's bytes split between the two chunks.
Bytes decode_seed_two_streams(const kqtest::StreamSpec &spec, const std::vector<Bytes> &frames) {
    Bytes out;
    out.push_back(static_cast<uint8_t>(2 * rate_slot(spec.sampling_rate) + spec.channels - 1));
    out.push_back(1);
    for (const Bytes &f : frames) {
        out.push_back(4);
        const size_t half = f.size() / 3;
        put_chunk(&out, f.data(), half);
        put_chunk(&out, f.data() + half, f.size() - half);
    }
    return out;
}

// Frame target input: the byte that selects the rate and channel count,
// then the first frames of the stream.
Bytes frame_seed(const kqtest::StreamSpec &spec, const std::vector<Bytes> &frames) {
    Bytes out;
    int sel = 0;
    while (sel % 9 != rate_slot(spec.sampling_rate) || ((sel >> 4) & 1) != spec.channels - 1) ++sel;
    out.push_back(static_cast<uint8_t>(sel));
    for (size_t f = 1; f < frames.size() && f < 4; ++f) append(&out, frames[f]);
    return out;
}

// Transport-stream target input: the byte that selects the push size (and
// the first audio stream), then the stream muxed in one of the forms.
std::vector<std::pair<std::string, Bytes>> ts_seeds(const std::string &name,
                                                    const kqbsac::writer::EncodedStream &s) {
    using kqbsac::writer::TsOptions;
    using kqbsac::writer::TsSlHeader;
    std::vector<std::pair<std::string, TsOptions>> forms(7);
    forms[0].first = "ts";
    forms[1].first = "ts_bare_ods_no_copy";
    forms[1].second.bare_ods = true;
    forms[1].second.iod_copy = false;
    forms[2].first = "ts_cts_split";
    forms[2].second.sl = TsSlHeader::flags_cts;
    forms[2].second.sl_packets_per_unit = 2;
    forms[3].first = "ts_video_od_late";
    forms[3].second.video = true;
    forms[3].second.od_delay_units = 2;
    forms[3].second.iod_copy = false;
    forms[4].first = "ts_start_only_pcr_pid";
    forms[4].second.sl = TsSlHeader::start_only;
    forms[4].second.pcr_pid = 0x1FF;
    // Time only in SL headers of 64-bit time stamps near the top of the
    // range, and no time at all.
    forms[5].first = "ts_cts64_no_pes_pts";
    forms[5].second.sl = TsSlHeader::flags_cts;
    forms[5].second.timestamp_bits = 64;
    forms[5].second.cts_offset = ~uint64_t{0} - 90000;
    forms[5].second.pes_pts = false;
    forms[6].first = "ts_no_time";
    forms[6].second.sl = TsSlHeader::flags;
    forms[6].second.pes_pts = false;
    std::vector<std::pair<std::string, Bytes>> out;
    for (size_t i = 0; i < forms.size(); ++i) {
        Bytes b{static_cast<uint8_t>(i * 3)};
        append(&b, kqbsac::writer::make_tdmb_ts(s.asc, s.frames, s.sampling_rate, forms[i].second));
        out.emplace_back(name + "_" + forms[i].first, std::move(b));
    }
    return out;
}

// Configuration target input: the count byte, then configurations of equal
// length.
Bytes config_seed(const std::vector<Bytes> &ascs) {
    Bytes out;
    out.push_back(static_cast<uint8_t>(ascs.size() - 1));
    for (const Bytes &a : ascs) append(&out, a);
    return out;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
        return 2;
    }
    const fs::path root(argv[1]);
    for (const char *t : {"config", "decode", "frame", "ts"}) fs::create_directories(root / t);
    int failures = 0;

    for (size_t i = 0; i < kqtest::test_stream_specs().size(); ++i) {
        const kqtest::StreamSpec &spec = kqtest::test_stream_specs()[i];
        std::string error;
        const auto stream = kqtest::encode_test_stream(spec, &error);
        if (stream.frames.empty()) {
            std::fprintf(stderr, "%s: %s\n", spec.name, error.c_str());
            ++failures;
            continue;
        }
        const std::string name = spec.name;
        failures += !write_file(root / "decode" / name, decode_seed(spec, stream.frames, i % 3));
        failures += !write_file(root / "frame" / name, frame_seed(spec, stream.frames));
        failures += !write_file(root / "config" / name, config_seed({stream.asc}));
        if (i == 0) {
            // One access unit of every frame, repeated past the initial
            // 2048 bytes of the staging buffer.
            std::vector<Bytes> one{{}};
            while (one[0].size() < 3000)
                for (const Bytes &f : stream.frames) append(&one[0], f);
            failures +=
                !write_file(root / "decode" / (name + "_one_unit"), decode_seed(spec, one, 0));
        }
        if (i < 2)
            for (const auto &[seed, bytes] : ts_seeds(name, stream))
                failures += !write_file(root / "ts" / seed, bytes);
        if (spec.channels == 2 && i % 2 == 1)
            failures += !write_file(root / "decode" / (name + "_two_streams"),
                                    decode_seed_two_streams(spec, stream.frames));
    }

    // Configurations the decoder accepts and the kinds it refuses.
    using kqbsac::writer::make_audio_specific_config;
    kqtest::BitBuilder sbr, sync, sync_sbr, aot2;
    sbr.put(5, 5).put(3, 4).put(2, 4).put(6, 4).put(22, 5).put(0, 3).put(0, 2);
    sync.put(22, 5).put(4, 4).put(1, 4).put(0, 3).put(0, 2).put(0x2B7, 11).put(5, 5).put(0, 1);
    sync_sbr.put(22, 5)
        .put(8, 4)
        .put(2, 4)
        .put(0, 3)
        .put(0, 2)
        .put(0x2B7, 11)
        .put(5, 5)
        .put(1, 1)
        .put(15, 4)
        .put(32000, 24);
    aot2.put(2, 5).put(7, 4).put(2, 4).put(0, 3);
    const std::vector<std::pair<const char *, std::vector<Bytes>>> configs = {
        {"asc_ext_flag", {make_audio_specific_config(44100, 2, 1, 3, 400)}},
        {"asc_two_streams",
         {make_audio_specific_config(32000, 1), make_audio_specific_config(32000, 1)}},
        {"asc_four_streams",
         {kqtest::bsac_asc(6, 2), kqtest::bsac_asc(6, 2, 2), kqtest::bsac_asc(6, 1),
          kqtest::bsac_asc(6, 1)}},
        {"asc_pce_stereo", {kqtest::bsac_asc_pce(4, 0, 1, 0)}},
        {"asc_pce_five_one", {kqtest::bsac_asc_pce(3, 1, 2, 1)}},
        {"asc_pce_too_many", {kqtest::bsac_asc_pce_90_channels(3)}},
        {"asc_explicit_sbr", {sbr.align().bytes}},
        {"asc_sync_ext", {sync.align().bytes}},
        {"asc_sync_ext_sbr", {sync_sbr.align().bytes}},
        {"asc_aot2", {aot2.align().bytes}},
        {"asc_index13", {kqtest::bsac_asc(13, 1)}},
        {"asc_96k", {kqtest::bsac_asc(0, 2)}},
        {"asc_chan7", {kqtest::bsac_asc(3, 7)}},
    };
    for (const auto &[name, ascs] : configs)
        failures += !write_file(root / "config" / name, config_seed(ascs));
    return failures ? 1 : 0;
}
