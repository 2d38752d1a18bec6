// SPDX-License-Identifier: BSD-2-Clause
// PCM encoder (see pcm_encoder.h).
#include "writer/pcm_encoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>

#include "bsac/layer_layout.h"
#include "tables/band_tables.h"
#include "tables/bsac_models.h"
#include "writer/asc_writer.h"
#include "writer/header_writer.h"
#include "writer/layer_policy.h"
#include "writer/mdct.h"
#include "writer/perceptual_model.h"
#include "writer/quantizer.h"
#include "writer/tns_analysis.h"

namespace kqbsac::writer {

namespace {

// Intensity positions are kept within what scalefactor model 7 codes.
constexpr int32_t kIntensityLimit = 30;
// Short windows keep at most this bandwidth by the rate's choice.
constexpr double kShortBandwidthHz = 16000.0;
// Noise shaping: the widest offset below the channel's largest scalefactor,
// the bits a band's offset must move to be worth its symbol, and the
// estimate of such a symbol (every one but that of the largest scalefactor
// costs four bits or more in every scalefactor model).
constexpr int32_t kShapingRange = 15;
constexpr double kShapingPayback = 4.0;
constexpr double kOffsetBits = 4.0;
// Intensity bands: channels at least this correlated (normalised cross
// product of the band) are coded as one signal.
constexpr double kIntensityCorrelation = 0.95;
// The share of the top layer's bits that the stereo decision's estimate of
// the frame's noise assumes the coefficients take.
constexpr double kStereoBitsShare = 0.8;

double correlation(const StereoBand &e) {
    return e.el > 0 && e.er > 0 ? e.cross / std::sqrt(e.el * e.er) : 0.0;
}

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

double coded_bandwidth_hz(int32_t rate_kbps) {
    // Per channel: 4 kHz at 16 kbit/s, 7 kHz at 24, 12 kHz at 32, 17 kHz
    // from 48 up (long windows then code up to 17.25 kHz at 48 kHz; short
    // ones keep 16 kHz, see choose_header), in straight lines between.
    // Measured with a PEAQ meter against narrower and wider choices
    // (bench/perceptual_quality.py, both item sets): from 24 to 48 kbit/s
    // the wider band is worth its bits in the advanced model (the basic one
    // prefers less noise below a narrower band); below 24 kbit/s the noise
    // a wider band adds below costs more than the band brings (at 24, 7
    // kHz graded above 6 on both sets and models, 8 to 10 kHz higher on one
    // set and lower on the other); from 48 kbit/s the two bands above 15.75
    // kHz grade even with none, wider ones 0.1 and more lower in the
    // advanced model.
    struct Point {
        double kbps, hz;
    };
    constexpr Point points[] = {{16, 4000}, {24, 7000}, {32, 12000}, {48, 17000}};
    if (rate_kbps <= points[0].kbps) return points[0].hz;
    for (size_t i = 1; i < std::size(points); ++i)
        if (rate_kbps <= points[i].kbps)
            return points[i - 1].hz + (rate_kbps - points[i - 1].kbps) *
                                          (points[i].hz - points[i - 1].hz) /
                                          (points[i].kbps - points[i - 1].kbps);
    return points[std::size(points) - 1].hz;
}

double shaping_strength(const EncoderOptions &opt) {
    // Graded with a PEAQ meter at 16 to 64 kbit/s per channel, shaped steps
    // came out even with one step per channel at best (each band that leaves
    // the largest scalefactor costs more than its step saves in the narrow
    // low bands), so the rate's own choice is one step.
    if (opt.shaping >= 0) return std::min(opt.shaping, 1.0);
    return 0.0;
}

NoiseRule noise_rule(int32_t rate_kbps) {
    // Measured with a PEAQ meter (bench/perceptual_quality.py, both item
    // sets, with --pns below 48 kbit/s per channel): below 48 kbit/s per
    // channel every noise-like band is worth substituting, correlated or
    // not; from 48 the bands whose sum or difference is small are better
    // coded (substituting them all grades up to 0.2 higher in the advanced
    // model at 48, but 0.1 lower in the basic one on the speech and drums:
    // their noise comes and goes), except at 48, where those that hold
    // within 8 dB of the previous frame grade higher substituted (4 and 6
    // dB less so, 11 dB lower in the basic model; at 64 every choice lower).
    return {4000.0, 0.15, rate_kbps < 48, rate_kbps < 64 ? 8.0 : 0.0};
}

void long_band_energies(const double (*coef)[1024], int32_t channels, const BandTables &t,
                        double *out) {
    for (int sfb = 0; sfb < t.num_swb_long; ++sfb) {
        double e = 0;
        for (int ch = 0; ch < channels; ++ch)
            for (int k = t.swb_offset_long[sfb]; k < t.swb_offset_long[sfb + 1]; ++k)
                e += coef[ch][k] * coef[ch][k];
        out[sfb] = e;
    }
}

namespace {

// The analysis of one frame in steps, each leaving its choices in the
// frame content for the next: the header (bandwidth, base band), the
// stereo coding of every band, the transmitted spectra, the noise bands,
// the quantisation, and the models that code the result.
class FrameAnalysis {
public:
    FrameAnalysis(const FrameSignal &in, const EncoderOptions &opt, FrameContent *frame,
                  int32_t band_limit, double *offset)
        : in_(in),
          opt_(opt),
          frame_(*frame),
          h_(frame->header),
          s_(frame->side),
          band_limit_(band_limit),
          offset_(offset) {
        build_band_tables(in.sampling_rate, kFrameLen, &t_);
        std::memcpy(coef_, in.coef, sizeof(double) * 1024 * in.channels);
    }

