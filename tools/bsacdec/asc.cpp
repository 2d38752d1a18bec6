// SPDX-License-Identifier: BSD-2-Clause
// Audio object type of an AudioSpecificConfig.
#include "bsacdec/asc.h"

#include "common/decode_unit.h"

namespace kqbsac::bsacdec {

// Reads the audio object type number out of raw AudioSpecificConfig bytes and turns such a number
// into a printable name. A null pointer gives -1 here, before kq_asc_object_type is called, so a
// caller can pass an absent configuration without a check.
int asc_object_type(const uint8_t *asc, size_t size) {
    return asc == nullptr ? -1 : kq_asc_object_type(asc, size);
}

const char *object_type_name(int object_type) {
    switch (object_type) {
        case 1:
            return "AAC Main";
        case 2:
            return "AAC LC";
        case 3:
            return "AAC SSR";
        case 4:
            return "AAC LTP";
        case 5:
            return "SBR";
        case 6:
            return "AAC Scalable";
        case 7:
            return "TwinVQ";
        case 8:
            return "CELP";
        case 9:
            return "HVXC";
        case 17:
            return "ER AAC LC";
        case 19:
            return "ER AAC LTP";
        case 20:
            return "ER AAC Scalable";
        case 21:
            return "ER TwinVQ";
        case 22:
            return "ER BSAC";
        case 23:
            return "ER AAC LD";
        case 29:
            return "PS";
        case 34:
            return "MP3";
        case 39:
            return "ER AAC ELD";
        case 42:
            return "USAC";
        // Numbers not listed, including the -1 that asc_object_type gives for a null pointer, end
        // here, so the result is never null.
        default:
            return "unknown";
    }
}

}  // namespace kqbsac::bsacdec
