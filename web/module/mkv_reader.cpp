// SPDX-License-Identifier: BSD-2-Clause
// Matroska and WebM: the EBML element tree from a file held in memory, down
// to the audio track's blocks.
//
// The tracks' entries give the codec (A_AAC... is MPEG-4 audio), its
// CodecPrivate (the AudioSpecificConfig) and CodecDelay; the first track
// with an ER BSAC configuration is chosen by bsacdec's rule. Its frames come
// from SimpleBlock and BlockGroup elements, unlaced or in Xiph, fixed-size
// or EBML lacing, each timed by its cluster and block timecodes in the
// segment's TimecodeScale and lasting its BlockDuration or the track's
// DefaultDuration (else the container says nothing). As libavformat reads it, a BlockGroup's
// DiscardPadding becomes samples to drop at the end of that frame's output,
// and CodecDelay, at the track's SamplingFrequency, the samples to drop
// at the start of the output (initial_padding); the segment's Duration
// is the file's length, not a limit on the output.
// Elements of unknown size (a live recording) extend to their parent's end,
// or for a cluster to the next element that cannot be inside one.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "web/module/media_index.h"

namespace kqbsac::web {
namespace {

constexpr uint32_t kEbml = 0x1A45DFA3, kSegment = 0x18538067, kInfo = 0x1549A966,
                   kTimecodeScale = 0x2AD7B1, kDuration = 0x4489, kTracks = 0x1654AE6B,
                   kTrackEntry = 0xAE, kTrackNumber = 0xD7, kTrackType = 0x83, kCodecId = 0x86,
                   kCodecPrivate = 0x63A2, kCodecDelay = 0x56AA, kCluster = 0x1F43B675,
                   kTimecode = 0xE7, kSimpleBlock = 0xA3, kBlockGroup = 0xA0, kBlock = 0xA1,
                   kDiscardPadding = 0x75A2, kAudio = 0xE1, kSamplingFrequency = 0xB5,
                   kBlockDuration = 0x9B, kDefaultDuration = 0x23E383;
constexpr uint64_t kUnknownSize = ~0ull;

struct Element {
    uint32_t id = 0;
    const uint8_t *body = nullptr;
    uint64_t size = 0;  // kUnknownSize: to the end of the parent
};

// A variable-length integer of 1 to 8 bytes; `keep_marker` keeps the
// length bits (element IDs). 0 bytes read when it does not fit.
int vint(const uint8_t *p, const uint8_t *end, uint64_t &value, bool keep_marker) {
    if (p >= end || *p == 0) return 0;
    int len = 1;
    while (!(*p & (0x80 >> (len - 1)))) ++len;
    if (end - p < len) return 0;
    uint64_t v = keep_marker ? *p : (*p & (0xFF >> len));
    bool all_ones = (v == static_cast<uint64_t>(0xFF >> len));
    for (int i = 1; i < len; ++i) {
        v = v << 8 | p[i];
        all_ones = all_ones && p[i] == 0xFF;
    }
    value = (!keep_marker && all_ones) ? kUnknownSize : v;
    return len;
}

// Reads the element header at p; false at the end or on a broken header.
bool element(const uint8_t *&p, const uint8_t *end, Element &e) {
    uint64_t id = 0, size = 0;
    const int a = vint(p, end, id, true);
    if (a == 0 || a > 4) return false;
    const int b = vint(p + a, end, size, false);
    if (b == 0) return false;
    e.id = static_cast<uint32_t>(id);
    e.body = p + a + b;
    const uint64_t left = static_cast<uint64_t>(end - e.body);
    e.size = size == kUnknownSize ? kUnknownSize : std::min(size, left);
    p = e.body + (e.size == kUnknownSize ? 0 : e.size);
    return true;
}

uint64_t uint_value(const Element &e) {
    uint64_t v = 0;
    for (uint64_t i = 0; i < e.size && i < 8; ++i) v = v << 8 | e.body[i];
    return v;
}

int64_t sint_value(const Element &e) {
    if (e.size == 0) return 0;
    int64_t v = static_cast<int8_t>(e.body[0]);
    for (uint64_t i = 1; i < e.size && i < 8; ++i) v = v * 256 + e.body[i];
    return v;
}

double float_value(const Element &e) {
    if (e.size == 4) {
        const uint32_t bits = static_cast<uint32_t>(uint_value(e));
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    if (e.size == 8) {
        const uint64_t bits = uint_value(e);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    return 0;
}

struct MkvTrack {
    uint64_t number = 0;
    bsacdec::StreamCandidate candidate;
    uint64_t codec_delay_ns = 0;
    uint64_t default_duration_ns = 0;  // of a block, when its track gives one
    double sampling_rate = 0;
};

MkvTrack read_track_entry(const Element &entry) {
    MkvTrack t;
    const uint8_t *p = entry.body, *end = entry.body + entry.size;
    Element e;
    while (element(p, end, e) && e.size != kUnknownSize) {
        switch (e.id) {
            case kTrackNumber:
                t.number = uint_value(e);
                break;
            case kTrackType:
                t.candidate.audio = uint_value(e) == 2;
                break;
            case kCodecId:
                t.candidate.mpeg4_audio = e.size >= 5 && std::memcmp(e.body, "A_AAC", 5) == 0;
                break;
            case kCodecPrivate:
                t.candidate.config.assign(e.body, e.body + e.size);
                break;
            case kCodecDelay:
                t.codec_delay_ns = uint_value(e);
                break;
            case kDefaultDuration:
                t.default_duration_ns = uint_value(e);
                break;
            case kAudio: {
                const uint8_t *q = e.body, *qend = e.body + e.size;
                Element a;
                while (element(q, qend, a) && a.size != kUnknownSize)
                    if (a.id == kSamplingFrequency) t.sampling_rate = float_value(a);
                break;
            }
            default:
                break;
        }
    }
    return t;
}

// The frames of one Block or SimpleBlock of the chosen track, with its
// padding (in samples) on the last of them. `duration` is the block's, in
// timecode ticks (0: not said), shared among its frames.
void add_block(const Element &block, uint64_t track, int64_t cluster_time, uint32_t padding,
               int64_t duration, const uint8_t *file, std::vector<IndexedUnit> &units) {
    const uint8_t *p = block.body, *end = block.body + block.size;
    uint64_t number = 0;
    const int n = vint(p, end, number, false);
    if (n == 0 || number != track || end - p < n + 3) return;
    p += n;
    const int64_t time = cluster_time + static_cast<int16_t>(p[0] << 8 | p[1]);
    const int lacing = (p[2] >> 1) & 3;
    p += 3;
    std::vector<uint64_t> sizes;
    if (lacing == 0) {
        sizes.push_back(static_cast<uint64_t>(end - p));
    } else {
        if (p >= end) return;
        const int count = *p++ + 1;
        uint64_t used = 0;
        for (int i = 0; i + 1 < count; ++i) {
            uint64_t size = 0;
            if (lacing == 1) {  // Xiph: bytes of 255 and one below
                while (p < end && *p == 255) size += *p++;
                if (p >= end) return;
                size += *p++;
            } else if (lacing == 3) {  // EBML: a size, then signed differences
                uint64_t v = 0;
                const int len = vint(p, end, v, false);
                if (len == 0 || v == kUnknownSize) return;
                p += len;
                if (i == 0) {
                    size = v;
                } else {
                    const int64_t bias = (int64_t{1} << (7 * len - 1)) - 1;
                    const int64_t s =
                        static_cast<int64_t>(sizes.back()) + (static_cast<int64_t>(v) - bias);
                    if (s < 0) return;
                    size = static_cast<uint64_t>(s);
                }
            }
            sizes.push_back(size);
            used += size;
        }
        const uint64_t left = static_cast<uint64_t>(end - p);
        if (lacing == 2) {
            sizes.assign(static_cast<size_t>(count), left / static_cast<uint64_t>(count));
        } else {
            if (used > left) return;
            sizes.push_back(left - used);
        }
    }
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (sizes[i] > static_cast<uint64_t>(end - p)) return;
        IndexedUnit u;
        u.offset = static_cast<size_t>(p - file);
        u.size = static_cast<size_t>(sizes[i]);
        // Laced frames share the block's duration; without one, only the
        // first has a time.
        u.duration = duration / static_cast<int64_t>(sizes.size());
        u.pts = i == 0           ? time
                : u.duration > 0 ? time + static_cast<int64_t>(i) * u.duration
                                 : bsacdec::kNoTime;
        if (i + 1 == sizes.size()) u.skip_end = padding;
        units.push_back(u);
        p += sizes[i];
    }
}

bool is_top_level(uint32_t id) {
    switch (id) {
        case kCluster:
        case kInfo:
        case kTracks:
        case 0x114D9B74:  // SeekHead
        case 0x1C53BB6B:  // Cues
        case 0x1254C367:  // Tags
        case 0x1043A770:  // Chapters
        case 0x1941A469:  // Attachments
            return true;
        default:
            return false;
    }
}

}  // namespace

bool looks_like_matroska(const uint8_t *data, size_t size) {
    return size >= 4 && data[0] == 0x1A && data[1] == 0x45 && data[2] == 0xDF && data[3] == 0xA3;
}

ParseResult parse_matroska(const uint8_t *data, size_t size, MediaIndex &index) {
    ParseResult r;
    if (!looks_like_matroska(data, size)) return r;
    r.code = -1;
    const uint8_t *p = data, *end = data + size;
    Element e;
    if (!element(p, end, e) || e.id != kEbml || e.size == kUnknownSize) {
        r.error = "a broken Matroska header";
        return r;
    }
    while (element(p, end, e) && e.id != kSegment) {
        if (e.size == kUnknownSize) break;
    }
    if (e.id != kSegment) {
        r.error = "a Matroska file without a segment";
        return r;
    }
    const uint8_t *seg_end = e.size == kUnknownSize ? end : e.body + e.size;
    p = e.body;

    uint64_t timecode_scale = 1000000;
    double duration = -1;
    std::vector<MkvTrack> tracks;
    bool chosen = false;
    MkvTrack track;
    int64_t cluster_time = 0;
    int64_t default_duration = 0;  // in timecode ticks
    // Frames before the Tracks element cannot be told apart; Tracks comes
    // first in every file a muxer writes.
    while (p < seg_end && element(p, seg_end, e)) {
        if (e.id == kCluster) {
            const uint8_t *c = e.body;
            const uint8_t *c_end = e.size == kUnknownSize ? seg_end : e.body + e.size;
            Element b;
            cluster_time = 0;
            while (c < c_end) {
                const uint8_t *at = c;
                if (!element(c, c_end, b)) {
                    c = c_end;
                    break;
                }
                if (e.size == kUnknownSize && is_top_level(b.id)) {
                    c = at;  // the next cluster (or cues) starts here
                    break;
                }
                if (b.size == kUnknownSize) break;
                if (!chosen) continue;
                if (b.id == kTimecode) {
                    cluster_time = static_cast<int64_t>(uint_value(b));
                } else if (b.id == kSimpleBlock) {
                    add_block(b, track.number, cluster_time, 0, default_duration, data,
                              index.units);
                } else if (b.id == kBlockGroup) {
                    const uint8_t *g = b.body, *g_end = b.body + b.size;
                    Element ge, blk;
                    int64_t padding_ns = 0, duration = default_duration;
                    while (element(g, g_end, ge) && ge.size != kUnknownSize) {
                        if (ge.id == kBlock) blk = ge;
                        if (ge.id == kDiscardPadding) padding_ns = sint_value(ge);
                        if (ge.id == kBlockDuration)
                            duration = static_cast<int64_t>(uint_value(ge));
                    }
                    uint32_t padding = 0;
                    if (padding_ns > 0 && track.sampling_rate > 0)
                        padding = static_cast<uint32_t>(std::llround(
                            static_cast<double>(padding_ns) * track.sampling_rate / 1e9));
                    if (blk.body != nullptr)
                        add_block(blk, track.number, cluster_time, padding, duration, data,
                                  index.units);
                }
            }
            if (e.size == kUnknownSize) p = c;
            continue;
        }
        if (e.size == kUnknownSize) break;
        if (e.id == kInfo) {
            const uint8_t *q = e.body, *q_end = e.body + e.size;
            Element i;
            while (element(q, q_end, i) && i.size != kUnknownSize) {
                // Up to 1000 s a tick; beyond that it is no time scale.
                if (i.id == kTimecodeScale && uint_value(i) > 0 &&
                    uint_value(i) <= 1000000000000ull)
                    timecode_scale = uint_value(i);
                if (i.id == kDuration) duration = float_value(i);
            }
        } else if (e.id == kTracks && !chosen) {
            const uint8_t *q = e.body, *q_end = e.body + e.size;
            Element t;
            while (element(q, q_end, t) && t.size != kUnknownSize)
                if (t.id == kTrackEntry) tracks.push_back(read_track_entry(t));
            std::vector<bsacdec::StreamCandidate> candidates;
            for (const MkvTrack &mt : tracks) candidates.push_back(mt.candidate);
            if (!choose_stream(candidates, index, r)) return r;
            track = tracks[static_cast<size_t>(index.info.stream)];
            chosen = true;
            default_duration = static_cast<int64_t>(track.default_duration_ns / timecode_scale);
        }
    }
    if (!chosen) {
        r.status = bsacdec::ContainerStatus::no_bsac_stream;
        r.error = "a Matroska file without tracks";
        return r;
    }
    bsacdec::ContainerInfo &info = index.info;
    info.format = "matroska,webm";
    // Timecodes count TimecodeScale nanoseconds.
    const int64_t g = std::gcd(static_cast<int64_t>(timecode_scale), int64_t{1000000000});
    info.time_base_num = static_cast<int64_t>(timecode_scale) / g;
    info.time_base_den = 1000000000 / g;
    if (duration > 0) info.duration_seconds = duration * static_cast<double>(timecode_scale) / 1e9;
    if (track.sampling_rate > 0 && track.codec_delay_ns > 0)
        info.initial_padding =
            std::llround(static_cast<double>(track.codec_delay_ns) * track.sampling_rate / 1e9);
    r.code = 1;
    r.status = bsacdec::ContainerStatus::ok;
    return r;
}

}  // namespace kqbsac::web
