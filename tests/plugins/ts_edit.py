#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Edits of T-DMB transport streams for the plugin tests.

  ts_edit.py retype IN OUT FROM TO
      copies IN to OUT with the objectTypeIndication FROM (hex) of every
      audio DecoderConfigDescriptor (streamType 5) in the PMT and
      object-descriptor sections made TO (hex), the sections' CRCs made
      right again. Fails when there is none, or when a section with one
      does not lie in one packet.
"""
import sys

PACKET = 188


def crc32(data):
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
    return crc


def die(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def retype(src, dst, old, new):
    data = bytearray(open(src, "rb").read())
    # A DecoderConfigDescriptor of audio: tag 4, a one-byte size, the
    # objectTypeIndication, streamType 5 with upStream 0 and the reserved 1.
    needle = bytes([old, 0x15])
    changed = 0
    for at in range(0, len(data) - PACKET + 1, PACKET):
        p = data[at : at + PACKET]
        control = (p[3] >> 4) & 3
        if p[0] != 0x47 or not p[1] & 0x40 or not control & 1:
            continue
        start = 4 + (1 + p[4] if control & 2 else 0)
        if start >= PACKET:
            continue
        section = start + 1 + p[start]
        if section + 3 > PACKET or p[section] not in (0x02, 0x05):
            continue
        end = section + 3 + (((p[section + 1] & 0x0F) << 8) | p[section + 2])
        body = bytes(p[section : min(end, PACKET)])
        hits = [i for i in range(2, len(body) - 1) if body[i : i + 2] == needle and body[i - 2] == 0x04]
        if not hits:
            continue
        if end > PACKET:
            die(f"a section with the descriptor at byte {at} goes on past its packet")
        for i in hits:
            data[at + section + i] = new
        crc = crc32(data[at + section : at + end - 4])
        data[at + end - 4 : at + end] = crc.to_bytes(4, "big")
        changed += len(hits)
    if changed == 0:
        die(f"no audio DecoderConfigDescriptor with objectTypeIndication {old:#04x} in {src}")
    open(dst, "wb").write(data)
    print(f"{changed} descriptor(s) retyped")


def main(argv):
    if len(argv) == 6 and argv[1] == "retype":
        retype(argv[2], argv[3], int(argv[4], 16), int(argv[5], 16))
    else:
        die(__doc__)


if __name__ == "__main__":
    main(sys.argv)
