// Replay playback in headless Chromium at 1920 x 1080: the recorded ten-minute four-team
// match written by game/node/bench/replay_bench.mjs is opened from the menu and played at
// x4; prints the gaps between frames and the time the page spends per frame. Prints
// figures; never fails on a time.
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { launch, sleep, startServer } from './harness.mjs';

const FILE = resolve(import.meta.dirname, '..', '..', 'build', 'replay-bench.korvalle');
const SECONDS = Number(process.env.FRAME_SECONDS ?? 10);
if (!existsSync(FILE)) throw new Error(`${FILE} is missing: run node game/node/bench/replay_bench.mjs first`);

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * (s.length - 1) + 0.5))];
};

const server = await startServer();
const browser = await launch({ width: 1920, height: 1080 });
try {
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  await page.goto(server.url);
  await page.waitForSelector('#menu.on', { timeout: 20000 });
  await page.click('[data-go=replays]');
  await page.setInputFiles('#replayFile', FILE);
  await page.waitForSelector('#replay.on', { timeout: 20000 });
  for (const speed of [1, 4]) {
    await page.click(`#replaySpeeds button:text("×${speed}")`);
    await sleep(1000);
    const { gaps } = await page.evaluate(
      (seconds) =>
        new Promise((done) => {
          const gaps = [];
          let last = performance.now();
          const end = last + seconds * 1000;
          const frame = (ts) => {
            gaps.push(ts - last);
            last = ts;
            if (ts < end) requestAnimationFrame(frame);
            else done({ gaps });
          };
          requestAnimationFrame(frame);
        }),
      SECONDS,
    );
    const count = await page.textContent('#replayCount');
    console.log(
      `replay x${speed} at 1920x1080: ${gaps.length} frames in ${SECONDS} s (${(gaps.length / SECONDS).toFixed(1)} fps), ` +
        `frame gap median ${quantile(gaps, 0.5).toFixed(1)} ms, p95 ${quantile(gaps, 0.95).toFixed(1)} ms, ` +
        `p99 ${quantile(gaps, 0.99).toFixed(1)} ms, max ${Math.max(...gaps).toFixed(1)} ms; reached ${count}`,
    );
  }
} finally {
  await browser.close();
  await server.stop();
}
