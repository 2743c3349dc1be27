// Recorded matches: whole matches played through the module (computer turns, a human turn
// driven by keys and the pointer, every weapon, an online pair) with every report, host call,
// sent text and drawn frame folded into digests, compared with the digests recorded from an
// earlier build. A change of code layout must leave every one of them as it was.
//
//   KORVALLE_RECORD=1 node --test game/node/tests/recorded.test.mjs   writes the record anew
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { installDom, seedRandom, config, team, LogCanvas, pictureHost, fnv1a, created } from '../fake-dom.mjs';

installDom();
const { load } = await import('../../../build/engine-node/index.mjs');
const RECORD = new URL('./recorded/matches.json', import.meta.url);
const recording = process.env.KORVALLE_RECORD === '1';
const SEGMENT = 600; // ticks per digest, so a difference points at the minute it starts in
const MANIFEST = '{"squid_idle":{"frames":4,"w":126,"h":160},"lobster_idle":{"frames":4,"w":148,"h":160}}';

let mod;
const results = {};
before(async () => {
  mod = await load();
});

// Folds everything one engine says and draws into per-segment digests.
class Trace {
  constructor() {
    this.segments = [];
    this.open();
  }
  open() {
    this.parts = { debug: createHash('sha1'), hud: createHash('sha1'), host: createHash('sha1'), render: createHash('sha1') };
  }
  add(part, value) {
    this.parts[part].update(typeof value === 'string' ? value : JSON.stringify(value));
    this.parts[part].update('\n');
  }
  close() {
    const out = {};
    for (const [k, h] of Object.entries(this.parts)) out[k] = h.digest('hex').slice(0, 16);
    this.segments.push(out);
    this.open();
  }
}

// An engine on a logging screen whose host writes every call into the trace.
function tracedEngine(cfg, trace, extra = {}) {
  const canvas = new LogCanvas(1280, 720);
  const first = created.length;
  const host = pictureHost({
    banner: (text, color) => trace.add('host', ['banner', text, color]),
    hud: () => trace.add('host', ['hud']),
    voice: (key, rate, force) => trace.add('host', ['voice', key, rate, force]),
    send: (msg) => { trace.add('host', ['send', msg]); extra.send?.(msg); },
    sfx: (name, intensity) => trace.add('host', ['sfx', name, intensity]),
    over: (winner) => trace.add('host', ['over', winner]),
  });
  const engine = new mod.Engine(canvas, JSON.stringify(cfg), MANIFEST, host);
  // The terrain picture, carved by every blast: its pixels at the end pin the holes.
  const terrain = created.slice(first).find((c) => c.width === 2800);
  return { engine, canvas, terrain };
}

// One tick with its observations: the debug report every 10 ticks, the HUD every 30, a frame every 20.
function observe(engine, canvas, trace, t) {
  if (t % 10 === 0) trace.add('debug', engine.debug());
  if (t % 30 === 0) trace.add('hud', engine.hud());
  if (t % 20 === 0) {
    canvas.ctx.log = [];
    engine.render();
    trace.add('render', canvas.ctx.log);
  }
  if ((t + 1) % SEGMENT === 0) trace.close();
}

function finalState({ engine, terrain }) {
  const d = JSON.parse(engine.debug());
  const picture = terrain ? fnv1a(terrain.getContext('2d').pixels()) : null;
  return { state: d.state, hp: d.hp, turnCount: d.turnCount, picture };
}

// Plays a match to its end (or a tick limit), `script(engine, t)` acting before each tick.
function play(cfg, { ticks, script = () => {}, seed = 3 }) {
  seedRandom(seed);
  const trace = new Trace();
  const traced = tracedEngine(cfg, trace);
  const { engine, canvas } = traced;
  engine.start();
  let t = 0;
  for (let after = 0; t < ticks && after < 200; t++) {
    script(engine, t);
    engine.tick();
    observe(engine, canvas, trace, t);
    if (JSON.parse(engine.debug()).state === 'over') after++;
  }
  trace.close();
  const result = { ticks: t, final: finalState(traced), segments: trace.segments };
  engine.free();
  return result;
}

const WEAPONS = ['torpedo', 'urchin', 'jelly', 'puffer', 'bubbles', 'nuke', 'harpoon', 'eel', 'slap', 'anchor', 'mine',
  'crab', 'whirlpool', 'tentacle', 'seaquake', 'coral', 'teleport', 'skip'];