    // Returns whether the layers lie within their budgets (see fit_layers).
    bool run(double finer_db, const uint8_t (*lost)[1024]) {
        choose_header();
        choose_tns();
        build_layer_budget(in_.sampling_rate, in_.channels, kFrameLen, budget_);
        measure_bands();
        if (in_.channels == 2 && opt_.ms) noise_ = frame_noise();
        choose_noise_bands();
        choose_stereo();
        form_transmitted_spectra();
        choose_shaping();
        quantise(finer_db);
        if (lost) round_for_layers(lost);
        for (int ch = 0; ch < in_.channels; ++ch) {
            choose_scalefactor_model(ch);
            pick_cband_si_type(ch);
        }
        return fit_layers();
    }

private:
    bool is_short() const { return in_.window_sequence == EIGHT_SHORT_SEQUENCE; }
    int bands() const { return h_.num_window_groups * h_.max_sfb; }
    // Whether channel ch codes a scalefactor for band entry b (not a noise
    // energy, not an intensity position).
    bool coded(int ch, int b) const { return !s_.noise_flag[ch][b] && !(ch == 1 && intensity_[b]); }

    // The header: window fields, layers, and the bandwidth and base band
    // that let the top layer reach the last band.
    void choose_header() {
        const int32_t rate = in_.sampling_rate;
        h_.channels = in_.channels;
        h_.sampling_rate = rate;
        h_.window_sequence = in_.window_sequence;
        h_.window_shape = in_.window_shape;
        h_.scale_factor_grouping = is_short() ? in_.grouping : 0;
        derive_window_groups(&h_);
        h_.top_layer = in_.top_layer >= 0 ? in_.top_layer : opt_.rate_kbps - 16;
        h_.sba_mode = opt_.sba ? 1 : 0;
        h_.base_snf_thr = base_lowest_plane(opt_.rate_kbps);
        h_.header_length = 0;

        double bw = opt_.bandwidth_hz > 0 ? opt_.bandwidth_hz : coded_bandwidth_hz(opt_.rate_kbps);
        // Short windows keep at most 16 kHz by the rate's choice: their band
        // above (15 to 18 kHz) takes an eighth more lines, whose noise the
        // frame of an attack spreads in front of it.
        if (is_short() && opt_.bandwidth_hz <= 0) bw = std::min(bw, kShortBandwidthHz);
        bw = std::min(bw, rate / 2.0);
        const int32_t nswb = is_short() ? t_.num_swb_short : t_.num_swb_long;
        h_.max_sfb = 0;
        while (h_.max_sfb < nswb && h_.max_sfb < band_limit_ &&
               band_centre_hz(h_, t_, h_.max_sfb) < bw)
            ++h_.max_sfb;
        // Base band: the 4 kHz of the base layer, widened until the top layer
        // reaches the last band (and the bandwidth cut if even 31 does not);
        // where the layer policy asks, a frame that ends a few layers lower
        // keeps the base band of a frame at the rate and codes fewer bands.
        const double hz_per_line = rate / 2.0 / (is_short() ? 128 : 1024);
        int32_t base_band =
            static_cast<int32_t>(std::ceil(4000.0 / hz_per_line / (is_short() ? 4 : 32)));
        base_band = std::clamp(base_band, 1, 31);
        const int32_t frame_top = h_.top_layer;
        const bool keep_base =
            frame_top < opt_.rate_kbps - 16 && base_band_of_full_frames(opt_.rate_kbps);
        if (keep_base) h_.top_layer = opt_.rate_kbps - 16;
        for (;;) {
            h_.base_band = base_band;
            if (h_.max_sfb == 0 || top_layer_covers(h_, t_)) break;
            if (base_band < 31) {
                ++base_band;
            } else {
                --h_.max_sfb;
                base_band = 1;
            }
        }
        h_.top_layer = frame_top;
        if (keep_base)
            while (h_.max_sfb > 0 && !top_layer_covers(h_, t_)) --h_.max_sfb;
    }

