// Replays in headless Chromium at 1920 x 1080, with the recorded ten-minute four-team match
// written by game/node/bench/replay_bench.mjs. First how long the page stalls while that
// replay is saved (the page's own replay file unit, as "Save replay" calls it) and opened
// from the menu: the longest gap between frames and the longest task. Then it is played at
// x1 and x4; prints the gaps between frames, then where a frame's time goes (from a
// Chromium trace: our script, style and layout, the canvas's drawing turned into pixels)
// and two references: one frame's drawing calls drawn again every frame with the match
// paused, and a bare page with a 1920 x 1080 canvas filled every frame. Prints figures;
// never fails on a time.
import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import ts from 'typescript';
import { launch, sleep, startServer } from './harness.mjs';

const FILE = resolve(import.meta.dirname, '..', '..', 'build', 'replay-bench.korvalle');
const SECONDS = Number(process.env.FRAME_SECONDS ?? 10);
/** STALLS_ONLY=1 stops after the save and open figures. */
const STALLS_ONLY = process.env.STALLS_ONLY === '1';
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

// Watches the page's main thread from now until stop(): frames drawn, the longest gap between
// two of them, and the longest task (Chromium reports tasks of 50 ms or more).
const watchMainThread = (page) =>
  page.evaluate(() => {
    const w = { frames: 0, gap: 0, tasks: [], on: true, t0: performance.now() };
    w.last = w.t0;
    w.observer = new PerformanceObserver((list) => w.tasks.push(...list.getEntries().map((e) => e.duration)));
    w.observer.observe({ type: 'longtask' });
    const frame = (ts) => {
      if (!w.on) return;
      w.frames++;
      w.gap = Math.max(w.gap, ts - w.last);
      w.last = ts;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    w.stop = () => {
      w.on = false;
      w.tasks.push(...w.observer.takeRecords().map((e) => e.duration));
      w.observer.disconnect();
      const ms = performance.now() - w.t0;
      return { ms, frames: w.frames, gap: Math.max(w.gap, performance.now() - w.last), task: Math.max(0, ...w.tasks) };
    };
    window.__watch = w;
  });
const stopWatching = (page) => page.evaluate(() => window.__watch.stop());
const stallLine = (what, r) =>
  `${what}: ${r.ms.toFixed(0)} ms, ${r.frames} frames meanwhile, longest gap between frames ${r.gap.toFixed(0)} ms, ` +
  `longest task ${r.task ? r.task.toFixed(0) + ' ms' : 'under 50 ms'}`;

/** The main thread while the page's replay file unit saves the long replay, and while the menu opens it. */
async function saveAndOpenStalls(page) {
  const { outputText } = ts.transpileModule(
    readFileSync(resolve(import.meta.dirname, '..', 'src', 'replay.ts'), 'utf8'),
    { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } },
  );
  const bytes = readFileSync(FILE).toString('base64');
  await page.evaluate(
    async ({ source, bytes }) => {
      const m = await import(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
      const file = Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0));
      const replay = await m.decodeReplay(file);
      window.__saving = { m, file, replay, atOnce: await m.encodeReplay(replay) };
    },
    { source: outputText, bytes },
  );
  for (const [what, work] of [
    [
      'save',
      // As "Save replay" encodes: at the page's pace where this build has one.
      async ({ m, replay, atOnce }) => {
        const bytes = await m.encodeReplay(replay, m.pagePace?.());
        const same = bytes.length === atOnce.length && bytes.every((b, i) => b === atOnce[i]);
        return `${(bytes.byteLength / 1024).toFixed(0)} KB, ${same ? 'the same bytes as' : 'NOT the same bytes as'} in one run`;
      },
    ],
    [
      'decode',
      async ({ m, file }) =>
        `${(await (m.pagePace ? m.decodeReplay(file, { pace: m.pagePace() }) : m.decodeReplay(file))).texts.length} texts`,
    ],
  ])
    for (let run = 1; run <= 2; run++) {
      await sleep(300);
      await watchMainThread(page);
      const said = await page.evaluate(`(${work})(window.__saving)`);
      console.log(stallLine(`${what} #${run} through the replay file unit (${said})`, await stopWatching(page)));
    }
  await page.evaluate(() => delete window.__saving);
  for (let run = 1; run <= 2; run++) {
    await page.click('[data-go=replays]');
    await sleep(300);
    await watchMainThread(page);
    // Stops as the replay screen comes up: decoding and building the replay's engine.
    await page.evaluate(() => {
      new MutationObserver((_, obs) => {
        if (!document.getElementById('replay').classList.contains('on')) return;
        obs.disconnect();
        // In a task of its own, once the one that showed the screen has ended and been reported.
        setTimeout(() => (window.__opened = window.__watch.stop()));
      }).observe(document.getElementById('replay'), { attributes: true });
    });
    await page.setInputFiles('#replayFile', FILE);
    await page.waitForFunction(() => window.__opened, null, { timeout: 20000 });
    console.log(
      stallLine(`open #${run} from the menu, file picked to replay shown`, await page.evaluate(() => window.__opened)),
    );
    await page.evaluate(() => delete window.__opened);
    if (run === 1) {
      // What building the replay's engine alone takes (it is not the file's work).
      await watchMainThread(page);
      await page.click('#replayStart');
      await sleep(200);
      console.log(stallLine('  of which building the engine again ("back to the start")', await stopWatching(page)));
      await page.click('#replayQuit');
      await page.waitForSelector('#menu.on');
    }
  }
}

const server = await startServer({ dir: process.env.REPLAY_BENCH_DIST ?? undefined });
const browser = await launch({ width: 1920, height: 1080 });
try {
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  await page.goto(server.url);
  await page.waitForSelector('#menu.on', { timeout: 20000 });
  await saveAndOpenStalls(page);
  if (!STALLS_ONLY) await playback(browser.context, page);
} finally {
  await browser.close();
  await server.stop();
}

/** The long replay, open on the replay screen, played at x1 and x4 with the references beside it. */
async function playback(context, page) {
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
  await traceFrames(context, page, 5, 'replay x4');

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
  await traceFrames(context, page, 5, `one frame's ${written} canvas calls drawn again every frame, match paused`);

  // A bare page of its own: one 1920 x 1080 canvas, filled every frame.
  await page.close();
  const bare = await context.newPage();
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
  await traceFrames(context, bare, 5, 'bare page, one 1920 x 1080 canvas filled every frame');
}
