// The preview: frames from the editor's stream drawn over the background with additive
// blending (as the game's Add ink draws the effect's surface), zoom, a pixel grid, the
// transport, and the changes sent to api/preview one at a time, never waiting in a control.

const $ = (id) => document.getElementById(id);
const PAUSE = '<svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true"><path d="M3 2h4v12H3zM9 2h4v12H9z" fill="currentColor"/></svg>';
const PLAY = '<svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true"><path d="M3 2l11 6-11 6z" fill="currentColor"/></svg>';
function showPlaying(on) { $('play').innerHTML = on ? PAUSE : PLAY; $('play').dataset.playing = on ? '1' : '0'; }

export class Preview {
  constructor(hooks) {
    this.hooks = hooks;
    this.inFlight = false;
    this.dirty = false;
    this.lastSent = null;
    this.id = 0;
    this.frame = null;      // the last frame's ImageBitmap
    this.info = null;       // the last frame event
    this.decoding = false;
    this.nextFrame = null;
    this.background = null; // a picture of the user's
    this.place = null;      // the play point dragged to, in the frame's pixels
    this.playing = true;
    this.scrubbing = false;
    this.life = 0;
    this.sentAt = new Map(); // preview id -> when its text was sent
    // This page's own name: its preview, frames and warnings are its own.
    this.page = crypto.randomUUID();
  }

  // Send the current text; while one request is out, only the newest text waits.
  send() {
    if (this.hooks.readOnly()) return;
    // The first change not yet sent: the time a change takes to show counts from it.
    if (!this.changedAt) this.changedAt = performance.now();
    this.dirty = true;
    if (!this.inFlight) this.flush();
  }

  // The same text again: a file it names came, went or changed.
  resend() {
    this.lastSent = null;
    this.send();
  }

  async flush() {
    if (!this.dirty) return;
    this.dirty = false;
    const text = this.hooks.text();
    if (text === this.lastSent) { this.changedAt = 0; return; }
    this.inFlight = true;
    const started = this.changedAt || performance.now();
    this.changedAt = 0;
    try {
      const {status, data} = await this.hooks.api('preview', {text, page: this.page});
      this.lastSent = text;
      if (status === 200) {
        if (data.ok) { this.id = data.id; this.sentAt.set(data.id, started); }
        if (data.life) this.setLife(data.life);
        // Nothing played yet, and this one cannot be: why, in place of the picture.
        if (data.ok && data.shown === false && !this.frame) {
          $('noFrame').textContent = 'No preview: ' + data.notShown;
          $('noFrame').hidden = false;
        }
        this.hooks.onResult(data);
      } else {
        this.hooks.onResult({ok: false, messages: data.messages || [{severity: 'error', pointer: '', message: data.error || ('the editor answered ' + status)}]});
      }
    } catch (e) {
      this.hooks.onResult({ok: false, messages: [{severity: 'error', pointer: '', message: 'the editor cannot be reached: ' + e.message}]});
    } finally {
      this.inFlight = false;
      if (this.dirty) this.flush();
    }
  }

  start(frameRate) {
    this.frameRate = frameRate;
    this.connect();
    if (!this.hooks.readOnly()) this.send();
  }

