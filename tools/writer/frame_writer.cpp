// SPDX-License-Identifier: BSD-2-Clause
// Layered frame writer (see frame_writer.h). The layers are walked by the
// decoder's own layer engine (bsac/layer_engine.h), with its
// side-information syntax and bit-plane walks, and the Coder below as the
// layer coder: it chooses each symbol's value from the frame content and
// codes it with the arithmetic encoder, and its bit coder, the
// SpectrumCoder, codes each bit of the walks from the target spectrum. Where the decoder stops
// because its budget is used up, the writer stops too.
#include "writer/frame_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bitstream/bit_writer.h"
#include "bsac/arith_decoder.h"
#include "bsac/bsac_state.h"
#include "bsac/layer_engine.h"
#include "bsac/layer_frame.h"
#include "bsac/layer_layout.h"
#include "bsac/short_interleave.h"
#include "bsac/side_info_syntax.h"
#include "kqbsac.h"
#include "tables/band_tables.h"
#include "tables/bsac_models.h"
#include "writer/arith_encoder.h"
#include "writer/header_writer.h"

namespace kqbsac::writer {

namespace {

constexpr int32_t kMaxFrameLength = KQ_BSAC_MAX_FRAME_BYTES;

// Layer structure and positions of the frame at one frame length.
struct Layout {
    FrameHeader h;
    BandTables bands;
    int32_t sbo[kMaxWindowGroups][kBandOffsets] = {};
    LayerInfo layers[kLayerRecords];
    int32_t base_count = 0;
    int32_t layer_count = 0;  // layers decoded at full rate (base + top_layer)
    int32_t data_start = 0;   // byte-aligned bit position of the layer data
};

// What the decoder holds while it decodes the frame, and the coders.
struct Mirror {
    BsacState st;  // ranges, coefficient records, quad contexts, window starts
    int32_t decoded[kMaxChannels]
                   [kFrameLen];  // decoding order (group-interleaved for short windows)
    SideInfo side;
    int32_t segment_of[kLayerRecords];  // first layer of the segment a layer belongs to
    ArithEncoder enc[kLayerRecords];    // one codeword per segment (sba_mode 0: enc[0])
};

// Values the writer chose, shared by every trial length.
struct Plan {
    const FrameContent *in = nullptr;
    FrameHeader h;  // input header with groups and max_scalefactor
    BandTables bands;
    int32_t target[kMaxChannels][kFrameLen];  // input spectrum in decoding order
    // Bit-planes each coding band needs.
    int32_t planes_needed[kMaxChannels][kMaxWindowGroups][kCbandsPerGroup];
    // Estimated bits of each coding band's magnitude bits under the two
    // cband_si values of its planes, the odd (smaller) one and the even one
    // (bands of 1 to 7 planes only).
    float band_bits[kMaxChannels][kMaxWindowGroups][kCbandsPerGroup][2];
    int32_t noise_energy_base[2] = {0, 0};
    // Header length before padding to a byte; the layer data starts at the next byte boundary.
    int32_t header_bits = 0;
};

// Bits of a binary decision with the probability prob (Q14) of a 0, for a 0
// and for a 1.
struct DecisionBits {
    float bits[2][16385];
    DecisionBits() {
        for (int p = 0; p <= 16384; ++p) {
            const double zero = std::clamp(p / 16384.0, 1.0 / 16384, 1.0 - 1.0 / 16384);
            bits[0][p] = static_cast<float>(-std::log2(zero));
            bits[1][p] = static_cast<float>(-std::log2(1.0 - zero));
        }
    }
};
const DecisionBits &decision_bits() {
    static const DecisionBits table;
    return table;
}

// Bits of a symbol v of a cumulative model.
float symbol_bits(const SymbolModel &model, int32_t v) {
    const int32_t above = v == 0 ? 16384 : model.cum[v - 1];
    return decision_bits().bits[0][std::clamp(above - model.cum[v], 0, 16384)];
}

// Estimated bits of the magnitude bits of one coding band (32 values, one
// channel) coded completely under cband_si m: every plane from the band's
// top down to plane 1, each bit with the decoder's probability from its
// quad context or its bits so far. Signs cost the same under every m and
// are left out.
float magnitude_bits(const int32_t *x, int32_t m) {
    const DecisionBits &d = decision_bits();
    uint32_t mag[kCbandLen] = {};
    int32_t sig_mask[kCbandLen / 4] = {}, plane_bits[kCbandLen / 4] = {};
    float bits = 0;
    for (int32_t p = msb_plane(m); p >= 1; --p) {
        const PlaneModel pm = plane_model(m, p);
        for (int j = 0; j < kCbandLen; ++j) {
            const int q = j >> 2, k = j & 3;
            if (k == 0) {
                sig_mask[q] |= plane_bits[q];
                plane_bits[q] = 0;
            }
            const int32_t bit = (std::abs(x[j]) >> (p - 1)) & 1;
            const int32_t prob = magnitude_probability<false>(
                pm, static_cast<int32_t>(mag[j]), sig_mask[q] * 32 + k * 8 + plane_bits[q],
                kNoProbabilityLimit);
            bits += d.bits[bit][prob];
            plane_bits[q] = (plane_bits[q] << 1) | bit;
            mag[j] = ((mag[j] << 1) | static_cast<uint32_t>(bit)) & 0xFFFF;
        }
    }
    return bits;
}

// The bit coder of the bit-plane walks (bsac/bit_coder.h) in the writing
// direction: the bit of each step is the target's, the magnitude bit of
// plane p or the sign, coded into the current codeword, its cost taken from
// the budget as the decoder's is.
struct SpectrumCoder {
    ArithEncoder *e;
    const int32_t (*target)[kFrameLen];
    int32_t budget;

