# SPDX-License-Identifier: BSD-2-Clause
"""The web page in a headless Chromium, on files this test makes with the
built bsacenc, kqmux and kqwav (and ffmpeg for a file of another codec).

  test_page.py decode BUILD PAGE   every file's PCM in the page (its
                                   self-test hook) against bsacdec's
  test_page.py page BUILD PAGE     the page as a person uses it: a file
                                   loaded, playback, the rate changed while
                                   playing, the keyboard, phone width, a
                                   screenshot (BUILD/web-page.png), and a
                                   file that is not ER BSAC

BUILD is the project's build folder (the tools), PAGE the built page.
"""

import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from browser import Browser, Server, find_chromium  # noqa: E402
from laced_mkv import frame_offsets, laced_matroska  # noqa: E402

failures = []


def check(ok, what):
    print(("ok:   " if ok else "FAIL: ") + what)
    if not ok:
        failures.append(what)


def run(cmd, ok=(0,)):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if p.returncode not in ok:
        sys.exit("failed (exit %d): %s\n%s" % (p.returncode, " ".join(cmd),
                                               p.stderr.decode(errors="replace")))
    return p


class Files:
    """Makes the test files in a folder served beside the page."""

    def __init__(self, build, folder):
        self.tool = lambda name: os.path.join(build, name)
        self.folder = folder

    def path(self, name):
        return os.path.join(self.folder, name)

    def wav(self, name, rate, channels, seconds=2):
        run([self.tool("kqwav"), "gen", self.path(name), "--seconds", str(seconds),
             "--rate", str(rate), "--channels", str(channels)])

    # The streams have no noise substitution: the page's decodes are
    # compared with bsacdec's sample by sample, also after seeking, where
    # substituted noise would take other values.
    def encode(self, wav, out, *options):
        run([self.tool("bsacenc"), self.path(wav), "-o", self.path(out), "-q", "--no-pns",
             *options])

    def raw(self, wav, out, *options):
        """A raw frame stream and its configuration in hex."""
        hex_file = self.path(out + ".hex")
        run([self.tool("bsacenc"), self.path(wav), "-o", self.path(out), "--asc-out", hex_file,
             "-q", "--no-pns", *options])
        return open(hex_file).read().strip()

    def mux(self, raw, out, hex_config, *options):
        run([self.tool("kqmux"), "mux", self.path(raw), self.path(out), "--asc", hex_config,
             *options])

    def bsacdec(self, name, hex_config="", rate=0):
        cmd = [self.tool("bsacdec"), self.path(name), "-o", "-", "--raw", "-q"]
        if hex_config:
            cmd += ["--asc", hex_config]
        if rate:
            cmd += ["--rate", str(rate)]
        p = run(cmd, ok=(0, 5))
        # What it said, without its "bsacdec: FILE: " prefixes.
        said = "; ".join(line.split(": ", 2)[2] for line in p.stderr.decode().splitlines())
        return hashlib.sha256(p.stdout).hexdigest(), len(p.stdout), p.returncode, said


