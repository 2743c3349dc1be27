// Online rooms of three and four seats. Each page's engine plays its own team (by computer
// here) and calls every other team remote; a stand-in relay hands every text one engine says to
// every other engine, in order, before anyone ticks again. Whole matches end alike on every
// engine. A seat that leaves for good, wherever in the match it goes, leaves the others in step
// to the end, with its team sunk and out of the match.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installDom, seedRandom, recordingHost, config, team, fnv1a } from '../fake-dom.mjs';

installDom();
const { load } = await import('../../../build/engine-node/index.mjs');
const mod = await load();

const SQUADS = ['Host Squad', 'Guest Squad', 'Guest Squad 2', 'Guest Squad 3'];
const SIZE = 2;
const MAX_TICKS = 80000;
const SHOTS = new Set(['torpedo', 'urchin', 'anchor', 'puffer', 'bubble', 'jelly', 'whirl', 'jellylet', 'tentacle', 'nuke']);

const debugOf = (e) => JSON.parse(e.debug());
// The running engine's report says so; every other field must agree everywhere.
const withoutAuth = (e) => ({ ...debugOf(e), auth: undefined });
// The turn stream carries positions to a tenth and the aim to a hundredth: a running engine that
// streams right after its snapshot (one that took a turn over) agrees with its mirrors to that.
const round = (v, d) => Math.round(v * d) / d;
const asStreamed = (e) => {
  const d = withoutAuth(e);
  if (d.active) d.active = { ...d.active, x: round(d.active.x, 10), y: round(d.active.y, 10), aim: round(d.active.aim, 100) };
  return d;
};

function roomConfig(seats, seed, placement) {
  return config({
    seed, online: true, placement, mines: 1, turnTime: 12,
    teams: SQUADS.slice(0, seats).map((name) =>
      team(name, 'squid', { ctrl: 'remote', size: SIZE, hp: 40, names: [`${name} A`, `${name} B`] })),
  });
}

/** N pages' engines on a prompt relay; seats leave with `leave`, notices reach each page when told. */
function room(seats, seed, placement) {
  seedRandom(seed);
  const cfg = roomConfig(seats, seed, placement);
  const pages = [];
  for (let i = 0; i < seats; i++) {
    const page = { seat: i, here: true, outbox: [], said: [], overs: [], notices: [] };
    const host = recordingHost({
      send: (m) => { page.outbox.push(m); page.said.push(m); },
      over: (w) => page.overs.push(w),
    });
    page.e = new mod.Engine(document.createElement('canvas'), JSON.stringify(cfg), '{}', host);
    for (let t = 0; t < seats; t++) page.e.set_ctrl(t, t === i ? 'cpu' : 'remote');
    pages.push(page);
  }
  const here = () => pages.filter((p) => p.here);
  let snapshots = 0;
  const r = {
    pages,
    here,
    tick: 0,
    // Every text said so far reaches every other page still here; after a turn snapshot all agree.
    deliver() {
      let snapshot = false;
      for (let again = true; again;) {
        again = false;
        for (const from of here()) {
          for (const m of from.outbox.splice(0)) {
            again = true;
            snapshot ||= m.startsWith('{"k":"T"');
            for (const to of here()) if (to !== from) to.e.on_net(m);
          }
        }
      }
      if (!snapshot) return;
      snapshots++;
      const [first, ...rest] = here();
      for (const p of rest)
        assert.deepEqual(asStreamed(p.e), asStreamed(first.e), `seat ${p.seat} after snapshot ${snapshots}, tick ${r.tick}`);
    },
    // A seat goes for good: what it said is still relayed, then each remaining page hears of it
    // after its own lag (in ticks), the lowest seat still here taking over.
    leave(seat, lags = {}) {
      r.deliver();
      const gone = pages[seat];
      gone.here = false;
      gone.e.free();
      const lowest = here()[0].seat;
      for (const p of here()) p.notices.push({ at: r.tick + (lags[p.seat] ?? 0), team: seat, takeOver: p.seat === lowest });
    },
    step() {
      for (const p of here()) {
        for (const n of p.notices.filter((n) => n.at <= r.tick)) p.e.team_left(n.team, n.takeOver);
        p.notices = p.notices.filter((n) => n.at > r.tick);
        p.e.tick();
        r.deliver();
      }
      r.tick++;
    },
    over: () => here().every((p) => debugOf(p.e).state === 'over'),
    snapshots: () => snapshots,
  };
  for (const p of pages) p.e.start();
  r.deliver();
  return r;
}

// Everything that must be equal at the end of the match on every engine still here.
function assertSameEnd(r) {
  const [first, ...rest] = r.here();
  const end = withoutAuth(first.e);
  assert.equal(end.state, 'over');
  assert.equal(first.overs.length, 1, `seat ${first.seat} ended once`);
  const grid = fnv1a(first.e.terrain_grid());
  for (const p of rest) {
    assert.deepEqual(withoutAuth(p.e), end, `seat ${p.seat} ends as seat ${first.seat}`);
    assert.deepEqual(p.overs, first.overs, `seat ${p.seat} names the same winner`);
    assert.equal(fnv1a(p.e.terrain_grid()), grid, `seat ${p.seat} has the same seabed`);
  }
  return { end, winner: first.overs[0] };
}

