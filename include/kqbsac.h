// SPDX-License-Identifier: BSD-2-Clause
/**
 * @file kqbsac.h
 * kqbsac: decoder for MPEG-4 Audio ER BSAC (audio object type 22).
 *
 * The whole interface is six functions, a few plain records and integer
 * result codes. The header compiles as C99 and as C++11 or later; the
 * library, libkqbsac.so.1, exports these six functions and nothing else.
 *
 * @section overview Overview
 *
 * A host opens a decoder with the AudioSpecificConfig of each elementary
 * stream (KQ_BSAC_decoder_open), asks it what the stream is
 * (KQ_BSAC_decoder_get_info), optionally limits the rate it decodes
 * (KQ_BSAC_decoder_set_config), feeds it access units and receives PCM
 * (KQ_BSAC_decoder_dec), starts over after a seek (KQ_BSAC_decoder_reset)
 * and releases it (KQ_BSAC_decoder_close).
 *
 * The PCM is signed 16-bit, least significant byte first: mono as is,
 * stereo interleaved left then right; 1024 samples per channel for every
 * frame that decodes, at the stream's sampling rate. A frame that does not
 * decode yields no PCM.
 *
 * @section framing Framing of access units
 *
 * Every frame starts with its frame_length: the top 11 bits of the frame
 * (its first byte and the three high bits of its second), the length of
 * the whole frame in bytes, header included. A frame is at most 512 bytes.
 * The data of one call to KQ_BSAC_decoder_dec (the chunks of all streams,
 * joined in stream order) must consist of whole frames, one or more, at
 * most 8192 bytes in all; the decoder walks it frame by frame with the
 * frame_length fields. A raw frame stream is such frames back to back; in
 * an MP4 file each sample is one access unit of one frame.
 *
 * @section limits Limits
 *
 * The first stream must be ER BSAC with one or two channels at one of the
 * nine sampling rates 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100
 * and 48000 Hz, with 1024-sample frames; at most 50 streams per decoder.
 * A stream may be decoded at a lower rate than it was coded at, from 16 to
 * 64 kbit/s per channel (KQ_BSAC_CONFIG_RATE).
 *
 * @section threads Threads
 *
 * A decoder must not be used from two threads at once; separate decoders
 * may be used on separate threads without any locking by the host. The
 * library starts no threads, reads and writes no files and logs nothing.
 * Noise substitution draws from one noise generator for the whole process,
 * guarded by a lock: decoders that decode noise-substituted frames at the
 * same time are safe, but which part of the noise sequence each gets then
 * depends on the timing.
 *
 * @section usage Usage
 *
 * @code
 * KQ_BSAC_ConfigDescriptor config = {asc, asc_length, 0};
 * KQ_BSAC_Handle decoder;
 * if (KQ_BSAC_decoder_open(&decoder, &config, 1) != KQ_BSAC_OK) return;
 * while (next_access_unit(&au, &au_length)) {
 *     KQ_BSAC_InputDescriptor in = {0, au, au_length, 0};
 *     uint8_t pcm[4096]; // one stereo frame: 1024 samples x 2 channels x 2 bytes
 *     KQ_BSAC_OutputDescriptor out;
 *     int32_t rc;
 *     do {
 *         out.buffer = pcm;
 *         out.capacity = sizeof pcm;
 *         rc = KQ_BSAC_decoder_dec(decoder, &in, &out);
 *         fwrite(pcm, 1, (size_t)out.written, sink); // written is valid on every result
 *     } while (rc == KQ_BSAC_MORE_OUTPUT);
 *     if (rc != KQ_BSAC_OK)
 *         fprintf(stderr, "access unit: %s\n", KQ_BSAC_result_name(rc)); // and go on
 * }
 * KQ_BSAC_decoder_close(decoder);
 * @endcode
 */
#ifndef KQBSAC_H
#define KQBSAC_H

#include <stdint.h>

/**
 * @name Version
 * The version of this header and of the library it belongs to. The SONAME
 * stays libkqbsac.so.1 as long as the six functions and the records keep
 * their meaning; a new minor version only adds.
 * @{
 */
#define KQ_BSAC_VERSION_MAJOR 1
#define KQ_BSAC_VERSION_MINOR 0
#define KQ_BSAC_VERSION_PATCH 0
#define KQ_BSAC_VERSION_STRING "1.0.0"
/** @} */

/**
 * @name Limits
 * What one call takes and one frame holds, for hosts that size their
 * buffers by them.
 * @{
 */