  connect() {
    const es = new EventSource('api/stream?page=' + this.page);
    this.stream = es;
    es.addEventListener('frame', (e) => this.onFrame(JSON.parse(e.data)));
    es.addEventListener('disk', (e) => this.hooks.onDisk(JSON.parse(e.data)));
    es.addEventListener('files', (e) => this.hooks.onFiles(JSON.parse(e.data)));
    es.addEventListener('pages', (e) => this.hooks.onPages(JSON.parse(e.data)));
    es.addEventListener('warning', (e) => {
      // One that names a field comes with the preview's answer too, at its control.
      const w = JSON.parse(e.data);
      if (!w.pointer) this.hooks.onWarning(w.message);
    });
    // The editor serves a few pages at once; past that it says so, and this page stops asking.
    es.addEventListener('refused', (e) => {
      es.close();
      this.refused = JSON.parse(e.data).error;
      $('noFrame').textContent = 'No preview: ' + this.refused;
      $('noFrame').hidden = false;
    });
    es.onerror = () => {
      if (this.refused) return;
      $('noFrame').textContent = 'The editor is not answering (was it closed?)'; $('noFrame').hidden = false;
    };
    es.onopen = () => {
      // The editor ends a page's preview when its stream goes: a stream come back asks
      // for it again, with the text as it is.
      if (this.streamed && !this.hooks.readOnly()) this.resend();
      this.streamed = true;
      if (!this.frame && !this.hooks.readOnly() && !/^No preview/.test($('noFrame').textContent)) $('noFrame').textContent = 'Waiting for the preview…';
    };
  }

  onFrame(f) {
    // Decode the newest frame only: a slow decode skips frames, never queues them.
    this.nextFrame = f;
    if (!this.decoding) this.decode();
  }

  async decode() {
    this.decoding = true;
    while (this.nextFrame) {
      const f = this.nextFrame;
      this.nextFrame = null;
      try {
        const bytes = Uint8Array.from(atob(f.png), (c) => c.charCodeAt(0));
        const bitmap = await createImageBitmap(new Blob([bytes], {type: 'image/png'}));
        if (this.frame) this.frame.close();
        this.frame = bitmap;
        this.info = f;
        this.draw();
        this.showInfo(f);
      } catch (e) {
        // A frame that does not decode is skipped; the next one replaces it.
      }
    }
    this.decoding = false;
  }

  setLife(life) {
    this.life = life;
    $('scrub').max = Math.max(1, life);
  }

  showInfo(f) {
    $('noFrame').hidden = true;
    if (f.life) this.setLife(f.life);
    if (!this.scrubbing) $('scrub').value = f.frame;
    $('frameLabel').textContent = `${f.frame} / ${f.life || this.life}`;
    $('statInstances').textContent = f.instances;
    this.showFigures(f.figures || []);
    $('statId').textContent = '#' + f.id;
    if (this.playing !== f.playing) { this.playing = f.playing; showPlaying(f.playing); }
    const sent = this.sentAt.get(f.id);
    if (sent !== undefined) {
      // From a change in a control to the frame drawn with it: for the benchmark.
      (window.lumenfallTimings = window.lumenfallTimings || []).push(performance.now() - sent);
      this.sentAt.delete(f.id);
    }
  }

  // The frame's figures as the editor sends them, from the player's table of figures:
  // a label, a unit ("" for a count) and a value (null when not measured) each.
  showFigures(figures) {
    const box = $('statFigures');
    const keys = figures.map((g) => g.key).join(' ');
    if (box.dataset.keys !== keys) {
      box.textContent = '';
      for (const g of figures) {
        const shown = document.createElement('span');
        const value = document.createElement('b');
        value.dataset.figure = g.key;
        shown.append(g.label[0].toUpperCase() + g.label.slice(1) + ' ', value);
        box.appendChild(shown);
      }
      box.dataset.keys = keys;
    }
    figures.forEach((g, i) => {
      box.children[i].lastChild.textContent = g.value === null ? '–' : g.unit === '' ? String(g.value) : g.value.toFixed(2) + ' ' + g.unit;
    });
  }

  zoom() {
    const z = $('zoom').value;
    if (z !== 'fit' || !this.info) return z === 'fit' ? 1 : +z;
    const stage = $('stage');
    const fit = Math.min((stage.clientWidth - 24) / this.info.width, (stage.clientHeight - 24) / this.info.height);
    // Whole steps above 1 keep pixels square and sharp.
    return fit >= 1 ? Math.floor(fit) : fit;
  }

