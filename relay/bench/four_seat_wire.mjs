// Bytes on the wire for each player of a four-seat online match (make bench-online): four
// engines in Node, one per seat, each with the computer on its own team and the three others
// mirrored; every text an engine says reaches the three others (and the watchers) before the
// next engine ticks, as over a prompt relay. Each text is tagged with its side and number as the
// page tags it (tagText), and reaches the others stamped with its seat as the relay stamps it
// ({"sender":SEAT,...}). Prints, per player and for a watcher, the bytes per second of match
// time it sends to the relay and receives from it: raw, and with permessage-deflate with context
// takeover as the relay negotiates it (window 12 both ways; the page's compressor at memlevel 8,
// the relay's at memlevel 4; level 6), modelled by one zlib stream per connection and direction
// with a sync flush per message; and, for comparison, with window 15 both ways (a four-team
// stream text is near a 4 KiB window's reach). Counted: WebSocket payload and frame headers
// (masks included), not TCP/IP. Prints figures; never fails on a number.
// Environment: KORVALLE_ENGINE_NODE.
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { installDom, seedRandom, recordingHost, config, team } from '../../game/node/fake-dom.mjs';
import { unitAddress } from '../../game/node/replay-file.mjs';
import { ROOT, stamped } from '../tests/harness.mjs';
import { deflatedSizes, FLUSH_TAIL, frameHeader } from './deflate_model.mjs';

const ENGINE = process.env.KORVALLE_ENGINE_NODE ?? join(ROOT, 'build/engine-node');
const SEATS = 4;
const LAST_TICK = 60 * 60 * 20;
const PAGE_DEFLATE = { windowBits: 12, memLevel: 8, level: 6 };
const RELAY_DEFLATE = { windowBits: 12, memLevel: 4, level: 6 };
const WIDE = { windowBits: 15, memLevel: 8, level: 6 };

const { load } = await import(pathToFileURL(join(ENGINE, 'index.mjs')).href);
const { tagText } = await import(await unitAddress(new URL('../../web/src/watch.ts', import.meta.url)));
installDom();
const mod = await load();

const cfg = config({
  online: true,
  seed: 2718,
  theme: 'reef',
  mines: 3,
  turnTime: 30,
  teams: ['Pink Ink', 'Blue Bloods', 'Kelp Gang', 'Sunset Suckers'].map((name, i) =>
    team(name, i % 2 ? 'lobster' : 'squid', { size: 4, hp: 100, ctrl: 'remote' }),
  ),
});
const seatConfig = (seat) => ({
  ...cfg,
  teams: cfg.teams.map((t, i) => ({ ...t, ctrl: i === seat ? 'human' : 'remote' })),
});
const withoutAuth = (debug) => debug.replace(/"auth":(true|false),/, '');

/**
 * Plays the match: returns every text in the order the relay passed it on, as [seat, tagged
 * text, tick], the ticks played, and whether all four engines stood alike after every snapshot.
 */
function playMatch() {
  seedRandom(9);
  const outboxes = Array.from({ length: SEATS }, () => []);
  const engines = outboxes.map((box, seat) => {
    const host = recordingHost({ send: (text) => box.push(text) });
    return new mod.Engine(document.createElement('canvas'), JSON.stringify(seatConfig(seat)), '{}', host);
  });
  engines.forEach((e) => e.start());
  engines.forEach((e, seat) => e.set_ctrl(seat, 'cpu'));
  const relayed = [];
  let tick = 0;
  const said = new Array(SEATS).fill(0);
  let inStep = true;
  const pass = (seat) => {
    for (const text of outboxes[seat].splice(0)) {
      relayed.push([seat, tagText(text, seat, said[seat]++), tick]);
      engines.forEach((e, other) => other !== seat && e.on_net(text));
      if (text.startsWith('{"k":"T"')) {
        const states = engines.map((e) => withoutAuth(e.debug()));
        inStep &&= states.every((s) => s === states[0]);
      }
    }
  };
  engines.forEach((_, seat) => pass(seat));
  for (; tick < LAST_TICK; tick++) {
    engines.forEach((e, seat) => {
      e.tick();
      pass(seat);
    });
    if (tick % 60 === 0 && engines.every((e) => JSON.parse(e.debug()).state === 'over')) break;
  }
  const turns = JSON.parse(engines[0].debug()).turnCount;
  engines.forEach((e) => e.free());
  return { relayed, ticks: tick, turns, inStep };
}

/** Wire bytes of texts sent on one connection one way: raw, and through one deflate stream. */
async function wire(texts, fromClient, deflate) {
  const raw = texts.reduce((n, t) => {
    const bytes = Buffer.byteLength(t);
    return n + bytes + frameHeader(bytes, fromClient);
  }, 0);
  const through = async (options) =>
    (await deflatedSizes(texts, options)).reduce(
      (n, size) => n + size - FLUSH_TAIL + frameHeader(size - FLUSH_TAIL, fromClient),
      0,
    );
  return { raw, deflated: await through(deflate), wide: await through(WIDE) };
}

const t0 = performance.now();
const match = playMatch();
const seconds = match.ticks / 60;
console.log(
  `four-seat online match, 4 units a side, computer on every seat: ${(seconds / 60).toFixed(1)} minutes, ` +
    `${match.turns} turns, ${match.relayed.length} texts, played in ${((performance.now() - t0) / 1000).toFixed(1)} s; ` +
    `the four engines ${match.inStep ? 'stood alike after every snapshot' : 'DID NOT stand alike after every snapshot'}`,
);

const kibs = (bytes) => (bytes / 1024 / seconds).toFixed(2);
const head = [
  '',
  'texts sent',
  'last sent at min',
  'sent KiB/s',
  'deflated',
  'window 15',
  'received KiB/s',
  'deflated',
  'window 15',
];
const row = (cells) =>
  cells.map((c, i) => (i ? String(c).padStart(head[i].length + 2) : String(c).padEnd(16))).join('');
console.log(
  `\nbytes per second of match time on each page's connection (relay window 12; page memlevel 8, relay memlevel 4):`,
);
console.log(row(head));
for (let seat = 0; seat < SEATS; seat++) {
  const mine = match.relayed.filter(([s]) => s === seat);
  const own = mine.map(([, t]) => t);
  const last = (mine.at(-1)?.[2] ?? 0) / 3600;
  const others = match.relayed.filter(([s]) => s !== seat).map(([s, t]) => stamped(t, s));
  const up = await wire(own, true, PAGE_DEFLATE);
  const down = await wire(others, false, RELAY_DEFLATE);
  console.log(
    row([
      `player ${seat + 1}`,
      own.length,
      last.toFixed(1),
      kibs(up.raw),
      kibs(up.deflated),
      kibs(up.wide),
      kibs(down.raw),
      kibs(down.deflated),
      kibs(down.wide),
    ]),
  );
}
const all = await wire(
  match.relayed.map(([s, t]) => stamped(t, s)),
  false,
  RELAY_DEFLATE,
);
console.log(row(['watcher', 0, '-', '0.00', '0.00', '0.00', kibs(all.raw), kibs(all.deflated), kibs(all.wide)]));
console.log(
  '(per second of the whole match; a team wiped out sends no more, and its page goes on receiving; ' +
    'window 15: deflated with window 15, memlevel 8 both ways)',
);
