# SPDX-License-Identifier: BSD-2-Clause
"""A live-style Matroska file of a raw frame stream: segment and clusters of
unknown size, four frames to a SimpleBlock, in Xiph and EBML lacing by turns
(no muxer at hand writes these). Only the first frame of a block has a time
of its own.

  laced_mkv.py RAW HEX RATE CHANNELS OUT [--drop BLOCK,...] [--move BLOCK,MS]

--drop leaves blocks out (counted from 0), as a recording that lost them;
--move gives one block a time MS milliseconds off, as a damaged one.
"""

import argparse
import struct


def frame_offsets(data):
    """Where each frame of a raw stream starts (by its 11-bit frame_length)."""
    out, at = [], 0
    while at + 2 <= len(data):
        n = (data[at] << 3) | (data[at + 1] >> 5)
        if n == 0:
            break
        out.append(at)
        at += n
    return out


def ebml(element_id, body):
    """One EBML element: its ID, its size in eight bytes, its body."""
    return element_id + bytes([0x01]) + len(body).to_bytes(7, "big") + body


def ebml_uint(element_id, value):
    return ebml(element_id, value.to_bytes(max(1, (value.bit_length() + 7) // 8), "big"))


def ebml_vint(value):
    for n in range(1, 9):
        if value < (1 << (7 * n)) - 1:
            return ((1 << (7 * n)) | value).to_bytes(n, "big")
    raise ValueError(value)


def laced_matroska(raw, asc_hex, path, rate=48000, channels=2, drop=(), move=(-1, 0)):
    offsets = frame_offsets(raw) + [len(raw)]
    frames = [raw[a:b] for a, b in zip(offsets, offsets[1:])]
    unknown = bytes([0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF])
    out = ebml(b"\x1a\x45\xdf\xa3", ebml(b"\x42\x82", b"matroska") +
               ebml_uint(b"\x42\x87", 4) + ebml_uint(b"\x42\x85", 2))
    out += b"\x18\x53\x80\x67" + unknown
    out += ebml(b"\x15\x49\xa9\x66", ebml_uint(b"\x2a\xd7\xb1", 1000000))
    audio = ebml(b"\xb5", struct.pack(">d", rate)) + ebml_uint(b"\x9f", channels)
    track = (ebml_uint(b"\xd7", 1) + ebml_uint(b"\x73\xc5", 1) + ebml_uint(b"\x83", 2) +
             ebml(b"\x86", b"A_AAC") + ebml(b"\x63\xa2", bytes.fromhex(asc_hex)) +
             ebml(b"\xe1", audio))
    out += ebml(b"\x16\x54\xae\x6b", ebml(b"\xae", track))
    for c in range(0, len(frames), 32):
        cluster_ms = round(c * 1024 * 1000 / rate)
        out += b"\x1f\x43\xb6\x75" + unknown + ebml_uint(b"\xe7", cluster_ms)
        for b in range(c, min(c + 32, len(frames)), 4):
            if b // 4 in drop:
                continue
            group = frames[b:b + 4]
            rel = round(b * 1024 * 1000 / rate) - cluster_ms
            if b // 4 == move[0]:
                rel += move[1]
            xiph = (b // 4) % 2 == 0
            head = bytes([0x81]) + struct.pack(">h", rel)
            if len(group) == 1:
                out += ebml(b"\xa3", head + b"\x80" + group[0])
                continue
            sizes = b""
            if xiph:
                for g in group[:-1]:
                    sizes += b"\xff" * (len(g) // 255) + bytes([len(g) % 255])
            else:
                sizes = ebml_vint(len(group[0]))
                for prev, g in zip(group, group[1:-1]):
                    # A signed difference, as a two-byte number biased by 8191.
                    sizes += (0x4000 | (len(g) - len(prev) + 8191)).to_bytes(2, "big")
            flags = 0x80 | ((1 if xiph else 3) << 1)
            out += ebml(b"\xa3", head + bytes([flags, len(group) - 1]) + sizes + b"".join(group))
    open(path, "wb").write(out)


if __name__ == "__main__":
    ints = lambda text: [int(v) for v in text.split(",")]  # noqa: E731
    cli = argparse.ArgumentParser()
    for name in ("raw", "hex", "rate", "channels", "out"):
        cli.add_argument(name)
    cli.add_argument("--drop", type=ints, default=[])
    cli.add_argument("--move", type=ints, default=[-1, 0])
    a = cli.parse_args()
    laced_matroska(open(a.raw, "rb").read(), a.hex, a.out, int(a.rate), int(a.channels), a.drop,
                   a.move)
