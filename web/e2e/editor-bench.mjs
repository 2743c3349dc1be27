// Map editor figures in headless Chromium at 1280 x 800: the time to rebuild
// the map for each style (a fresh preview drawn on the editor's canvas), and
// the time from a pointer move over the canvas to the canvas redrawn with the
// new stroke (median and 95th percentile). The canvas's pixels are read back
// once after each so that the time includes the drawing itself, not only the
// recording of the drawing calls.
import { launchBrowser, startServer } from './harness.mjs';

const RUNS = Number(process.env.REBUILD_RUNS ?? 5);
const MOVES = Number(process.env.MOVES ?? 200);
const STYLES = ['classic', 'islands', 'hills', 'caverns', 'towers'];

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * (s.length - 1) + 0.5))];
};
const fmt = (x) => x.toFixed(1);

const { server, url } = await startServer();
const browser = await launchBrowser();
try {
  const ctx = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await ctx.newPage();
  await page.goto(url);
  await page.waitForSelector('#menu.on', { timeout: 20000 });
  await page.click('[data-go=versus]');
  await page.selectOption('#vsTheme', 'reef');
  await page.click('#versus .openEditor');
  await page.waitForSelector('#editor.on');

  const rebuilds = await page.evaluate(
    ({ styles, runs }) => {
      const theme = document.getElementById('edTheme');
      const style = document.getElementById('edStyle');
      const c = document.getElementById('edCanvas').getContext('2d');
      const out = {};
      for (const s of styles) {
        style.value = s;
        style.dispatchEvent(new Event('change'));
        out[s] = [];
        for (let i = 0; i < runs; i++) {
          const t0 = performance.now();
          // The arena select rebuilds at once (and cancels the style's delayed rebuild).
          theme.dispatchEvent(new Event('change'));
          c.getImageData(0, 0, 1, 1);
          out[s].push(performance.now() - t0);
        }
      }
      return out;
    },
    { styles: STYLES, runs: RUNS },
  );
  for (const s of STYLES) {
    const xs = rebuilds[s];
    console.log(
      `rebuild ${s.padEnd(8)} median ${fmt(quantile(xs, 0.5))} ms (min ${fmt(Math.min(...xs))}, max ${fmt(Math.max(...xs))}) over ${xs.length}`,
    );
  }

  // Pointer moves: each move far enough from the last stroke to record a new one.
  await page.evaluate(() => {
    const canvas = document.getElementById('edCanvas');
    const c = canvas.getContext('2d');
    const count = document.getElementById('edCount');
    window.__moves = [];
    let before = '';
    let start = 0;
    window.addEventListener(
      'pointermove',
      () => {
        before = count.textContent;
        start = performance.now();
      },
      { capture: true },
    );
    canvas.addEventListener('pointermove', (ev) => {
      if (count.textContent === before) return;
      c.getImageData(0, 0, 1, 1);
      const end = performance.now();
      window.__moves.push({ total: end - ev.timeStamp, handler: end - start });
    });
  });
  const box = await page.$eval('#edCanvas', (c) => {
    const r = c.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  });
  await page.mouse.move(box.x + 20, box.y + box.h * 0.3);
  await page.mouse.down();
  for (let i = 0; i < MOVES; i++) {
    const x = box.x + 20 + ((i * 7) % (box.w - 40));
    const y = box.y + box.h * (0.3 + 0.4 * ((Math.floor((i * 7) / (box.w - 40)) % 5) / 5));
    await page.mouse.move(x, y);
  }
  await page.mouse.up();
  const moves = await page.evaluate(() => window.__moves);
  const total = moves.map((m) => m.total);
  const handler = moves.map((m) => m.handler);
  console.log(
    `pointer move to redrawn canvas: median ${fmt(quantile(total, 0.5))} ms, p95 ${fmt(quantile(total, 0.95))} ms over ${moves.length} strokes (goal: median 8 ms or less)`,
  );
  console.log(
    `  of which the page's own work (stroke, redraw, read-back): median ${fmt(quantile(handler, 0.5))} ms, p95 ${fmt(quantile(handler, 0.95))} ms`,
  );
  await ctx.close();
} finally {
  await browser.close();
  server.close();
}
