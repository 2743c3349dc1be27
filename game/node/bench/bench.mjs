// Engine timings through the module, as the page calls it (canvas faked in memory).
// Prints medians; never fails on a time.
import { load } from '../../../build/engine-node/index.mjs';
import { installDom, seedRandom, recordingHost, config, team } from '../fake-dom.mjs';

installDom();
seedRandom(3);
const mod = await load();

function median(runs, body) {
  const ms = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    body(i);
    ms.push(performance.now() - t0);
  }
  ms.sort((a, b) => a - b);
  return ms[Math.floor(ms.length / 2)];
}

console.log('engine module in Node, median (ms)');
for (const style of ['classic', 'islands', 'hills', 'caverns', 'towers']) {
  const map = JSON.stringify({ style, rough: 0.5, caves: 0.5, platforms: 0.5 });
  const t = median(7, (i) => new mod.MapPreview(100 + i, 'reef', map, undefined).free());
  console.log(`  MapPreview ${style.padEnd(8)} (generate + paint + canvas copy) ${t.toFixed(2)}`);
}
const preview = new mod.MapPreview(5, 'reef', '{"style":"hills"}', undefined);
const stroke = median(201, (i) => preview.stroke(300 + 7 * i, 600, 30, true));
console.log(`  preview stroke r=30 (grid + repaint + canvas copy) ${stroke.toFixed(3)}`);
const big = { ...config(), teams: [0, 1, 2, 3].map((i) => team(`T${i}`, 'squid', { size: 6 })) };
const construct = median(7, () => new mod.Engine(document.createElement('canvas'), JSON.stringify(big), '{}', recordingHost()).free());
console.log(`  Engine constructor, 4 teams of 6, 3 mines ${construct.toFixed(2)}`);
const engine = new mod.Engine(document.createElement('canvas'), JSON.stringify(big), '{}', recordingHost());
const tick = median(1001, () => engine.tick());
console.log(`  tick while waiting ${tick.toFixed(4)}`);
engine.free();
