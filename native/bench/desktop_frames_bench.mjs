// Frame costs of a 4-team computer battle at 1920 x 1080 in the desktop program's web view,
// from a fresh profile: the same battle, recorder and figures as web/e2e/frames-bench.mjs.
// korvalle-bench (the program plus a page script named by KORVALLE_BENCH_SCRIPT) runs on its
// own Xvfb; the window is sized to 1920 x 1080 at the menu, the script starts the battle
// through the menu, records every frame and posts what it recorded back through the host's
// message channel. Prints figures; never fails on a time.
//   node native/bench/desktop_frames_bench.mjs     (FRAMES_SECONDS, default 180)
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { battleOver, frameFigures, recordFrames } from '../../web/e2e/frame-figures.mjs';
import { BENCH_PROGRAM, sleep, startSession } from '../tests/session.mjs';

const SECONDS = Number(process.env.FRAMES_SECONDS ?? 180);
const WIDTH = 1920;
const HEIGHT = 1080;

// Runs in the page at the start of the document; every step it reaches is posted to the host.
const pageScript = `
window.addEventListener('load', async () => {
  const recordFrames = ${recordFrames};
  const battleOver = ${battleOver};
  const post = (report) => window.ipc.postMessage(JSON.stringify(report));
  const wait = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (ok, ms, what) => {
    const end = performance.now() + ms;
    while (!ok()) {
      if (performance.now() > end) throw new Error('timed out waiting for ' + what);
      await wait(100);
    }
  };
  // As a player picks an option: the value, then the events a real choice sends.
  const choose = (selector, value) => {
    const select = document.querySelector(selector);
    select.value = value;
    select.dispatchEvent(new Event('input', { bubbles: true }));
    select.dispatchEvent(new Event('change', { bubbles: true }));
  };
  try {
    await until(() => document.querySelector('#menu.on'), 20000, 'the menu');
    post({ step: 'menu' });
    await until(() => innerWidth === ${WIDTH} && innerHeight === ${HEIGHT}, 20000, 'a ${WIDTH} x ${HEIGHT} window');
    // The page's clock step bounds what the figures can tell apart.
    let step = Infinity;
    for (let i = 0, t = performance.now(); i < 200000 && step === Infinity; i++) {
      const u = performance.now();
      if (u > t) step = u - t;
    }
    post({ step: 'sized', width: innerWidth, height: innerHeight, ratio: devicePixelRatio, clock: step });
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
    post({
      step: 'done',
      seconds: (performance.now() - started) / 1000,
      canvas: canvas ? [canvas.width, canvas.height] : null,
      frames: window.__frames,
    });
  } catch (e) {
    post({ step: 'failed', error: String(e) });
  }
});
`;

// The program's reports so far, one object per "BENCH " line.
const reports = (run) =>
  run.stdout
    .split('\n')
    .filter((l) => l.startsWith('BENCH '))
    .map((l) => JSON.parse(l.slice('BENCH '.length)));

async function nextReport(run, step, timeoutMs) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const all = reports(run);
    const failed = all.find((r) => r.step === 'failed');
    if (failed) throw new Error(`the page script failed: ${failed.error}`);
    const found = all.find((r) => r.step === step);
    if (found) return found;
    if (run.child.exitCode !== null || run.child.signalCode !== null)
      throw new Error(`korvalle-bench ended (${run.child.exitCode ?? run.child.signalCode}): ${run.stderr}`);
    if (Date.now() > end) throw new Error(`no "${step}" report in ${timeoutMs} ms: ${run.stderr}`);
    await sleep(250);
  }
}

// The web view's own switches (WEBKIT_*) and Mesa's (LIBGL_*, GALLIUM_*, MESA_*) pass through,
// to compare renderers; the figures name every one that was set.
const passed = Object.fromEntries(
  Object.entries(process.env).filter(([k]) => /^(WEBKIT_|LIBGL_|GALLIUM_|MESA_)/.test(k)),
);

console.log(`load average: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')} on this machine`);
const s = await startSession({ screen: `${WIDTH + 128}x${HEIGHT + 120}x24` });
try {
  const script = join(s.root, 'frames.js');
  writeFileSync(script, pageScript);
  const run = s.run(BENCH_PROGRAM, { ...passed, KORVALLE_BENCH_SCRIPT: script });
  const win = await s.windowInfo();
  await nextReport(run, 'menu', 30000);
  s.resize(win.id, WIDTH, HEIGHT);
  const sized = await nextReport(run, 'sized', 30000);
  const done = await nextReport(run, 'done', (SECONDS + 120) * 1000);
  s.close();
  const exited = await Promise.race([run.exited, sleep(10000).then(() => null)]);
  if (!exited) throw new Error('korvalle-bench did not end after the close request');

  const webkit = execFileSync('pkg-config', ['--modversion', 'webkit2gtk-4.1'], { encoding: 'utf8' }).trim();
  const where = `the desktop program's web view (WebKitGTK ${webkit} under Xvfb)`;
  const lines = frameFigures(done.frames, done.seconds, where);
  for (const line of lines) console.log(line);
  console.log(
    `  window ${sized.width} x ${sized.height} at device pixel ratio ${sized.ratio}; canvas ${done.canvas?.join(' x ')}; ` +
      `page clock step ${sized.clock.toFixed(3)} ms` +
      (Object.keys(passed).length
        ? `; with ${Object.entries(passed)
            .map(([k, v]) => `${k}=${v}`)
            .join(' ')}`
        : ''),
  );
} finally {
  await s.stop();
}
