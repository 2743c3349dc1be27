// Frame costs of a 4-team computer battle at 1920 x 1080 in the desktop program's web view,
// from a fresh profile: the same battle, recorder and figures as web/e2e/frames-bench.mjs.
// Then, when build/replay-bench.korvalle exists (make bench-replay writes it), the gaps between
// frames while that ten-minute replay plays at x1 and x4, as web/e2e/replay-bench.mjs measures
// them in Chromium.
//
// korvalle-bench (the program plus a page script named by KORVALLE_BENCH_SCRIPT) runs on its
// own Xvfb; the window is sized to 1920 x 1080 at the menu, the script walks the menu, measures
// and posts what it measured back through the host's message channel. Prints figures; never
// fails on a time.
//   node native/bench/desktop_frames_bench.mjs     (FRAMES_SECONDS, default 180;
//                                                   REPLAY_SECONDS per speed, default 10)
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { battleOver, frameFigures, quantile, recordFrames } from '../../web/e2e/frame-figures.mjs';
import { BENCH_PAGE_HELPERS, BENCH_PROGRAM, REPO, benchReport, sleep, startSession } from '../tests/session.mjs';

const SECONDS = Number(process.env.FRAMES_SECONDS ?? 180);
const REPLAY_SECONDS = Number(process.env.REPLAY_SECONDS ?? 10);
const REPLAY_FILE = join(REPO, 'build', 'replay-bench.korvalle');
const WIDTH = 1920;
const HEIGHT = 1080;

// The page script: helpers, the wait for the menu and for the window's size, then `body`
// (the text of an async function of those helpers whose result is posted as the "done" step).
const pageScript = (body) => `
window.addEventListener('load', async () => {${BENCH_PAGE_HELPERS}
  try {
    await until(() => document.querySelector('#menu.on'), 20000, 'the menu');
    post({ step: 'menu' });
    await until(() => innerWidth === ${WIDTH} && innerHeight === ${HEIGHT}, 20000, 'a ${WIDTH} x ${HEIGHT} window');
    // The page's clock step bounds what the figures can tell apart.
    let clock = Infinity;
    for (let i = 0, t = performance.now(); i < 1000000 && clock === Infinity; i++) {
      const u = performance.now();
      if (u > t) clock = u - t;
    }
    post({ step: 'sized', width: innerWidth, height: innerHeight, ratio: devicePixelRatio, clock });
    post({ step: 'done', ...(await (${body})({ wait, until })) });
  } catch (e) {
    post({ step: 'failed', error: String(e) });
  }
});
`;

// A 4-team computer battle started through the menu, as frames-bench.mjs starts it.
const battle = `async ({ wait, until }) => {
  const recordFrames = ${recordFrames};
  const battleOver = ${battleOver};
  // As a player picks an option: the value, then the events a real choice sends.
  const choose = (selector, value) => {
    const select = document.querySelector(selector);
    select.value = value;
    select.dispatchEvent(new Event('input', { bubbles: true }));
    select.dispatchEvent(new Event('change', { bubbles: true }));
  };
  document.querySelector('[data-go=versus]').click();
  document.querySelector('#addTeam').click();
  document.querySelector('#addTeam').click();
  choose('[data-c="0"]', 'cpu');
  choose('#versus .budget', '100');
  document.querySelector('#vsStart').click();
  await until(() => window.__game, 20000, 'the battle');
  recordFrames();
  const started = performance.now();
  while (performance.now() - started < ${SECONDS} * 1000) {
    await wait(2000);
    if (battleOver()) break;
  }
  const canvas = window.__game && window.__game.canvas;
  return {
    seconds: (performance.now() - started) / 1000,
    canvas: canvas ? [canvas.width, canvas.height] : null,
    frames: window.__frames,
  };
}`;

