// Records what an online engine sends in a whole 6-against-6 match (the computer plays both
// sides), with the tick of each text, for the relay benchmarks:
//   node relay/bench/record_match.mjs OUT.json [ENGINE_DIR]
// ENGINE_DIR defaults to build/engine-node (made by `make wasm`).
import { writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { installDom, seedRandom, recordingHost, config, team } from '../../game/node/fake-dom.mjs';

const [out, engineDir = 'build/engine-node'] = process.argv.slice(2);
if (!out) throw new Error('usage: record_match.mjs OUT.json [ENGINE_DIR]');
const { load } = await import(pathToFileURL(resolve(engineDir, 'index.mjs')).href);

installDom();
seedRandom(5);
const mod = await load();
const cfg = config({
  online: true, mines: 3, seed: 4242, turnTime: 30,
  teams: [team('A', 'squid', { size: 6, ctrl: 'human' }), team('B', 'lobster', { size: 6 })],
});
let tick = 0;
const messages = [];
const host = recordingHost({ send: (m) => messages.push([tick, m]) });
const e = new mod.Engine(document.createElement('canvas'), JSON.stringify(cfg), '{}', host);
e.start();
e.set_ctrl(0, 'cpu');
e.set_ctrl(1, 'cpu');
while (tick < 60 * 60 * 5 && JSON.parse(e.debug()).state !== 'over') {
  e.tick();
  tick++;
}
e.free();
writeFileSync(out, JSON.stringify({ ticks: tick, messages }));
const bytes = messages.reduce((n, [, m]) => n + Buffer.byteLength(m), 0);
console.log(`recorded ${messages.length} texts, ${(bytes / 1024).toFixed(0)} KiB over ${(tick / 60).toFixed(0)} s of play ` +
  `(${(bytes / 1024 / (tick / 60)).toFixed(1)} KiB/s)`);
