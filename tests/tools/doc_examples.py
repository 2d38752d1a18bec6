#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Every command line of the README, docs/TOOLS.md, the manual pages and the
tools' --help runs as written.

    doc_examples.py BUILD_DIR SOURCE_DIR

The command lines are the code-block lines (indented by four spaces in the
Markdown files, between .nf and .fi under EXAMPLES in the manual pages)
whose first word, after any VAR=value, is one of the commands below, and
the "e.g." values of --help. Each runs in a folder of its own, with the
built tools first on the path and the build's player plugins found, on
files the test makes under the names the line reads: a WAV file from
kqwav, the other inputs encoded from it by bsacenc (by their names' kind).
A few words are stood in for where a test has no person or sound card;
lines that cannot run in a test are listed in SKIP with the reason. A line
fails when it exits with a status other than 0 or takes longer than a
minute.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

COMMANDS = {"bsacdec", "bsacenc", "build/bsacdec", "build/bsacenc", "gst-launch-1.0",
            "gst-inspect-1.0", "vlc", "cvlc", "make", "cc", "export", "sudo", "ffmpeg",
            "kqwav", "cmake"}

# Lines that cannot run in a test, by a pattern of the line, and why.
SKIP = [
    (r"^make( |$)", "make builds, tests, installs or packages the whole tree: ctest runs inside "
                    "such a build (make install is tried through cmake --install below)"),
    (r"^sudo ", "installs a package on the system"),
    (r"(^|\s)c?vlc ", "the vlc and cvlc programs refuse to run as root, as tests run in CI; "
                      "tests/plugins/vlc_tests.sh plays the same files through libvlc"),
]

# Words replaced before a line runs, and why.
STAND_INS = [
    ("autoaudiosink", "fakesink", "no sound card in a test"),
    ("playbin uri=", "playbin audio-sink=fakesink video-sink=fakesink uri=", "no sound card"),
    ("playbin3 uri=", "playbin3 audio-sink=fakesink video-sink=fakesink uri=", "no sound card"),
    ("/opt/kqbsac", "$PWD/prefix", "the prefix the test installs to"),
]

# Options whose value is a file the line writes.
OUTPUT_OPTIONS = {"-o", "--output", "--asc-out", "-d", "--out-dir"}
INPUT_KINDS = (".wav", ".m4a", ".m4b", ".mp4", ".mov", ".3gp", ".mkv", ".mka", ".ts", ".bsac",
               ".raw", ".asc", ".hex", ".flac", ".c")


def markdown_lines(path):
    lines, block = [], False
    for n, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.rstrip("\n")
        if line.startswith("```"):
            block = not block
            continue
        if line.startswith("    ") and not block:
            lines.append((f"{os.path.basename(path)}:{n}", line[4:]))
    return lines


def man_lines(path):
    lines, in_examples, in_nf = [], False, False
    for n, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.rstrip("\n")
        if line.startswith(".SH"):
            in_examples = line.strip() == ".SH EXAMPLES"
        elif in_examples and line.startswith(".nf"):
            in_nf = True
        elif line.startswith(".fi"):
            in_nf = False
        elif in_examples and in_nf:
            lines.append((f"{os.path.basename(path)}:{n}", line.replace("\\-", "-")))
    return lines


def first_command(line):
    for word in line.split():
        if re.match(r"^[A-Z_]+=", word):
            continue
        return word
    return ""


def strip_comment(line):
    return re.sub(r"\s+#\s.*$", "", line).strip()


def written_files(words):
    out = set()
    for i, w in enumerate(words):
        if w in OUTPUT_OPTIONS and i + 1 < len(words):
            out.add(words[i + 1])
        for key in ("location=", "dst="):
            if w.startswith(key) and i > 0 and "filesink" in words[i - 1]:
                out.add(w[len(key):])
        if w == ">" and i + 1 < len(words):
            out.add(words[i + 1])
    for m in re.finditer(r"dst=([^,}]+)", " ".join(words)):
        out.add(m.group(1))
    return out


def make_inputs(line, work, build, src):
    """Makes every file the line reads that is not there."""
    words = re.split(r"\s+|=|'|\"", line.replace("|", " ").replace("<", " "))
    written = written_files(line.split())
    wav = os.path.join(work, "in.wav")
    if not os.path.exists(wav):
        subprocess.run([f"{build}/kqwav", "gen", wav, "--seconds", "2", "--rate", "44100",
                        "--channels", "2"], check=True)
    names = []
    for w in words:
        w = w.strip()
        if not w.endswith(INPUT_KINDS) or w in written or w.startswith("-"):
            continue
        if "://" in w or w.startswith("$PWD/"):  # a URI of a file in this folder
            w = w.rsplit("/", 1)[1]
        if "*" in w:  # a pattern: a file it matches, of a name of its own
            w = w.replace("*", f"example{len(names)}")
        names.append(w)
    for name in names:
        path = os.path.join(work, name)
        if os.path.exists(path) or name.startswith("/"):
            continue
        os.makedirs(os.path.dirname(path) or work, exist_ok=True)
        if name.endswith(".wav"):
            shutil.copy(wav, path)
        elif name.endswith(".c"):
            shutil.copy(os.path.join(src, "examples", "host_info.c"), path)
        elif name.endswith(".flac"):
            subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", wav, path], check=True)
        elif name.endswith((".asc", ".hex")):
            subprocess.run([f"{build}/bsacenc", wav, "-o", path + ".bsac", "--asc-out", path,
                            "-q"], check=True)
        else:
            fmt = ["--format", "raw"] if name.endswith(".raw") else []
            subprocess.run([f"{build}/bsacenc", wav, "-o", path, "-q"] + fmt, check=True)


def main():
    build, src = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    lines = []
    for doc in ("README.md", "docs/TOOLS.md"):
        lines += markdown_lines(os.path.join(src, doc))
    for tool in ("bsacdec", "bsacenc"):
        lines += man_lines(os.path.join(src, "tools", tool, f"{tool}.1"))
    # --help: each "e.g." value must be taken where it is offered.
    helps = {}
    for tool in ("bsacdec", "bsacenc"):
        helps[tool] = subprocess.run([f"{build}/{tool}", "--help"], capture_output=True,
                                     text=True).stdout
        for m in re.finditer(r"^\s*(--[a-z-]+) \S+.*e\.g\. (\S+)", helps[tool], re.M):
            option, value = m.group(1), m.group(2)
            if tool == "bsacdec" and option == "--asc":
                lines.append((f"{tool} --help", f"bsacdec raw.bsac --asc {value} -o out.wav"))
            else:
                lines.append((f"{tool} --help", f"# unknown e.g. of {option}: {value}"))
    env = dict(os.environ)
    env["PATH"] = build + os.pathsep + env["PATH"]
    env["GST_PLUGIN_PATH"] = os.path.join(build, "plugins", "gstreamer")
    env["VLC_PLUGIN_PATH"] = os.path.join(build, "plugins", "vlc")
    env["GST_REGISTRY"] = os.path.join(tempfile.gettempdir(), f"doc_examples.{os.getpid()}.bin")
    failures, ran, skipped = 0, 0, []
    for where, raw in lines:
        line = strip_comment(raw)
        if first_command(line) not in COMMANDS:
            if line.startswith("# unknown"):
                print(f"FAIL: {where}: {line[2:]} (the test does not know how to try it)")
                failures += 1
            continue
        why = next((w for p, w in SKIP if re.search(p, line)), None)
        if why:
            skipped.append((where, line, why))
            continue
        for old, new, _ in STAND_INS:
            line = line.replace(old, new)
        # A file URI in the reader's own folder (file:///music/song.m4a):
        # that file in the test's folder.
        line = re.sub(r"file:///(?:[^/\s]+/)*", "file://$PWD/", line)
        work = tempfile.mkdtemp(prefix="doc_example.")
        try:
            os.symlink(build, os.path.join(work, "build"))
            # A stand-in for aplay that takes what a player would: a WAV
            # file on standard input.
            with open(os.path.join(work, "aplay"), "w") as f:
                f.write("#!/bin/sh\n[ \"$(head -c 4)\" = RIFF ] && cat >/dev/null\n")
            os.chmod(os.path.join(work, "aplay"), 0o755)
            # An installed tree for the lines about a prefix of one's own.
            if "prefix" in line or "pkg-config" in line or line.startswith("export"):
                subprocess.run(["cmake", "--install", build, "--prefix",
                                os.path.join(work, "prefix")], capture_output=True, check=True)
                env["PKG_CONFIG_PATH"] = os.path.join(work, "prefix", "lib", "pkgconfig")
            make_inputs(line, work, build, src)
            run_env = dict(env, HOME=work, PATH=work + os.pathsep + env["PATH"])
            r = subprocess.run(["bash", "-o", "pipefail", "-c", line], cwd=work, env=run_env,
                               capture_output=True, text=True, timeout=60)
            ran += 1
            if r.returncode != 0:
                failures += 1
                print(f"FAIL: {where}: {raw.strip()}\n  exit {r.returncode}: {r.stderr[-600:]}")
        except subprocess.TimeoutExpired:
            failures += 1
            print(f"FAIL: {where}: {raw.strip()}: no end within a minute")
        finally:
            shutil.rmtree(work, ignore_errors=True)
    if os.path.exists(env["GST_REGISTRY"]):
        os.remove(env["GST_REGISTRY"])
    for where, line, why in skipped:
        print(f"not run: {where}: {line} ({why})")
    print(f"doc examples: {ran} ran, {failures} failed, {len(skipped)} not run")
    if ran < 20:
        print("FAIL: fewer command lines than the documents hold were found")
        failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
