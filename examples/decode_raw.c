// SPDX-License-Identifier: BSD-2-Clause
/*
 * A complete small decoder: a raw ER BSAC frame stream (frames back to
 * back, each starting with its length in bytes in its top 11 bits) and its
 * AudioSpecificConfig in hex (as `bsacenc --asc-out` writes it) to a 16-bit
 * WAV file. Each frame is one access unit; a frame that does not decode is
 * left out. Exits 0 when every frame decoded, 1 otherwise, 2 on bad use.
 *
 *   decode_raw stream.bsac stream.asc out.wav
 */
#include <stdio.h>
#include <string.h>

#include "kqbsac.h"

static void put_le(uint8_t *p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

/* The canonical 44-byte header of a PCM WAV file holding `data` bytes. */
static void wav_header(uint8_t *h, const KQ_BSAC_StreamInfo *info, uint32_t data) {
    const uint32_t block = (uint32_t)info->channels * 2;
    memcpy(h, "RIFF\0\0\0\0WAVEfmt \20\0\0\0\1\0", 22);
    put_le(h + 4, 36 + data, 4);
    put_le(h + 22, (uint32_t)info->channels, 2);
    put_le(h + 24, (uint32_t)info->sampling_rate, 4);
    put_le(h + 28, (uint32_t)info->sampling_rate * block, 4);
    put_le(h + 32, block, 2);
    put_le(h + 34, 16, 2);
    memcpy(h + 36, "data", 4);
    put_le(h + 40, data, 4);
}

int main(int argc, char **argv) {
    uint8_t asc[64], frame[KQ_BSAC_MAX_FRAME_BYTES], pcm[KQ_BSAC_FRAME_SAMPLES * 2 * 2], header[44];
    char text[160];
    const char *p = text;
    int32_t asc_length = 0, rc, bad = 0;
    uint32_t data = 0;
    unsigned byte;
    int used;
    KQ_BSAC_Handle decoder;
    KQ_BSAC_StreamInfo info;
    FILE *in, *hex, *out;
    if (argc != 4) {
        fprintf(stderr, "usage: %s STREAM ASC_HEX_FILE OUT.wav\n", argv[0]);
        return 2;
    }
    if (!(in = fopen(argv[1], "rb")) || !(hex = fopen(argv[2], "r")) ||
        !(out = fopen(argv[3], "wb"))) {
        perror("decode_raw");
        return 2;
    }
    /* Hex digit pairs, after an optional 0x, white space allowed between. */
    text[fread(text, 1, sizeof text - 1, hex)] = '\0';
    while (*p == ' ' || *p == '\n') ++p;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    while (asc_length < (int32_t)sizeof asc && sscanf(p, " %2x%n", &byte, &used) == 1) {
        asc[asc_length++] = (uint8_t)byte;
        p += used;
    }
    KQ_BSAC_ConfigDescriptor config = {asc, asc_length, 0};
    if ((rc = KQ_BSAC_decoder_open(&decoder, &config, 1)) != KQ_BSAC_OK) {
        fprintf(stderr, "decode_raw: configuration refused: %s\n", KQ_BSAC_result_name(rc));
        return 1;
    }
    KQ_BSAC_decoder_get_info(decoder, &info, KQ_BSAC_INFO_STREAM);
    wav_header(header, &info, 0);
    fwrite(header, 1, sizeof header, out);

    /* One frame per call: its first two bytes tell how many follow. */
    while (fread(frame, 1, 2, in) == 2) {
        const int32_t length = frame[0] << 3 | frame[1] >> 5;
        if (length <= 2 || length > (int32_t)sizeof frame) {
            fprintf(stderr, "decode_raw: frame_length %d: not a frame, decoding stops\n",
                    (int)length);
            ++bad;
            break;
        }
        /* A frame cut short at the end of the file is passed as it is. */
        const int32_t got = 2 + (int32_t)fread(frame + 2, 1, (size_t)length - 2, in);
        KQ_BSAC_InputDescriptor au = {0, frame, got, 0};
        KQ_BSAC_OutputDescriptor o;
        do {
            o.buffer = pcm;
            o.capacity = sizeof pcm;
            rc = KQ_BSAC_decoder_dec(decoder, &au, &o);
            data += (uint32_t)fwrite(pcm, 1, (size_t)o.written, out);
        } while (rc == KQ_BSAC_MORE_OUTPUT);
        if (rc != KQ_BSAC_OK) {
            fprintf(stderr, "decode_raw: frame left out: %s\n", KQ_BSAC_result_name(rc));
            ++bad;
        }
    }
    wav_header(header, &info, data);
    if (fseek(out, 0, SEEK_SET) != 0 || fwrite(header, 1, sizeof header, out) != sizeof header) {
        perror("decode_raw");
        return 1;
    }
    KQ_BSAC_decoder_close(decoder);
    fclose(in);
    fclose(hex);
    return fclose(out) == 0 && bad == 0 ? 0 : 1;
}
