// Catching up with an online match part way (make bench-online): a watcher, or a page taking
// the match up again, gets a player's record at minute 2, 5 and 10 of a 6-against-6 match and
// plays it into a fresh engine. Prints, for each minute: the record answer's size on the wire
// (packed by the page's own encodeReplay, base64 as recordAnswer sends it; and that text
// deflated as the relay's permessage-deflate would send it), the texts the record holds and
// those fed after catchUpTexts, and the times: packing on the player's page, reading
// (readRecord), building the fresh engine, feeding it the texts, and its first tick after.
// Prints figures; never fails on a time.
//
// The computer alone ends a 6-against-6 match by sudden death after about five minutes of
// play, so every turn here starts with PAUSE_S seconds of the side looking over the field
// (its page streams on, as a person's does) before the computer plays it: the match reaches
// ten minutes with the turns and texts of a match between people.
// Environment: BENCH_CATCHUP_RUNS (timed runs per minute mark, 5), KORVALLE_ENGINE_NODE.
import { deflateRawSync } from 'node:zlib';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { installDom, seedRandom, recordingHost, config, team } from '../../game/node/fake-dom.mjs';
import { unitAddress } from '../../game/node/replay-file.mjs';
import { ROOT } from '../tests/harness.mjs';

const ENGINE = process.env.KORVALLE_ENGINE_NODE ?? join(ROOT, 'build/engine-node');
const RUNS = Number(process.env.BENCH_CATCHUP_RUNS ?? 5);
const MINUTES = [2, 5, 10];
const TICKS_PER_MINUTE = 60 * 60;
const PAUSE_S = 12;
const LAST_TICK = TICKS_PER_MINUTE * 20;

const { load } = await import(pathToFileURL(join(ENGINE, 'index.mjs')).href);
const watch = await import(await unitAddress(new URL('../../web/src/watch.ts', import.meta.url)));
installDom();
const mod = await load();

const cfg = config({
  online: true, mines: 3, seed: 4242, turnTime: 30,
  teams: [team('Host', 'squid', { size: 6, ctrl: 'human' }), team('Guest', 'lobster', { size: 6, ctrl: 'remote' })],
});

/** What the engine reports that a caught-up engine must match: every unit's hit points and the turn. */
const standing = (e) => {
  const d = JSON.parse(e.debug());
  return JSON.stringify([d.hp, d.turnCount, d.cur]);
};

/**
 * The host page's record of the match (its own texts and those it heard, with their ticks), and
 * the host engine's standing at each minute mark. One engine plays both sides: it says every
 * text either page would, as the host page's record holds them.
 */
