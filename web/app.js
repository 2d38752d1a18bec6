// SPDX-License-Identifier: BSD-2-Clause
// The page's script, appended to the decoder module (kqbsac.js) so that
// the page loads one JavaScript module besides the WebAssembly.
//
// A chosen or dropped file is written into the module's file system and
// opened by the decoder (kqw_* in module/exports.cpp). Playback decodes in
// slices on the page's thread, keeping about two seconds ahead of an
// AudioWorklet that plays from a queue; seeking and changing the decoded
// rate flush the queue and decode again from the time being played. "Save
// as WAV" runs bsacdec itself, compiled into the module, on the file in a
// worker (the same script, started as one): its WAV file, byte for byte. With ?selftest=FILE (and optionally
// &rate=KBPS, &hex=ASC) the page fetches FILE, shows it, has bsacdec decode
// it to raw PCM and writes the SHA-256 digest of that into #selftest;
// &path=player takes the player's PCM instead, as playback decodes it.

const AHEAD_SECONDS = 2;  // decoded audio queued ahead of what is heard
const SLICE = 4096;       // samples per channel decoded per call
const SLICE_BUDGET_MS = 8;  // decoding time per turn of the page's event loop

// The AudioWorklet processor, loaded from a blob so that the page needs no
// second script file: interleaved Float32 chunks in, one output of one or
// two channels, and every 2048 samples a note of how many were played and
// their peak level.
const WORKLET_SOURCE = `
class KqPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.offset = 0;
    this.playing = false;
    this.played = 0;
    this.peak = 0;
    this.since = 0;
    this.port.onmessage = (e) => {
      const m = e.data;
      if (m.type === 'pcm') this.queue.push(m.data);
      else if (m.type === 'flush') { this.queue = []; this.offset = 0; }
      else if (m.type === 'play') this.playing = m.on;
    };
  }
  process(inputs, outputs) {
    const out = outputs[0];
    const channels = out.length;
    const n = out[0].length;
    if (!this.playing) return true;
    let i = 0;
    while (i < n && this.queue.length > 0) {
      const chunk = this.queue[0];
      const frames = chunk.length / channels;
      const take = Math.min(n - i, frames - this.offset);
      for (let c = 0; c < channels; ++c) {
        const o = out[c];
        for (let k = 0; k < take; ++k) {
          const v = chunk[(this.offset + k) * channels + c];
          o[i + k] = v;
          const a = v < 0 ? -v : v;
          if (a > this.peak) this.peak = a;
        }
      }
      i += take;
      this.offset += take;
      if (this.offset >= frames) { this.queue.shift(); this.offset = 0; }
    }
    this.played += i;
    this.since += n;
    if (this.since >= 2048 || (i < n && this.queue.length === 0)) {
      this.port.postMessage({ type: 'played', samples: this.played, peak: this.peak,
                              starved: i < n });
      this.played = 0;
      this.peak = 0;
      this.since = 0;
    }
    return true;
  }
}
registerProcessor('kq-player', KqPlayer);
`;

const $ = (id) => document.getElementById(id);

let kq = null;        // the decoder module
let current = null;   // { name, handle, info, hex }
let audio = null;     // { ctx, node, analyser }
const play = {
  on: false,
  heard: 0,      // samples per channel heard since `base`
  queued: 0,     // samples per channel handed to the worklet since `base`
  base: 0,       // the time line sample the queue starts from
  ended: false,
  timer: 0,
};

function cstr(text, m = kq) {
  const size = m.lengthBytesUTF8(text) + 1;
  const p = m._malloc(size);
  m.stringToUTF8(text, p, size);
  return p;
}

function openHandle(path, hex) {
  const p = cstr(path), h = cstr(hex || '');
  const handle = kq._kqw_open(p, h);
  kq._free(p);
  kq._free(h);
  return handle;
}

function say(id, text) {
  $(id).textContent = text;
}

function formatTime(seconds) {
  if (!isFinite(seconds) || seconds < 0) seconds = 0;
  const m = Math.floor(seconds / 60), s = Math.floor(seconds % 60);
  return `${m}:${String(s).padStart(2, '0')}`;
}

// One copy of the PCM of the last decode call, as 16-bit samples.
function takePcm(handle, samples, channels) {
  const at = kq._kqw_pcm(handle) >> 1;
  return kq.HEAP16.slice(at, at + samples * channels);
}

