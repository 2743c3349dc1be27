// Open rooms over loopback: a host's "open":true join and its listing put the room on GET
// /rooms (20 a page, oldest first) until the room ends; one address lists three at once; a
// name is data in the JSON, whatever it holds.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { startServer, client, until } from './harness.mjs';

const token = () => randomBytes(16).toString('hex');
const listing = (over = {}) =>
  JSON.stringify({ k: 'listing', team: 'Reef Raiders', style: 'classic', turn: 45, phase: 'lobby', ...over });
const marker = (n) => JSON.stringify({ k: 'note', n });

/** A player of `room`; `from` is the loopback address it connects from. */
async function player(base, room, join = {}, from) {
  const c = client(`${base}/live?room=${room}`, from ? { localAddress: from } : {});
  await c.opened;
  c.send(JSON.stringify({ k: 'join', room, seat: token(), ...join }));
  c.answer = JSON.parse(await c.next());
  assert.equal(c.answer.k, 'joined');
  return c;
}

async function withServer(flags, body) {
  const srv = await startServer(flags);
  try {
    await body(`ws://127.0.0.1:${srv.port}`, `http://127.0.0.1:${srv.port}`, srv);
  } finally {
    await srv.stop();
  }
}

async function list(http, page) {
  const res = await fetch(`${http}/rooms${page === undefined ? '' : `?page=${page}`}`);
  assert.equal(res.status, 200);
  return res.json();
}
const codes = async (http, page) => (await list(http, page)).rooms.map((r) => r.code);

describe('open rooms', () => {
  test('an open room is listed once its host says what it is, with what the page shows, and leaves when it ends', async () => {
    await withServer([], async (base, http, srv) => {
      const host = await player(base, 'OPEN1', { open: true, seats: 3 });
      assert.equal(host.answer.listed, true);
      const plain = await player(base, 'SHUT1');
      assert.equal('listed' in plain.answer, false, 'a join without "open" says nothing of the list');
      assert.deepEqual(await list(http), { rooms: [], page: 0, pages: 0, available: true });

      host.send(listing());
      await until(async () => (await codes(http)).length === 1, 10000);
      const res = await fetch(`${http}/rooms?page=0`);
      assert.equal(res.headers.get('content-type'), 'application/json');
      assert.equal(res.headers.get('cache-control'), 'no-store');
      const [room] = (await res.json()).rooms;
      assert.equal(room.age >= 0 && room.age < 60, true);
      assert.deepEqual({ ...room, age: 0 }, {
        code: 'OPEN1', team: 'Reef Raiders', players: 1, seats: 3, phase: 'lobby', style: 'classic', turn: 45, age: 0,
      });

      // A guest counts, the battle shows, and nobody hears the listing.
      const guest = await player(base, 'OPEN1');
      await host.next(); // peer
      host.send(listing({ phase: 'battle' }));
      host.send(marker(1));
      assert.equal(await guest.next(), `{"sender":0,${marker(1).slice(1)}`);
      await until(async () => {
        const [r] = (await list(http)).rooms;
        return r.phase === 'battle' && r.players === 2;
      }, 10000);

      // A listing from a guest, and one of another shape, go nowhere and are counted.
      guest.send(listing({ team: 'Imposters' }));
      host.send(listing({ turn: 500 }));
      await until(async () => {
        const m = await srv.metrics();
        return m['refusals_total{reason="forged"}'] === 1 && m.listings_refused_total === 1;
      }, 10000);
      assert.equal((await list(http)).rooms[0].team, 'Reef Raiders');

      // A goodbye frees the seats at once (a drop would hold them, and the room, for the grace).
      host.ws.close(1000);
      guest.ws.close(1000);
      await until(async () => (await codes(http)).length === 0, 10000);
      plain.close();
    });
  });

  test('one address lists three rooms at once; the fourth is joined but not listed, and counted', async () => {
    await withServer([], async (base, http, srv) => {
      const hosts = [];
      for (const code of ['A1', 'A2', 'A3', 'A4']) {
        const h = await player(base, code, { open: true }, '127.0.0.5');
        h.send(listing({ team: code }));
        hosts.push(h);
      }
      assert.deepEqual(hosts.map((h) => h.answer.listed), [true, true, true, false]);
      const other = await player(base, 'B1', { open: true }, '127.0.0.6');
      assert.equal(other.answer.listed, true);
      other.send(listing());
      await until(async () => (await codes(http)).length === 4, 10000);
      assert.deepEqual(await codes(http), ['A1', 'A2', 'A3', 'B1']);
      assert.equal((await srv.metrics()).open_refused_total, 1);
      // When one ends, the address may list another.
      hosts[1].ws.close(1000);
      await until(async () => !(await codes(http)).includes('A2'), 10000);
      const again = await player(base, 'A5', { open: true }, '127.0.0.5');
      assert.equal(again.answer.listed, true);
      for (const c of [...hosts, other, again]) c.close();
    });
  });

  test('twenty rooms a page, oldest first; names are data', async () => {
    await withServer(['--max-joins', '1000'], async (base, http) => {
      const hosts = [];
      const names = [];
      for (let i = 0; i < 23; i++) {
        // Names that would be markup if a page wrote them as such.
        const team = i === 0 ? '<b onclick=x>"\\' : `team ${i}`;
        const h = await player(base, `P${100 - i}`, { open: true }, `127.0.1.${1 + Math.floor(i / 3)}`);
        h.send(listing({ team }));
        // Each is listed before the next opens, so the order is the order of opening.
        await until(
          async () => (await list(http, Math.floor(i / 20))).rooms.length === (i % 20) + 1,
          10000,
          () => `room ${i}`,
        );
        hosts.push(h);
        names.push(team);
      }
      const first = await list(http, 0);
      const second = await list(http);
      assert.deepEqual(second, first, 'no page named: the first');
      const last = await list(http, 1);
      assert.equal(first.pages, 2);
      assert.equal(first.rooms.length, 20);
      assert.deepEqual(last.rooms.map((r) => r.team), names.slice(20));
      assert.deepEqual(first.rooms.map((r) => r.team), names.slice(0, 20));
      assert.deepEqual(first.rooms.map((r) => r.code).slice(0, 3), ['P100', 'P99', 'P98']);
      const raw = await (await fetch(`${http}/rooms`)).text();
      assert.equal(raw.includes('"<b onclick=x>\\"\\\\"'), true, 'the name as a JSON string');
      assert.deepEqual(await list(http, 5), { rooms: [], page: 5, pages: 2, available: true });
      hosts.forEach((h) => h.close());
    });
  });
});
