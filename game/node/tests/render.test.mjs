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