    // Temporal noise shaping (when asked for) of the windows of a short
    // frame where the predictor gains enough over a broadband spectrum; the
    // rest of the analysis codes the prediction errors. With intensity
    // stereo both channels take the filters found on their sum: the
    // decoder's right channel of an intensity band is the left's errors,
    // which only the left's filter turns back.
    void choose_tns() {
        if (!opt_.tns || !is_short()) return;
        const TnsSettings settings;
        const bool shared = in_.channels == 2 && opt_.intensity_hz > 0;
        if (shared) {
            double sum[1024];
            for (int k = 0; k < 1024; ++k) sum[k] = coef_[0][k] + coef_[1][k];
            for (int w = 0; w < 8; ++w)
                tns_analyse_window(sum, w, h_, t_, settings, &frame_.tns[0].windows[w]);
            frame_.tns[1] = frame_.tns[0];
        }
        for (int ch = 0; ch < in_.channels; ++ch) {
            TnsChannelData &tns = frame_.tns[ch];
            tns.num_windows = 8;
            bool any = false;
            for (int w = 0; w < 8; ++w) {
                if (shared) {
                    tns_filter_window(coef_[ch], w, h_, t_, tns.windows[w]);
                } else {
                    tns_analyse_window(coef_[ch], w, h_, t_, settings, &tns.windows[w]);
                }
                any |= tns.windows[w].n_filt > 0;
            }
            h_.tns_data_present[ch] = any ? 1 : 0;
        }
    }

    // Where the top layer ends: the rate's end, or the frame's own where the
    // bit reservoir makes it longer.
    double top_layer_end() const {
        return std::max<double>(budget_[h_.top_layer].budget_bits, in_.frame_bits);
    }

    // The energies of every band of both channels, in L/R and M/S, that
    // the noise and stereo decisions read.
    void measure_bands() {
        const double(*coef)[1024] = coef_;
        for (int g = 0; g < h_.num_window_groups; ++g)
            for (int sfb = 0; sfb < h_.max_sfb; ++sfb) {
                StereoBand &e = band_[g * h_.max_sfb + sfb];
                for_band(h_, t_, g, sfb, [&](int p) {
                    const double l = coef[0][p], r = in_.channels == 2 ? coef[1][p] : 0.0;
                    e.el += l * l;
                    e.er += r * r;
                    e.em += 0.25 * (l + r) * (l + r);
                    e.es += 0.25 * (l - r) * (l - r);
                    e.cross += l * r;
                    ++e.n;
                });
            }
    }