// Runs bsacdec in the module on a file of its file system: the output
// file's bytes (null when it wrote none), its exit status and what it said
// on standard error, without its "bsacdec: FILE: " prefixes.
function bsacdec(m, lines, path, hex, rate, wav) {
  // In a folder of its own: emscripten's file system renames the temporary
  // file bsacdec writes first wrongly when its path starts with "//".
  const out = wav ? '/out/output.wav' : '/out/output.raw';
  if (!m.FS.analyzePath('/out').exists) m.FS.mkdir('/out');
  const args = ['bsacdec', path, '-o', out, '-q', wav ? '--wav' : '--raw'];
  if (hex) args.push('--asc', hex);
  if (rate) args.push('--rate', String(rate));
  const strings = args.map((a) => cstr(a, m));
  const argv = m._malloc(4 * strings.length);
  strings.forEach((p, i) => { m.HEAP32[(argv >> 2) + i] = p; });
  lines.length = 0;
  const status = m._kqw_bsacdec(args.length, argv);
  strings.forEach((p) => m._free(p));
  m._free(argv);
  let bytes = null;
  try {
    // bsacdec gives the file the mode the process's umask allows, which
    // emscripten leaves at none.
    m.FS.chmod(out, 0o644);
    bytes = m.FS.readFile(out);
    m.FS.unlink(out);
  } catch (e) {
    bytes = null;
  }
  const said = lines.map((l) => l.replace(/^bsacdec: [^:]*: /, '')).join('; ');
  return { status, bytes, said };
}

// bsacdec in a worker of its own (this same module, a second instance), so
// that saving a long file neither stops the page nor what it plays.
let saver = null;
function bsacdecInWorker(bytes, hex, rate, wav) {
  if (!saver) {
    saver = { worker: new Worker(new URL(import.meta.url), { type: 'module' }), waiting: [] };
    saver.worker.onmessage = (e) => saver.waiting.shift().resolve(e.data);
    saver.worker.onerror = (e) => {
      for (const w of saver.waiting.splice(0)) w.resolve({ status: -1, bytes: null, said: e.message });
    };
  }
  return new Promise((resolve) => {
    saver.waiting.push({ resolve });
    saver.worker.postMessage({ bytes, hex, rate, wav });
  });
}

// The worker's side: one module, one run of bsacdec per message.
function serveAsWorker() {
  const lines = [];
  const ready = createKqbsac({ printErr: (line) => lines.push(line) });
  self.onmessage = async (e) => {
    const m = await ready;
    const { bytes, hex, rate, wav } = e.data;
    m.FS.writeFile('/input', bytes);
    const t0 = performance.now();
    const r = bsacdec(m, lines, '/input', hex, rate, wav);
    r.ms = performance.now() - t0;
    m.FS.unlink('/input');
    self.postMessage(r, r.bytes ? [r.bytes.buffer] : []);
  };
}

// The player's PCM from the start to the end, as playback decodes it, as
// little-endian bytes (in the form bsacdec's result takes).
function playToEnd(rate) {
  if (!current) return { status: 2, bytes: null, said: $('message').textContent };
  const { handle, info } = current;
  kq._kqw_seek(handle, 0);
  if (rate) kq._kqw_set_rate(handle, rate);
  const parts = [];
  let total = 0;
  for (let n; (n = kq._kqw_decode(handle, 65536)) >= 0;) {
    const part = takePcm(handle, n, info.channels);
    parts.push(part);
    total += part.length;
  }
  const bytes = new Uint8Array(total * 2);
  const view = new DataView(bytes.buffer);
  let at = 0;
  for (const part of parts)
    for (const v of part) { view.setInt16(at, v, true); at += 2; }
  return { status: 0, bytes, said: kq.UTF8ToString(kq._kqw_damage(handle)) };
}

async function sha256(buffer) {
  const d = new Uint8Array(await crypto.subtle.digest('SHA-256', buffer));
  return Array.from(d, (b) => b.toString(16).padStart(2, '0')).join('');
}

// --- the file -------------------------------------------------------------

function closeCurrent() {
  stopPlayback();
  if (current) kq._kqw_close(current.handle);
  current = null;
}

