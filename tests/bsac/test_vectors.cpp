// SPDX-License-Identifier: BSD-2-Clause
// Conformance streams: every frame is parsed and decoded at full rate with
// one decoding state per stream, as a decoder would, and everything the
// expected-state file lists is compared: the header fields, the TNS data,
// the quantised spectra and all band side information. The cut streams
// (every frame cut to two thirds) are checked the same way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../support/json.h"
#include "../support/stream_state.h"
#include "../support/vectors.h"
#include "bsac/layered_decoder.h"
#include "frame/decoder_state.h"
#include "frame/frame_header_parser.h"

namespace kqbsac {
namespace {

using testing::Json;
using testing::read_json_file;

using testing::read_file;

// Compares a list of numbers with an array; reports the count of
// differences and the first one.
template <typename T>
void expect_array(const Json *exp, const T *got, int n, const std::string &what) {
    // A fatal assertion returns from this helper alone, so the caller goes on with its next field.
    // The two checks must come first: the loop indexes items up to n, so a missing or shorter list
    // would be read out of bounds.
    ASSERT_NE(exp, nullptr) << what << " missing";
    ASSERT_EQ(static_cast<int>(exp->items.size()), n) << what;
    // Differences are counted and only the first index is kept, so a wrong spectrum gives one
    // failure instead of up to 1024. first stays -1 while everything agrees.
    int wrong = 0, first = -1;
    for (int i = 0; i < n; ++i) {
        // Both sides are compared as int64_t, so one template serves arrays of different element
        // types, signed or unsigned.
        if (exp->items[i].as_int() != static_cast<int64_t>(got[i])) {
            if (first < 0) first = i;
            ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0) << what << ": " << wrong << " entries differ, first at " << first
                        << " (expected " << (first >= 0 ? exp->items[first].as_int() : 0)
                        << ", got " << (first >= 0 ? static_cast<int64_t>(got[first]) : 0) << ")";
}

// The null check ends only this helper before v is dereferenced; expect_frame still compares the
// remaining fields.
void expect_field(const Json &frame, const char *key, int64_t got) {
    const Json *v = frame.find(key);
    ASSERT_NE(v, nullptr) << key << " missing";
    EXPECT_EQ(v->as_int(), got) << key;
}

// Fatal assertions need a void function, so a missing key is recorded as a non-fatal failure and
// an empty Json is returned. That object is static because the reference must outlive the call.
const Json &member(const Json &o, const char *key) {
    static const Json missing;
    const Json *v = o.find(key);
    EXPECT_NE(v, nullptr) << key << " missing";
    return v ? *v : missing;
}

// A null entry in the expected list stands for a channel without TNS data, and it must agree with
// the header flag. When both say absent, the function returns without looking at s.tns.
void expect_tns(const Json *exp, const DecoderState &s, int ch) {
    const bool present = s.header.tns_data_present[ch] != 0;
    ASSERT_NE(exp, nullptr);
    ASSERT_EQ(!exp->is_null(), present) << "tns of channel " << ch;
    if (!present) return;
    const TnsChannelData &t = s.tns[ch];
    const Json &windows = member(*exp, "windows");
    // Matching the window count first keeps windows.items[w] in range; the filter count is checked
    // for the same reason before its loop.
    ASSERT_EQ(static_cast<int>(windows.items.size()), t.num_windows);
    for (int w = 0; w < t.num_windows; ++w) {
        const Json &win = windows.items[w];
        const TnsWindow &tw = t.windows[w];
        EXPECT_EQ(member(win, "n_filt").as_int(), tw.n_filt);
        const Json &filters = member(win, "filters");
        ASSERT_EQ(static_cast<int>(filters.items.size()), tw.n_filt);
        // The file lists the resolution flag, while the decoder keeps the coefficient width: a
        // listed 1 must appear as 4 bits. It is compared only when the window has filters, since
        // otherwise the stream carries no resolution.
        if (tw.n_filt) {
            EXPECT_EQ(member(win, "coef_res").as_int() + 3, tw.coef_bits);
        }
        for (int f = 0; f < tw.n_filt; ++f) {
            const Json &fl = filters.items[f];
            const TnsFilter &tf = tw.filters[f];
            EXPECT_EQ(member(fl, "length").as_int(), tf.length);
            EXPECT_EQ(member(fl, "order").as_int(), tf.order);
            // A filter of order 0 has no direction, compression flag or coefficients in the
            // stream, so there is nothing more to compare.
            if (tf.order == 0) continue;
            EXPECT_EQ(member(fl, "direction").as_int(), tf.direction);
            EXPECT_EQ(member(fl, "coef_compress").as_int(), tf.coef_compress);
            // find is used here rather than member because expect_array reports a null list
            // itself.
            expect_array(fl.find("coef"), tf.coef, tf.order, "tns coef");
        }
    }
}

// Works from the decoded header: its channel count sets the length required of each per-channel
// list, so a wrong count shows up as size failures. A fatal assertion here abandons the rest of
// this frame only.
void expect_frame(const Json &exp, const DecoderState &s) {
    const FrameHeader &h = s.header;
    const SideInfo &side = s.side;
    const int nch = h.channels;
    // The header counts the frame in bits, the expected file in bytes.
    expect_field(exp, "frame_length", h.frame_bits / 8);
    expect_field(exp, "header_length", h.header_length);
    expect_field(exp, "sba_mode", h.sba_mode);
    expect_field(exp, "top_layer", h.top_layer);
    expect_field(exp, "base_snf_thr", h.base_snf_thr);
    expect_field(exp, "base_band", h.base_band);
    expect_field(exp, "reserved_bit", h.reserved_bit);
    expect_field(exp, "window_sequence", h.window_sequence);
    expect_field(exp, "window_shape", h.window_shape);
    expect_field(exp, "max_sfb", h.max_sfb);
    expect_field(exp, "pns_data_present", h.pns_data_present);
    expect_field(exp, "ms_mask_present", h.ms_mask_present);
    // Fields the frame does not carry are listed as 0 there and keep older
    // values here.
    if (h.window_sequence == EIGHT_SHORT_SEQUENCE)
        expect_field(exp, "scale_factor_grouping", h.scale_factor_grouping);
    if (h.pns_data_present) expect_field(exp, "pns_start_sfb", h.pns_start_sfb);
    expect_array(exp.find("max_scalefactor"), h.max_scalefactor, nch, "max_scalefactor");
    expect_array(exp.find("cband_si_type"), h.cband_si_type, nch, "cband_si_type");
    expect_array(exp.find("base_scf_model"), h.base_scf_model, nch, "base_scf_model");
    expect_array(exp.find("enh_scf_model"), h.enh_scf_model, nch, "enh_scf_model");
    expect_array(exp.find("max_sfb_si_len"), h.max_sfb_si_len, nch, "max_sfb_si_len");
    expect_array(exp.find("ltp_data_present"), h.ltp_data_present, nch, "ltp_data_present");

    const Json *tns = exp.find("tns");
    ASSERT_NE(tns, nullptr);
    // The outer lists must have one item per channel before their elements are addressed below.
    ASSERT_EQ(static_cast<int>(tns->items.size()), nch);
    for (int ch = 0; ch < nch; ++ch) expect_tns(&tns->items[ch], s, ch);

    const Json *spec = exp.find("spec");
    const Json *sf = exp.find("sf");
    const Json *noise_flag = exp.find("noise_flag");
    ASSERT_TRUE(spec && sf && noise_flag);
    ASSERT_EQ(static_cast<int>(spec->items.size()), nch);
    ASSERT_EQ(static_cast<int>(sf->items.size()), nch);
    ASSERT_EQ(static_cast<int>(noise_flag->items.size()), nch);
    for (int ch = 0; ch < nch; ++ch) {
        const std::string c = " of channel " + std::to_string(ch);
        // The arrays are compared over their whole length whatever max_sfb is, so entries beyond
        // the coded bands must match too.
        expect_array(&spec->items[ch], s.spectrum[ch], 1024, "spec" + c);
        expect_array(&sf->items[ch], side.scalefactor[ch], 136, "sf" + c);
        expect_array(&noise_flag->items[ch], side.noise_flag[ch], 136, "noise_flag" + c);
    }
    // These two lists describe the relation between a pair of channels, so mono frames skip them.
    if (nch == 2) {
        expect_array(exp.find("ms_used"), side.ms_used, 136, "ms_used");
        expect_array(exp.find("intensity_mode"), side.intensity_mode, 136, "intensity_mode");
    }
    expect_array(exp.find("noise_mode"), side.noise_mode, 136, "noise_mode");
    expect_array(exp.find("noise_energy_base"), side.noise_energy_base, nch, "noise_energy_base");
}

// Decodes every frame of one stream with one state and compares each with
// its expected state. Returns the number of frames compared.
int check_stream(const std::string &dir, int32_t rate, int32_t channels, const char *stream,
                 const char *expected) {
    // Loading problems are non-fatal because the function returns a count. With no expected frames
    // the loop does not run and 0 is returned, which check_all compares with the index.
    const std::vector<uint8_t> data = read_file(dir + "/" + stream);
    Json frames;
    EXPECT_TRUE(read_json_file(dir + "/" + expected, &frames)) << dir << "/" << expected;
    EXPECT_FALSE(data.empty()) << dir << "/" << stream;

    // Created once, outside the loop, because values a frame does not carry persist from earlier
    // frames.
    auto s = testing::fresh_stream_state(rate, channels);

    std::size_t pos = 0;
    int n = 0;
    for (const Json &exp : frames.items) {
        SCOPED_TRACE(dir + "/" + stream + " frame " + std::to_string(n));
        // Two bytes must remain before the length is read at pos. On this or the next failure the
        // loop stops, leaving n at the number of frames compared so far.
        if (pos + 2 > data.size()) {
            ADD_FAILURE() << "stream ends before frame " << n;
            break;
        }
        const std::size_t len = testing::frame_length_at(data, pos);
        // A zero length would never advance pos, and a length beyond the data would give the
        // reader bytes outside the vector.
        if (len == 0 || pos + len > data.size()) {
            ADD_FAILURE() << "bad frame_length " << len;
            break;
        }
        // Each frame gets its own reader limited to len bytes, so a frame cannot consume bits of
        // its successor.
        BitReader r;
        bit_reader_init(&r, data.data() + pos, len);
        // The header must be parsed first, as the next call takes its layer argument from the
        // top_layer of this very frame.
        EXPECT_EQ(parse_frame_header(&s->header, &s->side, s->tns, s->bands, r), Status::kOk);
        EXPECT_EQ(decode_bsac_layers(s->kernels.bsac, s->header.top_layer + 16, &s->header,
                                     &s->side, &s->bsac, s->bands, s->spectrum, r),
                  Status::kOk);
        expect_frame(exp, *s);
        // The position moves by the stated frame length, not by the bits consumed, so a frame that
        // decodes wrongly does not shift the ones after it.
        pos += len;
        ++n;
    }
    // The expected list drives the loop; this check catches frames in the stream that the list
    // lacks.
    EXPECT_EQ(pos, data.size()) << "bytes left behind the last frame";
    return n;
}

void check_all(const char *stream, const char *expected) {
    // Absent vectors skip the test, but an empty index is a failure, because the loop would
    // otherwise pass without comparing anything.
    if (!testing::vectors_present()) GTEST_SKIP() << testing::vectors_missing();
    const std::vector<testing::VectorStream> index = testing::load_vector_index();
    ASSERT_FALSE(index.empty());
    for (const testing::VectorStream &v : index) {
        const int n = check_stream(v.dir, v.sampling_rate, v.channels, stream, expected);
        // Guards against a shortened expected file. Both tests use the same index, so a cut stream
        // must hold as many frames as the full one.
        EXPECT_EQ(n, v.frames) << v.dir;
    }
}

TEST(ConformanceVectors, FullRate) { check_all("stream.bsac", "frames.json"); }

TEST(ConformanceVectors, CutFrames) { check_all("stream_cut.bsac", "frames_cut.json"); }

}  // namespace
}  // namespace kqbsac
