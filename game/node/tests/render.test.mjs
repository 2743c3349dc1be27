// The scene through the module: the command-list player and the direct calls must make the
// same canvas calls, in the same order, for the same frame.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { load } from '../../../build/engine-node/index.mjs';
import { installDom, seedRandom, recordingHost, config, team } from '../fake-dom.mjs';

let mod;
before(async () => {
  installDom();
  mod = await load();
});

const METHODS = ['save', 'restore', 'translate', 'scale', 'rotate', 'beginPath', 'moveTo', 'lineTo', 'closePath',
  'arc', 'ellipse', 'fill', 'stroke', 'fillRect', 'fillText', 'strokeText', 'drawImage', 'setLineDash'];
const PROPS = ['fillStyle', 'strokeStyle', 'lineWidth', 'globalAlpha', 'globalCompositeOperation', 'font', 'textAlign'];

// A 2D context that writes down every call and every property it is given.
class LogContext {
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

class LogCanvas {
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
function pictureHost() {
  const sizes = { bg_reef: [1600, 900], squid_idle: [504, 160], lobster_idle: [592, 160], w_mine: [64, 64], w_torpedo: [80, 30] };
  return recordingHost({
    image(key) {
      const s = sizes[key];
      return s ? { name: key, complete: true, naturalWidth: s[0], naturalHeight: s[1] } : undefined;
    },
  });
}

function frameLog(direct, setup) {
  seedRandom(5);
  const canvas = new LogCanvas(1280, 720);
  const cfg = config({ teams: [team('Ink', 'squid', { hue: 120 }), team('Claw', 'lobster', { names: ['Ann <b>'] })] });
  const engine = new mod.Engine(canvas, JSON.stringify(cfg), '{"squid_idle":{"frames":4,"w":126,"h":160}}', pictureHost());
  engine.set_render_direct(direct);
  setup(engine);
  const logs = [];
  for (let f = 0; f < 3; f++) {
    canvas.ctx.log = [];
    for (let i = 0; i < 20; i++) engine.tick();
    engine.render();
    logs.push(canvas.ctx.log);
  }
  engine.free();
  return logs;
}

test('the command list and direct calls draw the same frames', () => {
  const scenes = [
    ['waiting', () => {}],
    ['a turn with a shot in flight', (e) => {
      e.start();
      e.test_fire('torpedo', 0.8, 0.7, 0, 0);
    }],
  ];
  for (const [name, setup] of scenes) {
    const listed = frameLog(false, setup);
    const direct = frameLog(true, setup);
    for (let f = 0; f < listed.length; f++) {
      assert.ok(listed[f].length > 300, `${name}: frame ${f} draws (${listed[f].length} calls)`);
      assert.deepEqual(listed[f], direct[f], `${name}: frame ${f}`);
    }
  }
});

test('a frame without a backdrop starts with the dark fill; names are drawn as text', () => {
  seedRandom(5);
  const canvas = new LogCanvas(1280, 720);
  const cfg = config({ teams: [team('Ink', 'squid'), team('Claw', 'lobster', { names: ['Ann <b>'] })] });
  const engine = new mod.Engine(canvas, JSON.stringify(cfg), '{}', recordingHost());
  engine.render();
  const log = canvas.ctx.log;
  assert.deepEqual(log.slice(0, 2), [['fillStyle', '#0a2a4a'], ['fillRect', 0, 0, 1280, 720]]);
  assert.equal(log.filter((c) => c[0] === 'fillText' && c[1] === 'Ann <b>').length, 3);
  engine.free();
});
