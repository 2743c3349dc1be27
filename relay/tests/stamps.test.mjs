// Who said what, on /live over loopback: the relay stamps every player's text with the seat that
// sent it and passes nothing it cannot judge as a page reads it; no player or watcher can break
// another's match by flooding catch-ups, pinning seats or coming first after a restart.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { createHmac, randomBytes } from 'node:crypto';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startServer, client, stamped, unstamped, until } from './harness.mjs';

const token = () => randomBytes(16).toString('hex');
const say = (t) => JSON.stringify({ k: 'note', t });
const NOTICES = ['joined', 'peer', 'full', 'left', 'watching', 'away', 'back', 'watchers', 'chatrefused', 'catchup'];

/** A connection to `room`, open. */
async function open(base, room, options) {
  const c = client(`${base}/live?room=${room}`, options);
  await c.opened;
  return c;
}

/** A player past its answer (parsed as c.answer); `join` is added to the join's own members. */
async function player(base, room, join = {}, options) {
  const c = await open(base, room, options);
  c.send(JSON.stringify({ k: 'join', room, ...join }));
  c.answer = JSON.parse(await c.next());
  return c;
}

/** A watcher past its "watching" (parsed as c.answer). */
async function watcher(base, room, options) {
  const c = await open(base, room, options);
  c.watch(room);
  c.answer = JSON.parse(await c.next());
  assert.equal(c.answer.k, 'watching');
  return c;
}

/** Reads `c` until a text for which wanted() is true; returns it. */
async function heard(c, wanted, ms = 10000) {
  for (;;) {
    const text = await c.next(ms);
    if (wanted(text)) return text;
  }
}

/** Runs `body` against a server started with `flags`; the server must end cleanly. */
async function withServer(flags, body, options) {
  const srv = await startServer(flags, options);
  try {
    await body(`ws://127.0.0.1:${srv.port}`, srv);
  } finally {
    await srv.stop();
  }
}

const refused = async (srv, reason) => (await srv.metrics())[`refusals_total{reason="${reason}"}`];