function showInfo(info) {
  const rows = [
    ['Container', info.container + (info.streams > 1 ? ` (stream ${info.stream} of ${info.streams})` : '')],
    ['Sampling rate', `${info.sampling_rate} Hz`],
    ['Channels', info.channels === 1 ? '1 (mono)' : '2 (stereo)'],
    ['Duration', `${formatTime(info.duration)} (${info.frames} frames)`],
    ['Coded rate', `${(info.bit_rate / 1000).toFixed(1)} kbit/s`],
    ['Layers', info.top_layer === null ? 'unknown'
      : `${info.top_layer + 1}, from 16 to ${16 + info.top_layer} kbit/s per channel` +
        (info.channels > 1 ? ` (${16 * info.channels} to ${(16 + info.top_layer) * info.channels} kbit/s in all)` : '')],
  ];
  const dl = $('info');
  dl.replaceChildren();
  for (const [k, v] of rows) {
    const dt = document.createElement('dt');
    dt.textContent = k;
    const dd = document.createElement('dd');
    dd.textContent = v;
    dl.append(dt, dd);
  }
  const select = $('rate');
  select.replaceChildren();
  const top = info.top_layer === null ? 48 : info.top_layer;
  const all = document.createElement('option');
  all.value = '0';
  all.textContent = `all layers (${16 + top} kbit/s per channel)`;
  select.append(all);
  for (let r = 16 + top - 1; r >= 16; --r) {
    const o = document.createElement('option');
    o.value = String(r);
    o.textContent = `${r} kbit/s per channel`;
    select.append(o);
  }
}

async function openFile(name, bytes) {
  closeCurrent();
  say('message', '');
  say('damage', '');
  kq.FS.writeFile('/input', bytes);
  const hex = $('hex').value.trim();
  let handle = openHandle('/input', '');
  let usedHex = '';
  if (kq._kqw_status(handle) === 2 && hex) {
    kq._kqw_close(handle);
    handle = openHandle('/input', hex);
    usedHex = hex;
  }
  if (kq._kqw_status(handle) !== 0) {
    const error = kq.UTF8ToString(kq._kqw_error(handle));
    kq._kqw_close(handle);
    say('message', `${name}: ${error}`);
    document.body.dataset.state = 'error';
    $('player').hidden = true;
    return false;
  }
  const info = JSON.parse(kq.UTF8ToString(kq._kqw_info(handle)));
  current = { name, bytes, handle, info, hex: usedHex, rate: 0 };
  say('name', name);
  showInfo(info);
  $('seek').max = String(Math.max(1, Math.round(info.duration * 10)));
  $('seek').value = '0';
  say('time', `0:00 / ${formatTime(info.duration)}`);
  $('player').hidden = false;
  document.body.dataset.state = 'loaded';
  play.base = 0;
  play.heard = 0;
  play.queued = 0;
  play.ended = false;
  return true;
}

// --- playback -------------------------------------------------------------

async function ensureAudio(rate, channels) {
  if (audio && audio.rate === rate && audio.channels === channels) return audio;
  if (audio) await audio.ctx.close();
  const ctx = new AudioContext({ sampleRate: rate });
  if (!ctx.audioWorklet) {
    await ctx.close();
    throw new Error('browsers play through an AudioWorklet only on pages served over https ' +
                    'or from this computer (localhost)');
  }
  const url = URL.createObjectURL(new Blob([WORKLET_SOURCE], { type: 'text/javascript' }));
  await ctx.audioWorklet.addModule(url);
  URL.revokeObjectURL(url);
  const node = new AudioWorkletNode(ctx, 'kq-player', {
    numberOfInputs: 0, outputChannelCount: [channels] });
  const analyser = ctx.createAnalyser();
  analyser.fftSize = 1024;
  node.connect(analyser);
  analyser.connect(ctx.destination);
  node.port.onmessage = (e) => {
    if (e.data.type !== 'played') return;
    play.heard += e.data.samples;
    play.peak = e.data.peak;
    if (play.ended && play.heard >= play.queued) stopPlayback();
  };
  audio = { ctx, node, analyser, rate, channels };
  return audio;
}

