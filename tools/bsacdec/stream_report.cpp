// SPDX-License-Identifier: BSD-2-Clause
// The stream parameters that --info prints.
#include "bsacdec/stream_report.h"

#include <cstdio>

#include "bsacdec/asc.h"
#include "bsacdec/decode_session.h"
#include "bsacdec/hex.h"
#include "bsacdec/raw_stream.h"

namespace kqbsac::bsacdec {
namespace {

std::string fmt(const char *format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

double kbit_per_second(const StreamReport &r) {
    const double d = report_duration_seconds(r);
    return d > 0 ? static_cast<double>(r.bytes) * 8.0 / d / 1000.0 : 0.0;
}

}  // namespace

void report_add_unit(StreamReport &r, const uint8_t *data, size_t size) {
    size_t offset = 0;
    for (;;) {
        const RawFrame f = next_raw_frame(data, size, offset);
        if (f.kind == RawFrameKind::end) break;
        ++r.frames;
        r.bytes += f.size;
        if (f.kind != RawFrameKind::frame) break;
        // frame_length (11 bits), header_length (4), sba_mode (1), then
        // top_layer (6): the top six bits of the third byte.
        if (f.size >= 3) {
            const int top = data[offset + 2] >> 2;
            if (top > r.top_layer) r.top_layer = top;
        }
        offset += f.size;
    }
}

double report_duration_seconds(const StreamReport &r) {
    if (r.info.sampling_rate <= 0) return 0;
    return static_cast<double>(r.frames) * kFrameSamples / r.info.sampling_rate;
}

std::string report_text(const StreamReport &r) {
    const int ot = asc_object_type(r.asc.data(), r.asc.size());
    std::string t;
    t += "file:            " + r.file + "\n";
    t += "container:       " + r.container + "\n";
    if (r.stream >= 0)
        t += "stream:          " + std::to_string(r.stream) + " of " +
             std::to_string(r.stream_count) + "\n";
    t += "object type:     " + std::to_string(ot) + " (" + object_type_name(ot) + ")\n";
    t += "sampling rate:   " + std::to_string(r.info.sampling_rate) + " Hz\n";
    t += "channels:        " + std::to_string(r.info.channels) + "\n";
    t += "bits per sample: " + std::to_string(r.info.bits_per_sample) + "\n";
    t += "frames:          " + std::to_string(r.frames) + "\n";
    t += "duration:        " + fmt("%.3f", report_duration_seconds(r)) + " s\n";
    const double kbps = kbit_per_second(r);
    t += "bit rate:        " + fmt("%.1f", kbps) + " kbit/s";
    if (r.info.channels > 1) t += " (" + fmt("%.1f", kbps / r.info.channels) + " per channel)";
    t += "\n";
    if (r.top_layer >= 0)
        t += "top layer:       " + std::to_string(r.top_layer) + " (layers up to " +
             std::to_string(16 + r.top_layer) + " kbit/s per channel)\n";
    t += "config:          0x" + to_hex(r.asc.data(), r.asc.size()) + "\n";
    return t;
}

std::string report_json(const StreamReport &r) {
    const int ot = asc_object_type(r.asc.data(), r.asc.size());
    std::string j = "{";
    j += "\"file\": " + json_string(r.file);
    j += ", \"container\": " + json_string(r.container);
    j += ", \"stream\": " + (r.stream >= 0 ? std::to_string(r.stream) : std::string("null"));
    j += ", \"object_type\": " + std::to_string(ot);
    j += ", \"sampling_rate\": " + std::to_string(r.info.sampling_rate);
    j += ", \"channels\": " + std::to_string(r.info.channels);
    j += ", \"bits_per_sample\": " + std::to_string(r.info.bits_per_sample);
    j += ", \"frames\": " + std::to_string(r.frames);
    j += ", \"duration\": " + fmt("%.6f", report_duration_seconds(r));
    j += ", \"bit_rate\": " + fmt("%.0f", kbit_per_second(r) * 1000.0);
    j += ", \"top_layer\": " +
         (r.top_layer >= 0 ? std::to_string(r.top_layer) : std::string("null"));
    j += ", \"audio_specific_config\": " + json_string(to_hex(r.asc.data(), r.asc.size()));
    return j + "}\n";
}

std::string json_string(const std::string &s) {
    std::string o = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                o += "\\\"";
                break;
            case '\\':
                o += "\\\\";
                break;
            case '\n':
                o += "\\n";
                break;
            case '\r':
                o += "\\r";
                break;
            case '\t':
                o += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    o += buf;
                } else {
                    o += static_cast<char>(c);
                }
        }
    }
    return o + "\"";
}

}  // namespace kqbsac::bsacdec