/** The most data one KQ_BSAC_decoder_dec() call takes: the bytes of all its
 *  input descriptors together, including any part of a frame held from the
 *  call before. More gives KQ_BSAC_ERR_MEMORY. */
#define KQ_BSAC_MAX_CALL_BYTES 8192
/** The longest frame, its frame_length in bytes (header included); a longer
 *  one gives KQ_BSAC_ERR_FRAME. */
#define KQ_BSAC_MAX_FRAME_BYTES 512
/** Samples per channel of every decoded frame (a stereo frame of 16-bit
 *  PCM is KQ_BSAC_FRAME_SAMPLES * 2 * 2 bytes). */
#define KQ_BSAC_FRAME_SAMPLES 1024
/** @} */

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

/* The header's own helpers: defined in every file that includes it, with no
   warning where one is not used. */
#if defined(__GNUC__)
#define KQ_BSAC_INLINE static inline __attribute__((unused))
#else
#define KQ_BSAC_INLINE static inline
#endif

/**
 * @name Result codes
 * Every function returns one of these. 0 and 6 are not failures; code 4 is
 * never returned. Which function returns which code, and when, is listed
 * with each function.
 * @{
 */
/** Success. */
#define KQ_BSAC_OK 0
/** A required pointer is null, a count or capacity is out of range, an
    unknown information id, a negative chunk length, or no chunk with new
    data. */
#define KQ_BSAC_ERR_ARG 1
/** An allocation failed, the data of one call exceeds 8192 bytes, or a
    chunk has a positive length but no data. */
#define KQ_BSAC_ERR_MEMORY 2
/** The first stream's configuration parses but is not audio object type
    22 (it is AAC LC, SBR or ER AAC LC). */
#define KQ_BSAC_ERR_OBJECT_TYPE 3
/** The output space is smaller than one sample frame (2 bytes mono, 4
    bytes stereo) and nothing was written; the decoded frame waits. */
#define KQ_BSAC_ERR_OUTPUT_SPACE 5
/** The output buffer is full and PCM or frames are still waiting: call
    KQ_BSAC_decoder_dec again for the rest. Not a failure. */
#define KQ_BSAC_MORE_OUTPUT 6
/** KQ_BSAC_decoder_set_config with an id other than KQ_BSAC_CONFIG_NONE
    and KQ_BSAC_CONFIG_RATE. */
#define KQ_BSAC_ERR_CONFIG_ID 7
/** An AudioSpecificConfig was refused, or the first stream has a sampling
    rate, channel count or frame length the decoder does not support. */
#define KQ_BSAC_ERR_CONFIG 8
/** A frame_length above 512 (within the data of the call), or the last
    frame of the call failed to decode. */
#define KQ_BSAC_ERR_FRAME 9
/** The set-up of the decoding state failed (an allocation), or a frame has
    frame_length 0. */
#define KQ_BSAC_ERR_INIT 10
/** KQ_BSAC_decoder_set_config with rate values out of range. */
#define KQ_BSAC_ERR_VALUE 11
/** The next frame is longer than the data left in the call (a frame cut
    short, or a lone byte). */
#define KQ_BSAC_ERR_INCOMPLETE 12
/** @} */

/**
 * @name Information ids of KQ_BSAC_decoder_get_info
 * @{
 */
/** Fills a KQ_BSAC_StreamInfo. */
#define KQ_BSAC_INFO_STREAM 0
/** Copies the first stream's configuration record, KQ_BSAC_CONFIG_RECORD_SIZE
    bytes. */
#define KQ_BSAC_INFO_CONFIG 1
/** @} */

/**
 * @name Config ids of KQ_BSAC_decoder_set_config
 * @{
 */
/** Accepted, does nothing. */
#define KQ_BSAC_CONFIG_NONE 0
/** Reads a KQ_BSAC_RateConfig. */
#define KQ_BSAC_CONFIG_RATE 1
/** @} */

/**
 * Size of the configuration record copied by KQ_BSAC_INFO_CONFIG: the
 * parsed AudioSpecificConfig of the first stream, 32-bit fields least
 * significant byte first. At byte offset 0 the audio object type, 4 the
 * samplingFrequencyIndex, 8 the sampling frequency in Hz, 12 the
 * channelConfiguration, 16 the syncExtensionType, 20 the extension audio
 * object type, 24 its samplingFrequencyIndex, 28 its frequency, 32 the
 * sbrPresentFlag (-1 when not signalled), 36 the implicit SBR flag, 40 the
 * SBR-at-core-rate flag, 44 epConfig, 48 directMapping; from 52 the
 * GASpecificConfig (52 frameLengthFlag, 56 dependsOnCoreCoder, 60
 * coreCoderDelay, 64 extensionFlag, 68 layerNr, 72 numOfSubFrame, 76
 * layer_length, 80 to 88 the three resilience flags, 92 extensionFlag3,
 * 108 whether a program_config_element is present) and from 112 the
 * program_config_element as bytes.
 */
