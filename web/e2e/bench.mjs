// Page figures in headless Chromium: boot to menu (navigation start to the menu
// shown, cold cache, median of runs), frame gaps during a computer battle at
// 1280 x 800 (95th percentile), and the page script's gzip size.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { DIST, launchBrowser, sleep, startServer } from './harness.mjs';

const BOOT_RUNS = Number(process.env.BOOT_RUNS ?? 7);
const FRAME_SECONDS = Number(process.env.FRAME_SECONDS ?? 10);

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * (s.length - 1) + 0.5))];
};

// The server runs in its own process, as it does for play, so that this script's
// own work does not slow its answers.
const server = await startServer();
const url = server.url;
const browser = await launchBrowser();
try {
  const boots = [];
  for (let i = 0; i < BOOT_RUNS; i++) {
    const ctx = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await ctx.newPage();
    await page.goto(url);
    await page.waitForSelector('#menu.on', { timeout: 20000 });
    boots.push(await page.evaluate(() => performance.getEntriesByName('korvalle:menu')[0].startTime));
    await ctx.close();
  }

  const ctx = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await ctx.newPage();
  await page.goto(url);
  await page.waitForSelector('#menu.on', { timeout: 20000 });
  await page.click('[data-go=versus]');
  await page.selectOption('[data-c="0"]', 'cpu');
  await page.selectOption('#versus .budget', '100');
  await page.click('#vsStart');
  await page.waitForFunction(() => !!window.__game);
  await sleep(3000);
  const frames = await page.evaluate(
    (seconds) =>
      new Promise((resolve) => {
        const stamps = [];
        const end = performance.now() + seconds * 1000;
        const step = (t) => {
          stamps.push(t);
          if (t < end) requestAnimationFrame(step);
          else
            resolve({
              stamps,
              render: typeof window.__game.e.render === 'function',
              state: JSON.parse(window.__game.e.debug()).state,
            });
        };
        requestAnimationFrame(step);
      }),
    FRAME_SECONDS,
  );
  await ctx.close();
  const gaps = frames.stamps.slice(1).map((t, i) => t - frames.stamps[i]);

  const script = readdirSync(join(DIST, 'static')).find((f) => /^index-.*\.js$/.test(f));
  const bytes = readFileSync(join(DIST, 'static', script));
  const fmt = (x) => x.toFixed(1);
  console.log(
    `boot to menu: median ${fmt(quantile(boots, 0.5))} ms over ${boots.length} cold loads (min ${fmt(Math.min(...boots))}, max ${fmt(Math.max(...boots))})`,
  );
  console.log(
    `frame gap in a computer battle at 1280x800: p95 ${fmt(quantile(gaps, 0.95))} ms, median ${fmt(quantile(gaps, 0.5))} ms, max ${fmt(Math.max(...gaps))} ms over ${gaps.length} frames` +
      (frames.render ? '' : ' (this engine build has no render yet: ticks and HUD only)'),
  );
  console.log(`page script ${script}: ${bytes.length} bytes, ${gzipSync(bytes, { level: 9 }).length} bytes gzip`);
} finally {
  await browser.close();
  await server.stop();
}
