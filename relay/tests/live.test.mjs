// The relay on /live over loopback: what the lobby relies on, and what no client can break.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { connect } from 'node:net';
import { startServer, client, pair, sleep, stamped, until } from './harness.mjs';

// The answers and notices name the seat they are about: the host has seat 0, the guest seat 1;
// the answers list the seats whose player is connected.
const J1 = '{"k":"joined","n":1,"w":0,"seat":0,"seats":2,"here":[0]}';
const J2 = '{"k":"joined","n":2,"w":0,"seat":1,"seats":2,"here":[0,1]}';
const PEER = '{"k":"peer","seat":1}';
const left = (seat) => JSON.stringify({ k: 'left', seat });
const FULL = '{"k":"full"}';
/** A player's text: pages send JSON objects only. */
const say = (t) => JSON.stringify({ k: 'note', t });

async function healthy(srv) {
  const res = await fetch(`http://127.0.0.1:${srv.port}/healthz`);
  assert.equal(res.status, 200);
}

/** Sends a raw WebSocket frame (masked, as a client must) below the `ws` library. */
function rawFrame(c, opcode, payload) {
  const mask = Buffer.from([1, 2, 3, 4]);
  const body = Buffer.from(payload);
  const masked = Buffer.from(body.map((b, i) => b ^ mask[i % 4]));
  c.ws._socket.write(Buffer.concat([Buffer.from([0x80 | opcode, 0x80 | body.length]), mask, masked]));
}

/** A client's masked text frame as bytes. */
function maskedText(text) {
  const mask = Buffer.from([9, 8, 7, 6]);
  const body = Buffer.from(text);
  return Buffer.concat([
    Buffer.from([0x81, 0x80 | body.length]),
    mask,
    Buffer.from(body.map((b, i) => b ^ mask[i % 4])),
  ]);
}