def refuse_frame(path, index):
    """Makes frame `index` of a stereo raw stream one the decoder refuses:
    a long window with max_sfb 63."""
    data = bytearray(open(path, "rb").read())
    bit = frame_offsets(data)[index] * 8 + 76  # window_sequence of a stereo frame

    def put(b, v):
        m = 0x80 >> (b % 8)
        data[b // 8] = (data[b // 8] | m) if v else (data[b // 8] & ~m & 255)

    put(bit, 0)
    put(bit + 1, 0)
    for k in range(6):
        put(bit + 3 + k, 1)
    open(path, "wb").write(data)


def cut_packets(path, first, count):
    """Leaves `count` transport packets out from packet `first` on, as a
    receiver that lost them would."""
    data = open(path, "rb").read()
    open(path, "wb").write(data[:first * 188] + data[(first + count) * 188:])


def make_cases(f):
    """(name, file, hex, rate, damaged): each decoded by the page and by
    bsacdec."""
    f.wav("s48.wav", 48000, 2)
    f.wav("m32.wav", 32000, 1)
    f.wav("s24.wav", 24000, 2)
    f.encode("s48.wav", "stereo48.m4a")
    f.encode("m32.wav", "mono32.mkv", "--rate", "40")
    f.encode("s24.wav", "stereo24.ts", "--rate", "32")
    raw_hex = f.raw("s48.wav", "stereo48.bsac")
    # An edit of any start and length, in a QuickTime file.
    f.mux("stereo48.bsac", "edit.mov", raw_hex, "--start", "3000", "--edit", "70001")
    laced_matroska(open(f.path("stereo48.bsac"), "rb").read(), raw_hex, f.path("laced.mkv"))
    # Matroska through a pipe: the lead-in as CodecDelay.
    with open(f.path("piped.mkv"), "wb") as out:
        subprocess.run([f.tool("bsacenc"), f.path("s48.wav"), "-o", "-", "-q"], stdout=out,
                       check=True)
    # Matroska's end padding on the last frame, of an odd length.
    last = len(frame_offsets(open(f.path("stereo48.bsac"), "rb").read())) - 1
    f.mux("stereo48.bsac", "pad.mkv", raw_hex, "--skip", "%d,0,777" % last)
    # Damage: a refused frame and a packet missing from the timestamps in
    # an M4A; transport packets lost from a T-DMB stream.
    shutil.copy(f.path("stereo48.bsac"), f.path("bad.bsac"))
    refuse_frame(f.path("bad.bsac"), 7)
    f.mux("bad.bsac", "damaged.m4a", raw_hex, "--start", "1024", "--drop", "20")
    f.encode("s48.wav", "damaged.ts")
    # A first unit of 20 frames that the M4A gives one frame of time: all
    # of them play.
    f.mux("stereo48.bsac", "unit20.m4a", raw_hex, "--format", "mp4", "--join", "0,20",
          "--jump", "20,-19456")
    cut_packets(f.path("damaged.ts"), 120, 5)
    return [
        ("M4A, stereo 48 kHz", "stereo48.m4a", "", 0, False),
        ("Matroska, mono 32 kHz", "mono32.mkv", "", 0, False),
        ("T-DMB transport stream, stereo 24 kHz", "stereo24.ts", "", 0, False),
        ("raw frame stream with its configuration", "stereo48.bsac", raw_hex, 0, False),
        ("MOV with an edit from 3000 samples", "edit.mov", "", 0, False),
        ("Matroska with end padding", "pad.mkv", "", 0, False),
        ("Matroska with CodecDelay, from a pipe", "piped.mkv", "", 0, False),
        ("Matroska of unknown sizes with laced blocks", "laced.mkv", "", 0, False),
        ("M4A whose first unit holds 20 frames given one", "unit20.m4a", "", 0, False),
        ("damaged M4A", "damaged.m4a", "", 0, True),
        ("damaged T-DMB transport stream", "damaged.ts", "", 0, True),
        ("M4A at 24 kbit/s per channel", "stereo48.m4a", "", 24, False),
        ("T-DMB stream at 20 kbit/s per channel", "stereo24.ts", "", 20, False),
        ("Matroska at 16 kbit/s", "mono32.mkv", "", 16, False),
    ]


def selftest(browser, server, name, hex_config="", rate=0, path=""):
    query = "index.html?selftest=t/" + name
    if path:
        query += "&path=" + path
    if hex_config:
        query += "&hex=" + hex_config
    if rate:
        query += "&rate=%d" % rate
    # The last page's verdict goes first, so that only the new page's counts.
    browser.evaluate("document.getElementById('selftest')?.removeAttribute('data-done')")
    browser.navigate(server.url(query))
    browser.wait_for("document.getElementById('selftest')?.dataset.done === 'yes'")
    return browser.evaluate("""(() => {
        const s = document.getElementById('selftest');
        return { result: s.dataset.result, digest: s.dataset.digest, text: s.textContent,
                 bytes: Number(s.dataset.bytes), ms: Number(s.dataset.ms),
                 seconds: Number(s.dataset.seconds),
                 status: s.dataset.status,
                 message: document.getElementById('message').textContent,
                 damage: document.getElementById('damage').textContent,
                 state: document.body.dataset.state,
                 player: !document.getElementById('player').hidden };
    })()""")


def decode_suite(files, browser, server):
    """The PCM the page saves (bsacdec in the module), and the PCM its player
    plays from the start, against the native bsacdec's."""
    for what, name, hex_config, rate, damaged in make_cases(files):
        want, size, status, said = files.bsacdec(name, hex_config, rate)
        # The damage is real: bsacdec says so too.
        check(damaged == (status == 5), "%s: bsacdec exit %d" % (what, status))
        for path in ("", "player"):
            how = "%s (%s)" % (what, path or "saved")
            got = selftest(browser, server, name, hex_config, rate, path)
            check(got["result"] == "ok", "%s: the page decodes it (%s)" % (how, got["text"]))
            check(got["digest"] == want,
                  "%s: the page's PCM is bsacdec's (%s, %d bytes; bsacdec %s, %d)" %
                  (how, got["digest"], got["bytes"], want, size))
            if path:
                check(damaged == bool(got["damage"]), "%s: damage line '%s'" % (how, got["damage"]))
            else:
                # bsacdec in the page says what the native one says.
                check(got["status"] == str(status), "%s: exit %s" % (how, got["status"]))
                shown = ("Damage: " if status == 5 else "") + said
                check(got["damage"] == shown, "%s: the page says '%s', bsacdec '%s'" %
                      (how, got["damage"], said))
            print("      %s: %.2f s of audio in %.1f ms" % (name, got["seconds"], got["ms"]))


def png_pixels(data):
    """Width, height and the set of distinct RGB(A) pixels of a PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, width, height, kind = 8, b"", 0, 0, 0
    while at < len(data):
        n, tag = struct.unpack("!I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        if tag == b"IHDR":
            width, height, depth, kind = struct.unpack("!IIBB", body[:10])
            assert depth == 8 and kind in (2, 6)
        elif tag == b"IDAT":
            idat += body
        at += 12 + n
    bpp = 3 if kind == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    prev = bytearray(stride)
    colours = set()
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        ftype, row = line[0], bytearray(line[1:])
        for i in range(stride):
            a = row[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if ftype == 1:
                row[i] = (row[i] + a) & 255
            elif ftype == 2:
                row[i] = (row[i] + b) & 255
            elif ftype == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        if y % 4 == 0:
            colours.update(bytes(row[i:i + 3]) for i in range(0, stride, bpp * 4))
        prev = row
    return width, height, colours


def page_suite(files, browser, server, build):
    files.wav("s44.wav", 44100, 2, seconds=8)
    files.encode("s44.wav", "music.m4a", "--rate", "48")
    files.wav("s24.wav", 24000, 2, seconds=1)
    files.encode("s24.wav", "stereo24.ts")
    ffmpeg = shutil.which("ffmpeg")
    check(ffmpeg is not None, "ffmpeg is installed (it makes the AAC file)")
    if ffmpeg:
        run([ffmpeg, "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             "sine=frequency=440:duration=1", "-c:a", "aac", files.path("aac.m4a")])

    # A file loaded: the description and the controls.
    got = selftest(browser, server, "music.m4a")
    check(got["state"] == "loaded" and got["player"], "music.m4a: the player is shown")
    info = browser.evaluate("document.getElementById('info').innerText")
    for words in ("mov,mp4,m4a", "44100 Hz", "2 (stereo)", "0:08", "kbit/s",
                  "16 to 48 kbit/s per channel"):
        check(words in info, "the description says '%s' (%r)" % (words, info))
    rates = browser.evaluate(
        "Array.from(document.getElementById('rate').options, o => Number(o.value))")
    check(rates == [0] + list(range(47, 15, -1)),
          "the rate selector offers all layers, then 47 down to 16 kbit/s: %s" % rates)

    # Playback: the queue is fed and played; changing the rate while it
    # plays goes on playing, from about where it was.
    browser.evaluate("document.getElementById('play').click()")
    browser.wait_for("document.getElementById('play').textContent === 'Pause' && "
                     "document.getElementById('time').textContent.startsWith('0:01')")
    before = browser.evaluate("document.getElementById('seek').valueAsNumber")
    browser.evaluate("""(() => { const r = document.getElementById('rate');
        r.value = '16'; r.dispatchEvent(new Event('change')); })()""")
    browser.wait_for("document.getElementById('time').textContent.startsWith('0:02')")
    after = browser.evaluate("document.getElementById('seek').valueAsNumber")
    check(after > before, "playback goes on after the rate change (%s -> %s)" % (before, after))
    # The seek bar moves playback.
    browser.evaluate("""(() => { const s = document.getElementById('seek');
        s.value = '60'; s.dispatchEvent(new Event('change')); })()""")
    browser.wait_for("document.getElementById('time').textContent.startsWith('0:06')")
    shot = browser.screenshot()

    # "Save as WAV" downloads bsacdec's WAV file of the decoded rate chosen.
    downloads = os.path.join(files.folder, "downloads")
    os.mkdir(downloads)
    browser.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=downloads)
    browser.evaluate("document.getElementById('save').click()")
    saved = os.path.join(downloads, "music.wav")
    browser.reaches("document.getElementById('message').textContent.startsWith('Saved')", 60)
    for _ in range(100):
        if os.path.exists(saved):
            break
        time.sleep(0.1)
    native = files.path("music16.wav")
    run([files.tool("bsacdec"), files.path("music.m4a"), "--rate", "16", "-o", native, "-q"])
    check(os.path.exists(saved) and open(saved, "rb").read() == open(native, "rb").read(),
          "Save as WAV at 16 kbit/s gives bsacdec's WAV file (%s)" %
          browser.evaluate("document.getElementById('message').textContent"))

    # Space pauses and plays when no control has the focus; Tab reaches
    # every control.
    browser.evaluate("document.activeElement.blur()")
    for state in ("Play", "Pause"):
        browser.call("Input.dispatchKeyEvent", type="keyDown", key=" ", code="Space",
                     windowsVirtualKeyCode=32, text=" ")
        browser.call("Input.dispatchKeyEvent", type="keyUp", key=" ", code="Space",
                     windowsVirtualKeyCode=32)
        check(browser.reaches("document.getElementById('play').textContent === '%s'" % state),
              "the space bar makes the button say %s" % state)
    reached = []
    for _ in range(12):
        browser.call("Input.dispatchKeyEvent", type="keyDown", key="Tab", code="Tab",
                     windowsVirtualKeyCode=9)
        browser.call("Input.dispatchKeyEvent", type="keyUp", key="Tab", code="Tab",
                     windowsVirtualKeyCode=9)
        reached.append(browser.evaluate("document.activeElement.id"))
    for control in ("file", "hex", "play", "seek", "rate", "save"):
        check(control in reached, "Tab reaches #%s (%s)" % (control, reached))
    browser.evaluate("document.getElementById('play').click()")

    width, height, colours = png_pixels(shot)
    with open(os.path.join(build, "web-page.png"), "wb") as out:
        out.write(shot)
    check(width >= 800 and height >= 800, "screenshot of %dx%d pixels" % (width, height))
    check(len(colours) > 20, "the screenshot shows text and controls (%d colours)" % len(colours))
    boxes = browser.evaluate("""['play', 'seek', 'rate', 'save', 'scope', 'info'].map(id => {
        const r = document.getElementById(id).getBoundingClientRect();
        return r.width > 0 && r.height > 0 && r.bottom <= innerHeight; })""")
    check(all(boxes), "every control is on screen: %s" % boxes)

    # Phone width: nothing wider than the screen.
    browser.call("Emulation.setDeviceMetricsOverride", width=360, height=740,
                 deviceScaleFactor=2, mobile=True)
    widest = browser.evaluate("""(() => { const over = [];
        for (const e of document.querySelectorAll('body *'))
          if (e.getBoundingClientRect().right > innerWidth + 0.5) over.push(e.id || e.tagName);
        return [document.documentElement.scrollWidth, innerWidth, over]; })()""")
    check(widest[0] <= 360 and widest[1] == 360 and not widest[2],
          "at 360 pixels wide the page is %d wide in a window of %d (wider: %s)" % tuple(widest))
    browser.call("Emulation.clearDeviceMetricsOverride")

    # Damage is shown while a damaged file plays.
    files.raw("s44.wav", "music.bsac", "--rate", "48")
    shutil.copy(files.path("music.bsac"), files.path("hurt.bsac"))
    refuse_frame(files.path("hurt.bsac"), 30)
    hex_config = open(files.path("music.bsac.hex")).read().strip()
    files.mux("hurt.bsac", "hurt.m4a", hex_config)
    selftest(browser, server, "hurt.m4a")
    browser.evaluate("document.getElementById('damage').textContent = ''")
    browser.evaluate("document.getElementById('play').click()")
    check(browser.reaches("document.getElementById('damage').textContent.includes("
                          "'1 of') && document.getElementById('play').textContent === 'Pause'"),
          "while hurt.m4a plays the damage line says: %s" %
          browser.evaluate("document.getElementById('damage').textContent"))
    browser.evaluate("document.getElementById('play').click()")

    # Choosing a file with the file picker, as a person does.
    browser.evaluate("document.getElementById('selftest')?.removeAttribute('data-done')")
    browser.navigate(server.url("index.html"))
    browser.wait_for("document.body?.dataset.state === 'ready'")
    root = browser.call("DOM.getDocument")["root"]["nodeId"]
    picker = browser.call("DOM.querySelector", nodeId=root, selector="#file")["nodeId"]
    browser.call("DOM.setFileInputFiles", nodeId=picker, files=[files.path("stereo24.ts")])
    check(browser.reaches("document.body.dataset.state === 'loaded' && "
                          "document.getElementById('name').textContent === 'stereo24.ts' && "
                          "document.getElementById('info').innerText.includes('24000 Hz')"),
          "a file chosen with the picker is shown: %s" %
          browser.evaluate("document.getElementById('info').innerText"))

    # A file of another codec: the page says what bsacdec says.
    if ffmpeg:
        p = run([files.tool("bsacdec"), files.path("aac.m4a"), "-o", os.devnull], ok=(3,))
        said = p.stderr.decode().strip().split(": ", 2)[2].replace(" (KQ_BSAC_ERR_OBJECT_TYPE)", "")
        got = selftest(browser, server, "aac.m4a")
        check(got["result"] == "error" and not got["player"],
              "aac.m4a: refused, no player (%s)" % got["text"])
        check(said in got["message"] and "AAC LC" in got["message"],
              "aac.m4a: the page says '%s' (%s)" % (said, got["message"]))


def main():
    suite, build, page = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    chromium = find_chromium()
    if chromium is None:
        sys.exit("no chromium on PATH (Debian: chromium); KQ_CHROMIUM names another")
    # The page and the test files, served from one folder of the build.
    root = tempfile.mkdtemp(prefix="web-%s-" % suite, dir=build)
    try:
        for name in ("index.html", "kqbsac.js", "kqbsac.wasm"):
            shutil.copy(os.path.join(page, name), root)
        os.mkdir(os.path.join(root, "t"))
        files = Files(build, os.path.join(root, "t"))
        server = Server(root)
        browser = Browser(chromium)
        try:
            if suite == "decode":
                decode_suite(files, browser, server)
            else:
                page_suite(files, browser, server, build)
        finally:
            browser.close()
            server.close()
    finally:
        shutil.rmtree(root, ignore_errors=True)
    if failures:
        sys.exit("%d check(s) failed" % len(failures))


if __name__ == "__main__":
    main()
