// Headless matches between computer teams, played through the WebAssembly engine in Node:
// the soak test, a performance probe and a way to watch the balance.
//
//   node tools/sim/sim.mjs [matches] [--seed N] [--max-ticks N] [--quiet]
//
// Prints one line per match (seed, style, teams, winner, turns, ticks, wall time, slowest
// tick) and a summary; exits with status 1 when a match does not end or ends wrongly.
import { installDom, seedRandom, recordingHost, mulberry32 } from '../../game/node/fake-dom.mjs';

export const STYLES = ['classic', 'islands', 'hills', 'caverns', 'towers'];
const THEMES = ['reef', 'wreck', 'trench', 'vent', 'kelp', 'ice', 'atlantis', 'toxic'];
const SQUIDS = ['Inky', 'Squirt', 'Blot', 'Splodge'];
const LOBSTERS = ['Pinch', 'Snapper', 'Claude', 'Rusty'];

// The simulator's own choices, repeatable from the seed.
export const rng = mulberry32;

// The i-th match of a run: styles in turn, 2 to 4 teams, story and versus, placement on and
// off, so that every combination comes round within a few dozen matches.
export function matchConfig(i, pick) {
  const teams = 2 + (i % 3);
  const story = i % 2 === 1;
  const placement = Math.floor(i / 2) % 2 === 1;
  return {
    seed: Math.floor(pick() * 2 ** 31),
    theme: THEMES[Math.floor(pick() * THEMES.length)],
    mines: Math.floor(pick() * 4),
    turnTime: 30 + Math.floor(pick() * 16),
    story,
    placement,
    map: { style: STYLES[i % STYLES.length], rough: pick(), caves: pick(), platforms: pick() * 0.6, water: pick() * 0.3 },
    teams: Array.from({ length: teams }, (_, t) => {
      const kind = t % 2 ? 'lobster' : 'squid';
      return {
        name: `${kind === 'squid' ? 'Ink' : 'Claw'} ${t}`,
        color: ['#ff5fb0', '#ff5a3c', '#4fc3ff', '#ffd23f'][t],
        hue: 90 * t,
        kind,
        ctrl: 'cpu',
        size: 1 + Math.floor(pick() * 3),
        hp: 50 + 10 * Math.floor(pick() * 6),
        boss: story && t === 1 && pick() < 0.3,
        names: kind === 'squid' ? SQUIDS : LOBSTERS,
      };
    }),
  };
}

// Plays one match to its end. `onTick(ms, state)` sees the wall time of every tick and the
// state the match was in before it.
export function playMatch(mod, cfg, { maxTicks = 200000, onTick } = {}) {
  const overs = [];
  const host = recordingHost({ over: (w) => overs.push(w), voice() {}, sfx() {}, banner() {}, hud() {}, send() {} });
  const engine = new mod.Engine(document.createElement('canvas'), JSON.stringify(cfg), '{}', host);
  const t0 = performance.now();
  let ticks = 0, turns = 0, slowest = 0, state = '', ended = false, afterOver = 0;
  try {
    engine.start();
    state = JSON.parse(engine.debug()).state;
    if (state === 'turn') turns = 1;
    while (ticks < maxTicks) {
      const before = state;
      const a = performance.now();
      engine.tick();
      const ms = performance.now() - a;
      ticks++;
      if (ms > slowest) slowest = ms;
      if (onTick) onTick(ms, before);
      state = JSON.parse(engine.debug()).state;
      if (state === 'turn' && before !== 'turn') turns++;
      // `over` is called some frames after the match ends; play on a little to see it once.
      if (state === 'over') ended = true;
      if (ended && ++afterOver > 400) break;
    }
  } finally {
    engine.free();
  }
  return { winner: overs.length ? overs[0] : null, overs: overs.length, ended, turns, ticks, ms: performance.now() - t0, slowest };
}

// Runs `count` matches from `seed`; `log` receives one line per match.
export function simulate(mod, count, seed, { log = () => {}, maxTicks, onTick } = {}) {
  installDom();
  seedRandom(seed);
  const pick = rng(seed);
  const results = [];
  for (let i = 0; i < count; i++) {
    const cfg = matchConfig(i, pick);
    const r = playMatch(mod, cfg, { maxTicks, onTick });
    const row = { i, seed: cfg.seed, style: cfg.map.style, teams: cfg.teams.length, story: cfg.story, placement: cfg.placement, ...r };
    results.push(row);
    log(formatRow(row));
  }
  return results;
}

export function formatRow(r) {
  const mode = `${r.story ? 'story' : 'versus'}${r.placement ? '+place' : ''}`;
  const winner = r.winner === null ? 'none' : r.winner === -1 ? 'draw' : `team ${r.winner}`;
  const bad = r.overs !== 1 ? `  << over called ${r.overs} times` : '';
  return `match ${String(r.i).padStart(3)}  seed ${String(r.seed).padStart(10)}  ${r.style.padEnd(8)} ${r.teams} teams  ` +
    `${mode.padEnd(13)} winner ${winner.padEnd(7)} turns ${String(r.turns).padStart(3)}  ticks ${String(r.ticks).padStart(6)}  ` +
    `${(r.ms / 1000).toFixed(2).padStart(6)} s  slowest tick ${r.slowest.toFixed(2)} ms${bad}`;
}

export function summary(results, seconds) {
  const ticks = results.reduce((a, r) => a + r.ticks, 0);
  const worst = results.reduce((a, r) => (r.slowest > a.slowest ? r : a), results[0]);
  const failed = results.filter((r) => r.overs !== 1);
  return [
    `${results.length} matches in ${seconds.toFixed(1)} s: ${(results.length / (seconds / 60)).toFixed(1)} matches per minute, ` +
      `${Math.round(ticks / seconds)} ticks per second`,
    `slowest tick ${worst.slowest.toFixed(2)} ms (match ${worst.i}, seed ${worst.seed})`,
    failed.length ? `${failed.length} matches did not end with exactly one over call` : 'every match ended with exactly one over call',
  ];
}

function parseArgs(argv) {
  const opts = { count: 10, seed: Date.now() % 2 ** 31, maxTicks: 200000, quiet: false };
  for (let k = 0; k < argv.length; k++) {
    const a = argv[k];
    if (a === '--seed') opts.seed = Number(argv[++k]);
    else if (a === '--max-ticks') opts.maxTicks = Number(argv[++k]);
    else if (a === '--quiet') opts.quiet = true;
    else if (/^\d+$/.test(a)) opts.count = Number(a);
    else throw new Error(`unknown argument ${a}`);
  }
  if (!Number.isFinite(opts.seed)) throw new Error('--seed needs a number');
  return opts;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const opts = parseArgs(process.argv.slice(2));
  installDom();
  const { load } = await import('../../build/engine-node/index.mjs');
  const mod = await load();
  console.log(`simulating ${opts.count} matches from seed ${opts.seed}`);
  const t0 = performance.now();
  const results = simulate(mod, opts.count, opts.seed, { log: opts.quiet ? () => {} : console.log, maxTicks: opts.maxTicks });
  for (const line of summary(results, (performance.now() - t0) / 1000)) console.log(line);
  if (results.some((r) => r.overs !== 1)) process.exitCode = 1;
}
