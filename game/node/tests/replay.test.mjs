// Replays: a recording engine hands the page every snapshot, stream and effect with its tick;
// a fresh engine with every team mirrored, fed those texts at their ticks, shows the same
// match to the same end. Recording itself changes nothing in the match.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { installDom, seedRandom, recordingHost, config, team } from '../fake-dom.mjs';
import { replayFile } from '../replay-file.mjs';

installDom();
const { load } = await import('../../../build/engine-node/index.mjs');
let mod;
before(async () => {
  mod = await load();
});

const MAX_TICKS = 40000;
const isOver = (e) => JSON.parse(e.debug()).state === 'over';

// Plays a computer match offline to its end (and 200 ticks past it), folding every host call
// and the debug report of every tick into one digest. With `record`, the texts come back too.
function playLive(cfg, { record = false, hp = 40 } = {}) {
  seedRandom(cfg.seed);
  const digest = createHash('sha1');
  const texts = [];
  const overs = [];
  const host = recordingHost({
    over: (w) => overs.push(w),
    ...(record ? { record: (text, tick) => texts.push([tick, text]) } : {}),
  });
  const e = new mod.Engine(document.createElement('canvas'), JSON.stringify({ ...cfg, record }), '{}', host);
  const units = cfg.teams.reduce((n, t) => n + t.size, 0);
  for (let u = 0; u < units; u++) e.set_hp(u, hp);  // short matches
  e.start();
  let after = 0;
  for (let t = 0; t < MAX_TICKS && after < 200; t++) {
    e.tick();
    digest.update(e.debug());
    if (isOver(e)) after++;
  }
  for (const call of host.calls) digest.update(JSON.stringify(call));
  const result = { digest: digest.digest('hex'), texts, overs, debug: JSON.parse(e.debug()), grid: e.terrain_grid() };
  e.free();
  return result;
}

// The engine a replay is shown by: the recorded configuration with every team mirrored.
function viewer(cfg) {
  const overs = [];
  const mirrored = { ...cfg, online: true, record: false, teams: cfg.teams.map((t) => ({ ...t, ctrl: 'remote' })) };
  const e = new mod.Engine(document.createElement('canvas'), JSON.stringify(mirrored), '{}', recordingHost({ over: (w) => overs.push(w) }));
  e.start();
  return { e, overs };
}

// Before the tick that takes the clock past `clock`, every text said at or before it.
function feedUpTo(e, texts, next, clock) {
  while (next < texts.length && texts[next][0] <= clock) e.on_net(texts[next++][1]);
  return next;
}

function playBack(cfg, texts, ticks) {
  const { e, overs } = viewer(cfg);
  let next = 0;
  for (let clock = 0; clock < ticks; clock++) {
    next = feedUpTo(e, texts, next, clock);
    e.tick();
  }
  return { e, overs };
}

const CASES = [
  { seed: 7, style: 'classic', placement: false },
  { seed: 1234, style: 'caverns', placement: true },
  { seed: 99, style: 'islands', placement: false, teams: 3 },
  { seed: 4711, style: 'hills', placement: true },
];

function caseConfig({ seed, style, placement, teams = 2 }) {
  const kinds = ['squid', 'lobster', 'squid', 'lobster'];
  return config({
    seed, placement, mines: 2, turnTime: 20,
    map: { style, rough: 0.5, caves: 0.4, platforms: 0.3, water: 0.1 },
    teams: Array.from({ length: teams }, (_, i) => team(`T${i}`, kinds[i], { size: 2 })),
  });
}

for (const c of CASES) {
  test(`a recorded match plays back to the same end (seed ${c.seed}, ${c.style}, placement ${c.placement})`, () => {
    const cfg = caseConfig(c);
    const plain = playLive(cfg);
    const live = playLive(cfg, { record: true });
    // Recording changes nothing: every report of every tick and every host call agree.
    assert.equal(live.digest, plain.digest);
    assert.equal(live.debug.state, 'over');
    assert.equal(live.overs.length, 1);
    assert.ok(live.texts.some(([, t]) => t.startsWith('{"k":"T"')), 'no snapshot recorded');
    assert.ok(live.texts.some(([, t]) => t.includes('"k":"fx"')), 'no effect recorded');
    for (let i = 1; i < live.texts.length; i++) assert.ok(live.texts[i][0] >= live.texts[i - 1][0], 'ticks go back');

    // The saved file packs the texts; they come back character for character.
    const packed = replayFile.packTexts(live.texts);
    assert.ok(JSON.stringify(packed).length < JSON.stringify(live.texts).length / 4, 'packing saves little');
    const unpacked = replayFile.unpackTexts(packed.ticks, packed.texts);
    assert.equal(unpacked.length, live.texts.length);
    for (let i = 0; i < unpacked.length; i++) assert.deepEqual(unpacked[i], live.texts[i], `text ${i}`);

    const last = live.texts.at(-1)[0];
    const { e, overs } = playBack(cfg, unpacked, last + 300);
    const shown = JSON.parse(e.debug());
    assert.equal(shown.state, 'over');
    assert.deepEqual(overs, live.overs, 'winner');
    assert.deepEqual(shown.hp, live.debug.hp, 'final hit points');
    assert.equal(shown.turnCount, live.debug.turnCount);
    const grid = e.terrain_grid();
    assert.equal(grid.length, live.grid.length);
    let differing = 0;
    for (let i = 0; i < grid.length; i++) if (grid[i] !== live.grid[i]) differing++;
    assert.equal(differing, 0, 'terrain cells differ');
    e.free();
  });
}