    // Noise substitution: long windows, flat bands from the frequency the
    // rule sets, decided per channel on the channels themselves, before M/S
    // (so that a noise band of correlated channels is not coded as a sum and
    // a difference, unless the rule keeps such bands coded).
    void choose_noise_bands() {
        if (!opt_.pns || is_short()) return;
        const NoiseRule rule = noise_rule(opt_.rate_kbps);
        int32_t start = h_.max_sfb;
        for (int sfb = 0; sfb < h_.max_sfb; ++sfb)
            if (band_centre_hz(h_, t_, sfb) >= rule.min_hz) {
                start = sfb;
                break;
            }
        if (noise_above_base_layer(opt_.rate_kbps))
            while (start < h_.max_sfb && t_.swb_offset_long[start] < kCbandLen * h_.base_band)
                ++start;
        bool any = false;
        const double *prev = in_.previous_energy;
        for (int sfb = start; sfb < h_.max_sfb; ++sfb) {
            const StereoBand &e = band_[sfb];
            if (e.n < 8) continue;
            const double now = e.el + e.er, before = prev ? prev[sfb] : 0.0;
            const bool steady = rule.steady_db > 0 && now > 0 && before > 0 &&
                                std::fabs(10 * std::log10(now / before)) < rule.steady_db;
            if (!rule.correlated && !steady && in_.channels == 2 && opt_.ms &&
                std::min(e.em, e.es) < 0.3 * std::min(e.el, e.er))
                continue;
            for (int ch = 0; ch < in_.channels; ++ch)
                if (band_flatness(coef_[ch], h_, t_, 0, sfb) >= rule.flatness) {
                    s_.noise_flag[ch][sfb] = 1;
                    s_.scalefactor[ch][sfb] = noise_energy(ch == 0 ? e.el : e.er);
                    any = true;
                }
        }
        if (any) {
            h_.pns_data_present = 1;
            h_.pns_start_sfb = start;
        }
    }

    // Noise shaping: each coded band's scalefactor offset from the masking
    // threshold of its channel (an M/S band's noise reaches both channels, so
    // it takes half the lower of their thresholds; an intensity band the
    // lower). A band whose energy lies under its threshold needs no
    // precision and stays at offset 0.
    void choose_shaping() {
        const double strength = shaping_strength(opt_);
        if (in_.masking == nullptr || !(strength > 0)) return;
        const bool stereo = in_.channels == 2;
        for (int ch = 0; ch < in_.channels; ++ch) {
            double allowed[kMaxBandEntries] = {};
            int32_t lines[kMaxBandEntries] = {};
            for (int g = 0; g < h_.num_window_groups; ++g)
                for (int sfb = 0; sfb < h_.max_sfb; ++sfb) {
                    const int b = g * h_.max_sfb + sfb;
                    if (!coded(ch, b)) continue;
                    int n = 0;
                    const double e = band_energy(tx_[ch], h_, t_, g, sfb, &n);
                    double thr = in_.masking[ch].threshold[g][sfb];
                    if (stereo && (ms_[b] || intensity_[b])) {
                        thr = std::min(in_.masking[0].threshold[g][sfb],
                                       in_.masking[1].threshold[g][sfb]);
                        if (ms_[b]) thr *= 0.5;
                    }
                    lines[b] = n;
                    if (n > 0 && e > thr) allowed[b] = thr / n;
                }
            shaping_offsets(allowed, lines, bands(), strength, kShapingRange, kShapingPayback,
                            shift_[ch]);
        }
    }

    // Stereo decisions for the bands noise substitution left: intensity
    // above its frequency where the channels are in phase and nearly one
    // signal, else M/S where coding the sum and the difference at the same
    // noise in each output channel takes fewer bits than L/R.
    void choose_stereo() {
        const int nb = bands();
        if (in_.channels != 2) return;
        const bool use_intensity = opt_.intensity_hz > 0;
        bool any_ms = false, all_ms = true, any_noise = false;
        for (int g = 0; g < h_.num_window_groups; ++g)
            for (int sfb = 0; sfb < h_.max_sfb; ++sfb) {
                const int b = g * h_.max_sfb + sfb;
                const StereoBand &e = band_[b];
                const bool noise_band = s_.noise_flag[0][b] || s_.noise_flag[1][b];
                any_noise |= noise_band;
                if (!noise_band) {
                    if (use_intensity && band_centre_hz(h_, t_, sfb) >= opt_.intensity_hz &&
                        e.cross > 0 && correlation(e) >= kIntensityCorrelation) {
                        intensity_[b] = 1;
                    } else if (opt_.ms && ms_saves_bits(e, noise_)) {
                        ms_[b] = 1;
                    }
                }
                any_ms |= ms_[b] != 0;
                // A silent band is the same either way: it need not keep
                // the frame from M/S throughout.
                all_ms &= ms_[b] != 0 || e.el + e.er == 0;
            }
        bool any_intensity = false;
        for (int b = 0; b < nb; ++b) any_intensity |= intensity_[b] != 0;
        h_.ms_mask_present =
            any_intensity ? 3 : (any_ms && all_ms && !any_noise ? 2 : (any_ms ? 1 : 0));
    }