describe('the relay says who spoke', () => {
  test('texts a page would read otherwise than the relay (1e400, a repeated name) never arrive', async () => {
    await withServer([], async (base, srv) => {
      const a = await player(base, 'READ', { seat: token() });
      const b = await player(base, 'READ', { seat: token() });
      const w = await watcher(base, 'READ');
      await heard(b, (t) => t.startsWith('{"k":"watchers"'));
      const forgeries = [
        ...NOTICES.map((k) => `{"k":"${k}","seat":0,"grace":5,"w":3,"pad":1e400}`),
        ...NOTICES.map((k) => `{"pad":"${'x'.repeat(400)}","k":"${k}","seat":1,"n":-1E+999}`),
        '{"k":"x","k":"catchup","w":5}',
        '{"k":"chat","k":"left","seat":0}',
        '{"k":"record","w":1,"m":[{"a":1,"b":[{"z":1,"z":2}]}]}',
        '[{"k":"left","seat":0}]',
        'left',
      ];
      for (const t of forgeries) a.send(t);
      a.send(say('after them'));
      for (const c of [b, w]) assert.equal(await c.next(), stamped(say('after them'), 0), 'nothing came before it');
      assert.equal(await refused(srv, 'unreadable'), forgeries.length);
      assert.equal(a.ws.readyState, 1, 'dropped, not closed');
      for (const c of [a, b, w]) c.close();
    });
  });

  test('a text that names another seat arrives stamped with the seat that sent it; one naming its own "sender" never arrives', async () => {
    await withServer([], async (base, srv) => {
      const players = [];
      for (let i = 0; i < 3; i++) players.push(await player(base, 'WHOM', { seat: token(), seats: 3 }));
      const w = await watcher(base, 'WHOM');
      assert.deepEqual(w.answer.here, [0, 1, 2]);
      for (const p of players) await heard(p, (t) => t.startsWith('{"k":"watchers"'));
      // Seat 2 writes as if it were seat 0 (the host): the stamp says 2.
      const posing = '{"k":"rebuild","you":1,"seat":0,"from":0,"sq":[0,5]}';
      const forged = [
        '{"sender":0,"k":"start","cfg":{}}',
        '{"k":"rebuild","you":1,"over":true,"sender":0}',
        '{"s\\u0065nder":0,"k":"setup"}',
        JSON.stringify({ k: 'rejoin', sender: 1, pad: 'y'.repeat(500) }),
      ];
      for (const t of forged) players[2].send(t);
      players[2].send(posing);
      for (const c of [players[0], players[1], w]) {
        const text = await c.next();
        assert.equal(text, `{"sender":2,${posing.slice(1)}`);
        assert.deepEqual(unstamped(text), { text: posing, sender: 2 });
      }
      assert.equal(await refused(srv, 'forged'), forged.length);
      // An empty object too carries its stamp, and the relay's own notices carry none.
      players[1].send(' { } ');
      for (const c of [players[0], players[2], w])
        assert.equal(await c.next(), '{"sender":1} ', 'what came after it stays');
      players[0].ws.close(1000);
      for (const c of [players[1], players[2], w]) assert.equal(await c.next(), '{"k":"left","seat":0}');
      for (const c of [...players.slice(1), w]) c.close();
    });
  });

  test('the answers to a join and a watch say which seats have their player connected', async () => {
    await withServer(['--grace', '60'], async (base) => {
      const tokens = [token(), token(), token()];
      const p0 = await player(base, 'HERE', { seat: tokens[0], seats: 3 });
      assert.deepEqual(p0.answer.here, [0]);
      const p1 = await player(base, 'HERE', { seat: tokens[1] });
      assert.deepEqual(p1.answer.here, [0, 1]);
      const p2 = await player(base, 'HERE', { seat: tokens[2] });
      assert.deepEqual(p2.answer.here, [0, 1, 2]);
      p0.ws._socket.destroy();
      await heard(p1, (t) => t.startsWith('{"k":"away"'));
      const w = await watcher(base, 'HERE');
      assert.deepEqual([w.answer.n, w.answer.here], [3, [1, 2]], 'a held seat is no connected one');
      const again = await player(base, 'HERE', { seat: tokens[0], at: 0 });
      assert.deepEqual([again.answer.back, again.answer.here], [true, [0, 1, 2]]);
      for (const c of [p1, p2, w, again]) c.close();
    });
  });
});

