// The scene in Chromium: a fixed match on the harness page with the page's random source
// seeded, checked at a few pixels; screenshots are kept in build/render-e2e/ for a person.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startHarness, ROOT } from './chromium.mjs';

const OUT = join(ROOT, 'build', 'render-e2e');
const BASE = { manual: '1', rseed: '1', seed: '12', theme: 'reef', teams: '2', w: '1280', h: '720' };
let h;

before(async () => {
  mkdirSync(OUT, { recursive: true });
  h = await startHarness();
});
after(async () => h && (await h.close()));

// Source-over of an RGB colour with alpha a on top of an RGB background.
const over = (bg, fg, a) => bg.map((c, i) => c * (1 - a) + fg[i] * a);
function near(actual, expected, tol, what) {
  for (let i = 0; i < 3; i++)
    assert.ok(Math.abs(actual[i] - expected[i]) <= tol, `${what}: got ${actual.slice(0, 3)}, expected about ${expected.map(Math.round)}`);
}

// The view panned to the top (sky above the world) or the bottom (the brine) and drawn.
async function framed(params, panY, extra = async () => {}) {
  const { page, errors } = await h.open({ ...BASE, ...params });
  await page.evaluate((dy) => {
    window.harness.engine.pan(0, dy);
    window.harness.step(1);
  }, panY);
  await extra(page);
  await page.evaluate(() => window.harness.frame());
  return { page, errors };
}

test('without pictures the sky shows the dark backdrop under the reef tint', async () => {
  const { page, errors } = await framed({ nopics: '1' }, 5000);
  // (80, 5) is 200 world pixels above the world's top and between two light rays.
  const px = await page.evaluate(() => window.harness.pixel(80, 5));
  near(px, over([10, 42, 74], [20, 80, 120], 0.25), 2, 'sky');
  await page.screenshot({ path: join(OUT, 'no-pictures-sky.png') });
  assert.deepEqual(errors, []);
  await page.close();
});

test('the brine glows orange along the bottom of the world', async () => {
  const { page, errors } = await framed({ nopics: '1' }, -5000);
  for (const x of [100, 640, 1200]) {
    const [r, g, b] = await page.evaluate((x) => window.harness.pixel(x, 716), x);
    assert.ok(r > 150 && g < 0.6 * r && b < 80, `brine at x ${x}: ${[r, g, b]}`);
  }
  await page.screenshot({ path: join(OUT, 'brine.png') });
  assert.deepEqual(errors, []);
  await page.close();
});

test('the ink veil darkens the whole view after a blind, then fades', async () => {
  const { page, errors } = await framed({ nopics: '1' }, 5000, (p) =>
    p.evaluate(() => window.harness.engine.on_net('{"k":"fx","f":"blind","a":{}}')),
  );
  const sky = over([10, 42, 74], [20, 80, 120], 0.25);
  // Full strength: 0.93 of the veil, and (80, 5) lies inside the first veil circle at 0.8.
  const dark = over(over(sky, [12, 0, 22], 0.93), [40, 10, 60], 0.8);
  near(await page.evaluate(() => window.harness.pixel(80, 5)), dark, 3, 'veil at full strength');
  // (700, 40) is outside every circle and every light ray: only the fill.
  near(await page.evaluate(() => window.harness.pixel(700, 40)), over(sky, [12, 0, 22], 0.93), 3, 'veil fill');
  await page.screenshot({ path: join(OUT, 'veil.png') });
  // 125 ticks later blind is 44: alpha 44 / 90.
  await page.evaluate(() => {
    window.harness.step(125);
    window.harness.frame();
  });
  near(await page.evaluate(() => window.harness.pixel(700, 40)), over(sky, [12, 0, 22], 44 / 90), 3, 'veil fading');
  assert.deepEqual(errors, []);
  await page.close();
});

// A played scene with every picture: both drawing designs must give the same pixels.
async function playedScene(direct) {
  const { page, errors } = await h.open({ ...BASE, teams: '3', size: '4', kinds: 'squid,lobster,squid', ...(direct ? { direct: '1' } : {}) });
  const hash = await page.evaluate(() => {
    const hn = window.harness;
    hn.start();
    hn.step(90);
    hn.engine.test_fire('urchin', 0.9, 0.6, 1400, 600);
    hn.step(70);
    hn.frame();
    const data = document.getElementById('view').getContext('2d').getImageData(0, 0, 1280, 720).data;
    let x = 0x811c9dc5;
    for (let i = 0; i < data.length; i++) x = Math.imul(x ^ data[i], 0x01000193) >>> 0;
    return x;
  });
  await page.screenshot({ path: join(OUT, direct ? 'scene-direct.png' : 'scene.png') });
  assert.deepEqual(errors, []);
  await page.close();
  return hash;
}

test('a played scene draws the same through the command list and through direct calls', async () => {
  const listed = await playedScene(false);
  const direct = await playedScene(true);
  assert.equal(listed, direct);
});
