// The relay's figures (make bench-relay). Prints, never fails on a number:
//  1. bytes per second on the wire for a recorded 6-against-6 match, raw and with
//     permessage-deflate at several compressor settings;
//  2. the server's memory per connection with deflate state, 2,000 connections, and per room
//     of 2 players and 32 watchers (BENCH_WATCH_ROOMS rooms, 30);
//  3. 1,000 rooms on loopback, both members streaming recorded texts at 30 a second:
//     latency, CPU and memory of korvalle-server and of a minimal Node relay on `ws`.
// The load runs climb to the target in steps, so a machine too small or too busy for the
// whole load still shows where it stops keeping up.
// Environment: BENCH_ROOMS (steps without deflate, "100,250,500,1000"), BENCH_DEFLATE_ROOMS
// (steps with deflate, "50,100,250"), BENCH_SECONDS (10), BENCH_LOAD_THREADS (load generator
// threads, 2), KORVALLE_ENGINE_NODE (engine module folder for recording the match).
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateRawSync } from 'node:zlib';
import { ROOT, startServer, client, pair, sleep } from '../tests/harness.mjs';
import { watcherMemory, describe as describeWatchers } from './watch_memory.mjs';
import { deflatedSizes } from './deflate_model.mjs';
import { RECORDING, recordedMatch } from './recording.mjs';

const BUILD = join(ROOT, 'build/relay');
const LOAD = join(BUILD, 'relay_load');
const steps = (v) => v.split(',').map(Number).filter((n) => n > 0);
const ROOMS = steps(process.env.BENCH_ROOMS ?? '100,250,500,1000');
const DEFLATE_ROOMS = steps(process.env.BENCH_DEFLATE_ROOMS ?? '50,100,250');
const SECONDS = Number(process.env.BENCH_SECONDS ?? 10);
const LOAD_THREADS = process.env.BENCH_LOAD_THREADS ?? '2';
const WATCH_ROOMS = Number(process.env.BENCH_WATCH_ROOMS ?? 30);
const WATCHERS = 32;
const WATCH_TEXTS = 5;
const HZ = 100;  // clock ticks per second in /proc/PID/stat (USER_HZ)

const recording = recordedMatch();
const texts = recording.messages.map(([, t]) => t);
const matchSeconds = recording.ticks / 60;
const rawBytes = texts.reduce((n, t) => n + Buffer.byteLength(t), 0);
const kibs = (bytes) => (bytes / 1024 / matchSeconds).toFixed(1);

