// What the frame benchmarks share, in Chromium (frames-bench.mjs) and in the desktop program's
// web view (native/bench/desktop_frames_bench.mjs): the recorder that runs inside the page and
// the figures printed from what it recorded.

export const BUDGET_MS = 1000 / 60;

export const quantile = (xs, q) => {
  const s = Float64Array.from(xs).sort();
  return s.length ? s[Math.min(s.length - 1, Math.floor(q * s.length))] : NaN;
};

/**
 * Runs inside the page once window.__game exists (so it refers to nothing outside itself):
 * from the next frame on, each frame's engine ticks and render, as the runner's loop makes
 * them, and the time since the frame before (as the display paces them) go into window.__frames.
 */
export function recordFrames() {
  const g = window.__game;
  const e = g.e;
  const rec = (window.__frames = { tick: [], render: [], total: [], gap: [], states: {} });
  let tickMs = 0,
    renderMs = 0,
    last = null;
  const tick = e.tick.bind(e),
    render = e.render.bind(e);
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
    if (last !== null) rec.gap.push(ts - last);
    last = ts;
    const state = JSON.parse(e.debug()).state;
    rec.states[state] = (rec.states[state] ?? 0) + 1;
  };
}

/** Runs inside the page: whether the battle has ended (or its runner is gone). */
export function battleOver() {
  return !window.__game || !window.__game.alive || JSON.parse(window.__game.e.debug()).state === 'over';
}

/** The printed figures for `rec` (window.__frames) over `seconds`, played `where`. */
export function frameFigures(rec, seconds, where) {
  const slow = rec.total.filter((ms) => ms > BUDGET_MS).length;
  const worstAt = rec.total.indexOf(Math.max(...rec.total));
  return [
    `frames of a 4-team computer battle at 1920 x 1080 in ${where}, ${seconds.toFixed(0)} s, ${rec.total.length} frames (${(rec.total.length / seconds).toFixed(1)} per second)`,
    `  frames whose ticks + render took over 16.7 ms: ${slow}`,
    `  tick + render per frame: median ${quantile(rec.total, 0.5).toFixed(2)} ms, 99th percentile ${quantile(rec.total, 0.99).toFixed(2)} ms, worst ${rec.total[worstAt].toFixed(2)} ms (frame ${worstAt})`,
    `  render: median ${quantile(rec.render, 0.5).toFixed(2)} ms, 99th percentile ${quantile(rec.render, 0.99).toFixed(2)} ms, worst ${Math.max(...rec.render).toFixed(2)} ms`,
    `  ticks:  99th percentile ${quantile(rec.tick, 0.99).toFixed(2)} ms, worst ${Math.max(...rec.tick).toFixed(2)} ms; frames by state ${JSON.stringify(rec.states)}`,
    `  time between frames: median ${quantile(rec.gap, 0.5).toFixed(1)} ms, 99th percentile ${quantile(rec.gap, 0.99).toFixed(1)} ms, worst ${Math.max(...rec.gap).toFixed(1)} ms; over 20 ms: ${rec.gap.filter((ms) => ms > 20).length}`,
    `  render of the first 600 frames: worst ${Math.max(...rec.render.slice(0, 600)).toFixed(2)} ms`,
  ];
}
