#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Instructions per frame and per binary decode of the bit-plane walks.

Decodes frozen streams of tests/data/baseline with bsacdec twice:
  - under callgrind, collecting only inside KQ_BSAC_decoder_dec
    (--toggle-collect), with the library of --build: instructions per call
    (one frame each) in all, and those of the walks, which are inlined into
    the layer decoding kernel (decode_layers_v3 or decode_layers_baseline,
    less the side-information and layout functions it calls) plus the
    walks' out-of-line pieces (the bit cache's refill, the quad bounds, the
    x86-64-v3 plane walk and its assembly runs);
  - with the library of --count-build, configured with
    -DKQ_COUNT_DECODES=ON, which prints the number of binary decodes.
Instruction counts repeat exactly from run to run, so two builds compare
on a loaded machine.

    cmake -S . -B build-count -DCMAKE_BUILD_TYPE=Release \\
        -DKQ_PARTS_DEFAULT=off -DKQ_WITH_TOOLS=on -DKQ_COUNT_DECODES=ON
    cmake --build build-count --target bsacdec
    python3 bench/walk_instructions.py --build build --count-build build-count

--annotate FILE writes the disassembly of the layer decoding kernel and of
the x86-64-v3 plane walk and its runs with the instructions each
instruction executed over the first stream, the hottest blocks first, for
reading where a decode's instructions go.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BASELINE = os.path.join(os.path.dirname(HERE), "tests", "data", "baseline")

KERNEL = re.compile(r"kqbsac::decode_layers_(v3|baseline)\(")
# What --annotate lists: the kernel and the x86-64-v3 plane walk.
ANNOTATED = re.compile(r"kqbsac::decode_layers_(v3|baseline)\(|walk_plane_v3<|kq_plane_walk_v3_")
# Out-of-line pieces of the walks.
WALK_HELPERS = re.compile(r"refill_cached|span_top_plane|quad_planes_of|walk_plane|kq_plane_walk_v3")
COST = re.compile(r"^(0x[0-9a-f]+) \d+ (\d+)$")


def bsacdec_args(build, name):
    return [os.path.join(build, "bsacdec"), os.path.join(BASELINE, name + ".bsac"),
            "--asc-file", os.path.join(BASELINE, name + ".asc"), "-o", os.devnull,
            "--raw", "-q"]


def count_decodes(count_build, name):
    r = subprocess.run(bsacdec_args(count_build, name), capture_output=True, text=True)
    m = re.search(r"kqbsac: (\d+) binary decodes", r.stderr)
    if r.returncode != 0 or not m:
        sys.exit(f"{count_build}: no count of binary decodes (is it configured with "
                 f"-DKQ_COUNT_DECODES=ON?): {r.stderr.strip()}")
    return int(m.group(1))


def callgrind(build, name, out):
    cmd = ["valgrind", "--tool=callgrind", "--toggle-collect=KQ_BSAC_decoder_dec",
           "--dump-instr=yes", "--compress-pos=no", "--compress-strings=no",
           f"--callgrind-out-file={out}"] + bsacdec_args(build, name)
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"callgrind failed: {r.stderr.strip()[-2000:]}")
    # Exclusive instructions per function and per instruction address; the
    # cost line after a calls= line is the call's inclusive cost.
    exclusive, per_addr, calls = {}, {}, {}
    fn = cfn = None
    skip = False
    with open(out) as f:
        for line in f:
            if line.startswith("fn="):
                fn = line[3:].strip()
            elif line.startswith("cfn="):
                cfn = line[4:].strip()
            elif line.startswith("calls="):
                calls[cfn] = calls.get(cfn, 0) + int(line.split()[0][6:])
                skip = True
            else:
                m = COST.match(line)
                if m:
                    if skip:
                        skip = False
                        continue
                    ir = int(m.group(2))
                    exclusive[fn] = exclusive.get(fn, 0) + ir
                    if ANNOTATED.search(fn or ""):
                        a = int(m.group(1), 16)
                        per_addr[a] = per_addr.get(a, 0) + ir
    return exclusive, per_addr, calls


def annotate(build, per_addr, path):
    lib = os.path.realpath(os.path.join(build, "libkqbsac.so.1"))
    dis = subprocess.run(["objdump", "-d", "-C", "--no-show-raw-insn", lib],
                         capture_output=True, text=True, check=True).stdout
    lines, inside = [], False
    for line in dis.splitlines():
        if re.match(r"^[0-9a-f]+ <", line):
            inside = bool(ANNOTATED.search(line))
            continue
        m = re.match(r"^\s+([0-9a-f]+):\s+(.*)$", line)
        if inside and m:
            lines.append((int(m.group(1), 16), m.group(2)))
    # Basic blocks as runs of instructions with the same count.
    blocks, cur = [], []
    for a, text in lines:
        n = per_addr.get(a, 0)
        if cur and n != cur[0][1]:
            blocks.append(cur)
            cur = []
        cur.append((a, n, text))
    if cur:
        blocks.append(cur)
    total = sum(per_addr.values()) or 1
    blocks.sort(key=lambda b: -b[0][1] * len(b))
    with open(path, "w") as f:
        for b in blocks:
            n = b[0][1]
            if n == 0:
                break
            f.write(f"# {n} runs x {len(b)} instructions: "
                    f"{100.0 * n * len(b) / total:.1f} % of what is listed\n")
            for a, _, text in b:
                f.write(f"  {a:8x}  {text}\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build")
    ap.add_argument("--count-build", default="build-count")
    ap.add_argument("--stream", action="append",
                    help="a frozen stream (default: stereo48_64, stereo48_64_sba, "
                    "stereo48_48_short, mono16_24)")
    ap.add_argument("--annotate", metavar="FILE")
    a = ap.parse_args()
    streams = a.stream or ["stereo48_64", "stereo48_64_sba", "stereo48_48_short", "mono16_24"]
    print("| stream | frames | instructions per frame | binary decodes per frame "
          "| walk instructions per frame | walk instructions per decode |")
    print("|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as tmp:
        for i, name in enumerate(streams):
            decodes = count_decodes(a.count_build, name)
            exclusive, per_addr, calls = callgrind(a.build, name, os.path.join(tmp, "cg.out"))
            frames = calls.get(next((k for k in calls if k.startswith("KQ_BSAC_decoder_dec")),
                                    ""), 0)
            if frames == 0:
                sys.exit("no call of KQ_BSAC_decoder_dec recorded")
            total = sum(exclusive.values())
            walks = sum(v for k, v in exclusive.items()
                        if KERNEL.search(k) or WALK_HELPERS.search(k))
            print(f"| {name} | {frames} | {total / frames:.0f} | {decodes / frames:.0f} "
                  f"| {walks / frames:.0f} | {walks / max(decodes, 1):.1f} |")
            if a.annotate and i == 0:
                annotate(a.build, per_addr, a.annotate)


if __name__ == "__main__":
    main()
