// Chat on /live over loopback: who hears a line and with which stamp, what is refused to its
// sender (and counted), and the host's switch for watchers' chat.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { startServer, client, until } from './harness.mjs';

const token = () => randomBytes(16).toString('hex');
const chat = (text, extra = {}) => JSON.stringify({ k: 'chat', text, ...extra });
const refusal = (why) => `{"k":"chatrefused","why":"${why}"}`;
const marker = (n) => JSON.stringify({ k: 'note', n });

async function open(base, room) {
  const c = client(`${base}/live?room=${room}`);
  await c.opened;
  return c;
}

async function player(base, room, join = {}) {
  const c = await open(base, room);
  c.send(JSON.stringify({ k: 'join', room, seat: token(), ...join }));
  c.answer = JSON.parse(await c.next());
  assert.equal(c.answer.k, 'joined');
  return c;
}

async function watcher(base, room) {
  const c = await open(base, room);
  c.watch(room);
  c.answer = JSON.parse(await c.next());
  assert.equal(c.answer.k, 'watching');
  return c;
}

/** Reads `c` until a text for which wanted() is true; returns it. */
async function heard(c, wanted) {
  for (;;) {
    const text = await c.next();
    if (wanted(text)) return text;
  }
}

/** The texts `c` receives before the marker `n` (which its sender sends last). */
async function before(c, n) {
  const texts = [];
  for (;;) {
    const text = await c.next();
    if (text.endsWith(marker(n).slice(1))) return texts;
    texts.push(text);
  }
}

/** Two players and two watchers in `room`, past every notice about each other. */
async function room(base, name) {
  const host = await player(base, name);
  const guest = await player(base, name);
  await heard(host, (t) => t.startsWith('{"k":"peer"'));
  const w1 = await watcher(base, name);
  const w2 = await watcher(base, name);
  for (const c of [host, guest]) await heard(c, (t) => t === '{"k":"watchers","w":2}');
  await heard(w1, (t) => t === '{"k":"watchers","w":2}');
  return { host, guest, w1, w2, all: [host, guest, w1, w2] };
}

async function withServer(flags, body) {
  const srv = await startServer(flags);
  try {
    await body(`ws://127.0.0.1:${srv.port}`, srv);
  } finally {
    await srv.stop();
  }
}

const metric = async (srv, name) => (await srv.metrics())[name] ?? 0;

