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
const { catchUpTexts, tagText, untagged } = await import(
  await unitAddress(new URL('../../../web/src/watch.ts', import.meta.url))
);
const { sentTexts } = await import(await unitAddress(new URL('../../../web/src/rejoin.ts', import.meta.url)));
const mod = await load();

const MAX_TICKS = 150000;
const debugOf = (e) => JSON.parse(e.debug());
const withoutAuth = (d) => ({ ...d, auth: undefined });

/**
 * Two pages' engines and resume records on a stand-in relay. While the link is down every
 * text on it or said into it is lost; `mend` brings both pages back and each says how much it
 * heard, as the page does when the room has both players again.
 */
function match(seed, placement = false) {
  // The computer players' aiming noise comes from the page's Math.random, which the
  // particles draw from too, so many draws as ticks went by: a constant keeps the
  // players' choices the same however long a side waited.
  Math.random = () => 0.37;
  const cfg = config({ seed, online: true, mines: 2, turnTime: 20, placement });
  cfg.teams[0].ctrl = 'human';
  cfg.teams[1].ctrl = 'remote';
  const link = { up: true, toA: [], toB: [] };
  const overs = { a: [], b: [] };
  // Which seat said each text the host's engine recorded, as the page's record keeps it.
  const record = [];
  const side = (inbox, over, seat, sideCfg = cfg) => {
    // The stand-in relay has no rate limit and the match runs tick by tick without a clock:
    // texts go at once, unpaced.
    const resume = new Resume(
      (text) => link.up && inbox.push(text),
      (text, n) => tagText(text, seat, n),
      seat,
      2,
      null,
    );
    let saying = null;
    const e = new mod.Engine(
      document.createElement('canvas'),
      JSON.stringify(sideCfg),
      '{}',
      recordingHost({
        send: (text) => {
          saying = text;
          resume.say(text);
        },
        over: (w) => over.push(w),
        record: (text, tick) => {
          record.push([tick, text, saying === text ? seat : 1 - seat]);
          saying = null;
        },
      }),
    );
    return { e, resume };
  };
  const a = side(link.toB, overs.a, 0, { ...cfg, record: true });
  let b = side(link.toA, overs.b, 1);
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
    get b() {
      return b;
    },
    overs,
    link,
    /**
     * The guest's page is reloaded: what its old engine said that had not reached the host is
     * gone; a fresh engine with every team mirrored takes the host's record up at once, takes
     * its own team back, and picks its texts up from the counts the record holds, as the page
     * rebuilds a match. The host, which heard "back", holds its texts until it hears them.
     */
    reloadGuest() {
      b.e.free();
      link.toA.length = 0;
      link.toB.length = 0;
      b = side(link.toA, overs.b, 1, { ...cfg, teams: cfg.teams.map((t) => ({ ...t, ctrl: 'remote' })) });
      b.e.start();
      for (const [, text] of catchUpTexts(record.map(([tick, text]) => [tick, text]))) b.e.on_net(text);
      b.e.set_ctrl(1, 'cpu');
      const next = [0, 0];
      const log = record.map(([, text, seat]) => tagText(text, seat, next[seat]++));
      const counts = a.resume.counts();
      b.resume.takeUp(log, sentTexts(log.filter((_, i) => record[i][2] === 1), counts[1], 1), counts);
      a.resume.rejoined();
      b.resume.rejoined();
      b.resume.flow();
      return record.length;
    },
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
 * down for `downTicks` ticks, in which both engines go on ticking. At tick `reloadAt` (or the
 * first tick `reloadWhen(a, b)` holds) the guest's page is reloaded and rebuilt from the host's
 * record. With `placement` the players place their units first.
 */
function play(seed, { dropWhen = () => false, downTicks = 0, reloadAt = -1, reloadWhen = () => false, placement = false } = {}) {
  const m = match(seed, placement);
  let downSince = -1;
  let dropped = null;
  let missed = 0;
  let held = -1;
  let stood = null;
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
    if (t === reloadAt || (held < 0 && reloadWhen(debugOf(m.a.e), debugOf(m.b.e)))) {
      stood = debugOf(m.a.e);
      held = m.reloadGuest();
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
  const end = {
    a: withoutAuth(debugOf(m.a.e)),
    b: withoutAuth(debugOf(m.b.e)),
    overs: m.overs,
    dropped,
    missed,
    held,
    stood,
  };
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

// Ticks a few turns into the match, drawn once from a fixed seed so every run takes the same.
let draw = 99;
const RELOAD_TICKS = Array.from({ length: 3 }, () => {
  draw = (Math.imul(draw, 1103515245) + 12345) >>> 0;
  return 600 + (draw % 5400);
});

for (const at of RELOAD_TICKS) {
  test(`a guest reloaded at tick ${at} and rebuilt from the host's record plays on in step to the same end on both engines`, (t) => {
    const end = play(7, { reloadAt: at });
    t.diagnostic(`reloaded in state ${end.stood.state}, turn ${end.stood.turnCount}; ${end.held} texts taken up`);
    assert.ok(end.held > 0, 'the record held the match so far');
    assert.equal(end.stood.state === 'over', false, 'the reload came before the end');
    assert.equal(end.a.state, 'over');
    assert.deepEqual(end.b, end.a);
    assert.equal(end.overs.a.length, 1);
    assert.deepEqual(end.overs.b, end.overs.a);
  });
}

// Placing: the rebuilt guest places on from where the host's engine stood, its own
// placement or the host's, and the match goes on in step.
const placingGuest = () => (a) => a.state === 'place' && a.cur === 1;
const placingHostAfterGuest = () => {
  let guestPlaced = false;
  return (a) => {
    if (a.state === 'place' && a.cur === 1) guestPlaced = true;
    return guestPlaced && a.state === 'place' && a.cur === 0;
  };
};
for (const [when, reloadWhen] of [
  ['while it places a unit', placingGuest],
  ['while the host places, after the guest placed', placingHostAfterGuest],
]) {
  test(`a guest reloaded ${when} is rebuilt from the host's record, places on and plays in step to the same end`, (t) => {
    const end = play(7, { placement: true, reloadWhen: reloadWhen() });
    assert.ok(end.stood, 'the reload happened');
    t.diagnostic(`reloaded in state ${end.stood.state}, seat ${end.stood.cur} placing; ${end.held} texts taken up`);
    assert.equal(end.stood.state, 'place');
    assert.equal(end.a.state, 'over');
    assert.deepEqual(end.b, end.a);
    assert.deepEqual(end.overs.b, end.overs.a);
  });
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
