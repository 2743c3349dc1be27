// Player seats held by tokens, and watchers, on /live over loopback: what a page relies on when
// a player reloads, loses the network or leaves, and when others watch.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { startServer, client, stamped, until } from './harness.mjs';

// Every join here carries a token, so its answer names the grace its seat is held for: the
// running case's --grace, or the default.
let caseGrace = 120;
// The answer names the member's seat, the room's seat count and the seats whose player is
// connected (by default the first n); the notices name their seat.
const first = (n) => Array.from({ length: n }, (_, i) => i);
const joined = (n, w, seat, back, grace = caseGrace, seats = 2, here = first(n)) =>
  JSON.stringify(
    back
      ? { k: 'joined', n, w, seat, seats, here, back: true, grace }
      : { k: 'joined', n, w, seat, seats, here, grace },
  );
const watching = (n, w, seats = 2, here = first(n)) => JSON.stringify({ k: 'watching', n, w, seats, here });
const watchers = (w) => JSON.stringify({ k: 'watchers', w });
const away = (grace, seat) => JSON.stringify({ k: 'away', grace, seat });
const peer = (seat) => JSON.stringify({ k: 'peer', seat });
const left = (seat) => JSON.stringify({ k: 'left', seat });
const back = (seat) => JSON.stringify({ k: 'back', seat });
const FULL = '{"k":"full"}';
const token = () => randomBytes(16).toString('hex');
/** A player's text: pages send JSON objects only. */
const say = (t) => JSON.stringify({ k: 'note', t });

/** A player in `room` with its token, past its "joined"; `seats` asks for that many seats. */
async function player(base, room, seat, expected, seats) {
  const c = client(`${base}/live?room=${room}`);
  await c.opened;
  c.join(room, seat, seats);
  const answer = await c.next();
  if (expected) assert.equal(answer, expected);
  c.seat = seat;
  c.place = JSON.parse(answer).seat; // the seat number the relay stamps on this player's texts
  return c;
}

/** A watcher in `room`, past its "watching". */
async function watcher(base, room, expected) {
  const c = client(`${base}/live?room=${room}`);
  await c.opened;
  c.watch(room);
  const answer = await c.next();
  if (expected) assert.equal(answer, expected);
  return c;
}

/** Two players with tokens, the host past "peer". */
async function players(base, room) {
  const a = await player(base, room, token(), joined(1, 0, 0));
  const b = await player(base, room, token(), joined(2, 0, 1));
  assert.equal(await a.next(), peer(1));
  return [a, b];
}

/** Both ways, a text each, so the room is shown to work; each arrives stamped with its sender's seat. */
async function talk(a, b, tag) {
  a.send(say(`${tag} from a`));
  assert.equal(await b.next(), stamped(say(`${tag} from a`), a.place));
  b.send(say(`${tag} from b`));
  assert.equal(await a.next(), stamped(say(`${tag} from b`), b.place));
}

// How a player's connection ends, and whether the room takes that as a goodbye.
const ends = {
  bye: { goodbye: true, end: (c) => c.send('{"k":"bye"}') },
  'close 1000': { goodbye: true, end: (c) => c.ws.close(1000) },
  'close 1001 (a reload)': { goodbye: false, end: (c) => c.ws.close(1001) },
  'close without a code': { goodbye: false, end: (c) => c.ws.close() },
  'socket destroyed': { goodbye: false, end: (c) => c.ws._socket.destroy() },
};

