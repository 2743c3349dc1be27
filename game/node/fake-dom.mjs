// A minimal page for the engine in Node: canvases with real pixel storage for the calls the
// engine makes, a host that records every callback, and a seeded Math.random.

function parseColor(css) {
  if (typeof css !== 'string') return [0, 0, 0, 255];
  const hex = /^#([0-9a-f]{6})$/i.exec(css);
  if (hex) {
    const n = parseInt(hex[1], 16);
    return [(n >> 16) & 255, (n >> 8) & 255, n & 255, 255];
  }
  const rgb = /^rgba?\(([^)]*)\)$/.exec(css);
  if (rgb) {
    const [r, g, b, a = 1] = rgb[1].split(',').map(Number);
    return [r, g, b, Math.round(a * 255)];
  }
  return [0, 0, 0, 255];
}

export class FakeImageData {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.data = new Uint8ClampedArray(width * height * 4);
  }
}

class FakeContext {
  constructor(canvas) {
    this.canvas = canvas;
    this.fillStyle = '#000000';
    this.calls = 0;
  }
  pixels() {
    const c = this.canvas;
    if (!c._pixels || c._pixels.length !== c.width * c.height * 4) c._pixels = new Uint8ClampedArray(c.width * c.height * 4);
    return c._pixels;
  }
  fillRect(x, y, w, h) {
    this.calls++;
    const px = this.pixels();
    const W = this.canvas.width;
    const [r, g, b, a] = typeof this.fillStyle === 'string' ? parseColor(this.fillStyle) : this.fillStyle.color;
    const words = new Uint32Array(px.buffer, px.byteOffset, px.length / 4);
    const word = new Uint32Array(new Uint8Array([r, g, b, a]).buffer)[0];
    const x0 = Math.max(0, x), x1 = Math.min(x + w, W), y1 = Math.min(y + h, this.canvas.height);
    for (let j = Math.max(0, y); j < y1; j++) words.fill(word, j * W + x0, j * W + x1);
  }
  // A blast hole: the drawn ring is left out, the disc becomes transparent.
  save() {}
  restore() {}
  beginPath() {}
  stroke() {}
  arc(x, y, r) {
    this._arc = [x, y, r];
  }
  fill() {
    if (this.globalCompositeOperation !== 'destination-out' || !this._arc) return;
    const [cx, cy, r] = this._arc;
    const px = this.pixels();
    const W = this.canvas.width, H = this.canvas.height;
    for (let j = Math.max(0, Math.floor(cy - r)); j <= Math.min(H - 1, Math.ceil(cy + r)); j++)
      for (let i = Math.max(0, Math.floor(cx - r)); i <= Math.min(W - 1, Math.ceil(cx + r)); i++)
        if ((i - cx) ** 2 + (j - cy) ** 2 <= r * r) px[(j * W + i) * 4 + 3] = 0;
  }
  createPattern(image) {
    this.calls++;
    if (!image || !image.complete) return null;
    return { color: image.color ?? [200, 100, 50, 255], setTransform(m) { this.transform = m; } };
  }
  getImageData(x, y, w, h) {
    this.calls++;
    const out = new FakeImageData(w, h);
    const px = this.pixels();
    const W = this.canvas.width;
    for (let j = 0; j < h; j++) out.data.set(px.subarray(((y + j) * W + x) * 4, ((y + j) * W + x + w) * 4), j * w * 4);
    return out;
  }
  createImageData(w, h) {
    this.calls++;
    return new FakeImageData(w, h);
  }
  // Sprite sheets copy their strip in; these fakes keep no picture of it.
  drawImage() {
    this.calls++;
  }
  measureText(text) {
    return { width: 7 * String(text).length };
  }
  putImageData(img, x, y) {
    this.calls++;
    const px = this.pixels();
    const W = this.canvas.width;
    for (let j = 0; j < img.height; j++)
      px.set(img.data.subarray(j * img.width * 4, (j + 1) * img.width * 4), ((y + j) * W + x) * 4);
  }
}

