#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""PCM checks of the player plugin tests, against the library's own decode.

REF arguments name raw s16le files; REF.raw:N stands for the first N samples
per channel of REF.raw (a container whose track ends inside the last frame),
and an output may end one sample either side of N: demuxers place the end
through a conversion to nanoseconds and back.

  pcm_check.py same REF.raw OUT.wav RATE CHANNELS
      OUT.wav is 16-bit PCM at RATE and CHANNELS whose samples are REF's,
      all of them and no more. (Here and below an OUT named *.raw is read
      as raw s16le.)
  pcm_check.py rate REF_FULL.raw REF_LIMITED.raw OUT.wav RATE CHANNELS
      like `same` against REF_LIMITED, and REF_LIMITED differs from
      REF_FULL (so the limit did something).
  pcm_check.py seek REF.raw OUT.raw FIRST CHANNELS FRESH.raw
      OUT.raw starts at sample FIRST of REF and runs to REF's end; from the
      frame after the one holding FIRST on, the samples are REF's (the frame
      decoded first after a seek has no overlap); before that they are
      FRESH's, a new decoder's output from the frame holding FIRST on (so
      the decoder was reset at the seek).
  pcm_check.py cut RAW_STREAM FRAME OUT
      writes the raw stream from frame FRAME (0-based) on.
  pcm_check.py conceal REF.raw OUT.wav RATE CHANNELS BAD
      frame BAD (0-based) was refused: OUT.wav has REF's length, frames
      before BAD are REF's, frame BAD is the concealment filler made from
      frame BAD-1, and frames from BAD+2 on are REF's (BAD+1 overlaps the
      missing frame).
  pcm_check.py align REF.raw OUT.wav RATE CHANNELS [MAX_SHIFT]
      OUT.wav holds REF's samples shifted by at most MAX_SHIFT samples per
      channel (dropped from or added before the start): after the shift all
      overlapping samples are equal and the overlap covers all of REF but
      at most MAX_SHIFT samples at either end. Prints the shift.
  pcm_check.py mp4 FILE
      prints the MP4 file's audio track duration in samples and whether it
      has an edit list: "DURATION edit|noedit".
  pcm_check.py corrupt IN OUT RAW_STREAM FRAME CHANNELS
      copies the container IN to OUT with access unit FRAME (its bytes
      found through the raw stream of the same encoding) made undecodable:
      a long window with max_sfb 63.
  pcm_check.py garbage RAW_STREAM FRAME OUT
      writes 300 bytes of garbage that announce a 60-byte frame and walk to
      three: frames FRAME and FRAME+1 of the stereo raw stream made
      undecodable as `corrupt` does and cut to 60 and 100 bytes (saying
      so), then 140 bytes of 0xFF (a frame_length past the end).
  pcm_check.py ts-unit IN.ts UNIT FILE OUT.ts
      copies the mobile-TV transport stream IN.ts (one access unit per PES,
      as bsacenc writes it) to OUT.ts with the payload of the audio's PES
      number UNIT replaced by FILE's bytes: the PES and its packets are
      written anew and the continuity counters of the audio PID after it
      renumbered, so that the transport is intact and only the unit is not.
