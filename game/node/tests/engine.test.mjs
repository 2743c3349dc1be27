import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { load } from '../../../build/engine-node/index.mjs';
import { installDom, seedRandom, recordingHost, config, team, created, fnv1a } from '../fake-dom.mjs';

let mod;
before(async () => {
  installDom();
  seedRandom(7);
  mod = await load();
});

function makeEngine(cfg = config(), host = recordingHost()) {
  const canvas = document.createElement('canvas');
  const engine = new mod.Engine(canvas, JSON.stringify(cfg), '{}', host);
  return { engine, host, terrain: created.at(-1) };
}

test('a configuration that does not read throws an Error with the reader message', () => {
  const canvas = document.createElement('canvas');
  const cases = [
    ['{}', /^missing field `seed` at line 1 column 2$/],
    ['{"seed":1,"seed":2}', /^duplicate field `seed` at line 1 column 16$/],
    ['{"seed":"x"}', /^invalid type: string "x", expected f64 at line 1 column 11$/],
    [JSON.stringify(config({ mines: 2.5 })), /^invalid type: floating point `2.5`, expected u32 at line 1 column \d+$/],
    [JSON.stringify(config({ map: { strokes: [[1, 2]] } })), /^invalid length 2, expected an array of length 4 at line 1 column \d+$/],
    ['not json', /^expected value at line 1 column 2$/],
    ['', /^EOF while parsing a value at line 1 column 0$/],
  ];
  for (const [text, message] of cases) {
    assert.throws(() => new mod.Engine(canvas, text, '{}', recordingHost()), (err) => {
      assert.ok(err instanceof Error, `${text} should throw an Error, got ${typeof err}`);
      assert.match(err.message, message);
      return true;
    });
  }
  assert.throws(() => new mod.Engine(canvas, JSON.stringify(config()), '{"a":', recordingHost()), /EOF while parsing/);
});

test('weapons_json is the catalogue, byte for byte', () => {
  const expected =
    '[{"id":"torpedo","name":"Ink Torpedo","icon":"w_torpedo","desc":"Explodes on impact. The current pushes it around.","mode":"charge","ammo":-1,"cost":0,"radius":52.0,"damage":50.0},' +
    '{"id":"urchin","name":"Urchin Grenade","icon":"w_urchin","desc":"Bouncy and spiky. Keys 1–5 set the fuse.","mode":"charge","ammo":-1,"cost":0,"radius":52.0,"damage":50.0},' +
    '{"id":"jelly","name":"Jelly Cluster","icon":"w_jelly","desc":"Bursts into five stinging jellylets.","mode":"charge","ammo":3,"cost":6,"radius":36.0,"damage":30.0},' +
    '{"id":"puffer","name":"Pufferfish","icon":"w_puffer","desc":"Explodes every time it bounces hard. Then explodes again.","mode":"charge","ammo":1,"cost":12,"radius":28.0,"damage":14.0},' +
    '{"id":"bubbles","name":"Bubble Barrage","icon":"w_bubbles","desc":"Eight floaty bubbles that ride the current and pop on contact.","mode":"charge","ammo":1,"cost":8,"radius":18.0,"damage":9.0},' +
    '{"id":"nuke","name":"Abyssal Bomb","icon":"w_nuke","desc":"A colossal blast that inks the screen and raises the brine.","mode":"charge","ammo":1,"cost":30,"radius":120.0,"damage":70.0},' +
    '{"id":"harpoon","name":"Harpoon Gun","icon":"w_harpoon","desc":"Hits instantly in a straight line and knocks the target back hard.","mode":"instant","ammo":-1,"cost":0,"radius":16.0,"damage":25.0},' +
    '{"id":"eel","name":"Electric Eel","icon":"w_eel","desc":"Chain lightning that arcs between nearby squids. Friends included!","mode":"instant","ammo":1,"cost":12,"radius":0.0,"damage":16.0},' +
    '{"id":"slap","name":"Tentacle Slap","icon":"w_slap","desc":"A close-range slap that sends the target flying.","mode":"instant","ammo":-1,"cost":0,"radius":0.0,"damage":25.0},' +
    '{"id":"anchor","name":"Anchor Drop","icon":"w_anchor","desc":"Click a spot to drop three explosive anchors on it.","mode":"target","ammo":1,"cost":10,"radius":42.0,"damage":30.0},' +
    '{"id":"kraken","name":"Kraken Slam","icon":"w_kraken","desc":"Click a spot: a giant tentacle smashes straight down through everything.","mode":"target","ammo":1,"cost":20,"radius":30.0,"damage":22.0},' +
    '{"id":"whirlpool","name":"Whirlpool","icon":"w_whirlpool","desc":"Click to open a vortex that sucks everything in, then flings it out.","mode":"target","ammo":1,"cost":14,"radius":230.0,"damage":10.0},' +
    '{"id":"seaquake","name":"Seaquake","icon":"w_seaquake","desc":"Every squid on the map gets thrown into the air.","mode":"instant","ammo":1,"cost":16,"radius":0.0,"damage":10.0},' +
    '{"id":"crabs","name":"Hermit Crab Swarm","icon":"w_crabs","desc":"Five crabs with lit fuses wander off and explode.","mode":"drop","ammo":1,"cost":18,"radius":30.0,"damage":20.0},' +
    '{"id":"mine","name":"Sea Mine","icon":"w_mine","desc":"Dropped at your tentacles. Arms after a moment.","mode":"drop","ammo":2,"cost":5,"radius":50.0,"damage":45.0},' +
    '{"id":"inkjet","name":"Ink Jet","icon":"w_inkjet","desc":"Click to teleport in a cloud of ink.","mode":"target","ammo":2,"cost":6,"radius":0.0,"damage":0.0},' +
    '{"id":"coral","name":"Coral Wall","icon":"w_coral","desc":"Click to grow a slab of coral: cover, bridges, or a squid trap.","mode":"target","ammo":3,"cost":4,"radius":0.0,"damage":0.0},' +
    '{"id":"skip","name":"Skip Turn","icon":"","desc":"Have a nap instead.","mode":"instant","ammo":-1,"cost":0,"radius":0.0,"damage":0.0}]';
  assert.equal(mod.weapons_json(), expected);
});

