// SPDX-License-Identifier: BSD-2-Clause
// The decoding sequence of one frame. This is the one place that knows the
// order of the stages: header, layered decoding up to the target layer,
// inverse quantisation, M/S, noise substitution, intensity, TNS, and the
// synthesis of each channel. A frame that fails in the header or in the
// layered decoding produces no PCM and leaves the overlap chain untouched.
#include "frame/decode_frame.h"

#include "bsac/layered_decoder.h"
#include "filterbank/synthesis.h"
#include "frame/frame_header_parser.h"
#include "frame/tns_filter.h"
#include "spectral/dequantize.h"
#include "spectral/noise_substitution.h"
#include "spectral/stereo.h"

namespace kqbsac {

Status decode_frame(DecoderState *s, BitReader &r) {
    FrameHeader &h = s->header;
    const Status header = parse_frame_header(&h, &s->side, s->tns, s->bands, r);
    if (header != Status::kOk) return header;

    // Decode the layers up to the configured rate, never above top_layer
    // (the layered decoder clamps).
    const int32_t target = s->target_rate != 0 ? s->target_rate : h.top_layer + kBaseLayerKbps;
    const Status layered = decode_bsac_layers(s->kernels.bsac, target, &h, &s->side, &s->bsac,
                                              s->bands, s->spectrum, r);
    if (layered != Status::kOk) return layered;

    const int32_t channels = frame_channels(h);
    for (int32_t ch = 0; ch < channels; ++ch)
        dequantize_channel(s->kernels.dequantize, h, s->side.scalefactor[ch], s->spectrum[ch],
                           s->side.intensity_mode, s->bands, ch);
    if (channels == 2 && s->side.ms_mode != 0) apply_ms_stereo(h, s->spectrum, s->side, s->bands);
    if (h.pns_data_present) apply_noise_substitution(h, s->spectrum, s->side, s->bands);
    if (channels == 2 && h.intensity_present)
        apply_intensity_stereo(h, s->spectrum, s->side, s->bands);
    for (int32_t ch = 0; ch < channels; ++ch)
        if (h.tns_data_present[ch])
            apply_tns(h.window_sequence, h.max_sfb, s->spectrum[ch], s->tns[ch], s->bands);

    for (int32_t ch = 0; ch < channels; ++ch)
        synthesize_channel(s->kernels.synthesis, s->spectrum[ch], s->pcm[ch], s->overlap[ch],
                           h.window_sequence, h.window_shape, h.prev_window_shape);
    h.prev_window_shape = h.window_shape;
    return Status::kOk;
}

}  // namespace kqbsac