/** A raw socket: its upgrade request (with what follows it) in one write, its answer as text. */
function rawUpgrade(port, after, rest) {
  const sock = connect(port, '127.0.0.1');
  let got = Buffer.alloc(0);
  sock.on('data', (d) => {
    got = Buffer.concat([got, d]);
    if (rest && got.includes('\r\n\r\n')) {
      sock.write(rest);
      rest = null;
    }
  });
  sock.on('error', () => {});
  sock.write(
    Buffer.concat([
      Buffer.from(
        `GET /live?room=PACK HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
          'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n',
      ),
      after,
    ]),
  );
  return { sock, text: () => got.toString('latin1') };
}

/** Sends `total` bytes in texts of `size`, as fast as the socket takes them, until stop() says so. */
async function pump(c, total, size, stop = () => false) {
  const text = `{"p":"${'p'.repeat(size - 8)}"}`;
  for (let sent = 0; sent < total && !stop(); sent += size) {
    c.send(text);
    while (c.ws.bufferedAmount > 4 * size && !stop()) await sleep(2);
  }
}

const cases = [
  {
    name: 'join, joined, peer, full and left in the order the lobby expects',
    async run(base) {
      const a = client(`${base}/live?room=ABCD`);
      await a.opened;
      a.join('ABCD');
      assert.equal(await a.next(), J1);
      const b = client(`${base}/live?room=ABCD`);
      await b.opened;
      b.join('ABCD');
      assert.equal(await b.next(), J2);
      assert.equal(await a.next(), PEER);
      const c = client(`${base}/live?room=ABCD`);
      await c.opened;
      c.join('ABCD');
      assert.equal(await c.next(), FULL);
      c.join('ABCD'); // a second join on the same connection is ignored
      assert.ok(await c.silent(200));
      b.close();
      assert.equal(await a.next(), left(1));
      assert.ok(await c.silent(100), 'the refused client is no member and hears nothing');
      // The free seat takes someone new, and the host hears "peer" again.
      const d = client(`${base}/live?room=ABCD`);
      await d.opened;
      d.join('ABCD');
      assert.equal(await d.next(), J2);
      assert.equal(await a.next(), PEER);
      for (const x of [a, c, d]) x.close();
    },
  },
  {
    name: 'a burst arrives complete, stamped with its seat and in order, both ways at once (joins and texts that are no object inside it are dropped)',
    flags: ['--max-rate', '100000'],
    refusal: 'unreadable',
    count: 12,
    async run(base) {
      const [a, b] = await pair(base, 'BRST');
      const texts = (tag) =>
        Array.from({ length: 1500 }, (_, i) =>
          i % 250 === 0
            ? 'not json at all {' + i
            : i % 100 === 7
              ? `{"k":"join","room":"OTHR","i":${i}}`
              : JSON.stringify({
                  ch: [
                    [i, 1400.5, 300],
                    [i + 1, 12, -4],
                  ],
                  tag,
                  pad: 'ü'.repeat(i % 50),
                }),
        );
      const fromA = texts('a'),
        fromB = texts('b');
      fromA.forEach((t) => a.send(t));
      fromB.forEach((t) => b.send(t));
      const forwarded = (list, seat) =>
        list.filter((t) => t.startsWith('{') && !t.startsWith('{"k":"join"')).map((t) => stamped(t, seat));
      for (const t of forwarded(fromA, 0)) assert.equal(await b.next(), t);
      for (const t of forwarded(fromB, 1)) assert.equal(await a.next(), t);
      assert.ok((await a.silent(100)) && (await b.silent(0)));
      a.close();
      b.close();
    },
  },
  {
    name: 'permessage-deflate with context takeover: a stream of similar texts costs a fraction on the wire',
    async run(base) {
      const [a, b] = await pair(base, 'ZIPS');
      assert.match(a.extensions, /^permessage-deflate/);
      assert.doesNotMatch(a.extensions, /no_context_takeover/);
      const before = b.ws._socket.bytesRead;
      let raw = 0;
      const texts = Array.from({ length: 150 }, (_, i) => {
        // Units standing still while one walks: each text alone compresses little, the
        // stream compresses well only if the compressor remembers the texts before.
        const units = Array.from({ length: 12 }, (_, u) => [u + 1, 700.25 + u * 90, 410.5 + u, 0, 1]);
        units[i % 12][1] += i % 3;
        return JSON.stringify({ ch: units, t: i % 4 });
      });
      for (const t of texts) {
        raw += Buffer.byteLength(t);
        a.send(t);
      }
      for (const t of texts) assert.equal(await b.next(), stamped(t, 0));
      const wire = b.ws._socket.bytesRead - before;
      assert.ok(wire * 8 < raw, `${wire} bytes on the wire for ${raw} bytes of text`);
      a.close();
      b.close();
    },
  },
  {
    name: 'rooms are apart: nobody hears another room',
    async run(base) {
      const rooms = ['RMAA', 'RMBB', 'rmaa'];
      const pairs = [];
      for (const r of rooms) pairs.push(await pair(base, r));
      pairs.forEach(([a, b], i) => {
        a.send(say(`from ${rooms[i]} a`));
        b.send(say(`from ${rooms[i]} b`));
      });
      for (const [i, [a, b]] of pairs.entries()) {
        assert.equal(await b.next(), stamped(say(`from ${rooms[i]} a`), 0));
        assert.equal(await a.next(), stamped(say(`from ${rooms[i]} b`), 1));
      }
      for (const [a, b] of pairs) assert.ok((await a.silent(100)) && (await b.silent(0)));
      pairs.flat().forEach((c) => c.close());
    },
  },
  {
    name: 'ping is taken and never forwarded; a second join is ignored',
    async run(base) {
      const [a, b] = await pair(base, 'PING');
      a.send('{"k":"ping"}');
      a.join('ELSE');
      a.send(say('after'));
      assert.equal(await b.next(), stamped(say('after'), 0));
      assert.ok(await a.silent(200), 'no answer to the ping or the second join');
      a.close();
      b.close();
    },
  },
  {
    name: 'messages before joining go nowhere',
    async run(base) {
      const a = client(`${base}/live?room=EARL`);
      await a.opened;
      a.join('EARL');
      assert.equal(await a.next(), J1);
      const b = client(`${base}/live?room=EARL`);
      await b.opened;
      b.send('{"k":"setup","s":{"seed":1}}');
      b.send('hello?');
      b.join('EARL');
      assert.equal(await b.next(), J2);
      assert.equal(await a.next(), PEER);
      assert.ok(await a.silent(200));
      a.close();
      b.close();
    },
  },
  {
    name: 'an oversize message closes that connection only',
    flags: ['--max-message', '1024'],
    refusal: 'oversize',
    async run(base) {
      const [a, b] = await pair(base, 'BIGM');
      const [c, d] = await pair(base, 'CALM');
      a.send('x'.repeat(2000));
      assert.equal((await a.closed).code, 1009);
      assert.equal(await b.next(), left(0));
      c.send(say('still here'));
      assert.equal(await d.next(), stamped(say('still here'), 0));
      [b, c, d].forEach((x) => x.close());
    },
  },
  {
    name: 'a binary frame closes that connection only',
    refusal: 'binary',
    async run(base) {
      const [a, b] = await pair(base, 'BINA');
      a.ws.send(Buffer.from([1, 2, 3]), { binary: true });
      assert.equal((await a.closed).code, 1003);
      assert.equal(await b.next(), left(0));
      b.close();
    },
  },
  {
    name: 'text that is not UTF-8 is a protocol error',
    refusal: 'malformed',
    async run(base) {
      const [a, b] = await pair(base, 'UTF8');
      a.ws.send(Buffer.from([0x7b, 0xff, 0xfe, 0x7d]), { binary: false });
      assert.equal((await a.closed).code, 1007);
      assert.equal(await b.next(), left(0));
      b.close();
    },
  },
  {
    name: 'a frame with a reserved opcode is a protocol error',
    refusal: 'malformed',
    async run(base) {
      const [a, b] = await pair(base, 'OPCD');
      rawFrame(a, 0x3, 'zz');
      assert.ok([1002, 1006].includes((await a.closed).code));
      assert.equal(await b.next(), left(0));
      b.close();
    },
  },
  {
    name: 'a join without a usable room code is refused',
    refusal: 'bad_room',
    async run(base) {
      for (const room of ['', 'A'.repeat(17), 'AB CD', 12]) {
        const a = client(`${base}/live`);
        await a.opened;
        a.send(JSON.stringify({ k: 'join', room }));
        assert.equal((await a.closed).code, 1008, String(room));
      }
    },
    count: 4,
  },
  {
    name: 'a flood over the rate limit is cut off',
    flags: ['--max-rate', '50'],
    refusal: 'rate',
    async run(base) {
      const [a, b] = await pair(base, 'FLOD');
      const start = Date.now();
      for (let i = 0; i < 200; i++) a.send(`{"m":${i}}`);
      const closed = await a.closed;
      // The bucket holds one second's worth and refills at the rate while the flood arrives.
      const refill = (50 * (Date.now() - start)) / 1000;
      assert.equal(closed.code, 1008);
      assert.equal(closed.reason, 'rate');
      let got = 0;
      for (;;) {
        const t = await b.next();
        if (t === left(0)) break;
        assert.equal(t, stamped(`{"m":${got++}}`, 0));
      }
      assert.ok(got >= 45 && got <= 55 + refill, `forwarded ${got} before the cut (${refill.toFixed(1)} refilled)`);
      b.close();
    },
  },
  {
    name: 'no new room beyond the room limit',
    flags: ['--max-rooms', '2'],
    refusal: 'rooms',
    async run(base) {
      const [a, b] = await pair(base, 'ROM1');
      const c = client(`${base}/live`);
      await c.opened;
      c.join('ROM2');
      assert.equal(await c.next(), J1);
      const d = client(`${base}/live`);
      await d.opened;
      d.join('ROM3');
      assert.equal((await d.closed).code, 1013);
      [a, b, c].forEach((x) => x.close());
    },
  },
  {
    name: 'a reader that never reads is dropped, its room told "left", memory bounded',
    flags: ['--max-rate', '100000', '--send-queue', '262144', '--deflate', 'off'],
    refusal: 'slow_reader',
    async run(base, srv) {
      const [a, b] = await pair(base, 'SLOW', { perMessageDeflate: false });
      b.ws._socket.pause();
      const before = srv.rssKiB();
      const chunks = Array.from({ length: 16 }, () => JSON.stringify({ z: randomBytes(48 * 1024).toString('base64') }));
      let sent = 0;
      while (!a.queue.length && sent < 4000) {
        a.send(chunks[sent++ % chunks.length]);
        if (a.ws.bufferedAmount > 1 << 20) await sleep(2);
        if (sent % 50 === 0) await sleep(1);
      }
      assert.equal(await a.next(30000), left(1));
      const grown = srv.rssKiB() - before;
      assert.ok(grown < 32 * 1024, `server grew by ${grown} KiB after ${sent} messages of 64 KiB`);
      a.close();
      b.ws.terminate();
    },
  },
  {
    name: 'a silent connection is closed after the idle time; a pinging one stays',
    // The idle time is long beside the ping period, so that a busy machine that runs the
    // test's timers late still pings well within it.
    flags: ['--idle', '4'],
    refusal: 'idle',
    async run(base) {
      const [a, b] = await pair(base, 'IDLE');
      const pinger = setInterval(() => b.send('{"k":"ping"}'), 200);
      const t0 = Date.now();
      a.send(say('last words'));
      await a.closed;
      const waited = Date.now() - t0;
      assert.ok(waited >= 3200 && waited < 60000, `closed after ${waited} ms`);
      assert.equal(await b.next(), stamped(say('last words'), 0));
      assert.equal(await b.next(), left(0));
      await sleep(4500); // longer than the idle time: only the pings can have kept it
      assert.equal(b.ws.readyState, 1, 'the pinging member is still connected');
      clearInterval(pinger);
      b.close();
    },
  },
  {
    name: 'connections per address are limited',
    flags: ['--max-per-address', '3'],
    refusal: 'per_address',
    async run(base) {
      const open = [client(`${base}/live`), client(`${base}/live`), client(`${base}/live`)];
      await Promise.all(open.map((c) => c.opened));
      const fourth = client(`${base}/live`);
      await assert.rejects(fourth.opened);
      open[0].close();
      await open[0].closed;
      await sleep(50);
      const again = client(`${base}/live`);
      await again.opened;
      const rest = [...open.slice(1), again];
      rest.forEach((c) => c.close());
      await Promise.all(rest.map((c) => c.closed));
      await sleep(50);
    },
  },
  {
    name: 'a "join" sent in the same packet as the upgrade is answered, also when split mid-frame',
    async run(base, srv) {
      const join = maskedText('{"k":"join","room":"PACK"}');
      const whole = rawUpgrade(srv.port, join);
      await until(
        () => whole.text().includes(J1),
        3000,
        () => `whole frame: ${JSON.stringify(whole.text())}`,
      );
      assert.match(whole.text(), /^HTTP\/1\.1 101 /);
      const split = rawUpgrade(srv.port, join.subarray(0, 5), join.subarray(5));
      await until(
        () => split.text().includes(J2),
        3000,
        () => `split frame: ${JSON.stringify(split.text())}`,
      );
      whole.sock.destroy();
      split.sock.destroy();
    },
  },
  {
    name: 'readers that never read are dropped once all queues hold --max-queued, memory stays bounded',
    flags: [
      '--max-rate',
      '100000',
      '--max-inflate-rate',
      '1000000000000',
      '--send-queue',
      '67108864',
      '--max-queued',
      '8388608',
      '--write-timeout',
      '600',
      '--deflate',
      'off',
    ],
    async run(base, srv) {
      const before = srv.rssKiB();
      const pairs = [];
      for (let i = 0; i < 4; i++) pairs.push(await pair(base, `MEM${i}`, { perMessageDeflate: false }));
      for (const [, b] of pairs) b.ws._socket.pause();
      await Promise.all(pairs.map(([a]) => pump(a, 24 << 20, 256 << 10, () => a.queue.length > 0)));
      await until(async () => (await srv.metrics())['refusals_total{reason="memory"}'] >= 1, 10000);
      const m = await srv.metrics();
      assert.ok(m.queued_bytes <= 8 << 20, `${m.queued_bytes} bytes queued`);
      const grown = srv.rssKiB() - before;
      assert.ok(grown < 32 * 1024, `server grew by ${grown} KiB with four stalled readers of 24 MiB each`);
      for (const [a, b] of pairs) {
        a.ws.terminate();
        b.ws.terminate();
      }
    },
  },
  {
    name: 'a reader whose socket takes nothing for --write-timeout is dropped, its room told "left"',
    flags: [
      '--max-rate',
      '100000',
      '--max-inflate-rate',
      '1000000000000',
      '--send-queue',
      '67108864',
      '--write-timeout',
      '1',
      '--deflate',
      'off',
    ],
    refusal: 'stalled',
    async run(base) {
      const [a, b] = await pair(base, 'STAL', { perMessageDeflate: false });
      b.ws._socket.pause();
      await pump(a, 32 << 20, 256 << 10, () => a.queue.length > 0);
      assert.equal(await a.next(10000), left(1));
      a.close();
      b.ws.terminate();
    },
  },
  {
    name: 'deflated texts that inflate to much more than --max-inflate-rate a second are cut off',
    flags: ['--max-inflate-rate', '4194304'],
    refusal: 'rate',
    async run(base) {
      const a = client(`${base}/live`);
      await a.opened;
      const bomb = 'x'.repeat(1 << 20); // about 1 KiB on the wire
      for (let i = 0; i < 40 && a.ws.readyState === 1; i++) {
        a.send(bomb);
        await sleep(5);
      }
      const closed = await Promise.race([a.closed, sleep(10000).then(() => 'still open after 10 s')]);
      assert.deepEqual(closed, { code: 1008, reason: 'rate' });
    },
  },
  {
    name: 'a flood of pings counts against the message rate',
    flags: ['--max-rate', '50'],
    refusal: 'rate',
    async run(base) {
      const a = client(`${base}/live`);
      await a.opened;
      for (let i = 0; i < 1000; i++) rawFrame(a, 0x9, 'p');
      const closed = await Promise.race([a.closed, sleep(10000).then(() => ({ code: 'still open after 10 s' }))]);
      assert.equal(closed.code, 1008);
      a.ws.terminate();
    },
  },
  {
    name: "a member's text dressed as the server's notice never reaches the other member",
    refusal: 'forged',
    count: 5,
    async run(base) {
      const [a, b] = await pair(base, 'FAKE');
      for (const t of [left(0), PEER, FULL, J2, JSON.stringify({ k: 'left', pad: 'x'.repeat(500) })]) a.send(t);
      a.send('{"k":"note","t":"left flank"}');
      assert.equal(await b.next(), '{"sender":0,"k":"note","t":"left flank"}');
      assert.ok(await b.silent(100));
      a.close();
      assert.equal(await b.next(), left(0), 'the real notice still comes');
      b.close();
    },
  },
  {
    name: "a page of another origin may not open /live (403); the server's own, listed and origin-less may",
    flags: ['--origins', 'https://friend.example'],
    refusal: 'origin',
    async run(base, srv) {
      const foreign = client(`${base}/live`, { origin: 'http://evil.example' });
      await assert.rejects(foreign.opened, /Unexpected server response: 403/);
      for (const origin of [`http://127.0.0.1:${srv.port}`, 'https://friend.example', undefined]) {
        const c = client(`${base}/live`, origin ? { origin } : {});
        await c.opened;
        c.close();
      }
    },
  },
  {
    name: 'joins from one address beyond --max-joins a minute are refused',
    flags: ['--max-joins', '5'],
    refusal: 'joins',
    async run(base) {
      const open = [];
      for (let i = 0; i < 5; i++) {
        const c = client(`${base}/live`);
        await c.opened;
        c.join(`GUES${i}`);
        assert.equal(await c.next(), J1);
        open.push(c);
      }
      const sixth = client(`${base}/live`);
      await sixth.opened;
      sixth.join('GUES9');
      assert.deepEqual(await Promise.race([sixth.closed, sixth.next(5000)]), { code: 1013, reason: 'joins' });
      open.forEach((c) => c.close());
    },
  },
];

describe('relay on /live', () => {
  for (const c of cases) {
    test(c.name, async () => {
      const srv = await startServer(c.flags ?? []);
      try {
        const base = `ws://127.0.0.1:${srv.port}`;
        await c.run(base, srv);
        await healthy(srv);
        if (c.refusal) {
          const m = await srv.metrics();
          assert.equal(m[`refusals_total{reason="${c.refusal}"}`], c.count ?? 1, srv.log());
        }
      } finally {
        await srv.stop();
      }
    });
  }

  test('on SIGTERM members hear "going away" (1001), not "left"', async () => {
    const srv = await startServer();
    const [a, b] = await pair(`ws://127.0.0.1:${srv.port}`, 'BYEE');
    srv.proc.kill('SIGTERM');
    const [ca, cb] = await Promise.all([a.closed, b.closed]);
    assert.equal(ca.code, 1001);
    assert.equal(cb.code, 1001);
    assert.ok(![left(0), left(1)].some((t) => a.queue.includes(t) || b.queue.includes(t)));
    await srv.stop();
  });
});
