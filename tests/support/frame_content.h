// SPDX-License-Identifier: BSD-2-Clause
// Test support: frames of random content for the stream writer, within
// what the chosen models and types carry. The header takes the choices of
// a ContentSpec; side information stays within the scalefactor models'
// reach (M/S, intensity and noise substitution as chosen); the spectrum
// falls with frequency, leaves some bands silent, and is zero in noise
// bands, in channel 1 of intensity bands (as an encoder leaves them) and
// above max_sfb.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <random>

#include "common/frame_header.h"
#include "tables/band_tables.h"
#include "tables/bsac_models.h"
#include "writer/frame_writer.h"

namespace kqbsac::testing {

// How the side information's values are drawn: as rng() modulo a spread
// within the narrowest model (kModulo), or uniformly over that model's
// whole range (kUniform).
enum class Draws { kModulo, kUniform };
// TNS data: random filters on channel 0 and now and then channel 1
// (kRandom), or one plain filter per window on channel 0 (kPlain).
enum class TnsStyle { kRandom, kPlain };

struct ContentSpec {
    int32_t rate = 48000;
    int32_t channels = 1;
    int32_t window_sequence = ONLY_LONG_SEQUENCE;
    int32_t window_shape = -1;  // -1: at random
    int32_t grouping = -1;      // scale_factor_grouping; -1: at random
    int32_t max_sfb = 0;        // 0: the window's band count, less rng() % max_sfb_drop
    int32_t max_sfb_drop = 1;
    int32_t sba = 0, ms_mask = 0, pns = 0, tns = 0;
    TnsStyle tns_style = TnsStyle::kRandom;
    int32_t top_layer = 0, base_band = 0, cband_si_type = 0;
    int32_t base_model = 0, enh_model = 0, base_snf_thr = 1;
    int32_t magnitude = 100;  // largest quantised value (within the cband_si_type's planes)
    Draws draws = Draws::kUniform;
    int32_t sf = 140;           // largest scalefactor
    int32_t noise_energy = 60;  // largest noise energy
    // kModulo: how far below sf and noise_energy the values go, and how
    // many intensity-position symbols are used.
    int32_t sf_spread = 13, is_spread = 9, noise_spread = 7;
    // A band carries values when (rng() % band_modulus == 0) == band_on_zero,
    // and then each of its coefficients when rng() % coef_modulus == 0
    // (every one, without a draw, for 1).
    int32_t band_modulus = 3;
    bool band_on_zero = true;
    int32_t coef_modulus = 1;
};

// TNS data of one channel: one or two filters tiling down from the top
// band, mild reflection coefficients (so the inverse filter stays well
// conditioned), every resolution, compression and direction.
inline void random_tns(bool is_short, int32_t num_swb, std::mt19937 &rng, TnsChannelData *d) {
    d->num_windows = is_short ? 8 : 1;
    for (int w = 0; w < d->num_windows; ++w) {
        TnsWindow &tw = d->windows[w];
        tw.n_filt =
            is_short ? static_cast<int32_t>(rng() % 2) : 1 + static_cast<int32_t>(rng() % 2);
        tw.coef_bits = 3 + static_cast<int32_t>(rng() % 2);
        int32_t top = num_swb;
        for (int f = 0; f < tw.n_filt; ++f) {
            TnsFilter &tf = tw.filters[f];
            tf.end_band = top;
            tf.length = is_short ? 3 + static_cast<int32_t>(rng() % 4)
                                 : 8 + static_cast<int32_t>(rng() % 12);
            tf.start_band = top - tf.length;
            top = tf.start_band;
            // Long filters reach past the largest order now and then.
            tf.order = is_short ? 1 + static_cast<int32_t>(rng() % 7)
                                : (rng() % 5 == 0 ? 14 : 1 + static_cast<int32_t>(rng() % 6));
            tf.direction = static_cast<int32_t>(rng() & 1);
            tf.coef_compress = static_cast<int32_t>(rng() & 1);
            // Indices within the field's width, at most 1 (3-bit) or 2
            // (4-bit) from zero: reflection coefficients up to about 0.43.
            const int32_t width = tw.coef_bits - tf.coef_compress, lim = tw.coef_bits - 2;
            const int32_t lo = std::max(-(1 << (width - 1)), -lim),
                          hi = std::min((1 << (width - 1)) - 1, lim);
            for (int i = 0; i < tf.order; ++i)
                tf.coef[i] = static_cast<int16_t>(
                    lo + static_cast<int32_t>(rng() % static_cast<uint32_t>(hi - lo + 1)));
        }
    }
}

// One plain TNS filter per window over the top bands, coefficients at
// random.
inline void plain_tns(bool is_short, int32_t num_swb, std::mt19937 &rng, TnsChannelData *d) {
    d->num_windows = is_short ? 8 : 1;
    for (int w = 0; w < d->num_windows; ++w) {
        TnsWindow &tw = d->windows[w];
        tw.n_filt = 1;
        tw.coef_bits = 4;
        TnsFilter &tf = tw.filters[0];
        tf.end_band = num_swb;
        tf.start_band = num_swb - (is_short ? 6 : 20);
        tf.length = tf.end_band - tf.start_band;
        tf.order = is_short ? 3 : 8;
        tf.direction = w & 1;
        for (int i = 0; i < tf.order; ++i)
            tf.coef[i] = static_cast<int16_t>(static_cast<int>(rng() % 16) - 8);
    }
}

// One frame of random content.
inline std::unique_ptr<writer::FrameContent> random_frame_content(const ContentSpec &c,
                                                                  std::mt19937 &rng) {
    auto f = std::make_unique<writer::FrameContent>();
    FrameHeader &h = f->header;
    BandTables t;
    build_band_tables(c.rate, kFrameLen, &t);
    const bool is_short = c.window_sequence == EIGHT_SHORT_SEQUENCE;
    const bool stereo = c.channels == 2;
    const int32_t num_swb = is_short ? t.num_swb_short : t.num_swb_long;
    h.channels = c.channels;
    h.sampling_rate = c.rate;
    h.window_sequence = c.window_sequence;
    h.window_shape = c.window_shape >= 0 ? c.window_shape : static_cast<int32_t>(rng() & 1);
    h.scale_factor_grouping = !is_short         ? 0
                              : c.grouping >= 0 ? c.grouping
                                                : static_cast<int32_t>(rng() & 127);
    const int32_t drop = c.max_sfb == 0 && c.max_sfb_drop > 1
                             ? static_cast<int32_t>(rng() % static_cast<uint32_t>(c.max_sfb_drop))
                             : 0;
    h.max_sfb = c.max_sfb ? c.max_sfb : num_swb - drop;
    h.top_layer = c.top_layer;
    h.base_band = c.base_band;
    h.sba_mode = c.sba;
    h.base_snf_thr = c.base_snf_thr;
    h.ms_mask_present = stereo ? c.ms_mask : 0;
    h.pns_data_present = c.pns;
    h.pns_start_sfb = c.pns ? h.max_sfb / 2 : 0;
    for (int ch = 0; ch < c.channels; ++ch) {
        h.cband_si_type[ch] = c.cband_si_type;
        h.base_scf_model[ch] = c.base_model;
        h.enh_scf_model[ch] = c.enh_model;
        // Segments hold their layers' side information whole only when the
        // layout's estimate leaves room for it.
        h.max_sfb_si_len[ch] = c.sba ? 15 : 4 + ch;
        if (c.tns_style == TnsStyle::kRandom) {
            h.tns_data_present[ch] = c.tns && (ch == 0 || (rng() & 1));
            if (h.tns_data_present[ch]) random_tns(is_short, num_swb, rng, &f->tns[ch]);
        } else {
            h.tns_data_present[ch] = c.tns && ch == 0;
        }
    }
    if (c.tns && c.tns_style == TnsStyle::kPlain) plain_tns(is_short, num_swb, rng, &f->tns[0]);
    derive_window_groups(&h);
    const int groups = h.num_window_groups;

    // Side information within the reach of the frame's narrowest model.
    const int32_t model_size =
        std::min(scalefactor_model_size[c.base_model], scalefactor_model_size[c.enh_model]);
    const bool model0 = c.base_model == 0 || c.enh_model == 0;
    const bool modulo = c.draws == Draws::kModulo;
    std::uniform_int_distribution<int32_t> whole(0, model_size - 1);
    auto below = [&](int32_t spread) {
        return static_cast<int32_t>(rng() % static_cast<uint32_t>(std::min(model_size, spread)));
    };
    SideInfo &s = f->side;
    for (int b = 0; b < groups * h.max_sfb; ++b) {
        const int sfb = b % h.max_sfb;
        if (stereo) {
            const int32_t r = static_cast<int32_t>(rng() % 4);
            if (h.ms_mask_present == 1) s.ms_used[b] = r & 1;
            if (h.ms_mask_present == 3) {
                if (r == 1) s.ms_used[b] = 1;
                if (r >= 2) s.intensity_mode[b] = static_cast<uint8_t>(r - 1);
            }
        }
        for (int ch = 0; ch < c.channels; ++ch) {
            if (modulo)
                s.scalefactor[ch][b] = c.sf - below(model0 ? 1 : c.sf_spread);
            else
                s.scalefactor[ch][b] = model0 ? c.sf : c.sf - whole(rng);
            if (ch == 1 && s.intensity_mode[b]) {
                const int32_t v = model0 ? 0 : modulo ? below(c.is_spread) : whole(rng);
                s.scalefactor[1][b] = v & 1 ? -(v + 1) / 2 : v / 2;
            }
            const bool noise_ok =
                c.pns && sfb >= h.pns_start_sfb && !(stereo && h.ms_mask_present == 2);
            if (noise_ok && rng() % 3 == 0) {
                // Noise energies are coded even with model 0.
                s.noise_flag[ch][b] = 1;
                s.scalefactor[ch][b] = c.noise_energy - (!modulo  ? below(model_size)
                                                         : model0 ? 0
                                                                  : below(c.noise_spread));
            }
        }
        if (stereo && h.ms_mask_present == 3 && s.intensity_mode[b] == 2 && s.noise_flag[0][b] &&
            s.noise_flag[1][b])
            s.noise_mode[b] = static_cast<int32_t>(rng() % 4);
    }
    if (h.ms_mask_present == 2) std::fill(std::begin(s.ms_used), std::end(s.ms_used), 1);

    // Magnitudes stay within the planes the cband_si_type allows.
    const CbandSiType &type = cband_si_type_table[c.cband_si_type];
    const int32_t allowed =
        (1 << std::min(msb_plane(type.first_max), msb_plane(type.later_max))) - 1;
    const int32_t magnitude = std::min(c.magnitude, allowed);
    const int16_t *swb = is_short ? t.swb_offset_short : t.swb_offset_long;
    const double wlen = is_short ? kShortLen : kFrameLen;
    const auto band_modulus = static_cast<uint32_t>(std::max(c.band_modulus, 1));
    const auto coef_modulus = static_cast<uint32_t>(std::max(c.coef_modulus, 1));
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int g = 0, w0 = 0; g < groups; w0 += h.window_group_length[g], ++g)
        for (int w = w0; w < w0 + h.window_group_length[g]; ++w)
            for (int sfb = 0; sfb < h.max_sfb; ++sfb) {
                const int b = g * h.max_sfb + sfb;
                for (int ch = 0; ch < c.channels; ++ch) {
                    if (s.noise_flag[ch][b] || (ch == 1 && s.intensity_mode[b]) ||
                        (rng() % band_modulus == 0) != c.band_on_zero)
                        continue;
                    const double scale = magnitude * (1.0 - 0.8 * swb[sfb] / wlen);
                    for (int k = swb[sfb]; k < swb[sfb + 1]; ++k) {
                        if (coef_modulus > 1 && rng() % coef_modulus != 0) continue;
                        const auto x = static_cast<int32_t>(scale * u(rng) * u(rng) * u(rng));
                        f->spectrum[ch][kShortLen * w + k] = rng() & 1 ? -x : x;
                    }
                }
            }
    return f;
}

}  // namespace kqbsac::testing