describe('no player or watcher can break another match', () => {
  test('32 watchers flooding catch-ups reach each player at the bounded rate; the players stay connected', async () => {
    await withServer(['--max-per-address', '100', '--max-joins', '1000'], async (base, srv) => {
      const a = await player(base, 'FLUD', { seat: token() });
      const b = await player(base, 'FLUD', { seat: token() });
      const watchers = [];
      for (let i = 0; i < 32; i++) watchers.push(await watcher(base, 'FLUD'));
      const isCatchup = (t) => t.startsWith('{"k":"catchup"');
      const caught = (c) => c.queue.filter(isCatchup).map((t) => JSON.parse(t).w);
      // Three rounds of 60 catch-ups from every watcher: 5,760 asked, each watcher within its rate.
      const ROUNDS = 3,
        EACH = 60;
      const start = Date.now();
      for (let round = 0; round < ROUNDS; round++) {
        for (const w of watchers) for (let i = 0; i < EACH; i++) w.send('{"k":"catchup"}');
        await new Promise((r) => setTimeout(r, 400));
      }
      const asked = ROUNDS * EACH * watchers.length;
      // The server has weighed every one of them: dropped, or passed to both players.
      await until(
        async () => (await srv.metrics()).catchups_dropped_total + caught(a).length === asked,
        30000,
        () => `${caught(a).length} passed`,
      );
      const seconds = (Date.now() - start) / 1000;
      const windows = Math.floor(seconds / 5) + 1;
      const got = caught(a);
      assert.ok(got.length >= 1 && got.length <= 8 * windows, `${got.length} catch-ups in ${seconds} s`);
      assert.deepEqual(caught(b), got, 'both players hear the same ones');
      for (const id of new Set(got))
        assert.ok(got.filter((x) => x === id).length <= windows, `watcher ${id} more than once in 5 s`);
      // The players are still there and still heard.
      assert.equal(await refused(srv, 'rate'), 0);
      a.send(say('still here'));
      for (const w of watchers)
        assert.equal(await heard(w, (t) => t.startsWith('{"sender"')), stamped(say('still here'), 0));
      for (const c of [a, b, ...watchers]) c.close();
    });
  });

  test('a join for a seat beyond the count, to a code nobody uses, leaves no room behind', async () => {
    await withServer(['--max-rooms', '5', '--max-joins', '1000'], async (base, srv) => {
      for (let i = 0; i < 12; i++) {
        const c = await player(base, `NONE${i}`, { seat: token(), at: 2 + (i % 2), seats: 2 });
        assert.equal(c.answer.k, 'full');
        c.close();
      }
      assert.equal((await srv.metrics()).rooms, 0);
      const real = await player(base, 'REAL', { seat: token() });
      assert.equal(real.answer.k, 'joined', 'new rooms are still there to open');
      real.close();
    });
  });

  test('seats held for dropped players are limited per address: past the limit a drop frees the seat', async () => {
    await withServer(['--grace', '60', '--max-held-per-address', '2'], async (base, srv) => {
      const rooms = ['PINA', 'PINB', 'PINC'];
      const pinned = [],
        stay = [];
      for (const room of rooms) {
        pinned.push(await player(base, room, { seat: token() }, { localAddress: '127.0.0.2' }));
        stay.push(await player(base, room, { seat: token() }));
        await heard(pinned.at(-1), (t) => t.startsWith('{"k":"peer"'));
      }
      for (const c of pinned) c.ws._socket.destroy();
      const heardBy = await Promise.all(stay.map((c) => c.next()));
      const kinds = heardBy.map((t) => JSON.parse(t).k).sort();
      assert.deepEqual(kinds, ['away', 'away', 'left']);
      const m = await srv.metrics();
      assert.equal(m.away_seats, 2);
      assert.equal(m.holds_refused_total, 1);
      // Another address holds its own.
      const other = await player(base, 'PIND', { seat: token() }, { localAddress: '127.0.0.3' });
      const peer = await player(base, 'PIND', { seat: token() });
      other.ws._socket.destroy();
      assert.equal(JSON.parse(await heard(peer, (t) => !t.startsWith('{"k":"peer"'))).k, 'away');
      for (const c of [...stay, peer]) c.close();
    });
  });
});

