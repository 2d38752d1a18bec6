// SPDX-License-Identifier: BSD-2-Clause
/*
 * A minimal host: opens a decoder from an AudioSpecificConfig, prints the
 * stream information and a few fields of the configuration record, and
 * closes the decoder. The configuration is built in (ER BSAC, 44100 Hz,
 * stereo) or given as hex digits on the command line, e.g. `host_info 0xb188`.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "kqbsac.h"

static const uint8_t builtin_asc[] = {0xB2, 0x10};

/* A 32-bit field of the configuration record, stored least significant byte first. */
static int32_t record_field(const uint8_t *record, int offset) {
    const uint8_t *b = record + offset;
    return (int32_t)((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 |
                     (uint32_t)b[3] << 24);
}

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int main(int argc, char **argv) {
    uint8_t asc[64];
    int32_t length = (int32_t)sizeof builtin_asc;
    KQ_BSAC_ConfigDescriptor desc;
    KQ_BSAC_Handle decoder = NULL;
    KQ_BSAC_StreamInfo info;
    uint8_t record[KQ_BSAC_CONFIG_RECORD_SIZE];
    int32_t rc;

    memcpy(asc, builtin_asc, sizeof builtin_asc);
    if (argc > 1) {
        /* "0xb21000", as bsacenc and bsacdec write it, or bare digits. */
        const char *hex =
            (argv[1][0] == '0' && (argv[1][1] == 'x' || argv[1][1] == 'X')) ? argv[1] + 2 : argv[1];
        size_t n = strlen(hex), i;
        if (n == 0 || n % 2 != 0 || n / 2 > sizeof asc) {
            fprintf(stderr, "usage: %s [AudioSpecificConfig as hex digits]\n", argv[0]);
            return 2;
        }
        for (i = 0; i < n / 2; ++i) {
            int hi = hex_digit(hex[2 * i]), lo = hex_digit(hex[2 * i + 1]);
            if (hi < 0 || lo < 0) {
                fprintf(stderr, "%s: not a hex string: %s\n", argv[0], argv[1]);
                return 2;
            }
            asc[i] = (uint8_t)(hi << 4 | lo);
        }
        length = (int32_t)(n / 2);
    }

    desc.data = asc;
    desc.length = length;
    desc.reserved = 0;
    rc = KQ_BSAC_decoder_open(&decoder, &desc, 1);
    if (rc != KQ_BSAC_OK) {
        fprintf(stderr, "open refused the configuration: result %d\n", (int)rc);
        return 1;
    }
    rc = KQ_BSAC_decoder_get_info(decoder, &info, KQ_BSAC_INFO_STREAM);
    if (rc == KQ_BSAC_OK) rc = KQ_BSAC_decoder_get_info(decoder, record, KQ_BSAC_INFO_CONFIG);
    if (rc != KQ_BSAC_OK) {
        fprintf(stderr, "get_info failed: result %d\n", (int)rc);
        KQ_BSAC_decoder_close(decoder);
        return 1;
    }
    printf("object type      %d\n", (int)info.object_type);
    printf("sampling rate    %d Hz\n", (int)info.sampling_rate);
    printf("channels         %d\n", (int)info.channels);
    printf("bits per sample  %d\n", (int)info.bits_per_sample);
    printf(
        "record: samplingFrequencyIndex %d, channelConfiguration %d, epConfig %d, "
        "sbrPresentFlag %d\n",
        (int)record_field(record, 4), (int)record_field(record, 12), (int)record_field(record, 44),
        (int)record_field(record, 32));
    return KQ_BSAC_decoder_close(decoder) == KQ_BSAC_OK ? 0 : 1;
}
