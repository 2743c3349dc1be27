// Plays matches through the engine module with random shots fired by `test_fire`, checking
// the match's invariants on every tick. Used by the soak test and runnable by hand:
//   node tools/soak/scripted.mjs [matches] [seed]
import { installDom, seedRandom, recordingHost, mulberry32 as rng } from '../../game/node/fake-dom.mjs';

const STYLES = ['classic', 'islands', 'hills', 'caverns', 'towers'];
const THEMES = ['reef', 'wreck', 'trench', 'vent', 'kelp', 'ice', 'atlantis', 'toxic'];
const WEAPONS = ['torpedo', 'urchin', 'jelly', 'puffer', 'bubbles', 'nuke', 'harpoon', 'eel', 'slap', 'anchor',
  'kraken', 'whirlpool', 'seaquake', 'crabs', 'mine', 'inkjet', 'coral', 'skip'];
// Which state may follow which, as the turn cycle allows it.
const NEXT = {
  wait: ['wait', 'turn', 'place'],
  place: ['place', 'turn'],
  turn: ['turn', 'retreat', 'settle'],
  retreat: ['retreat', 'settle'],
  settle: ['settle', 'turn', 'over'],
  over: ['over'],
};

export function matchConfig(i, pick) {
  const teams = 2 + (i % 3);
  return {
    seed: Math.floor(pick() * 2 ** 32),
    theme: THEMES[i % THEMES.length],
    mines: Math.floor(pick() * 5),
    turnTime: 8 + Math.floor(pick() * 10),
    story: i % 7 === 3,
    map: { style: STYLES[i % STYLES.length], rough: pick(), caves: pick(), platforms: pick() * 0.5, water: pick() * 0.3 },
    teams: Array.from({ length: teams }, (_, t) => ({
      name: `Team ${t}`, color: '#ff5fb0', hue: 60 * t, kind: t % 2 ? 'lobster' : 'squid', ctrl: 'cpu',
      size: 1 + Math.floor(pick() * 3), hp: 40 + Math.floor(pick() * 60), boss: t === 1 && i % 5 === 0,
      names: ['Ink', 'Squirt', 'Blot'],
    })),
  };
}

// Plays one match to its end; throws with a description on the first broken invariant.
export function playMatch(mod, cfg, pick, maxTicks = 60000) {
  const overs = [];
  const host = recordingHost({ over: (w) => overs.push(w), voice() {}, sfx() {}, banner() {}, hud() {} });
  const engine = new mod.Engine(document.createElement('canvas'), JSON.stringify(cfg), '{}', host);
  try {
    engine.start();
    let prev = JSON.parse(engine.debug());
    let ticks = 0, tries = 0, turns = 0, waitAfterOver = 0;
    while (ticks < maxTicks) {
      if (prev.state === 'turn' && prev.active && pick() < 0.05) {
        const weapon = WEAPONS[Math.floor(pick() * WEAPONS.length)];
        const aim = (pick() - 0.5) * Math.PI;
        if (engine.test_fire(weapon, aim, pick(), 100 + pick() * 2600, 100 + pick() * 900)) tries++;
      }
      engine.tick();
      ticks++;
      const text = engine.debug();
      if (/NaN|Infinity/.test(text)) throw new Error(`tick ${ticks}: non-number in ${text}`);
      const now = JSON.parse(text);
      if (now.hp.some((hp) => hp < 0)) throw new Error(`tick ${ticks}: negative hit points ${now.hp}`);
      if (!NEXT[prev.state].includes(now.state)) throw new Error(`tick ${ticks}: ${prev.state} -> ${now.state}`);
      if (now.turnCount < prev.turnCount) throw new Error(`tick ${ticks}: turn count went back`);
      if (now.state === 'turn' && prev.state !== 'turn') turns++;
      prev = now;
      if (now.state === 'over' && ++waitAfterOver > 200) break;
    }
    if (prev.state !== 'over') throw new Error(`no end after ${ticks} ticks (state ${prev.state})`);
    if (overs.length !== 1) throw new Error(`over called ${overs.length} times`);
    return { winner: overs[0], ticks, tries, turns };
  } finally {
    engine.free();
  }
}

export async function soak(mod, count, seed = 1, log = () => {}) {
  installDom();
  seedRandom(seed);
  const pick = rng(seed);
  const results = [];
  for (let i = 0; i < count; i++) {
    const cfg = matchConfig(i, pick);
    const t0 = performance.now();
    const r = playMatch(mod, cfg, pick);
    const ms = performance.now() - t0;
    results.push({ ...r, ms });
    log(`match ${i}: seed ${cfg.seed} ${cfg.map.style} ${cfg.teams.length} teams -> winner ${r.winner}, ${r.turns} turns, ${r.ticks} ticks, ${r.tries} shots tried, ${ms.toFixed(0)} ms`);
  }
  return results;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  installDom();
  const { load } = await import('../../build/engine-node/index.mjs');
  const mod = await load();
  const count = Number(process.argv[2] ?? 20);
  const t0 = performance.now();
  const results = await soak(mod, count, Number(process.argv[3] ?? 1), console.log);
  const secs = (performance.now() - t0) / 1000;
  const ticks = results.reduce((a, r) => a + r.ticks, 0);
  console.log(`${count} matches in ${secs.toFixed(1)} s, ${(ticks / secs).toFixed(0)} ticks per second`);
}
