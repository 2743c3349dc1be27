// Replay figures through the engine module in Node: the tick of a computer match with and
// without recording, and the size of a recorded 10-minute four-team match's file, both with
// every text whole (the first file layout) and packed as the page saves it now. Writes the
// packed file to build/replay-bench.korvalle for the browser playback benchmark. Prints
// figures; never fails on a time.
import { writeFileSync } from 'node:fs';
import { load } from '../../../build/engine-node/index.mjs';
import { installDom, seedRandom, recordingHost, config, team } from '../fake-dom.mjs';
import { replayFile } from '../replay-file.mjs';

installDom();
const mod = await load();
const TEN_MINUTES = 60 * 60 * 10;
const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];

const cfg = config({
  seed: 2718, theme: 'reef', mines: 3, turnTime: 30, placement: false,
  map: { style: 'classic', rough: 0.5, caves: 0.4, platforms: 0.35, water: 0 },
  teams: ['squid', 'lobster', 'squid', 'lobster'].map((k, i) =>
    team(['Pink Ink', 'Blue Bloods', 'Kelp Gang', 'Sunset Suckers'][i], k, { size: 4, hp: 400, color: ['#ff5fb0', '#5fb4ff', '#6ee07a', '#ffb347'][i] })),
});

function run(record) {
  seedRandom(9);
  const texts = [];
  const host = recordingHost({ ...(record ? { record: (text, tick) => texts.push([tick, text]) } : {}) });
  const e = new mod.Engine(document.createElement('canvas'), JSON.stringify({ ...cfg, record }), '{}', host);
  e.start();
  const ms = [];
  let t = 0;
  for (; t < TEN_MINUTES; t++) {
    const t0 = performance.now();
    e.tick();
    ms.push(performance.now() - t0);
    if (t % 600 === 0 && JSON.parse(e.debug()).state === 'over') break;
  }
  const turns = JSON.parse(e.debug()).turnCount;
  e.free();
  return { ms, texts, ticks: t, turns };
}

const plain = run(false);
const recorded = run(true);
const total = (xs) => xs.reduce((a, b) => a + b, 0);
for (const [name, r] of [['without recording', plain], ['with recording', recorded]])
  console.log(`tick ${name}: mean ${(total(r.ms) / r.ms.length).toFixed(3)} ms, median ${percentile(r.ms, 0.5).toFixed(3)} ms, p99 ${percentile(r.ms, 0.99).toFixed(3)} ms over ${r.ticks} ticks (${r.turns} turns)`);

const gzip = async (text) =>
  new Uint8Array(await new Response(new Blob([text]).stream().pipeThrough(new CompressionStream('gzip'))).arrayBuffer());
const whole = JSON.stringify({ kind: 'korvalle-replay', version: 1, engine: 1, config: cfg, texts: recorded.texts });
const wholeGz = await gzip(whole);
const t0 = performance.now();
const packed = await replayFile.encodeReplay({ config: cfg, texts: recorded.texts });
const packMs = performance.now() - t0;
const t1 = performance.now();
const back = await replayFile.decodeReplay(packed);
const readMs = performance.now() - t1;
const same = back.texts.length === recorded.texts.length && back.texts.every(([t, x], i) => t === recorded.texts[i][0] && x === recorded.texts[i][1]);
writeFileSync(new URL('../../../build/replay-bench.korvalle', import.meta.url), packed);
const minutes = recorded.ticks / 3600;
const mb = (n) => (n / 1048576).toFixed(2);
console.log(`replay file of a ${minutes.toFixed(1)}-minute four-team match (4 units each, ${recorded.texts.length} texts, ${mb(whole.length)} MB of text):`);
// Computer matches end by sudden death before ten minutes; the ten-minute size is this rate.
const tenMinutes = (bytes) => `${mb(bytes)} MB gzip, ${mb((bytes * 10) / minutes)} MB for ten minutes at this rate`;
console.log(`  every text whole (layout 1): ${tenMinutes(wholeGz.byteLength)}`);
console.log(`  packed (layout ${replayFile.REPLAY_FORMAT}, saved now): ${tenMinutes(packed.byteLength)} (goal 1 MB)`);
console.log(`  packed file written in ${packMs.toFixed(0)} ms, read in ${readMs.toFixed(0)} ms; ` +
  (same ? 'it reads back to the very same texts' : 'it DOES NOT read back to the same texts'));