test('the HUD and debug reports before the start, as text', () => {
  const { engine } = makeEngine();
  assert.equal(
    engine.debug(),
    '{"active":null,"auth":true,"cur":0,"ents":3,"hp":[100,100,100,100,100,100],"state":"wait","turnCount":0,"weapon":"torpedo"}',
  );
  const hud = engine.hud();
  assert.ok(hud.startsWith('{"ammo":{"anchor":1,"bubbles":1,"coral":3,"crabs":1,"eel":1,"harpoon":-1,'), hud);
  assert.ok(
    hud.endsWith(
      '"color":"#ff5fb0","fuse":3.0,"human":false,"state":"wait","teams":[{"color":"#ff5fb0","cur":true,"hp":300,"max":300,"name":"Ink"},{"color":"#ff5fb0","cur":false,"hp":300,"max":300,"name":"Claw"}],"timer":0,"unit":"","weapon":{"ammo":-1,"cost":0,"damage":50.0,"desc":"Explodes on impact. The current pushes it around.","icon":"w_torpedo","id":"torpedo","mode":"charge","name":"Ink Torpedo","radius":52.0},"wind":0.0}',
    ),
    hud,
  );
  engine.free();
});

test('a call from page code the engine runs mid-call (a picture asked for while drawing) throws and changes nothing', () => {
  const seen = [];
  let engine;
  const host = recordingHost({
    image() {
      // Asked for while the engine builds the match too, before there is an engine to call.
      if (!engine || seen.length) return undefined;
      for (const [name, call] of [
        ['hud', () => engine.hud()],
        ['set_paused', () => engine.set_paused(true)],
        ['tick', () => engine.tick()],
        ['set_hp', () => engine.set_hp(0, 1)],
      ]) {
        try {
          call();
          seen.push(`${name}: ran`);
        } catch (err) {
          seen.push(`${name}: ${err instanceof Error ? err.message : typeof err}`);
        }
      }
      return undefined;
    },
  });
  ({ engine } = makeEngine(config(), host));
  engine.render();
  assert.deepEqual(seen, [
    'hud: Engine read from inside one of its own changing calls',
    'set_paused: Engine called from inside one of its own calls',
    'tick: Engine called from inside one of its own calls',
    'set_hp: Engine called from inside one of its own calls',
  ]);
  assert.equal(engine.paused(), false);
  assert.equal(JSON.parse(engine.debug()).hp[0], 100);
  // The engine still works once the drawing has returned.
  engine.set_paused(true);
  assert.equal(engine.paused(), true);
  engine.free();
});

test('a host callback runs once the engine call is done: calls from it run', () => {
  const seen = [];
  let engine;
  const host = recordingHost({
    hud() {
      if (seen.length) return;
      for (const [name, call] of [
        ['hud', () => engine.hud()],
        ['set_paused', () => engine.set_paused(true)],
        ['tick', () => engine.tick()],
        ['set_hp', () => engine.set_hp(0, 1)],
      ]) {
        call();
        seen.push(name);
      }
    },
  });
  ({ engine } = makeEngine(config(), host));
  for (let i = 0; i < 6; i++) engine.tick();
  assert.deepEqual(seen, ['hud', 'set_paused', 'tick', 'set_hp']);
  assert.equal(engine.paused(), true);
  assert.equal(JSON.parse(engine.debug()).hp[0], 1);
  engine.free();
});

