// SPDX-License-Identifier: BSD-2-Clause
// AudioSpecificConfig, GASpecificConfig and program_config_element parsing
// into the 516-byte StreamConfig record. The parsers run to their end over
// a reader that yields zeros past the data, and check values afterwards.
#include "config/stream_config.h"

#include <cstring>

#include "tables/band_tables.h"

namespace kqbsac {

namespace {

// samplingFrequencyIndex to Hz: the rate table, then 12 to 14 reserved (0);
// 15 is escaped.
struct FrequencyTable {
    // A 4-bit index reaches each of the 16 entries, so read_frequency needs no bounds check.
    int32_t hz[16];
};
constexpr FrequencyTable make_frequency_table() {
    FrequencyTable t{};
    // Entries 12 to 15 keep the zeros of the initialiser; a reserved index thus reads as 0 Hz,
    // which parse_audio_specific_config refuses for the core rate.
    for (int i = 0; i < 12; ++i) t.hz[i] = kSampleRates[i];
    return t;
}
constexpr FrequencyTable kSamplingFrequency = make_frequency_table();

// First audioObjectType values the parser accepts: AAC LC, SBR, ER AAC LC, ER BSAC.
constexpr bool kAcceptedObjectType[32] = {
    false, false, true,  false, false, true,  false, false,  // 0-7
    false, false, false, false, false, false, false, false,  // 8-15
    false, true,  false, false, false, false, true,  false,  // 16-23
    false, false, false, false, false, false, false, false,  // 24-31
};

// Decides whether parse_ga_specific_config runs. It is asked about the inner type after an SBR
// prefix, so it covers types that kAcceptedObjectType refuses as a first type.
bool has_ga_specific_config(int32_t aot) {
    switch (aot) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 6:
        case 7:
        case 17:
        case 19:
        case 20:
        case 21:
        case 22:
        case 23:
            return true;
        default:
            return false;
    }
}

// The types followed by a 2-bit epConfig: 17 and 19 to 27. Type 18 is left out.
bool has_ep_config(int32_t aot) { return aot == 17 || (aot >= 19 && aot <= 27); }

// Reads a sampling frequency index's frequency: 24 explicit bits for 15.
int32_t read_frequency(ConfigBitReader *r, int32_t index) {
    // The escape takes 24 more bits from the reader, so the position after this call depends on
    // the index. The largest value, 16777215, can still be doubled inside an int32_t.
    if (index == 15) return static_cast<int32_t>(config_read_bits(r, 24));
    return kSamplingFrequency.hz[index];
}

// Reads count pairs of (is_cpe, tag_select) and returns the channels they add.
int read_channel_elements(ConfigBitReader *r, int count, uint8_t *is_cpe, uint8_t *tag) {
    // Each entry takes 5 bits, and a pair element counts as two channels: is_cpe values 1, 0, 1
    // give 2 + 1 + 2 = 5. The caller must keep count within both arrays.
    int channels = 0;
    for (int i = 0; i < count; ++i) {
        is_cpe[i] = static_cast<uint8_t>(config_read_bits(r, 1));
        tag[i] = static_cast<uint8_t>(config_read_bits(r, 4));
        channels += (is_cpe[i] & 1) ? 2 : 1;
    }
    return channels;
}

}  // namespace

