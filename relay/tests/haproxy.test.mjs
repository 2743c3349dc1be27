// Three korvalle-server processes behind HAProxy, which sends both members of a room to the
// same server by hashing the room code in the address (balance url_param room, consistent).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { ROOT, startServer, client, sleep } from './harness.mjs';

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

/** The documented configuration with this run's ports and a per-client limit for many clients. */
function haproxyConfig(port, servers, perClient) {
  let text = readFileSync(join(ROOT, 'relay/deploy/haproxy.cfg'), 'utf8');
  text = text.replace(/^  bind 127\.0\.0\.1:\d+$/m, `  bind 127.0.0.1:${port}`);
  text = text.replace(/sc0_conn_cur gt \d+/, `sc0_conn_cur gt ${perClient}`);
  text = text.replace(/^  server .*$\n/gm, '');
  return text + servers.map((p, i) => `  server relay${i + 1} 127.0.0.1:${p} check inter 500ms\n`).join('');
}

async function startHaproxy(servers) {
  const dir = mkdtempSync(join(tmpdir(), 'relay-haproxy-'));
  const port = await freePort();
  writeFileSync(join(dir, 'haproxy.cfg'), haproxyConfig(port, servers, 4 * ROOMS));
  const proc = spawn('haproxy', ['-db', '-f', join(dir, 'haproxy.cfg')], { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  proc.stdout.on('data', (d) => (log += d));
  proc.stderr.on('data', (d) => (log += d));
  const exited = new Promise((r) => proc.on('exit', r));
  for (const end = Date.now() + 30000; Date.now() < end; ) {
    const up = await fetch(`http://127.0.0.1:${port}/healthz`).then((r) => r.ok, () => false);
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
async function rejoin(base, room, seat) {
  const end = Date.now() + 30000;
  for (;;) {
    const c = client(`${base}?room=${room}`);
    const answer = await c.opened.then(() => {
      c.join(room, seat);
      return Promise.race([c.next(), c.closed.then(() => null)]);
    }).catch(() => null);
    if (answer) return { c, answer };
    c.ws.terminate();
    if (Date.now() > end) throw new Error(`${room}: no server took the room again within 30 s`);
    await sleep(100);
  }
}

const code = (i) => [0, 1, 2, 3].map((k) => LETTERS[(i * 7 + k * 5 + Math.floor(i / 24) * k) % 24]).join('') + i;

test('rooms spread over three servers behind HAProxy; stopping one ends only its rooms, whose players join again on another', async (t) => {
  const flags = ['--max-per-address', '100000', '--max-joins', '100000'];  // every client comes from the proxy
  const servers = [await startServer(flags), await startServer(flags), await startServer(flags)];
  const proxy = await startHaproxy(servers.map((s) => s.port));
  const pairs = [];
  const again = [];
  try {
    const base = `ws://127.0.0.1:${proxy.port}/live`;
    for (let i = 0; i < ROOMS; i++) {
      const room = code(i);
      const a = client(`${base}?room=${room}`);
      const b = client(`${base}?room=${room}`);
      await Promise.all([a.opened, b.opened]);
      a.seat = randomBytes(16).toString('hex');
      b.seat = randomBytes(16).toString('hex');
      a.join(room, a.seat);
      assert.equal(await a.next(), '{"k":"joined","n":1,"w":0,"seat":0,"seats":2,"grace":120}', room);
      b.join(room, b.seat);
      assert.equal(await b.next(), '{"k":"joined","n":2,"w":0,"seat":1,"seats":2,"grace":120}', `${room}: both members reached the same server`);
      assert.equal(await a.next(), '{"k":"peer","seat":1}');
      pairs.push({ room, a, b });
    }
    for (const { room, a, b } of pairs) {
      a.send(`hello from ${room}`);
      b.send(`hi back to ${room}`);
    }
    for (const { room, a, b } of pairs) {
      assert.equal(await b.next(), `hello from ${room}`);
      assert.equal(await a.next(), `hi back to ${room}`);
    }

    // Which server holds which room, from the servers' own logs.
    const holder = new Map();
    servers.forEach((s, i) => {
      for (const m of s.log().matchAll(/ join (\S+)$/gm)) holder.set(m[1], i);
    });
    const perServer = [0, 1, 2].map((i) => pairs.filter((p) => holder.get(p.room) === i).length);
    assert.equal(perServer.reduce((x, y) => x + y), ROOMS);
    assert.ok(perServer.every((n) => n > 0), `rooms per server: ${perServer}`);

    // One server goes away: its rooms close, the others carry on untouched.
    await servers[1].stop();
    const gone = pairs.filter((p) => holder.get(p.room) === 1);
    const kept = pairs.filter((p) => holder.get(p.room) !== 1);
    await Promise.all(gone.flatMap((p) => [p.a.closed, p.b.closed]));
    // Each kept player's first text since then is the other's marker: nothing else came between.
    for (const p of kept) {
      assert.equal(p.a.ws.readyState, 1, p.room);
      assert.equal(p.b.ws.readyState, 1, p.room);
      p.a.send(`still ${p.room}`);
      p.b.send(`also ${p.room}`);
    }
    for (const p of kept) {
      assert.equal(await p.b.next(), `still ${p.room}`, `${p.room}: heard nothing else`);
      assert.equal(await p.a.next(), `also ${p.room}`, `${p.room}: heard nothing else`);
    }

    // The stopped server's rooms: both players join again with their tokens, the proxy sends
    // them to the server that now answers for the code, which starts the room afresh.
    for (const p of gone) {
      const a = await rejoin(base, p.room, p.a.seat);
      again.push(a.c);
      assert.equal(a.answer, '{"k":"joined","n":1,"w":0,"seat":0,"seats":2,"grace":120}', p.room);
      const b = await rejoin(base, p.room, p.b.seat);
      again.push(b.c);
      assert.equal(b.answer, '{"k":"joined","n":2,"w":0,"seat":1,"seats":2,"grace":120}', `${p.room}: both players reached the same server again`);
      assert.equal(await a.c.next(), '{"k":"peer","seat":1}');
      a.c.send(`again ${p.room}`);
      assert.equal(await b.c.next(), `again ${p.room}`);
      b.c.send(`back to ${p.room}`);
      assert.equal(await a.c.next(), `back to ${p.room}`);
    }
    const rejoined = [0, 2].map((i) => [...servers[i].log().matchAll(/ join (\S+)$/gm)].map((m) => m[1]));
    for (const p of gone) {
      const on = rejoined.filter((rooms) => rooms.includes(p.room)).length;
      assert.equal(on, 1, `${p.room} lives on one of the servers still running`);
    }
    t.diagnostic(`rooms per server ${perServer.join(', ')}; ${gone.length} rooms ended with their server and went on elsewhere`);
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
