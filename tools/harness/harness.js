// The scene harness: one match built from the address, run by computer teams or scripted
// shots, with tick and render times on screen. Tests and benchmarks drive it through
// window.harness.
//
// Address keys (all optional):
//   seed=12  theme=reef  teams=2  size=3  kinds=squid,lobster  hues=0,210  style=islands
//   rough/caves/platforms/water=0..1  mines=3  ctrl=cpu  w=1280 h=720 (canvas size)
//   rseed=N     seed the page's Math.random so frames repeat
//   nopics=1    hand the engine no pictures (the fallbacks show)
//   manual=1    no animation loop: a test calls harness.step(n) and harness.frame()
//   shots=torpedo:0.8:0.7,urchin:1.1:0.5   scripted shots, one each turn, through test_fire
//   direct=1    draw with direct canvas calls instead of the command list
import factory from './engine/korvalle_game.js';

const q = new URLSearchParams(location.search);
const num = (k, d) => (q.has(k) && Number.isFinite(Number(q.get(k))) ? Number(q.get(k)) : d);
const list = (k, d) => (q.has(k) ? q.get(k).split(',') : d);

// Mulberry32, the same generator the engine's own tests use, in place of Math.random.
function seedRandom(seed) {
  let s = seed >>> 0;
  Math.random = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
if (q.has('rseed')) seedRandom(num('rseed', 1));

const NAMES = ['Inka', 'Squirt', 'Pip', 'Coral', 'Nib', 'Wisp', 'Blot', 'Murk'];
const COLORS = ['#ff5fb0', '#5fd0ff', '#ffd35f', '#8cff5f'];

export function configFromAddress() {
  const teams = Math.max(1, Math.min(4, num('teams', 2)));
  const kinds = list('kinds', ['squid', 'lobster']);
  const hues = list('hues', ['0', '210', '90', '300']).map(Number);
  const cfg = {
    seed: num('seed', 12),
    theme: q.get('theme') ?? 'reef',
    teams: [],
    mines: num('mines', 3),
    turnTime: num('turn', 45),
    map: {
      style: q.get('style') ?? '',
      rough: num('rough', 0.5),
      caves: num('caves', 0.3),
      platforms: num('platforms', 0.3),
      water: num('water', 0),
    },
  };
  for (let i = 0; i < teams; i++)
    cfg.teams.push({
      name: `Team ${i + 1}`,
      color: COLORS[i % 4],
      hue: hues[i % hues.length] || 0,
      kind: kinds[i % kinds.length],
      ctrl: q.get('ctrl') ?? 'cpu',
      size: num('size', 3),
      hp: 100,
      names: NAMES,
    });
  return cfg;
}

async function loadPictures(manifest) {
  const images = {};
  if (q.get('nopics') === '1') return images;
  const keys = Object.keys(manifest).filter((k) => /\.(webp|png)$/.test(manifest[k].file));
  await Promise.all(
    keys.map(
      (k) =>
        new Promise((done) => {
          const img = new Image();
          img.onload = img.onerror = () => done();
          img.src = `/assets/${manifest[k].file}?v=${manifest[k].v}`;
          images[k] = img;
        }),
    ),
  );
  return images;
}

function percentile(sorted, p) {
  if (!sorted.length) return 0;
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
}

async function main() {
  const mod = await factory();
  const manifestText = await (await fetch('/assets/manifest.json')).text();
  const images = await loadPictures(JSON.parse(manifestText));
  const canvas = document.getElementById('view');
  canvas.width = num('w', 1280);
  canvas.height = num('h', 720);
  const stats = document.getElementById('stats');
  const host = {
    banner() {}, hud() {}, voice() {}, send() {}, sfx() {}, over() { h.over = true; },
    image: (key) => images[key],
  };
  const cfg = configFromAddress();
  const engine = new mod.Engine(canvas, JSON.stringify(cfg), manifestText, host);
  if (q.get('direct') === '1') engine.set_render_direct(true);
  const shots = list('shots', []).map((s) => s.split(':'));
  let shotTurn = -1;
  const times = { tick: [], render: [], frame: [] };

  const h = {
    engine, cfg, times, images, over: false, ready: true,
    started: false,
    start() { engine.start(); h.started = true; },
    // One tick, then a scripted shot at the start of each turn when any are given.
    tick() {
      const t0 = performance.now();
      engine.tick();
      if (shots.length && h.started) {
        const d = JSON.parse(engine.debug());
        if (d.state === 'turn' && d.turnCount !== shotTurn) {
          shotTurn = d.turnCount;
          const [id, aim, power] = shots[shotTurn % shots.length];
          engine.test_fire(id, Number(aim), Number(power), 1400, 600);
        }
      }
      return performance.now() - t0;
    },
    step(n) {
      let ms = 0;
      for (let i = 0; i < n; i++) ms += h.tick();
      return ms;
    },
    frame() {
      const t0 = performance.now();
      engine.render();
      return performance.now() - t0;
    },
    pixel(x, y) {
      return Array.from(canvas.getContext('2d').getImageData(x, y, 1, 1).data);
    },
    summary() {
      const out = {};
      for (const k of Object.keys(times)) {
        const s = [...times[k]].sort((a, b) => a - b);
        out[k] = { n: s.length, median: percentile(s, 0.5), p99: percentile(s, 0.99), max: s.at(-1) ?? 0 };
      }
      return out;
    },
  };
  window.harness = h;
  if (q.get('manual') === '1') {
    stats.textContent = 'manual';
    return;
  }
  h.start();
  let last = performance.now(), owed = 0;
  const loop = (now) => {
    owed = Math.min(owed + (now - last), 100);
    last = now;
    let tickMs = 0;
    while (owed >= 1000 / 60) {
      tickMs += h.tick();
      owed -= 1000 / 60;
    }
    const renderMs = h.frame();
    times.tick.push(tickMs);
    times.render.push(renderMs);
    times.frame.push(tickMs + renderMs);
    if (times.render.length % 15 === 0) {
      const s = h.summary();
      stats.textContent = `tick ${tickMs.toFixed(2)} ms  render ${renderMs.toFixed(2)} ms\n` +
        `render median ${s.render.median.toFixed(2)} p99 ${s.render.p99.toFixed(2)}  frames ${s.render.n}`;
    }
    requestAnimationFrame(loop);
  };
  requestAnimationFrame(loop);
}

main().catch((e) => {
  document.getElementById('stats').textContent = `failed: ${e && e.message ? e.message : e}`;
  window.harness = { error: String(e && e.message ? e.message : e) };
});
