// SPDX-License-Identifier: BSD-2-Clause
// The PCM encoder: 16-bit PCM in, ER BSAC frames and their
// AudioSpecificConfig out, at a rate of 16 to 64 kbit/s per channel.
//
// Per frame: block switching, the forward MDCT, the perceptual scalefactor
// rule, the stereo decisions (M/S per band, optional intensity above a
// frequency) and optional noise substitution of noise-like high bands, the
// quantiser, the BSAC choices (bandwidth, base band, cband_si_type and
// scalefactor models per channel) and then the layered frame writer at the
// rate's frame length. The quantisation is finer than any layer can carry,
// so the layers cut the bit-planes where the rate ends; the stream encoder
// then rounds the values cut to what the layers keep of them (analyse_frame's
// `lost`) and writes the frame again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writer/block_switching.h"
#include "writer/frame_writer.h"
#include "writer/psychoacoustic_model.h"
#include "writer/wav_io.h"

namespace kqbsac::writer {

// The rate per channel from which noise substitution of the noise-like
// bands is worth it (graded with a PEAQ meter: better from here up, worse
// below); bsacenc turns it on from here unless told.
inline constexpr int32_t kNoiseSubstitutionKbps = 48;

// The frequency from which intensity stereo codes the bands whose channels
// are nearly one signal (a correlation of 0.95 or more): graded higher
// with a PEAQ meter from 32 to 64 kbit/s per channel on both item sets
// (below, the coded bandwidth ends under it); bsacenc uses it unless told.
inline constexpr int32_t kIntensityHz = 7000;

// Which bands noise substitution takes at a rate per channel: in each
// channel, those whose centre lies at min_hz or above and whose spectral
// flatness (geometric over arithmetic mean of the squares) reaches
// `flatness` (white noise gives about 0.28, a tone's band far less); with
// `correlated` false, not the bands of a stereo frame whose sum or
// difference is much weaker than either channel (M/S codes them), unless
// they hold steady from the previous frame.
struct NoiseRule {
    double min_hz;
    double flatness;
    bool correlated;
    // With `correlated` false: such a band is taken all the same when its
    // energy lies within this many dB of the previous frame's (0: never).
    double steady_db;
};
NoiseRule noise_rule(int32_t rate_kbps);

struct EncoderOptions {
    int32_t rate_kbps = 48;    // per channel; top_layer = rate - 16
    bool sba = false;          // sba_mode 1: one codeword per segment
    bool ms = true;            // per-band M/S decision (stereo)
    int32_t intensity_hz = 0;  // intensity stereo from this frequency up; 0: off
    bool pns = false;          // noise substitution of noise-like bands
    ShortWindows short_windows = ShortWindows::kAuto;
    // Noise shaping: how far the quantiser steps follow the masking threshold
    // of the psychoacoustic model, 0 (one step per channel) to 1; below 0 the
    // rate's own choice.
    double shaping = -1;
    int32_t bandwidth_hz = 0;  // coded bandwidth; 0: the rate's own choice
    // Temporal noise shaping of short windows. Off by default: it lowers the
    // noise before noise bursts by 1-2 dB but grades no higher
    // (bench/perceptual_quality.py), its filters' side information costing
    // what the shaping wins.
    bool tns = false;
    bool reservoir = true;  // frame lengths vary around the rate's (see stream_encoder.h)
};

struct EncodedStream {
    int32_t sampling_rate = 0;
    int32_t channels = 0;
    std::vector<uint8_t> asc;                  // AudioSpecificConfig
    std::vector<std::vector<uint8_t>> frames;  // one per 1024 samples, plus one for the delay
    int32_t short_frames = 0;                  // frames with eight short windows
    int32_t complete_frames = 0;               // frames whose data all fit (top layer not filled)
    int32_t spilled_frames = 0;                // frames with symbols past where the decoder reads
};

// Encodes the samples at once (through the frame-by-frame encoder of
// stream_encoder.h). The decoded stream is delayed by 1024 samples (the
// first frame's output is the lead-in). Returns 0, or -1 with *error.
int encode_pcm(const WavData &pcm, const EncoderOptions &opt, EncodedStream *out,
               std::string *error);

// One frame's MDCT coefficients (window order) and the block switching's
// choices for it.
struct FrameSignal {
    const double (*coef)[1024];
    int32_t channels;
    int32_t sampling_rate;
    int32_t window_sequence;
    int32_t window_shape;
    int32_t grouping;  // scale_factor_grouping of short windows
    // The psychoacoustic model's masking of each channel, or null for none
    // (the steps are then not shaped).
    const BandMasking *masking = nullptr;
    // The frame's own length where the bit reservoir moves it from the
    // rate's: top_layer (-1: the rate's) and the length in bits when beyond
    // the top layer's end (0: none).
    int32_t top_layer = -1;
    int32_t frame_bits = 0;
    // The previous frame's energy per long-window band, both channels
    // summed (long_band_energies), or null after a short-window frame and
    // at the start: noise substitution takes the correlated bands that hold
    // steady where the rate says so.
    const double *previous_energy = nullptr;
};

// Energy per long-window band of a long-window frame, the channels summed:
// t.num_swb_long entries.
void long_band_energies(const double (*coef)[1024], int32_t channels, const BandTables &t,
                        double *out);

// The audio bandwidth coded at a rate of rate_kbps per channel (before the
// Nyquist rate bounds it).
double coded_bandwidth_hz(int32_t rate_kbps);

// The noise shaping strength the options ask for (0: one step per channel).
double shaping_strength(const EncoderOptions &opt);

// The BSAC content of one frame: exposed so that tests can look at the
// encoder's decisions. finer_db quantises that much finer than the
// estimate of a full top layer asks for; lost, when given, holds per
// channel and coefficient (window order) the low bit-planes that the layers
// do not carry, and each such value is rounded to the nearest value whose
// planes cut are zero. offset_db, when given, receives the frame-wide
// offset the search for a full top layer found; given finite, it is used
// instead of searching again (for another analysis of the same frame).
void analyse_frame(const FrameSignal &in, const EncoderOptions &opt, FrameContent *frame,
                   double finer_db = 0.0, const uint8_t (*lost)[1024] = nullptr,
                   double *offset_db = nullptr);

}  // namespace kqbsac::writer
