// How well the computer plays, per team ("level" in the team's configuration), and the aim
// guide, through the WebAssembly module (the reference for exact values):
// - Normal is the computer as it always played: on the positions the plan test takes from
//   matches of every map style and current, its plans are the ones recorded from the build
//   before levels existed, with the level left out and with "normal" given;
// - Hard never chooses a thrown shot that meets one of its own team, on a table of positions
//   with a friend between the planner and the nearest enemy (where Normal does);
// - Easy throws only;
// - the aim guide's dots lie on the flight of the shot then fired.
//
//   KORVALLE_RECORD=1 KORVALLE_ENGINE=DIR node --test game/node/tests/difficulty.test.mjs
//   records the plans anew from the module in DIR (a build from before the change to compare with).
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { installDom, seedRandom, config, team, LogCanvas, pictureHost } from '../fake-dom.mjs';

installDom();
const ENGINE = process.env.KORVALLE_ENGINE
  ? pathToFileURL(resolve(process.env.KORVALLE_ENGINE, 'index.mjs')).href
  : new URL('../../../build/engine-node/index.mjs', import.meta.url).href;
const { load } = await import(ENGINE);
const PLANS = new URL('./recorded/plans.json', import.meta.url);
const recording = process.env.KORVALLE_RECORD === '1';

let mod;
before(async () => {
  mod = await load();
});

const STYLES = ['classic', 'islands', 'hills', 'caverns', 'towers'];
const WINDS = [-1.2, 0.35, 1.1];
const THROWN = new Set(['torpedo', 'urchin', 'jelly']);

// The plan test's positions: computer matches of every style, stopped four times each.
// `level` is given to every team, or left out when undefined.
function planPositions(level) {
  const plans = [];
  const extra = level === undefined ? {} : { level };
  STYLES.forEach((style, s) => {
    seedRandom(40 + s);
    const cfg = config({
      seed: 300 + s, mines: 2, turnTime: 30,
      map: { style, rough: 0.5, caves: 0.4, platforms: 0.3, water: 0.1 },
      teams: [team('Ink', 'squid', { hue: 90, ...extra }), team('Claw', 'lobster', extra),
        team('Blot', 'squid', { hue: 200, size: 2, ...extra })],
    });
    const engine = new mod.Engine(new LogCanvas(1280, 720), JSON.stringify(cfg), '{}', pictureHost());
    engine.start();
    for (let stop = 0; stop < 4; stop++) {
      for (let t = 0; t < 1100; t++) engine.tick();
      JSON.parse(engine.debug()).hp.forEach((h, unit) => {
        if (h <= 0) return;
        for (const wind of WINDS) {
          for (const quick of [false, true]) {
            seedRandom(1000 * s + 10 * stop + unit);
            plans.push(`${style} ${stop} ${unit} ${wind} ${quick ? 'quick' : 'full'} ${engine.test_plan(unit, wind, 0, quick)}`);
          }
        }
      });
    }
    engine.free();
  });
  return plans;
}

test('Normal plans what the computer planned before there were levels', () => {
  if (recording) {
    writeFileSync(PLANS, JSON.stringify(planPositions(undefined), null, 0).replaceAll('","', '",\n"') + '\n');
    return;
  }
  const before = JSON.parse(readFileSync(PLANS, 'utf8'));
  assert.ok(before.length >= 600, `${before.length} plans recorded`);
  for (const level of [undefined, 'normal']) {
    const now = planPositions(level);
    assert.equal(now.length, before.length, `level ${level}: as many positions`);
    for (let i = 0; i < now.length; i++) assert.equal(now[i], before[i], `level ${level}`);
  }
});

