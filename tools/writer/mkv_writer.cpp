// SPDX-License-Identifier: BSD-2-Clause
// Matroska stream writer (see mkv_writer.h).
#include "writer/mkv_writer.h"

#include <cstring>
#include <string>

namespace kqbsac::writer {

namespace {

using Bytes = std::vector<uint8_t>;

// An element ID as its bytes (the ID's length marker included).
void put_id(Bytes &b, uint32_t id) {
    // The width follows from the value, since the marker bits are part of the ID: 0xAE takes one
    // byte, 0x4286 two and 0x1A45DFA3 four.
    int n = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
    while (n-- > 0) b.push_back(static_cast<uint8_t>(id >> (8 * n)));
}

// A data size in the shortest EBML variable-length form.
void put_size(Bytes &b, uint64_t size) {
    int n = 1;
    while (n < 8 && size >= (uint64_t{1} << (7 * n)) - 1) ++n;
    const uint64_t marked = size | (uint64_t{1} << (7 * n));
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(marked >> (8 * i)));
}

// The size goes before the content, so a body must be complete before it is passed here; nested
// elements are built from the inside out.
void put_element(Bytes &b, uint32_t id, const Bytes &body) {
    put_id(b, id);
    put_size(b, body.size());
    b.insert(b.end(), body.begin(), body.end());
}

void put_uint(Bytes &b, uint32_t id, uint64_t v) {
    Bytes body;
    // Starting at one byte, zero is written as a single 00 and not as an empty body.
    int n = 1;
    while (n < 8 && (v >> (8 * n)) != 0) ++n;
    for (int i = n - 1; i >= 0; --i) body.push_back(static_cast<uint8_t>(v >> (8 * i)));
    put_element(b, id, body);
}

void put_sint(Bytes &b, uint32_t id, int64_t v) {
    Bytes body;
    int n = 1;
    while (n < 8 && (v < -(int64_t{1} << (8 * n - 1)) || v >= (int64_t{1} << (8 * n - 1)))) ++n;
    for (int i = n - 1; i >= 0; --i)
        body.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
    put_element(b, id, body);
}

void put_float(Bytes &b, uint32_t id, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    Bytes body;
    // Taking bytes by shifts gives big-endian order whatever the order of the machine.
    for (int i = 7; i >= 0; --i) body.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    put_element(b, id, body);
}

void put_string(Bytes &b, uint32_t id, const std::string &s) {
    put_element(b, id, Bytes(s.begin(), s.end()));
}

// An element whose size is not known when it starts (it ends where the
// next element of its level begins).
void put_open_element(Bytes &b, uint32_t id) {
    put_id(b, id);
    static const uint8_t kUnknown[8] = {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    b.insert(b.end(), kUnknown, kUnknown + 8);
}

constexpr uint32_t kEbml = 0x1A45DFA3, kSegment = 0x18538067, kInfo = 0x1549A966,
                   kTracks = 0x1654AE6B, kTrackEntry = 0xAE, kAudio = 0xE1, kCluster = 0x1F43B675,
                   kTimestamp = 0xE7, kSimpleBlock = 0xA3, kBlockGroup = 0xA0, kBlock = 0xA1,
                   kDiscardPadding = 0x75A2;

// Nanoseconds of a sample count, to the nearest one.
int64_t samples_to_ns(int64_t samples, int32_t rate) {
    // Adding half the rate rounds a non-negative count: 1024 samples at 44100 Hz give 23219955 ns.
    return (samples * 1000000000 + rate / 2) / rate;
}

bool emit(MkvWriter &w, const Bytes &b) {
    // A failure sticks: after one refusal the sink is not called again, and every later call
    // reports false.
    if (w.failed || !w.sink(b.data(), b.size())) w.failed = true;
    return !w.failed;
}

// Writes the held frame (the block of frame w.frames - 1).
bool flush_pending(MkvWriter &w, int64_t padding_samples) {
    if (!w.have_pending) return !w.failed;
    // mkv_frame has already counted the held frame, so its index is one less than the count.
    const int64_t f = w.frames - 1;
    // The time comes from the frame's index and not from adding up rounded durations, so errors do
    // not build up. At 48000 Hz frame 1 is at 21 ms and frame 3 at exactly 64.
    const int64_t ms = (f * 1024 * 1000 + w.sampling_rate / 2) / w.sampling_rate;
    Bytes b;
    // A cluster holds about a second, well inside the 16-bit relative time.
    if (w.cluster_ms < 0 || ms - w.cluster_ms >= 1000) {
        put_open_element(b, kCluster);
        put_uint(b, kTimestamp, static_cast<uint64_t>(ms));
        // Set before the relative time is taken, so the first block of a cluster has relative time
        // 0 and later ones stay below 1000.
        w.cluster_ms = ms;
    }
    const int16_t relative = static_cast<int16_t>(ms - w.cluster_ms);
    // A block starts with its track number, which must match the TrackNumber in mkv_begin, then
    // the big-endian relative time; the flags byte is added in the branches below.
    Bytes block = {0x81, static_cast<uint8_t>(static_cast<uint16_t>(relative) >> 8),
                   static_cast<uint8_t>(relative & 0xFF)};
    // DiscardPadding is a child of BlockGroup and has no place beside a SimpleBlock, so a padded
    // frame takes the longer form. A plain Block has no key frame flag, which is why its flags
    // byte is 0.
    if (padding_samples > 0) {
        block.push_back(0x00);
        block.insert(block.end(), w.pending.begin(), w.pending.end());
        Bytes group;
        put_element(group, kBlock, block);
        put_sint(group, kDiscardPadding, samples_to_ns(padding_samples, w.sampling_rate));
        put_element(b, kBlockGroup, group);
    } else {
        block.push_back(0x80);  // a key frame: every frame decodes on its own
        block.insert(block.end(), w.pending.begin(), w.pending.end());
        put_element(b, kSimpleBlock, block);
    }
    // Cleared whether or not the sink accepts the bytes, so a refused frame is not tried again.
    w.have_pending = false;
    return emit(w, b);
}

}  // namespace

bool mkv_begin(MkvWriter &w, MkvSink sink, const std::vector<uint8_t> &asc, int32_t sampling_rate,
               int32_t channels, int64_t delay_samples) {
    // Resets the counters, the held frame and the failure flag, so a used writer can begin a new
    // stream. The sink must be set after this, before emit calls it.
    w = MkvWriter{};
    w.sink = std::move(sink);
    w.sampling_rate = sampling_rate;
    Bytes b, head, info, audio, track, tracks;
    put_uint(head, 0x4286, 1);  // EBMLVersion
    put_uint(head, 0x42F7, 1);  // EBMLReadVersion
    put_uint(head, 0x42F2, 4);  // EBMLMaxIDLength
    put_uint(head, 0x42F3, 8);  // EBMLMaxSizeLength
    put_string(head, 0x4282, "matroska");
    put_uint(head, 0x4287, 4);  // DocTypeVersion
    put_uint(head, 0x4285, 2);  // DocTypeReadVersion
    put_element(b, kEbml, head);
    put_open_element(b, kSegment);
    put_uint(info, 0x2AD7B1, 1000000);  // TimestampScale: milliseconds
    put_string(info, 0x4D80, "kqbsac");
    put_string(info, 0x5741, "bsacenc");
    put_element(b, kInfo, info);
    put_uint(track, 0xD7, 1);    // TrackNumber
    put_uint(track, 0x73C5, 1);  // TrackUID
    put_uint(track, 0x83, 2);    // TrackType: audio
    put_uint(track, 0x9C, 0);    // FlagLacing: one frame per block
    put_string(track, 0x86, "A_AAC");
    put_element(track, 0x63A2, asc);  // CodecPrivate
    // A delay of zero or less leaves the element out.
    if (delay_samples > 0)
        put_uint(track, 0x56AA,
                 static_cast<uint64_t>(samples_to_ns(delay_samples, sampling_rate)));  // CodecDelay
    put_float(audio, 0xB5, sampling_rate);  // SamplingFrequency
    put_uint(audio, 0x9F, static_cast<uint64_t>(channels));
    put_element(track, kAudio, audio);
    put_element(tracks, kTrackEntry, track);
    put_element(b, kTracks, tracks);
    return emit(w, b);
}

bool mkv_frame(MkvWriter &w, const uint8_t *data, size_t size) {
    // The earlier frame must go out before its buffer is overwritten and before the count moves
    // on. It gets no padding because another frame follows it. The first call finds nothing held
    // and writes nothing.
    if (!flush_pending(w, 0)) return false;
    // The bytes are copied, so the caller may reuse its buffer after the call.
    w.pending.assign(data, data + size);
    w.have_pending = true;
    ++w.frames;
    return true;
}

// Without this call the last frame is never written. With no frame held, as after an empty stream
// or on a second call, nothing is written and the result only tells whether the writer has failed.
bool mkv_end(MkvWriter &w, int64_t padding_samples) { return flush_pending(w, padding_samples); }

}  // namespace kqbsac::writer
