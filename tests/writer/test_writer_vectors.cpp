// SPDX-License-Identifier: BSD-2-Clause
// The frame writer against streams written by a separately built encoder:
// from each frame's decoded state, the header writer gives back the
// frame's header bit for bit, and the frame writer writes a frame that
// decodes to the same state.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../support/json.h"
#include "../support/stream_state.h"
#include "../support/vectors.h"
#include "bitstream/bit_writer.h"
#include "bsac/layered_decoder.h"
#include "frame/frame_header_parser.h"
#include "writer/frame_writer.h"
#include "writer/header_writer.h"

namespace kqbsac::writer {
namespace {

using kqbsac::testing::Json;
using kqbsac::testing::read_json_file;

using kqbsac::testing::read_file;

// An absent key reads as 0, so content_of cannot tell a field missing from the JSON from one that
// is really zero.
int64_t field(const Json &o, const char *key) {
    const Json *v = o.find(key);
    return v ? v->as_int() : 0;
}

// Gives element i of an array field, or 0 when the key is absent or the array is too short: index
// 1 of a one-element array reads as 0.
int64_t item(const Json &o, const char *key, int i) {
    const Json *v = o.find(key);
    return v && static_cast<int>(v->items.size()) > i ? v->items[i].as_int() : 0;
}

// The content of a frame from its expected decoded state.
std::unique_ptr<FrameContent> content_of(const Json &f, int32_t rate, int32_t channels) {
    // make_unique value-initialises the object, so whatever is not copied from the JSON below, the
    // tns member among it, keeps its initial value and goes to the writers like that.
    auto c = std::make_unique<FrameContent>();
    FrameHeader &h = c->header;
    h.sampling_rate = rate;
    h.channels = channels;
    // The JSON gives the length in bytes and the header keeps bits: 200 bytes become 1600.
    h.frame_bits = static_cast<int32_t>(8 * field(f, "frame_length"));
    h.header_length = static_cast<int32_t>(field(f, "header_length"));
    h.sba_mode = static_cast<int32_t>(field(f, "sba_mode"));
    h.top_layer = static_cast<int32_t>(field(f, "top_layer"));
    h.base_snf_thr = static_cast<int32_t>(field(f, "base_snf_thr"));
    h.base_band = static_cast<int32_t>(field(f, "base_band"));
    h.reserved_bit = static_cast<int32_t>(field(f, "reserved_bit"));
    h.window_sequence = static_cast<int32_t>(field(f, "window_sequence"));
    h.window_shape = static_cast<int32_t>(field(f, "window_shape"));
    h.max_sfb = static_cast<int32_t>(field(f, "max_sfb"));
    h.scale_factor_grouping = static_cast<int32_t>(field(f, "scale_factor_grouping"));
    h.pns_data_present = static_cast<int32_t>(field(f, "pns_data_present"));
    h.pns_start_sfb = static_cast<int32_t>(field(f, "pns_start_sfb"));
    h.ms_mask_present = static_cast<int32_t>(field(f, "ms_mask_present"));
    for (int ch = 0; ch < channels; ++ch) {
        h.max_scalefactor[ch] = static_cast<int32_t>(item(f, "max_scalefactor", ch));
        h.cband_si_type[ch] = static_cast<int32_t>(item(f, "cband_si_type", ch));
        h.base_scf_model[ch] = static_cast<int32_t>(item(f, "base_scf_model", ch));
        h.enh_scf_model[ch] = static_cast<int32_t>(item(f, "enh_scf_model", ch));
        h.max_sfb_si_len[ch] = static_cast<int32_t>(item(f, "max_sfb_si_len", ch));
        // Unlike the fields read through item, these three have no fallback: each must be present,
        // with one array per channel, of 1024 values for spec and 136 for sf and nf.
        const Json *spec = f.find("spec");
        const Json *sf = f.find("sf");
        const Json *nf = f.find("noise_flag");
        for (int k = 0; k < 1024; ++k)
            c->spectrum[ch][k] = static_cast<int32_t>(spec->items[ch].items[k].as_int());
        for (int b = 0; b < 136; ++b) {
            c->side.scalefactor[ch][b] = static_cast<int32_t>(sf->items[ch].items[b].as_int());
            c->side.noise_flag[ch][b] = static_cast<int32_t>(nf->items[ch].items[b].as_int());
        }
    }
    // The noise mode is held once per band, not per channel. The two stereo arrays are filled for
    // two channels only and keep their initial values in mono.
    for (int b = 0; b < 136; ++b) {
        c->side.noise_mode[b] = static_cast<int32_t>(item(f, "noise_mode", b));
        if (channels == 2) {
            c->side.ms_used[b] = static_cast<uint8_t>(item(f, "ms_used", b));
            c->side.intensity_mode[b] = static_cast<uint8_t>(item(f, "intensity_mode", b));
        }
    }
    return c;
}

TEST(WriterVectors, HeadersAndFramesOfSeparatelyWrittenStreams) {
    if (!kqbsac::testing::vectors_present()) GTEST_SKIP() << kqbsac::testing::vectors_missing();
    const std::vector<kqbsac::testing::VectorStream> index = kqbsac::testing::load_vector_index();
    // Vectors that are present but list no stream must fail here, or the loop below would pass
    // without testing anything.
    ASSERT_FALSE(index.empty());
    int frames_checked = 0;
    for (const kqbsac::testing::VectorStream &v : index) {
        const std::string &dir = v.dir;
        const int32_t rate = v.sampling_rate;
        const int32_t channels = v.channels;
        const std::vector<uint8_t> data = read_file(dir + "/stream.bsac");
        Json frames;
        ASSERT_TRUE(read_json_file(dir + "/frames.json", &frames));
        // The band tables depend on the sampling rate, which is the same for a whole stream, so
        // one build serves all its frames.
        BandTables t;
        build_band_tables(rate, kFrameLen, &t);
        // Byte offset of the current frame in the stream; the frames lie back to back.
        std::size_t pos = 0;
        int n = 0;
        for (const Json &f : frames.items) {
            SCOPED_TRACE(dir + " frame " + std::to_string(n++));
            const std::size_t len = static_cast<std::size_t>(field(f, "frame_length"));
            // Keeps the reads from data at pos below within the file when the JSON and the stream
            // disagree on length.
            ASSERT_LE(pos + len, data.size());
            auto c = content_of(f, rate, channels);
            // The header, bit for bit.
            FrameHeader hw = c->header;
            // Set on a copy, so that write_frame further down still gets the header as content_of
            // made it.
            hw.num_window_groups = 1;
            BitWriter w;
            ASSERT_EQ(bit_writer_open(&w, 1024), 0);
            ASSERT_EQ(write_frame_header(&w, hw, c->tns, t), 0);
            int32_t bits = 0;
            // The finished bit count bounds the comparison, so it covers the header and none of
            // the layer data after it.
            bit_writer_finish(&w, &bits);
            for (int32_t i = 0; i < bits; ++i) {
                // Bits are numbered from the most significant one: bit 10 is in byte 1, shifted
                // down by 5.
                int got = (w.buf[i >> 3] >> (7 - (i & 7))) & 1;
                int want = (data[pos + static_cast<std::size_t>(i >> 3)] >> (7 - (i & 7))) & 1;
                ASSERT_EQ(got, want) << "header bit " << i;
            }
            bit_writer_close(&w);
            // A frame of the same content, decoded back.
            WrittenFrame out;
            // With length 0 the size is left to the writer; the same content is written again
            // below at the stream's own length.
            ASSERT_EQ(write_frame(*c, 0, &out), 0) << out.error;
            EXPECT_LE(out.bytes.size(), 512u);
            // A new state for each frame keeps values decoded from an earlier one from hiding a
            // difference.
            auto s = kqbsac::testing::fresh_stream_state(rate, channels);
            BitReader r;
            ASSERT_EQ(bit_reader_init(&r, out.bytes.data(), out.bytes.size()), 0);
            // The header has to be parsed first: the layer decoder takes its top_layer and goes on
            // with the same reader from where the header ended.
            ASSERT_EQ(parse_frame_header(&s->header, &s->side, s->tns, s->bands, r), Status::kOk);
            ASSERT_EQ(decode_bsac_layers(s->kernels.bsac, s->header.top_layer + 16, &s->header,
                                         &s->side, &s->bsac, s->bands, s->spectrum, r),
                      Status::kOk);
            for (int ch = 0; ch < channels; ++ch) {
                EXPECT_EQ(s->header.max_scalefactor[ch], c->header.max_scalefactor[ch]);
                for (int k = 0; k < 1024; ++k)
                    ASSERT_EQ(s->spectrum[ch][k], c->spectrum[ch][k]) << k;
                for (int b = 0; b < 136; ++b)
                    ASSERT_EQ(s->side.scalefactor[ch][b], c->side.scalefactor[ch][b]) << b;
            }
            // At the stream's own length the writer writes the very same bytes.
            WrittenFrame fixed;
            ASSERT_EQ(write_frame(*c, static_cast<int32_t>(len), &fixed), 0) << fixed.error;
            EXPECT_TRUE(std::equal(fixed.bytes.begin(), fixed.bytes.end(),
                                   data.begin() + static_cast<long>(pos)));
            // Left to choose, the writer must not need more bytes than the separate encoder spent
            // on the same content.
            EXPECT_LE(out.bytes.size(), len);
            // Steps by the length in the original stream, not by that of the frame just written:
            // lengths of 200 and 180 put the third frame at 380.
            pos += len;
            ++frames_checked;
        }
    }
    // Catches frame lists that are all empty, which would otherwise pass with nothing compared.
    EXPECT_GT(frames_checked, 0);
}

}  // namespace
}  // namespace kqbsac::writer