// The replay opened from the menu's Replays screen as a chosen file, then the gaps between
// frames at each speed.
const replay = (base64) => `async ({ wait, until }) => {
  const bytes = Uint8Array.from(atob('${base64}'), (c) => c.charCodeAt(0));
  document.querySelector('[data-go=replays]').click();
  const chosen = new DataTransfer();
  chosen.items.add(new File([bytes], 'replay-bench.korvalle'));
  const input = document.querySelector('#replayFile');
  input.files = chosen.files;
  input.dispatchEvent(new Event('change'));
  await until(() => document.querySelector('#replay.on'), 20000, 'the replay screen');
  const speeds = [];
  for (const speed of [1, 4]) {
    document.querySelector('#replaySpeeds [data-speed="' + speed + '"]').click();
    await wait(1000);
    const gaps = await new Promise((done) => {
      const gaps = [];
      let last = performance.now();
      const end = last + ${REPLAY_SECONDS} * 1000;
      const frame = (ts) => {
        gaps.push(ts - last);
        last = ts;
        if (ts < end) requestAnimationFrame(frame);
        else done(gaps);
      };
      requestAnimationFrame(frame);
    });
    speeds.push({ speed, gaps, reached: document.querySelector('#replayCount').textContent });
  }
  return { speeds };
}`;

// The web view's own switches (WEBKIT_*) and Mesa's (LIBGL_*, GALLIUM_*, MESA_*) pass through,
// to compare renderers; the figures name every one that was set.
const passed = Object.fromEntries(
  Object.entries(process.env).filter(([k]) => /^(WEBKIT_|LIBGL_|GALLIUM_|MESA_)/.test(k)),
);

/** Runs korvalle-bench with the page script around `body` in a 1920 x 1080 window; its two last reports. */
async function inWebView(s, name, body, timeoutMs) {
  const script = join(s.root, `${name}.js`);
  writeFileSync(script, pageScript(body));
  const run = s.run(BENCH_PROGRAM, { ...passed, KORVALLE_BENCH_SCRIPT: script });
  const win = await s.windowInfo(run);
  await benchReport(run, 'menu', 30000);
  s.resize(win.id, WIDTH, HEIGHT);
  const { report: sized } = await benchReport(run, 'sized', 30000);
  const { report: done } = await benchReport(run, 'done', timeoutMs);
  s.close();
  const exited = await Promise.race([run.exited, sleep(10000).then(() => null)]);
  if (!exited) throw new Error('korvalle-bench did not end after the close request');
  return { sized, done };
}

const webkit = execFileSync('pkg-config', ['--modversion', 'webkit2gtk-4.1'], { encoding: 'utf8' }).trim();
const where = `the desktop program's web view (WebKitGTK ${webkit} under Xvfb)`;
const setting = (sized) =>
  `window ${sized.width} x ${sized.height} at device pixel ratio ${sized.ratio}; page clock step ${sized.clock.toFixed(3)} ms` +
  (Object.keys(passed).length
    ? `; with ${Object.entries(passed)
        .map(([k, v]) => `${k}=${v}`)
        .join(' ')}`
    : '');

console.log(`load average: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')} on this machine`);
const s = await startSession({ screen: `${WIDTH + 128}x${HEIGHT + 120}x24` });
try {
  const { sized, done } = await inWebView(s, 'frames', battle, (SECONDS + 120) * 1000);
  for (const line of frameFigures(done.frames, done.seconds, where)) console.log(line);
  console.log(`  ${setting(sized)}; canvas ${done.canvas?.join(' x ')}`);
  console.log(
    '  (the web view may paint the canvas after the page script returns: the time between frames shows it)',
  );

  if (!existsSync(REPLAY_FILE)) {
    console.log(`replay playback in the web view: skipped, ${REPLAY_FILE} is missing (make bench-replay writes it)`);
  } else {
    const base64 = readFileSync(REPLAY_FILE).toString('base64');
    const { sized, done } = await inWebView(s, 'replay', replay(base64), (2 * REPLAY_SECONDS + 60) * 1000);
    for (const { speed, gaps, reached } of done.speeds) {
      console.log(
        `replay x${speed} at 1920x1080 in ${where}: ${gaps.length} frames in ${REPLAY_SECONDS} s ` +
          `(${(gaps.length / REPLAY_SECONDS).toFixed(1)} fps), frame gap median ${quantile(gaps, 0.5).toFixed(1)} ms, ` +
          `p95 ${quantile(gaps, 0.95).toFixed(1)} ms, p99 ${quantile(gaps, 0.99).toFixed(1)} ms, ` +
          `max ${Math.max(...gaps).toFixed(1)} ms; reached ${reached}`,
      );
    }
    console.log(`  ${setting(sized)}`);
  }
} finally {
  await s.stop();
}
