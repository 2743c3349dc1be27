// The server keeps answering everyone while single clients or the machine around it misbehave:
// long downloads to slow readers, readers that stop, a descriptor limit below the connection
// limit, a log pipe nobody reads. Every attack is short and on loopback.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { connect } from 'node:net';
import { truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startServer, makeSite, sleep, until } from './harness.mjs';

const BIG = 24 << 20;

/** A page folder with a big file in it (sparse: costs no disk). */
function bigSite() {
  const site = makeSite();
  writeFileSync(join(site.dir, 'assets/big.bin'), '');
  truncateSync(join(site.dir, 'assets/big.bin'), BIG);
  return site;
}

/**
 * A raw keep-alive HTTP connection: request() sends a GET and resolves with the body length once
 * the whole answer is in; `pace` (bytes a second) reads it slowly, `stall` stops reading once the
 * head is in. `status` resolves with the answer's status code when its head arrives.
 */
function rawClient(port, { localAddress } = {}) {
  const sock = connect({ port, host: '127.0.0.1', localAddress });
  const connected = new Promise((ok, fail) => {
    sock.once('connect', ok);
    sock.once('error', fail);
  });
  connected.catch(() => {});
  const closed = new Promise((ok) => sock.once('close', ok));
  sock.on('error', () => {});
  let buf = Buffer.alloc(0), want = null, got = 0, done = null, stallAfterHead = false, onStatus;
  const status = new Promise((ok) => (onStatus = ok));
  sock.on('data', (d) => {
    if (want === null) {
      buf = Buffer.concat([buf, d]);
      const end = buf.indexOf('\r\n\r\n');
      if (end < 0) return;
      const head = buf.subarray(0, end).toString();
      want = Number(/content-length: (\d+)/i.exec(head)?.[1] ?? 0);
      got = buf.length - end - 4;
      onStatus(Number(/^HTTP\/1\.1 (\d+)/.exec(head)?.[1] ?? 0));
      if (stallAfterHead) return sock.pause();
    } else got += d.length;
    if (got >= want && done) {
      const finish = done;
      done = null;
      want = null;
      buf = Buffer.alloc(0);
      finish(got);
    }
  });
  return {
    sock,
    connected,
    closed,
    status,
    request(path, { pace, stall } = {}) {
      stallAfterHead = Boolean(stall);
      if (pace) {
        // Read a piece, then wait as long as it takes at that pace.
        sock.on('data', (d) => {
          sock.pause();
          setTimeout(() => sock.resume(), (d.length / pace) * 1000);
        });
      }
      sock.write(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`);
      return new Promise((ok) => (done = ok));
    },
  };
}

async function health(port, ms = 2000) {
  const res = await fetch(`http://127.0.0.1:${port}/healthz`, { signal: AbortSignal.timeout(ms) });
  return res.status;
}

const cases = [
  {
    name: 'a long download to a slow reader finishes; the keep-alive wait does not shorten it',
    flags: ['--http-idle', '1', '--write-timeout', '2'],
    async run(srv) {
      const c = rawClient(srv.port);
      await c.connected;
      assert.equal(await c.request('/index.html'), 2638);
      await sleep(700);  // most of the keep-alive wait used up
      const t0 = Date.now();
      assert.equal(await c.request('/assets/big.bin', { pace: 8 << 20 }), BIG);
      const took = Date.now() - t0;
      assert.ok(took > 1500, `the download took ${took} ms, more than the keep-alive wait`);
      c.sock.destroy();
    },
  },
  {
    name: 'a download whose reader stops reading is dropped after --write-timeout',
    flags: ['--write-timeout', '1'],
    refusal: 'stalled',
    async run(srv) {
      const c = rawClient(srv.port);
      await c.connected;
      c.request('/assets/big.bin', { stall: true });
      const stalled = async () => (await srv.metrics())['refusals_total{reason="stalled"}'] === 1;
      await until(stalled, 10000, () => 'the stalled download to be dropped');
      assert.equal(await health(srv.port), 200);
      c.sock.destroy();
    },
  },
  {
    name: 'out of descriptors, accept backs off: errors counted, CPU idle, clients served again after',
    files: 64,
    async run(srv) {
      // The limit's line goes to standard error, which may arrive after the listening line.
      await until(() => /descriptor limit 64 leaves room for \d+ connections/.test(srv.log()), 5000, srv.log);
      const fits = Number(/leaves room for (\d+)/.exec(srv.log())[1]);
      // Downloads that are never read hold a socket and a file each. Each is held before the next
      // starts, so the table fills the same way on any machine: 24 holders use 48 descriptors,
      // leaving fewer than 16 beside the server's own, and fewer connections than the limit allows.
      const holders = [];
      for (let i = 0; i < 24; i++) {
        const h = rawClient(srv.port);
        holders.push(h);
        await h.connected;
        h.request('/assets/big.bin', { stall: true });
        assert.equal(await h.status, 200, `holder ${i} got its file`);
      }
      // Then clients knock, one after another: those that find a descriptor are kept (still under
      // the connection limit), the rest make accept fail.
      const out0 = Date.now();
      const knocking = [];
      const errors = async () => (await srv.metrics().catch(() => ({}))).accept_errors_total > 0;
      for (let i = 0; i < 30 && knocking.length + holders.length < fits; i++) {
        const k = rawClient(srv.port);
        knocking.push(k);
        await k.connected;
      }
      // /metrics itself needs a descriptor, so the count is read once clients go again (below);
      // here the server is left out of descriptors for a while and its CPU is measured.
      await sleep(300);
      const cpu0 = srv.cpuSeconds(), t0 = Date.now();
      await sleep(1500);
      const share = (srv.cpuSeconds() - cpu0) / ((Date.now() - t0) / 1000);
      assert.ok(share < 0.2, `the server used ${(share * 100).toFixed(0)} % of a core while out of descriptors`);
      for (const c of [...holders, ...knocking]) c.sock.destroy();
      await until(async () => (await health(srv.port).catch(() => 0)) === 200, 10000);
      assert.ok(await errors(), 'accept failed while out of descriptors');
      const m = await srv.metrics();
      // Backing off from 50 ms to 200 ms, the server fails at most about 20 times a second out of
      // descriptors (however long a busy machine keeps it there); a server that spins fails
      // thousands of times a second.
      const bound = 20 + (20 * (Date.now() - out0)) / 1000;
      assert.ok(m.accept_errors_total < bound, `accept errors: ${m.accept_errors_total} in ${Date.now() - out0} ms`);
    },
  },
  {
    name: 'a log pipe nobody reads never stops the server; refusals are summed, not logged one by one',
    flags: ['--max-per-address', '3', '--log-interval', '1'],
    async run(srv) {
      srv.proc.stdout.pause();
      // 127.0.0.2 uses up its connections; the test's own requests come from 127.0.0.1.
      const keep = Array.from({ length: 3 }, () => rawClient(srv.port, { localAddress: '127.0.0.2' }));
      await Promise.all(keep.map((k) => k.connected));
      await sleep(100);
      for (let round = 0; round < 40; round++) {
        const refused = Array.from({ length: 100 }, () => rawClient(srv.port, { localAddress: '127.0.0.2' }));
        const answered = await Promise.race([Promise.all(refused.map((c) => c.closed)), sleep(3000).then(() => false)]);
        refused.forEach((c) => c.sock.destroy());
        if (!answered) break;  // a stuck server: /healthz below tells
      }
      assert.equal(await health(srv.port), 200);
      const m = await srv.metrics();
      assert.equal(m['refusals_total{reason="per_address"}'], 4000);
      srv.proc.stdout.resume();
      await until(() => /refused \d+: per_address/.test(srv.log()), 5000, () => srv.log().slice(-500));
      assert.ok(!/per_address/.test(srv.log().replace(/refused \d+: per_address/g, '')), 'one line per interval');
      keep.forEach((k) => k.sock.destroy());
    },
  },
];

describe('the server holds', () => {
  for (const c of cases) {
    test(c.name, async () => {
      const site = bigSite();
      const srv = await startServer(['--static', site.dir, ...(c.flags ?? [])], { files: c.files });
      try {
        await c.run(srv);
        assert.equal(await health(srv.port), 200);
        if (c.refusal) assert.equal((await srv.metrics())[`refusals_total{reason="${c.refusal}"}`], 1, srv.log());
      } finally {
        await srv.stop();
        site.remove();
      }
    });
  }
});