// A match set up by hand: the snapshot of its first turn, with the units moved where a row of
// the table puts them (on the surface), the first team's first unit to act. Nobody plays by
// itself; the test fires the planned shot.
class Position {
  constructor(level, { planner, friend, enemy, wind }) {
    this.texts = [];
    const cfg = config({
      seed: 77, mines: 0, record: true,
      map: { style: 'hills', rough: 0.15, caves: 0, platforms: 0, water: 0 },
      teams: [team('Ink', 'squid', { size: 2, level, ctrl: 'human' }), team('Claw', 'lobster', { size: 1, ctrl: 'human' })],
    });
    this.canvas = new LogCanvas(1280, 720);
    this.engine = new mod.Engine(this.canvas, JSON.stringify(cfg), '{}',
      pictureHost({ record: (text) => this.texts.push(text), image: shotPicture }));
    this.engine.start();
    for (let t = 0; t < 120; t++) this.engine.tick();
    const grid = this.engine.terrain_grid();
    const surface = (x) => {
      for (let y = 0; y < 1300; y++) if (grid[y * 2800 + Math.round(x)]) return y;
      return 1200;
    };
    const snapshot = JSON.parse(this.texts.findLast((t) => t.startsWith('{"k":"T"'))).s;
    const spots = [planner, friend, enemy];
    snapshot.units.forEach((u, i) => {
      u.x = u.rx = spots[i];
      u.y = u.ry = surface(spots[i]);
      u.face = enemy > planner ? 1 : -1;
      u.ground = true;
      u.hp = 100;
    });
    Object.assign(snapshot, { ents: [], cur: 0, active_id: snapshot.units[0].id, wind, state: 'turn', timer: 30 });
    this.snapshot = snapshot;
    this.wind = wind;
    this.apply();
  }
  // A snapshot starts the turn afresh: it stays frozen for its first 90 ticks.
  apply() {
    this.engine.on_net(JSON.stringify({ k: 'T', s: this.snapshot }));
    for (let t = 0; t < 91; t++) this.engine.tick();
  }
  // The plan without its aiming error (every error draw is 0.5), so it is the shot the planner chose.
  plan() {
    const random = Math.random;
    Math.random = () => 0.5;
    const plan = JSON.parse(this.engine.test_plan(0, this.wind, 0, false));
    Math.random = random;
    return plan;
  }
  // Fires the plan for real and follows the shot: whether it met the friend (its body box, at
  // every other tick of the recorded turn stream) and what the friend's hit points are after.
  fire(plan) {
    this.snapshot.units[0].face = plan.face;
    this.apply();
    const friend = this.snapshot.units[1];
    const from = this.texts.length;
    assert.ok(this.engine.test_fire(plan.weapon, plan.aim, plan.power, 0, 0));
    let met = false;
    for (let t = 0; t < 420; t++) {
      this.engine.tick();
      for (const text of this.texts.slice(from)) {
        if (!text.startsWith('{"k":"s"')) continue;
        for (const e of JSON.parse(text).e)
          if (THROWN.has(e.kind) && Math.abs(e.x - friend.x) < 10 && friend.y - 24 < e.y && e.y < friend.y + 1) met = true;
      }
      if (JSON.parse(this.engine.debug()).state !== 'retreat' && t > 10) break;
    }
    return { met, friendHp: JSON.parse(this.engine.debug()).hp[1] };
  }
}

// Pictures of the thrown shots, so a frame draws each shot in flight.
function shotPicture(key) {
  const s = { w_torpedo: [80, 30], w_urchin: [64, 64], w_jelly: [64, 64] }[key];
  return s ? { name: key, complete: true, naturalWidth: s[0], naturalHeight: s[1] } : undefined;
}

// A friend a short crawl ahead of the planner, the nearest enemy further on, either way.
const TABLE = [];
for (const planner of [700, 1300, 1900])
  for (const [friend, enemy] of [[45, 240], [70, 380], [60, 160]])
    for (const side of [1, -1])
      for (const wind of [-0.8, 0, 0.8]) TABLE.push({ planner, friend: planner + side * friend, enemy: planner + side * enemy, wind });

test('Hard never chooses a thrown shot that meets one of its own team; Normal does on the same table', () => {
  let thrown = 0, normalMet = 0;
  for (const row of TABLE) {
    const hard = new Position('hard', row);
    const plan = hard.plan();
    if (THROWN.has(plan.weapon)) {
      thrown++;
      const shot = hard.fire(plan);
      assert.equal(shot.met, false, `hard ${JSON.stringify(row)}: ${JSON.stringify(plan)} meets the friend`);
      assert.equal(shot.friendHp, 100, `hard ${JSON.stringify(row)}: ${JSON.stringify(plan)} hurts the friend`);
    }
    hard.engine.free();
    const normal = new Position('normal', row);
    const usual = normal.plan();
    if (THROWN.has(usual.weapon)) {
      const shot = normal.fire(usual);
      if (shot.met || shot.friendHp < 100) normalMet++;
    }
    normal.engine.free();
  }
  console.log(`# ${TABLE.length} positions: Hard threw ${thrown} times; Normal's shot met or hurt the friend ${normalMet} times`);
  assert.ok(thrown >= TABLE.length / 2, `Hard still throws on most positions (${thrown} of ${TABLE.length})`);
  assert.ok(normalMet > 0, 'the table has positions where the usual planner fires through its friend');
});

