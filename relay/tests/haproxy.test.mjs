// Three korvalle-server processes behind HAProxy, which sends both members of a room to the
// same server by hashing the room code in the address (balance url_param room, consistent), and
// tells each server every client's own address (PROXY protocol v2). The clients connect from
// addresses of their own: all of 127.0.0.0/8 is loopback, so HAProxy sees 127.1.0.1, 127.1.0.2, ...
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { ROOT, startServer, client, sleep, stamped } from './harness.mjs';

/** A player's text (pages send JSON objects only), and as the relay hands it on from `seat`. */
const say = (t) => JSON.stringify({ k: 'note', t });
const from = (seat, t) => stamped(say(t), seat);

const ROOMS = 60;
const LETTERS = 'ABCDEFGHJKLMNPQRSTUVWXYZ';

function freePort() {
  return new Promise((resolve) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

/**
 * The shipped configuration with this run's ports, and the servers' health checked every
 * 500 ms, so that a stopped server is noticed soon.
 */
function haproxyConfig(port, servers) {
  let text = readFileSync(join(ROOT, 'relay/deploy/haproxy.cfg'), 'utf8');
  text = text.replace(/^  bind 127\.0\.0\.1:\d+$/m, `  bind 127.0.0.1:${port}`);
  const shipped = text.match(/^  server .*$/gm);
  assert.equal(shipped.length, servers.length, 'one server line for each server started');
  let i = 0;
  text = text.replace(
    /^(  server \S+ 127\.0\.0\.1:)\d+(.*)$/gm,
    (_, head, rest) => `${head}${servers[i++]}${rest} inter 500ms`,
  );
  return text;
}

/** The servers as the configuration expects them: told that the proxy (127.0.0.1) names the clients. */
const RELAY_FLAGS = ['--proxy-from', '127.0.0.1'];

/** A loopback address of the client numbered k, one of its own (127.1.0.1, 127.1.0.2, ...). */
const clientAddress = (k) => `127.1.${Math.floor(k / 200)}.${(k % 200) + 1}`;

async function startHaproxy(servers) {
  const dir = mkdtempSync(join(tmpdir(), 'relay-haproxy-'));
  const port = await freePort();
  writeFileSync(join(dir, 'haproxy.cfg'), haproxyConfig(port, servers));
  const proc = spawn('haproxy', ['-db', '-f', join(dir, 'haproxy.cfg')], { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  proc.stdout.on('data', (d) => (log += d));
  proc.stderr.on('data', (d) => (log += d));
  const exited = new Promise((r) => proc.on('exit', r));
  for (const end = Date.now() + 30000; Date.now() < end;) {
    const up = await fetch(`http://127.0.0.1:${port}/healthz`).then(
      (r) => r.ok,
      () => false,
    );
    if (up) break;
    if (proc.exitCode !== null) throw new Error('haproxy did not start: ' + log);
    await sleep(50);
  }
  return {
    port,
    async stop() {
      if (proc.exitCode === null) proc.kill('SIGTERM');
      await exited;
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/**
 * A player through the proxy with its seat token, once a server answers for the room: while
 * the proxy still counts a stopped server in, a connection may fail and is tried again.
 */
async function rejoin(base, room, seat, localAddress) {
  const end = Date.now() + 30000;
  for (;;) {
    const c = client(`${base}?room=${room}`, { localAddress });
    const answer = await c.opened
      .then(() => {
        c.join(room, seat);
        return Promise.race([c.next(), c.closed.then(() => null)]);
      })
      .catch(() => null);
    if (answer) return { c, answer };
    c.ws.terminate();
    if (Date.now() > end) throw new Error(`${room}: no server took the room again within 30 s`);
    // As the page does at first: every try counts against the proxy's openings a minute.
    await sleep(500);
  }
}

const code = (i) => [0, 1, 2, 3].map((k) => LETTERS[(i * 7 + k * 5 + Math.floor(i / 24) * k) % 24]).join('') + i;

test('rooms spread over three servers behind HAProxy; stopping one ends only its rooms, whose players join again on another', async (t) => {
  const servers = [await startServer(RELAY_FLAGS), await startServer(RELAY_FLAGS), await startServer(RELAY_FLAGS)];
  const proxy = await startHaproxy(servers.map((s) => s.port));
  const pairs = [];
  const again = [];
  try {
    const base = `ws://127.0.0.1:${proxy.port}/live`;
    for (let i = 0; i < ROOMS; i++) {
      const room = code(i);
      const a = client(`${base}?room=${room}`, { localAddress: clientAddress(2 * i) });
      const b = client(`${base}?room=${room}`, { localAddress: clientAddress(2 * i + 1) });
      a.from = clientAddress(2 * i);
      b.from = clientAddress(2 * i + 1);
      await Promise.all([a.opened, b.opened]);
      a.seat = randomBytes(16).toString('hex');
      b.seat = randomBytes(16).toString('hex');
      a.join(room, a.seat);
      assert.equal(await a.next(), '{"k":"joined","n":1,"w":0,"seat":0,"seats":2,"here":[0],"grace":120}', room);
      b.join(room, b.seat);
      assert.equal(
        await b.next(),
        '{"k":"joined","n":2,"w":0,"seat":1,"seats":2,"here":[0,1],"grace":120}',
        `${room}: both members reached the same server`,
      );
      assert.equal(await a.next(), '{"k":"peer","seat":1}');
      pairs.push({ room, a, b });
    }
    for (const { room, a, b } of pairs) {
      a.send(say(`hello from ${room}`));
      b.send(say(`hi back to ${room}`));
    }
    for (const { room, a, b } of pairs) {
      assert.equal(await b.next(), from(0, `hello from ${room}`));
      assert.equal(await a.next(), from(1, `hi back to ${room}`));
    }

    // Which server holds which room, from the servers' own logs.
    const holder = new Map();
    servers.forEach((s, i) => {
      for (const m of s.log().matchAll(/ join (\S+)$/gm)) holder.set(m[1], i);
    });
    const perServer = [0, 1, 2].map((i) => pairs.filter((p) => holder.get(p.room) === i).length);
    assert.equal(
      perServer.reduce((x, y) => x + y),
      ROOMS,
    );
    assert.ok(
      perServer.every((n) => n > 0),
      `rooms per server: ${perServer}`,
    );

    // One server goes away: its rooms close, the others carry on untouched.
    await servers[1].stop();
    const gone = pairs.filter((p) => holder.get(p.room) === 1);
    const kept = pairs.filter((p) => holder.get(p.room) !== 1);
    await Promise.all(gone.flatMap((p) => [p.a.closed, p.b.closed]));
    // Each kept player's first text since then is the other's marker: nothing else came between.
    for (const p of kept) {
      assert.equal(p.a.ws.readyState, 1, p.room);
      assert.equal(p.b.ws.readyState, 1, p.room);
      p.a.send(say(`still ${p.room}`));
      p.b.send(say(`also ${p.room}`));
    }
    for (const p of kept) {
      assert.equal(await p.b.next(), from(0, `still ${p.room}`), `${p.room}: heard nothing else`);
      assert.equal(await p.a.next(), from(1, `also ${p.room}`), `${p.room}: heard nothing else`);
    }

    // The stopped server's rooms: both players join again with their tokens, the proxy sends
    // them to the server that now answers for the code, which starts the room afresh.
    for (const p of gone) {
      const a = await rejoin(base, p.room, p.a.seat, p.a.from);
      again.push(a.c);
      assert.equal(a.answer, '{"k":"joined","n":1,"w":0,"seat":0,"seats":2,"here":[0],"grace":120}', p.room);
      const b = await rejoin(base, p.room, p.b.seat, p.b.from);
      again.push(b.c);
      assert.equal(
        b.answer,
        '{"k":"joined","n":2,"w":0,"seat":1,"seats":2,"here":[0,1],"grace":120}',
        `${p.room}: both players reached the same server again`,
      );
      assert.equal(await a.c.next(), '{"k":"peer","seat":1}');
      a.c.send(say(`again ${p.room}`));
      assert.equal(await b.c.next(), from(0, `again ${p.room}`));
      b.c.send(say(`back to ${p.room}`));
      assert.equal(await a.c.next(), from(1, `back to ${p.room}`));
    }
    const rejoined = [0, 2].map((i) => [...servers[i].log().matchAll(/ join (\S+)$/gm)].map((m) => m[1]));
    for (const p of gone) {
      const on = rejoined.filter((rooms) => rooms.includes(p.room)).length;
      assert.equal(on, 1, `${p.room} lives on one of the servers still running`);
    }
    t.diagnostic(
      `rooms per server ${perServer.join(', ')}; ${gone.length} rooms ended with their server and went on elsewhere`,
    );
  } finally {
    for (const p of pairs) {
      p.a.ws.terminate();
      p.b.ws.terminate();
    }
    for (const c of again) c.ws.terminate();
    await proxy.stop();
    for (const s of servers) await s.stop();
  }
});

/**
 * Opens /live?room=ROOM from `localAddress` and joins: "joined" when a seat is taken, else how it
 * was refused: { status } when the proxy answered the upgrade with an HTTP error, { code, reason }
 * when a server closed the WebSocket.
 */
async function tryJoin(base, room, localAddress) {
  const c = client(`${base}?room=${room}`, { localAddress });
  try {
    const failed = await c.opened.then(
      () => null,
      (e) => e,
    );
    if (failed) return { status: Number(/Unexpected server response: (\d+)/.exec(failed.message)?.[1] ?? 0) };
    c.join(room);
    const answer = await new Promise((resolve) => {
      c.ws.once('message', (data) => resolve(data.toString()));
      c.closed.then(resolve);
    });
    return /^\{"k":"joined"/.test(answer) ? 'joined' : answer;
  } finally {
    c.ws.terminate();
  }
}

test('through HAProxy, 60 players from addresses of their own all join while one address flooding joins is refused', async (t) => {
  const servers = [await startServer(RELAY_FLAGS), await startServer(RELAY_FLAGS), await startServer(RELAY_FLAGS)];
  const proxy = await startHaproxy(servers.map((s) => s.port));
  const players = [];
  try {
    const base = `ws://127.0.0.1:${proxy.port}/live`;
    const FLOOD = 60;
    const attacker = '127.2.0.1';
    // One address joins room after room (guessing codes), one join after another.
    const flood = (async () => {
      const answers = [];
      const start = Date.now();
      for (let i = 0; i < FLOOD; i++) answers.push(await tryJoin(base, `GUESS${i}`, attacker));
      return { answers, ms: Date.now() - start };
    })();
    // Meanwhile 60 players, two to a room, all at once, each from its own address.
    const started = Date.now();
    const joins = Array.from({ length: 60 }, async (_, k) => {
      const room = `PLAY${Math.floor(k / 2)}`;
      const c = client(`${base}?room=${room}`, { localAddress: clientAddress(k) });
      players.push(c);
      await c.opened;
      c.join(room);
      return { k, room, answer: await c.next() };
    });
    const answers = await Promise.all(joins);
    const took = Date.now() - started;
    for (const { k, answer } of answers)
      assert.match(answer, /^\{"k":"joined"/, `player ${k} from ${clientAddress(k)}`);

    const { answers: attempts, ms } = await flood;
    const joined = attempts.filter((a) => a === 'joined').length;
    const refused = attempts.filter((a) => a !== 'joined');
    // The proxy lets through 40 openings of /live a minute from one address; each server may
    // also refuse that address's joins past 20 a minute. Nothing else may refuse it. HAProxy
    // reckons the rate over a sliding minute from two fixed ones, so a flood that spans the
    // turn of its minute may get a share more, at most the part of 40 its own span makes up.
    const most = 40 + Math.ceil((40 * ms) / 60000);
    assert.ok(joined <= most, `the flooding address joined ${joined} times in ${ms} ms`);
    assert.ok(refused.length >= FLOOD - most, `${refused.length} refused`);
    for (const r of refused)
      assert.ok(r.status === 429 || (r.code === 1013 && r.reason === 'joins'), JSON.stringify(r));

    // The servers saw each player's own address, never the proxy's.
    const logs = servers.map((s) => s.log()).join('');
    for (const { k, room } of answers) {
      const line = new RegExp(`^#\\d+ ${clientAddress(k).replaceAll('.', '\\.')} join ${room}$`, 'm');
      assert.match(logs, line, `player ${k}`);
    }
    assert.doesNotMatch(logs, /^#\d+ 127\.0\.0\.1 /m);
    t.diagnostic(
      `60 players joined in ${took} ms; the flooding address joined ${joined} times and was refused ${refused.length} times ` +
        `(${refused.filter((r) => r.status === 429).length} by the proxy)`,
    );
  } finally {
    for (const c of players) c.ws.terminate();
    await proxy.stop();
    for (const s of servers) await s.stop();
  }
});
