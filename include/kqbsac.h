// SPDX-License-Identifier: BSD-2-Clause
/*
 * kqbsac: decoder for MPEG-4 Audio ER BSAC (audio object type 22).
 *
 * A host opens a decoder with one AudioSpecificConfig per elementary stream,
 * feeds access units to KQ_BSAC_decoder_dec and receives signed 16-bit PCM,
 * least significant byte first, stereo interleaved left then right, 1024
 * samples per channel per frame. Every function returns one of the result
 * codes below. The header compiles as C99 and as C++.
 */
#ifndef KQBSAC_H
#define KQBSAC_H

#include <stdint.h>

/* The version of this header and of the library it belongs to. The SONAME
   stays libkqbsac.so.1 as long as the six functions and the records keep
   their meaning. */
#define KQ_BSAC_VERSION_MAJOR 1
#define KQ_BSAC_VERSION_MINOR 0
#define KQ_BSAC_VERSION_PATCH 0
#define KQ_BSAC_VERSION_STRING "1.0.0"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(KQBSAC_BUILD_SHARED)
#define KQ_BSAC_API __declspec(dllexport)
#else
#define KQ_BSAC_API
#endif
#else
#define KQ_BSAC_API __attribute__((visibility("default")))
#endif

/* Result codes. Code 4 is never produced. */
#define KQ_BSAC_OK 0 /* success */
#define KQ_BSAC_ERR_ARG \
    1 /* null pointer, non-positive count or capacity, bad info id, no new input */
#define KQ_BSAC_ERR_MEMORY 2 /* allocation failed, or more than 8192 bytes staged in one call */
#define KQ_BSAC_ERR_OBJECT_TYPE 3  /* the first stream is not audio object type 22 */
#define KQ_BSAC_ERR_OUTPUT_SPACE 5 /* output space below one sample frame and nothing written */
#define KQ_BSAC_MORE_OUTPUT 6      /* output buffer full: call again to receive the rest */
#define KQ_BSAC_ERR_CONFIG_ID 7    /* set_config with an unknown config id */
#define KQ_BSAC_ERR_CONFIG 8       /* AudioSpecificConfig refused */
#define KQ_BSAC_ERR_FRAME 9        /* frame_length above 512, or the last staged frame failed */
#define KQ_BSAC_ERR_INIT 10        /* set-up of the decoding state failed, or frame_length 0 */
#define KQ_BSAC_ERR_VALUE 11       /* RateConfig out of range; no PCM buffers */
#define KQ_BSAC_ERR_INCOMPLETE 12  /* the next frame is longer than the staged data left */

/* Information ids of KQ_BSAC_decoder_get_info. */
#define KQ_BSAC_INFO_STREAM 0 /* fills a KQ_BSAC_StreamInfo */
#define KQ_BSAC_INFO_CONFIG 1 /* copies the first stream's 516-byte configuration record */

/* Config ids of KQ_BSAC_decoder_set_config. */
#define KQ_BSAC_CONFIG_NONE 0 /* accepted, does nothing */
#define KQ_BSAC_CONFIG_RATE 1 /* reads a KQ_BSAC_RateConfig */

/* Size of the configuration record copied by KQ_BSAC_INFO_CONFIG. */
#define KQ_BSAC_CONFIG_RECORD_SIZE 516

typedef struct KQ_BSAC_Decoder KQ_BSAC_Decoder; /* opaque */
typedef KQ_BSAC_Decoder *KQ_BSAC_Handle;

typedef struct KQ_BSAC_ConfigDescriptor {
    const uint8_t *data; /* AudioSpecificConfig bytes */
    int32_t length;      /* their count */
    int32_t reserved;    /* not read */
} KQ_BSAC_ConfigDescriptor;

typedef struct KQ_BSAC_StreamInfo {
    int32_t object_type;     /* always 22 */
    int32_t sampling_rate;   /* Hz */
    int32_t channels;        /* 1 or 2 */
    int32_t bits_per_sample; /* always 16 */
} KQ_BSAC_StreamInfo;

typedef struct KQ_BSAC_RateConfig {
    uint32_t rate_limit;  /* upper bound, kbit/s per channel; must not be below target_rate */
    uint32_t target_rate; /* decode the layers up to this rate, 16 to 64 kbit/s per channel */
} KQ_BSAC_RateConfig;

typedef struct KQ_BSAC_InputDescriptor {
    int32_t reserved;    /* neither read nor written */
    const uint8_t *data; /* this stream's chunk of the access unit */
    int32_t length;      /* bytes in the chunk */
    int32_t consumed;    /* in: bytes already taken; out: length once staged */
} KQ_BSAC_InputDescriptor;

typedef struct KQ_BSAC_OutputDescriptor {
    uint8_t *buffer;  /* caller's PCM area, any alignment */
    int32_t capacity; /* its size in bytes, positive */
    int32_t written;  /* out: bytes written by this call */
} KQ_BSAC_OutputDescriptor;

/* Short names of the records; define KQ_BSAC_NO_SHORT_NAMES to leave them out. */
#ifndef KQ_BSAC_NO_SHORT_NAMES
typedef KQ_BSAC_ConfigDescriptor ConfigDescriptor;
typedef KQ_BSAC_StreamInfo StreamInfo;
typedef KQ_BSAC_RateConfig RateConfig;
typedef KQ_BSAC_InputDescriptor InputDescriptor;
typedef KQ_BSAC_OutputDescriptor OutputDescriptor;
#endif

KQ_BSAC_API int32_t KQ_BSAC_decoder_open(KQ_BSAC_Handle *handle_out,
                                         const KQ_BSAC_ConfigDescriptor *configs, int32_t count);
KQ_BSAC_API int32_t KQ_BSAC_decoder_close(KQ_BSAC_Handle handle);
KQ_BSAC_API int32_t KQ_BSAC_decoder_get_info(KQ_BSAC_Handle handle, void *out, int32_t info_id);
KQ_BSAC_API int32_t KQ_BSAC_decoder_set_config(KQ_BSAC_Handle handle,
                                               const KQ_BSAC_RateConfig *config, int32_t config_id);
KQ_BSAC_API int32_t KQ_BSAC_decoder_reset(KQ_BSAC_Handle handle);
KQ_BSAC_API int32_t KQ_BSAC_decoder_dec(KQ_BSAC_Handle handle, KQ_BSAC_InputDescriptor *inputs,
                                        KQ_BSAC_OutputDescriptor *output);

#ifdef __cplusplus
}
#endif

#endif /* KQBSAC_H */