Status parse_program_config_element(ConfigBitReader *r, ProgramConfig *pce) {
    // Fields whose present bit is 0 are not written below, so this clearing is what gives them the
    // value 0.
    std::memset(pce, 0, sizeof *pce);
    // Every field goes through this helper in its own statement, because the order of the
    // statements is the bit order of the element. The cast loses nothing, as no call asks for more
    // than 8 bits.
    auto rd = [r](int n) { return static_cast<uint8_t>(config_read_bits(r, n)); };
    pce->element_instance_tag = rd(4);
    pce->object_type = static_cast<uint8_t>(rd(2) + 1);
    pce->sampling_frequency_index = rd(4);
    pce->num_front_channel_elements = rd(4);
    pce->num_side_channel_elements = rd(4);
    pce->num_back_channel_elements = rd(4);
    pce->num_lfe_channel_elements = rd(2);
    pce->num_assoc_data_elements = rd(3);
    pce->num_valid_cc_elements = rd(4);
    pce->mono_mixdown_present = rd(1);
    if (pce->mono_mixdown_present) pce->mono_mixdown_element_number = rd(4);
    pce->stereo_mixdown_present = rd(1);
    if (pce->stereo_mixdown_present) pce->stereo_mixdown_element_number = rd(4);
    pce->matrix_mixdown_idx_present = rd(1);
    if (pce->matrix_mixdown_idx_present) {
        pce->matrix_mixdown_idx = rd(2);
        pce->pseudo_surround_enable = rd(1);
    }
    // The counts are 4, 2 and 3 bits wide, so they fit the arrays (15, 3, 7).
    int channels = 0;
    channels += read_channel_elements(r, pce->num_front_channel_elements, pce->front_element_is_cpe,
                                      pce->front_element_tag_select);
    channels += read_channel_elements(r, pce->num_side_channel_elements, pce->side_element_is_cpe,
                                      pce->side_element_tag_select);
    channels += read_channel_elements(r, pce->num_back_channel_elements, pce->back_element_is_cpe,
                                      pce->back_element_tag_select);
    // An LFE element has no is_cpe bit: 4 bits of tag and always one channel.
    for (int i = 0; i < pce->num_lfe_channel_elements; ++i) {
        pce->lfe_element_tag_select[i] = rd(4);
        ++channels;
    }
    // Data and coupling elements are read to keep the bit position right, but add nothing to
    // channels.
    for (int i = 0; i < pce->num_assoc_data_elements; ++i)
        pce->assoc_data_element_tag_select[i] = rd(4);
    for (int i = 0; i < pce->num_valid_cc_elements; ++i) {
        pce->cc_element_is_ind_sw[i] = rd(1);
        pce->valid_cc_element_tag_select[i] = rd(4);
    }
    // Alignment counts from the first byte of the AudioSpecificConfig.
    config_byte_align(r);
    pce->comment_field_bytes = rd(8);
    // The length is at most 255, so the terminating 0 lands at index 255 at the latest, the last
    // byte of the array.
    for (int i = 0; i < pce->comment_field_bytes; ++i) pce->comment_field_data[i] = rd(8);
    pce->comment_field_data[pce->comment_field_bytes] = 0;
    // At most 3 x 15 x 2 + 3 = 93 channels, so the byte cannot overflow.
    pce->channel_count = static_cast<uint8_t>(channels);
    // The limit is tested only after the whole element was read and channel_count stored, so a
    // refused element still leaves its count in the record.
    return channels > 64 ? Status::kUnsupported : Status::kOk;
}