"""
import array
import struct
import sys

FRAME = 1024
FADE = 256


def die(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def samples(data):
    a = array.array("h")
    a.frombytes(data[: len(data) // 2 * 2])
    if sys.byteorder != "little":
        a.byteswap()
    return a


def read_raw(spec, channels=None, fit=None):
    """The samples of a REF argument; `fit` is where the output being
    checked ends, in samples per channel, taken as the end when it is
    within one sample of the limit."""
    path, _, limit = spec.partition(":")
    with open(path, "rb") as f:
        a = samples(f.read())
    if limit:
        if channels is None:
            die(f"{spec}: a limit needs the channel count")
        n = int(limit)
        if n * channels > len(a):
            die(f"{spec}: the limit is past the end ({len(a) // channels} samples per channel)")
        if fit is not None and abs(fit - n) <= 1 and fit * channels <= len(a):
            n = fit
        a = a[: n * channels]
    return a


def mp4_boxes(data, start, end):
    pos = start
    while pos + 8 <= end:
        size, tag = struct.unpack(">I4s", data[pos : pos + 8])
        head = 8
        if size == 1:
            size, head = struct.unpack(">Q", data[pos + 8 : pos + 16])[0], 16
        elif size == 0:
            size = end - pos
        if size < head:
            break
        yield tag, pos + head, pos + size
        pos += size


def mp4_audio_track(path):
    with open(path, "rb") as f:
        data = f.read()
    for tag, b, e in mp4_boxes(data, 0, len(data)):
        if tag != b"moov":
            continue
        for ttag, tb, te in mp4_boxes(data, b, e):
            if ttag != b"trak":
                continue
            edit, duration, audio = False, None, False
            for btag, bb, be in mp4_boxes(data, tb, te):
                if btag == b"edts":
                    edit = any(t == b"elst" for t, _, _ in mp4_boxes(data, bb, be))
                if btag != b"mdia":
                    continue
                for mtag, mb, me in mp4_boxes(data, bb, be):
                    if mtag == b"mdhd":
                        if data[mb] == 1:
                            duration = struct.unpack(">Q", data[mb + 24 : mb + 32])[0]
                        else:
                            duration = struct.unpack(">I", data[mb + 16 : mb + 20])[0]
                    if mtag == b"hdlr":
                        audio = data[mb + 8 : mb + 12] == b"soun"
            if audio and duration is not None:
                return duration, edit
    die(f"{path}: no audio track found")


def read_wav(path, rate, channels):
    with open(path, "rb") as f:
        d = f.read()
    if d[:4] != b"RIFF" or d[8:12] != b"WAVE":
        die(f"{path} is not a WAV file")
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(d):
        tag, size = d[pos : pos + 4], struct.unpack("<I", d[pos + 4 : pos + 8])[0]
        body = d[pos + 8 : pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif tag == b"data":
            data = body
            break
        pos += 8 + size + (size & 1)
    if fmt is None or data is None:
        die(f"{path} lacks a fmt or data chunk")
    tag, ch, sr, _, _, bits = fmt
    if tag not in (1, 0xFFFE) or bits != 16 or ch != channels or sr != rate:
        die(f"{path}: format {tag}, {ch} channel(s), {sr} Hz, {bits} bits; "
            f"want 16-bit PCM, {channels} channel(s), {rate} Hz")
    return samples(data)


def read_out(path, rate, channels):
    """An output to check: a WAV file, or raw s16le when the name ends in .raw."""
    return read_raw(path) if path.endswith(".raw") else read_wav(path, rate, channels)


def first_difference(a, b, start=0):
    for i in range(start, min(len(a), len(b))):
        if a[i] != b[i]:
            return i
    return None


def expect_equal(out, ref, channels, what):
    if len(out) != len(ref):
        die(f"{what}: {len(out) // channels} samples per channel, want {len(ref) // channels}")
    i = first_difference(out, ref)
    if i is not None:
        die(f"{what}: first difference at sample {i // channels} channel {i % channels}: "
            f"{out[i]}, want {ref[i]}")


def conceal(last, channels):
    """The filler of tools/common/conceal.h, written again from its description."""
    out = [0] * (FRAME * channels)
    for i in range(FADE):
        for c in range(channels):
            s = last[(FRAME - 1 - i) * channels + c]
            v = abs(s) * (FADE - i) // FADE  # C division truncates toward zero
            out[i * channels + c] = v if s >= 0 else -v
    return out


def frame_offsets(stream):
    offsets, off = [], 0
    while off + 2 <= len(stream):
        offsets.append(off)
        off += (stream[off] << 3) | (stream[off + 1] >> 5)
    return offsets


def refuse(frame, channels):
    """The frame with a long window and max_sfb 63, more bands than any
    sampling rate has."""
    unit = bytearray(frame)
    ws = 53 if channels == 1 else 76  # bit of window_sequence in the frame
    unit[ws // 8] &= ~(0xC0 >> (ws % 8)) & 0xFF
    sfb = ws + 3
    v = (unit[sfb // 8] << 8 | unit[sfb // 8 + 1]) | (0xFC00 >> (sfb % 8))
    unit[sfb // 8], unit[sfb // 8 + 1] = v >> 8, v & 0xFF
    return unit


def cut_to(frame, length):
    f = bytearray(frame[:length])
    f[0], f[1] = length >> 3, (f[1] & 0x1F) | ((length & 7) << 5)
    return bytes(f)


def ts_replace_unit(data, unit, payload):
    """The transport stream with the payload of the audio's PES number
    `unit` (after its PES header) replaced."""
    packets = [bytearray(data[i : i + 188]) for i in range(0, len(data) - 187, 188)]
    pid_of = lambda p: ((p[1] & 0x1F) << 8) | p[2]
    def body(p):
        off = 4 + (1 + p[4] if p[3] & 0x20 else 0)
        return off
    # The audio is the PID whose unit starts carry PES packets.
    audio = next(pid_of(p) for p in packets
                 if p[1] & 0x40 and p[body(p) : body(p) + 3] == b"\0\0\1")
    starts = [i for i, p in enumerate(packets) if pid_of(p) == audio and p[1] & 0x40]
    if unit >= len(starts):
        die(f"the stream has {len(starts)} audio units")
    first = starts[unit]
    last = starts[unit + 1] if unit + 1 < len(starts) else len(packets)
    mine = [i for i in range(first, last) if pid_of(packets[i]) == audio]
    pes = b"".join(bytes(packets[i][body(packets[i]) :]) for i in mine)
    header = bytearray(pes[: 9 + pes[8]])
    new_pes = header + payload
    length = len(new_pes) - 6
    new_pes[4], new_pes[5] = length >> 8, length & 0xFF
    # Written anew: the first packet keeps its adaptation field (a PCR),
    # the last is filled with stuffing.
    out, pos = [], 0
    for n in range(10000):
        head = bytearray(packets[mine[0]][:4]) if n == 0 else bytearray(packets[mine[0]][:4])
        head[1] = (head[1] & 0xBF) | (0x40 if n == 0 else 0)
        af = bytes(packets[mine[0]][4 : body(packets[mine[0]])]) if n == 0 else b""
        room = 184 - len(af)
        chunk = new_pes[pos : pos + room]
        pos += len(chunk)
        if len(chunk) < room:  # stuffing in the adaptation field
            if af:
                af = bytes([af[0] + room - len(chunk)]) + af[1:] + b"\xff" * (room - len(chunk))
            else:
                fill = room - len(chunk)
                af = bytes([fill - 1]) + (b"\x00" + b"\xff" * (fill - 2) if fill >= 2 else b"")
        head[3] = (head[3] & 0xCF) | 0x10 | (0x20 if af else 0)
        out.append(head + af + chunk)
        if pos >= len(new_pes):
            break
    rest = [packets[i] for i in range(first, len(packets)) if i not in set(mine)]
    # Packets of other PIDs between the old ones follow the new PES.
    result = packets[:first] + out + rest
    cc = None
    for p in result:
        if pid_of(p) != audio or not p[3] & 0x10:
            continue
        cc = (p[3] & 0x0F) if cc is None else (cc + 1) & 0x0F
        p[3] = (p[3] & 0xF0) | cc
    return b"".join(bytes(p) for p in result)


def main(argv):
    if len(argv) < 2:
        die(__doc__)
    cmd = argv[1]
    if cmd == "same":
        channels = int(argv[5])
        out = read_out(argv[3], int(argv[4]), channels)
        ref = read_raw(argv[2], channels, len(out) // channels)
        if len(ref) == 0:
            die("the reference is empty")
        expect_equal(out, ref, channels, argv[3])
        print(f"{argv[3]}: {len(out) // channels} samples per channel, equal to the reference")
    elif cmd == "rate":
        channels = int(argv[6])
        out = read_out(argv[4], int(argv[5]), channels)
        fit = len(out) // channels
        full, ref = read_raw(argv[2], channels, fit), read_raw(argv[3], channels, fit)
        if full == ref:
            die("the limited reference equals the full one: the test shows nothing")
        expect_equal(out, ref, channels, argv[4])
        print(f"{argv[4]}: equal to the limited reference")
    elif cmd == "seek":
        first, channels = int(argv[4]), int(argv[5])
        out = read_raw(argv[3])
        ref = read_raw(argv[2], channels, first + len(out) // channels)
        want = len(ref) // channels - first
        if len(out) // channels != want:
            die(f"{len(out) // channels} samples per channel after the seek, want {want}")
        exact_from = (first // FRAME + 1) * FRAME  # in samples per channel
        if exact_from >= len(ref) // channels:
            die("the seek point is too close to the end to show anything")
        tail = out[(exact_from - first) * channels :]
        i = first_difference(tail, ref[exact_from * channels :])
        if i is not None:
            die(f"after the seek, sample {exact_from + i // channels} differs")
        fresh = read_raw(argv[6], channels)
        at = first - first // FRAME * FRAME
        head = out[: (exact_from - first) * channels]
        if head != fresh[at * channels : (at + len(head) // channels) * channels]:
            die("the first frame after the seek is not a reset decoder's")
        if head == ref[first * channels : exact_from * channels]:
            die("the first frame after the seek equals the reference: the fixture shows nothing")
        print(f"a reset decoder's frame, then equal to the reference from sample {exact_from} "
              f"({len(tail) // channels} samples per channel)")
    elif cmd == "cut":
        with open(argv[2], "rb") as f:
            stream = f.read()
        off = 0
        for _ in range(int(argv[3])):
            off += (stream[off] << 3) | (stream[off + 1] >> 5)
        with open(argv[4], "wb") as f:
            f.write(stream[off:])
    elif cmd == "conceal":
        channels, bad = int(argv[5]), int(argv[6])
        out = read_out(argv[3], int(argv[4]), channels)
        ref = read_raw(argv[2], channels, len(out) // channels)
        n = FRAME * channels
        if len(out) != len(ref):
            die(f"{len(out) // channels} samples per channel, want {len(ref) // channels}: "
                "the refused frame did not keep its place")
        i = first_difference(out[: bad * n], ref[: bad * n])
        if i is not None:
            die(f"before the refused frame, sample {i // channels} differs")
        filler = conceal(ref[(bad - 1) * n : bad * n], channels)
        if list(out[bad * n : (bad + 1) * n]) != filler:
            die("the refused frame is not the concealment filler")
        if all(v == 0 for v in filler):
            die("the filler is silent: the fixture shows nothing")
        i = first_difference(out[(bad + 2) * n :], ref[(bad + 2) * n :])
        if i is not None:
            die(f"after the refused frame, sample {bad * FRAME + 2 * FRAME + i // channels} differs")
        print(f"frame {bad} concealed, the rest equal to the reference")
    elif cmd == "align":
        channels = int(argv[5])
        ref = read_raw(argv[2], channels)
        out = read_out(argv[3], int(argv[4]), channels)
        max_shift = int(argv[6]) if len(argv) > 6 else 2 * FRAME
        n_ref, n_out = len(ref) // channels, len(out) // channels
        for shift in range(-max_shift, max_shift + 1):
            # out sample t is ref sample t + shift
            lo, hi = max(0, -shift), min(n_out, n_ref - shift)
            if hi - lo < n_ref - 2 * max_shift or hi <= lo:
                continue
            if out[lo * channels : hi * channels] == ref[(lo + shift) * channels : (hi + shift) * channels]:
                print(f"shift {shift}: {hi - lo} of {n_ref} samples per channel equal")
                return
        die(f"no shift within {max_shift} samples makes {argv[3]} ({n_out} samples per "
            f"channel) equal to the reference ({n_ref})")
    elif cmd == "mp4":
        duration, edit = mp4_audio_track(argv[2])
        print(duration, "edit" if edit else "noedit")
    elif cmd == "corrupt":
        src, dst, raw, frame, channels = argv[2], argv[3], argv[4], int(argv[5]), int(argv[6])
        with open(raw, "rb") as f:
            stream = f.read()
        off = frame_offsets(stream)[frame]
        length = (stream[off] << 3) | (stream[off + 1] >> 5)
        unit = refuse(stream[off : off + length], channels)
        with open(src, "rb") as f:
            data = bytearray(f.read())
        at = data.find(stream[off : off + length])
        if at < 0 or data.find(stream[off : off + length], at + 1) >= 0:
            die(f"access unit {frame} is not found exactly once in {src}")
        data[at : at + length] = unit
        with open(dst, "wb") as f:
            f.write(data)
    elif cmd == "garbage":
        with open(argv[2], "rb") as f:
            stream = f.read()
        k = int(argv[3])
        offs = frame_offsets(stream) + [len(stream)]
        frames = [stream[offs[i] : offs[i + 1]] for i in (k, k + 1)]
        unit = cut_to(refuse(frames[0], 2), 60) + cut_to(refuse(frames[1], 2), 100) + b"\xff" * 140
        with open(argv[4], "wb") as f:
            f.write(unit)
    elif cmd == "ts-unit":
        with open(argv[2], "rb") as f:
            data = f.read()
        with open(argv[4], "rb") as f:
            payload = f.read()
        with open(argv[5], "wb") as f:
            f.write(ts_replace_unit(data, int(argv[3]), payload))
    else:
        die(f"unknown check {cmd}")


if __name__ == "__main__":
    main(sys.argv)