#define KQ_BSAC_CONFIG_RECORD_SIZE 516

/** A decoder instance; opaque. */
typedef struct KQ_BSAC_Decoder KQ_BSAC_Decoder;
/** What KQ_BSAC_decoder_open gives and the other functions take. */
typedef KQ_BSAC_Decoder *KQ_BSAC_Handle;

/** One elementary stream's configuration, for KQ_BSAC_decoder_open. */
typedef struct KQ_BSAC_ConfigDescriptor {
    /** The AudioSpecificConfig bytes (an MP4 file's decoder-specific
        information); read during the call only. */
    const uint8_t *data;
    /** Their count, positive. A configuration cut short reads as if padded
        with zero bits. */
    int32_t length;
    /** Not read. */
    int32_t reserved;
} KQ_BSAC_ConfigDescriptor;

/** The stream as KQ_BSAC_INFO_STREAM describes it (the first stream). */
typedef struct KQ_BSAC_StreamInfo {
    /** Always 22. */
    int32_t object_type;
    /** In Hz: the rate of the PCM. */
    int32_t sampling_rate;
    /** 1 or 2: the channels of the PCM. */
    int32_t channels;
    /** Always 16. */
    int32_t bits_per_sample;
} KQ_BSAC_StreamInfo;

/** The decoding rate, for KQ_BSAC_CONFIG_RATE. */
typedef struct KQ_BSAC_RateConfig {
    /** An upper bound in kbit/s per channel; must not be below
        target_rate. */
    uint32_t rate_limit;
    /** Decode only the layers up to this rate, 16 to 64 kbit/s per
        channel. */
    uint32_t target_rate;
} KQ_BSAC_RateConfig;

/** One stream's chunk of an access unit, for KQ_BSAC_decoder_dec; the
    host passes an array with one per stream given to open. */
typedef struct KQ_BSAC_InputDescriptor {
    /** Neither read nor written. */
    int32_t reserved;
    /** The chunk's bytes, copied during the call; may be null when length
        is 0. */
    const uint8_t *data;
    /** Bytes in the chunk, 0 or more. */
    int32_t length;
    /** In: the chunk holds new data when length is above consumed (the
        chunk is always read from data[0]); out: set to length when the
        chunk has been taken. */
    int32_t consumed;
} KQ_BSAC_InputDescriptor;

/** The caller's PCM area, for KQ_BSAC_decoder_dec. */
typedef struct KQ_BSAC_OutputDescriptor {
    /** Where the PCM goes; any alignment. */
    uint8_t *buffer;
    /** Its size in bytes, positive. Only whole sample frames are written. */
    int32_t capacity;
    /** Out: the bytes of PCM this call wrote, whatever its result. */
    int32_t written;
} KQ_BSAC_OutputDescriptor;

/* Short names of the records; define KQ_BSAC_NO_SHORT_NAMES to leave them out. */
#ifndef KQ_BSAC_NO_SHORT_NAMES
typedef KQ_BSAC_ConfigDescriptor ConfigDescriptor;
typedef KQ_BSAC_StreamInfo StreamInfo;
typedef KQ_BSAC_RateConfig RateConfig;
typedef KQ_BSAC_InputDescriptor InputDescriptor;
typedef KQ_BSAC_OutputDescriptor OutputDescriptor;
#endif

