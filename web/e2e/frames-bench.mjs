// Frame costs of a 4-team computer battle at 1920 × 1080 in headless Chromium, from a fresh
// page: every animation frame's engine ticks and render, timed inside the page. Prints
// figures; never fails on a time.
//   node web/e2e/frames-bench.mjs     (FRAMES_SECONDS, default 180)
import { launchBrowser, sleep, startServer } from './harness.mjs';

const SECONDS = Number(process.env.FRAMES_SECONDS ?? 180);
const BUDGET_MS = 1000 / 60;

const quantile = (xs, q) => {
  const s = Float64Array.from(xs).sort();
  return s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : NaN;
};

const server = await startServer();
const browser = await launchBrowser();
try {
  const ctx = await browser.newContext({ viewport: { width: 1920, height: 1080 }, deviceScaleFactor: 1 });
  const page = await ctx.newPage();
  await page.goto(server.url);
  await page.waitForSelector('#menu.on', { timeout: 20000 });
  await page.click('[data-go=versus]');
  await page.click('#addTeam');
  await page.click('#addTeam');
  await page.selectOption('[data-c="0"]', 'cpu');
  await page.selectOption('#versus .budget', '100');
  await page.click('#vsStart');
  await page.waitForFunction(() => !!window.__game);
  // From the first frame on: each frame's ticks and render, as the runner's loop makes them.
  await page.evaluate(() => {
    const g = window.__game;
    const e = g.e;
    const rec = (window.__frames = { tick: [], render: [], total: [], states: {} });
    let tickMs = 0, renderMs = 0;
    const tick = e.tick.bind(e), render = e.render.bind(e);
    e.tick = () => {
      const t0 = performance.now();
      tick();
      tickMs += performance.now() - t0;
    };
    e.render = () => {
      const t0 = performance.now();
      render();
      renderMs += performance.now() - t0;
    };
    const frame = g.frame;
    g.frame = (ts) => {
      tickMs = renderMs = 0;
      frame(ts);
      if (!g.alive) return;
      rec.tick.push(tickMs);
      rec.render.push(renderMs);
      rec.total.push(tickMs + renderMs);
      const state = JSON.parse(e.debug()).state;
      rec.states[state] = (rec.states[state] ?? 0) + 1;
    };
  });
  const started = Date.now();
  while (Date.now() - started < SECONDS * 1000) {
    await sleep(2000);
    const over = await page.evaluate(() => !window.__game || !window.__game.alive || JSON.parse(window.__game.e.debug()).state === 'over');
    if (over) break;
  }
  const rec = await page.evaluate(() => window.__frames);
  const seconds = (Date.now() - started) / 1000;
  const slow = rec.total.filter((ms) => ms > BUDGET_MS).length;
  const worstAt = rec.total.indexOf(Math.max(...rec.total));
  console.log(`frames of a 4-team computer battle at 1920 x 1080 in Chromium, ${seconds.toFixed(0)} s, ${rec.total.length} frames`);
  console.log(`  frames whose ticks + render took over 16.7 ms: ${slow}`);
  console.log(`  tick + render per frame: median ${quantile(rec.total, 0.5).toFixed(2)} ms, 99th percentile ${quantile(rec.total, 0.99).toFixed(2)} ms, worst ${rec.total[worstAt].toFixed(2)} ms (frame ${worstAt})`);
  console.log(`  render: median ${quantile(rec.render, 0.5).toFixed(2)} ms, 99th percentile ${quantile(rec.render, 0.99).toFixed(2)} ms, worst ${Math.max(...rec.render).toFixed(2)} ms`);
  console.log(`  ticks:  99th percentile ${quantile(rec.tick, 0.99).toFixed(2)} ms, worst ${Math.max(...rec.tick).toFixed(2)} ms; frames by state ${JSON.stringify(rec.states)}`);
  console.log(`  render of the first 600 frames: worst ${Math.max(...rec.render.slice(0, 600)).toFixed(2)} ms`);
} finally {
  await browser.close();
  await server.stop?.();
}