    // The noise per coefficient at which the frame's bands, coded in L/R,
    // would take the top layer's bits: the level the stereo decision weighs
    // its choices at.
    double frame_noise() const {
        const int nb = bands();
        auto bits_at = [&](double noise) {
            double bits = 0;
            for (int b = 0; b < nb; ++b) {
                const StereoBand &e = band_[b];
                if (!s_.noise_flag[0][b]) bits += band_bits(e.el, e.n, noise);
                if (!s_.noise_flag[1][b] && !intensity_[b]) bits += band_bits(e.er, e.n, noise);
            }
            return bits;
        };
        const double want = top_layer_end() * kStereoBitsShare;
        double lo = -20, hi = 60;  // log2 of the noise
        for (int it = 0; it < 16; ++it) {
            const double mid = 0.5 * (lo + hi);
            if (bits_at(std::exp2(mid)) > want)
                lo = mid;
            else
                hi = mid;
        }
        return std::exp2(hi);
    }

    // Transmitted spectra per band: L/R, M/S, nothing for a noise band, or
    // for intensity the sum scaled to the left energy with the right
    // channel's position.
    void form_transmitted_spectra() {
        const double(*coef)[1024] = coef_;
        std::memcpy(tx_, coef, sizeof tx_);
        for (int g = 0; g < h_.num_window_groups; ++g)
            for (int sfb = 0; sfb < h_.max_sfb; ++sfb) {
                const int b = g * h_.max_sfb + sfb;
                const StereoBand &e = band_[b];
                if (ms_[b]) {
                    for_band(h_, t_, g, sfb, [&](int p) {
                        tx_[0][p] = (coef[0][p] + coef[1][p]) / 2;
                        tx_[1][p] = (coef[0][p] - coef[1][p]) / 2;
                    });
                } else if (intensity_[b]) {
                    const double k = std::sqrt(e.el / (4 * e.em));
                    for_band(h_, t_, g, sfb, [&](int p) {
                        tx_[0][p] = (coef[0][p] + coef[1][p]) * k;
                        tx_[1][p] = 0;
                    });
                    s_.intensity_mode[b] = 1;
                    s_.scalefactor[1][b] = intensity_position(e.el, e.er, kIntensityLimit);
                }
                for (int ch = 0; ch < in_.channels; ++ch)
                    if (s_.noise_flag[ch][b])
                        for_band(h_, t_, g, sfb, [&](int p) { tx_[ch][p] = 0; });
            }
        if (in_.channels == 2) std::memcpy(s_.ms_used, ms_, sizeof ms_);
        if (h_.ms_mask_present == 2) std::memset(s_.ms_used, 1, sizeof s_.ms_used);
    }

    // The quantisation: the frame-wide SNR offset at which the complete data
    // is estimated to fill the top layer, finer by finer_db; the estimate is
    // low, so the layers still cut the lowest planes.
    void quantise(double finer_db) {
        // The frame's loudest band (mean square per coefficient), over channels,
        // and each band's peak, which bounds its step from below (15 bit-planes
        // at most).
        for (int ch = 0; ch < in_.channels; ++ch)
            for (int g = 0; g < h_.num_window_groups; ++g)
                for (int sfb = 0; sfb < h_.max_sfb; ++sfb) {
                    int n = 0;
                    double e = band_energy(tx_[ch], h_, t_, g, sfb, &n);
                    if (n) loudest_ = std::max(loudest_, e / n);
                }
        for (int ch = 0; ch < in_.channels; ++ch)
            for (int g = 0; g < h_.num_window_groups; ++g)
                for (int sfb = 0; sfb < h_.max_sfb; ++sfb)
                    for_band(h_, t_, g, sfb, [&](int p) {
                        double &pk = peak_[ch][g * h_.max_sfb + sfb];
                        pk = std::max(pk, std::fabs(tx_[ch][p]));
                    });
        // |c|^(3/4), so that each trial step costs one multiply per value.
        for (int ch = 0; ch < in_.channels; ++ch)
            for (int p = 0; p < 1024; ++p) a34_[ch][p] = std::pow(std::fabs(tx_[ch][p]), 0.75);
        double lo = -20.0, hi = 100.0;
        if (offset_ != nullptr && std::isfinite(*offset_)) {
            lo = *offset_;
        } else {
            const double want = top_layer_end();
            for (int it = 0; it < 12; ++it) {
                double mid = 0.5 * (lo + hi);
                if (quantise_at(mid) > want)
                    hi = mid;
                else
                    lo = mid;
            }
        }
        if (offset_ != nullptr) *offset_ = lo;
        quantise_at(lo + finer_db);
    }

