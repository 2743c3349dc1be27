// A watcher's engine sees and hears what the player's engine shows. One engine runs a scripted
// match online (it plays both teams, so it runs every turn and speaks); a mirroring engine,
// which calls both teams remote as a watcher's does, is fed every text the runner sends. Over
// the whole match the two must play the same sounds, voices and banners at the same ticks, and
// every sampled frame must draw the same pictures (a unit's pose may end a tick early on the
// mirror), the same brine, the same veil and the same shake, and about as many trail and swirl
// puffs (their count may lag by a tick or two, their places are the page's cosmetic randomness).
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { installDom, mulberry32, config, team, LogCanvas, recordingHost } from '../fake-dom.mjs';

installDom();
// A sheet canvas is named after the picture copied into it, so the frame log says which sheet
// a unit is drawn from.
const makeElement = document.createElement;
document.createElement = (tag) => {
  const canvas = makeElement(tag);
  const ctx = canvas.getContext('2d');
  const copy = ctx.drawImage.bind(ctx);
  ctx.drawImage = (img, ...rest) => {
    if (img?.name && canvas.name === undefined) canvas.name = img.name;
    return copy(img, ...rest);
  };
  return canvas;
};
const { load } = await import('../../../build/engine-node/index.mjs');

let mod;
before(async () => {
  mod = await load();
});

const SHEETS = ['squid_idle', 'squid_walk', 'squid_jump', 'squid_flail', 'squid_hurt', 'squid_throw', 'squid_bored',
  'squid_win', 'lobster_idle', 'lobster_walk', 'lobster_jump', 'lobster_hurt', 'lobster_win', 'crab_walk'];
const PICTURES = ['w_torpedo', 'w_urchin', 'w_jelly', 'w_puffer', 'w_bubbles', 'w_nuke', 'w_harpoon', 'w_eel', 'w_anchor',
  'w_mine', 'w_whirlpool', 'tentacle', 'crate_health', 'crate_weapon', 'grave', 'bg_reef'];
const MANIFEST = JSON.stringify(Object.fromEntries(SHEETS.map((s) => [s, { frames: 4, w: 32, h: 40 }])));

// Every picture the scene may ask for, so every sprite is drawn.
function pictures(calls) {
  const sizes = Object.fromEntries([...SHEETS.map((s) => [s, [128, 40]]), ...PICTURES.map((p) => [p, [48, 32]])]);
  return recordingHost({
    ...calls,
    image(key) {
      const s = sizes[key];
      return s ? { name: key, complete: true, naturalWidth: s[0], naturalHeight: s[1] } : undefined;
    },
  });
}

// Each engine draws from its own cosmetic stream, so the mirror's draws never shift the runner's.
function side(cfg, seed, calls) {
  const random = mulberry32(seed);
  const canvas = new LogCanvas(1280, 720);
  const heard = [];
  const host = pictures({
    sfx: (name, s) => heard.push(['sfx', name, s]),
    voice: (key, rate, force) => heard.push(['voice', key, rate, force]),
    // The turn banner names the other side's team as the opponent's; the text is otherwise the same.
    banner: (text, color) => heard.push(['banner', text.replace(' (Opponent)', ''), color]),
    ...calls,
  });
  const run = (fn) => {
    Math.random = random;
    return fn();
  };
  const engine = run(() => new mod.Engine(canvas, JSON.stringify(cfg), MANIFEST, host));
  return { engine, canvas, heard, run };
}

const LEVEL = 0.75; // every cosmetic draw while a frame is drawn, so the shake can be read back

// What a frame shows, read from its canvas calls: pictures by name (positions aside), the two
// brine surfaces, the veil, the shake, and how many trail and bubble puffs it draws.
function frameSummary(log) {
  const pictures = [];
  const brine = [];
  let shake = null, veil = null, trails = 0, bubbles = 0;
  for (let i = 0; i < log.length; i++) {
    const [call, a, b] = log[i];
    if (call === 'drawImage') pictures.push(a);
    else if (call === 'translate' && shake === null) shake = [a - 640, b - 360];
    else if (call === 'moveTo' && a === -400 && b === 1700) brine.push(log[i + 1][2]);
    else if (call === 'fillStyle' && String(a).startsWith('rgba(12,0,22,')) veil = a;
    else if (call === 'fillStyle' && a === '#3a1450') trails++;
    else if (call === 'strokeStyle' && a === '#dff6ff') bubbles++;
  }
  pictures.sort();
  return { pictures, brine, veil, shake, trails, bubbles };
}

function render(s) {
  Math.random = () => LEVEL;
  s.canvas.ctx.log = [];
  s.engine.render();
  return frameSummary(s.canvas.ctx.log);
}