/**
 * Creates a decoder for `count` elementary streams. Every configuration is
 * parsed before anything is checked; the first stream is the one decoded
 * and described, the others' chunks follow its chunk in every call. The
 * decoding state is set up on first use (KQ_BSAC_decoder_dec or
 * KQ_BSAC_decoder_set_config), not here.
 *
 * @param handle_out receives the decoder on success; left alone otherwise.
 * @param configs    `count` configurations, one per stream.
 * @param count      1 to 50.
 * @retval KQ_BSAC_OK              the decoder is in *handle_out.
 * @retval KQ_BSAC_ERR_ARG         handle_out or configs is null, or count is
 *                                 not 1 to 50.
 * @retval KQ_BSAC_ERR_MEMORY      an allocation failed.
 * @retval KQ_BSAC_ERR_CONFIG      a configuration is refused: no data, a
 *                                 length of 0 or less, an object type other
 *                                 than 2, 5, 17 or 22, epConfig 2 or 3, a
 *                                 channelConfiguration above 7, 960-sample
 *                                 frames, a program_config_element of more
 *                                 than 64 channels; or the first stream has
 *                                 a sampling rate other than the nine of
 *                                 8000 to 48000 Hz, or other than one or
 *                                 two channels.
 * @retval KQ_BSAC_ERR_OBJECT_TYPE every configuration parses but the first
 *                                 is not object type 22.
 * On a failure nothing stays allocated.
 */
KQ_BSAC_API int32_t KQ_BSAC_decoder_open(KQ_BSAC_Handle *handle_out,
                                         const KQ_BSAC_ConfigDescriptor *configs, int32_t count);

/**
 * Releases a decoder and everything it owns, in any state (also with PCM
 * or frames still waiting). The handle is invalid afterwards.
 *
 * @param handle the decoder.
 * @retval KQ_BSAC_OK      released.
 * @retval KQ_BSAC_ERR_ARG handle is null.
 */
KQ_BSAC_API int32_t KQ_BSAC_decoder_close(KQ_BSAC_Handle handle);

/**
 * Describes the first stream. Needs no decoding state.
 *
 * @param handle  the decoder.
 * @param out     a KQ_BSAC_StreamInfo for KQ_BSAC_INFO_STREAM, or
 *                KQ_BSAC_CONFIG_RECORD_SIZE bytes (any alignment) for
 *                KQ_BSAC_INFO_CONFIG.
 * @param info_id KQ_BSAC_INFO_STREAM or KQ_BSAC_INFO_CONFIG.
 * @retval KQ_BSAC_OK      *out is filled.
 * @retval KQ_BSAC_ERR_ARG handle or out is null, or info_id is neither id.
 */
KQ_BSAC_API int32_t KQ_BSAC_decoder_get_info(KQ_BSAC_Handle handle, void *out, int32_t info_id);

/**
 * Limits the layers decoded: from the next frame on, only those up to
 * config->target_rate kbit/s per channel (a stream coded at a lower rate
 * decodes whole). Sets up the decoding state if no call has yet. The limit
 * holds until the next rate config or KQ_BSAC_decoder_reset.
 *
 * @param handle    the decoder.
 * @param config    the rates; read during the call only, needed for every
 *                  config id.
 * @param config_id KQ_BSAC_CONFIG_RATE, or KQ_BSAC_CONFIG_NONE (does
 *                  nothing).
 * @retval KQ_BSAC_OK            done (or nothing to do for
 *                               KQ_BSAC_CONFIG_NONE).
 * @retval KQ_BSAC_ERR_ARG       handle or config is null.
 * @retval KQ_BSAC_ERR_CONFIG_ID config_id is neither id.
 * @retval KQ_BSAC_ERR_VALUE     target_rate is not 16 to 64, or is above
 *                               rate_limit; nothing changes.
 * @retval KQ_BSAC_ERR_MEMORY    the set-up could not allocate its staging
 *                               buffer.
 * @retval KQ_BSAC_ERR_INIT      the rest of the set-up failed (an
 *                               allocation); a later call tries again.
 */
KQ_BSAC_API int32_t KQ_BSAC_decoder_set_config(KQ_BSAC_Handle handle,
                                               const KQ_BSAC_RateConfig *config, int32_t config_id);

/**
 * Returns to the state of a fresh stream, for a seek or a new stream with
 * the same configuration: the PCM and frames waiting are dropped, the
 * next frame has no overlap with earlier ones, and a rate limit is
 * cancelled (every layer is decoded again). Allocates nothing.
 *
 * @param handle the decoder.
 * @retval KQ_BSAC_OK      done (also before any decoding).
 * @retval KQ_BSAC_ERR_ARG handle is null.
 */
KQ_BSAC_API int32_t KQ_BSAC_decoder_reset(KQ_BSAC_Handle handle);