    // Values whose lowest lost[ch][p] bit-planes the layers do not carry
    // are rounded to the nearest value without them, so that the decoder's
    // value (the planes it gets, zeros below) is the nearest it can have
    // rather than the value cut short.
    void round_for_layers(const uint8_t (*lost)[1024]) {
        for (int ch = 0; ch < in_.channels; ++ch)
            for (int g = 0; g < h_.num_window_groups; ++g)
                for (int sfb = 0; sfb < h_.max_sfb; ++sfb) {
                    const int b = g * h_.max_sfb + sfb;
                    if (!coded(ch, b)) continue;
                    const double scale = std::exp2(-(s_.scalefactor[ch][b] - 100) * (3.0 / 16.0));
                    for_band(h_, t_, g, sfb, [&](int p) {
                        const int l = lost[ch][p];
                        int32_t &x = frame_.spectrum[ch][p];
                        if (l == 0 || x == 0) return;
                        const int32_t lo = (std::abs(x) >> l) << l;
                        const int32_t hi = std::min(lo + (1 << l), kMaxQuantized);
                        const double want = std::pow(a34_[ch][p] * scale, 4.0 / 3.0);
                        const double dlo = want - std::pow(lo, 4.0 / 3.0);
                        const double dhi = std::pow(hi, 4.0 / 3.0) - want;
                        const int32_t v = dlo <= dhi ? lo : hi;
                        x = tx_[ch][p] < 0 ? -v : v;
                    });
                }
    }

    // Scalefactors and quantised values for a frame-wide SNR offset: the
    // loudest band's quantised rms sits `offset` dB above one step. Returns an
    // estimate of the bits the complete data would take.
    double quantise_at(double offset) {
        double bits = 0;
        const int nb = bands();
        const int32_t frame_sf = perceptual_scalefactor(loudest_, offset, is_short());
        for (int ch = 0; ch < in_.channels; ++ch) {
            int32_t *sf = s_.scalefactor[ch];
            int32_t max_sf = 0;
            for (int b = 0; b < nb; ++b) {
                if (!coded(ch, b)) continue;
                sf[b] = scalefactor_for_peak(peak_[ch][b], frame_sf + shift_[ch][b]);
                max_sf = std::max(max_sf, sf[b]);
            }
            // Scalefactors lie within 63 of the channel's largest (the widest model).
            for (int b = 0; b < nb; ++b)
                if (coded(ch, b)) sf[b] = std::max(sf[b], max_sf - 63);
            bool silent[kMaxBandEntries] = {};
            int32_t max_live = -1;
            for (int g = 0; g < h_.num_window_groups; ++g)
                for (int sfb = 0; sfb < h_.max_sfb; ++sfb) {
                    const int b = g * h_.max_sfb + sfb;
                    if (!coded(ch, b)) continue;
                    bits += quantise_band(ch, g, sfb, &silent[b]);
                    if (!silent[b]) max_live = std::max(max_live, sf[b]);
                }
            if (max_live < 0) continue;
            // A band that quantises to zeros codes nothing at any step: it
            // takes the largest scalefactor of the bands that do, which costs
            // the least to code (a coarser step leaves it zero; a finer one
            // is quantised again).
            for (int g = 0; g < h_.num_window_groups; ++g)
                for (int sfb = 0; sfb < h_.max_sfb; ++sfb) {
                    const int b = g * h_.max_sfb + sfb;
                    if (!coded(ch, b) || !silent[b] || sf[b] == max_live) continue;
                    const bool finer = sf[b] > max_live;
                    sf[b] = max_live;
                    if (finer) bits += quantise_band(ch, g, sfb, &silent[b]);
                }
            // A scalefactor other than the channel's largest costs a few bits.
            for (int b = 0; b < nb; ++b)
                if (coded(ch, b) && sf[b] != max_live) bits += kOffsetBits;
        }
        return bits;
    }