function playOn(r, until = () => false) {
  while (r.tick < MAX_TICKS && !r.over() && !until()) r.step();
  if (until()) return;
  for (let t = 0; t < 200; t++) r.step();
}

for (const seats of [3, 4]) {
  for (const placement of [false, true]) {
    test(`${seats} engines with the computer on every seat play a whole match in step (placement ${placement})`, () => {
      const r = room(seats, 40 + seats, placement);
      playOn(r);
      const { end, winner } = assertSameEnd(r);
      assert.ok(r.snapshots() > seats, `only ${r.snapshots()} snapshots`);
      // Turns passed between more than two engines: at least three said snapshots.
      const ran = r.pages.filter((p) => p.said.some((m) => m.startsWith('{"k":"T"')));
      assert.ok(ran.length >= 3, `only seats ${ran.map((p) => p.seat)} ran turns`);
      assert.ok(end.turnCount >= seats, `only ${end.turnCount} turns`);
      assert.ok(winner >= -1 && winner < seats);
      for (const p of r.pages) p.e.free();
    });
  }
}

// The departed seat's own last turn stream: was one of its shots flying?
function shotInFlight(page) {
  const last = page.said.map((m) => JSON.parse(m)).findLast((m) => m.k === 's');
  return !!last && last.e.some((e) => SHOTS.has(e.t));
}

// Who sank a departed team, and whether it first took a departed team's turn over: its last
// snapshot before the sinking is then one of a turn under way, not of a turn beginning.
function sinking(r, seat) {
  const found = [];
  for (const p of r.pages) {
    const said = p.said.map((m) => JSON.parse(m));
    said.forEach((m, i) => {
      if (m.f !== 'gone' || m.a.team !== seat) return;
      const before = said.slice(0, i).findLast((b) => b.k === 'T');
      found.push({ by: p.seat, tookOver: !!before && before.s.state !== 'turn' });
    });
  }
  return found;
}

// [what, seats, seed, placement, departures: [seat, when (its own engine's report, its page),
//  lags (ticks each remaining seat hears of it late), the seat that sinks the team, whether it
//  takes the departed team's turn over first]]
const DEPARTURES = [
  ['while another seat runs the turn', 3, 5, false,
    [[2, (d) => d.state === 'turn' && d.cur === 0 && d.turnCount >= 1, {}, 0, false]]],
  ['while another seat runs the turn, which hears of it late: the next seat to play sinks it', 4, 6, false,
    [[3, (d) => d.state === 'turn' && d.cur === 1, { 1: 1500 }, 2, false]]],
  ['just before its own turn, the running seat hearing of it late: it hands the turn on, seat 0 takes it over', 4, 6, false,
    [[2, (d) => d.state === 'turn' && d.cur === 1, { 1: 1500 }, 0, true]]],
  ['while it runs its own turn', 3, 7, false,
    [[1, (d) => d.state === 'turn' && d.cur === 1, {}, 0, true]]],
  ['a second into seat 0\'s own first turn: seat 1 takes over, and hears of it last', 4, 8, false,
    [[0, (d, page) => d.state === 'turn' && d.cur === 0 && JSON.parse(page.e.hud()).timer <= 11, { 1: 300 }, 1, true]]],
  ['with its own shot in flight', 4, 9, false,
    [[2, (d, page) => d.cur === 2 && shotInFlight(page), {}, 0, true]]],
  ['while it places a unit', 3, 10, true,
    [[1, (d) => d.state === 'place' && d.cur === 1, {}, 0, true]]],
  ['while another seat places', 4, 11, true,
    [[3, (d) => d.state === 'place' && d.cur === 0, {}, 0, false]]],
  ['twice: in its own turn, then the seat running that turn in its place', 4, 12, false,
    [[1, (d) => d.state === 'turn' && d.cur === 1, {}, 0, true], [0, (d) => d.auth && d.cur === 1, {}, 2, true]]],
];

for (const [what, seats, seed, placement, departures] of DEPARTURES) {
  test(`${seats} seats, one leaves for good ${what}: the others end in step without its team`, () => {
    const r = room(seats, seed, placement);
    const left = [];
    for (const [seat, when, lags, sinker, tookOver] of departures) {
      const page = r.pages[seat];
      playOn(r, () => when(debugOf(page.e), page));
      assert.ok(when(debugOf(page.e), page), `seat ${seat} found no moment to leave ${what} before tick ${r.tick}`);
      left.push({ seat, sinker, tookOver, turnCount: debugOf(page.e).turnCount });
      r.leave(seat, lags);
    }
    playOn(r);
    const { end, winner } = assertSameEnd(r);
    for (const { seat, sinker, tookOver, turnCount } of left) {
      assert.deepEqual(sinking(r, seat), [{ by: sinker, tookOver }], `who sank seat ${seat}'s team`);
      assert.deepEqual(end.hp.slice(seat * SIZE, (seat + 1) * SIZE), Array(SIZE).fill(0), `seat ${seat}'s team sank`);
      assert.notEqual(winner, seat);
      assert.ok(end.turnCount >= turnCount);
      for (const p of r.here()) {
        const hud = JSON.parse(p.e.hud());
        assert.equal(hud.teams[seat].hp, 0, `seat ${seat}'s team is out on seat ${p.seat}'s page`);
      }
    }
    for (const p of r.here()) p.e.free();
  });
}
