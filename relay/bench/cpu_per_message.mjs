// CPU korvalle-server spends per relayed text (make bench-online), read from the server's own
// /proc/PID/stat (user + system time) before and after replaying the recorded 6-against-6
// match in BENCH_CPU_ROOMS rooms at once, for three room shapes: four player seats with 32
// watchers, two seats alone, two seats with 32 watchers. The players send in turn as in a
// match: the turn passes to the next seat after each snapshot ("T"), so the active seat sends
// its turn's streams and the snapshot that closes it. Every client negotiates permessage-deflate;
// the players compress every text, however small, as a browser does (the `ws` client would
// leave texts under 1 KiB alone). A reader is never let fall more than WINDOW texts behind, so
// no queue grows. Prints figures; never fails on a number.
// Environment: BENCH_CPU_ROOMS (rooms per shape, 1), KORVALLE_ENGINE_NODE (for the recording).
import { randomBytes } from 'node:crypto';
import { startServer, until } from '../tests/harness.mjs';
import { member, NOTICES } from './watch_memory.mjs';
import { recordedMatch } from './recording.mjs';

const ROOMS = Number(process.env.BENCH_CPU_ROOMS ?? 1);
const WATCHERS = 32;
const SHAPES = [
  { seats: 4, watchers: WATCHERS },
  { seats: 2, watchers: 0 },
  { seats: 2, watchers: WATCHERS },
];
const WINDOW = 64;
const WARM_UP = 40;  // texts relayed before the measurement, so every compressor is in use
const PLAYER = { perMessageDeflate: { threshold: 0 } };
const token = () => randomBytes(16).toString('hex');
const kindOf = (text) => /^\{"k":"(\w+)"/.exec(text)?.[1];

/** The recorded texts, each with the seat that sends it when `seats` take turns. */
function turns(texts, seats) {
  let seat = 0;
  return texts.map((text) => {
    const sender = seat;
    if (kindOf(text) === 'T') seat = (seat + 1) % seats;
    return [sender, text];
  });
}

/** From here on the member only counts the players' texts it receives (notices pass by). */
function counting(c) {
  c.ws.removeAllListeners('message');
  c.queue.length = 0;
  c.got = 0;
  c.want = 0;
  c.ws.on('message', (data) => {
    if (!(data.length < 200 && NOTICES.has(kindOf(data.toString())))) c.got++;
  });
}

async function openRoom(base, code, { seats, watchers }) {
  const players = [];
  for (let s = 0; s < seats; s++) players.push(await member(base, code, { k: 'join', room: code, seat: token(), seats }, PLAYER));
  const viewers = [];
  for (let w = 0; w < watchers; w++) viewers.push(await member(base, code, { k: 'watch', room: code }));
  return { players, members: [...players, ...viewers] };
}

/** Sends the texts in every room; resolves once every member has received all it should. */
async function play(rooms, sends) {
  const members = rooms.flatMap((r) => r.members);
  const caughtUp = (lag) =>
    until(() => members.every((m) => m.got >= m.want - lag), 120000, () => 'a reader stopped receiving');
  for (let i = 0; i < sends.length; i++) {
    const [seat, text] = sends[i];
    for (const room of rooms) {
      const sender = room.players[seat];
      sender.send(text);
      for (const m of room.members) if (m !== sender) m.want++;
    }
    if (i % 16 === 15) await caughtUp(WINDOW);
  }
  await caughtUp(0);
  return members.reduce((n, m) => n + m.got, 0);
}

async function measure(shape, texts) {
  const srv = await startServer(['--quiet', '--max-per-address', '1000000', '--max-joins', '1000000',
    '--max-connections', '1000000', '--max-rooms', '1000000', '--max-watchers', String(WATCHERS),
    '--max-rate', '1000000', '--max-inflate-rate', '1000000000000']);
  const rooms = [];
  try {
    const base = `ws://127.0.0.1:${srv.port}`;
    for (let r = 0; r < ROOMS; r++) rooms.push(await openRoom(base, `CPU${r}`, shape));
    const extensions = { player: rooms[0].players[0].extensions, watcher: rooms[0].members.at(-1).extensions };
    rooms.forEach((r) => r.members.forEach(counting));
    const sends = turns(texts, shape.seats);
    await play(rooms, sends.slice(0, WARM_UP));
    rooms.forEach((r) => r.members.forEach((m) => (m.got = m.want = 0)));
    const cpu0 = srv.cpuSeconds(), t0 = performance.now();
    const delivered = await play(rooms, sends);
    const cpu = srv.cpuSeconds() - cpu0, wall = (performance.now() - t0) / 1000;
    return { shape, messages: sends.length * ROOMS, delivered, expected: sends.length * ROOMS * (shape.seats - 1 + shape.watchers),
      cpu, wall, extensions };
  } finally {
    for (const r of rooms) for (const m of r.members) m.ws.terminate();
    await srv.stop();
  }
}

const texts = recordedMatch().messages.map(([, t]) => t);
const sizes = (kind) => texts.filter((t) => (kindOf(t) === 'T') === kind).map((t) => Buffer.byteLength(t));
const mean = (list) => (list.reduce((a, b) => a + b, 0) / list.length).toFixed(0);
const snapshots = sizes(true), others = sizes(false);
console.log(`server CPU per relayed text: the recorded 6-against-6 match, ${texts.length} texts ` +
  `(${snapshots.length} snapshots of ${mean(snapshots)} B on average, ${others.length} other texts of ${mean(others)} B), ` +
  `replayed in ${ROOMS} room${ROOMS === 1 ? "" : "s at once"} per shape, seats taking turns; permessage-deflate on (server defaults)`);
const head = ['room shape', 'messages', 'deliveries', 'server CPU ms', 'us/message', 'us/delivery', 'wall s'];
const row = (cells) => cells.map((c, i) => (i ? String(c).padStart(head[i].length + 2) : String(c).padEnd(26))).join('');
console.log(row(head));
let extensions;
for (const shape of SHAPES) {
  const r = await measure(shape, texts);
  extensions ??= r.extensions;
  const ms = r.cpu * 1000;
  const short = r.delivered === r.expected ? '' : `  (expected ${r.expected} deliveries)`;
  console.log(row([`${shape.seats} seats, ${shape.watchers} watchers`, r.messages, r.delivered, ms.toFixed(0),
    (ms * 1000 / r.messages).toFixed(1), (ms * 1000 / r.delivered).toFixed(2), r.wall.toFixed(1)]) + short);
}
console.log(`negotiated: player "${extensions.player ?? 'none'}", watcher "${extensions.watcher ?? 'none'}"; ` +
  'CPU read in clock ticks of 10 ms; the Node clients run on the same machine');