function recordMatch() {
  seedRandom(5);
  const texts = [];
  const host = recordingHost({ send: () => {}, record: (text, tick) => texts.push([tick, text]) });
  const e = new mod.Engine(document.createElement('canvas'), JSON.stringify({ ...cfg, record: true }), '{}', host);
  e.start();
  e.set_ctrl(0, 'human');
  e.set_ctrl(1, 'human');
  const marks = new Map();
  let turn = -1, since = 0, tick = 0;
  for (; tick < LAST_TICK; tick++) {
    const d = JSON.parse(e.debug());
    if (d.state === 'over') break;
    if (d.turnCount !== turn) [turn, since] = [d.turnCount, tick];
    // The side whose turn it is has looked long enough: the computer plays it.
    if (tick - since === PAUSE_S * 60) {
      e.set_ctrl(d.cur, 'cpu');
      e.set_ctrl(1 - d.cur, 'human');
    }
    e.tick();
    if ((tick + 1) % TICKS_PER_MINUTE === 0) marks.set((tick + 1) / TICKS_PER_MINUTE, standing(e));
  }
  const turns = JSON.parse(e.debug()).turnCount;
  e.free();
  return { texts, ticks: tick, turns, marks };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const time = async (work) => {
  const t0 = performance.now();
  const value = await work();
  return [performance.now() - t0, value];
};

/** The watcher's engine: every team mirrored, recording on, as the page starts a watched battle. */
const watcherConfig = () => ({ ...cfg, record: true, teams: cfg.teams.map((t) => ({ ...t, ctrl: 'remote' })) });

/** One catch-up from a record cut at `tick`: the answer a player sends, then the watcher's side. */
async function catchUp(record, tick) {
  const texts = record.texts.filter(([t]) => t <= tick);
  const counts = [texts.length, 0];
  const [packMs, answer] = await time(() => watch.recordAnswer(1, { config: cfg, texts }, counts));
  const wire = JSON.stringify(answer);
  const [readMs, got] = await time(() => watch.readRecord(JSON.parse(wire)));
  const fed = watch.catchUpTexts(got.replay.texts);
  const [buildMs, e] = await time(() => {
    const engine = new mod.Engine(document.createElement('canvas'), JSON.stringify(watcherConfig()),
      '{}', recordingHost({ record: () => {} }));
    engine.start();
    return engine;
  });
  const [feedMs] = await time(() => {
    for (const [, text] of fed) e.on_net(text);
  });
  const same = standing(e);
  const [tickMs] = await time(() => e.tick());
  e.free();
  return { texts: texts.length, fed: fed.length, bytes: Buffer.byteLength(wire), wire, packMs, readMs, buildMs, feedMs, tickMs, same };
}

seedRandom(5);
const [recordMs, record] = await time(recordMatch);
const minutes = record.ticks / TICKS_PER_MINUTE;
const chars = record.texts.reduce((n, [, t]) => n + t.length, 0);
console.log(`recorded 6-against-6 online match (computer on both sides after ${PAUSE_S} s of each turn): ` +
  `${minutes.toFixed(1)} minutes, ${record.turns} turns, ${record.texts.length} texts, ` +
  `${(chars / 1048576).toFixed(1)} MB of text (recorded in ${(recordMs / 1000).toFixed(1)} s)`);
const reached = MINUTES.filter((m) => m * TICKS_PER_MINUTE <= record.ticks);
for (const m of MINUTES.filter((x) => !reached.includes(x))) console.log(`  (minute ${m}: the match ended before it)`);

console.log(`\ncatch-up at each minute mark, median of ${RUNS} runs (answer: the {"k":"record",...} text; ` +
  'deflated: that text through a fresh deflate stream with the relay\'s window 12, memlevel 4):');
const head = ['minute', 'texts', 'fed', 'answer KiB', 'deflated KiB', 'pack ms', 'read ms', 'build ms', 'feed ms', '1st tick ms', 'watcher ms', 'in step'];
const row = (cells) => cells.map((c, i) => String(c).padStart(head[i].length + (i ? 2 : 0))).join('');
console.log(row(head));
for (const m of reached) {
  const runs = [];
  for (let i = 0; i < RUNS; i++) runs.push(await catchUp(record, m * TICKS_PER_MINUTE));
  const [first] = runs;
  const deflated = deflateRawSync(first.wire, { windowBits: 12, memLevel: 4, level: 6 }).length;
  const med = (key) => median(runs.map((r) => r[key]));
  const watcherMs = median(runs.map((r) => r.readMs + r.buildMs + r.feedMs + r.tickMs));
  const inStep = runs.every((r) => r.same === record.marks.get(m)) ? 'yes' : 'NO';
  console.log(row([m, first.texts, first.fed, (first.bytes / 1024).toFixed(0), (deflated / 1024).toFixed(0),
    med('packMs').toFixed(0), med('readMs').toFixed(0), med('buildMs').toFixed(0), med('feedMs').toFixed(1),
    med('tickMs').toFixed(2), watcherMs.toFixed(0), inStep]));
}
console.log('(watcher ms = read + build + feed + first tick, on the watcher\'s side once the answer arrived; ' +
  'in step: hit points, turn and side of the fed engine equal the host engine\'s at that minute)');