/** User and system CPU seconds of a process so far. */
const cpuTimes = (pid) => {
  const f = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return [Number(f[11]) / HZ, Number(f[12]) / HZ];
};
const status = (pid, key) => Number(new RegExp(`${key}:\\s+(\\d+)`).exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

// ---- 1. Bytes on the wire ------------------------------------------------------------------
console.log(`recorded match: ${texts.length} texts over ${matchSeconds.toFixed(0)} s, ${kibs(rawBytes)} KiB/s of text`);
{
  const oneByOne = texts.reduce((n, t) => n + deflateRawSync(t, { windowBits: 15 }).length, 0);
  const stream = (await deflatedSizes(texts, { windowBits: 15 })).reduce((a, b) => a + b, 0);
  console.log(`reference, zlib in Node: each text alone ${kibs(oneByOne)} KiB/s, one stream with sync flushes ${kibs(stream)} KiB/s`);
}

async function wire(flags) {
  const srv = await startServer(['--quiet', '--max-rate', '1000000', '--max-inflate-rate', '1000000000000', ...flags]);
  try {
    const [a, b] = await pair(`ws://127.0.0.1:${srv.port}`, 'WIRE');
    const read0 = b.ws._socket.bytesRead, written0 = a.ws._socket.bytesWritten;
    // In steps of 100 texts, so no queue grows: the relay drops a reader that falls far behind.
    let got = 0;
    for (let i = 0; i < texts.length; i++) {
      a.send(texts[i]);
      if (i % 100 === 99) for (; got <= i - 50; got++) await b.next(10000);
    }
    for (; got < texts.length; got++) await b.next(10000);
    const down = b.ws._socket.bytesRead - read0, up = a.ws._socket.bytesWritten - written0;
    a.close();
    b.close();
    return { down, up, extensions: b.extensions ?? 'none' };
  } finally {
    await srv.stop();
  }
}

console.log('\nwire bytes per second of match, relay to receiver (the server compresses) | sender to relay (Node ws client, window as negotiated):');
for (const [label, flags] of [
  ['no permessage-deflate', ['--deflate', 'off']],
  ['window 9, memlevel 1, level 6', ['--deflate-window', '9', '--deflate-memlevel', '1']],
  ['window 10, memlevel 2, level 6', ['--deflate-window', '10', '--deflate-memlevel', '2']],
  ['window 12, memlevel 4, level 6 (default)', []],
  ['window 12, memlevel 4, level 1', ['--deflate-level', '1']],
  ['window 15, memlevel 8, level 6', ['--deflate-window', '15', '--deflate-memlevel', '8']],
]) {
  const r = await wire(flags);
  console.log(`  ${label.padEnd(42)} ${kibs(r.down).padStart(6)} KiB/s | ${kibs(r.up).padStart(6)} KiB/s   [${r.extensions}]`);
}

// ---- 2. Memory per connection --------------------------------------------------------------
function runLoad(port, args) {
  const p = spawn(LOAD, ['--port', String(port), '--recording', RECORDING, ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  p.stdout.on('data', (d) => (out += d));
  const done = new Promise((r) => p.on('exit', r));
  return { p, done, output: () => out };
}

console.log('\nserver memory with 1,000 rooms (2,000 connections, deflate negotiated, 5 texts each way sent):');
for (const [label, flags] of [
  ['window 12, memlevel 4 (default)', []],
  ['window 15, memlevel 8', ['--deflate-window', '15', '--deflate-memlevel', '8']],
  ['no permessage-deflate', ['--deflate', 'off']],
]) {
  const srv = await startServer(['--quiet', '--max-per-address', '100000', '--max-joins', '1000000', ...flags]);
  try {
    await sleep(200);
    const before = status(srv.proc.pid, 'VmRSS');
    const load = runLoad(srv.port, ['--rooms', '1000', '--hold', '5']);
    while (!load.output().includes('ready') && load.p.exitCode === null) await sleep(50);
    await sleep(300);
    const after = status(srv.proc.pid, 'VmRSS');
    load.p.stdin.end();
    await load.done;
    console.log(`  ${label.padEnd(34)} RSS ${(before / 1024).toFixed(1)} MiB idle -> ${(after / 1024).toFixed(1)} MiB, ` +
      `${((after - before) / 2000).toFixed(1)} KiB per connection (${load.output().trim()})`);
  } finally {
    await srv.stop();
  }
}

// ---- 2b. Memory per room with watchers ------------------------------------------------------
console.log(`\nserver memory per room with ${WATCHERS} watchers, each member past ${WATCH_TEXTS} recorded texts from each player:`);
for (const [label, flags] of [['deflate window 12, memlevel 4 (default)', []], ['no permessage-deflate', ['--deflate', 'off']]]) {
  const r = await watcherMemory({ rooms: WATCH_ROOMS, watchers: WATCHERS, texts: texts.slice(0, WATCH_TEXTS), flags });
  console.log(`  ${label.padEnd(40)} ${describeWatchers(r)}`);
}

// ---- 3. Load -------------------------------------------------------------------------------
async function startNodeRelay(deflate) {
  const p = spawn('node', [join(ROOT, 'relay/bench/node_relay.mjs'), '0', '--deflate', deflate ? 'on' : 'off'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let out = '';
  const port = await new Promise((res, rej) => {
    p.stdout.on('data', (d) => {
      out += d;
      const m = /listening on :(\d+)/.exec(out);
      if (m) res(Number(m[1]));
    });
    p.on('exit', () => rej(new Error('node relay exited: ' + out)));
  });
  const exited = new Promise((r) => p.on('exit', r));
  return { port, proc: p, stop: async () => (p.kill('SIGTERM'), await exited) };
}

async function loadRun(name, server, rooms, deflate) {
  const pid = server.proc.pid;
  const [u0, s0] = cpuTimes(pid);
  const t0 = Date.now();
  let peak = 0;
  const sampler = setInterval(() => (peak = Math.max(peak, status(pid, 'VmRSS'))), 250);
  const load = runLoad(server.port, ['--rooms', String(rooms), '--rate', '30', '--seconds', String(SECONDS),
    '--deflate', deflate ? 'on' : 'off', '--threads', LOAD_THREADS]);
  await load.done;
  clearInterval(sampler);
  const [u1, s1] = cpuTimes(pid);
  const user = u1 - u0, sys = s1 - s0, cpu = user + sys;
  const wall = (Date.now() - t0) / 1000;
  const r = JSON.parse(load.output().trim().split('\n').pop());
  const offered = rooms * 2 * 30 * SECONDS;
  const perCpu = r.received / cpu;
  console.log(`  ${name.padEnd(16)} ${String(rooms).padStart(5)} rooms: sent ${r.sent} of ${offered} offered, forwarded ${r.received} ` +
    `(errors ${r.errors}); latency p50 ${r.p50_ms.toFixed(2)} ms, p99 ${r.p99_ms.toFixed(2)} ms, max ${r.max_ms.toFixed(1)} ms; ` +
    `server CPU ${user.toFixed(2)} s user + ${sys.toFixed(2)} s system in ${wall.toFixed(1)} s, ` +
    `peak RSS ${(peak / 1024).toFixed(0)} MiB; ${Math.round(perCpu)} messages per CPU-second (${(1e6 / perCpu).toFixed(1)} us each)`);
  return perCpu;
}

for (const [deflate, ladder] of [[false, ROOMS], [true, DEFLATE_ROOMS]]) {
  console.log(`\nload: both members of every room sending recorded texts at 30 a second for ${SECONDS} s, ` +
    `permessage-deflate ${deflate ? 'on' : 'off'}, load generator on ${LOAD_THREADS} threads (latency after the first second):`);
  for (const rooms of ladder) {
    const ours = await startServer(['--quiet', '--max-per-address', '100000', '--max-rooms', '100000', '--max-joins', '1000000',
      ...(deflate ? [] : ['--deflate', 'off'])]);
    let a, b;
    try {
      a = await loadRun('korvalle-server', ours, rooms, deflate);
    } finally {
      await ours.stop();
    }
    const node = await startNodeRelay(deflate);
    try {
      b = await loadRun('node ws relay', node, rooms, deflate);
    } finally {
      await node.stop();
    }
    console.log(`  messages per CPU-second at ${rooms} rooms: korvalle-server / node = ${(a / b).toFixed(1)} x`);
  }
}
