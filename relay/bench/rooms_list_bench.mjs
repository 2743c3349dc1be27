// The cost of the list of open rooms (make bench-relay): 1,000 open rooms, each with its host's
// listing, then the time korvalle-server takes to answer GET /rooms (the first page and the
// last), one request at a time over a kept-alive connection. Prints, never fails on a number.
// With BENCH_REDIS=1 the same through a redis-server of its own (--redis; the list then comes
// from Redis).
// Environment: BENCH_OPEN_ROOMS (1000), BENCH_LIST_REQUESTS (500).
import { startServer, client, until } from '../tests/harness.mjs';

const ROOMS = Number(process.env.BENCH_OPEN_ROOMS ?? 1000);
const REQUESTS = Number(process.env.BENCH_LIST_REQUESTS ?? 500);

/** Opens `rooms` listed rooms on the server at `port`, three per loopback address. */
export async function openRooms(port, rooms) {
  const hosts = [];
  for (let i = 0; i < rooms; i++) {
    const from = `127.2.${Math.floor(i / 3 / 250)}.${1 + (Math.floor(i / 3) % 250)}`;
    const c = client(`ws://127.0.0.1:${port}/live?room=L${i}`, { localAddress: from, perMessageDeflate: false });
    await c.opened;
    c.send(JSON.stringify({ k: 'join', room: `L${i}`, open: true }));
    const answer = JSON.parse(await c.next());
    if (!answer.listed) throw new Error(`room ${i} not listed: ${JSON.stringify(answer)}`);
    c.send(JSON.stringify({ k: 'listing', team: `team ${i}`, style: 'classic', turn: 45, phase: 'lobby' }));
    hosts.push(c);
  }
  return hosts;
}

/** Milliseconds per /rooms answer (median and 99th percentile) for the given page. */
export async function timeList(port, page, requests = REQUESTS) {
  const times = [];
  for (let i = 0; i < requests; i++) {
    const t0 = process.hrtime.bigint();
    const res = await fetch(`http://127.0.0.1:${port}/rooms?page=${page}`);
    await res.text();
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  times.sort((a, b) => a - b);
  return { median: times[Math.floor(times.length / 2)], p99: times[Math.floor(times.length * 0.99)] };
}

export async function listBench(label, flags = []) {
  const srv = await startServer(['--quiet', '--max-joins', '1000000', '--max-rooms', String(ROOMS + 100), ...flags]);
  try {
    const hosts = await openRooms(srv.port, ROOMS);
    const pages = Math.ceil(ROOMS / 20);
    await until(
      async () => (await (await fetch(`http://127.0.0.1:${srv.port}/rooms`)).json()).pages === pages,
      60000,
      () => `${ROOMS} rooms listed`,
    );
    const bytes = (await (await fetch(`http://127.0.0.1:${srv.port}/rooms`)).text()).length;
    for (const page of [0, pages - 1]) {
      const { median, p99 } = await timeList(srv.port, page);
      console.log(
        `${label}: GET /rooms?page=${page} with ${ROOMS} open rooms: median ${median.toFixed(3)} ms, ` +
          `99th percentile ${p99.toFixed(3)} ms (${bytes} bytes a page, ${REQUESTS} requests, client time included)`,
      );
    }
    hosts.forEach((h) => h.close());
  } finally {
    await srv.stop();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) await listBench('one server');
