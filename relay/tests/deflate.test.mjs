// permessage-deflate on /live over loopback, as browsers use it: every text a page sends is
// compressed with context takeover, and the server must inflate each one whole whatever its
// size. A text that does not inflate closes that connection only, and is counted.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { startServer, client, pair, stamped, unstamped, until } from './harness.mjs';

// A browser compresses every text, however short; `ws` compresses only from 1 KiB unless told.
const DEFLATE = { perMessageDeflate: { threshold: 0 } };
// Room for the floods below: these tests are about inflating, not about the limits.
const OPEN = [
  '--max-rate',
  '1000000',
  '--max-inflate-rate',
  '1099511627776',
  '--max-joins',
  '1000000',
  '--send-queue',
  '268435456',
];

// Boost.Beast 1.81's async_read inflates a message into rooms of 1536 bytes (its tcp_frame_size)
// while the compressed rest of the message is below that: a text that compresses well meets the
// edge of a room at every multiple of 1536. One that ends a little past an edge in a repeated run
// (its last bytes compressed into a few short codes) left the inflater broken for the text after
// it. The sweeps cover from just before each edge to well past it.
const STEP = 1536;
const BEFORE = 8;
const PAST = 320;

const token = () => randomBytes(16).toString('hex');

/** A seeded generator of numbers in [0, 1): a failing size names the same text on every run. */
function seeded(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

// Texts of exactly n bytes (ASCII) of the kinds that reach the relay; `head` follows the opening
// brace (the relay hands on only texts that start as an object does, and parses none of these).
const shapes = {
  /** A short cycle of letters, cut anywhere: compresses to almost nothing (the relay passes any such text). */
  cycle: (n, rnd, head = '') => ('{' + head + 'abcdefgh'.repeat(Math.ceil(n / 8))).slice(0, n),
  /** Unit states: the same fields over and over, the numbers changing a little. */
  units: (n, rnd, head = '') => {
    let s = '{' + head + '"k":"units","u":[';
    for (let i = 1; s.length < n; i++) s += `{"id":${i % 12},"x":${700 + (i % 5)}.25,"y":410.5,"hp":100,"st":0},`;
    return s.slice(0, n - 2) + ']}';
  },
  /** Shot reports: numbers that hardly repeat, which compress least. */
  shots: (n, rnd, head = '') => {
    let s = '{' + head + '"k":"shots","v":[';
    while (s.length < n) s += `[${(rnd() * 9999) | 0},${(rnd() * 800).toFixed(2)},${(rnd() * 3) | 0}],`;
    return s.slice(0, n - 2) + ']}';
  },
};

/** A watcher's record as a page answers a catch-up: counts and a base64 replay, `length` bytes in all. */
function record(w, length, rnd, repeats) {
  const size = length - JSON.stringify({ k: 'record', w, n: [12, 40], z: '' }).length;
  let z = '';
  if (repeats) {
    // A replay of a quiet stretch: the same few ticks, base64 of bytes that repeat.
    const tick = Buffer.from([0, 0, 0, 12, 1, 0, 0, 3, 0, 0, 0, 0]).toString('base64');
    while (z.length < size) z += rnd() < 0.05 ? BASE64[(rnd() * 64) | 0] : tick;
  } else {
    while (z.length < size) z += BASE64[(rnd() * 64) | 0];
  }
  return JSON.stringify({ k: 'record', w, n: [12, 40], z: z.slice(0, size) });
}

const RESUME = '{"k":"resume","seat":0,"got":[12,40]}';
const BACK = '{"k":"back","seat":0}';

/** What the server logged about connections it closed, for a failure's message. */
const closes = (srv) => (srv.log().match(/live close: .*/g) ?? []).slice(0, 4).join('; ') || 'nothing closed';

/** Sizes from just before the k-th edge of a 1536-byte room to well past it, every `every` bytes. */
function edgeSizes(k, every = 1) {
  const sizes = [];
  for (let n = k * STEP - BEFORE; n <= k * STEP + PAST; n += every) sizes.push(n);
  return sizes;
}

/** Reads what `c` hears until a text `wanted` says is the one; returns it. */
async function heard(c, wanted) {
  for (;;) {
    const text = await c.next();
    if (wanted(text)) return text;
  }
}

/** A player with a token in `room` (four seats), past its answer. */
async function seat(base, room, tok) {
  const c = client(`${base}/live?room=${room}`, DEFLATE);
  await c.opened;
  c.ws.send(JSON.stringify({ k: 'join', room, seat: tok, seats: 4 }));
  assert.equal(JSON.parse(await c.next()).k, 'joined');
  return c;
}

/** A watcher in `room`, past its answer. */
async function watcher(base, room) {
  const c = client(`${base}/live?room=${room}`, DEFLATE);
  await c.opened;
  c.watch(room);
  assert.equal(JSON.parse(await c.next()).k, 'watching');
  return c;
}

// The stream's texts start with their seat and number, in letters so that a text of the cycle
// shape stays as small an alphabet as it is alone: "a" or "b", then the number in base 8 as a-h.
// The relay hands each on stamped with the seat that sent it.
const tag = (s, i) => 'ab'[s] + [...i.toString(8).padStart(4, '0')].map((d) => 'abcdefgh'[d]).join('');
const untag = (text) => {
  const m = /^\{([ab])([a-h]{4})/.exec(unstamped(text).text);
  return m && ['ab'.indexOf(m[1]), parseInt([...m[2]].map((c) => 'abcdefgh'.indexOf(c)).join(''), 8)];
};

/**
 * Every text a client hears, sorted as it arrives: texts of the stream checked against what
 * their seat sent, in order; everything else kept.
 */
function tally(c, sent) {
  const t = { heard: sent.map(() => 0), others: [], wrong: null };
  c.ws.on('message', (data) => {
    const text = data.toString();
    c.queue.length = 0; // this listener keeps what is needed; the harness's queue would only grow
    const id = untag(text);
    if (!id) return t.others.push(text);
    const [s, i] = id;
    const same = text === stamped(sent[s][i], s);
    if (!t.wrong && (i !== t.heard[s] || !same))
      t.wrong = `text ${i} of seat ${s} (${text.length} bytes) came as number ${t.heard[s]}${same ? '' : ', changed'}`;
    t.heard[s] = i + 1;
  });
  return t;
}

describe('permessage-deflate on /live', () => {
  for (const [name, shape] of Object.entries(shapes))
    test(`${name}: texts that inflate to just past a multiple of 1536 bytes arrive whole, and so does each text after them`, async () => {
      const srv = await startServer(OPEN);
      try {
        const rnd = seeded(7);
        const [a, b] = await pair(`ws://127.0.0.1:${srv.port}`, 'EDGE', DEFLATE);
        assert.match(a.extensions, /^permessage-deflate/);
        // One at a time, as a page sends them: each text reaches the server alone.
        for (const n of [1, 2, 3, 4].flatMap((k) => edgeSizes(k))) {
          const text = shape(n, rnd);
          assert.equal(text.length, n);
          a.send(text);
          const got = await b.next();
          assert.ok(
            got === stamped(text, 0),
            `the text of ${n} bytes came as ${got.slice(0, 60)}; server: ${closes(srv)}`,
          );
        }
        a.send(RESUME);
        assert.equal(await b.next(), stamped(RESUME, 0), `the last text; server: ${closes(srv)}`);
        assert.equal((await srv.metrics()).inflate_failures_total, 0);
        assert.doesNotMatch(srv.log(), /inflate/);
        a.close();
        b.close();
      } finally {
        await srv.stop();
      }
    });

  test('after each reload, what the page sends at once inflates whole: its resume, missed texts, records of tens of KiB', async () => {
    const srv = await startServer(OPEN);
    try {
      const base = `ws://127.0.0.1:${srv.port}`;
      const rnd = seeded(11);
      const tok = token();
      let a = await seat(base, 'BACK', tok);
      const b = await seat(base, 'BACK', token());
      const w = await watcher(base, 'BACK');
      w.send('{"k":"catchup"}');
      const { w: id } = JSON.parse(await heard(a, (t) => t.startsWith('{"k":"catchup"')));
      let records = 0;
      for (const k of [2, 3, 4, 5]) {
        // A reload: the socket ends without a word, the page comes back with its token.
        a.ws.terminate();
        a = await seat(base, 'BACK', tok);
        await until(
          () => [b, w].every((c) => c.queue.includes(BACK)),
          10000,
          () => 'no "back" heard',
        );
        b.queue.length = w.queue.length = 0;
        // The page asks to resume, sends again what the others missed (texts that meet the
        // edges of the server's rooms), and answers the watcher with records; every text
        // after one that left the inflater broken would fail.
        const texts = [RESUME];
        for (const n of edgeSizes(k, 2)) {
          texts.push(shapes.cycle(n, rnd));
          if (n % 32 === 0) texts.push(record(id, 20000 + ((rnd() * 40000) | 0), rnd, records++ % 2 === 0));
        }
        texts.push(RESUME);
        for (const text of texts) {
          a.send(text);
          const hearers = text.startsWith('{"k":"record"') ? [w] : [b, w];
          for (const c of hearers) {
            const got = await c.next();
            assert.ok(
              got === stamped(text, 0),
              `after reload ${k - 1}, the text of ${text.length} bytes came as ${got.slice(0, 60)}; server: ${closes(srv)}`,
            );
          }
        }
      }
      assert.ok(records >= 16, `${records} records`);
      assert.equal((await srv.metrics()).inflate_failures_total, 0);
      assert.doesNotMatch(srv.log(), /inflate/);
      [a, b, w].forEach((c) => c.close());
    } finally {
      await srv.stop();
    }
  });

  test('a played stream: 3,000 texts of 50 B to 60 KiB among four seats and three watchers, through a reload and a resume', async () => {
    const srv = await startServer(OPEN);
    try {
      const base = `ws://127.0.0.1:${srv.port}`;
      const rnd = seeded(23);
      const tokens = [token(), token(), token(), token()];
      // Seats 0 and 1 send; sizes mostly small, some of several KiB, a few of tens of KiB.
      const sent = [[], []];
      const order = [];
      for (let i = 0; i < 3000; i++) {
        const s = i % 3 === 2 ? 1 : 0;
        const r = rnd();
        const size =
          r < 0.7 ? 50 + ((rnd() * 3000) | 0) : r < 0.95 ? 3000 + ((rnd() * 13000) | 0) : 16000 + ((rnd() * 45440) | 0);
        const shape = Object.values(shapes)[(rnd() * 3) | 0];
        order.push([s, sent[s].length]);
        sent[s].push(shape(size, rnd, tag(s, sent[s].length)));
      }
      const players = [];
      for (const tok of tokens) players.push(await seat(base, 'PLAY', tok));
      const watchers = [];
      for (let i = 0; i < 3; i++) watchers.push(await watcher(base, 'PLAY'));
      watchers[0].send('{"k":"catchup"}');
      const { w: id } = JSON.parse(await heard(players[0], (t) => t.startsWith('{"k":"catchup"')));
      // Every other seat and every watcher hears seats 0 and 1. Seat 0's connection after its
      // reload is not tallied: it missed what was sent meanwhile.
      const tallies = new Map([...players.slice(1), ...watchers].map((c) => [c, tally(c, sent)]));
      const hearing = (s) => [...tallies].filter(([c]) => c !== players[s]).map(([, t]) => t);
      const caughtUp = (upTo) => {
        const want = [0, 0];
        for (const [s] of order.slice(0, upTo)) want[s]++;
        return [0, 1].every((s) => hearing(s).every((t) => t.heard[s] >= want[s] || t.wrong));
      };
      // A connection the server closed, besides seat 0's own at its reload, ends the wait.
      let reloaded = false;
      const cut = () => (srv.log().match(/live close: /g) ?? []).length > (reloaded ? 1 : 0);
      const check = () => {
        for (const t of tallies.values()) assert.equal(t.wrong, null, `${t.wrong}; server: ${closes(srv)}`);
        assert.ok(!cut(), `a connection was closed; server: ${closes(srv)}`);
      };
      let sender = players[0];
      for (let i = 0; i < order.length; i++) {
        const [s, n] = order[i];
        (s === 0 ? sender : players[1]).send(sent[s][n]);
        // Played, not flooded: the next hundred texts wait until everyone has the last ones.
        if (i % 100 === 99) {
          await until(
            () => caughtUp(i + 1) || cut(),
            30000,
            () => `text ${i} not heard; server: ${closes(srv)}`,
          );
          check();
        }
        if (i === 1499) {
          // Seat 0 reloads, takes its seat back with its token and asks to resume; the page
          // then answers the watcher's catch-up with a record.
          reloaded = true;
          sender.ws.terminate();
          sender = await seat(base, 'PLAY', tokens[0]);
          await until(
            () => [...tallies.values()].every((t) => t.others.includes(BACK)),
            10000,
            () => 'no "back" heard',
          );
          const resume = '{"k":"resume","seat":0,"got":[1000,500,0,0]}';
          const rec = record(id, 40000, rnd, true);
          sender.send(resume);
          sender.send(rec);
          await until(
            () =>
              tallies.get(watchers[0]).others.includes(stamped(rec, 0)) &&
              [...tallies.values()].every((t) => t.others.includes(stamped(resume, 0))),
            10000,
            () => `the resume or the record not heard; server: ${closes(srv)}`,
          );
        }
      }
      await until(
        () => caughtUp(order.length) || cut(),
        30000,
        () => `not all heard; server: ${closes(srv)}`,
      );
      check();
      const m = await srv.metrics();
      assert.equal(m.inflate_failures_total, 0);
      assert.ok(m.messages_in_total >= 3000, `${m.messages_in_total} messages in`);
      assert.doesNotMatch(srv.log(), /inflate/);
      [sender, ...players.slice(1), ...watchers].forEach((c) => c.close());
    } finally {
      await srv.stop();
    }
  });

  test('a text that does not inflate closes that connection only, and is counted', async () => {
    const srv = await startServer();
    try {
      const base = `ws://127.0.0.1:${srv.port}`;
      const [a, b] = await pair(base, 'BADZ', DEFLATE);
      const [c, d] = await pair(base, 'GOOD', DEFLATE);
      assert.match(a.extensions, /^permessage-deflate/);
      // A compressed text (RSV1 set) whose stored block gives its length as 5 and the
      // complement of that length as 0: no inflater can read it.
      const payload = Buffer.from([0x00, 0x05, 0x00, 0x00, 0x00, 0x41]);
      const mask = Buffer.from([1, 2, 3, 4]);
      a.ws._socket.write(
        Buffer.concat([Buffer.from([0xc1, 0x80 | payload.length]), mask, payload.map((x, i) => x ^ mask[i % 4])]),
      );
      await a.closed;
      assert.equal(await b.next(), '{"k":"left","seat":0}');
      c.send('{"k":"note","t":"still here"}');
      assert.equal(await d.next(), '{"sender":0,"k":"note","t":"still here"}');
      assert.equal((await srv.metrics()).inflate_failures_total, 1);
      assert.match(srv.log(), /live close: inflate: invalid stored block length/);
      [b, c, d].forEach((x) => x.close());
    } finally {
      await srv.stop();
    }
  });

  test('connections that sent large texts hold no large read buffer while they wait', async () => {
    const count = 60;
    const srv = await startServer([...OPEN, '--max-per-address', '1000']);
    try {
      const base = `ws://127.0.0.1:${srv.port}`;
      const clients = [];
      for (let i = 0; i < count; i++) {
        const c = client(`${base}/live`, DEFLATE);
        await c.opened;
        clients.push(c);
      }
      const before = srv.rssKiB();
      const { messages_in_total: had } = await srv.metrics();
      // 768 KiB each, a few hundred bytes on the wire: kept by every connection they would
      // come to 45 MiB; given back, each text takes memory the one before gave back.
      for (const c of clients) c.send('x'.repeat(768 * 1024));
      await until(async () => (await srv.metrics()).messages_in_total === had + count, 30000);
      const grown = srv.rssKiB() - before;
      assert.ok(grown < 16 * 1024, `${grown} KiB more for ${count} connections waiting`);
      clients.forEach((c) => c.close());
    } finally {
      await srv.stop();
    }
  });
});
