// SPDX-License-Identifier: BSD-2-Clause
// PCM encoder (see pcm_encoder.h).
#include "writer/pcm_encoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include "bsac/layer_layout.h"
#include "tables/band_tables.h"
#include "tables/bsac_models.h"
#include "writer/asc_writer.h"
#include "writer/mdct.h"
#include "writer/perceptual_model.h"
#include "writer/quantizer.h"

namespace kqbsac::writer {

namespace {

// Intensity positions are kept within what scalefactor model 7 codes.
constexpr int32_t kIntensityLimit = 30;
// Bands at least this flat (geometric over arithmetic mean of the squares)
// count as noise; white noise gives about 0.28.
constexpr double kNoiseFlatness = 0.2;
constexpr double kNoiseMinHz = 4000.0;

double band_energy(const double *c, const FrameHeader &h, const BandTables &t, int g, int sfb,
                   int *count) {
    double e = 0;
    int n = 0;
    for_band(h, t, g, sfb, [&](int p) {
        e += c[p] * c[p];
        ++n;
    });
    if (count) *count = n;
    return e;
}

int32_t planes_of(int32_t x) { return std::bit_width(static_cast<uint32_t>(std::abs(x))); }

// The first cband_si_type whose largest values cover the planes the
// frame's first and later coding bands need.
int32_t choose_cband_si_type(int32_t need_first, int32_t need_later) {
    for (int t = 0; t < 32; ++t)
        if (msb_plane(cband_si_type_table[t].first_max) >= need_first &&
            msb_plane(cband_si_type_table[t].later_max) >= need_later)
            return t;
    return 31;
}

}  // namespace

void analyse_frame(const double coef[2][1024], int32_t channels, int32_t sampling_rate,
                   int32_t window_sequence, int32_t window_shape, int32_t grouping,
                   const EncoderOptions &opt, FrameContent *frame, double finer_db) {
    *frame = FrameContent{};
    FrameHeader &h = frame->header;
    SideInfo &s = frame->side;
    BandTables t;
    build_band_tables(sampling_rate, kFrameLen, &t);
    const bool is_short = window_sequence == EIGHT_SHORT_SEQUENCE;
    h.channels = channels;
    h.sampling_rate = sampling_rate;
    h.window_sequence = window_sequence;
    h.window_shape = window_shape;
    h.scale_factor_grouping = is_short ? grouping : 0;
    derive_window_groups(&h);
    h.top_layer = opt.rate_kbps - 16;
    h.sba_mode = opt.sba ? 1 : 0;
    h.base_snf_thr = 1;
    h.header_length = 0;

    // Bandwidth: about 4 kHz at 16 kbit/s per channel widening by 250 Hz
    // per kbit/s, never beyond 20 kHz or the Nyquist rate.
    const double bw = std::min({4000.0 + 250.0 * h.top_layer, 20000.0, sampling_rate / 2.0});
    const int32_t nswb = is_short ? t.num_swb_short : t.num_swb_long;
    h.max_sfb = 0;
    while (h.max_sfb < nswb && band_centre_hz(h, t, h.max_sfb) < bw) ++h.max_sfb;
    // Base band: the 4 kHz of the base layer, widened until the top layer
    // reaches the last band (and the bandwidth cut if even 31 does not).
    const double hz_per_line = sampling_rate / 2.0 / (is_short ? 128 : 1024);
    int32_t base_band = static_cast<int32_t>(std::ceil(4000.0 / hz_per_line / (is_short ? 4 : 32)));
    base_band = std::clamp(base_band, 1, 31);
    for (;;) {
        h.base_band = base_band;
        if (h.max_sfb == 0 || top_layer_covers(h, t)) break;
        if (base_band < 31) {
            ++base_band;
        } else {
            --h.max_sfb;
            base_band = 1;
        }
    }

    const int nb = h.num_window_groups * h.max_sfb;
    const bool stereo = channels == 2;
    // Stereo decisions per band.
    bool use_intensity = stereo && opt.intensity_hz > 0;
    bool any_ms = false, all_ms = nb > 0;
    uint8_t ms[136] = {}, intensity[136] = {};
    if (stereo) {
        for (int g = 0; g < h.num_window_groups; ++g)
            for (int sfb = 0; sfb < h.max_sfb; ++sfb) {
                const int b = g * h.max_sfb + sfb;
                double el = band_energy(coef[0], h, t, g, sfb, nullptr);
                double er = band_energy(coef[1], h, t, g, sfb, nullptr);
                double em = 0, es = 0, cross = 0;
                for_band(h, t, g, sfb, [&](int p) {
                    double m = (coef[0][p] + coef[1][p]) / 2, d = (coef[0][p] - coef[1][p]) / 2;
                    em += m * m;
                    es += d * d;
                    cross += coef[0][p] * coef[1][p];
                });
                if (use_intensity && band_centre_hz(h, t, sfb) >= opt.intensity_hz && cross > 0 &&
                    em > 0) {
                    intensity[b] = 1;
                } else if (opt.ms && std::min(em, es) < 0.3 * std::min(el, er)) {
                    ms[b] = 1;
                }
                any_ms |= ms[b] != 0;
                all_ms &= ms[b] != 0;
            }
    }
    bool any_intensity = false;
    for (int b = 0; b < nb; ++b) any_intensity |= intensity[b] != 0;
    if (stereo) h.ms_mask_present = any_intensity ? 3 : (all_ms ? 2 : (any_ms ? 1 : 0));

    // Transmitted spectra per band: L/R, M/S, or for intensity the sum scaled
    // to the left energy with the right channel's position.
    double tx[2][1024];
    std::memcpy(tx, coef, sizeof tx);
    for (int g = 0; g < h.num_window_groups; ++g)
        for (int sfb = 0; sfb < h.max_sfb; ++sfb) {
            const int b = g * h.max_sfb + sfb;
            if (ms[b]) {
                for_band(h, t, g, sfb, [&](int p) {
                    tx[0][p] = (coef[0][p] + coef[1][p]) / 2;
                    tx[1][p] = (coef[0][p] - coef[1][p]) / 2;
                });
            } else if (intensity[b]) {
                double el = band_energy(coef[0], h, t, g, sfb, nullptr);
                double er = band_energy(coef[1], h, t, g, sfb, nullptr);
                double esum = 0;
                for_band(h, t, g, sfb, [&](int p) {
                    double v = coef[0][p] + coef[1][p];
                    esum += v * v;
                });
                double k = std::sqrt(el / esum);
                for_band(h, t, g, sfb, [&](int p) {
                    tx[0][p] = (coef[0][p] + coef[1][p]) * k;
                    tx[1][p] = 0;
                });
                s.intensity_mode[b] = 1;
                s.scalefactor[1][b] = intensity_position(el, er, kIntensityLimit);
            }
        }
    if (stereo) std::memcpy(s.ms_used, ms, sizeof ms);
    if (h.ms_mask_present == 2) std::memset(s.ms_used, 1, sizeof s.ms_used);

    // Noise substitution: long windows, L/R bands (or mono), flat high bands.
    if (opt.pns && !is_short && h.ms_mask_present != 2) {
        int32_t start = h.max_sfb;
        for (int sfb = 0; sfb < h.max_sfb; ++sfb)
            if (band_centre_hz(h, t, sfb) >= kNoiseMinHz) {
                start = sfb;
                break;
            }
        bool any = false;
        for (int sfb = start; sfb < h.max_sfb; ++sfb) {
            if (ms[sfb] || intensity[sfb] ||
                t.swb_offset_long[sfb + 1] - t.swb_offset_long[sfb] < 8)
                continue;
            for (int ch = 0; ch < channels; ++ch)
                if (band_flatness(coef[ch], h, t, 0, sfb) >= kNoiseFlatness) {
                    s.noise_flag[ch][sfb] = 1;
                    s.scalefactor[ch][sfb] =
                        noise_energy(band_energy(coef[ch], h, t, 0, sfb, nullptr));
                    for_band(h, t, 0, sfb, [&](int p) { tx[ch][p] = 0; });
                    any = true;
                }
        }
        if (any) {
            h.pns_data_present = 1;
            h.pns_start_sfb = start;
        }
    }

    // The frame's loudest band (mean square per coefficient), over channels.
    double loudest = 0;
    for (int ch = 0; ch < channels; ++ch)
        for (int g = 0; g < h.num_window_groups; ++g)
            for (int sfb = 0; sfb < h.max_sfb; ++sfb) {
                int n = 0;
                double e = band_energy(tx[ch], h, t, g, sfb, &n);
                if (n) loudest = std::max(loudest, e / n);
            }
    // Each band's peak bounds its step from below (15 bit-planes at most).
    double peak[2][136] = {};
    for (int ch = 0; ch < channels; ++ch)
        for (int g = 0; g < h.num_window_groups; ++g)
            for (int sfb = 0; sfb < h.max_sfb; ++sfb)
                for_band(h, t, g, sfb, [&](int p) {
                    double &pk = peak[ch][g * h.max_sfb + sfb];
                    pk = std::max(pk, std::fabs(tx[ch][p]));
                });
    auto coded = [&](int ch, int b) { return !s.noise_flag[ch][b] && !(ch == 1 && intensity[b]); };
    // |c|^(3/4), so that each trial step below costs one multiply per value.
    double a34[2][1024];
    for (int ch = 0; ch < channels; ++ch)
        for (int p = 0; p < 1024; ++p) a34[ch][p] = std::pow(std::fabs(tx[ch][p]), 0.75);
    // Scalefactors and quantised values for a frame-wide SNR offset; returns
    // an estimate of the bits the complete data would take.
    auto quantise_at = [&](double offset) {
        double bits = 0;
        // One step for every band: the loudest band's quantised rms sits
        // `offset` dB above one step.
        const int32_t frame_sf = perceptual_scalefactor(loudest, offset, is_short);
        for (int ch = 0; ch < channels; ++ch) {
            int32_t max_sf = 0;
            for (int b = 0; b < nb; ++b) {
                if (!coded(ch, b)) continue;
                s.scalefactor[ch][b] = scalefactor_for_peak(peak[ch][b], frame_sf);
                max_sf = std::max(max_sf, s.scalefactor[ch][b]);
            }
            // Scalefactors lie within 63 of the channel's largest (the widest model).
            for (int b = 0; b < nb; ++b)
                if (coded(ch, b))
                    s.scalefactor[ch][b] = std::max(s.scalefactor[ch][b], max_sf - 63);
            for (int g = 0; g < h.num_window_groups; ++g)
                for (int sfb = 0; sfb < h.max_sfb; ++sfb) {
                    const int b = g * h.max_sfb + sfb;
                    if (!coded(ch, b)) continue;
                    const int32_t sf = s.scalefactor[ch][b];
                    int32_t band_planes = 0, count = 0;
                    double sig = 0;
                    const double scale = std::exp2(-(sf - 100) * (3.0 / 16.0));
                    for_band(h, t, g, sfb, [&](int p) {
                        double r = std::floor(a34[ch][p] * scale + 0.5);
                        int32_t x = r > kMaxQuantized ? kMaxQuantized : static_cast<int32_t>(r);
                        if (tx[ch][p] < 0) x = -x;
                        frame->spectrum[ch][p] = x;
                        int32_t n = planes_of(x);
                        band_planes = std::max(band_planes, n);
                        sig += n ? n + 1.0 : 0.0;
                        ++count;
                    });
                    // Each plane above a coefficient's first 1 bit costs about
                    // a third of a bit; every plane from there on and the sign
                    // about one; the band's side information about eight.
                    double zeros = 0;
                    for_band(h, t, g, sfb, [&](int p) {
                        zeros += band_planes - planes_of(frame->spectrum[ch][p]);
                    });
                    bits += sig + zeros / 3.0 + 8.0;
                }
        }
        return bits;
    };
    // The offset at which the complete data is estimated to fill the top
    // layer; the estimate is low, so the layers still cut the lowest planes.
    LayerInfo budget[kLayerRecords];
    build_layer_budget(sampling_rate, channels, kFrameLen, budget);
    const double want = budget[h.top_layer].budget_bits;
    double lo = -20.0, hi = 100.0;
    for (int it = 0; it < 12; ++it) {
        double mid = 0.5 * (lo + hi);
        if (quantise_at(mid) > want)
            hi = mid;
        else
            lo = mid;
    }
    quantise_at(lo + finer_db);
    for (int ch = 0; ch < channels; ++ch) {
        int32_t max_sf = 0;
        for (int b = 0; b < nb; ++b)
            if (coded(ch, b)) max_sf = std::max(max_sf, s.scalefactor[ch][b]);
        // Noise energies within 63 of the channel's largest.
        int32_t max_ne = 0;
        for (int b = 0; b < nb; ++b)
            if (s.noise_flag[ch][b]) max_ne = std::max(max_ne, s.scalefactor[ch][b]);
        for (int b = 0; b < nb; ++b)
            if (s.noise_flag[ch][b])
                s.scalefactor[ch][b] = std::max(s.scalefactor[ch][b], max_ne - 63);
        // The smallest scalefactor model that holds every symbol the channel
        // codes (scalefactor offsets, intensity positions, noise energies).
        int32_t v_max = 0, ne_max = 0;
        bool any_noise = false;
        for (int b = 0; b < nb; ++b) {
            if (s.noise_flag[ch][b]) {
                any_noise = true;
                ne_max = std::max(ne_max, max_ne - s.scalefactor[ch][b]);
            } else if (ch == 1 && intensity[b]) {
                int32_t pos = s.scalefactor[1][b];
                v_max = std::max(v_max, pos >= 0 ? 2 * pos : -2 * pos - 1);
            } else {
                v_max = std::max(v_max, max_sf - s.scalefactor[ch][b]);
            }
        }
        int model = 0;
        while (model < 7 && (scalefactor_model_size[model] <= std::max(v_max, ne_max) ||
                             (model == 0 && (v_max > 0 || (any_noise && ne_max > 1)))))
            ++model;
        if (model == 4 || model == 6) ++model;  // same size as 3 and 5; keep those
        if (model == 5 && scalefactor_model_size[3] > std::max(v_max, ne_max)) model = 3;
        h.base_scf_model[ch] = h.enh_scf_model[ch] = model;
        h.max_sfb_si_len[ch] = std::clamp(
            static_cast<int32_t>(std::ceil(std::log2(scalefactor_model_size[model]))) - 1, 0, 15);

        // cband_si_type: the planes of the groups' first coding bands and of the rest.
        int32_t need_first = 0, need_later = 0;
        int w0 = 0;
        for (int g = 0; g < h.num_window_groups; ++g) {
            const int len = h.window_group_length[g];
            for (int w = 0; w < len; ++w)
                for (int j = 0; j < (is_short ? 128 : 1024); ++j) {
                    int idx = is_short ? ((j >> 2) * len + w) * 4 + (j & 3) : j;
                    int32_t pl = planes_of(frame->spectrum[ch][(w0 + w) * 128 + j]);
                    // Coding bands 0 and 1 may open a group (a layer of 64 coefficients).
                    if (idx < 64) need_first = std::max(need_first, pl);
                    if (idx >= 32) need_later = std::max(need_later, pl);
                }
            w0 += len;
        }
        h.cband_si_type[ch] = choose_cband_si_type(need_first, need_later);
    }
}

}  // namespace kqbsac::writer
