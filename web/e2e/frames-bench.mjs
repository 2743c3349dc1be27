// Frame costs of a 4-team computer battle at 1920 × 1080 in headless Chromium, from a fresh
// page: every animation frame's engine ticks and render, timed inside the page. Prints
// figures; never fails on a time.
//   node web/e2e/frames-bench.mjs     (FRAMES_SECONDS, default 180)
import { battleOver, frameFigures, recordFrames } from './frame-figures.mjs';
import { launchBrowser, sleep, startServer } from './harness.mjs';

const SECONDS = Number(process.env.FRAMES_SECONDS ?? 180);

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
  await page.evaluate(recordFrames);
  const started = Date.now();
  while (Date.now() - started < SECONDS * 1000) {
    await sleep(2000);
    if (await page.evaluate(battleOver)) break;
  }
  const rec = await page.evaluate(() => window.__frames);
  const seconds = (Date.now() - started) / 1000;
  for (const line of frameFigures(rec, seconds, 'Chromium')) console.log(line);
} finally {
  await browser.close();
  await server.stop?.();
}