const cases = [
  ...Object.entries(ends).map(([how, { goodbye, end }]) => ({
    name: `${how}: the others hear ${goodbye ? '"left" and the seat is free' : '"away" and the token takes the seat back'}`,
    flags: ['--grace', '60'],
    async run(base, srv) {
      const [a, b] = await players(base, 'ENDS');
      const w = await watcher(base, 'ENDS', watching(2, 1));
      assert.equal(await a.next(), watchers(1));
      assert.equal(await b.next(), watchers(1));
      end(a);
      const heard = goodbye ? left(0) : away(60, 0);
      assert.equal(await b.next(), heard);
      assert.equal(await w.next(), heard);
      const m = await srv.metrics();
      assert.equal(m.away_seats, goodbye ? 0 : 1);
      // The same token again: a fresh seat after a goodbye, the held seat after a drop.
      const again = await player(base, 'ENDS', a.seat, joined(2, 1, 0, !goodbye));
      assert.equal(await b.next(), goodbye ? peer(0) : back(0));
      assert.equal(await w.next(), goodbye ? peer(0) : back(0));
      await talk(again, b, 'after');
      assert.equal(await w.next(), stamped(say('after from a'), 0));
      assert.equal(await w.next(), stamped(say('after from b'), 1));
      assert.equal((await srv.metrics()).reclaims_total, goodbye ? 0 : 1);
      for (const c of [again, b, w]) c.ws.close(1000);
    },
  })),
  {
    name: 'the same token while the old connection is still open: the old one is closed with 4000, the others hear "back"',
    async run(base, srv) {
      const [a, b] = await players(base, 'TWIN');
      const again = await player(base, 'TWIN', a.seat, joined(2, 0, 0, true));
      assert.equal((await a.closed).code, 4000);
      assert.equal(await b.next(), back(0));
      await talk(again, b, 'twin');
      assert.equal(a.queue.length, 0, 'the replaced connection heard nothing more');
      assert.equal((await srv.metrics()).reclaims_total, 1);
      again.ws.close(1000);
      assert.equal(await b.next(), left(0));
      b.ws.close(1000);
    },
  },
  {
    name: 'a reload: the old connection closes (1001) as the new one joins with the token, whichever the server hears first',
    flags: ['--grace', '60'],
    async run(base) {
      const [first, b] = await players(base, 'RLOD');
      let a = first;
      for (let round = 0; round < 5; round++) {
        const next = client(`${base}/live?room=RLOD`);
        await next.opened;
        a.ws.close(1001);
        next.join('RLOD', a.seat);
        assert.equal(await next.next(), joined(2, 0, 0, true));
        next.seat = a.seat;
        next.place = 0;
        // "away" first when the close came first; "back" in any case.
        let heard = await b.next();
        if (heard === away(60, 0)) heard = await b.next();
        assert.equal(heard, back(0), `round ${round}`);
        await a.closed;
        await talk(next, b, `round ${round}`);
        a = next;
      }
      a.ws.close(1000);
      assert.equal(await b.next(), left(0));
      b.ws.close(1000);
    },
  },
  {
    name: 'a held seat turns other tokens away; when the grace runs out the room hears "left" and the seat is free',
    flags: ['--grace', '2'],
    async run(base, srv) {
      const [a, b] = await players(base, 'GRCE');
      const w = await watcher(base, 'GRCE', watching(2, 1));
      await a.next(); // "watchers"
      await b.next();
      const dropped = Date.now();
      a.ws._socket.destroy();
      assert.equal(await b.next(), away(2, 0));
      assert.equal(await w.next(), away(2, 0));
      for (const seat of [token(), undefined]) {
        const stranger = await player(base, 'GRCE', seat, FULL);
        stranger.ws.close(1000);
      }
      assert.equal(await b.next(10000), left(0));
      const held = Date.now() - dropped;
      assert.ok(held >= 1900, `"left" came ${held} ms after the drop, within the grace of 2 s`);
      assert.equal(await w.next(), left(0));
      assert.equal((await srv.metrics()).away_seats, 0);
      // The old token is nobody's now: it takes the free seat as a newcomer.
      await player(base, 'GRCE', a.seat, joined(2, 1, 0));
      assert.equal(await b.next(), peer(0));
      b.ws.close(1000);
    },
  },
  {
    name: 'a room whose players both dropped is held for the grace and both tokens take their seats back',
    flags: ['--grace', '60'],
    async run(base, srv) {
      const [a, b] = await players(base, 'BOTH');
      a.ws._socket.destroy();
      assert.equal(await b.next(), away(60, 0));
      b.ws._socket.destroy();
      await until(
        async () => (await srv.metrics()).away_seats === 2,
        10000,
        () => 'two seats held',
      );
      assert.equal((await srv.metrics()).rooms, 1);
      const a2 = await player(base, 'BOTH', a.seat, joined(2, 0, 0, true, caseGrace, 2, [0]));
      const b2 = await player(base, 'BOTH', b.seat, joined(2, 0, 1, true));
      assert.equal(await a2.next(), back(1));
      await talk(a2, b2, 'both');
      a2.ws.close(1000);
      b2.ws.close(1000);
      await until(
        async () => (await srv.metrics()).rooms === 0,
        10000,
        () => 'the room forgotten',
      );
    },
  },
  {
    name: "watchers get both players' texts; a watcher's own texts reach nobody",
    async run(base, srv) {
      const w1 = await watcher(base, 'VIEW', watching(0, 1, 0));
      const a = await player(base, 'VIEW', token(), joined(1, 1, 0));
      const w2 = await watcher(base, 'VIEW', watching(1, 2));
      assert.equal(await w1.next(), watchers(2));
      assert.equal(await a.next(), watchers(2));
      const b = await player(base, 'VIEW', token(), joined(2, 2, 1));
      for (const c of [a, w1, w2]) assert.equal(await c.next(), peer(1));
      await talk(a, b, 'play');
      for (const w of [w1, w2]) {
        assert.equal(await w.next(), stamped(say('play from a'), 0));
        assert.equal(await w.next(), stamped(say('play from b'), 1));
      }
      for (const t of ['{"k":"fire","x":1}', say('chatter'), '{"k":"record","w":2}']) w1.send(t);
      await until(
        async () => (await srv.metrics()).watcher_texts_dropped_total === 3,
        10000,
        () => 'three texts dropped',
      );
      a.send(say('next'));
      for (const c of [b, w1, w2])
        assert.equal(await c.next(), stamped(say('next'), 0), 'nothing from the watcher came before');
      w1.ws.close(1000);
      for (const c of [a, b, w2]) assert.equal(await c.next(), watchers(1));
      for (const c of [a, b, w2]) c.ws.close(1000);
    },
  },
  {
    name: 'catchup goes to both players naming the watcher; a record goes to that watcher only',
    async run(base, srv) {
      const [a, b] = await players(base, 'CTCH');
      const w1 = await watcher(base, 'CTCH', watching(2, 1));
      for (const c of [a, b]) assert.equal(await c.next(), watchers(1));
      const w2 = await watcher(base, 'CTCH', watching(2, 2));
      for (const c of [a, b, w1]) assert.equal(await c.next(), watchers(2));
      w2.send('{"k":"catchup","since":0}');
      const asked = await a.next();
      assert.equal(await b.next(), asked);
      const { k, w } = JSON.parse(asked);
      assert.equal(k, 'catchup');
      assert.ok(Number.isInteger(w) && w > 0, asked);
      const record = JSON.stringify({
        k: 'record',
        w,
        turns: Array.from({ length: 40 }, (_, i) => ({ t: i, s: 'x'.repeat(20) })),
      });
      assert.ok(record.length > 256, 'a long record is routed too');
      a.send(record);
      a.send('{"k":"record","w":99}'); // nobody has that number
      a.send(say('after'));
      assert.equal(await w2.next(), stamped(record, 0));
      for (const c of [w2, w1, b])
        assert.equal(await c.next(), stamped(say('after'), 0), 'the record reached its watcher only');
      assert.equal((await srv.metrics()).records_dropped_total, 1);
      // One record for several watchers (a page packs one for all who asked meanwhile): each
      // one named that is there gets it, the others are counted.
      const both = JSON.stringify({ k: 'record', w: [w, 1, 2, 77], z: 'A'.repeat(300) });
      b.send(both);
      b.send(say('then'));
      for (const c of [w1, w2]) assert.equal(await c.next(), stamped(both, 1));
      for (const c of [w1, w2, a]) assert.equal(await c.next(), stamped(say('then'), 1));
      assert.equal((await srv.metrics()).records_dropped_total, 2);
      for (const c of [a, b, w1, w2]) c.ws.close(1000);
    },
  },
  {
    name: "the relay's own kinds, and a player's catchup, from a client are dropped as forged",
    refusal: 'forged',
    count: 6,
    async run(base) {
      const [a, b] = await players(base, 'FRGD');
      for (const t of [
        back(0),
        away(5, 0),
        watching(1, 1),
        watchers(3),
        '{"k":"joined","n":2,"w":0,"back":true}',
        '{"k":"catchup","w":1}',
      ])
        a.send(t);
      a.send(say('real'));
      assert.equal(await b.next(), stamped(say('real'), 0));
      a.ws.close(1000);
      b.ws.close(1000);
    },
  },
  {
    name: 'no more than --max-watchers watchers; the one turned away is no member',
    flags: ['--max-watchers', '2'],
    async run(base, srv) {
      const a = await player(base, 'MANY', token(), joined(1, 0, 0));
      const w1 = await watcher(base, 'MANY', watching(1, 1));
      const w2 = await watcher(base, 'MANY', watching(1, 2));
      const w3 = await watcher(base, 'MANY', FULL);
      assert.equal((await srv.metrics()).watchers, 2);
      w1.ws.close(1000);
      assert.equal(await w2.next(), watchers(1));
      a.send(say('still'));
      assert.equal(await w2.next(), stamped(say('still'), 0));
      const w4 = await watcher(base, 'MANY', watching(1, 2));
      assert.equal(w3.queue.length, 0);
      for (const c of [a, w2, w3, w4]) c.ws.close(1000);
    },
  },
  {
    name: 'a seat that is not 32 lowercase hex characters, or a watch without a room code, closes the connection',
    refusal: 'bad_room',
    count: 2,
    async run(base) {
      const bad = client(`${base}/live`);
      await bad.opened;
      bad.send(JSON.stringify({ k: 'join', room: 'BADS', seat: 'A'.repeat(32) }));
      assert.equal((await bad.closed).code, 1008);
      const nowhere = client(`${base}/live`);
      await nowhere.opened;
      nowhere.send('{"k":"watch"}');
      assert.equal((await nowhere.closed).code, 1008);
    },
  },
];