// Decodes slices until the queue is AHEAD_SECONDS long or the time budget
// of this turn is spent.
function feed() {
  if (!current || !play.on) return;
  const { handle, info } = current;
  const start = performance.now();
  while (!play.ended && play.queued - play.heard < AHEAD_SECONDS * info.sampling_rate &&
         performance.now() - start < SLICE_BUDGET_MS) {
    const n = kq._kqw_decode(handle, SLICE);
    if (n < 0) { play.ended = true; break; }
    const pcm = takePcm(handle, n, info.channels);
    const f = new Float32Array(pcm.length);
    for (let i = 0; i < pcm.length; ++i) f[i] = pcm[i] / 32768;
    audio.node.port.postMessage({ type: 'pcm', data: f }, [f.buffer]);
    play.queued += n;
  }
  const damage = kq.UTF8ToString(kq._kqw_damage(handle));
  if (damage) say('damage', `Damage: ${damage}`);
  play.timer = setTimeout(feed, 20);
}

async function startPlayback() {
  if (!current) return;
  let a;
  try {
    a = await ensureAudio(current.info.sampling_rate, current.info.channels);
  } catch (e) {
    // Some browsers play only some sampling rates, and none plays so on
    // a page served over plain http from elsewhere.
    say('message', `The page cannot play this here: ${e.message}. "Save as WAV" still works.`);
    return;
  }
  await a.ctx.resume();
  if (play.ended && play.heard >= play.queued) seekTo(0);
  play.on = true;
  a.node.port.postMessage({ type: 'play', on: true });
  $('play').textContent = 'Pause';
  $('play').setAttribute('aria-pressed', 'true');
  feed();
  requestAnimationFrame(draw);
}

function stopPlayback() {
  play.on = false;
  clearTimeout(play.timer);
  if (audio) audio.node.port.postMessage({ type: 'play', on: false });
  $('play').textContent = 'Play';
  $('play').setAttribute('aria-pressed', 'false');
}

function position() {
  return current ? (play.base + play.heard) / current.info.sampling_rate : 0;
}

// Goes on from `seconds`: the queue is emptied and decoding starts again at
// the frame that holds that time.
function seekTo(seconds) {
  if (!current) return;
  if (audio) audio.node.port.postMessage({ type: 'flush' });
  play.base = kq._kqw_seek(current.handle, seconds);
  play.heard = 0;
  play.queued = 0;
  play.ended = false;
  if (current.rate) kq._kqw_set_rate(current.handle, current.rate);
  updateTime();
}

function updateTime() {
  if (!current) return;
  const t = Math.min(position(), current.info.duration);
  if (document.activeElement !== $('seek')) $('seek').value = String(Math.round(t * 10));
  const text = `${formatTime(t)} / ${formatTime(current.info.duration)}`;
  say('time', text);
  $('seek').setAttribute('aria-valuetext', text);
}

// The spectrum of what is heard, with a peak level bar on the left.
function draw() {
  const canvas = $('scope');
  const g = canvas.getContext('2d');
  const w = canvas.width = canvas.clientWidth * devicePixelRatio;
  const h = canvas.height = canvas.clientHeight * devicePixelRatio;
  g.fillStyle = '#10141c';
  g.fillRect(0, 0, w, h);
  if (audio) {
    const bins = new Uint8Array(audio.analyser.frequencyBinCount);
    audio.analyser.getByteFrequencyData(bins);
    const meter = Math.round(w * 0.04);
    const level = Math.min(1, play.peak || 0);
    g.fillStyle = level > 0.97 ? '#e5534b' : '#57ab5a';
    g.fillRect(0, h * (1 - level), meter, h * level);
    const bars = 96, bw = (w - meter * 1.5) / bars;
    g.fillStyle = '#6cb6ff';
    for (let i = 0; i < bars; ++i) {
      // Bars on a logarithmic frequency scale.
      const k = Math.min(bins.length - 1, Math.floor(Math.pow(bins.length, i / bars)));
      const v = bins[k] / 255;
      g.fillRect(meter * 1.5 + i * bw, h * (1 - v), Math.max(1, bw - 1), h * v);
    }
  }
  updateTime();
  if (play.on) requestAnimationFrame(draw);
}

// --- the controls ---------------------------------------------------------