test('Easy throws only, and aims worse than Normal', () => {
  const weapons = new Set();
  let differs = 0;
  for (const row of TABLE.slice(0, 12)) {
    const easy = new Position('easy', row);
    seedRandom(3);
    const plan = JSON.parse(easy.engine.test_plan(0, row.wind, 0, false));
    weapons.add(plan.weapon);
    assert.ok(THROWN.has(plan.weapon), `easy ${JSON.stringify(row)} chose ${plan.weapon}`);
    // The same shot with error draws of 0.9: the aim moves three times as far as Normal's would.
    const chosen = easy.plan();
    Math.random = () => 0.9;
    const spoilt = JSON.parse(easy.engine.test_plan(0, row.wind, 0, false));
    assert.ok(Math.abs(spoilt.aim - chosen.aim - 3 * 0.6 * 0.4 * 0.06) < 1e-12, `easy aim error ${spoilt.aim - chosen.aim}`);
    if (spoilt.aim !== chosen.aim) differs++;
    easy.engine.free();
  }
  assert.equal(differs, 12);
});

// Arcs drawn in `guided` and not in `plain`: the frames are the same but for the guide.
function extraArcs(plain, guided) {
  const key = (c) => JSON.stringify(c);
  const left = new Map();
  for (const c of plain) if (c[0] === 'arc') left.set(key(c), (left.get(key(c)) ?? 0) + 1);
  const extra = [];
  for (const c of guided) {
    if (c[0] !== 'arc') continue;
    const n = left.get(key(c)) ?? 0;
    if (n > 0) left.set(key(c), n - 1);
    else extra.push([c[1], c[2]]);
  }
  return extra;
}

// Where the frame draws each shot of this kind: the translate before its turned sprite.
function shotsDrawn(log, image) {
  const at = [];
  for (let i = 0; i + 2 < log.length; i++)
    if (log[i][0] === 'translate' && log[i + 1][0] === 'rotate' && log[i + 2][0] === 'drawImage' && log[i + 2][1] === image)
      at.push([log[i][1], log[i][2]]);
  return at;
}

test("the aim guide's dots lie on the flight of the shot then fired", () => {
  const cases = [['torpedo', 12, 30, 0.9], ['urchin', 20, 45, -0.6], ['torpedo', 0, 60, -1.1], ['jelly', 30, 20, 1.2]];
  for (const [weapon, aimTicks, chargeTicks, wind] of cases) {
    const p = new Position('normal', { planner: 1300, friend: 1700, enemy: 2100, wind });
    const e = p.engine;
    assert.ok(e.select_weapon(weapon), `${weapon} selected`);
    e.press('ArrowUp', true);
    for (let t = 0; t < aimTicks; t++) e.tick();
    e.press('ArrowUp', false);
    e.press('Fire', true);
    for (let t = 0; t < chargeTicks; t++) e.tick();
    const frame = (guide) => {
      p.canvas.ctx.log = [];
      seedRandom(9);
      e.set_aids(guide, false);
      e.render();
      return p.canvas.ctx.log;
    };
    const dots = extraArcs(frame(false), frame(true));
    assert.ok(dots.length >= 6, `${weapon}: ${dots.length} dots`);
    // Let go: the shot leaves on the next tick; follow it for 0.4 s.
    e.set_aids(false, false);
    e.press('Fire', false);
    const flight = [];
    for (let t = 0; t < 26; t++) {
      e.tick();
      p.canvas.ctx.log = [];
      e.render();
      flight.push(...shotsDrawn(p.canvas.ctx.log, 'w_' + weapon));
    }
    assert.ok(flight.length >= 20, `${weapon}: the shot is drawn ${flight.length} times`);
    for (const [x, y] of dots)
      assert.ok(flight.some(([fx, fy]) => fx === x && fy === y), `${weapon}: dot (${x}, ${y}) is on the flight`);
    e.free();
  }
});

test('the guide is only for the local player: not on a computer turn, not while mirroring', () => {
  const p = new Position('normal', { planner: 1300, friend: 1700, enemy: 2100, wind: 0 });
  const e = p.engine;
  const frame = (guide) => {
    p.canvas.ctx.log = [];
    seedRandom(9);
    e.set_aids(guide, false);
    e.render();
    return p.canvas.ctx.log;
  };
  assert.ok(extraArcs(frame(false), frame(true)).length > 0, 'the human turn shows the guide');
  e.set_ctrl(0, 'cpu');
  assert.deepEqual(extraArcs(frame(false), frame(true)), [], 'a computer turn shows none');
  e.set_ctrl(0, 'remote');
  assert.deepEqual(extraArcs(frame(false), frame(true)), [], 'a remote turn shows none');
  e.free();
});