const matches = {
  'three computer teams with placement on caverns': () =>
    play(config({
      seed: 4711, theme: 'vent', placement: true, mines: 4, turnTime: 30,
      map: { style: 'caverns', rough: 0.6, caves: 0.5, platforms: 0.3, water: 0.1 },
      teams: [team('Ink', 'squid', { hue: 120 }), team('Claw', 'lobster', { boss: true }), team('Blot', 'squid', { hue: 240, size: 2 })],
    }), { ticks: 30000 }),

  'every weapon in turn on islands': () => {
    let n = 0;
    return play(config({
      seed: 99, theme: 'kelp', mines: 2, turnTime: 20, story: true,
      map: { style: 'islands', rough: 0.4, caves: 0.2, platforms: 0.4, water: 0.2 },
      teams: [team('Ink', 'squid', { size: 4, hp: 200 }), team('Claw', 'lobster', { size: 4, hp: 200 })],
    }), {
      ticks: 24000,
      script(e, t) {
        if (t % 90 !== 45 || JSON.parse(e.debug()).state !== 'turn') return;
        const w = WEAPONS[n % WEAPONS.length];
        if (e.test_fire(w, 0.2 + (n % 7) * 0.15, 0.35 + (n % 5) * 0.15, 500 + ((n * 373) % 1800), 300 + ((n * 211) % 600))) n++;
      },
    });
  },

  'a human turn by keys, pointer, wheel and weapon panel on hills': () =>
    play(config({
      seed: 2024, theme: 'reef', mines: 1, turnTime: 25,
      map: { style: 'hills', rough: 0.5, caves: 0.1, platforms: 0.2, water: 0 },
      teams: [team('Ink', 'squid', { ctrl: 'human', size: 2 }), team('Claw', 'lobster', { size: 2 })],
    }), {
      ticks: 9000,
      script(e, t) {
        const k = t % 1200;
        const steps = {
          30: () => e.press('ArrowRight', true), 70: () => e.press('ArrowRight', false),
          80: () => e.press('ArrowUp', true), 100: () => e.press('ArrowUp', false),
          110: () => e.press('Jump', true), 112: () => e.press('Jump', false),
          130: () => e.zoom_by(1.25), 140: () => e.pan(-60, 20), 150: () => e.press('3', true),
          160: () => e.pointer(900, 200, 'move', false),
          170: () => e.select_weapon('urchin'),
          180: () => e.pointer(900, 220, 'down', false),
          225: () => e.pointer(900, 220, 'up', false),
          400: () => e.press('ArrowLeft', true), 430: () => e.press('ArrowLeft', false),
          600: () => e.select_weapon('anchor'), 610: () => e.pointer(700, 300, 'down', false),
          620: () => e.pointer(700, 300, 'up', false),
          700: () => e.press('Fire', true), 760: () => e.press('Fire', false),
        };
        if (e.is_human_turn() || k === 130 || k === 140) steps[k]?.();
      },
    }),

  'an online pair on towers': () => {
    seedRandom(8);
    const cfg = config({
      seed: 555, online: true, placement: true, mines: 2, turnTime: 20,
      map: { style: 'towers', rough: 0.5, caves: 0.3, platforms: 0.5, water: 0.1 },
    });
    cfg.teams[0].ctrl = 'human';
    cfg.teams[1].ctrl = 'remote';
    const queues = { a: [], b: [] };
    const ta = new Trace(), tb = new Trace();
    const a = tracedEngine(cfg, ta, { send: (m) => queues.a.push(m) });
    const b = tracedEngine(cfg, tb, { send: (m) => queues.b.push(m) });
    b.engine.set_ctrl(0, 'remote');
    b.engine.set_ctrl(1, 'human');
    a.engine.start();
    b.engine.start();
    a.engine.set_ctrl(0, 'cpu');
    b.engine.set_ctrl(1, 'cpu');
    const deliver = () => {
      for (const m of queues.a.splice(0)) b.engine.on_net(m);
      for (const m of queues.b.splice(0)) a.engine.on_net(m);
    };
    let t = 0;
    for (let after = 0; t < 20000 && after < 200; t++) {
      a.engine.tick();
      deliver();
      b.engine.tick();
      deliver();
      observe(a.engine, a.canvas, ta, t);
      observe(b.engine, b.canvas, tb, t);
      if (JSON.parse(a.engine.debug()).state === 'over' && JSON.parse(b.engine.debug()).state === 'over') after++;
    }
    ta.close();
    tb.close();
    const result = { ticks: t, final: [finalState(a), finalState(b)], host: ta.segments, guest: tb.segments };
    a.engine.free();
    b.engine.free();
    return result;
  },

};

const record = recording ? {} : JSON.parse(readFileSync(RECORD, 'utf8'));

for (const [name, run] of Object.entries(matches)) {
  test(`recorded: ${name}`, { timeout: 300000 }, () => {
    const got = run();
    results[name] = got;
    if (recording) return;
    const want = record[name];
    assert.ok(want, `no record for "${name}"; record with KORVALLE_RECORD=1`);
    // Compare segment by segment first, so a failure names the first minute that differs.
    for (const key of ['segments', 'host', 'guest']) {
      if (!want[key]) continue;
      for (let i = 0; i < Math.max(want[key].length, got[key].length); i++)
        assert.deepEqual(got[key][i], want[key][i], `${key} ${i} (ticks ${i * SEGMENT} to ${(i + 1) * SEGMENT})`);
    }
    assert.deepEqual(got, want);
  });
}

test('recorded matches really play', { skip: recording }, () => {
  // The record is only worth comparing if the matches reach an end and draw.
  for (const name of Object.keys(matches).slice(0, 3)) assert.ok(results[name].segments.length >= 2, name);
  assert.equal(results['three computer teams with placement on caverns'].final.state, 'over');
  assert.equal(results['an online pair on towers'].final[0].state, 'over');
});

if (recording) {
  test('write the record', () => {
    writeFileSync(RECORD, JSON.stringify(results, null, 1) + '\n');
  });
}
