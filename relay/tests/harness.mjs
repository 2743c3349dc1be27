// Starts korvalle-server processes on free loopback ports and talks to them with `ws`
// clients. Every server a test starts is stopped by the test.
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';

export const ROOT = resolve(fileURLToPath(import.meta.url), '../../..');
// KORVALLE_SERVER picks another build, such as the sanitized one.
export const SERVER = process.env.KORVALLE_SERVER ?? join(ROOT, 'build/relay/korvalle-server');

/** A small page folder: index, a hashed script, the manifest. */
export function makeSite() {
  const dir = mkdtempSync(join(tmpdir(), 'relay-site-'));
  mkdirSync(join(dir, 'static'));
  mkdirSync(join(dir, 'assets'));
  writeFileSync(join(dir, 'index.html'), '<!doctype html><title>Korvalle</title>' + '<p>seabed</p>'.repeat(200));
  writeFileSync(join(dir, 'static/index-AbC123.js'), 'console.log("hi");\n'.repeat(300));
  writeFileSync(join(dir, 'assets/manifest.json'), JSON.stringify({ bg_reef: { file: 'bg_reef.webp', v: 1 } }));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

/** Starts a server with the given flags; resolves once it listens. */
export async function startServer(flags = [], { env = {}, files } = {}) {
  const site = flags.includes('--static') ? null : makeSite();
  const args = ['--port', '0', ...(site ? ['--static', site.dir] : []), ...flags];
  // `files`: the server runs under that descriptor limit (soft and hard), as `ulimit -n` sets it.
  const [program, argv] = files
    ? ['sh', ['-c', `ulimit -n ${files} && exec "$0" "$@"`, SERVER, ...args]]
    : [SERVER, args];
  const proc = spawn(program, argv, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  proc.stderr.on('data', (d) => (log += d));
  const port = await new Promise((res, rej) => {
    const timer = setTimeout(() => rej(new Error(`server did not start: ${log}`)), 30000);
    proc.stdout.on('data', (d) => {
      log += d;
      const m = /listening on https?:\/\/[^ ]*:(\d+)\//.exec(log);
      if (m) {
        clearTimeout(timer);
        res(Number(m[1]));
      }
    });
    proc.on('exit', (code) => {
      clearTimeout(timer);
      rej(new Error(`server exited with ${code}: ${log}`));
    });
  });
  const exited = new Promise((res) => proc.on('exit', (code, signal) => res({ code, signal })));
  return {
    port,
    proc,
    log: () => log,
    site,
    async metrics(scheme = 'http') {
      const text = await (await fetch(`${scheme}://127.0.0.1:${port}/metrics`)).text();
      const values = {};
      for (const line of text.split('\n')) {
        const m = /^korvalle_(\S+) (\d+)$/.exec(line);
        if (m) values[m[1]] = Number(m[2]);
      }
      return values;
    },
    /** CPU seconds the server has used so far. */
    cpuSeconds() {
      const fields = readFileSync(`/proc/${proc.pid}/stat`, 'utf8').split(') ')[1].split(' ');
      return (Number(fields[11]) + Number(fields[12])) / 100; // utime and stime, in clock ticks
    },
    rssKiB() {
      const status = readFileSync(`/proc/${proc.pid}/status`, 'utf8');
      return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
    },
    /** Stops the server; a server that crashed, or ends with a sanitizer report, fails the test. */
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM');
      const { code, signal } = await exited;
      site?.remove();
      if (code !== 0) throw new Error(`server ended with ${code ?? signal}: ${log.slice(-4000)}`);
    },
  };
}

import { readFileSync } from 'node:fs';

/** A WebSocket client that queues what it receives. */
export function client(url, options = {}) {
  const ws = new WebSocket(url, { perMessageDeflate: true, ...options });
  const queue = [];
  const waiters = [];
  ws.on('message', (data, isBinary) => {
    const text = isBinary ? data : data.toString();
    const w = waiters.shift();
    if (w) w.resolve(text);
    else queue.push(text);
  });
  const opened = new Promise((res, rej) => {
    ws.once('open', res);
    ws.once('error', rej);
  });
  opened.catch(() => {});
  const closed = new Promise((res) => ws.once('close', (code, reason) => res({ code, reason: reason.toString() })));
  ws.on('error', () => {});
  const negotiated = {};
  ws.on('upgrade', (res) => (negotiated.extensions = res.headers['sec-websocket-extensions']));
  return {
    ws,
    /** The server's Sec-WebSocket-Extensions answer. */
    get extensions() {
      return negotiated.extensions;
    },
    opened,
    closed,
    queue,
    send: (text) => ws.send(text),
    /** Takes a player seat; with `seat` (a token) the seat can be reclaimed; `seats` (2 to 4)
     * is the room's seat count when this join opens the seats. */
    join: (room, seat, seats) =>
      ws.send(
        JSON.stringify({ k: 'join', room, ...(seat ? { seat } : {}), ...(seats !== undefined ? { seats } : {}) }),
      ),
    watch: (room) => ws.send(JSON.stringify({ k: 'watch', room })),
    /** The next received text, or an error after ms (generous: only a fault waits that long). */
    next(ms = 10000) {
      if (queue.length) return Promise.resolve(queue.shift());
      return new Promise((resolve, reject) => {
        const w = { resolve: (t) => (clearTimeout(timer), resolve(t)) };
        const timer = setTimeout(() => {
          waiters.splice(waiters.indexOf(w), 1);
          reject(new Error('no message within ' + ms + ' ms'));
        }, ms);
        waiters.push(w);
      });
    },
    /** Resolves true if nothing arrives within ms. */
    async silent(ms = 300) {
      await new Promise((r) => setTimeout(r, ms));
      return queue.length === 0;
    },
    close: () => ws.close(),
  };
}

/** Two clients in one room, both past their "joined"/"peer" messages. */
export async function pair(base, room, options) {
  const a = client(`${base}/live?room=${room}`, options);
  await a.opened;
  a.join(room);
  await a.next();
  const b = client(`${base}/live?room=${room}`, options);
  await b.opened;
  b.join(room);
  await b.next();
  await a.next(); // "peer"
  return [a, b];
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Waits until check() (which may be async) is true; fails after ms with what() as the message. */
export async function until(check, ms = 5000, what = () => 'condition') {
  const end = Date.now() + ms;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error(`not within ${ms} ms: ${what()}`);
    await sleep(20);
  }
}

/**
 * A player's text as the relay hands it on from seat `sender`: {"sender":SEAT, in front of the
 * text's own members (as the page's relayLink.ts `stamped` writes it).
 */
export function stamped(text, sender) {
  const rest = text.replace(/^[ \t\r\n]*\{[ \t\r\n]*/, '');
  return `{"sender":${sender}` + (rest.startsWith('}') ? '' : ',') + rest;
}

/** A text from the relay as a page reads it: the seat its stamp names (undefined: the relay's own) and the text without it. */
export function unstamped(text) {
  const m = /^\{"sender":([0-9]),?/.exec(text);
  return m ? { text: '{' + text.slice(m[0].length), sender: Number(m[1]) } : { text, sender: undefined };
}
