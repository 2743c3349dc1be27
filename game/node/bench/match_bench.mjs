// Match timings through the engine module in Node: the tick of a busy scene, the bytes an
// online engine sends while the computer plays, and the cost of applying peer messages.
// Prints figures; never fails on a time.
import { load } from '../../../build/engine-node/index.mjs';
import { installDom, seedRandom, recordingHost, config, team } from '../fake-dom.mjs';

installDom();
seedRandom(5);
const mod = await load();

const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];

function ent(id, t, x, y, extra = {}) {
  return { id, t, x, y, vx: 0, vy: 0, rot: 1, fuse: 600, bounce: 0, wind: false, rest: false, owner: 1,
    armed: 0, trig: false, age: 0, rx: x, ry: y, ...extra };
}

// A busy scene: a whirlpool pulling crates and mines, five crabs, eight bubbles, five
// jellylets and ~900 particles. It is handed over as a peer's stream, then run locally.
{
  const cfg = config({ online: true, mines: 0, seed: 77, teams: [team('A', 'squid', { size: 6 }), team('B', 'lobster', { size: 6 })] });
  const e = new mod.Engine(document.createElement('canvas'), JSON.stringify(cfg), '{}', recordingHost());
  e.set_ctrl(0, 'remote');
  let id = 100;
  const ents = [ent(id++, 'whirl', 1400, 500, { rest: true, fuse: 100000 })];
  for (let i = 0; i < 4; i++) ents.push(ent(id++, 'mine', 1250 + 100 * i, 600));
  for (let i = 0; i < 3; i++) ents.push(ent(id++, i % 2 ? 'crate_health' : 'crate_weapon', 1300 + 80 * i, 380));
  for (let i = 0; i < 5; i++) ents.push(ent(id++, 'crab', 600 + 60 * i, 300, { fuse: 100000 }));
  for (let i = 0; i < 8; i++) ents.push(ent(id++, 'bubble', 900 + 20 * i, 700, { wind: true, fuse: 100000 }));
  for (let i = 0; i < 5; i++) ents.push(ent(id++, 'jellylet', 2000 + 30 * i, 200, { vy: -1 }));
  e.on_net(JSON.stringify({ k: 's', e: ents, st: 'retreat', tm: 1000 }));
  e.set_ctrl(0, 'bench');  // runs the turn here, with no input
  const ms = [];
  for (let i = 0; i < 600; i++) {
    if (i % 30 === 0) e.on_net('{"k":"fx","f":"ink","a":{"n":300,"x":1400,"y":500}}');
    const t0 = performance.now();
    e.tick();
    ms.push(performance.now() - t0);
  }
  console.log(`busy tick (whirl, mines, crates, 5 crabs, 8 bubbles, jellylets, ~900 particles): median ${percentile(ms, 0.5).toFixed(3)} ms, p99 ${percentile(ms, 0.99).toFixed(3)} ms, ents ${JSON.parse(e.debug()).ents}`);
  e.free();
}

// Bytes sent by an online engine while the computer plays both teams of six.
{
  const cfg = config({ online: true, mines: 3, seed: 4242, turnTime: 30, teams: [team('A', 'squid', { size: 6, ctrl: 'human' }), team('B', 'lobster', { size: 6 })] });
  let bytes = 0, messages = 0;
  const sent = [];
  const host = recordingHost({ send: (m) => { bytes += m.length; messages++; if (sent.length < 400) sent.push(m); } });
  const e = new mod.Engine(document.createElement('canvas'), JSON.stringify(cfg), '{}', host);
  e.start();
  e.set_ctrl(0, 'cpu');
  e.set_ctrl(1, 'cpu');
  let ticks = 0;
  while (ticks < 60 * 60 * 5 && JSON.parse(e.debug()).state !== 'over') { e.tick(); ticks++; }
  console.log(`online sending, 2 x 6 units: ${(bytes / 1024 / (ticks / 60)).toFixed(1)} KiB/s over ${(ticks / 60).toFixed(0)} s of play (${messages} messages)`);
  e.free();

  // Applying a stream message and a snapshot on a mirroring engine.
  const stream = sent.filter((m) => m.startsWith('{"ch"')).at(-1);
  const snapshot = sent.find((m) => m.startsWith('{"k":"T"'));
  const mirror = new mod.Engine(document.createElement('canvas'), JSON.stringify(cfg), '{}', recordingHost());
  mirror.set_ctrl(0, 'remote');
  mirror.set_ctrl(1, 'remote');
  for (const [name, msg] of [['stream', stream], ['snapshot', snapshot]]) {
    const ms = [];
    for (let i = 0; i < 300; i++) {
      const t0 = performance.now();
      mirror.on_net(msg);
      ms.push(performance.now() - t0);
    }
    console.log(`on_net ${name} (${msg.length} bytes): median ${percentile(ms, 0.5).toFixed(3)} ms`);
  }
  mirror.free();
}
