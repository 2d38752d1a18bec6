// SPDX-License-Identifier: BSD-2-Clause
// The syntax of a layer's side information, written once for both
// directions: the cband_si of the group's new coding bands, and for its new
// scalefactor bands the stereo symbols, the noise flags and per channel the
// scalefactor, intensity position or noise energy, in the order in which
// the frame carries them, with what each symbol leaves in SideInfo.
//
// A symbol coder `Coder` moves the symbols: `c.symbol(site, model, &bits)`
// returns the value of the symbol at `site` coded with `model` and adds its
// bit cost to bits. The decoder's coder reads the value from the stream;
// the stream writer's coder picks it from what it is asked to write and
// codes it. Every function returns the bits its symbols cost.
#pragma once

#include <cassert>
#include <cstdint>

#include "bsac/layer_layout.h"
#include "common/frame_geometry.h"
#include "common/frame_header.h"
#include "common/inline.h"
#include "common/side_info.h"
#include "tables/bsac_models.h"

namespace kqbsac {

// What a side-information symbol stands for.
enum class SideSymbol {
    kCbandSi,            // cband_si of coding band `index`
    kScalefactor,        // max_scalefactor minus the scalefactor of band `index`
    kIntensityPosition,  // 0, 1, 2, 3, 4 for positions 0, -1, 1, -2, 2 of band `index`
    kMsUsed,             // the band's M/S flag (ms_mask_present 1)
    kStereoInfo,         // 0 none, 1 M/S, 2 and 3 intensity in and out of phase (ms_mask_present 3)
    kNoiseFlag,
    kNoiseMode,
    kNoiseEnergyBase,  // the channel's energy base, at its first noise band
    kNoiseEnergy,      // the energy base minus the band's noise energy
};

struct SymbolSite {
    SideSymbol what;
    int32_t ch;
    int32_t g;
    int32_t index;        // band entry g x max_sfb + sfb, or the coding band for cband_si
    int32_t largest = 0;  // cband_si: the largest value the decoder keeps
};

// A cumulative model and its number of symbols.
struct SymbolModel {
    const uint16_t *cum;
    int32_t size;
};

namespace side_syntax {

// The end of band indices g x max_sfb + sfb that stay inside the band
// arrays; the header limits make this sfb_end itself.
KQ_ALWAYS_INLINE int32_t bounded_sfb_end(const FrameHeader &h, const LayerRange &range, int32_t g) {
    const int32_t room = kMaxBandEntries - g * h.max_sfb;
    return range.sfb_end < room ? range.sfb_end : room;
}

// The scalefactor model of index m (3-bit header field).
KQ_ALWAYS_INLINE SymbolModel scf_model(int32_t m) {
    return SymbolModel{scalefactor_models[m & 7], scalefactor_model_size[m & 7]};
}

// Scalefactor of channel ch: max_scalefactor less the coded difference;
// model 0 codes nothing. Eight parameters: an always-inlined step of the
// band loops below, which pass their coder, running bit count and the
// symbol's site as they stand.
template <class Coder>
KQ_ALWAYS_INLINE void scalefactor(Coder &c, int32_t &bits, SideInfo *side, const FrameHeader &h,
                                  int32_t m, int ch, int32_t g, int32_t b) {
    const int32_t v =
        m == 0 ? 0 : c.symbol(SymbolSite{SideSymbol::kScalefactor, ch, g, b}, scf_model(m), &bits);
    side->scalefactor[ch][b] = h.max_scalefactor[ch] - v;
}

// Intensity position of channel 1; model 0 codes nothing and gives 0.
template <class Coder>
KQ_ALWAYS_INLINE void intensity_position(Coder &c, int32_t &bits, SideInfo *side, int32_t m,
                                         int32_t g, int32_t b) {
    const int32_t v =
        m == 0 ? 0
               : c.symbol(SymbolSite{SideSymbol::kIntensityPosition, 1, g, b}, scf_model(m), &bits);
    side->scalefactor[1][b] = (v & 1) ? -((v + 1) >> 1) : (v >> 1);
}

// The band's M/S flag or stereo_info symbol (ms_mask_present 1 or 3).
template <class Coder>
KQ_ALWAYS_INLINE void stereo_symbol(Coder &c, int32_t &bits, SideInfo *side, const FrameHeader &h,
                                    int32_t g, int32_t b) {
    if (h.ms_mask_present == 1) {
        if (c.symbol(SymbolSite{SideSymbol::kMsUsed, 0, g, b}, SymbolModel{ms_used_model, 2},
                     &bits) == 1)
            side->ms_used[b] = 1;
    } else if (h.ms_mask_present == 3) {
        switch (c.symbol(SymbolSite{SideSymbol::kStereoInfo, 0, g, b},
                         SymbolModel{stereo_info_model, 4}, &bits)) {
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

template <class Coder>
KQ_ALWAYS_INLINE int32_t noise_flag(Coder &c, int32_t &bits, int ch, int32_t g, int32_t b) {
    return c.symbol(SymbolSite{SideSymbol::kNoiseFlag, ch, g, b}, SymbolModel{noise_flag_model, 2},
                    &bits);
}

}  // namespace side_syntax

// cband_si of coding bands [range.cband_start, range.cband_end) of group g,
// channel 0 then channel 1, into side->cband_info.
template <class Coder>
int32_t code_cband_si(Coder &c, SideInfo *side, const FrameHeader &h, const LayerRange &range,
                      int32_t g) {
    assert(g >= 0 && g < kMaxWindowGroups);
    int32_t bits = 0;
    const int32_t end = range.cband_end < kCbandsPerGroup ? range.cband_end : kCbandsPerGroup;
    const int nch = frame_channels(h);
    for (int ch = 0; ch < nch; ++ch) {
        const CbandSiType &type = cband_si_type_table[h.cband_si_type[ch] & 31];
        // A group's first coding bands use their own model and limit.
        const bool first = range.cband_start == 0;
        const int32_t m = first ? kFirstCbandSiModel : type.later_model;
        const SymbolModel model{cband_si_models[m], cband_si_model_size[m]};
        const int32_t largest = first ? type.first_max : type.later_max;
        for (int32_t cb = range.cband_start; cb < end; ++cb) {
            int32_t v =
                c.symbol(SymbolSite{SideSymbol::kCbandSi, ch, g, cb, largest}, model, &bits);
            if (v > largest) v = largest;
            side->cband_info[ch][g][cb] = static_cast<uint16_t>((v << 8) | msb_plane(v));
        }
    }
    return bits;
}

// Bands [range.sfb_start, range.sfb_end) of group g, frames without PNS.
// model[ch] is the scalefactor model index of each channel.
template <class Coder>
int32_t code_side_info(Coder &c, SideInfo *side, const FrameHeader &h, const LayerRange &range,
                       const int32_t model[kMaxChannels], int32_t g) {
    using namespace side_syntax;
    assert(g >= 0 && g < kMaxWindowGroups);
    int32_t bits = 0;
    const int32_t end = bounded_sfb_end(h, range, g);
    const int32_t base = g * h.max_sfb;
    if (frame_channels(h) != 2) {
        for (int32_t sfb = range.sfb_start; sfb < end; ++sfb)
            scalefactor(c, bits, side, h, model[0], 0, g, base + sfb);
        return bits;
    }
    // All stereo symbols and channel 0 values come before channel 1's.
    for (int32_t sfb = range.sfb_start; sfb < end; ++sfb) {
        const int32_t b = base + sfb;
        if (!side->stereo_info_coded[b]) {
            stereo_symbol(c, bits, side, h, g, b);
            side->stereo_info_coded[b] = 1;
        }
        scalefactor(c, bits, side, h, model[0], 0, g, b);
    }
    for (int32_t sfb = range.sfb_start; sfb < end; ++sfb) {
        const int32_t b = base + sfb;
        if (side->intensity_mode[b])
            intensity_position(c, bits, side, model[1], g, b);
        else
            scalefactor(c, bits, side, h, model[1], 1, g, b);
    }
    return bits;
}

// The same for frames with pns_data_present. first_noise_band[ch] (in/out)
// is 1 until the channel's first noise band has been met in this frame;
// side->noise_energy_base[ch] (in/out) is the channel's energy base.
// Seven parameters: code_side_info's six and the frame's noise-band state,
// which the layer engine keeps across layers.
template <class Coder>
int32_t code_side_info_pns(Coder &c, SideInfo *side, const FrameHeader &h, const LayerRange &range,
                           const int32_t model[kMaxChannels],
                           int32_t first_noise_band[kMaxChannels], int32_t g) {
    using namespace side_syntax;
    assert(g >= 0 && g < kMaxWindowGroups);
    int32_t bits = 0;
    const int32_t end = bounded_sfb_end(h, range, g);
    const int32_t base = g * h.max_sfb;
    const int nch = frame_channels(h);
    for (int ch = 0; ch < nch; ++ch) {
        for (int32_t sfb = range.sfb_start; sfb < end; ++sfb) {
            const int32_t b = base + sfb;
            const bool noise_band = sfb >= h.pns_start_sfb;
            if (nch == 1) {
                if (noise_band) side->noise_flag[0][b] = noise_flag(c, bits, 0, g, b);
            } else if (!side->stereo_info_coded[b]) {
                // With all bands M/S coded no stereo or noise symbol is sent.
                if (h.ms_mask_present != 2) {
                    stereo_symbol(c, bits, side, h, g, b);
                    if (noise_band) {
                        side->noise_flag[0][b] = noise_flag(c, bits, 0, g, b);
                        side->noise_flag[1][b] = noise_flag(c, bits, 1, g, b);
                        if (h.ms_mask_present == 3 && side->intensity_mode[b] == 2 &&
                            side->noise_flag[0][b] && side->noise_flag[1][b])
                            side->noise_mode[b] =
                                c.symbol(SymbolSite{SideSymbol::kNoiseMode, 0, g, b},
                                         SymbolModel{noise_mode_model, 4}, &bits);
                    }
                }
                side->stereo_info_coded[b] = 1;
            }

            if (side->noise_flag[ch][b]) {
                // The channel's first noise band carries the energy base;
                // every noise band codes its difference, even with model 0.
                if (first_noise_band[ch]) {
                    side->noise_energy_base[ch] = c.symbol(
                        SymbolSite{SideSymbol::kNoiseEnergyBase, ch, g, b},
                        SymbolModel{noise_energy_base_model, kNoiseEnergyBaseSymbols}, &bits);
                    first_noise_band[ch] = 0;
                }
                side->scalefactor[ch][b] = side->noise_energy_base[ch] -
                                           c.symbol(SymbolSite{SideSymbol::kNoiseEnergy, ch, g, b},
                                                    scf_model(model[ch]), &bits);
            } else if (ch == 1 && side->intensity_mode[b]) {
                intensity_position(c, bits, side, model[1], g, b);
            } else {
                scalefactor(c, bits, side, h, model[ch], ch, g, b);
            }
        }
    }
    return bits;
}

}  // namespace kqbsac