test('every call after free throws an Error', () => {
  const { engine } = makeEngine();
  engine.free();
  for (const call of [
    () => engine.tick(),
    () => engine.hud(),
    () => engine.debug(),
    () => engine.paused(),
    () => engine.set_paused(true),
    () => engine.set_ctrl(0, 'human'),
    () => engine.set_hp(0, 5),
    () => engine.free(),
  ]) {
    assert.throws(call, Error);
  }
  const preview = new mod.MapPreview(1, 'reef', '{}', undefined);
  preview.free();
  assert.throws(() => preview.water_y(), Error);
  assert.throws(() => preview.stroke(1, 1, 1, true), Error);
});

test('set_hp and set_ctrl change only what exists', () => {
  const { engine } = makeEngine(config({ online: true }));
  engine.set_hp(5, 7);
  engine.set_hp(6, 9);
  assert.deepEqual(JSON.parse(engine.debug()).hp, [100, 100, 100, 100, 100, 7]);
  engine.set_ctrl(0, 'remote');
  assert.equal(JSON.parse(engine.debug()).auth, false);
  engine.set_ctrl(2, 'human');
  engine.free();
});

test('seeds 12.9, 12 and 2^32 + 12 build the same match', () => {
  const prints = [12.9, 12, 4294967308].map((seed) => {
    const { engine, terrain } = makeEngine(config({ seed }));
    const print = [fnv1a(terrain.alpha()), engine.debug(), engine.hud()].join('|');
    engine.free();
    return print;
  });
  assert.equal(prints[0], prints[1]);
  assert.equal(prints[2], prints[1]);
  const { engine, terrain } = makeEngine(config({ seed: 13 }));
  assert.notEqual(fnv1a(terrain.alpha()), prints[1].split('|')[0]);
  engine.free();
});

test('a preview builds the same grid as an engine with the same seed and map', () => {
  const map = { style: 'islands', rough: 0.4, caves: 0.6, platforms: 0.25, water: 0.2, strokes: [[700, 500, 40, 1], [1500, 900, 60, 0]] };
  const { engine, terrain } = makeEngine(config({ seed: 99, map }));
  const preview = new mod.MapPreview(99, 'ice', JSON.stringify(map), undefined);
  assert.equal(preview.water_y(), 1230 - 350 * 0.2);
  assert.equal(fnv1a(preview.canvas().alpha()), fnv1a(terrain.alpha()));
  engine.free();
  preview.free();
});

test('preview strokes applied one by one equal strokes in the map', () => {
  const strokes = [[400, 300, 50, 1], [420, 310, 20, 0], [2790, 5, 30, 1]];
  const one = new mod.MapPreview(5, 'reef', JSON.stringify({ style: 'hills' }), undefined);
  for (const [x, y, r, mode] of strokes) one.stroke(x, y, r, mode > 0.5);
  const all = new mod.MapPreview(5, 'reef', JSON.stringify({ style: 'hills', strokes }), undefined);
  // Same grid (the picture's alpha is the grid); the colours below a box may differ, since a
  // stroke repaints only its own box.
  assert.equal(fnv1a(one.canvas().alpha()), fnv1a(all.canvas().alpha()));
  const plain = new mod.MapPreview(5, 'reef', JSON.stringify({ style: 'hills' }), undefined);
  assert.notEqual(fnv1a(plain.canvas().alpha()), fnv1a(all.canvas().alpha()));
  plain.free();
  one.free();
  all.free();
});

test('a preview refuses text that is not a map configuration', () => {
  for (const text of ['[]', '{"style":1}', '{"style":"hills"} x', '']) {
    assert.throws(() => new mod.MapPreview(1, 'reef', text, undefined), Error, text);
  }
});

// The WebAssembly build is the reference for exact maps: these fingerprints pin generation
// (grid) and painting (picture, flat colour) for every style.
test('pinned map fingerprints per style', () => {
  const styles = {
    classic: {},
    islands: { style: 'islands', rough: 0.5, caves: 0.5, platforms: 0.3 },
    hills: { style: 'hills', rough: 0.7, caves: 0.4, platforms: 0.5 },
    caverns: { style: 'caverns', rough: 0.3, caves: 0.8, platforms: 0.2 },
    towers: { style: 'towers', rough: 0.5, caves: 0.3, platforms: 0.1 },
    generic: { style: 'lagoon', rough: 0.2, caves: 0.2, platforms: 1 },
  };
  const got = {};
  for (const [name, map] of Object.entries(styles)) {
    const preview = new mod.MapPreview(2024, 'reef', JSON.stringify(map), undefined);
    const canvas = preview.canvas();
    got[name] = `${fnv1a(canvas.alpha())}/${fnv1a(canvas.getContext('2d').pixels())}`;
    preview.free();
  }
  assert.deepEqual(got, PINNED);
});

const PINNED = {
  caverns: '43e9707a/cd1cc7d6',
  classic: '522d59e2/276628f4',
  generic: '0972bc70/f970a6a7',
  hills: '57f39321/12ea7004',
  islands: '24f794ef/6ce48a28',
  towers: 'adf46d9d/0fee8873',
};