    int32_t coded(int32_t res) {
        budget -= res >> 1;
        return res & 1;
    }
    int32_t magnitude_bit(int32_t prob, int32_t ch, int32_t pos, int32_t p) {
        const uint32_t mag = static_cast<uint32_t>(std::abs(target[ch][pos]));
        return coded(arith_encode_bit(e, prob, static_cast<int32_t>((mag >> (p - 1)) & 1)));
    }
    int32_t sign_bit(int32_t ch, int32_t pos) {
        return coded(arith_encode_bit(e, kProbabilityHalf, target[ch][pos] < 0 ? 1 : 0));
    }
    template <bool kLimit>
    static int32_t magnitude_probability(const PlaneModel &pm, int32_t h, int32_t c, int32_t n) {
        return kqbsac::magnitude_probability<kLimit>(pm, h, c, n);
    }
};
static_assert(BitCoder<SpectrumCoder>);

struct Coder {
    const Plan &plan;
    Layout &lay;
    Mirror &m;
    std::string error;
    bool has_failed = false;
    ArithEncoder *e = nullptr;  // the codeword being written

    int32_t fail(const std::string &why) {
        if (!has_failed) error = why;
        has_failed = true;
        return 0;
    }

    // --- side information -------------------------------------------------

    // The value of the side-information symbol at s, from the frame content.
    int32_t choose(const SymbolSite &s) {
        const SideInfo &in = plan.in->side;
        const int32_t b = s.index;
        switch (s.what) {
            case SideSymbol::kCbandSi: {
                const int32_t planes = plan.planes_needed[s.ch][s.g][s.index];
                const int32_t v = smallest_cband_si(planes);
                if (v > s.largest)
                    return fail("cband_si_type " + std::to_string(lay.h.cband_si_type[s.ch]) +
                                " cannot cover " + std::to_string(planes) + " bit-planes");
                return v;
            }
            case SideSymbol::kScalefactor:
                return lay.h.max_scalefactor[s.ch] - in.scalefactor[s.ch][b];
            case SideSymbol::kIntensityPosition: {
                const int32_t pos = in.scalefactor[1][b];
                return pos >= 0 ? 2 * pos : -2 * pos - 1;
            }
            case SideSymbol::kMsUsed:
                return in.ms_used[b] ? 1 : 0;
            case SideSymbol::kStereoInfo:
                return in.intensity_mode[b] == 1   ? 2
                       : in.intensity_mode[b] == 2 ? 3
                       : in.ms_used[b]             ? 1
                                                   : 0;
            case SideSymbol::kNoiseFlag:
                return in.noise_flag[s.ch][b] ? 1 : 0;
            case SideSymbol::kNoiseMode:
                return in.noise_mode[b];
            case SideSymbol::kNoiseEnergyBase:
                return plan.noise_energy_base[s.ch];
            case SideSymbol::kNoiseEnergy:
                return plan.noise_energy_base[s.ch] - in.scalefactor[s.ch][b];
        }
        return 0;
    }