export class FakeCanvas {
  constructor(width = 300, height = 150) {
    this.width = width;
    this.height = height;
    this._ctx = null;
  }
  getContext(kind) {
    if (kind !== '2d') return null;
    this._ctx ??= new FakeContext(this);
    return this._ctx;
  }
  alpha() {
    const px = this.getContext('2d').pixels();
    const out = new Uint8Array(this.width * this.height);
    for (let i = 0; i < out.length; i++) out[i] = px[i * 4 + 3];
    return out;
  }
}

// Every canvas the engine makes, so tests can read the terrain picture.
export const created = [];

export function installDom() {
  globalThis.document = {
    createElement(tag) {
      if (tag !== 'canvas') throw new Error(`unexpected element ${tag}`);
      const c = new FakeCanvas();
      created.push(c);
      return c;
    },
  };
}

// Mulberry32: a repeatable source of numbers in [0, 1) from a seed.
export function mulberry32(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Seeds Math.random, so cosmetic draws repeat from run to run.
export function seedRandom(seed = 1) {
  Math.random = mulberry32(seed);
}

export function recordingHost(overrides = {}) {
  const host = {
    calls: [],
    banner(text, color) { host.calls.push(['banner', text, color]); },
    hud() { host.calls.push(['hud']); },
    voice(key, rate, force) { host.calls.push(['voice', key, rate, force]); },
    send(msg) { host.calls.push(['send', msg]); },
    sfx(name, intensity) { host.calls.push(['sfx', name, intensity]); },
    over(winner) { host.calls.push(['over', winner]); },
    image() { return undefined; },
    ...overrides,
  };
  return host;
}

// FNV-1a over a byte array, as a hex string: a short fingerprint of a grid or picture.
export function fnv1a(bytes) {
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; i++) {
    h ^= bytes[i];
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h.toString(16).padStart(8, '0');
}

export function team(name, kind, extra = {}) {
  return { name, color: '#ff5fb0', hue: 0, kind, ctrl: 'cpu', size: 3, hp: 100, names: ['A', 'B', 'C'], ...extra };
}

export function config(extra = {}) {
  return { seed: 12, theme: 'reef', teams: [team('Ink', 'squid'), team('Claw', 'lobster')], mines: 3, turnTime: 45, ...extra };
}

// The screen for tests that read what a frame draws: every call and property set, in order.
const METHODS = ['save', 'restore', 'translate', 'scale', 'rotate', 'beginPath', 'moveTo', 'lineTo', 'closePath',
  'arc', 'ellipse', 'fill', 'stroke', 'fillRect', 'fillText', 'strokeText', 'drawImage', 'setLineDash'];
const PROPS = ['fillStyle', 'strokeStyle', 'lineWidth', 'globalAlpha', 'globalCompositeOperation', 'font', 'textAlign'];

// A 2D context that writes down every call and every property it is given.
export class LogContext {
  constructor(canvas) {
    this.canvas = canvas;
    this.log = [];
    for (const m of METHODS) this[m] = (...args) => this.log.push([m, ...args.map((a) => (typeof a === 'object' ? a.name ?? 'canvas' : a))]);
    for (const p of PROPS)
      Object.defineProperty(this, p, { set: (v) => this.log.push([p, typeof v === 'object' ? v.describe : v]), get: () => undefined });
  }
  createLinearGradient(...args) {
    const g = { describe: `linear(${args})`, addColorStop: (o, c) => (g.describe += ` ${o}:${c}`) };
    return g;
  }
  createRadialGradient(...args) {
    const g = { describe: `radial(${args})`, addColorStop: (o, c) => (g.describe += ` ${o}:${c}`) };
    return g;
  }
  measureText(text) {
    return { width: 7 * text.length };
  }
}

export class LogCanvas {
  constructor(w, h) {
    this.width = w;
    this.height = h;
    this.ctx = new LogContext(this);
  }
  getContext() {
    return this.ctx;
  }
}

// Pictures for a few keys, so sprites, icons and the backdrop are drawn too.
export function pictureHost(overrides = {}) {
  const sizes = { bg_reef: [1600, 900], squid_idle: [504, 160], lobster_idle: [592, 160], w_mine: [64, 64], w_torpedo: [80, 30] };
  return recordingHost({
    image(key) {
      const s = sizes[key];
      return s ? { name: key, complete: true, naturalWidth: s[0], naturalHeight: s[1] } : undefined;
    },
    ...overrides,
  });
}