// Every weapon once, the four whose sights and sounds a mirror used to miss first.
const WEAPONS = ['torpedo', 'whirlpool', 'kraken', 'nuke', 'torpedo', 'bubbles', 'eel', 'harpoon', 'seaquake', 'crabs',
  'jelly', 'puffer', 'urchin', 'anchor', 'mine', 'slap', 'inkjet', 'coral', 'whirlpool', 'kraken', 'nuke'];

test('a mirror fed the runner\'s texts hears and draws what the runner does', { timeout: 600000 }, () => {
  const cfg = config({
    seed: 5, online: true, mines: 2, turnTime: 15,
    map: { style: 'hills', rough: 0.4, caves: 0.1, platforms: 0.2, water: 0 },
    teams: [team('Ink', 'squid', { ctrl: 'human', size: 2, hp: 400 }), team('Claw', 'lobster', { ctrl: 'human', size: 2, hp: 400 })],
  });
  const outbox = [];
  const sent = [];
  const runner = side(cfg, 21, { send: (m) => { outbox.push(m); sent.push(m); } });
  const mirror = side(cfg, 22, { send: () => assert.fail('a mirror never speaks') });
  mirror.run(() => {
    mirror.engine.set_ctrl(0, 'remote');
    mirror.engine.set_ctrl(1, 'remote');
    mirror.engine.start();
  });
  runner.run(() => runner.engine.start());
  const deliver = () => mirror.run(() => { for (const m of outbox.splice(0)) mirror.engine.on_net(m); });
  deliver();

  let n = 0, inTurn = 0, frames = 0, t = 0;
  const differences = [];
  let pending = null;
  const heardAt = { runner: [], mirror: [] };
  const note = (who, s, at) => { for (const h of s.heard.splice(0)) heardAt[who].push([at, ...h]); };
  const sums = { runner: { trails: 0, bubbles: 0 }, mirror: { trails: 0, bubbles: 0 } };
  note('runner', runner, 0);
  note('mirror', mirror, 0);
  // To the end of the match, or a while after the last weapon.
  for (let after = 0; t < 30000 && after < 1500; t++) {
    if (n === WEAPONS.length) after++;
    runner.run(() => {
      const d = JSON.parse(runner.engine.debug());
      inTurn = d.state === 'turn' ? inTurn + 1 : 0;
      // Past the opening freeze, a weapon every second until one is used.
      if (inTurn >= 120 && inTurn % 60 === 0 && n < WEAPONS.length) {
        const a = d.active;
        runner.engine.test_fire(WEAPONS[n], 0.7 + (n % 3) * 0.1, 0.6 + (n % 3) * 0.1, a.x + 300 * a.face, a.y - 80);
        n++;
      }
      runner.engine.tick();
    });
    note('runner', runner, t);
    deliver();
    note('mirror', mirror, t);
    mirror.run(() => mirror.engine.tick());
    note('mirror', mirror, t);
    // Frames on the ticks the runner streams, when the mirror has just been told where things are.
    // A unit's pose countdown runs on in the mirror's own tick after the stream set it, so a
    // pose may end there one tick before the runner's: the runner's next frame counts as well.
    if (pending) {
      const next = render(runner).pictures;
      if (JSON.stringify(pending.m.pictures) !== JSON.stringify(pending.r.pictures) &&
          JSON.stringify(pending.m.pictures) !== JSON.stringify(next))
        differences.push(`${pending.where}: pictures ${JSON.stringify(pending.m.pictures)} drawn by the mirror, ${JSON.stringify(pending.r.pictures)} by the runner`);
      pending = null;
    }
    if ((t + 1) % 10 === 0) {
      const r = render(runner), m = render(mirror);
      frames++;
      const where = `frame at tick ${t + 1}`;
      pending = { r, m, where };
      for (const part of ['brine', 'veil', 'shake'])
        if (JSON.stringify(m[part]) !== JSON.stringify(r[part]))
          differences.push(`${where}: ${part} ${JSON.stringify(m[part])} drawn by the mirror, ${JSON.stringify(r[part])} by the runner`);
      for (const look of ['trails', 'bubbles']) {
        if (Math.abs(m[look] - r[look]) > 2) differences.push(`${where}: ${look} ${m[look]} drawn by the mirror, ${r[look]} by the runner`);
        sums.runner[look] += r[look];
        sums.mirror[look] += m[look];
      }
    }
    if (JSON.parse(runner.engine.debug()).state === 'over') after += 8;
  }
  if (pending && JSON.stringify(pending.m.pictures) !== JSON.stringify(pending.r.pictures))
    differences.push(`${pending.where}: pictures ${JSON.stringify(pending.m.pictures)} drawn by the mirror, ${JSON.stringify(pending.r.pictures)} by the runner`);
  // The first sound, voice or banner where the two differ.
  const heard = (h) => JSON.stringify(h ?? null);
  const at = heardAt.runner.findIndex((h, i) => heard(h) !== heard(heardAt.mirror[i]));
  if (at >= 0 || heardAt.mirror.length !== heardAt.runner.length) {
    const i = at >= 0 ? at : heardAt.runner.length;
    differences.push(`call ${i}: heard ${heard(heardAt.mirror[i])} on the mirror, ${heard(heardAt.runner[i])} on the runner`);
  }
  // Each kind of difference once, with the first frame it shows in.
  const first = new Map();
  for (const d of differences) {
    const kind = d.split(': ')[1].split(' ')[0];  // pictures, brine, ..., heard
    if (!first.has(kind)) first.set(kind, d);
  }
  assert.equal(differences.length, 0, `${differences.length} differences, first of each kind:\n${[...first.values()].join('\n')}`);
  assert.deepEqual(heardAt.mirror, heardAt.runner);

  // The match really showed what this is about.
  const said = sent.join('\n');
  for (const kind of ['torpedo', 'whirl', 'tentacle', 'nuke']) assert.ok(said.includes(`"t":"${kind}"`), `no ${kind} flew`);
  assert.ok(said.includes('"f":"blind"'), 'no abyssal bomb went off');
  const sounds = new Set(heardAt.runner.map((h) => h[2]));
  for (const s of ['splash', 'drop', 'boom', 'fire']) assert.ok(sounds.has(s), `no ${s} heard`);
  assert.ok(sums.runner.trails > 20 && sums.runner.bubbles > 20, JSON.stringify(sums));
  assert.ok(frames > 300, `${frames} frames`);
  assert.ok(n >= 8, `only ${n} weapons tried`);
  runner.engine.free();
  mirror.engine.free();
});