Status parse_ga_specific_config(ConfigBitReader *r, int32_t channel_configuration,
                                int32_t audio_object_type, GaSpecificConfig *ga) {
    // Fields the stream does not carry are left untouched here, so the caller has to pass a
    // cleared record.
    ga->frameLengthFlag = static_cast<int32_t>(config_read_bits(r, 1));
    if (ga->frameLengthFlag == 1) return Status::kUnsupported;  // no 960-sample frames
    ga->dependsOnCoreCoder = static_cast<int32_t>(config_read_bits(r, 1));
    if (ga->dependsOnCoreCoder) ga->coreCoderDelay = static_cast<int32_t>(config_read_bits(r, 14));
    ga->extensionFlag = static_cast<int32_t>(config_read_bits(r, 1));
    if (channel_configuration == 0) {
        // Configuration 0 means the channel layout is carried in the stream itself. On refusal
        // pcePresent stays as the caller cleared it.
        const Status pce = parse_program_config_element(r, &ga->pce);
        if (pce != Status::kOk) return pce;
        ga->pcePresent = 1;
    } else {
        ga->pcePresent = 0;
    }
    if (audio_object_type == 6 || audio_object_type == 20)
        ga->layerNr = static_cast<int32_t>(config_read_bits(r, 3));
    // The fields below exist only behind the extension flag; without it parsing ends here and they
    // keep their cleared values.
    if (ga->extensionFlag != 1) return Status::kOk;
    // Type 22 (ER BSAC) adds 16 bits here, before extensionFlag3; the resilience flags below
    // belong to other types.
    if (audio_object_type == 22) {
        ga->numOfSubFrame = static_cast<int32_t>(config_read_bits(r, 5));
        ga->layer_length = static_cast<int32_t>(config_read_bits(r, 11));
    }
    if (audio_object_type == 17 || audio_object_type == 19 || audio_object_type == 20 ||
        audio_object_type == 23) {
        ga->aacSectionDataResilienceFlag = static_cast<int32_t>(config_read_bits(r, 1));
        ga->aacScalefactorDataResilienceFlag = static_cast<int32_t>(config_read_bits(r, 1));
        ga->aacSpectralDataResilienceFlag = static_cast<int32_t>(config_read_bits(r, 1));
    }
    ga->extensionFlag3 = static_cast<int32_t>(config_read_bits(r, 1));
    return Status::kOk;
}

namespace {

// Implicit SBR: a plain AAC stream at 24 kHz or below may carry SBR at
// twice its rate without signalling it.
void note_implicit_sbr(StreamConfig *cfg) {
    const int32_t aot = cfg->audioObjectType;
    const int32_t sf = cfg->samplingFrequency;
    // A value of -1 means no SBR signalling was found. An explicit prefix, or a sync extension
    // that states 0 or 1, has replaced it and settles the matter.
    if ((aot == 2 || aot == 5) && cfg->sbrPresentFlag == -1) {
        if (sf > 24000) {
            cfg->sbrAtCoreRateFlag = 1;
        } else {
            // In the standard rate table, three places up is twice the rate: 22050 Hz at index 7
            // becomes 44100 Hz at index 4.
            cfg->extensionSamplingFrequency = 2 * sf;
            cfg->extensionSamplingFrequencyIndex =
                static_cast<uint8_t>(cfg->samplingFrequencyIndex - 3);
            cfg->implicitSbrFlag = 1;
        }
    }
}

}  // namespace

