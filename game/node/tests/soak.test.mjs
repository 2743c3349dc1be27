import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installDom } from '../fake-dom.mjs';
import { soak } from '../../../tools/soak/scripted.mjs';

installDom();
const { load } = await import('../../../build/engine-node/index.mjs');

// 80 matches in the everyday run; SOAK_MATCHES=200 (or more) for a longer soak.
const MATCHES = Number(process.env.SOAK_MATCHES ?? 80);

test(`${MATCHES} scripted matches over every style and 2 to 4 teams each end with exactly one over call`, async () => {
  const mod = await load();
  const results = await soak(mod, MATCHES, 2024);
  assert.equal(results.length, MATCHES);
  // Shots were really tried and matches really ended in different ways.
  assert.ok(results.reduce((a, r) => a + r.tries, 0) > MATCHES);
  assert.ok(new Set(results.map((r) => r.winner)).size >= 2);
});