/** The next `count` texts `c` hears, each one parsed. */
async function hear(c, count) {
  const texts = [];
  while (texts.length < count) texts.push(JSON.parse(await c.next()));
  return texts;
}

const fourSeats = [
  {
    name: "four seats and a watcher: every player's burst reaches every other member complete and in order, never its sender",
    flags: ['--grace', '60', '--max-rate', '100000'],
    async run(base) {
      const players = [];
      for (let i = 0; i < 4; i++) {
        // Only the first join's count counts; later ones ask for two in vain.
        players.push(await player(base, 'QUAD', token(), joined(i + 1, 0, i, false, 60, 4), i === 0 ? 4 : 2));
        for (const p of players.slice(0, i)) assert.equal(await p.next(), peer(i));
      }
      const w = await watcher(base, 'QUAD', watching(4, 1, 4));
      for (const p of players) assert.equal(await p.next(), watchers(1));
      const BURST = 200;
      players.forEach((p, seat) => {
        for (let n = 0; n < BURST; n++)
          p.send(JSON.stringify({ sq: [seat, n], ch: [[n, 1400.5, -3]], pad: 'x'.repeat(n % 40) }));
      });
      const members = [
        ...players.map((p, seat) => ({ c: p, seat, name: `seat ${seat}` })),
        { c: w, seat: -1, name: 'the watcher' },
      ];
      for (const { c, seat, name } of members) {
        const senders = [0, 1, 2, 3].filter((s) => s !== seat);
        const heard = await hear(c, BURST * senders.length);
        assert.ok(
          heard.every((t) => t.sender === t.sq[0]),
          `${name}: every text stamped with the seat that sent it`,
        );
        for (const s of senders) {
          const from = heard.filter((t) => t.sq[0] === s).map((t) => t.sq[1]);
          assert.deepEqual(
            from,
            Array.from({ length: BURST }, (_, n) => n),
            `${name}: seat ${s}'s texts in order`,
          );
        }
        assert.ok(
          heard.every((t) => t.sq[0] !== seat),
          `${name} never hears itself`,
        );
        assert.ok(await c.silent(100), `${name}: nothing more`);
      }
      // The room is full for a fifth player, whatever it asks for.
      const fifth = await player(base, 'QUAD', token(), FULL, 4);
      // A watcher's catchup reaches all four players.
      w.send('{"k":"catchup"}');
      for (const p of players) assert.equal(await p.next(), '{"k":"catchup","w":1}');
      // Seat 2 drops: the other three and the watcher hear it is away; its token takes it back.
      players[2].ws._socket.destroy();
      const others = [players[0], players[1], players[3], w];
      for (const c of others) assert.equal(await c.next(), away(60, 2));
      const again = await player(base, 'QUAD', players[2].seat, joined(4, 1, 2, true, 60, 4));
      for (const c of others) assert.equal(await c.next(), back(2));
      again.send('{"sq":[2,0]}');
      for (const c of others) assert.equal(await c.next(), '{"sender":2,"sq":[2,0]}');
      // Seat 1 says goodbye: its seat is the one a newcomer takes.
      players[1].ws.close(1000);
      for (const c of [players[0], again, players[3], w]) assert.equal(await c.next(), left(1));
      const newcomer = await player(base, 'QUAD', token(), joined(4, 1, 1, false, 60, 4));
      for (const c of [players[0], again, players[3], w]) assert.equal(await c.next(), peer(1));
      for (const c of [players[0], again, players[3], newcomer, w, fifth]) c.ws.close(1000);
    },
  },
  {
    name: 'three seats: the watcher learns the count, the fourth player hears "full"',
    async run(base) {
      const a = await player(base, 'TRIO', token(), joined(1, 0, 0, false, 120, 3), 3);
      const b = await player(base, 'TRIO', token(), joined(2, 0, 1, false, 120, 3), 4);
      const c = await player(base, 'TRIO', token(), joined(3, 0, 2, false, 120, 3));
      assert.equal(await a.next(), peer(1));
      assert.equal(await a.next(), peer(2));
      assert.equal(await b.next(), peer(2));
      const w = await watcher(base, 'TRIO', watching(3, 1, 3));
      for (const x of [a, b, c]) assert.equal(await x.next(), watchers(1));
      const d = await player(base, 'TRIO', token(), FULL, 4);
      b.send(say('from seat 1'));
      for (const x of [a, c, w]) assert.equal(await x.next(), stamped(say('from seat 1'), 1));
      for (const x of [a, b, c, d, w]) x.ws.close(1000);
    },
  },
  {
    name: 'a join whose "seats" is not 2, 3 or 4 closes the connection',
    refusal: 'bad_room',
    count: 5,
    async run(base, srv) {
      for (const seats of [1, 5, '3', 2.5, null]) {
        const bad = client(`${base}/live`);
        await bad.opened;
        bad.send(JSON.stringify({ k: 'join', room: 'BADN', seat: token(), seats }));
        assert.equal((await bad.closed).code, 1008, JSON.stringify(seats));
      }
      assert.equal((await srv.metrics()).rooms, 0);
    },
  },
];
cases.push(...fourSeats);

describe('seats and watchers on /live', () => {
  for (const c of cases) {
    test(c.name, async () => {
      const flags = c.flags ?? [];
      caseGrace = flags.includes('--grace') ? Number(flags[flags.indexOf('--grace') + 1]) : 120;
      const srv = await startServer(flags);
      try {
        await c.run(`ws://127.0.0.1:${srv.port}`, srv);
        if (c.refusal) {
          const m = await srv.metrics();
          assert.equal(m[`refusals_total{reason="${c.refusal}"}`], c.count ?? 1, srv.log());
        }
      } finally {
        await srv.stop();
      }
    });
  }
});
