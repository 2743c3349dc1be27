// What the engine tells the page (banners, the HUD, voices, sounds, texts, the end) reaches the
// page's Host object after the engine has finished its own work, in the order it was told, and
// before the engine's call returns. The page's callbacks therefore never run inside the match's
// step: they may read or call the engine, free it, or throw, and the battle stays usable.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { installDom, seedRandom, recordingHost, config, team } from '../fake-dom.mjs';

installDom();
const { load } = await import('../../../build/engine-node/index.mjs');
let mod;
before(async () => {
  seedRandom(5);
  mod = await load();
});

// What the engine writes on the console, kept instead of printed.
const consoleError = console.error;
let logged = [];
before(() => {
  console.error = (...args) => logged.push(args);
});
after(() => {
  console.error = consoleError;
});

function makeEngine(cfg, overrides) {
  const host = recordingHost(overrides);
  const engine = new mod.Engine(document.createElement('canvas'), JSON.stringify(cfg), '{}', host);
  return { engine, host };
}

const debugOf = (engine) => JSON.parse(engine.debug());

test('a callback that throws is told once on the console and the battle goes on', () => {
  logged = [];
  const thrown = { hud: 0, sfx: 0, voice: 0 };
  const heard = [];
  const { engine } = makeEngine(config({ turnTime: 8 }), {
    // Every HUD change, sound and voice throws; banners are heard as usual.
    hud() {
      thrown.hud++;
      throw new Error('the HUD is broken');
    },
    sfx() {
      thrown.sfx++;
      throw new TypeError('no sound card');
    },
    voice() {
      thrown.voice++;
      throw 'a bare string'; // eslint-disable-line no-throw-literal
    },
    banner(text) {
      heard.push(text);
    },
  });
  engine.start();
  const first = debugOf(engine);
  assert.equal(first.state, 'turn');
  // Two computer turns of eight seconds with their settling: well past the first turn's end.
  let turns = 0;
  for (let t = 0; t < 6000 && turns < 2; t++) {
    engine.tick();
    turns = debugOf(engine).turnCount;
  }
  assert.ok(turns >= 2, `the match stopped at turn ${turns}`);
  // The callbacks kept being called after their first throw, and other callbacks still arrive.
  assert.ok(thrown.hud > 10, `hud called ${thrown.hud} times`);
  assert.ok(thrown.voice >= 2, `voice called ${thrown.voice} times`);
  assert.ok(heard.filter((b) => b.endsWith(': your move')).length >= 3, heard.join(' | '));
  // Told once for each callback that threw, naming it, with what it threw.
  const told = logged.map(([message]) => message);
  const names = Object.keys(thrown).filter((k) => thrown[k] > 0);
  assert.equal(told.length, names.length, told.join('\n'));
  for (const name of names) assert.ok(told.some((m) => m.includes(`${name} callback threw`)), `${name}: ${told}`);
  assert.ok(logged.some(([, err]) => err instanceof Error && err.message === 'the HUD is broken'));
  // No call is refused afterwards as if the engine were still inside one of its own.
  engine.set_paused(true);
  assert.equal(engine.paused(), true);
  engine.set_paused(false);
  engine.set_hp(0, 42);
  assert.equal(debugOf(engine).hp[0], 42);
  engine.free();
});