    static const char *symbol_name(SideSymbol what) {
        switch (what) {
            case SideSymbol::kCbandSi:
                return "cband_si";
            case SideSymbol::kScalefactor:
                return "scalefactor";
            case SideSymbol::kIntensityPosition:
                return "intensity position";
            case SideSymbol::kMsUsed:
                return "ms_used";
            case SideSymbol::kStereoInfo:
                return "stereo_info";
            case SideSymbol::kNoiseFlag:
                return "noise_flag";
            case SideSymbol::kNoiseMode:
                return "noise_mode";
            case SideSymbol::kNoiseEnergyBase:
                return "noise energy base";
            case SideSymbol::kNoiseEnergy:
                return "noise energy";
        }
        return "symbol";
    }

    // The symbol coder of the shared side-information syntax: codes the
    // chosen value into the current codeword.
    int32_t symbol(const SymbolSite &s, const SymbolModel &model, int32_t *bits) {
        if (has_failed) return 0;
        int32_t v = choose(s);
        if (has_failed) return 0;
        if (s.what == SideSymbol::kCbandSi) v = cheaper_cband_si(s, model, v);
        if (v < 0 || v >= model.size)
            return fail(std::string(symbol_name(s.what)) + " outside its model");
        *bits += arith_encode_symbol(e, model.cum, v);
        return v;
    }

    // The cband_si of a coding band: of the two values with its planes (which
    // select different probability rows of its magnitude bits), the one whose
    // symbol and bits together are estimated to cost less.
    int32_t cheaper_cband_si(const SymbolSite &s, const SymbolModel &model, int32_t v) const {
        const int32_t planes = msb_plane(v);
        if (!plan.in->choose_cband_si || planes < 1 || planes > 7 || v + 1 > s.largest ||
            v + 1 >= model.size)
            return v;
        const float *bits = plan.band_bits[s.ch][s.g][s.index];
        return symbol_bits(model, v + 1) + bits[1] < symbol_bits(model, v) + bits[0] ? v + 1 : v;
    }

    // --- the coder policy of the shared layer walk ---------------------------

    void open_codeword(int i) {
        e = &m.enc[i];
        arith_encoder_init(e);
        m.segment_of[i] = i;
    }
    void continue_codeword(int i) { m.segment_of[i] = lay.h.sba_mode ? m.segment_of[i - 1] : 0; }
    // The bit-sliced spectrum, through the decoder's own walks, coded into
    // the current codeword.
    SpectrumCoder bit_coder(int32_t budget) { return SpectrumCoder{e, plan.target, budget}; }
    void finish_bit_coder(const SpectrumCoder &) {}
    void park_codeword(int) {}
    void resume_codeword(int i) { e = &m.enc[m.segment_of[i]]; }
    bool failed() const { return has_failed; }