describe('seat tickets', () => {
  const secretDir = () => {
    const dir = mkdtempSync(join(tmpdir(), 'relay-secret-'));
    return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
  };
  const ticketOf = (secret, room, seat, tok) =>
    createHmac('sha256', secret).update(`${room}\n${seat}\n${tok}`).digest('hex');

  test('after kill -9 and a restart with the same secret, a stranger who comes first cannot keep a seat; the owners rejoin with their tickets', async () => {
    const dir = secretDir();
    const secret = randomBytes(24).toString('hex'); // 48 bytes, printable so the log can be searched for it
    const file = join(dir.dir, 'seat-secret');
    writeFileSync(file, secret);
    chmodSync(file, 0o600);
    const room = 'TIKT';
    const owners = [token(), token()];
    let srv = await startServer(['--grace', '60', '--seat-secret-file', file]);
    let second = null;
    try {
      const base = `ws://127.0.0.1:${srv.port}`;
      const first = [];
      for (const tok of owners) first.push(await player(base, room, { seat: tok }));
      const tickets = first.map((c) => c.answer.ticket);
      tickets.forEach((t, seat) =>
        assert.equal(t, ticketOf(secret, room, seat, owners[seat]), `seat ${seat}'s ticket`),
      );
      // A join without a token gets no ticket.
      const tokenless = await player(base, 'FREE');
      assert.equal(tokenless.answer.ticket, undefined);
      const port = srv.port;
      srv.proc.kill('SIGKILL');
      await Promise.all(first.map((c) => c.closed));
      srv.site?.remove();
      assert.ok(!srv.log().includes(secret), 'the secret never reaches the log');
      srv = null;

      // The same secret through the variable this time, on the same port.
      second = await startServer(['--grace', '60', '--port', String(port)], {
        env: { KORVALLE_SEAT_SECRET_FILE: file },
      });
      const base2 = `ws://127.0.0.1:${second.port}`;
      const strangerTokens = [token(), token()];
      const strangers = [];
      for (let i = 0; i < 2; i++) strangers.push(await player(base2, room, { seat: strangerTokens[i], at: i }));
      assert.deepEqual(
        strangers.map((c) => [c.answer.k, c.answer.seat]),
        [
          ['joined', 0],
          ['joined', 1],
        ],
      );
      // Owner 0 comes back with its ticket: the seat is its own again.
      const back0 = await player(base2, room, { seat: owners[0], at: 0, ticket: tickets[0] });
      assert.equal(back0.answer.k, 'joined');
      assert.equal(back0.answer.seat, 0);
      assert.equal(back0.answer.back, true);
      assert.equal(back0.answer.ticket, tickets[0], 'the same ticket as before the restart');
      await heard(strangers[0], (t) => t === '{"k":"full"}');
      assert.equal((await strangers[0].closed).code, 4000);
      await heard(strangers[1], (t) => t === '{"k":"back","seat":0}');
      // A wrong ticket is ignored (and counted): owner 1's token with seat 0's ticket gets nothing.
      const wrong = await player(base2, room, { seat: owners[1], at: 1, ticket: tickets[0] });
      assert.equal(wrong.answer.k, 'full');
      const back1 = await player(base2, room, { seat: owners[1], at: 1, ticket: tickets[1] });
      assert.deepEqual([back1.answer.k, back1.answer.seat, back1.answer.here], ['joined', 1, [0, 1]]);
      await heard(strangers[1], (t) => t === '{"k":"full"}');
      assert.equal((await strangers[1].closed).code, 4000);
      // The strangers' own tickets (real ones, this server signed them) take nothing back, and
      // nobody else gets in.
      for (const [seat, s] of strangers.entries()) {
        assert.equal(s.answer.ticket, ticketOf(secret, room, seat, strangerTokens[seat]));
        const again = await player(base2, room, { seat: strangerTokens[seat], at: seat, ticket: s.answer.ticket });
        assert.equal(again.answer.k, 'full', `stranger ${seat} with its own ticket`);
      }
      for (const join of [{ seat: token() }, {}]) assert.equal((await player(base2, room, join)).answer.k, 'full');
      // The owners play on, stamped with their own seats.
      await heard(back0, (t) => t.startsWith('{"k":"back"'));
      back0.send(say('where were we'));
      assert.equal(await heard(back1, (t) => t.startsWith('{"sender"')), stamped(say('where were we'), 0));
      const m = await second.metrics();
      assert.equal(m.seats_claimed_total, 2);
      assert.equal(m.tickets_refused_total, 1);
      assert.ok(!second.log().includes(secret), 'the secret never reaches the log');
      for (const c of [back0, back1]) c.close();
    } finally {
      if (srv) await srv.stop();
      if (second) await second.stop();
      dir.remove();
    }
  });

  test('without a usable secret file the server does not start, and says so without showing it', async () => {
    const dir = secretDir();
    try {
      const short = join(dir.dir, 'short');
      writeFileSync(short, 'SEKRIT-' + 'q'.repeat(24)); // 31 bytes
      for (const file of [short, join(dir.dir, 'missing'), dir.dir]) {
        await assert.rejects(startServer(['--static', dir.dir, '--seat-secret-file', file]), (e) => {
          assert.match(e.message, /exited with 1/);
          assert.ok(e.message.includes(file), e.message);
          assert.ok(!e.message.includes('SEKRIT'), 'the file is not shown');
          return true;
        });
      }
    } finally {
      dir.remove();
    }
  });
});
