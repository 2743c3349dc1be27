// Figures of korvalle-server under the attacks it must hold against, on loopback: resident
// memory with members that never read, CPU under deflate bombs and ping floods, CPU while
// accept() runs out of descriptors. Prints figures only; KORVALLE_SERVER picks the binary
// (an older build to compare). Usage: node relay/bench/attacks.mjs [scenario ...]
import { connect } from 'node:net';
import { truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startServer, makeSite, client, pair, sleep, SERVER } from '../tests/harness.mjs';

const only = process.argv.slice(2);
// Limits this attack is not about, lifted (ATTACK_OLD=1 for a build that has no such flags).
const LIFTED = process.env.ATTACK_OLD ? [] : ['--max-inflate-rate', '1000000000000', '--max-joins', '1000'];

async function cpuShare(srv, ms) {
  const c0 = srv.cpuSeconds(),
    t0 = Date.now();
  await sleep(ms);
  return (srv.cpuSeconds() - c0) / ((Date.now() - t0) / 1000);
}
const pct = (x) => `${(x * 100).toFixed(0)} %`;
const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`;

const scenarios = {
  // 12 rooms whose guests never read while their hosts send just less than gets a guest dropped
  // (found with a room of its own first) and then a small text a second; resident memory after
  // 5 s and after 40 s (past the 30 s write timeout).
  async stalled() {
    const srv = await startServer(['--quiet', '--max-rate', '100000', '--deflate', 'off', ...LIFTED]);
    try {
      const base = `ws://127.0.0.1:${srv.port}`;
      const text = `{"p":"${'p'.repeat((128 << 10) - 8)}"}`; // an object: the relay drops anything else
      const flood = async (a, limit) => {
        let sent = 0;
        for (; sent < limit && !a.queue.length; sent += text.length) {
          a.send(text);
          while (a.ws.bufferedAmount > 1 << 20) await sleep(5);
        }
        return sent;
      };
      const [ca, cb] = await pair(base, 'CALI', { perMessageDeflate: false });
      cb.ws._socket.pause();
      const limit = (await flood(ca, 64 << 20)) - (2 << 20);
      ca.ws.terminate();
      cb.ws.terminate();
      await sleep(500);
      const start = srv.rssKiB();
      const pairs = [];
      for (let i = 0; i < 12; i++) pairs.push(await pair(base, `ST${i}`, { perMessageDeflate: false }));
      for (const [, b] of pairs) b.ws._socket.pause();
      await Promise.all(pairs.map(([a]) => flood(a, limit)));
      console.log(`  each host sends ${(limit / (1 << 20)).toFixed(1)} MiB`);
      const keep = setInterval(() => pairs.forEach(([a]) => a.ws.readyState === 1 && a.send('{"k":"note"}')), 1000);
      await sleep(5000);
      const at5 = srv.rssKiB();
      await sleep(35000);
      const at40 = srv.rssKiB();
      clearInterval(keep);
      const left = pairs.filter(([a]) => a.queue.includes('{"k":"left","seat":1}')).length;
      console.log(
        `stalled readers (12 rooms, 8 MiB each): resident ${mib(start)} at start, ${mib(at5)} after 5 s, ` +
          `${mib(at40)} after 40 s; ${left} of 12 hosts told "left"`,
      );
      pairs.flat().forEach((c) => c.ws.terminate());
    } finally {
      await srv.stop();
    }
  },

  // 1 MiB texts that deflate to about 1 KiB, 190 a second for 5 s, reconnecting when cut off.
  async deflate() {
    const srv = await startServer(['--quiet']);
    try {
      const base = `ws://127.0.0.1:${srv.port}`;
      const bomb = 'x'.repeat(1 << 20);
      let c = null,
        sent = 0,
        connections = 0;
      const end = Date.now() + 5000;
      const share = cpuShare(srv, 5000);
      while (Date.now() < end) {
        if (!c || c.ws.readyState !== 1) {
          c?.ws.terminate();
          c = client(`${base}/live`);
          connections++;
          await c.opened.catch(() => {});
          continue;
        }
        c.send(bomb);
        sent++;
        await sleep(1000 / 190);
      }
      console.log(
        `deflate bombs: server CPU ${pct(await share)} of a core; ${sent} bombs sent on ${connections} connections`,
      );
      c?.ws.terminate();
    } finally {
      await srv.stop();
    }
  },

  // Ping frames as fast as one socket takes them for 5 s, reconnecting when cut off.
  async pings() {
    const srv = await startServer(['--quiet']);
    try {
      const base = `ws://127.0.0.1:${srv.port}`;
      const frame = Buffer.from([0x89, 0x81, 1, 2, 3, 4, 0x70 ^ 1]);
      const burst = Buffer.concat(Array.from({ length: 400 }, () => frame));
      let c = null,
        sent = 0,
        connections = 0;
      const end = Date.now() + 5000;
      const share = cpuShare(srv, 5000);
      while (Date.now() < end) {
        if (!c || c.ws.readyState !== 1) {
          c?.ws.terminate();
          c = client(`${base}/live`);
          connections++;
          await c.opened.catch(() => {});
          continue;
        }
        c.ws._socket.write(burst);
        sent += 400;
        await sleep(10);
      }
      console.log(
        `ping flood: server CPU ${pct(await share)} of a core; ${sent} pings sent on ${connections} connections`,
      );
      c?.ws.terminate();
    } finally {
      await srv.stop();
    }
  },

  // Under `ulimit -n 64`: 36 downloads never read (a socket and a file each), then 30 more clients.
  async descriptors() {
    const site = makeSite();
    writeFileSync(join(site.dir, 'assets/big.bin'), '');
    truncateSync(join(site.dir, 'assets/big.bin'), 24 << 20);
    const srv = await startServer(['--quiet', '--static', site.dir], { files: 64 });
    const socks = [];
    try {
      for (let i = 0; i < 36; i++) {
        const s = connect(srv.port, '127.0.0.1');
        s.on('error', () => {});
        await new Promise((ok) => s.once('connect', ok));
        s.pause();
        s.write('GET /assets/big.bin HTTP/1.1\r\nHost: x\r\n\r\n');
        socks.push(s);
      }
      await sleep(300);
      for (let i = 0; i < 30; i++) {
        const s = connect(srv.port, '127.0.0.1');
        s.on('error', () => {});
        socks.push(s);
      }
      await sleep(300);
      console.log(`out of descriptors: server CPU ${pct(await cpuShare(srv, 2000))} of a core over 2 s`);
    } finally {
      socks.forEach((s) => s.destroy());
      await srv.stop().catch(() => {});
      site.remove();
    }
  },
};

console.log(`korvalle-server under attack: ${SERVER}`);
for (const [name, run] of Object.entries(scenarios)) if (!only.length || only.includes(name)) await run();
