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

// Gathers a stream's figures one access unit at a time and renders them as text, a table or JSON.
// report_add_unit fills the frame and byte counts and the top layer; the durations and the bit
// rate are derived from those counts and the sampling rate at each call, so the renderers belong
// after the last unit. The text, table and JSON forms share the same helpers and so agree on every
// figure. Free text enters the JSON only through json_string, which keeps the output valid UTF-8.
std::string fmt(const char *format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// The length of the well-formed UTF-8 sequence of two to four bytes at i
// (no overlong forms, surrogates or values above U+10FFFF); 0 if none.
size_t utf8_sequence(const std::string &s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    // A lead byte sets the length. 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only
    // start overlong forms, and 0xF5 and above lie past U+10FFFF, so all of them give 0.
    const size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                     : c >= 0xE0 && c <= 0xEF ? 3
                     : c >= 0xF0 && c <= 0xF4 ? 4
                                              : 0;
    // Must come before the loop below, which reads up to s[i + n - 1].
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((b(k) & 0xC0) != 0x80) return 0;
    // E0 9F BF, for one, would spell U+07FF in three bytes although two are enough.
    if (c == 0xE0 && b(1) < 0xA0) return 0;  // overlong
    if (c == 0xED && b(1) > 0x9F) return 0;  // surrogates
    if (c == 0xF0 && b(1) < 0x90) return 0;  // overlong
    if (c == 0xF4 && b(1) > 0x8F) return 0;  // above U+10FFFF
    return n;
}

// The rate is taken over the coded duration, not the played one, because r.bytes counts the
// trimmed frames too. 375 frames at 48000 Hz last 8 s; with 96000 bytes that is 96 kbit/s. An
// unknown sampling rate gives a duration of 0, and then a rate of 0 instead of a division by it.
double kbit_per_second(const StreamReport &r) {
    const double d = report_duration_seconds(r);
    return d > 0 ? static_cast<double>(r.bytes) * 8.0 / d / 1000.0 : 0.0;
}

}  // namespace

// One access unit may hold several frames, so it is cut again with next_raw_frame. Anything but a
// whole frame counts as one frame with its bytes and ends the walk.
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
            // r.top_layer starts at -1, so a stream whose frames all have top layer 0 still
            // reports 0 and not "none read".
            if (top > r.top_layer) r.top_layer = top;
        }
        // A unit of kind frame is at least one byte long, so the loop always moves on.
        offset += f.size;
    }
}

double report_duration_seconds(const StreamReport &r) {
    if (r.info.sampling_rate <= 0) return 0;
    return static_cast<double>(r.frames) * kFrameSamples / r.info.sampling_rate;
}

// Counts in samples per channel: the two skips come off first, then the limit caps what is left.
// 100 frames are 102400 samples; skips of 1024 and 376 leave 101000, and a limit of 96000 makes
// that 2 s at 48000 Hz.
double report_played_seconds(const StreamReport &r) {
    if (r.info.sampling_rate <= 0) return 0;
    const uint64_t coded = r.frames * kFrameSamples;
    const uint64_t cut = r.skip_start + r.skip_end;
    // The counts are unsigned, so they are compared before the subtraction, which would wrap when
    // more is cut than was coded.
    int64_t played = coded > cut ? static_cast<int64_t>(coded - cut) : 0;
    if (r.length_limit >= 0 && played > r.length_limit) played = r.length_limit;
    return static_cast<double>(played) / r.info.sampling_rate;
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
    t += "duration:        " + fmt("%.3f", report_played_seconds(r)) + " s";
    // With nothing cut, both are the same sample count divided by the same rate, so the exact
    // comparison of doubles holds.
    if (report_played_seconds(r) != report_duration_seconds(r))
        t += " (coded: " + fmt("%.3f", report_duration_seconds(r)) + " s)";
    t += "\n";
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

// One object on one line, ended by a newline that report_json_array takes off again. Absent values
// are null, so the same keys are there for every input.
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
    j += ", \"duration\": " + fmt("%.6f", report_played_seconds(r));
    j += ", \"coded_duration\": " + fmt("%.6f", report_duration_seconds(r));
    j += ", \"bit_rate\": " + fmt("%.0f", kbit_per_second(r) * 1000.0);
    j += ", \"top_layer\": " +
         (r.top_layer >= 0 ? std::to_string(r.top_layer) : std::string("null"));
    j += ", \"audio_specific_config\": " + json_string("0x" + to_hex(r.asc.data(), r.asc.size()));
    return j + "}\n";
}

std::string report_table(const std::vector<StreamReport> &reports) {
    std::string t = "duration  rate   ch  kbit/s  top  config    file\n";
    for (const StreamReport &r : reports) {
        char row[96];
        // row holds only the fixed columns and snprintf keeps within it; the file name, of any
        // length, is appended outside. The temporary strings behind the c_str() calls live until
        // the end of this statement.
        std::snprintf(row, sizeof row, "%8.3f  %5d  %2d  %6.1f  %3s  %-8s  ",
                      report_played_seconds(r), r.info.sampling_rate, r.info.channels,
                      kbit_per_second(r),
                      r.top_layer >= 0 ? std::to_string(r.top_layer).c_str() : "-",
                      ("0x" + to_hex(r.asc.data(), r.asc.size())).c_str());
        t += row + r.file + "\n";
    }
    return t;
}

std::string report_json_array(const std::vector<StreamReport> &reports) {
    std::string j = "[\n";
    for (size_t i = 0; i < reports.size(); ++i) {
        std::string one = report_json(reports[i]);
        one.pop_back();  // its newline
        // JSON allows no comma after the last element. An empty list gives just the two brackets.
        j += "  " + one + (i + 1 < reports.size() ? ",\n" : "\n");
    }
    return j + "]\n";
}

std::string json_string(const std::string &s) {
    std::string o = "\"";
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            // A whole UTF-8 sequence is kept; any other byte is replaced.
            const size_t n = utf8_sequence(s, i);
            if (n == 0) {
                // U+FFFD in UTF-8, once for each bad byte: a string that ends in the cut sequence
                // E2 82 gets two of them.
                o += "\xEF\xBF\xBD";
            } else {
                o.append(s, i, n);
                // The loop's own ++i accounts for the remaining byte of the sequence.
                i += n - 1;
            }
            continue;
        }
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
