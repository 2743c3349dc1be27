// Render and tick times of a busy scene in Chromium at 1920 × 1080: four teams of six, twenty
// mines and whatever the turns fire, the particle list at its cap and the ink veil. Each drawing design (the
// command list and direct canvas calls) runs the same scripted scene for the same frames,
// driven by the display's frame callback. Prints figures; never fails on a time.
import { startHarness } from '../../../tools/harness/chromium.mjs';

const FRAMES = Number(process.env.RENDER_BENCH_FRAMES ?? 600);
const WARMUP = 240;

async function run(h, direct) {
  const { page, errors } = await h.open({
    manual: '1', rseed: '3', seed: '21', theme: 'reef', teams: '4', size: '6', w: '1920', h: '1080',
    kinds: 'squid,lobster,squid,lobster', mines: '20', ...(direct ? { direct: '1' } : {}),
  });
  const result = await page.evaluate(async ({ frames, warmup }) => {
    const hn = window.harness, e = hn.engine;
    const rnd = (a, b) => a + (b - a) * Math.random();
    // Effects from a pretend peer keep the particle list full and the veil up.
    const flood = (tick) => {
      e.on_net(`{"k":"fx","f":"ink","a":{"n":40,"x":${rnd(300, 2500)},"y":${rnd(200, 900)}}}`);
      if (tick % 4 === 0) e.on_net(`{"k":"fx","f":"x","a":{"r":25,"x":${Math.round(rnd(300, 2500))},"y":${Math.round(rnd(100, 300))}}}`);
      if (tick % 5 === 0) e.on_net(`{"k":"fx","f":"zap","a":{"x":${rnd(500, 2000)},"x2":${rnd(500, 2000)},"y":200,"y2":700}}`);
      if (tick % 9 === 0) e.on_net(`{"k":"fx","c":"#ffd35f","f":"txt","a":{"c":"#ffd35f","t":"-25","x":${rnd(400, 2400)},"y":500}}`);
      if (tick % 150 === 0) e.on_net('{"k":"fx","f":"blind","a":{}}');
    };
    hn.start();
    for (let i = 0; i < warmup; i++) {
      hn.tick();
      flood(i);
    }
    // How full the scene is: every particle sets the global alpha once, and the frame once more.
    const ctx = document.getElementById('view').getContext('2d');
    let alphas = 0;
    const desc = Object.getOwnPropertyDescriptor(CanvasRenderingContext2D.prototype, 'globalAlpha');
    Object.defineProperty(ctx, 'globalAlpha', { configurable: true, set(v) { alphas++; desc.set.call(this, v); }, get() { return desc.get.call(this); } });
    e.render();
    delete ctx.globalAlpha;
    const d = JSON.parse(e.debug());
    const scene = { ents: d.ents, units: d.hp.length, particles_about: alphas - 1 };

    const tick = [], render = [], both = [];
    let n = warmup;
    await new Promise((done) => {
      const frame = () => {
        flood(n++);
        const t0 = performance.now();
        hn.tick();
        const t1 = performance.now();
        e.render();
        const t2 = performance.now();
        tick.push(t1 - t0);
        render.push(t2 - t1);
        both.push(t2 - t0);
        if (render.length < frames) requestAnimationFrame(frame);
        else done();
      };
      requestAnimationFrame(frame);
    });
    const stat = (xs) => {
      const s = [...xs].sort((a, b) => a - b);
      const at = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
      return { median: at(0.5), p99: at(0.99), max: s.at(-1) };
    };
    return { scene, tick: stat(tick), render: stat(render), both: stat(both), over16: both.filter((x) => x > 16.7).length };
  }, { frames: FRAMES, warmup: WARMUP });
  await page.close();
  if (errors.length) console.log('page errors:', errors.slice(0, 3));
  return result;
}

const h = await startHarness({ width: 1920, height: 1080 });
try {
  const f = (x) => x.toFixed(3).padStart(7);
  console.log(`render bench: 1920x1080, ${FRAMES} frames per design after ${WARMUP} ticks of warm-up (ms)`);
  for (const [name, direct] of [['command list', false], ['direct calls', true], ['command list', false]]) {
    const r = await run(h, direct);
    console.log(`${name.padEnd(13)} render median ${f(r.render.median)} p99 ${f(r.render.p99)} max ${f(r.render.max)} | ` +
      `tick median ${f(r.tick.median)} p99 ${f(r.tick.p99)} | tick+render max ${f(r.both.max)}, frames over 16.7: ${r.over16} | ` +
      `scene: ${r.scene.units} units, ${r.scene.ents} entities, ~${r.scene.particles_about} particles`);
  }
} finally {
  await h.close();
}