    // The frame's layers, as the decoder walks them.
    void run() {
        const FrameHeader &h = lay.h;
        int32_t *const spec[2] = {m.decoded[0], m.decoded[1]};
        LayerFrame f = prepare_layer_frame(h, lay.layers, &m.st, &m.side, spec);
        f.base_count = lay.base_count;
        f.count = lay.layer_count;
        LayerEngine<Coder>(f, *this).run();
    }
};

// A spectrum in the layers' order (group-interleaved for short windows) in
// window order.
void to_window_order(const FrameHeader &h, const int32_t src[2][kFrameLen],
                     int32_t dst[2][kFrameLen]) {
    if (h.window_sequence == EIGHT_SHORT_SEQUENCE)
        deinterleave_short_spectrum(h, src, dst);
    else
        std::memcpy(dst, src, sizeof(int32_t) * kMaxChannels * kFrameLen);
}

// Also one past the last band index, as bands are numbered g * max_sfb + sfb.
int bands_used(const FrameHeader &h) { return h.num_window_groups * h.max_sfb; }

// Checks the header fields the decoder could not take and completes the
// header (groups, intensity_present) and the band tables.
bool check_header(const FrameContent &in, Plan *plan, std::string *error) {
    plan->in = &in;
    FrameHeader &h = plan->h;
    h = in.header;
    const int nch = h.channels;
    if (nch != 1 && nch != 2) return *error = "channel count must be 1 or 2", false;
    if (!has_band_tables(h.sampling_rate))
        return *error = "sampling rate without band tables", false;
    build_band_tables(h.sampling_rate, kFrameLen, &plan->bands);
    const BandTables &t = plan->bands;
    if (h.window_sequence < 0 || h.window_sequence > 3)
        return *error = "bad window_sequence", false;
    const bool is_short = h.window_sequence == EIGHT_SHORT_SEQUENCE;
    if (h.max_sfb < 0 || h.max_sfb > (is_short ? t.num_swb_short : t.num_swb_long))
        return *error = "max_sfb above the band count", false;
    if (is_short && (h.scale_factor_grouping < 0 || h.scale_factor_grouping > 127))
        return *error = "bad scale_factor_grouping", false;
    if (h.top_layer < 0 || h.top_layer > 63) return *error = "bad top_layer", false;
    if (h.base_snf_thr < 1 || h.base_snf_thr > 4)
        return *error = "base_snf_thr must be 1 to 4", false;
    if (h.sba_mode != 0 && h.sba_mode != 1) return *error = "bad sba_mode", false;
    for (int ch = 0; ch < nch; ++ch)
        if (h.cband_si_type[ch] < 0 || h.cband_si_type[ch] > 31 || h.base_scf_model[ch] < 0 ||
            h.base_scf_model[ch] > 7 || h.enh_scf_model[ch] < 0 || h.enh_scf_model[ch] > 7)
            return *error = "bad cband_si_type or scalefactor model", false;
    if (nch == 1) h.ms_mask_present = 0;
    if (h.ms_mask_present < 0 || h.ms_mask_present > 3)
        return *error = "bad ms_mask_present", false;
    h.intensity_present = h.ms_mask_present == 3 ? 1 : 0;
    derive_window_groups(&h);
    return true;
}

// Checks that the values of the frame fit its header: the spectrum within
// 15 bit-planes and inside the coded bands, the side information what the
// frame can carry.
bool check_values(const FrameContent &in, const FrameHeader &h, const BandTables &t,
                  std::string *error) {
    const int nch = h.channels;
    const bool is_short = h.window_sequence == EIGHT_SHORT_SEQUENCE;
    // Spectrum: bounded, and zero where no band is coded.
    const int16_t *swb = is_short ? t.swb_offset_short : t.swb_offset_long;
    const int wlen = is_short ? 128 : 1024;
    for (int ch = 0; ch < nch; ++ch)
        for (int p = 0; p < 1024; ++p) {
            int32_t x = in.spectrum[ch][p];
            if (x > 32767 || x < -32767)
                return *error = "quantised value beyond 15 bit-planes", false;
            if (x != 0 && p % wlen >= swb[h.max_sfb])
                return *error = "non-zero value above the last band", false;
        }

    // Side information the frame can carry.
    const SideInfo &s = in.side;
    const int nb = bands_used(h);
    for (int b = 0; b < nb; ++b) {
        const int sfb = b % (h.max_sfb ? h.max_sfb : 1);
        if (h.ms_mask_present == 0 && s.ms_used[b])
            return *error = "ms_used without per-band M/S", false;
        if (h.ms_mask_present != 3 && s.intensity_mode[b])
            return *error = "intensity without ms_mask_present 3", false;
        if (s.intensity_mode[b] > 2 || (s.intensity_mode[b] && s.ms_used[b]))
            return *error = "band both M/S and intensity", false;
        for (int ch = 0; ch < 2; ++ch) {
            bool allowed = h.pns_data_present && ch < nch && sfb >= h.pns_start_sfb &&
                           !(nch == 2 && h.ms_mask_present == 2);
            if (s.noise_flag[ch][b] && !allowed)
                return *error = "noise flag the frame cannot carry", false;
        }
        bool mode_allowed = h.pns_data_present && nch == 2 && h.ms_mask_present == 3 &&
                            s.intensity_mode[b] == 2 && s.noise_flag[0][b] && s.noise_flag[1][b];
        if (s.noise_mode[b] && !mode_allowed)
            return *error = "noise_mode the frame cannot carry", false;
    }

    return true;
}

// max_scalefactor: the largest scalefactor each channel codes; the noise
// energy base: the largest noise energy.
bool choose_stream_values(const FrameContent &in, Plan *plan, std::string *error) {
    FrameHeader &h = plan->h;
    const SideInfo &s = in.side;
    const int nb = bands_used(h);
    for (int ch = 0; ch < h.channels; ++ch) {
        int32_t max_sf = -1, max_ne = -1;
        for (int b = 0; b < nb; ++b) {
            if (h.pns_data_present && s.noise_flag[ch][b]) {
                if (s.scalefactor[ch][b] > max_ne) max_ne = s.scalefactor[ch][b];
            } else if (!(ch == 1 && s.intensity_mode[b])) {
                if (s.scalefactor[ch][b] > max_sf) max_sf = s.scalefactor[ch][b];
            }
        }
        if (max_sf > 255) return *error = "scalefactor above 255", false;
        h.max_scalefactor[ch] = max_sf < 0 ? 0 : max_sf;
        plan->noise_energy_base[ch] = max_ne < 0 ? 0 : (max_ne > 511 ? 511 : max_ne);
    }
    return true;
}

// The spectrum in decoding order and the planes each coding band needs.
void fill_target(const FrameContent &in, Plan *plan) {
    const FrameHeader &h = plan->h;
    const bool is_short = h.window_sequence == EIGHT_SHORT_SEQUENCE;
    const int wlen = is_short ? 128 : 1024;
    std::memset(plan->target, 0, sizeof plan->target);
    std::memset(plan->planes_needed, 0, sizeof plan->planes_needed);
    if (is_short)
        interleave_short_spectrum(h, in.spectrum, plan->target);
    else
        std::memcpy(plan->target, in.spectrum, sizeof plan->target);
    int w0 = 0;
    for (int g = 0; g < h.num_window_groups; ++g) {
        const int len = h.window_group_length[g];
        for (int ch = 0; ch < h.channels; ++ch)
            for (int idx = 0; idx < len * wlen; ++idx) {
                const int32_t x = plan->target[ch][w0 * kShortLen + idx];
                const int32_t planes = std::bit_width(static_cast<uint32_t>(std::abs(x)));
                int32_t &need = plan->planes_needed[ch][g][idx / kCbandLen];
                if (planes > need) need = planes;
            }
        for (int ch = 0; ch < h.channels && in.choose_cband_si; ++ch)
            for (int cb = 0; cb < len * wlen / kCbandLen; ++cb) {
                const int32_t planes = plan->planes_needed[ch][g][cb];
                if (planes < 1 || planes > 7) continue;
                const int32_t *x = &plan->target[ch][w0 * kShortLen + cb * kCbandLen];
                for (int alt = 0; alt < 2; ++alt)
                    plan->band_bits[ch][g][cb][alt] = magnitude_bits(x, 2 * planes - 1 + alt);
            }
        w0 += len;
    }
}

// Checks what the decoder could never give back and fills the plan.
bool prepare(const FrameContent &in, Plan *plan, std::string *error) {
    if (!check_header(in, plan, error) || !check_values(in, plan->h, plan->bands, error) ||
        !choose_stream_values(in, plan, error))
        return false;
    fill_target(in, plan);
    // The header's length is the same at every frame length.
    FrameHeader hw = plan->h;
    hw.frame_bits = 0;
    BitWriter w;
    if (bit_writer_open(&w, 1024) != 0) return *error = "out of memory", false;
    int rc = write_frame_header(&w, hw, in.tns, plan->bands);
    plan->header_bits = bits_written(&w);
    bit_writer_close(&w);
    if (rc != 0) return *error = "header field out of range", false;
    return true;
}

// Layout of the frame at frame_bits; false when the decoder would refuse it.
bool build_layout(const Plan &plan, int32_t frame_bits, Layout *lay, std::string *error) {
    lay->h = plan.h;
    FrameHeader &h = lay->h;
    reset_header_stream_state(&h, plan.bands.sf_index, h.sampling_rate, h.channels, kFrameLen);
    h.frame_bits = frame_bits;
    lay->bands = plan.bands;
    lay->data_start = (plan.header_bits + 7) & ~7;
    build_layer_budget(h.sampling_rate, h.channels, kFrameLen, lay->layers);
    std::memset(lay->sbo, 0, sizeof lay->sbo);
    lay->base_count = 0;
    lay->layer_count = 0;
    if (h.max_sfb == 0) return true;
    LayoutCache cache;
    build_scaled_band_offsets(h, lay->bands, &cache, lay->sbo);
    const int32_t num_swb = h.window_sequence == EIGHT_SHORT_SEQUENCE ? lay->bands.num_swb_short
                                                                      : lay->bands.num_swb_long;
    lay->base_count = compute_layer_structure(h, &cache, lay->sbo, num_swb, lay->layers);
    lay->layer_count = lay->base_count + h.top_layer;
    if (lay->layer_count >= kMaxDecodedLayers) return *error = "more than 63 layers", false;
    // Bands beyond the top layer's reach are never coded.
    int32_t reach[8];
    const int32_t g = group_short_of_max_sfb(h, lay->sbo, lay->layers, lay->layer_count, reach);
    if (g >= 0)
        return *error = "the top layer ends at coefficient " + std::to_string(reach[g]) +
                        " of window group " + std::to_string(g) +
                        ", before the end of band max_sfb (" +
                        std::to_string(lay->sbo[g][h.max_sfb]) + ")",
               false;
    compute_layer_positions(h, lay->layers, lay->base_count, lay->data_start);
    return true;
}

// Where the decoder takes a segment's bits from: the frame is read in
// layer order, each layer taking its layer_data_bits, so a segment's place
// is the sum of those before it, which differs from start_bit when the
// layout left layers overlapping.
struct Segment {
    int32_t frame_pos = 0;
    int32_t bits = 0;
};

Segment segment_at(const Layout &lay, const Mirror &m, int first) {
    Segment sg;
    sg.frame_pos = lay.data_start;
    for (int i = 0; i < lay.layer_count; ++i) {
        const int32_t size = layer_data_bits(lay.layers, i);
        if (i < first)
            sg.frame_pos += size;
        else if (m.segment_of[i] == first)
            sg.bits += size;
    }
    return sg;
}

struct Trial {
    bool complete = false;  // the decoder gets every value back
    bool fits = false;      // every codeword's symbols lie where the decoder reads them
    bool whole = false;     // and so do their closing bits
    int32_t data_bits = 0;
    // Says what was lost when complete is false. It is not cleared between trials, so it means
    // nothing otherwise.
    std::string mismatch;
};

// The layout, the decoder's mirror and the outcome of coding the frame at
// one length.
struct Attempt {
    Layout lay;
    Mirror m;
    Trial trial;
};

// Flushes the codewords and records their lengths and whether each fits
// its place at frame_bits.
void measure_codewords(Attempt *a, int32_t frame_bits) {
    const Layout &lay = a->lay;
    Mirror &m = a->m;
    Trial *trial = &a->trial;
    trial->fits = true;
    trial->data_bits = 0;
    if (lay.layer_count == 0) return;
    if (!lay.h.sba_mode) {
        // The symbols' bits must lie in the frame; of the closing bits
        // behind them only those that are not zero must.
        const int32_t symbols = static_cast<int32_t>(m.enc[0].bit_count);
        int32_t cw = static_cast<int32_t>(arith_encoder_flush(&m.enc[0]));
        trial->data_bits = cw;
        trial->fits = lay.data_start + symbols <= frame_bits;
        trial->whole = lay.data_start + cw <= frame_bits;
        return;
    }
    for (int i = 0; i < lay.layer_count; ++i) {
        if (m.segment_of[i] != i) continue;
        int32_t cw = static_cast<int32_t>(arith_encoder_flush(&m.enc[i]));
        trial->data_bits += cw;
        const Segment sg = segment_at(lay, m, i);
        if (cw > 0 && (cw > sg.bits || sg.frame_pos + cw > frame_bits)) trial->fits = false;
    }
    trial->whole = trial->fits;
}

// Whether the decoder would hold the input: spectra back in window order,
// side information of every band.
void compare_with_input(const Plan &plan, Attempt *a) {
    const FrameHeader &h = a->lay.h;
    const Mirror &m = a->m;
    Trial *trial = &a->trial;
    trial->complete = true;
    const FrameContent &in = *plan.in;
    int32_t decoded[2][kFrameLen] = {};
    to_window_order(h, m.decoded, decoded);
    for (int ch = 0; ch < h.channels && trial->complete; ++ch)
        if (std::memcmp(decoded[ch], in.spectrum[ch], sizeof decoded[ch]) != 0) {
            trial->complete = false;
            trial->mismatch = "spectral values";
        }
    const int nb = bands_used(h);
    for (int b = 0; b < nb && trial->complete; ++b) {
        const SideInfo &s = in.side;
        bool same = true;
        for (int ch = 0; ch < h.channels; ++ch) {
            same &= m.side.scalefactor[ch][b] == s.scalefactor[ch][b];
            if (h.pns_data_present)
                same &= (m.side.noise_flag[ch][b] != 0) == (s.noise_flag[ch][b] != 0);
        }
        if (h.channels == 2) {
            if (h.ms_mask_present == 1 || h.ms_mask_present == 3)
                same &= (m.side.ms_used[b] != 0) == (s.ms_used[b] != 0);
            same &= m.side.intensity_mode[b] == s.intensity_mode[b];
            if (h.pns_data_present) same &= m.side.noise_mode[b] == s.noise_mode[b];
        }
        if (!same) {
            trial->complete = false;
            trial->mismatch = "side information of band " + std::to_string(b);
        }
    }
}

// The frame of frame_length bytes: headers, zero bits up to the byte
// boundary, the codewords.
int assemble_frame(const Plan &plan, const Attempt &a, int32_t frame_length,
                   std::vector<uint8_t> *bytes, std::string *error) {
    const Layout &lay = a.lay;
    const Mirror &m = a.m;
    const FrameHeader &h = lay.h;
    const int32_t frame_bits = 8 * frame_length;
    BitWriter w;
    if (bit_writer_open(&w, 2 * kMaxFrameLength) != 0) return *error = "out of memory", -1;
    FrameHeader hw = h;
    hw.frame_bits = frame_bits;
    write_frame_header(&w, hw, plan.in->tns, lay.bands);
    int32_t pos = bits_written(&w);
    if (lay.layer_count > 0) {
        bit_writer_put_bits(&w, 0, lay.data_start - pos);
        if (!h.sba_mode) {
            arith_encoder_copy_to(m.enc[0], static_cast<uint64_t>(frame_bits - lay.data_start), &w);
        } else {
            for (int i = 0; i < lay.layer_count; ++i) {
                if (m.segment_of[i] != i) continue;
                const Segment sg = segment_at(lay, m, i);
                int32_t n = std::min(sg.bits, frame_bits - sg.frame_pos);
                if (n > 0) arith_encoder_copy_to(m.enc[i], static_cast<uint64_t>(n), &w);
            }
        }
    }
    bit_writer_finish(&w, nullptr);
    bytes->assign(static_cast<std::size_t>(frame_length), 0);
    int32_t n = w.end < frame_length ? w.end : frame_length;
    std::memcpy(bytes->data(), w.buf, static_cast<std::size_t>(n));
    bit_writer_close(&w);
    return 0;
}

// Runs the coder at one frame length; assembles the frame into *bytes when given.
int run_trial(const Plan &plan, int32_t frame_length, Attempt *a, std::vector<uint8_t> *bytes,
              std::string *error) {
    const int32_t frame_bits = 8 * frame_length;
    if (!build_layout(plan, frame_bits, &a->lay, error)) return -1;
    const FrameHeader &h = a->lay.h;
    Mirror &m = a->m;
    std::memset(m.decoded, 0, sizeof m.decoded);
    m.side = SideInfo{};
    if (h.ms_mask_present == 2) std::memset(m.side.ms_used, 1, sizeof m.side.ms_used);
    Coder coder{plan, a->lay, m, {}, false};
    if (h.max_sfb > 0) coder.run();
    if (coder.has_failed) return *error = coder.error, -1;
    measure_codewords(a, frame_bits);
    compare_with_input(plan, a);
    return bytes ? assemble_frame(plan, *a, frame_length, bytes, error) : 0;
}

// The smallest frame length at which every layer's data is coded
// completely (512 when none below is), or -1 with *error when not even 512
// bytes hold the frame.
int32_t search_frame_length(const Plan &plan, Attempt *a, std::string *error) {
    const int32_t header_bytes = (plan.header_bits + 7) / 8;
    if (plan.h.max_sfb == 0) return header_bytes;
    const Trial &trial = a->trial;
    // With the most room every layer can have: is there a length at all?
    if (run_trial(plan, kMaxFrameLength, a, nullptr, error) != 0) return -1;
    if (!trial.complete || !trial.whole) {
        *error = "the frame cannot fit in 512 bytes" +
                 (trial.complete ? std::string() : ": its layers lose " + trial.mismatch);
        return -1;
    }
    // The codeword needs about as many bits at any length (its symbols
    // are the same; only their order moves with the layer budgets), so
    // the search starts a little below what the roomiest layout used.
    int32_t start = (a->lay.data_start + trial.data_bits) / 8 - 8;
    if (plan.h.sba_mode) start = header_bytes;
    if (start < header_bytes) start = header_bytes;
    if (start < 1) start = 1;
    for (int32_t len = start; len < kMaxFrameLength; ++len) {
        if (run_trial(plan, len, a, nullptr, error) != 0) return -1;
        if (trial.complete && trial.whole) return len;
    }
    return kMaxFrameLength;
}

}  // namespace

int write_frame(const FrameContent &in, int32_t frame_length, WrittenFrame *out) {
    out->bytes.clear();
    out->complete = false;
    out->error.clear();
    auto plan = std::make_unique<Plan>();
    if (!prepare(in, plan.get(), &out->error)) return -1;
    if (frame_length < 0 || frame_length > kMaxFrameLength) {
        out->error = "frame_length must be 0 to 512";
        return -1;
    }
    auto attempt = std::make_unique<Attempt>();
    const Trial &trial = attempt->trial;
    const int32_t header_bytes = (plan->header_bits + 7) / 8;
    bool below_top = false;
    int32_t top_end_bytes = 0;
    if (frame_length == 0) {
        frame_length = search_frame_length(*plan, attempt.get(), &out->error);
        if (frame_length < 0) return -1;
    } else {
        // A fixed length must hold the top layer: the decoder reads a shorter
        // frame as one cut short, with zeros where its layers would go on.
        LayerInfo budget[kLayerRecords];
        build_layer_budget(plan->h.sampling_rate, plan->h.channels, kFrameLen, budget);
        const int32_t top_end = budget[plan->h.top_layer].budget_bits / 8;
        if (frame_length < header_bytes) {
            out->error = "frame_length below the header's length";
            return -1;
        }
        below_top = plan->h.max_sfb > 0 && frame_length < top_end;
        top_end_bytes = top_end;
    }
    if (run_trial(*plan, frame_length, attempt.get(), &out->bytes, &out->error) != 0) return -1;
    if (below_top && !(trial.complete && trial.whole)) {
        // Short of the top layer's end the decoder would go on reading zeros
        // where the layers continue; only a frame that carries everything
        // (so the decoder has nothing left to read) is sound there.
        out->bytes.clear();
        out->error = "frame_length below the end of the top layer (" +
                     std::to_string(top_end_bytes) +
                     " bytes) and too short for everything: cut a written frame to make it shorter";
        return -1;
    }
    out->header = attempt->lay.h;
    out->header.frame_bits = 8 * frame_length;
    out->noise_energy_base[0] = plan->noise_energy_base[0];
    out->noise_energy_base[1] = plan->noise_energy_base[1];
    out->complete = trial.complete && trial.whole;
    out->fits = trial.fits;
    out->data_bits = trial.data_bits;
    std::memset(out->decoded, 0, sizeof out->decoded);
    to_window_order(attempt->lay.h, attempt->m.decoded, out->decoded);
    return 0;
}

bool top_layer_covers(FrameHeader h, const BandTables &t) {
    int32_t sbo[kMaxWindowGroups][kBandOffsets] = {};
    LayerInfo layers[kLayerRecords];
    build_layer_budget(h.sampling_rate, h.channels, kFrameLen, layers);
    reset_header_stream_state(&h, t.sf_index, h.sampling_rate, h.channels, kFrameLen);
    LayoutCache cache;
    build_scaled_band_offsets(h, t, &cache, sbo);
    const bool is_short = h.window_sequence == EIGHT_SHORT_SEQUENCE;
    int32_t base = compute_layer_structure(h, &cache, sbo,
                                           is_short ? t.num_swb_short : t.num_swb_long, layers);
    int32_t n = base + h.top_layer;
    if (n >= kMaxDecodedLayers) return false;
    int32_t reach[8];
    return group_short_of_max_sfb(h, sbo, layers, n, reach) < 0;
}

}  // namespace kqbsac::writer
