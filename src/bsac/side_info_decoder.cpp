// SPDX-License-Identifier: BSD-2-Clause
// Side information of a layer: cband_si of the new coding bands, then for
// the new scalefactor bands the stereo symbols, noise flags and per channel
// the scalefactor, intensity position or noise energy. Every symbol comes
// from a fixed cumulative model; each call returns the summed bit costs.
#include "bsac/side_info_decoder.h"

#include "bsac/arith_decoder.h"
#include "tables/band_tables.h"
#include "tables/bsac_models.h"

namespace kqbsac {

namespace {

constexpr int32_t kCbandsPerGroup = 32;
constexpr int32_t kWindowGroups = 8;

// The end of band indices g x max_sfb + sfb that stay inside the 136
// entries of the band arrays; the header limits make this sfb_end itself.
int32_t bounded_sfb_end(const FrameHeader &h, const LayerRange &range, int32_t g) {
    const int32_t room = kMaxBandEntries - g * h.max_sfb;
    return range.sfb_end < room ? range.sfb_end : room;
}

// The scalefactor model of index M (3-bit header field).
const uint16_t *scf_model(int32_t m) { return scalefactor_models[m & 7]; }

struct SymbolReader {
    BitReader &r;
    ArithDecoder &d;
    int32_t bits = 0;

    int32_t operator()(const uint16_t *model) {
        int32_t s;
        bits += arith_decode_symbol(model, &s, r, d);
        return s;
    }
};

// Scalefactor of channel ch: max_scalefactor less the coded difference;
// model 0 codes nothing.
void scalefactor(SymbolReader &in, SideInfo *side, const FrameHeader &h, int32_t m, int ch,
                 int32_t b) {
    const int32_t v = m == 0 ? 0 : in(scf_model(m));
    side->scalefactor[ch][b] = h.max_scalefactor[ch] - v;
}

// Intensity position of channel 1: symbols 0, 1, 2, 3, 4 give positions
// 0, -1, 1, -2, 2; model 0 codes nothing and gives 0.
void intensity_position(SymbolReader &in, SideInfo *side, int32_t m, int32_t b) {
    const int32_t v = m == 0 ? 0 : in(scf_model(m));
    side->scalefactor[1][b] = (v & 1) ? -((v + 1) >> 1) : (v >> 1);
}

// The band's M/S flag or stereo_info symbol (ms_mask_present 1 or 3).
void stereo_symbol(SymbolReader &in, SideInfo *side, const FrameHeader &h, int32_t b) {
    if (h.ms_mask_present == 1) {
        if (in(ms_used_model) == 1) side->ms_used[b] = 1;
    } else if (h.ms_mask_present == 3) {
        switch (in(stereo_info_model)) {
            case 1:
                side->ms_used[b] = 1;
                break;
            case 2:
                side->intensity_mode[b] = 1;
                break;
            case 3:
                side->intensity_mode[b] = 2;
                break;
            default:
                break;
        }
    }
}

}  // namespace

int32_t decode_cband_si(BitReader &r, ArithDecoder &d, SideInfo *side, const FrameHeader &h,
                        const LayerRange &range, int32_t g) {
    if (g < 0 || g >= kWindowGroups) return 0;
    SymbolReader in{r, d};
    const int32_t end = range.cband_end < kCbandsPerGroup ? range.cband_end : kCbandsPerGroup;
    const int nch = h.channels == 2 ? 2 : 1;
    for (int ch = 0; ch < nch; ++ch) {
        const CbandSiType &type = cband_si_type_table[h.cband_si_type[ch] & 31];
        // A group's first coding bands use their own model and limit.
        const bool first = range.cband_start == 0;
        const uint16_t *model = cband_si_models[first ? kFirstCbandSiModel : type.later_model];
        const int32_t largest = first ? type.first_max : type.later_max;
        for (int32_t cb = range.cband_start; cb < end; ++cb) {
            int32_t v = in(model);
            if (v > largest) v = largest;
            side->cband_info[ch][g][cb] = static_cast<uint16_t>((v << 8) | msb_plane(v));
        }
    }
    return in.bits;
}

int32_t decode_side_info(BitReader &r, ArithDecoder &d, SideInfo *side, const FrameHeader &h,
                         const LayerRange &range, const int32_t model[2], int32_t g) {
    if (g < 0 || g >= kWindowGroups) return 0;
    SymbolReader in{r, d};
    const int32_t end = bounded_sfb_end(h, range, g);
    const int32_t base = g * h.max_sfb;
    if (h.channels != 2) {
        for (int32_t sfb = range.sfb_start; sfb < end; ++sfb)
            scalefactor(in, side, h, model[0], 0, base + sfb);
        return in.bits;
    }
    // All stereo symbols and channel 0 values come before channel 1's.
    for (int32_t sfb = range.sfb_start; sfb < end; ++sfb) {
        const int32_t b = base + sfb;
        if (!side->stereo_info_coded[b]) {
            stereo_symbol(in, side, h, b);
            side->stereo_info_coded[b] = 1;
        }
        scalefactor(in, side, h, model[0], 0, b);
    }
    for (int32_t sfb = range.sfb_start; sfb < end; ++sfb) {
        const int32_t b = base + sfb;
        if (side->intensity_mode[b])
            intensity_position(in, side, model[1], b);
        else
            scalefactor(in, side, h, model[1], 1, b);
    }
    return in.bits;
}

int32_t decode_side_info_pns(BitReader &r, ArithDecoder &d, SideInfo *side, const FrameHeader &h,
                             const LayerRange &range, const int32_t model[2],
                             int32_t first_noise_band[2], int32_t g) {
    if (g < 0 || g >= kWindowGroups) return 0;
    SymbolReader in{r, d};
    const int32_t end = bounded_sfb_end(h, range, g);
    const int32_t base = g * h.max_sfb;
    const int nch = h.channels == 2 ? 2 : 1;
    for (int ch = 0; ch < nch; ++ch) {
        for (int32_t sfb = range.sfb_start; sfb < end; ++sfb) {
            const int32_t b = base + sfb;
            const bool noise_band = sfb >= h.pns_start_sfb;
            if (nch == 1) {
                if (noise_band) side->noise_flag[0][b] = in(noise_flag_model);
            } else if (!side->stereo_info_coded[b]) {
                // With all bands M/S coded no stereo or noise symbol is sent.
                if (h.ms_mask_present != 2) {
                    stereo_symbol(in, side, h, b);
                    if (noise_band) {
                        side->noise_flag[0][b] = in(noise_flag_model);
                        side->noise_flag[1][b] = in(noise_flag_model);
                        if (h.ms_mask_present == 3 && side->intensity_mode[b] == 2 &&
                            side->noise_flag[0][b] && side->noise_flag[1][b])
                            side->noise_mode[b] = in(noise_mode_model);
                    }
                }
                side->stereo_info_coded[b] = 1;
            }

            if (side->noise_flag[ch][b]) {
                // The channel's first noise band carries the energy base;
                // every noise band codes its difference, even with model 0.
                if (first_noise_band[ch]) {
                    side->noise_energy_base[ch] = in(noise_energy_base_model);
                    first_noise_band[ch] = 0;
                }
                side->scalefactor[ch][b] = side->noise_energy_base[ch] - in(scf_model(model[ch]));
            } else if (ch == 1 && side->intensity_mode[b]) {
                intensity_position(in, side, model[1], b);
            } else {
                scalefactor(in, side, h, model[ch], ch, b);
            }
        }
    }
    return in.bits;
}

}  // namespace kqbsac
