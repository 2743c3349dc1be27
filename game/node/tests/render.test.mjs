// The scene through the module: the command-list player and the direct calls must make the
// same canvas calls, in the same order, for the same frame.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { load } from '../../../build/engine-node/index.mjs';
import { installDom, seedRandom, recordingHost, config, team, LogCanvas, pictureHost } from '../fake-dom.mjs';

let mod;
before(async () => {
  installDom();
  mod = await load();
});

function frameLog(direct, setup) {
  seedRandom(5);
  const canvas = new LogCanvas(1280, 720);
  const cfg = config({ teams: [team('Ink', 'squid', { hue: 120 }), team('Claw', 'lobster', { names: ['Ann <b>'] })] });
  const engine = new mod.Engine(canvas, JSON.stringify(cfg), '{"squid_idle":{"frames":4,"w":126,"h":160}}', pictureHost());
  engine.set_render_direct(direct);
  setup(engine);
  const logs = [];
  for (let f = 0; f < 3; f++) {
    canvas.ctx.log = [];
    for (let i = 0; i < 20; i++) engine.tick();
    engine.render();
    logs.push(canvas.ctx.log);
  }
  engine.free();
  return logs;
}

test('the command list and direct calls draw the same frames', () => {
  const scenes = [
    ['waiting', () => {}],
    ['a turn with a shot in flight', (e) => {
      e.start();
      e.test_fire('torpedo', 0.8, 0.7, 0, 0);
    }],
  ];
  for (const [name, setup] of scenes) {
    const listed = frameLog(false, setup);
    const direct = frameLog(true, setup);
    for (let f = 0; f < listed.length; f++) {
      assert.ok(listed[f].length > 300, `${name}: frame ${f} draws (${listed[f].length} calls)`);
      assert.deepEqual(listed[f], direct[f], `${name}: frame ${f}`);
    }
  }
});

test('a frame without a backdrop starts with the dark fill; names are drawn as text', () => {
  seedRandom(5);
  const canvas = new LogCanvas(1280, 720);
  const cfg = config({ teams: [team('Ink', 'squid'), team('Claw', 'lobster', { names: ['Ann <b>'] })] });
  const engine = new mod.Engine(canvas, JSON.stringify(cfg), '{}', recordingHost());
  engine.render();
  const log = canvas.ctx.log;
  assert.deepEqual(log.slice(0, 2), [['fillStyle', '#0a2a4a'], ['fillRect', 0, 0, 1280, 720]]);
  assert.equal(log.filter((c) => c[0] === 'fillText' && c[1] === 'Ann <b>').length, 3);
  engine.free();
});

// What a frame writes and fills, with its on-screen size: a text's font size and a
// rectangle's height times the scale in force (the log's save, restore and scale calls;
// labels are never rotated).
function onScreen(log) {
  const stack = [];
  let scale = 1, font = '';
  const drawn = [];
  for (const [call, ...args] of log) {
    if (call === 'save') stack.push(scale);
    else if (call === 'restore') scale = stack.pop();
    else if (call === 'scale') scale *= args[0];
    else if (call === 'font') font = args[0];
    else if (call === 'fillText') drawn.push({ text: args[0], px: Number(/(\d+)px/.exec(font)[1]) * scale });
    else if (call === 'fillRect') drawn.push({ rect: args, px: args[3] * scale });
  }
  return drawn;
}

test('unit labels keep their designed size in a small window and are unchanged in a large one', () => {
  const cases = [
    // canvas, the fit of the world to it, the on-screen size of a label's 12 px font
    { w: 800, h: 500, fit: 500 / 700, px: 12 },
    { w: 1050, h: 700, fit: 1, px: 12 },
    { w: 1280, h: 720, fit: 720 / 700, px: 12 * (720 / 700) },
    { w: 1920, h: 1080, fit: 1080 / 700, px: 12 * (1080 / 700) },
  ];
  for (const c of cases) {
    seedRandom(5);
    const canvas = new LogCanvas(c.w, c.h);
    const cfg = config({ teams: [team('Ink', 'squid'), team('Claw', 'lobster', { names: ['Ann'] })] });
    const engine = new mod.Engine(canvas, JSON.stringify(cfg), '{}', recordingHost());
    for (let i = 0; i < 3; i++) engine.tick();
    canvas.ctx.log = [];
    engine.render();
    const log = canvas.ctx.log;
    assert.deepEqual(log.find((call) => call[0] === 'scale'), ['scale', c.fit, c.fit], `${c.w}x${c.h}: the camera`);
    const drawn = onScreen(log);
    const names = drawn.filter((d) => d.text === 'Ann');
    assert.equal(names.length, 3, `${c.w}x${c.h}: every label drawn`);
    for (const t of names) assert.ok(Math.abs(t.px - c.px) < 1e-9, `${c.w}x${c.h}: a name ${t.px} px high on screen`);
    // The hit-point box under the name: 15 designed px.
    const boxes = drawn.filter((d) => d.rect && d.rect[3] === 15);
    assert.equal(boxes.length, 6, `${c.w}x${c.h}: a hit-point box per unit`);
    for (const b of boxes) assert.ok(Math.abs(b.px - (15 * c.px) / 12) < 1e-9, `${c.w}x${c.h}: a box ${b.px} px high`);
    // Where the window is large enough the label is drawn straight in world pixels, as always.
    if (c.fit >= 1) assert.equal(log.filter((call) => call[0] === 'scale').length, 1, `${c.w}x${c.h}: no label scaling`);
    engine.free();
  }
});

test('every sheet a battle shows is prepared with the engine, none during its first 600 frames', () => {
  // A picture for every key, so that any sheet the frames ask for could be made on the spot.
  const host = recordingHost({ image: (key) => ({ name: key, complete: true, naturalWidth: 400, naturalHeight: 100 }) });
  for (const teams of [
    [team('Ink', 'squid', { hue: 120 }), team('Claw', 'lobster', { boss: true }), team('Blot', 'squid', { hue: 240 }), team('Nip', 'lobster')],
    [team('Ink', 'squid', { hue: 30, size: 4 }), team('Blot', 'squid', { hue: 300, size: 4 })],
  ]) {
    seedRandom(9);
    const canvas = new LogCanvas(1920, 1080);
    const cfg = config({ seed: 77, mines: 3, teams });
    const engine = new mod.Engine(canvas, JSON.stringify(cfg), '{}', host);
    const prepared = engine.test_sheets_made();
    // Each team's unit sheets (eight for squids, in the team's hue; five for lobsters, as
    // drawn, so lobster teams share them), the Baron in his team's, the crab.
    const keys = new Set(['crab_walk:0']);
    for (const t of teams) {
      const hue = t.kind === 'squid' ? t.hue : 0;
      const poses = t.kind === 'squid' ? ['idle', 'walk', 'jump', 'flail', 'hurt', 'throw', 'bored', 'win'] : ['idle', 'walk', 'jump', 'hurt', 'win'];
      for (const pose of poses) keys.add(`${t.kind}_${pose}:${hue}`);
      if (t.boss) keys.add(`baron:${hue}`);
    }
    assert.equal(prepared, keys.size);
    engine.start();
    let sheetsDrawn = 0;
    for (let frame = 0; frame < 600; frame++) {
      engine.tick();
      canvas.ctx.log = [];
      engine.render();
      sheetsDrawn += canvas.ctx.log.filter((c) => c[0] === 'drawImage' && c.length === 10).length;
    }
    assert.ok(sheetsDrawn > 0, 'the frames drew from sheets');
    assert.equal(engine.test_sheets_made(), prepared, 'no sheet was prepared during play');
    engine.free();
  }
});
