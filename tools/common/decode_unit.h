// SPDX-License-Identifier: BSD-2-Clause
/*
 * Access units in the player plugins and the tools: the object type an
 * AudioSpecificConfig names (to accept only ER BSAC), the frame_length at
 * the head of a frame, and the most the library stages in one call. One
 * unit through the decoder is common/host_loop.h.
 *
 * C99 and C++; header only, so that every host links the library through
 * its public header alone.
 */
#ifndef KQBSAC_TOOLS_DECODE_UNIT_H
#define KQBSAC_TOOLS_DECODE_UNIT_H

#include <stddef.h>
#include <stdint.h>

/* The audio object type in the first bits of an AudioSpecificConfig, with
   the escape for types above 30; -1 when there are too few bytes. */
static inline int kq_asc_object_type(const uint8_t *asc, size_t size) {
    int type;
    if (size < 1) return -1;
    type = asc[0] >> 3;
    if (type != 31) return type;
    if (size < 2) return -1;
    return 32 + (((asc[0] & 7) << 3) | (asc[1] >> 5));
}

/* The 11-bit frame_length at the head of a frame (the frame's size in
   bytes, header included); needs two bytes. */
static inline uint32_t kq_frame_length(const uint8_t *p) {
    return ((uint32_t)p[0] << 3) | ((uint32_t)p[1] >> 5);
}

#endif