Status parse_audio_specific_config(const uint8_t *data, int32_t length, StreamConfig *cfg) {
    if (!data || !cfg || length <= 0) return Status::kBadConfig;
    ConfigBitReader r;
    // The result can be ignored: the checks above already exclude each case in which the reader
    // refuses its arguments.
    config_reader_init(&r, data, static_cast<uint32_t>(length));
    std::memset(cfg, 0, sizeof *cfg);

    // Worked example: the bytes 12 10 (hex) give type 2, index 4 (44100 Hz), channel configuration
    // 2 and three zero GA flags. That uses all 16 bits, so no sync extension is looked for, and
    // note_implicit_sbr sets sbrAtCoreRateFlag because 44100 is above 24000.
    int32_t aot = static_cast<int32_t>(config_read_bits(&r, 5));
    const int32_t sf_index = static_cast<int32_t>(config_read_bits(&r, 4));
    const int32_t sf = read_frequency(&r, sf_index);
    const int32_t channel_configuration = static_cast<int32_t>(config_read_bits(&r, 4));
    // Five bits cannot index past the 32 entries. A refusal in these three checks leaves the
    // record all zero.
    if (!kAcceptedObjectType[aot]) return Status::kBadConfig;
    // Catches the reserved indices 12 to 14 as well as an escaped frequency of 0, including one
    // read past the end of the data.
    if (sf == 0) return Status::kBadSampleRate;
    if (channel_configuration > 7) return Status::kUnsupported;

    // Has to be set after the clearing above, since 0 would mean that SBR was signalled as absent.
    cfg->sbrPresentFlag = -1;
    int32_t ext_aot = 0;
    int32_t ext_index = 0;
    int32_t ext_freq = 0;
    bool ext_freq_known = false;
    // The extension index and frequency of an SBR signalling, either form.
    auto read_sbr_extension = [&]() {
        ext_index = static_cast<int32_t>(config_read_bits(&r, 4));
        if (ext_index == sf_index) cfg->sbrAtCoreRateFlag = 1;
        ext_freq = read_frequency(&r, ext_index);
        ext_freq_known = true;
    };

    if (aot == 5) {  // explicit SBR: the core object type follows
        ext_aot = 5;
        cfg->sbrPresentFlag = 1;
        // The extension rate stands between the core channel configuration and the inner object
        // type, so it must be read first.
        read_sbr_extension();
        aot = static_cast<int32_t>(config_read_bits(&r, 5));
    }

    // A refusal is held rather than returned, so the rate and channel fields further down are
    // still stored. A refused epConfig takes precedence over it.
    Status result = Status::kOk;
    if (has_ga_specific_config(aot))
        result = parse_ga_specific_config(&r, channel_configuration, aot, &cfg->ga);

    if (has_ep_config(aot)) {
        cfg->epConfig = static_cast<int32_t>(config_read_bits(&r, 2));
        if (cfg->epConfig == 2 || cfg->epConfig == 3) return Status::kBadConfig;
    }

    // config_bits_consumed never exceeds the buffer's bit count, so this cannot wrap below zero
    // even after reads past the end.
    const uint64_t remaining =
        uint64_t{static_cast<uint32_t>(length)} * 8 - config_bits_consumed(&r);
    // The 11-bit sync value and the 5-bit object type need 16 bits. After an explicit prefix SBR
    // is already signalled, so the search is skipped.
    if (ext_aot != 5 && remaining >= 16) {
        cfg->syncExtensionType = static_cast<int32_t>(config_read_bits(&r, 11));
        if (cfg->syncExtensionType == 0x2B7) {
            ext_aot = static_cast<int32_t>(config_read_bits(&r, 5));
            if (ext_aot == 5) {
                // Even a 0 matters: it replaces -1 and so keeps note_implicit_sbr from assuming
                // SBR.
                cfg->sbrPresentFlag = static_cast<int32_t>(config_read_bits(&r, 1));
                if (cfg->sbrPresentFlag == 1) read_sbr_extension();
            }
        }
    }

    cfg->audioObjectType = aot;
    cfg->channelConfiguration = channel_configuration;
    cfg->samplingFrequencyIndex = sf_index;
    cfg->samplingFrequency = sf;
    cfg->extensionAudioObjectType = ext_aot;

    if (ext_aot != 0) {
        // SBR at most doubles the core rate, so a missing or larger extension rate becomes twice
        // the core's. A 24000 Hz core (index 6) signalled with 96000 Hz is recorded as 48000 Hz,
        // index 3.
        if (!ext_freq_known || ext_freq > 2 * sf) {
            ext_freq = 2 * sf;
            ext_index = static_cast<uint8_t>(sf_index - 3);
        }
        cfg->extensionSamplingFrequencyIndex = ext_index;
        cfg->extensionSamplingFrequency = ext_freq;
    }

    // Must follow the assignments above, as it works from the object type, rate and index stored
    // in the record.
    note_implicit_sbr(cfg);
    return result;
}

int32_t stream_channel_count(const StreamConfig &cfg) {
    if (cfg.channelConfiguration != 0) return cfg.channelConfiguration;
    // pcePresent is set only once the element parsed with kOk, so a layout refused for too many
    // channels counts as 0 here, whatever its channel_count byte holds.
    return cfg.ga.pcePresent ? cfg.ga.pce.channel_count : 0;
}

}  // namespace kqbsac