test('seeking to a turn by feeding texts quickly, then playing on, matches playing from the start', () => {
  const cfg = caseConfig(CASES[0]);
  const { texts } = playLive(cfg, { record: true });
  const snapshots = texts.map(([tick, t], i) => ({ tick, i, T: t.startsWith('{"k":"T"') })).filter((s) => s.T);
  assert.ok(snapshots.length >= 4, `only ${snapshots.length} turns`);
  const target = snapshots[2];
  const check = snapshots[3];

  // From the start, in time, up to the tick after the snapshot that follows the target turn.
  const straight = playBack(cfg, texts, check.tick + 1);

  // Seek: every text up to the target turn's snapshot at once (no ticks between), then in time.
  const { e } = viewer(cfg);
  let next = 0;
  while (next <= target.i) e.on_net(texts[next++][1]);
  for (let clock = target.tick; clock < check.tick + 1; clock++) {
    next = feedUpTo(e, texts, next, clock);
    e.tick();
  }
  assert.equal(e.debug(), straight.e.debug());
  assert.deepEqual(e.terrain_grid(), straight.e.terrain_grid());
  assert.deepEqual(JSON.parse(e.hud()).teams, JSON.parse(straight.e.hud()).teams);
  e.free();
  straight.e.free();
});

test('online, an engine records what it says and what it hears; its replay reaches the same end', async () => {
  const cfg = config({ seed: 321, online: true, mines: 2, turnTime: 20, teams: [team('Ink', 'squid', { size: 2 }), team('Claw', 'lobster', { size: 2 })] });
  cfg.teams[0].ctrl = 'human';
  cfg.teams[1].ctrl = 'remote';
  seedRandom(5);
  const queues = { a: [], b: [] };
  const said = new Set();
  const texts = [];
  const overs = [];
  const a = new mod.Engine(document.createElement('canvas'), JSON.stringify({ ...cfg, record: true }), '{}',
    recordingHost({ send: (m) => { queues.a.push(m); said.add(m); }, over: (w) => overs.push(w), record: (text, tick) => texts.push([tick, text]) }));
  const b = new mod.Engine(document.createElement('canvas'), JSON.stringify(cfg), '{}', recordingHost({ send: (m) => queues.b.push(m) }));
  b.set_ctrl(0, 'remote');
  b.set_ctrl(1, 'human');
  for (const e of [a, b]) for (let u = 0; u < 4; u++) e.set_hp(u, 30);
  a.start();
  b.start();
  a.set_ctrl(0, 'cpu');
  b.set_ctrl(1, 'cpu');
  const deliver = () => {
    for (const m of queues.a.splice(0)) b.on_net(m);
    for (const m of queues.b.splice(0)) a.on_net(m);
  };
  let after = 0;
  for (let t = 0; t < MAX_TICKS && after < 200; t++) {
    deliver();
    a.tick();
    deliver();
    b.tick();
    if (isOver(a)) after++;
  }
  assert.equal(overs.length, 1);
  const sent = texts.filter(([, t]) => t.startsWith('{"k":"T"')).length;
  assert.ok(sent > 2, `snapshots ${sent}`);
  // Both sides' turns are in it: some effects were heard from the guest's engine.
  assert.ok(texts.some(([, t]) => t.includes('"k":"fx"') && !said.has(t)), 'no effect heard');
  assert.ok(texts.some(([, t]) => t.includes('"k":"fx"') && said.has(t)), 'no effect said');
  const live = JSON.parse(a.debug());
  const grid = a.terrain_grid();
  // Through the saved file, as the page writes and reads it.
  const file = await replayFile.decodeReplay(await replayFile.encodeReplay({ config: cfg, texts }));
  assert.deepEqual(file.texts, texts);
  const shown = playBack(cfg, file.texts, texts.at(-1)[0] + 300);
  assert.deepEqual(shown.overs, overs);
  assert.deepEqual(JSON.parse(shown.e.debug()).hp, live.hp);
  assert.deepEqual(shown.e.terrain_grid(), grid);
  for (const e of [a, b, shown.e]) e.free();
});

// A pace whose clock moves 1 ms each time it is read: work rests every few texts however fast
// the machine is, and the rests are counted, not timed.
function countingPace(sliceMs = 4) {
  let clock = 0;
  const pace = { rests: 0, sliceMs, now: () => clock++, rest: async () => void pace.rests++ };
  return pace;
}

test('a long recorded match is saved and read in slices to the very bytes and texts of one run', async () => {
  const cfg = caseConfig({ seed: 99, style: 'islands', placement: false, teams: 4 });
  const { texts } = playLive(cfg, { record: true, hp: 120 });
  assert.ok(texts.length > 2000, `only ${texts.length} texts`);
  const replay = { config: cfg, texts };
  const atOnce = await replayFile.encodeReplay(replay);
  const writing = countingPace();
  const sliced = await replayFile.encodeReplay(replay, writing);
  assert.ok(Buffer.from(sliced).equals(Buffer.from(atOnce)), 'the bytes differ');
  assert.ok(writing.rests > texts.length / 8, `${writing.rests} rests while writing ${texts.length} texts`);
  const reading = countingPace();
  const back = await replayFile.decodeReplay(sliced, { pace: reading });
  assert.ok(reading.rests > texts.length / 8, `${reading.rests} rests while reading ${texts.length} texts`);
  assert.equal(back.texts.length, texts.length);
  for (let i = 0; i < texts.length; i++) assert.deepEqual(back.texts[i], texts[i], `text ${i}`);
  assert.deepEqual(back, await replayFile.decodeReplay(atOnce));
});
