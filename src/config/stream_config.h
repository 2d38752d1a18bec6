// SPDX-License-Identifier: BSD-2-Clause
// The parsed configuration of one elementary stream: AudioSpecificConfig,
// SBR signalling, GASpecificConfig and, for channelConfiguration 0, the
// program_config_element. The 516-byte record is handed to callers as it is
// (information id 1), so its byte layout is fixed: 32-bit fields in the
// host's byte order (little-endian), the program configuration as bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/status.h"
#include "config/config_reader.h"

namespace kqbsac {

struct ProgramConfig {
    uint8_t element_instance_tag;
    uint8_t object_type;  // the 2-bit field plus 1 (the audio object type)
    uint8_t sampling_frequency_index;
    uint8_t num_front_channel_elements;
    uint8_t num_side_channel_elements;
    uint8_t num_back_channel_elements;
    uint8_t num_lfe_channel_elements;
    uint8_t num_assoc_data_elements;
    uint8_t num_valid_cc_elements;
    uint8_t mono_mixdown_present;
    uint8_t mono_mixdown_element_number;
    uint8_t stereo_mixdown_present;
    uint8_t stereo_mixdown_element_number;
    uint8_t matrix_mixdown_idx_present;
    uint8_t matrix_mixdown_idx;
    uint8_t pseudo_surround_enable;
    uint8_t front_element_is_cpe[15];
    uint8_t front_element_tag_select[15];
    uint8_t side_element_is_cpe[15];
    uint8_t side_element_tag_select[15];
    uint8_t back_element_is_cpe[15];
    uint8_t back_element_tag_select[15];
    uint8_t lfe_element_tag_select[3];
    uint8_t assoc_data_element_tag_select[7];
    uint8_t cc_element_is_ind_sw[15];
    uint8_t valid_cc_element_tag_select[15];
    uint8_t channel_count;  // output channels of the element lists
    uint8_t comment_field_bytes;
    uint8_t comment_field_data[256];  // the comment and a terminating 0 byte
};

// The GASpecificConfig part of the record (offsets 52 to 515).
struct GaSpecificConfig {
    int32_t frameLengthFlag;
    int32_t dependsOnCoreCoder;
    int32_t coreCoderDelay;
    int32_t extensionFlag;
    int32_t layerNr;
    int32_t numOfSubFrame;
    int32_t layer_length;
    int32_t aacSectionDataResilienceFlag;
    int32_t aacScalefactorDataResilienceFlag;
    int32_t aacSpectralDataResilienceFlag;
    int32_t extensionFlag3;
    int32_t reserved[3];
    int32_t pcePresent;
    ProgramConfig pce;
};

struct StreamConfig {
    int32_t audioObjectType;         // the inner type after an explicit SBR prefix
    int32_t samplingFrequencyIndex;  // as read, 0 to 15
    int32_t samplingFrequency;       // Hz
    int32_t channelConfiguration;    // as read, 0 to 7
    int32_t syncExtensionType;       // the 11-bit value when read, else 0
    int32_t extensionAudioObjectType;
    int32_t extensionSamplingFrequencyIndex;
    int32_t extensionSamplingFrequency;
    int32_t sbrPresentFlag;  // -1 not signalled, 0 or 1
    int32_t implicitSbrFlag;
    int32_t sbrAtCoreRateFlag;
    int32_t epConfig;
    int32_t directMapping;
    GaSpecificConfig ga;
};

inline constexpr std::size_t kStreamConfigSize = 516;
static_assert(std::endian::native == std::endian::little,
              "the configuration record is little-endian");
static_assert(sizeof(ProgramConfig) == 404);
static_assert(sizeof(StreamConfig) == kStreamConfigSize);
static_assert(offsetof(StreamConfig, ga) == 52);
static_assert(offsetof(StreamConfig, ga.pcePresent) == 108);
static_assert(offsetof(StreamConfig, ga.pce) == 112);
static_assert(offsetof(ProgramConfig, channel_count) == 146);

// Parses an AudioSpecificConfig into *cfg (all 516 bytes cleared first).
// Returns kOk; kBadConfig for missing data or record, a non-positive
// length, a first object type other than 2, 5, 17 or 22, or epConfig 2 or
// 3; kBadSampleRate for a sampling frequency of 0; kUnsupported for
// channelConfiguration above 7, frameLengthFlag 1 or a program
// configuration of more than 64 channels.
Status parse_audio_specific_config(const uint8_t *data, int32_t length, StreamConfig *cfg);

// GASpecificConfig from the reader into the record's GA part; kOk or
// kUnsupported.
Status parse_ga_specific_config(ConfigBitReader *r, int32_t channel_configuration,
                                int32_t audio_object_type, GaSpecificConfig *ga);

// program_config_element from the reader; kOk, or kUnsupported above 64
// channels.
Status parse_program_config_element(ConfigBitReader *r, ProgramConfig *pce);

// The channel count a configuration describes: channelConfiguration, or the
// program configuration's channel_count when that is 0 (0 without one).
int32_t stream_channel_count(const StreamConfig &cfg);

}  // namespace kqbsac