describe('chat in a room', () => {
  test("a player's line reaches the other player and the watchers stamped with its seat; the sender hears nothing back", async () => {
    await withServer([], async (base, srv) => {
      const r = await room(base, 'TALK');
      r.guest.send(chat('left flank, full power 🌊'));
      const line = '{"sender":1,"k":"chat","text":"left flank, full power 🌊"}';
      for (const c of [r.host, r.w1, r.w2]) assert.equal(await c.next(), line);
      // Its own line never comes back: the next thing the sender hears is the host's text.
      r.host.send(marker(1));
      assert.deepEqual(await before(r.guest, 1), []);
      assert.equal(await metric(srv, 'chat_total'), 1);
      r.all.forEach((c) => c.close());
    });
  });

  test("a watcher's line reaches the other watchers only, stamped with the number its catch-ups carry", async () => {
    await withServer([], async (base) => {
      const r = await room(base, 'WTALK');
      r.w2.send('{"k":"catchup"}');
      const asked = JSON.parse(await r.host.next());
      assert.equal(asked.k, 'catchup');
      assert.equal(await r.guest.next(), JSON.stringify(asked));
      r.w2.send(chat('nice shot', { emote: 'cheer' }));
      assert.equal(await r.w1.next(), `{"watcher":${asked.w},"k":"chat","text":"nice shot","emote":"cheer"}`);
      // The players hear nothing of it: the next thing they hear is the host's own text.
      r.host.send(marker(2));
      for (const c of [r.guest, r.w2]) assert.deepEqual(await before(c, 2), []);
      r.all.forEach((c) => c.close());
    });
  });

  test('a line of 201 code points is refused "long"; 200 of them, astral ones included, go', async () => {
    await withServer([], async (base, srv) => {
      const r = await room(base, 'LONG');
      const wave = '🌊'.repeat(200); // 400 UTF-16 units, 800 bytes
      r.host.send(chat(wave + 'a'));
      assert.equal(await r.host.next(), refusal('long'));
      r.host.send(chat(wave));
      for (const c of [r.guest, r.w1]) assert.equal(JSON.parse(await c.next()).text, wave);
      r.host.send(chat('a'.repeat(201)));
      assert.equal(await r.host.next(), refusal('long'));
      r.host.send(marker(3));
      assert.deepEqual(await before(r.guest, 3), [], 'nothing of the refused lines arrives');
      assert.equal(await metric(srv, 'chat_refused_total{why="long"}'), 2);
      assert.equal(await metric(srv, 'chat_total'), 1);
      r.all.forEach((c) => c.close());
    });
  });

  test('a flood is refused "rate" after the burst, counted, and the sender stays connected', async () => {
    await withServer([], async (base, srv) => {
      const r = await room(base, 'FLOOD');
      const sent = 20;
      for (let i = 0; i < sent; i++) r.guest.send(chat(`line ${i}`));
      r.guest.send(marker(4));
      const got = await before(r.host, 4);
      assert.ok(got.length >= 3, 'the burst goes through');
      assert.ok(got.length < sent, 'not the whole flood');
      for (const t of got) assert.match(t, /^\{"sender":1,"k":"chat","text":"line \d+"\}$/);
      const refusals = sent - got.length;
      const answers = [];
      for (let i = 0; i < refusals; i++) answers.push(await r.guest.next());
      assert.deepEqual(answers, Array(refusals).fill(refusal('rate')));
      assert.equal(await metric(srv, 'chat_refused_total{why="rate"}'), refusals);
      assert.equal(await metric(srv, 'chat_total'), got.length);
      assert.equal(r.guest.ws.readyState, 1);
      r.all.forEach((c) => c.close());
    });
  });

  test('a line that names its own "watcher" or "sender" is dropped as forged; one of another shape is refused "unreadable"', async () => {
    await withServer([], async (base, srv) => {
      const r = await room(base, 'FORGE');
      const forged = [
        chat('from the host, honest', { watcher: 1 }),
        JSON.stringify({ watcher: 2, k: 'chat', text: 'hi' }),
        chat('seat zero says', { sender: 0 }),
      ];
      for (const t of forged) r.guest.send(t);
      r.w1.send(JSON.stringify({ k: 'chat', text: 'me', watcher: 9 }));
      await until(async () => (await metric(srv, 'refusals_total{reason="forged"}')) === forged.length + 1, 10000);
      r.guest.send(chat('hi', { t: 'x' }));
      assert.equal(await r.guest.next(), refusal('unreadable'));
      r.guest.send(marker(5));
      // Nobody heard the forged lines, and they were not answered either.
      for (const c of [r.host, r.w1, r.w2]) assert.deepEqual(await before(c, 5), []);
      assert.equal(await metric(srv, 'chat_refused_total{why="unreadable"}'), 1);
      r.all.forEach((c) => c.close());
    });
  });

  test("the host turns watchers' chat off (refused \"off\") and on; another seat's rule is dropped as forged", async () => {
    await withServer([], async (base, srv) => {
      const r = await room(base, 'RULE');
      r.guest.send('{"k":"chatrule","watchers":false}');
      r.w1.send('{"k":"chatrule","watchers":false}');
      await until(async () => (await metric(srv, 'refusals_total{reason="forged"}')) === 2, 10000);
      r.w1.send(chat('still allowed'));
      assert.equal(await r.w2.next(), '{"watcher":1,"k":"chat","text":"still allowed"}');

      r.host.send('{"k":"chatrule","watchers":false}');
      const rule = '{"sender":0,"k":"chatrule","watchers":false}';
      for (const c of [r.guest, r.w1, r.w2]) assert.equal(await c.next(), rule);
      r.w1.send(chat('hello?'));
      assert.equal(await r.w1.next(), refusal('off'));
      r.guest.send(chat('players still talk'));
      for (const c of [r.host, r.w1, r.w2]) assert.equal(JSON.parse(await c.next()).text, 'players still talk');
      assert.equal(await metric(srv, 'chat_refused_total{why="off"}'), 1);

      r.host.send('{"k":"chatrule","watchers":true}');
      for (const c of [r.guest, r.w1, r.w2]) assert.equal(await c.next(), '{"sender":0,"k":"chatrule","watchers":true}');
      r.w1.send(chat('back on'));
      assert.equal(await r.w2.next(), '{"watcher":1,"k":"chat","text":"back on"}');
      r.all.forEach((c) => c.close());
    });
  });
});
