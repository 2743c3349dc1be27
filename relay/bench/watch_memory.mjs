// The server's memory for rooms of two players and many watchers: every watcher holds a
// connection with its own compressor, and every player's text goes to all of them as one
// shared buffer. Run by bench.mjs with the recorded match's texts; on its own
// (`node relay/bench/watch_memory.mjs [rooms] [watchers]`) with made-up texts of the same kind.
import { randomBytes } from 'node:crypto';
import { pathToFileURL } from 'node:url';
import { startServer, client, sleep } from '../tests/harness.mjs';

const token = () => randomBytes(16).toString('hex');

/** Connects (with the client options given), then waits for the answer to `first`. */
export async function member(base, room, first, options) {
  const c = client(`${base}/live?room=${room}`, options);
  await c.opened;
  c.send(JSON.stringify(first));
  await c.next(30000);
  return c;
}

export const NOTICES = new Set(['joined', 'watching', 'peer', 'watchers', 'away', 'back', 'left', 'full']);

/** Waits for n of the players' texts, passing over the server's notices of the joins. */
async function played(c, n) {
  for (let got = 0; got < n; ) {
    const t = await c.next(30000);
    let kind;
    try {
      kind = JSON.parse(t).k;
    } catch {}
    if (!NOTICES.has(kind)) got++;
  }
}

/**
 * RSS of korvalle-server before and after `rooms` rooms with 2 players and `watchers` watchers
 * each, once every member has received `texts.length` texts from each player (so every
 * connection's compressor is in use). Returns the figures; prints nothing.
 */
export async function watcherMemory({ rooms, watchers, texts, flags = [] }) {
  const srv = await startServer(['--quiet', '--max-per-address', '1000000', '--max-joins', '1000000',
    '--max-connections', '1000000', '--max-watchers', String(watchers), '--max-rate', '100000', ...flags]);
  const all = [];
  try {
    const base = `ws://127.0.0.1:${srv.port}`;
    await sleep(200);
    const before = srv.rssKiB();
    const room = [];
    for (let r = 0; r < rooms; r++) {
      const code = `W${r}`;
      const players = [await member(base, code, { k: 'join', room: code, seat: token() }),
        await member(base, code, { k: 'join', room: code, seat: token() })];
      const viewers = [];
      for (let w = 0; w < watchers; w++) viewers.push(await member(base, code, { k: 'watch', room: code }));
      room.push({ players, viewers });
      all.push(...players, ...viewers);
    }
    for (const { players } of room) for (const t of texts) players.forEach((p) => p.send(t));
    const each = 2 * texts.length;
    for (const { players, viewers } of room) {
      for (const v of viewers) await played(v, each);
      for (const p of players) await played(p, texts.length);
    }
    const after = srv.rssKiB();
    const connections = rooms * (2 + watchers);
    return { rooms, watchers, connections, beforeKiB: before, afterKiB: after,
      perRoomKiB: (after - before) / rooms, perConnectionKiB: (after - before) / connections };
  } finally {
    for (const c of all) c.ws.terminate();
    await srv.stop();
  }
}

export function describe(r) {
  return `${r.rooms} rooms of 2 players and ${r.watchers} watchers (${r.connections} connections): RSS ` +
    `${(r.beforeKiB / 1024).toFixed(1)} MiB -> ${(r.afterKiB / 1024).toFixed(1)} MiB, ` +
    `${r.perRoomKiB.toFixed(0)} KiB per room, ${r.perConnectionKiB.toFixed(1)} KiB per connection`;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const rooms = Number(process.argv[2] ?? 30), watchers = Number(process.argv[3] ?? 32);
  const texts = Array.from({ length: 5 }, (_, i) =>
    JSON.stringify({ k: 'turn', t: i, ch: Array.from({ length: 12 }, (_, u) => [u + 1, 700.25 + u * 90 + i, 410.5 + u, 0, 1]) }));
  for (const [label, flags] of [['deflate on (default)', []], ['deflate off', ['--deflate', 'off']]])
    console.log(`${label}: ${describe(await watcherMemory({ rooms, watchers, texts, flags }))}`);
}
