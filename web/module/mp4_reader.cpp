// SPDX-License-Identifier: BSD-2-Clause
// MP4, M4A, 3GP and MOV: the box tree down to the audio track's sample
// tables, read from a file held in memory.
//
// The first audio track whose sample description carries an ER BSAC
// AudioSpecificConfig (the esds box, also inside a QuickTime wave box) is
// chosen, by the same rule as bsacdec's. Its samples are located through
// stsz, stsc and stco or co64, and timed by stts. The first edit that
// shows media (elst) works as libavformat applies it: every sample that
// starts before the edit's end is delivered, those before its start too
// (the decoder needs them to build up its overlap), the first one carries
// the edit's start as samples to drop, and the edit's length is the
// stream's duration, where the output stops.
#include <algorithm>
#include <cstring>

#include "web/module/media_index.h"

namespace kqbsac::web {
namespace {

uint16_t be16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint64_t be64(const uint8_t *p) { return static_cast<uint64_t>(be32(p)) << 32 | be32(p + 4); }

struct Box {
    uint32_t type = 0;
    const uint8_t *body = nullptr;
    size_t size = 0;  // of the body
};

constexpr uint32_t fourcc(const char (&s)[5]) {
    return static_cast<uint32_t>(s[0]) << 24 | static_cast<uint32_t>(s[1]) << 16 |
           static_cast<uint32_t>(s[2]) << 8 | static_cast<uint32_t>(s[3]);
}

// The boxes in [p, p + size), in order; a box that claims more than is left
// ends the list (a cut file keeps what it holds).
std::vector<Box> boxes(const uint8_t *p, size_t size) {
    std::vector<Box> out;
    size_t at = 0;
    while (size - at >= 8) {
        uint64_t len = be32(p + at);
        const uint32_t type = be32(p + at + 4);
        size_t header = 8;
        if (len == 1) {
            if (size - at < 16) break;
            len = be64(p + at + 8);
            header = 16;
        } else if (len == 0) {
            len = size - at;
        }
        if (len < header || len > size - at) {
            // The last box may be cut short (mdat of a truncated file).
            if (len >= header) out.push_back({type, p + at + header, size - at - header});
            break;
        }
        out.push_back({type, p + at + header, static_cast<size_t>(len) - header});
        at += static_cast<size_t>(len);
    }
    return out;
}

const Box *child(const std::vector<Box> &list, uint32_t type) {
    for (const Box &b : list)
        if (b.type == type) return &b;
    return nullptr;
}

// A descriptor's length: up to four bytes of seven bits each.
bool descriptor(const uint8_t *&p, const uint8_t *end, uint8_t &tag, size_t &len) {
    if (p >= end) return false;
    tag = *p++;
    len = 0;
    for (int i = 0; i < 4; ++i) {
        if (p >= end) return false;
        const uint8_t b = *p++;
        len = len << 7 | (b & 0x7f);
        if (!(b & 0x80)) break;
    }
    return len <= static_cast<size_t>(end - p);
}

// The DecoderConfigDescriptor's object type and the AudioSpecificConfig in
// an esds body (after its version and flags).
void read_esds(const uint8_t *p, size_t size, int &oti, std::vector<uint8_t> &asc) {
    if (size < 4) return;
    const uint8_t *end = p + size;
    p += 4;
    uint8_t tag;
    size_t len;
    if (!descriptor(p, end, tag, len) || tag != 0x03 || len < 3) return;
    end = p + len;
    const uint8_t flags = p[2];
    p += 3;
    if (flags & 0x80) p += 2;
    if (flags & 0x40) p += p < end ? 1 + *p : 0;
    if (flags & 0x20) p += 2;
    if (p >= end || !descriptor(p, end, tag, len) || tag != 0x04 || len < 13) return;
    const uint8_t *dcd_end = p + len;
    oti = p[0];
    p += 13;
    if (descriptor(p, dcd_end, tag, len) && tag == 0x05) asc.assign(p, p + len);
}

// Looks for an esds box among the boxes after a sample entry's fixed part,
// and one level down (QuickTime's wave box).
bool find_esds(const uint8_t *p, size_t size, int &oti, std::vector<uint8_t> &asc, int depth) {
    for (const Box &b : boxes(p, size)) {
        if (b.type == fourcc("esds")) {
            read_esds(b.body, b.size, oti, asc);
            return true;
        }
        if (depth == 0 && b.type == fourcc("wave") && find_esds(b.body, b.size, oti, asc, 1))
            return true;
    }
    return false;
}

// The boxes a track's samples are found through; a box absent from the
// file stays empty (body null). They point into the file's bytes.
struct Track {
    bool audio = false;
    bsacdec::StreamCandidate candidate;
    uint32_t timescale = 0;
    uint64_t media_duration = 0;
    Box stts, stsz, stsc, stco, co64, elst;
};

// "version and flags", then the times of mvhd and mdhd: the timescale and
// the duration.
void read_times(const Box &b, uint32_t &timescale, uint64_t &duration) {
    if (b.size < 4) return;
    if (b.body[0] == 1 && b.size >= 32) {
        timescale = be32(b.body + 20);
        duration = be64(b.body + 24);
    } else if (b.size >= 20) {
        timescale = be32(b.body + 12);
        duration = be32(b.body + 16);
    }
}

void read_sample_entry(const Box &stsd, Track &t) {
    if (stsd.size < 8 || be32(stsd.body + 4) == 0) return;
    const std::vector<Box> entries = boxes(stsd.body + 8, stsd.size - 8);
    if (entries.empty()) return;
    const Box &e = entries[0];
    // The sample entry (8 bytes) and the sound description (20 bytes, with
    // 16 or 36 more in QuickTime's versions 1 and 2).
    if (e.size < 28) return;
    const uint16_t version = be16(e.body + 8);
    const size_t fixed = 28 + (version == 1 ? 16 : version == 2 ? 36 : 0);
    int oti = -1;
    if (fixed <= e.size) find_esds(e.body + fixed, e.size - fixed, oti, t.candidate.config, 0);
    // libavformat calls mp4a AAC whatever it holds, unless the esds names
    // another MPEG audio type.
    t.candidate.mpeg4_audio =
        e.type == fourcc("mp4a") && (oti < 0 || oti == 0x40 || (oti >= 0x66 && oti <= 0x68));
}

Box child_or_empty(const std::vector<Box> &list, uint32_t type) {
    const Box *b = child(list, type);
    return b ? *b : Box{};
}

Track read_track(const Box &trak) {
    Track t;
    const std::vector<Box> tk = boxes(trak.body, trak.size);
    if (const Box *edts = child(tk, fourcc("edts")))
        t.elst = child_or_empty(boxes(edts->body, edts->size), fourcc("elst"));
    const Box *mdia = child(tk, fourcc("mdia"));
    if (mdia == nullptr) return t;
    const std::vector<Box> md = boxes(mdia->body, mdia->size);
    if (const Box *mdhd = child(md, fourcc("mdhd")))
        read_times(*mdhd, t.timescale, t.media_duration);
    if (const Box *hdlr = child(md, fourcc("hdlr")); hdlr && hdlr->size >= 12)
        t.audio = be32(hdlr->body + 8) == fourcc("soun");
    t.candidate.audio = t.audio;
    const Box *minf = child(md, fourcc("minf"));
    if (minf == nullptr) return t;
    const std::vector<Box> mi = boxes(minf->body, minf->size);
    const Box *stbl = child(mi, fourcc("stbl"));
    if (stbl == nullptr) return t;
    const std::vector<Box> st = boxes(stbl->body, stbl->size);
    if (const Box *stsd = child(st, fourcc("stsd"))) read_sample_entry(*stsd, t);
    t.stts = child_or_empty(st, fourcc("stts"));
    t.stsz = child_or_empty(st, fourcc("stsz"));
    t.stsc = child_or_empty(st, fourcc("stsc"));
    t.stco = child_or_empty(st, fourcc("stco"));
    t.co64 = child_or_empty(st, fourcc("co64"));
    return t;
}

// The first edit that shows media: its start in media time and its length
// in the movie's timescale; false when there is none.
bool first_edit(const Box &elst, int64_t &media_time, uint64_t &length) {
    if (elst.body == nullptr || elst.size < 8) return false;
    const bool v1 = elst.body[0] == 1;
    const size_t entry = v1 ? 20 : 12;
    const uint32_t count = be32(elst.body + 4);
    for (uint32_t i = 0; i < count && 8 + (i + 1) * entry <= elst.size; ++i) {
        const uint8_t *e = elst.body + 8 + i * entry;
        const int64_t start = v1 ? static_cast<int64_t>(be64(e + 8))
                                 : static_cast<int64_t>(static_cast<int32_t>(be32(e + 4)));
        if (start < 0) continue;  // an empty edit: no media
        media_time = start;
        length = v1 ? be64(e) : be32(e);
        return true;
    }
    return false;
}

// Every sample's place and size, in order; false when the tables do not fit
// together (error says which).
bool locate_samples(const Track &t, size_t file_size, std::vector<IndexedUnit> &out,
                    std::string &error) {
    if (t.stsz.size < 12 || t.stsc.size < 8 || (t.stco.size < 8 && t.co64.size < 8)) {
        error = "the audio track's sample tables are missing";
        return false;
    }
    const uint32_t fixed_size = be32(t.stsz.body + 4);
    const uint32_t count = be32(t.stsz.body + 8);
    if (fixed_size == 0 && (t.stsz.size - 12) / 4 < count) {
        error = "the audio track's sample size table is cut short";
        return false;
    }
    const bool wide = t.stco.size < 8;
    const Box &co = wide ? t.co64 : t.stco;
    const uint32_t chunks = std::min<uint64_t>(be32(co.body + 4), (co.size - 8) / (wide ? 8 : 4));
    const uint32_t runs = std::min<uint64_t>(be32(t.stsc.body + 4), (t.stsc.size - 8) / 12);
    out.clear();
    // No more samples than bytes in the file, whatever the table claims.
    out.reserve(std::min<uint64_t>(count, file_size / (fixed_size ? fixed_size : 1)));
    uint32_t sample = 0;
    for (uint32_t r = 0; r < runs && sample < count; ++r) {
        const uint8_t *e = t.stsc.body + 8 + r * 12;
        const uint32_t first = be32(e), per_chunk = be32(e + 4);
        const uint32_t last = r + 1 < runs ? be32(e + 12) : chunks + 1;
        if (first == 0 || last < first) break;
        for (uint32_t c = first; c < last && c <= chunks && sample < count; ++c) {
            uint64_t at = wide ? be64(co.body + 8 + (c - 1) * 8) : be32(co.body + 8 + (c - 1) * 4);
            for (uint32_t k = 0; k < per_chunk && sample < count; ++k, ++sample) {
                const uint32_t size = fixed_size ? fixed_size : be32(t.stsz.body + 12 + sample * 4);
                // A sample beyond the file's end: the file was cut here.
                if (at > file_size || size > file_size - at) return true;
                out.push_back({static_cast<size_t>(at), size, 0, 0, 0});
                at += size;
            }
        }
    }
    return true;
}

}  // namespace

bool looks_like_mp4(const uint8_t *data, size_t size) {
    if (size < 8) return false;
    const uint32_t type = be32(data + 4);
    for (uint32_t t : {fourcc("ftyp"), fourcc("moov"), fourcc("mdat"), fourcc("free"),
                       fourcc("wide"), fourcc("skip"), fourcc("pnot")})
        if (type == t) return true;
    return false;
}

ParseResult parse_mp4(const uint8_t *data, size_t size, MediaIndex &index) {
    ParseResult r;
    if (!looks_like_mp4(data, size)) return r;
    r.code = -1;
    const std::vector<Box> top = boxes(data, size);
    const Box *moov = child(top, fourcc("moov"));
    if (moov == nullptr) {
        r.error = "an MP4 file without its moov box (cut short, or still being written)";
        return r;
    }
    const std::vector<Box> mv = boxes(moov->body, moov->size);
    uint32_t movie_scale = 0;
    uint64_t movie_duration = 0;
    if (const Box *mvhd = child(mv, fourcc("mvhd"))) read_times(*mvhd, movie_scale, movie_duration);
    std::vector<Track> tracks;
    std::vector<bsacdec::StreamCandidate> candidates;
    for (const Box &b : mv)
        if (b.type == fourcc("trak")) {
            tracks.push_back(read_track(b));
            candidates.push_back(tracks.back().candidate);
        }
    if (!choose_stream(candidates, index, r)) return r;
    const Track &t = tracks[static_cast<size_t>(index.info.stream)];
    if (t.timescale == 0) {
        r.error = "the audio track has no timescale";
        return r;
    }
    if (!locate_samples(t, size, index.units, r.error)) return r;

    // Timestamps and durations from the time table.
    int64_t media_time = 0;
    uint64_t edit_length = 0;
    const bool edited = movie_scale > 0 && first_edit(t.elst, media_time, edit_length);
    const uint32_t runs =
        t.stts.size >= 8 ? std::min<uint64_t>(be32(t.stts.body + 4), (t.stts.size - 8) / 8) : 0;
    int64_t dts = 0;
    int64_t total = 0;  // samples the time table counts
    size_t u = 0;
    for (uint32_t r2 = 0; r2 < runs; ++r2) {
        const uint32_t n = be32(t.stts.body + 8 + r2 * 8), delta = be32(t.stts.body + 12 + r2 * 8);
        total += n;
        for (uint32_t k = 0; k < n && u < index.units.size(); ++k, ++u) {
            index.units[u].pts = dts - media_time;
            index.units[u].duration = delta;
            dts += delta;
        }
    }
    for (; u < index.units.size(); ++u) index.units[u].pts = bsacdec::kNoTime;

    bsacdec::ContainerInfo &info = index.info;
    info.format = "mov,mp4,m4a,3gp,3g2,mj2";
    info.time_base_num = 1;
    info.time_base_den = t.timescale;
    info.packet_count = total > 0 ? total : static_cast<int64_t>(index.units.size());
    uint64_t duration = t.media_duration;
    if (edited) {
        // The edit's length in the track's timescale; the samples that start
        // after it are not part of the stream.
        duration = static_cast<uint64_t>(
            (static_cast<unsigned __int128>(edit_length) * t.timescale + movie_scale / 2) /
            movie_scale);
        const int64_t end = static_cast<int64_t>(duration);
        while (!index.units.empty() && index.units.back().pts != bsacdec::kNoTime &&
               index.units.back().pts >= end)
            index.units.pop_back();
        if (!index.units.empty() && media_time > 0)
            index.units.front().skip_start = static_cast<uint32_t>(media_time);
    }
    if (duration > 0) {
        info.duration_ticks = static_cast<int64_t>(duration);
        info.duration_seconds = static_cast<double>(duration) / t.timescale;
    } else if (movie_scale > 0 && movie_duration > 0) {
        info.duration_seconds = static_cast<double>(movie_duration) / movie_scale;
    }
    r.code = 1;
    r.status = bsacdec::ContainerStatus::ok;
    return r;
}

}  // namespace kqbsac::web
