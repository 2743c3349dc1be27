// Replay playback in headless Chromium at 1920 x 1080: the recorded ten-minute four-team
// match written by game/node/bench/replay_bench.mjs is opened from the menu and played at
// x1 and x4; prints the gaps between frames, then where a frame's time goes (from a
// Chromium trace: our script, style and layout, the canvas's drawing turned into pixels)
// and two references: one frame's drawing calls drawn again every frame with the match
// paused, and a bare page with a 1920 x 1080 canvas filled every frame. Prints figures;
// never fails on a time.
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

/** Frames a second over `seconds`, counted in the page. */
const countFrames = (page, seconds) =>
  page.evaluate(
    (seconds) =>
      new Promise((done) => {
        let n = 0;
        const t0 = performance.now();
        const frame = (ts) => {
          n++;
          if (ts - t0 < seconds * 1000) requestAnimationFrame(frame);
          else done(n / ((ts - t0) / 1000));
        };
        requestAnimationFrame(frame);
      }),
    seconds,
  );

// Trace events of the renderer's main thread, by name: what one frame is made of.
const PHASES = [
  ['ProxyMain::BeginMainFrame', 'main-thread frame'],
  ['FireAnimationFrame', 'our frame callback (ticks, drawing calls, HUD)'],
  ['UpdateLayoutTree', 'style'],
  ['Layout', 'layout'],
  ['LayerTreeHost::DoUpdateLayers', 'canvas drawing turned into pixels'],
  ['DirectRenderer::DrawFrame', 'compositor drawing the page (its own thread)'],
];

/** Counts frames for `seconds` while Chromium traces; prints the median of each phase a frame. */
async function traceFrames(context, page, seconds, label) {
  const cdp = await context.newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', (e) => events.push(...e.value));
  const complete = new Promise((ok) => cdp.once('Tracing.tracingComplete', ok));
  await cdp.send('Tracing.start', { traceConfig: { includedCategories: ['cc', 'viz', 'devtools.timeline', 'blink'] } });
  const fps = await countFrames(page, seconds);
  await cdp.send('Tracing.end');
  await complete;
  await cdp.detach();
  const frames = events.filter((e) => e.ph === 'X' && e.name === PHASES[0][0]).length;
  console.log(`${label}: ${fps.toFixed(1)} fps while traced; per frame (median over ${frames} frames):`);
  for (const [name, what] of PHASES) {
    const ms = events.filter((e) => e.ph === 'X' && e.name === name).map((e) => e.dur / 1000);
    if (ms.length) console.log(`  ${what}: ${quantile(ms, 0.5).toFixed(2)} ms (${name})`);
  }
}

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
  await traceFrames(browser.context, page, 5, 'replay x4');

  // The same drawing without the match moving: one frame's canvas calls are written down,
  // the match is paused and the engine's own calls are dropped, and the written-down frame
  // is drawn again every frame.
  await page.evaluate(() => {
    const P = CanvasRenderingContext2D.prototype;
    const game = document.getElementById('game');
    const calls = [];
    const state = (window.__sameFrame = { calls, mode: 'wait' });
    const methods = Object.getOwnPropertyNames(P).filter((k) => {
      const d = Object.getOwnPropertyDescriptor(P, k);
      return typeof d.value === 'function' && k !== 'constructor';
    });
    for (const k of methods) {
      const original = P[k];
      P[k] = function (...args) {
        if (this.canvas !== game || state.mode === 'replay') return original.apply(this, args);
        if (state.mode === 'write') calls.push([k, args]);
        if (state.mode === 'drop') return k === 'measureText' ? original.apply(this, args) : undefined;
        return original.apply(this, args);
      };
    }
    for (const k of Object.getOwnPropertyNames(P)) {
      const d = Object.getOwnPropertyDescriptor(P, k);
      if (!d.set) continue;
      Object.defineProperty(P, k, {
        ...d,
        set(v) {
          if (this.canvas === game && state.mode === 'write') calls.push([k, v, true]);
          if (this.canvas === game && state.mode === 'drop') return;
          d.set.call(this, v);
        },
      });
    }
    const ctx = game.getContext('2d');
    const draw = () => {
      state.mode = 'replay';
      for (const [k, a, set] of calls)
        if (set) ctx[k] = a;
        else ctx[k](...a);
      state.mode = 'drop';
    };
    requestAnimationFrame(() => {
      state.mode = 'write';
      requestAnimationFrame(() => {
        // The frame written down is the one drawn in the callback before this one.
        state.mode = 'drop';
        document.getElementById('replayPlay').click();
        const loop = () => {
          draw();
          requestAnimationFrame(loop);
        };
        loop();
      });
    });
  });
  await sleep(1000);
  const written = await page.evaluate(() => window.__sameFrame.calls.length);
  await traceFrames(
    browser.context,
    page,
    5,
    `one frame's ${written} canvas calls drawn again every frame, match paused`,
  );

  // A bare page of its own: one 1920 x 1080 canvas, filled every frame.
  await page.close();
  const bare = await browser.context.newPage();
  await bare.setContent('<body style="margin:0"><canvas id="c" width="1920" height="1080"></canvas></body>');
  await bare.evaluate(() => {
    const ctx = document.getElementById('c').getContext('2d');
    let n = 0;
    const frame = () => {
      ctx.fillStyle = `hsl(${n++ % 360},50%,40%)`;
      ctx.fillRect(0, 0, 1920, 1080);
      requestAnimationFrame(frame);
    };
    frame();
  });
  await sleep(500);
  await traceFrames(browser.context, bare, 5, 'bare page, one 1920 x 1080 canvas filled every frame');
} finally {
  await browser.close();
  await server.stop();
}