/**
 * Decodes access units into PCM. A call first delivers the PCM still
 * waiting from the previous call; then it goes on with the frames still
 * waiting from it, without looking at `inputs`; only when nothing waits
 * does it take the chunks: it joins every stream's chunk in stream order
 * (each whole, from data[0], when any of them holds new data), sets each
 * chunk's consumed to its length, walks the joined bytes frame by frame
 * (see Framing) and decodes each frame, appending its PCM to the buffer.
 * What does not fit waits in the decoder for the next call.
 *
 * A frame that fails to decode yields no PCM and leaves the overlap with
 * the next frame untouched; decoding goes on with the next frame, and
 * only a failure of the call's last frame is reported (9). A frame_length
 * that cannot be right (0, above 512, or past the end of the data) ends
 * the call: the frames before it are delivered, the rest of the data is
 * dropped. In every case the decoder stays usable and the next access
 * unit decodes normally.
 *
 * @param handle the decoder.
 * @param inputs one descriptor per stream given to open.
 * @param output the PCM area; output->written is set on every return but
 *               for a null pointer argument.
 * @retval KQ_BSAC_OK               everything was taken, decoded and
 *                                  delivered; also when the call only
 *                                  delivered waiting PCM and its chunks
 *                                  held nothing new.
 * @retval KQ_BSAC_MORE_OUTPUT      the buffer is full and PCM or frames
 *                                  wait: call again (with the same or any
 *                                  descriptors; a new chunk offered while
 *                                  frames wait is not taken, its consumed
 *                                  stays below its length).
 * @retval KQ_BSAC_ERR_ARG          handle, inputs or output is null
 *                                  (written untouched), output->buffer is
 *                                  null or output->capacity is 0 or less,
 *                                  a chunk length is negative (nothing
 *                                  taken), or no chunk holds new data and
 *                                  nothing was delivered.
 * @retval KQ_BSAC_ERR_MEMORY       the chunks exceed 8192 bytes, a chunk
 *                                  has a positive length and no data, or
 *                                  an allocation failed; nothing is
 *                                  decoded (the chunks taken before the
 *                                  refused one have consumed set).
 * @retval KQ_BSAC_ERR_INIT         the set-up of the decoding state failed
 *                                  (a later call tries again), or a frame
 *                                  has frame_length 0.
 * @retval KQ_BSAC_ERR_FRAME        a frame has a frame_length above 512,
 *                                  or the call's last frame failed to
 *                                  decode.
 * @retval KQ_BSAC_ERR_INCOMPLETE   a frame_length runs past the end of the
 *                                  data, or one byte is left.
 * @retval KQ_BSAC_ERR_OUTPUT_SPACE the buffer holds no sample frame and
 *                                  nothing was written; the decoded frame
 *                                  waits whole for a larger buffer.
 */
KQ_BSAC_API int32_t KQ_BSAC_decoder_dec(KQ_BSAC_Handle handle, KQ_BSAC_InputDescriptor *inputs,
                                        KQ_BSAC_OutputDescriptor *output);

/**
 * The name of a result code ("KQ_BSAC_ERR_FRAME" for 9), or "unknown" for
 * a value that is none. Defined here, not exported by the library.
 */
KQ_BSAC_INLINE const char *KQ_BSAC_result_name(int32_t result) {
    switch (result) {
        case KQ_BSAC_OK:
            return "KQ_BSAC_OK";
        case KQ_BSAC_ERR_ARG:
            return "KQ_BSAC_ERR_ARG";
        case KQ_BSAC_ERR_MEMORY:
            return "KQ_BSAC_ERR_MEMORY";
        case KQ_BSAC_ERR_OBJECT_TYPE:
            return "KQ_BSAC_ERR_OBJECT_TYPE";
        case KQ_BSAC_ERR_OUTPUT_SPACE:
            return "KQ_BSAC_ERR_OUTPUT_SPACE";
        case KQ_BSAC_MORE_OUTPUT:
            return "KQ_BSAC_MORE_OUTPUT";
        case KQ_BSAC_ERR_CONFIG_ID:
            return "KQ_BSAC_ERR_CONFIG_ID";
        case KQ_BSAC_ERR_CONFIG:
            return "KQ_BSAC_ERR_CONFIG";
        case KQ_BSAC_ERR_FRAME:
            return "KQ_BSAC_ERR_FRAME";
        case KQ_BSAC_ERR_INIT:
            return "KQ_BSAC_ERR_INIT";
        case KQ_BSAC_ERR_VALUE:
            return "KQ_BSAC_ERR_VALUE";
        case KQ_BSAC_ERR_INCOMPLETE:
            return "KQ_BSAC_ERR_INCOMPLETE";
        default:
            return "unknown";
    }
}

#ifdef __cplusplus
}
#endif

#endif /* KQBSAC_H */