    // Band sfb of group g of channel ch at its scalefactor; returns the
    // estimate of its bits.
    double quantise_band(int ch, int g, int sfb, bool *silent) {
        const int32_t sf = s_.scalefactor[ch][g * h_.max_sfb + sfb];
        int32_t band_planes = 0;
        double sig = 0;
        const double scale = std::exp2(-(sf - 100) * (3.0 / 16.0));
        for_band(h_, t_, g, sfb, [&](int p) {
            double r = std::floor(a34_[ch][p] * scale + kRoundingOffset);
            int32_t x = r > kMaxQuantized ? kMaxQuantized : static_cast<int32_t>(r);
            if (tx_[ch][p] < 0) x = -x;
            frame_.spectrum[ch][p] = x;
            int32_t n = planes_of(x);
            band_planes = std::max(band_planes, n);
            sig += n ? n + 1.0 : 0.0;
        });
        // Each plane above a coefficient's first 1 bit costs about a third of a
        // bit; every plane from there on and the sign about one; the band's
        // side information about eight.
        double zeros = 0;
        for_band(h_, t_, g, sfb,
                 [&](int p) { zeros += band_planes - planes_of(frame_.spectrum[ch][p]); });
        *silent = band_planes == 0;
        return sig + zeros / 3.0 + 8.0;
    }

    // The smallest scalefactor model that holds every symbol channel ch
    // codes (scalefactor offsets, intensity positions, noise energies), with
    // the noise energies first brought within 63 of the largest.
    void choose_scalefactor_model(int ch) {
        const int nb = bands();
        int32_t max_sf = 0;
        for (int b = 0; b < nb; ++b)
            if (coded(ch, b)) max_sf = std::max(max_sf, s_.scalefactor[ch][b]);
        int32_t max_ne = 0;
        for (int b = 0; b < nb; ++b)
            if (s_.noise_flag[ch][b]) max_ne = std::max(max_ne, s_.scalefactor[ch][b]);
        for (int b = 0; b < nb; ++b)
            if (s_.noise_flag[ch][b])
                s_.scalefactor[ch][b] = std::max(s_.scalefactor[ch][b], max_ne - 63);
        // The symbols the channel codes, and the model that codes them in
        // the fewest bits (model 0 codes no scalefactor at all, and a noise
        // energy but for an offset of 0 only at a high cost).
        // The base sub-layers code their bands with base_scf_model, the
        // enhancement layers theirs with enh_scf_model: each is chosen for
        // the symbols of its own layers.
        uint8_t in_base[kMaxBandEntries] = {};
        base_layer_bands(h_, t_, in_base);
        int32_t symbols[kMaxBandEntries];
        int32_t largest[2] = {0, 0};
        bool any_offset[2] = {false, false};
        for (int b = 0; b < nb; ++b) {
            int32_t v;
            const int part = in_base[b] ? 0 : 1;
            if (s_.noise_flag[ch][b]) {
                v = max_ne - s_.scalefactor[ch][b];
            } else if (ch == 1 && intensity_[b]) {
                const int32_t pos = s_.scalefactor[1][b];
                v = pos >= 0 ? 2 * pos : -2 * pos - 1;
                any_offset[part] |= v > 0;
            } else {
                v = max_sf - s_.scalefactor[ch][b];
                any_offset[part] |= v > 0;
            }
            symbols[b] = v;
            largest[part] = std::max(largest[part], v);
        }
        int chosen[2] = {7, 7};
        for (int part = 0; part < 2; ++part) {
            double best = 1e300;
            for (int m = 0; m < 8; ++m) {
                if (scalefactor_model_size[m] <= largest[part] || (m == 0 && any_offset[part]))
                    continue;
                double cost = 0;
                for (int b = 0; b < nb; ++b) {
                    if ((in_base[b] ? 0 : 1) != part || (m == 0 && !s_.noise_flag[ch][b])) continue;
                    const uint16_t *cum = scalefactor_models[m];
                    const int32_t v = symbols[b];
                    const double p = (v == 0 ? 16384.0 : cum[v - 1]) - cum[v];
                    cost += p > 0 ? -std::log2(p / 16384.0) : 1e9;
                }
                if (cost < best) best = cost, chosen[part] = m;
            }
        }
        h_.base_scf_model[ch] = chosen[0];
        h_.enh_scf_model[ch] = chosen[1];
        const int32_t model = std::max(chosen[0], chosen[1]);
        h_.max_sfb_si_len[ch] = std::clamp(
            static_cast<int32_t>(std::ceil(std::log2(scalefactor_model_size[model]))) - 1, 0, 15);
    }

