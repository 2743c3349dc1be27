// Picking a match up again after the relay restarts (make bench-online): two players hold their
// seats with tokens and exchange texts, korvalle-server is killed (SIGKILL) and started again
// on the same port, after a given time down. Each player connects again on the page's own
// schedule (retryDelayMs of web/src/resume.ts) and rejoins with its token; once both are
// back, each says how many texts it heard (the page's Resume), and once it has the other's
// answer it sends a new text. Measured: from the restarted server listening to each player's
// first live text heard from the other. Each player reads the relay's texts as the page does:
// the relay's notices unstamped, the other's texts stamped with its seat, which is the seat a
// resume is taken from. Prints median and max; never fails on a time.
// Environment: BENCH_RESUME_RUNS (restarts per time down, 5).
import { randomBytes } from 'node:crypto';
import WebSocket from 'ws';
import { startServer, sleep, unstamped, until } from '../tests/harness.mjs';
import { unitAddress } from '../../game/node/replay-file.mjs';

const { retryDelayMs, Resume, resumeAsk, isResume } = await import(
  await unitAddress(new URL('../../web/src/resume.ts', import.meta.url))
);
const { tagText } = await import(await unitAddress(new URL('../../web/src/watch.ts', import.meta.url)));

const RUNS = Number(process.env.BENCH_RESUME_RUNS ?? 5);
/** Time the server stays down before it starts again, in ms: at once, and past the first retries. */
const DOWN_MS = [0, 1000, 2500];
const TEXTS_BEFORE = 20;
const NOTICES = new Set(['joined', 'watching', 'peer', 'full', 'away', 'back', 'left', 'watchers', 'catchup']);

/**
 * A player's page as far as the room link goes: a seat token, the page's retry schedule after
 * a connection it did not close ends, and its Resume of the battle's texts each way.
 */
class Player {
  constructor(base, room, side) {
    this.url = `${base}/live?room=${room}`;
    this.room = room;
    this.side = side;
    this.token = randomBytes(16).toString('hex');
    this.resume = new Resume(
      (text) => this.ws?.readyState === WebSocket.OPEN && this.ws.send(text),
      (text, n) => tagText(text, side, n),
      side,
      2,
    );
    this.retry = null;
    this.heard = []; // [time, text] of every text of the other engine that counted
    this.attempts = 0;
    this.closed = false;
    this.together = false;
    this.connect();
  }

  connect() {
    const ws = new WebSocket(this.url, { perMessageDeflate: true });
    this.ws = ws;
    // As the page: after a drop it asks for its own seat ("at"), which after a restart may not be
    // the lowest free one.
    const at = this.retry ? { at: this.side } : {};
    ws.on('open', () => ws.send(JSON.stringify({ k: 'join', room: this.room, seat: this.token, ...at })));
    ws.on('message', (data) => this.received(data.toString()));
    ws.on('error', () => {});
    ws.on('close', () => {
      if (this.ws === ws && !this.closed) this.dropped();
    });
  }

  /** As the page: the first drop starts the count; every failed attempt waits longer. */
  dropped() {
    this.together = false;
    this.retry ??= { attempt: 0 };
    setTimeout(() => {
      if (this.closed) return;
      this.retry.attempt++;
      this.attempts++;
      this.connect();
    }, retryDelayMs(this.retry.attempt));
  }

  received(data) {
    const { text, sender } = unstamped(data);
    let m = {};
    try {
      m = JSON.parse(text);
    } catch {}
    // The relay's notices come unstamped, the other player's texts stamped.
    if (NOTICES.has(m.k) !== (sender === undefined)) return;
    if (m.k === 'joined') {
      if (Number(m.n) >= 2) this.meet();
    } else if (m.k === 'peer' || m.k === 'back') this.meet();
    else if (isResume(m)) {
      const ask = resumeAsk({ ...m, seat: sender });
      if (!ask || ask.seat === this.side) return;
      this.resume.answered(ask.seat, ask.got);
      this.say();
    } else if (NOTICES.has(m.k)) return;
    else if (this.resume.hear(text)) this.heard.push([performance.now(), text]);
  }

  /** Both seats are taken: after a drop, each side says how many texts it heard. */
  meet() {
    this.together = true;
    if (!this.retry) return;
    this.retry = null;
    this.resume.rejoined();
  }

  say() {
    this.resume.say(JSON.stringify({ k: 's', tm: 12.5, u: [[100.5, 200, 87.9]] }));
  }

  close() {
    this.closed = true;
    this.ws.close(1000);
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** One restart: ms from the server listening again to each player's first live text. */
async function restartOnce(downMs) {
  let srv = await startServer(['--quiet']);
  const { port } = srv;
  const base = `ws://127.0.0.1:${port}`;
  const room = 'R' + randomBytes(3).toString('hex');
  const players = [new Player(base, room, 0), new Player(base, room, 1)];
  try {
    await until(
      () => players.every((p) => p.together),
      10000,
      () => 'both players seated',
    );
    for (let i = 0; i < TEXTS_BEFORE; i++) for (const p of players) p.say();
    await until(
      () => players.every((p) => p.heard.length === TEXTS_BEFORE),
      10000,
      () => 'texts before the restart',
    );
    const gone = new Promise((r) => srv.proc.once('exit', r));
    const killed = performance.now();
    srv.proc.kill('SIGKILL');
    await gone;
    srv.site?.remove();
    if (downMs) await sleep(downMs);
    const spawned = performance.now();
    srv = await startServer(['--quiet', '--port', String(port)]);
    const listening = performance.now();
    await until(
      () => players.every((p) => p.heard.length > TEXTS_BEFORE),
      30000,
      () => 'live texts after the restart',
    );
    return players.map((p) => ({
      ms: p.heard[TEXTS_BEFORE][0] - listening,
      sinceKill: p.heard[TEXTS_BEFORE][0] - killed,
      startMs: listening - spawned,
      attempts: p.attempts,
    }));
  } finally {
    for (const p of players) p.close();
    await srv.stop();
  }
}

console.log(
  `resume after a relay restart (kill -9, then the same port), ${RUNS} restarts per time down; ` +
    `page retry waits ${[0, 1, 2, 3].map((n) => retryDelayMs(n) / 1000).join(', ')} s ...:`,
);
for (const downMs of DOWN_MS) {
  const pages = [];
  for (let run = 0; run < RUNS; run++) pages.push(...(await restartOnce(downMs)));
  const of = (key) => pages.map((p) => p[key]);
  const spread = (xs) => `median ${median(xs).toFixed(0)} ms, max ${Math.max(...xs).toFixed(0)} ms`;
  console.log(
    `  down ${(downMs / 1000).toFixed(1)} s before starting again: restart to first live text ` +
      `${spread(of('ms'))} over ${pages.length} pages; kill to first live text ${spread(of('sinceKill'))}; ` +
      `server start ${spread(of('startMs'))}; connection attempts per page ${Math.min(...of('attempts'))} to ${Math.max(...of('attempts'))}`,
  );
}
