import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { installDom, seedRandom, recordingHost, config } from '../fake-dom.mjs';

installDom();
const { load } = await import('../../../build/engine-node/index.mjs');
let mod;
before(async () => {
  seedRandom(11);
  mod = await load();
});

function engine(cfg, overrides = {}) {
  const host = recordingHost(overrides);
  return { host, e: new mod.Engine(document.createElement('canvas'), JSON.stringify(cfg), '{}', host) };
}

// Two engines joined by an in-memory relay that hands every sent text to the other side's
// on_net, in order, after the sender's call has returned.
function linkedPair(cfg) {
  const queues = { a: [], b: [] };
  const overs = { a: [], b: [] };
  const a = engine(cfg, { send: (m) => queues.a.push(m), over: (w) => overs.a.push(w) });
  const b = engine(cfg, { send: (m) => queues.b.push(m), over: (w) => overs.b.push(w) });
  return {
    a: a.e, b: b.e, overs, queues,
    deliver() {
      let snapshot = false;
      for (const m of queues.a.splice(0)) { snapshot ||= m.startsWith('{"k":"T"'); b.e.on_net(m); }
      for (const m of queues.b.splice(0)) { snapshot ||= m.startsWith('{"k":"T"'); a.e.on_net(m); }
      return snapshot;
    },
  };
}

const withoutAuth = (debug) => debug.replace(/"auth":(true|false),/, '');

for (const placement of [false, true]) {
  for (const seed of [7, 1234]) {
    test(`two engines play to the end in step (seed ${seed}, placement ${placement})`, () => {
      const cfg = config({ seed, online: true, placement, mines: 2, turnTime: 20 });
      cfg.teams[0].ctrl = 'human';
      cfg.teams[1].ctrl = 'remote';
      const p = linkedPair(cfg);
      // Engine A is the host: its team 0 is its player's; engine B is the guest.
      p.b.set_ctrl(0, 'remote');
      p.b.set_ctrl(1, 'human');
      p.a.start();
      p.b.start();
      p.a.set_ctrl(0, 'cpu');
      p.b.set_ctrl(1, 'cpu');
      let snapshots = 0;
      // Each side's messages reach the other before it ticks again, as over a prompt relay.
      const exchange = () => {
        if (!p.deliver()) return;
        snapshots++;
        assert.equal(withoutAuth(p.a.debug()), withoutAuth(p.b.debug()), `after snapshot ${snapshots}`);
      };
      exchange();
      for (let t = 0; t < 150000; t++) {
        p.a.tick();
        exchange();
        p.b.tick();
        exchange();
        if (JSON.parse(p.a.debug()).state === 'over' && JSON.parse(p.b.debug()).state === 'over') break;
      }
      assert.equal(JSON.parse(p.a.debug()).state, 'over');
      assert.equal(JSON.parse(p.b.debug()).state, 'over');
      for (let t = 0; t < 200; t++) { p.a.tick(); p.b.tick(); }
      assert.equal(p.overs.a.length, 1);
      assert.deepEqual(p.overs.b, p.overs.a);
      assert.ok(snapshots > 2, `only ${snapshots} snapshots`);
      p.a.free();
      p.b.free();
    });
  }
}

test('malformed snapshots, streams and effects change nothing', () => {
  const { e } = engine(config({ online: true }));
  e.set_ctrl(0, 'remote');
  const before = e.debug() + e.hud();
  for (const m of [
    'nope', '{}', '{"k":"T","s":{}}', '{"k":"T","s":{"units":[]}}', '{"k":"fx","f":"x","a":{"x":1,"y":2}}',
    '{"k":"fx","f":"ban","a":{"t":5}}', '{"k":"s","st":"flying"}', '{"k":"s","e":[{"id":1.5}]}',
    '{"k":"fx","f":"place","a":{"id":-1,"x":1,"y":1}}',
  ]) {
    e.on_net(m);
  }
  // A partial stream applies its defaults: "pw" 0, "ch" false, "fu" 3; nothing else moves.
  assert.equal(e.debug() + e.hud(), before);
  e.free();
});

test('a partial stream applies what it carries with its defaults', () => {
  const { e } = engine(config({ online: true }));
  e.set_ctrl(0, 'remote');
  e.on_net('{"k":"s","u":[[100.5,200,87.9,1,0.46,0,1,0,0,1,0]],"tm":12.4,"st":"turn","wp":"jelly"}');
  const d = JSON.parse(e.debug());
  assert.equal(d.hp[0], 87);
  assert.equal(d.state, 'turn');
  assert.equal(d.weapon, 'jelly');
  const h = JSON.parse(e.hud());
  assert.equal(h.timer, 13);
  assert.equal(h.fuse, 3);
  e.free();
});
