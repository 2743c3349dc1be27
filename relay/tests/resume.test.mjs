// A page that comes back after a long drop sends again everything the others missed. In the
// recorded six-against-six match a 30-second drop at its busiest means about a thousand texts;
// the relay cuts off a member that sends more than --max-rate (200) a second beyond a second's
// burst, so the page paces its resend (web/src/resume.ts, SEND_PACE: 100 at once, then 120 a
// second). Here the recorded texts go through a real server at that pace, compressed as a
// browser sends them, and every one reaches the other player and a watcher in order.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { recordedMatch } from '../bench/recording.mjs';
import { client, startServer, sleep, unstamped, until } from './harness.mjs';

const PACE = { burst: 100, perSecond: 120 };
const DEFLATE = { perMessageDeflate: { threshold: 0 } };
const DROP_TICKS = 30 * 60;

/** The recorded texts of the busiest 30 seconds of play, tagged as seat 0's as a page tags them. */
function busiestDrop() {
  const { ticks, messages } = recordedMatch();
  let best = [];
  for (let start = 0; start + DROP_TICKS <= ticks; start += 60) {
    const window = messages.filter(([t]) => t >= start && t < start + DROP_TICKS);
    if (window.length > best.length) best = window;
  }
  return best.map(([, text], n) => `{"sq":[0,${n}],` + text.slice(1));
}

/** Sends the texts at the page's pace: the burst at once, then a share every 100 ms. */
async function paced(ws, texts) {
  let tokens = PACE.burst;
  let last = Date.now();
  for (const t of texts) {
    for (;;) {
      const now = Date.now();
      tokens = Math.min(PACE.burst, tokens + ((now - last) * PACE.perSecond) / 1000);
      last = now;
      if (tokens >= 1) break;
      await sleep(100);
    }
    tokens--;
    ws.send(t);
  }
}

async function seated(port, room, token, seats) {
  const c = client(`ws://127.0.0.1:${port}/live?room=${room}`, DEFLATE);
  await c.opened;
  c.ws.send(JSON.stringify({ k: 'join', room, seat: token, ...(seats ? { seats } : {}) }));
  assert.equal(JSON.parse(await c.next()).k, 'joined');
  return c;
}

test('a resend after a 30-second drop at the busiest of the recorded six-a-side match goes through whole at the page pace', async () => {
  const texts = busiestDrop();
  assert.ok(texts.length > 900, `the busiest 30 s hold ${texts.length} texts`);
  const server = await startServer();
  try {
    const room = 'RSUM';
    const host = await seated(server.port, room, randomBytes(16).toString('hex'), 2);
    const guest = await seated(server.port, room, randomBytes(16).toString('hex'));
    const watcher = client(`ws://127.0.0.1:${server.port}/live?room=${room}`, DEFLATE);
    await watcher.opened;
    watcher.watch(room);
    // The host's page answers the guest's resume with everything past its counts: all of it.
    await paced(host.ws, texts);
    const heard = (c) => c.queue.map((t) => unstamped(t)).filter((u) => u.sender === 0);
    await until(
      () => heard(guest).length === texts.length && heard(watcher).length === texts.length,
      120000,
      () => `guest ${heard(guest).length}, watcher ${heard(watcher).length} of ${texts.length}`,
    );
    assert.deepEqual(
      heard(guest).map((u) => u.text),
      texts,
    );
    assert.deepEqual(
      heard(watcher).map((u) => u.text),
      texts,
    );
    assert.equal(host.ws.readyState, host.ws.OPEN, 'the host stays connected');
    assert.doesNotMatch(server.log(), /live close: rate/);
    const m = await server.metrics();
    assert.equal(m.inflate_failures_total, 0);
    for (const c of [host, guest, watcher]) c.close();
  } finally {
    await server.stop();
  }
});

test('the same resend sent all at once is cut off by the relay: why the page paces it', async () => {
  const texts = busiestDrop();
  const server = await startServer();
  try {
    const host = await seated(server.port, 'BRST', randomBytes(16).toString('hex'), 2);
    for (const t of texts) host.ws.send(t);
    const { code } = await host.closed;
    assert.equal(code, 1008);
    assert.match(server.log(), /live close: rate/);
  } finally {
    await server.stop();
  }
});
