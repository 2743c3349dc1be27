// An online match whose link drops and comes back: each page keeps the texts its engine
// said and counts the ones it heard, and once both are back each resends what the other
// missed (the page's own resume unit, web/src/resume.ts). Wherever the drop falls (either
// side's turn, a shot in flight, the pause between turns), both engines end exactly as an
// uninterrupted match does.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installDom, recordingHost, config } from '../fake-dom.mjs';
import { unitAddress } from '../replay-file.mjs';

installDom();
const { load } = await import('../../../build/engine-node/index.mjs');
const { Resume, resumeAsk } = await import(await unitAddress(new URL('../../../web/src/resume.ts', import.meta.url)));
const { tagText, untagged } = await import(await unitAddress(new URL('../../../web/src/watch.ts', import.meta.url)));
const mod = await load();

const MAX_TICKS = 150000;
const debugOf = (e) => JSON.parse(e.debug());
const withoutAuth = (d) => ({ ...d, auth: undefined });

/**
 * Two pages' engines and resume records on a stand-in relay. While the link is down every
 * text on it or said into it is lost; `mend` brings both pages back and each says how much it
 * heard, as the page does when the room has both players again.
 */
function match(seed) {
  // The computer players' aiming noise comes from the page's Math.random, which the
  // particles draw from too, so many draws as ticks went by: a constant keeps the
  // players' choices the same however long a side waited.
  Math.random = () => 0.37;
  const cfg = config({ seed, online: true, mines: 2, turnTime: 20 });
  cfg.teams[0].ctrl = 'human';
  cfg.teams[1].ctrl = 'remote';
  const link = { up: true, toA: [], toB: [] };
  const overs = { a: [], b: [] };
  const side = (inbox, over, seat) => {
    const resume = new Resume(
      (text) => link.up && inbox.push(text),
      (text, n) => tagText(text, seat, n),
      seat,
      2,
    );
    const e = new mod.Engine(
      document.createElement('canvas'),
      JSON.stringify(cfg),
      '{}',
      recordingHost({ send: (text) => resume.say(text), over: (w) => over.push(w) }),
    );
    return { e, resume };
  };
  const a = side(link.toB, overs.a, 0);
  const b = side(link.toA, overs.b, 1);
  b.e.set_ctrl(0, 'remote');
  b.e.set_ctrl(1, 'human');
  a.e.start();
  b.e.start();
  a.e.set_ctrl(0, 'cpu');
  b.e.set_ctrl(1, 'cpu');
  const deliver = (inbox, to) => {
    for (const text of inbox.splice(0)) {
      const m = JSON.parse(text);
      if (m.k === 'resume') {
        const ask = resumeAsk(m);
        to.resume.answered(ask.seat, ask.got);
      } else if (to.resume.hear(text)) to.e.on_net(untagged(text));
    }
  };
  return {
    a,
    b,
    overs,
    link,
    exchange() {
      deliver(link.toA, a);
      deliver(link.toB, b);
    },
    drop() {
      link.up = false;
      link.toA.length = 0;
      link.toB.length = 0;
    },
    mend() {
      link.up = true;
      a.resume.rejoined();
      b.resume.rejoined();
    },
  };
}

/**
 * Plays to the end. `dropWhen(a, b)` picks the tick at which the link drops; it stays
 * down for `downTicks` ticks, in which both engines go on ticking.
 */
function play(seed, { dropWhen = () => false, downTicks = 0 } = {}) {
  const m = match(seed);
  let downSince = -1;
  let dropped = null;
  let missed = 0;
  const over = () => debugOf(m.a.e).state === 'over' && debugOf(m.b.e).state === 'over';
  for (let t = 0; t < MAX_TICKS && !over(); t++) {
    if (dropped === null && dropWhen(debugOf(m.a.e), debugOf(m.b.e))) {
      dropped = debugOf(m.a.e);
      downSince = t;
      m.drop();
    }
    if (downSince >= 0 && t - downSince === downTicks) {
      downSince = -1;
      missed = m.a.resume.sent.length - m.b.resume.got[0] + (m.b.resume.sent.length - m.a.resume.got[1]);
      m.mend();
    }
    m.a.e.tick();
    m.exchange();
    m.b.e.tick();
    m.exchange();
  }
  for (let t = 0; t < 200; t++) {
    m.a.e.tick();
    m.b.e.tick();
    m.exchange();
  }
  const end = { a: withoutAuth(debugOf(m.a.e)), b: withoutAuth(debugOf(m.b.e)), overs: m.overs, dropped, missed };
  m.a.e.free();
  m.b.e.free();
  return end;
}

const DROPS = [
  ['during the host’s own turn', (a) => a.state === 'turn' && a.cur === 0 && a.turnCount >= 1],
  ['during the guest’s own turn', (a, b) => b.state === 'turn' && b.cur === 1],
  ['with a shot in flight', (a) => a.state === 'retreat' && a.turnCount >= 2],
  ['in the pause between turns', (a) => a.state === 'settle' && a.turnCount >= 1],
];

for (const seed of [7, 1234]) {
  const whole = play(seed);
  test(`an uninterrupted match ends on both engines alike (seed ${seed})`, () => {
    assert.equal(whole.a.state, 'over');
    assert.deepEqual(whole.b, whole.a);
    assert.equal(whole.overs.a.length, 1);
    assert.deepEqual(whole.overs.b, whole.overs.a);
  });
  for (const [where, when] of DROPS) {
    for (const downTicks of [1, 240]) {
      test(`a drop ${where} for ${downTicks} ticks, then resent by counts: the same end (seed ${seed})`, () => {
        const cut = play(seed, { dropWhen: when, downTicks });
        assert.ok(cut.dropped, 'the drop happened');
        if (downTicks > 1) assert.ok(cut.missed > 0, 'texts were lost and sent again');
        assert.deepEqual(cut.a, whole.a);
        assert.deepEqual(cut.b, whole.a);
        assert.deepEqual(cut.overs, whole.overs);
      });
    }
  }
}

test('without the resend, the turn handed over while the link was down never arrives: the match stalls', () => {
  const m = match(7);
  let downAt = -1;
  for (let t = 0; t < 30000; t++) {
    if (downAt < 0 && debugOf(m.a.e).state === 'settle') {
      m.drop();
      downAt = t;
    }
    // The link comes back, but neither page says how much it heard.
    if (downAt >= 0 && t === downAt + 240) m.link.up = true;
    m.a.e.tick();
    m.exchange();
    m.b.e.tick();
    m.exchange();
  }
  assert.ok(downAt >= 0);
  assert.notEqual(debugOf(m.a.e).state, 'over');
  assert.notEqual(debugOf(m.b.e).state, 'over');
  m.a.e.free();
  m.b.e.free();
});