async function saveWav() {
  if (!current) return;
  const { name, bytes, hex, rate, info } = current;
  $('save').disabled = true;
  say('message', 'Decoding for the WAV file...');
  const r = await bsacdecInWorker(bytes, hex, rate, true);
  $('save').disabled = false;
  if (!r.bytes) { say('message', r.said || `bsacdec exit ${r.status}`); return; }
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([r.bytes], { type: 'audio/wav' }));
  a.download = name.replace(/\.[^.]*$/, '') + '.wav';
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  say('message', `Saved ${a.download}: ${((r.bytes.length - 44) / 2 / info.channels / info.sampling_rate).toFixed(2)} s` +
      (r.said ? ` (${r.said})` : ''));
}

function wireControls() {
  $('file').addEventListener('change', async () => {
    const f = $('file').files[0];
    if (f) await openFile(f.name, new Uint8Array(await f.arrayBuffer()));
  });
  const drop = $('drop');
  for (const ev of ['dragenter', 'dragover'])
    document.addEventListener(ev, (e) => { e.preventDefault(); drop.classList.add('over'); });
  for (const ev of ['dragleave', 'drop'])
    document.addEventListener(ev, () => drop.classList.remove('over'));
  document.addEventListener('drop', async (e) => {
    e.preventDefault();
    const f = e.dataTransfer.files[0];
    if (f) await openFile(f.name, new Uint8Array(await f.arrayBuffer()));
  });
  $('play').addEventListener('click', () => (play.on ? stopPlayback() : startPlayback()));
  $('seek').addEventListener('change', () => seekTo(Number($('seek').value) / 10));
  $('rate').addEventListener('change', () => {
    if (!current) return;
    current.rate = Number($('rate').value);
    kq._kqw_set_rate(current.handle, current.rate);
    // Heard at once: decoding goes on from what is being played.
    seekTo(position());
  });
  $('save').addEventListener('click', saveWav);
  document.addEventListener('keydown', (e) => {
    const tag = e.target.tagName;
    if (e.key === ' ' && tag !== 'BUTTON' && tag !== 'INPUT' && tag !== 'SELECT' && current) {
      e.preventDefault();
      play.on ? stopPlayback() : startPlayback();
    }
  });
}

// --- the self-test hook ----------------------------------------------------

async function selfTest(params) {
  const out = $('selftest');
  try {
    const file = params.get('selftest');
    const response = await fetch(file);
    if (!response.ok) throw new Error(`cannot fetch ${file}: ${response.status}`);
    const bytes = new Uint8Array(await response.arrayBuffer());
    const hex = params.get('hex') || '';
    if (hex) $('hex').value = hex;
    const shown = await openFile(file.split('/').pop(), bytes);
    const rate = Number(params.get('rate') || 0);
    const t0 = performance.now();
    const r = params.get('path') === 'player' ? playToEnd(rate)
      : await bsacdecInWorker(bytes, hex, rate, false);
    // The worker's own time, without its start and the transfers.
    const ms = r.ms ?? performance.now() - t0;
    out.dataset.status = String(r.status);
    if (!r.bytes) {
      out.dataset.result = 'error';
      out.textContent = `error: ${r.said}`;
    } else {
      const seconds = shown ? r.bytes.length / 2 / current.info.channels / current.info.sampling_rate : 0;
      out.dataset.result = 'ok';
      out.dataset.digest = await sha256(r.bytes);
      out.dataset.bytes = String(r.bytes.length);
      out.dataset.ms = ms.toFixed(1);
      out.dataset.seconds = seconds.toFixed(3);
      out.textContent = `digest ${out.dataset.digest}, ${r.bytes.length} bytes, ` +
        `decoded in ${out.dataset.ms} ms (${(seconds * 1000 / ms).toFixed(0)} times real time)`;
      // bsacdec's own words: damage (exit 5), or a note on the time stamps.
      if (r.said) say('damage', r.status === 5 ? `Damage: ${r.said}` : r.said);
    }
    out.dataset.shown = shown ? 'yes' : 'no';
  } catch (e) {
    out.dataset.result = 'error';
    out.textContent = `error: ${e.message}`;
  }
  out.dataset.done = 'yes';
}

async function main() {
  kq = await createKqbsac();
  wireControls();
  say('message', '');
  document.body.dataset.state = 'ready';
  const params = new URLSearchParams(location.search);
  if (params.has('selftest')) await selfTest(params);
}

if (typeof document === 'undefined') {
  serveAsWorker();
} else {
  main().catch((e) => {
    say('message', `The decoder could not start: ${e.message}`);
  });
}