    // The side-information estimates, lowered where the layout would move
    // a layer behind the end of a frame at its rate.
    bool fit_layers() {
        BitWriter w;
        if (bit_writer_open(&w, 1024) != 0) return true;
        FrameHeader hw = h_;
        hw.frame_bits = 0;
        const bool written = write_frame_header(&w, hw, frame_.tns, t_) == 0;
        const int32_t header_bits = static_cast<int32_t>(bits_written(&w));
        bit_writer_close(&w);
        return !written || fit_layers_to_budget(&h_, t_, header_bits);
    }

    // cband_si_type: the planes of the groups' first coding bands and of the rest.
    void pick_cband_si_type(int ch) {
        int32_t need_first = 0, need_later = 0;
        int w0 = 0;
        for (int g = 0; g < h_.num_window_groups; ++g) {
            const int len = h_.window_group_length[g];
            for (int w = 0; w < len; ++w)
                for (int j = 0; j < (is_short() ? 128 : 1024); ++j) {
                    int idx = is_short() ? ((j >> 2) * len + w) * 4 + (j & 3) : j;
                    int32_t pl = planes_of(frame_.spectrum[ch][(w0 + w) * 128 + j]);
                    // Coding bands 0 and 1 may open a group (a layer of 64 coefficients).
                    if (idx < 64) need_first = std::max(need_first, pl);
                    if (idx >= 32) need_later = std::max(need_later, pl);
                }
            w0 += len;
        }
        h_.cband_si_type[ch] = choose_cband_si_type(need_first, need_later);
    }

    const FrameSignal &in_;
    const EncoderOptions &opt_;
    FrameContent &frame_;
    FrameHeader &h_;
    SideInfo &s_;
    BandTables t_;
    double coef_[2][1024] = {};  // the input, or its prediction errors where TNS filters
    uint8_t ms_[kMaxBandEntries] = {};
    uint8_t intensity_[kMaxBandEntries] = {};
    double tx_[2][1024];
    double loudest_ = 0;
    double peak_[2][kMaxBandEntries] = {};
    int32_t shift_[2][kMaxBandEntries] = {};  // noise shaping offsets
    const int32_t band_limit_;                // max_sfb at most this
    double *const offset_;                    // the search's offset (in, when finite, and out)
    double a34_[2][1024];
    StereoBand band_[kMaxBandEntries] = {};
    double noise_ = 0;
    LayerInfo budget_[kLayerRecords];
};

}  // namespace

void analyse_frame(const FrameSignal &in, const EncoderOptions &opt, FrameContent *frame,
                   double finer_db, const uint8_t (*lost)[1024], double *offset_db) {
    const bool searched = offset_db == nullptr || !std::isfinite(*offset_db);
    // Where even the smallest side-information estimates leave a layer
    // behind the end of a frame at its rate (the base band of a wide frame
    // outgrows the base layer), the frame codes a band less.
    int32_t limit = kMaxBandEntries;
    for (int attempt = 0; attempt < 4; ++attempt) {
        *frame = FrameContent{};
        frame->choose_cband_si = true;
        auto analysis = std::make_unique<FrameAnalysis>(in, opt, frame, limit, offset_db);
        if (analysis->run(finer_db, lost) || frame->header.max_sfb <= 1) return;
        limit = frame->header.max_sfb - 1;
        if (searched && offset_db != nullptr) *offset_db = NAN;  // search the narrower frame
    }
}

}  // namespace kqbsac::writer
