import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installDom } from '../fake-dom.mjs';
import { simulate, STYLES } from '../../../tools/sim/sim.mjs';

installDom();
const { load } = await import('../../../build/engine-node/index.mjs');

test('30 computer-only matches over every style, 2 to 4 teams, story and versus, placement on and off each end once', { timeout: 1800000 }, async () => {
  const mod = await load();
  const t0 = performance.now();
  const results = simulate(mod, 30, 4242);
  const seconds = (performance.now() - t0) / 1000;
  assert.equal(results.length, 30);
  for (const r of results) {
    assert.ok(r.ended, `match ${r.i} (seed ${r.seed}) did not end in ${r.ticks} ticks`);
    assert.equal(r.overs, 1, `match ${r.i} (seed ${r.seed}) called over ${r.overs} times`);
    assert.ok(r.winner >= -1 && r.winner < r.teams, `match ${r.i}: winner ${r.winner}`);
    assert.ok(r.turns >= 1, `match ${r.i}: no turn was played`);
  }
  // The run really covered what it claims to.
  assert.deepEqual(new Set(results.map((r) => r.style)), new Set(STYLES));
  assert.deepEqual(new Set(results.map((r) => r.teams)), new Set([2, 3, 4]));
  assert.deepEqual(new Set(results.map((r) => `${r.story} ${r.placement}`)).size, 4);
  // How long they took is a figure (make sim and the benchmarks print it), not a pass mark:
  // a busy machine plays the same matches more slowly.
  console.log(`30 computer-only matches took ${seconds.toFixed(0)} s`);
});
