// The computer's plans spread over several ticks (the full plan, and the survey's quick
// plans made ahead) choose exactly what the one-tick plans choose, in WebAssembly (the reference for exact values), on positions taken from
// computer matches on every map style under several currents.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { load } from '../../../build/engine-node/index.mjs';
import { installDom, seedRandom, config, team, LogCanvas, pictureHost } from '../fake-dom.mjs';

let mod;
before(async () => {
  installDom();
  mod = await load();
});

const STYLES = ['classic', 'islands', 'hills', 'caverns', 'towers'];
const WINDS = [-1.2, 0.35, 1.1];

test('the spread plan is the one-tick plan on positions from matches of every style and current', () => {
  let compared = 0;
  const weapons = new Set();
  STYLES.forEach((style, s) => {
    seedRandom(40 + s);
    const cfg = config({
      seed: 300 + s, mines: 2, turnTime: 30,
      map: { style, rough: 0.5, caves: 0.4, platforms: 0.3, water: 0.1 },
      teams: [team('Ink', 'squid', { hue: 90 }), team('Claw', 'lobster'), team('Blot', 'squid', { hue: 200, size: 2 })],
    });
    const engine = new mod.Engine(new LogCanvas(1280, 720), JSON.stringify(cfg), '{}', pictureHost());
    engine.start();
    for (let stop = 0; stop < 4; stop++) {
      for (let t = 0; t < 1100; t++) engine.tick();
      const hp = JSON.parse(engine.debug()).hp;
      hp.forEach((h, unit) => {
        if (h <= 0) return;
        for (const wind of WINDS) {
          const seed = 1000 * s + 10 * stop + unit;
          seedRandom(seed);
          const whole = JSON.parse(engine.test_plan(unit, wind, 0, false));
          for (const [quick, slice, least] of [[false, 20000, 10], [true, 8000, 5]]) {
            seedRandom(seed);
            const expected = quick ? JSON.parse(engine.test_plan(unit, wind, 0, true)) : { ...whole };
            seedRandom(seed);
            const spread = JSON.parse(engine.test_plan(unit, wind, slice, quick));
            assert.ok(spread.slices >= least, `${style}: the work is spread over ${spread.slices} slices`);
            const { slices, ...decision } = spread;
            assert.equal(expected.slices, 0);
            delete expected.slices;
            assert.deepEqual(decision, expected,
              `${style}, stop ${stop}, unit ${unit}, current ${wind}, ${quick ? 'quick' : 'full'} plan in slices of ${slice}`);
          }
          weapons.add(whole.weapon);
          compared++;
        }
      });
    }
    engine.free();
  });
  assert.ok(compared >= 200, `${compared} positions compared`);
  console.log(`# ${compared} positions compared; weapons chosen: ${[...weapons].join(", ")}`);
  assert.ok(weapons.size >= 2, `the positions call for different weapons: ${[...weapons]}`);
});