test('a callback that throws on every call still lets every later call of the engine run', () => {
  logged = [];
  const calls = [];
  const throwing = (name) => (...args) => {
    calls.push(name);
    throw new Error(`${name} fails`);
  };
  const host = {
    banner: throwing('banner'), hud: throwing('hud'), voice: throwing('voice'), send: throwing('send'),
    sfx: throwing('sfx'), over: throwing('over'), record: throwing('record'),
    image: () => {
      calls.push('image');
      throw new Error('image fails');
    },
  };
  const cfg = config({ online: true, record: true, turnTime: 5 });
  const engine = new mod.Engine(document.createElement('canvas'), JSON.stringify(cfg), '{}', host);
  engine.start();
  for (let t = 0; t < 4000 && debugOf(engine).turnCount < 1; t++) engine.tick();
  engine.render();
  // Every kind was called, more than once, and each is told on the console once.
  for (const name of ['banner', 'hud', 'voice', 'send', 'record', 'image'])
    assert.ok(calls.filter((c) => c === name).length >= 2, `${name}: ${calls.filter((c) => c === name).length}`);
  const told = logged.map(([message]) => message.match(/page's (\w+) callback/)[1]).sort();
  assert.deepEqual(told, [...new Set(calls)].sort());
  assert.ok(debugOf(engine).turnCount >= 1);
  engine.free();
});

test('callbacks arrive after the step: they read the finished state and may call the engine', () => {
  const seen = [];
  let engine;
  ({ engine } = makeEngine(config(), {
    banner(text) {
      // The turn banner is told once the turn has begun and the engine's call is done.
      const d = debugOf(engine);
      seen.push(['banner', text, d.state, d.active !== null]);
    },
    hud() {
      if (seen.some((s) => s[0] === 'hud')) return;
      // Reads and changing calls both run from a callback now, a tick included.
      const before = debugOf(engine);
      engine.set_hp(0, 55);
      engine.tick();
      seen.push(['hud', before.state, debugOf(engine).hp[0], JSON.parse(engine.hud()).state]);
    },
  }));
  engine.start();
  assert.deepEqual(seen[0], ['banner', 'A (CPU): your move', 'turn', true]);
  assert.deepEqual(seen[1], ['hud', 'turn', 55, 'turn']);
  for (let t = 0; t < 12; t++) engine.tick();
  assert.equal(debugOf(engine).hp[0], 55);
  engine.free();
});

test('calls told during one engine call arrive in the order they were told, before it returns', () => {
  const order = [];
  let inside = false;
  const { engine } = makeEngine(config({ teams: [team('Ink', 'squid', { ctrl: 'human' }), team('Claw', 'lobster')] }), {
    banner: (text, color) => order.push(['banner', text, color, inside]),
    voice: (key) => order.push(['voice', key, inside]),
    hud: () => order.push(['hud', inside]),
  });
  inside = true;
  engine.start();
  inside = false;
  // The start of the first turn: its banner, its voice, then the HUD, all before start() returned.
  assert.deepEqual(order, [
    ['banner', 'A: your move', '#ff5fb0', true],
    ['voice', 'sq_turn', true],
    ['hud', true],
  ]);
  engine.free();
});

test('a callback may end the battle: freed inside a callback, the engine tells nothing more', () => {
  for (const how of ['free', 'free and delete']) {
    const after = [];
    let engine;
    let ended = false;
    ({ engine } = makeEngine(config(), {
      banner() {
        ended = true;
        engine.free();
        if (how === 'free and delete') engine.delete();
      },
      voice: (key) => after.push(key),
      hud: () => after.push('hud'),
    }));
    // The turn banner comes first; its voice and HUD, told in the same call, are not heard.
    engine.start();
    assert.ok(ended, how);
    assert.deepEqual(after, [], how);
    if (how === 'free') assert.throws(() => engine.tick(), /freed/);
    else assert.throws(() => engine.tick(), Error);
  }
});

test('a banner without a colour reaches the page with the colour absent', () => {
  const banners = [];
  const { engine } = makeEngine(config({ teams: [team('Ink', 'squid', { ctrl: 'human' }), team('Claw', 'lobster')] }), {
    banner(...args) {
      banners.push(args);
    },
  });
  engine.start();
  // The turn banner has its team's colour.
  assert.deepEqual(banners.shift(), ['A: your move', '#ff5fb0']);
  // Past the frozen opening of the turn, a target below the brine line is refused by both,
  // with a banner in the page's default colour.
  for (let t = 0; t < 100; t++) engine.tick();
  banners.length = 0;
  assert.equal(engine.test_fire('inkjet', 0, 0, 1400, 1290), true);
  assert.equal(engine.test_fire('coral', 0, 0, 1400, 1290), true);
  assert.deepEqual(banners, [["Can't ink-jet into rock!"], ['Too crowded for coral!']]);
  for (const args of banners) {
    assert.equal(args.length, 1, JSON.stringify(args));
    assert.equal(args[1], undefined);
  }
  engine.free();
});