  draw() {
    if (!this.frame) return;
    const w = this.info.width, h = this.info.height;
    const z = this.zoom();
    const canvas = $('view');
    const cw = Math.round(w * z), ch = Math.round(h * z);
    if (canvas.width !== cw || canvas.height !== ch) { canvas.width = cw; canvas.height = ch; }
    const g = canvas.getContext('2d');
    g.imageSmoothingEnabled = z < 1;
    g.globalCompositeOperation = 'source-over';
    g.fillStyle = $('bgColor').value;
    g.fillRect(0, 0, cw, ch);
    if (this.background) {
      const b = this.background;
      g.drawImage(b, Math.round((cw - b.width * z) / 2), Math.round((ch - b.height * z) / 2), b.width * z, b.height * z);
    }
    // The frame is drawn on black; adding it is what the Add ink does.
    g.globalCompositeOperation = 'lighter';
    g.drawImage(this.frame, 0, 0, cw, ch);
    g.globalCompositeOperation = 'source-over';
    this.drawGrid(cw, ch, z);
    if (this.hooks.overlay) this.hooks.overlay(cw, ch, z);
  }

  drawGrid(cw, ch, z) {
    const grid = $('gridView');
    if (grid.width !== cw || grid.height !== ch) { grid.width = cw; grid.height = ch; }
    const g = grid.getContext('2d');
    g.clearRect(0, 0, cw, ch);
    const step = +$('grid').value;
    if (!step || step * z < 3) return;
    g.strokeStyle = 'rgba(255,255,255,0.13)';
    g.lineWidth = 1;
    g.beginPath();
    for (let x = 0; x <= this.info.width; x += step) { const px = Math.round(x * z) + 0.5; g.moveTo(px, 0); g.lineTo(px, ch); }
    for (let y = 0; y <= this.info.height; y += step) { const py = Math.round(y * z) + 0.5; g.moveTo(0, py); g.lineTo(cw, py); }
    g.stroke();
    // The effect's play point: the middle of the frame, or where it was dragged.
    const px = Math.round(this.place ? this.place.x * z : cw / 2) + 0.5, py = Math.round(this.place ? this.place.y * z : ch / 2) + 0.5;
    g.strokeStyle = 'rgba(120,200,255,0.45)';
    g.beginPath();
    g.moveTo(px, 0); g.lineTo(px, ch);
    g.moveTo(0, py); g.lineTo(cw, py);
    g.stroke();
  }

  playback(action, extra = {}) {
    return this.hooks.api('playback', {action, page: this.page, ...extra});
  }

  toggle() {
    this.playing = !this.playing;
    showPlaying(this.playing);
    this.playback(this.playing ? 'play' : 'pause');
  }

  wire() {
    $('play').onclick = () => this.toggle();
    $('restart').onclick = () => this.playback('restart');
    $('step').onclick = () => { this.playing = false; showPlaying(false); this.playback('step'); };
    const scrub = $('scrub');
    scrub.addEventListener('pointerdown', () => { this.scrubbing = true; });
    scrub.addEventListener('pointerup', () => { this.scrubbing = false; });
    scrub.addEventListener('input', () => {
      this.playing = false;
      showPlaying(false);
      this.playback('seek', {frame: +scrub.value});
    });
    $('speed').onchange = () => this.playback('speed', {speed: +$('speed').value});
    $('bgColor').oninput = () => this.draw();
    $('zoom').onchange = () => this.draw();
    $('grid').onchange = () => this.draw();
    window.addEventListener('resize', () => this.draw());
    $('bgPicture').onchange = async () => {
      const file = $('bgPicture').files[0];
      if (!file) return;
      try {
        this.background = await createImageBitmap(file);
        $('bgClear').hidden = false;
      } catch {
        this.background = null;
      }
      this.draw();
    };
    $('bgClear').onclick = () => { this.background = null; $('bgClear').hidden = true; $('bgPicture').value = ''; this.draw(); };
  }
}