test('the stream\'s unit rows hold eleven numbers; the fall speed rides beside them and the mirror flails', () => {
  const cfg = config({
    seed: 8, online: true, mines: 0, turnTime: 30,
    teams: [team('Ink', 'squid', { ctrl: 'human', size: 2 }), team('Claw', 'lobster', { ctrl: 'human', size: 2 })],
  });
  const outbox = [];
  const runner = side(cfg, 31, { send: (m) => outbox.push(m) });
  const mirror = side(cfg, 32, { send: () => assert.fail('a mirror never speaks') });
  mirror.run(() => {
    mirror.engine.set_ctrl(0, 'remote');
    mirror.engine.set_ctrl(1, 'remote');
    mirror.engine.start();
  });
  runner.run(() => runner.engine.start());
  const streams = [];
  const deliver = () => mirror.run(() => {
    for (const m of outbox.splice(0)) {
      if (m.startsWith('{"ch":')) streams.push(JSON.parse(m));
      mirror.engine.on_net(m);
    }
  });
  deliver();
  // Past the frozen opening, the squid ink-jets high above the seabed and drops.
  for (let t = 0; t < 100; t++) runner.run(() => runner.engine.tick());
  deliver();
  const d = JSON.parse(runner.engine.debug());
  assert.equal(runner.engine.test_fire('inkjet', 0, 0, d.active.x, 150), true);
  let flailing = null;
  for (let t = 0; t < 300 && !flailing; t++) {
    runner.run(() => runner.engine.tick());
    const before = streams.length;
    deliver();
    const s = streams.length > before ? streams.at(-1) : null;
    // A squid off the ground falling faster than 5 px a tick flails; the mirror is shown it.
    if (s && s.u[0][6] === 0 && s.vy[0] > 5) flailing = { s, frame: render(mirror), runner: render(runner) };
  }
  assert.ok(streams.length > 10, `${streams.length} streams`);
  for (const s of streams) {
    assert.equal(s.u.length, 4);
    for (const row of s.u) assert.equal(row.length, 11, JSON.stringify(row));
    assert.equal(s.vy.length, 4);
    for (const v of s.vy) assert.equal(typeof v, 'number');
  }
  assert.ok(flailing, 'the squid never fell fast');
  assert.ok(flailing.runner.pictures.includes('squid_flail'), JSON.stringify(flailing.runner.pictures));
  assert.ok(flailing.frame.pictures.includes('squid_flail'), JSON.stringify(flailing.frame.pictures));
  // A stream from an engine without the key leaves the fall speed the mirror last heard.
  const rows = flailing.s.u;
  mirror.run(() => mirror.engine.on_net(JSON.stringify({ k: 's', u: rows })));
  assert.ok(render(mirror).pictures.includes('squid_flail'));
  // And a fall speed told as slow stops the flailing.
  mirror.run(() => mirror.engine.on_net(JSON.stringify({ k: 's', u: rows, vy: rows.map(() => 1) })));
  assert.ok(!render(mirror).pictures.includes('squid_flail'));
  // Replays saved while the fall speed was a twelfth number of each row still show it.
  mirror.run(() => mirror.engine.on_net(JSON.stringify({ k: 's', u: rows.map((r) => [...r, 7.5]) })));
  assert.ok(render(mirror).pictures.includes('squid_flail'));
  runner.engine.free();
  mirror.engine.free();
});
