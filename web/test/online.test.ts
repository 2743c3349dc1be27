import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MatchConfig } from '../src/matchSetup';
import type { Replay } from '../src/replay';
import { buildTeams, LOBSTER_NAMES, SQUID_NAMES, type TeamRow } from '../src/matchSetup';
import {
  clock,
  closeRelay,
  connectRoom,
  NOTICE,
  LEAVE_DELAY_MS,
  onlineConfig,
  startNow,
  STATUS,
  HOST_WAIT_S,
  CATCHUP_AGAIN_MS,
  hostWaitText,
  useLobbyPage,
  watchRoom,
  type LobbyPage,
} from '../src/screens/online';
import { state, type OnlineSetup } from '../src/state';
import { DEFAULT_GRACE_S } from '../src/resume';
import { FakeSocket } from './fakeSocket';
import { SEAT_TAKEN_CLOSE } from '../src/relayLink';
import { fakePage, RoomSocket, SEAT } from './fakeLobbyPage';
import { memoryStore } from './memoryStore';
import { matchUnderWay } from '../src/rejoin';
import { readRecord, recordAnswer, tagText, untagged } from '../src/watch';

const settle = () => new Promise((r) => setTimeout(r, 0));
const text = (m: object) => JSON.stringify(m);

/** The host's settings of a meeting with no shopping. */
const SETUP: OnlineSetup = {
  seed: 9,
  theme: 'vent',
  map: { style: 'classic', rough: 0.5, caves: 0.5, platforms: 0.35, water: 0, strokes: [] },
  budget: 0,
  placement: false,
};

/** The host's match of `teams` squads of four (Host Squad, Guest Squad, Guest Squad 2 …), as a start carries it. */
const matchOf = (teams: number): MatchConfig =>
  onlineConfig(
    SETUP,
    Array.from({ length: teams }, () => ({ size: 4 })),
    SQUID_NAMES,
  );

let p: ReturnType<typeof fakePage>;
beforeEach(() => {
  p = fakePage();
  useLobbyPage(p.page);
  state.relay = null;
});
afterEach(() => {
  closeRelay();
  useLobbyPage();
  vi.useRealTimers();
});

/** A host whose room a guest has just entered. */
function hostMet(): FakeSocket {
  connectRoom('ABCD', true);
  const s = p.socket;
  s.open();
  s.receive(text({ k: 'joined', n: 1 }));
  s.receive(text({ k: 'peer' }));
  return s;
}

describe('the host', () => {
  it('opens the room, sends the settings when the guest enters, shops, and starts once both have shopped', async () => {
    connectRoom('QRST', true);
    expect(p.status).toBe('Room QRST is open. Waiting for a challenger…');
    const s = p.socket;
    expect(s.url).toBe('ws://relay.test/live?room=QRST');
    s.open();
    s.receive(text({ k: 'joined', n: 1 }));
    expect(p.status).toBe('Room QRST is open. Waiting for a challenger…');
    s.receive(text({ k: 'peer' }));
    const setup = s.messages()[1];
    expect(setup.k).toBe('setup');
    const sent = setup.s as OnlineSetup;
    expect(sent).toMatchObject({ theme: 'reef', budget: 60, placement: false, map: { style: 'islands', strokes: [] } });
    expect(Number.isInteger(sent.seed)).toBe(true);
    expect(p.shops.map((x) => [x.side.name, x.side.color, x.side.kind, x.budget])).toEqual([
      ['Host Squad', '#ff5fb0', 'squid', 60],
    ]);
    p.shops[0].done({ size: 3, ammo: { kraken: 1 } });
    await settle();
    expect(p.status).toBe(STATUS.guestShopping);
    expect(p.log).toEqual(['show online']);
    expect(p.started).toEqual([]);
    s.receive(text({ k: 'loadout', lo: { size: 2, ammo: { eel: 2 } } }));
    const start = s.messages()[2];
    expect(start.k).toBe('start');
    expect(p.started).toEqual([start.cfg]);
    const cfg = p.started[0];
    expect(cfg).toMatchObject({
      seed: sent.seed,
      theme: 'reef',
      placement: false,
      online: true,
      mines: 3,
      turnTime: 45,
    });
    expect(cfg.teams.map((t) => [t.name, t.ctrl, t.size, t.ammo])).toEqual([
      ['Host Squad', 'human', 3, { kraken: 1 }],
      ['Guest Squad', 'remote', 2, { eel: 2 }],
    ]);
  });

  it('a guest who finishes first waits for the host; the start goes out exactly once', async () => {
    const s = hostMet();
    s.receive(text({ k: 'loadout', lo: { size: 4 } }));
    expect(p.started).toEqual([]);
    p.shops[0].done({ size: 5, ammo: {} });
    await settle();
    expect(p.started).toHaveLength(1);
    // Every seat of the room was filled: the host's status is the one it always was, no start button.
    expect(p.status).toBe(STATUS.guestShopping);
    expect(p.early).toBe(false);
    s.receive(text({ k: 'loadout', lo: { size: 4 } }));
    expect(p.started).toHaveLength(1);
    expect(s.messages().filter((m) => m.k === 'start')).toHaveLength(1);
  });

  it('with budget 0 nobody shops and the squads are four without ammunition', async () => {
    p = fakePage({ theme: 'ice', style: 'classic', budget: 0, placement: true });
    useLobbyPage(p.page);
    const s = hostMet();
    await settle();
    expect(p.shops).toEqual([]);
    expect((s.messages()[1].s as OnlineSetup).budget).toBe(0);
    s.receive(text({ k: 'loadout', lo: { size: 4 } }));
    expect(p.started[0].teams.map((t) => [t.size, 'ammo' in t])).toEqual([
      [4, false],
      [4, false],
    ]);
  });

  it('a second guest entering after a departure starts the meeting over: settings again, loadouts forgotten', async () => {
    const s = hostMet();
    s.receive(text({ k: 'loadout', lo: { size: 4 } }));
    s.receive(text({ k: 'peer' }));
    p.shops[1].done({ size: 4 });
    await settle();
    expect(p.started).toEqual([]);
    expect(s.messages().filter((m) => m.k === 'setup')).toHaveLength(2);
  });
});

describe('the guest', () => {
  it.each([
    [1, hostWaitText(HOST_WAIT_S)],
    [2, STATUS.joined],
  ])('"joined" with n = %i reads %j', (n, status) => {
    connectRoom('WXYZ', false);
    expect(p.status).toBe('Joining room WXYZ…');
    p.socket.open();
    expect(p.socket.messages()).toEqual([{ k: 'join', room: 'WXYZ', seat: SEAT }]);
    p.socket.receive(text({ k: 'joined', n }));
    expect(p.status).toBe(status);
  });

  it.each([
    [100, [['Guest Squad', '#5fb4ff', 100]], { size: 6, ammo: { whirlpool: 1 } }],
    [0, [], { size: 4 }],
  ])('budget %i: the armory as needed, then the loadout goes to the host', async (budget, shops, lo) => {
    connectRoom('WXYZ', false);
    const s = p.socket;
    s.open();
    s.receive(text({ k: 'setup', s: { seed: 5, theme: 'reef', map: {}, budget, placement: true } }));
    expect(p.shops.map((x) => [x.side.name, x.side.color, x.budget])).toEqual(shops);
    p.shops[0]?.done(lo);
    await settle();
    expect(s.messages().slice(1)).toEqual([{ k: 'loadout', lo, seat: 1, for: 5 }]);
    expect(p.log).toEqual(['show online']);
    expect(p.status).toBe(STATUS.ready);
  });

  it('"start" runs the host\'s configuration with the teams\' controllers swapped', () => {
    connectRoom('WXYZ', false);
    p.socket.open();
    const cfg = onlineConfig(
      {
        seed: 9,
        theme: 'vent',
        map: { style: 'classic', rough: 0.5, caves: 0.5, platforms: 0.35, water: 0, strokes: [] },
        budget: 0,
        placement: true,
      },
      [{ size: 4 }, { size: 4 }],
      SQUID_NAMES,
    );
    p.socket.receive(text({ k: 'start', cfg }));
    expect(p.started).toHaveLength(1);
    expect(p.started[0].teams.map((t) => t.ctrl)).toEqual(['remote', 'human']);
    expect({ ...p.started[0], teams: [] }).toEqual({ ...cfg, teams: [] });
  });
});

describe("a start this page's engine would refuse", () => {
  let store: ReturnType<typeof memoryStore>;
  beforeEach(() => {
    store = memoryStore();
    vi.stubGlobal('window', { localStorage: store });
  });
  afterEach(() => vi.unstubAllGlobals());

  /** The host's match of two with one change made to it. */
  const changed = (change: (cfg: Record<string, unknown>) => void): unknown => {
    const cfg = JSON.parse(JSON.stringify(matchOf(2))) as Record<string, unknown>;
    change(cfg);
    return cfg;
  };
  const team = (cfg: Record<string, unknown>, i: number) => (cfg.teams as Record<string, unknown>[])[i];

  it.each([
    ['a team without unit names', changed((c) => (team(c, 1).names = [])), 'team 2: no unit names'],
    ['a squad of more than 32', changed((c) => (team(c, 0).size = 40)), 'team 1: size: expected a squad of 0 to 32'],
    ['a team without hit points', changed((c) => delete team(c, 1).hp), 'team 2: hp is missing'],
    [
      'a map stroke of three numbers',
      changed((c) => ((c.map as Record<string, unknown>).strokes = [[1, 2, 3]])),
      'map: strokes: expected at most 1000 strokes of four numbers',
    ],
    ['a seed that is no number', changed((c) => (c.seed = 'x')), 'seed: expected a number'],
    ['local versus settings', changed((c) => delete c.online), 'these are no online match settings'],
    ['five teams', changed((c) => (c.teams = [0, 1, 2, 3, 4].map(() => team(c, 0)))), 'expected 2 to 4 teams'],
    ['no settings at all', 'reef', 'no match settings'],
  ])('%s: the guest stays in the lobby and says why; nothing starts, nothing is noted', (_, cfg, problem) => {
    connectRoom('WXYZ', false);
    const s = p.socket;
    s.open();
    s.receive(text({ k: 'joined', n: 2, seat: 1, seats: 2 }));
    s.receive(text({ k: 'start', cfg }));
    expect(p.started).toEqual([]);
    expect(p.status).toBe(STATUS.refused(problem));
    expect(p.log).toEqual([]);
    expect(p.shared).toEqual([null]);
    expect(matchUnderWay(store)).toBe(null);
    expect(state.resume).toBe(null);
    // Still in the room, and still in its lobby: the host's next start is taken.
    expect(state.relay).not.toBe(null);
    s.receive(text({ k: 'start', cfg: matchOf(2) }));
    expect(p.started.map((c) => c.teams.map((t) => t.ctrl))).toEqual([['remote', 'human']]);
    expect(matchUnderWay(store)).toEqual({ room: 'WXYZ', host: false });
  });

  it('a refused start from a seat that is not the host says nothing', () => {
    connectRoom('WXYZ', false);
    const s = p.socket as RoomSocket;
    s.open();
    s.receive(text({ k: 'joined', n: 3, seat: 2, seats: 3 }));
    s.forged(text({ k: 'start', cfg: 'reef' }), 1);
    expect(p.status).toBe(STATUS.joined);
    expect(p.started).toEqual([]);
  });

  it('a watcher refuses it too, says why, and follows the next start', () => {
    watchRoom('ABCD');
    const s = p.socket;
    s.open();
    s.receive(text({ k: 'watching', n: 1, w: 1 }));
    s.receive(text({ k: 'start', cfg: changed((c) => (team(c, 1).names = [])) }));
    expect(p.started).toEqual([]);
    expect(p.status).toBe(STATUS.refused('team 2: no unit names'));
    s.receive(text({ k: 'start', cfg: matchOf(2) }));
    expect(p.kinds).toEqual(['watch']);
  });
});

describe("messages for the other role, and the engine's own", () => {
  it.each([
    [
      'host',
      true,
      [
        { k: 'start', cfg: {} },
        { k: 'setup', s: { budget: 60 } },
        { k: 'joined', n: 2 },
        { k: 'left' },
        { k: 'T', s: {} },
      ],
    ],
    ['guest', false, [{ k: 'peer' }, { k: 'loadout', lo: { size: 1 } }, { k: 'left' }, { k: 'fx', fx: {} }, { n: 1 }]],
  ])('the %s hands them to the engine as they came', (_, isHost, msgs) => {
    connectRoom('ABCD', isHost);
    p.socket.open();
    const before = p.status;
    for (const m of msgs) p.socket.receive(text(m));
    expect(p.net).toEqual(msgs.map(text));
    expect(p.started).toEqual([]);
    expect(p.shops).toEqual([]);
    expect(p.status).toBe(before);
  });

  it('"full" is said to either role and the link stays open', () => {
    for (const isHost of [true, false]) {
      connectRoom('ABCD', isHost);
      p.socket.open();
      p.socket.receive(text({ k: 'full' }));
      expect(p.status).toBe(STATUS.full);
      expect(p.socket.closedByPage).toBe(false);
    }
  });
});

describe('ends of the connection', () => {
  it('closed in the lobby: "Connection closed."', () => {
    connectRoom('ABCD', false);
    p.socket.open();
    p.socket.drop();
    expect(p.status).toBe(STATUS.closed);
  });

  it.each([
    [
      'the opponent leaves: the banner, then the win of the player who stayed',
      false,
      ['banner Your opponent swam away!', 'end 1 wins, 0 left'],
    ],
    ['the match ended meanwhile: its result stays', true, ['banner Your opponent swam away!']],
  ])('%s', (_, endsMeanwhile, log) => {
    vi.useFakeTimers();
    connectRoom('WXYZ', false);
    p.socket.open();
    p.socket.receive(text({ k: 'start', cfg: matchOf(2) }));
    p.socket.receive(text({ k: 'left' }));
    if (endsMeanwhile) p.endBattle();
    vi.advanceTimersByTime(LEAVE_DELAY_MS);
    expect(p.log).toEqual(log);
    expect(p.net).toEqual([]);
  });

  it('in a match of two, a seat with no team in it leaving changes nothing; the opponent leaving is the win', () => {
    vi.useFakeTimers();
    connectRoom('WXYZ', false);
    const s = p.socket;
    s.open();
    s.receive(text({ k: 'joined', n: 2, w: 0, seat: 1, seats: 3 }));
    s.receive(text({ k: 'start', cfg: matchOf(2) }));
    // A third player came to the room after the start and went again.
    s.receive(text({ k: 'left', seat: 2 }));
    vi.advanceTimersByTime(LEAVE_DELAY_MS);
    expect(p.log).toEqual([]);
    expect(state.relay).not.toBe(null);
    s.receive(text({ k: 'left', seat: 0 }));
    vi.advanceTimersByTime(LEAVE_DELAY_MS);
    expect(p.log).toEqual(['banner Your opponent swam away!', 'end 1 wins, 0 left']);
    expect(state.relay).toBe(null);
  });

  it('a close made by the page says nothing; a new room replaces the old link', () => {
    connectRoom('ABCD', true);
    const first = p.socket;
    first.open();
    connectRoom('EFGH', false);
    expect(first.closedByPage).toBe(true);
    expect(p.status).toBe('Joining room EFGH…');
    closeRelay();
    expect(p.socket.closedByPage).toBe(true);
    expect(p.status).toBe('Joining room EFGH…');
    expect(state.relay).toBe(null);
  });

  it('a connection lost while shopping sends nothing on the dead link and connects again', async () => {
    vi.useFakeTimers();
    const s = hostMet();
    s.drop();
    expect(p.status).toBe(STATUS.reconnecting);
    p.shops[0].done({ size: 4 });
    await vi.advanceTimersByTimeAsync(0);
    expect(p.status).toBe(STATUS.reconnecting);
    expect(p.log).toEqual(['show online']);
    expect(s.messages().map((m) => m.k)).toEqual(['join', 'setup']);
    await vi.advanceTimersByTimeAsync(500);
    expect(p.sockets).toHaveLength(2);
  });
});

describe('a meeting before the battle: drops, reloads, other tabs and dead codes', () => {
  beforeEach(() => vi.useFakeTimers());

  /** A host whose guest (seat 1) entered; the host has shopped. */
  async function hostShopped(): Promise<FakeSocket> {
    const s = hostMet();
    p.shops[0].done({ size: 3 });
    await vi.advanceTimersByTimeAsync(0);
    return s;
  }
  const setupOf = (s: FakeSocket) => s.messages().find((m) => m.k === 'setup')!.s as OnlineSetup;

  it("a guest that reloads in the armory takes its seat back, is told there is no match yet, and the host's list and start follow", async () => {
    const s = await hostShopped();
    const setup = setupOf(s);
    expect(p.seatList).toEqual(['0 Host Squad: ready', '1 Guest Squad: shopping…']);
    // The reloaded guest's seat comes back, and it asks for the match.
    s.receive(text({ k: 'back', seat: 1 }));
    s.receive(text({ k: 'rejoin', seat: 1 }));
    expect(s.messages().slice(-2)).toEqual([
      { k: 'rebuild', you: 1, lobby: true },
      { k: 'setup', s: setup, to: 1 },
    ]);
    expect(p.seatList).toEqual(['0 Host Squad: ready', '1 Guest Squad: shopping…']);
    expect(p.started).toEqual([]);
    s.receive(text({ k: 'loadout', lo: { size: 2 }, seat: 1, for: setup.seed }));
    expect(s.messages().at(-1)!.k).toBe('start');
    expect(p.started).toHaveLength(1);
  });

  it('the reloaded guest: asks, hears the room has no match, shops for the settings again and sends its loadout', async () => {
    connectRoom('WXYZ', false);
    const s = p.socket;
    s.open();
    s.receive(text({ k: 'joined', n: 2, seat: 1, seats: 2, back: true, grace: 120 }));
    expect(s.messages().at(-1)).toEqual({ k: 'rejoin', seat: 1 });
    expect(p.status).toBe(STATUS.rejoining);
    s.receive(text({ k: 'rebuild', you: 1, lobby: true }));
    expect(p.status).toBe(STATUS.joined);
    s.receive(text({ k: 'setup', s: { seed: 9, theme: 'reef', map: {}, budget: 0, placement: false }, to: 1 }));
    await vi.advanceTimersByTimeAsync(0);
    expect(s.messages().at(-1)).toEqual({ k: 'loadout', lo: { size: 4 }, seat: 1, for: 9 });
    expect(p.status).toBe(STATUS.ready);
  });

  it('a loadout for settings of another meeting is not taken', async () => {
    const s = await hostShopped();
    s.receive(text({ k: 'loadout', lo: { size: 2 }, seat: 1, for: setupOf(s).seed + 1 }));
    expect(p.started).toEqual([]);
    expect(p.seatList).toEqual(['0 Host Squad: ready', '1 Guest Squad: shopping…']);
  });

  it('a guest whose link dropped after shopping connects again to its own seat, and the same settings are answered with the same loadout', async () => {
    connectRoom('WXYZ', false);
    const first = p.socket;
    first.open();
    first.receive(text({ k: 'joined', n: 2, seat: 1, seats: 2 }));
    const setup = { seed: 4, theme: 'reef', map: {}, budget: 0, placement: false };
    first.receive(text({ k: 'setup', s: setup, to: 1 }));
    first.drop();
    await vi.advanceTimersByTimeAsync(0);
    // Bought while the link was down: nothing goes on the dead link.
    expect(first.messages().map((m) => m.k)).toEqual(['join']);
    expect(p.status).toBe(STATUS.reconnecting);
    await vi.advanceTimersByTimeAsync(500);
    const s = p.socket;
    s.open();
    expect(s.messages()[0]).toEqual({ k: 'join', room: 'WXYZ', seat: SEAT, at: 1 });
    s.receive(text({ k: 'joined', n: 2, seat: 1, seats: 2, back: true }));
    s.receive(text({ k: 'rebuild', you: 1, lobby: true }));
    expect(p.status).toBe(STATUS.ready);
    s.receive(text({ k: 'setup', s: setup, to: 1 }));
    await vi.advanceTimersByTimeAsync(0);
    expect(p.shops).toHaveLength(0);
    expect(s.messages().at(-1)).toEqual({ k: 'loadout', lo: { size: 4 }, seat: 1, for: 4 });
  });

  it("the host's own invitation opened in another tab: that tab hosts the room, the first says where the room went", () => {
    connectRoom('ABCD', true);
    const first = p.socket;
    first.open();
    first.receive(text({ k: 'joined', n: 1, seat: 0, seats: 2, grace: 120 }));
    // The second tab is a guest's page holding the same seat token: the relay gives it the host's seat back.
    first.drop(SEAT_TAKEN_CLOSE);
    expect(p.status).toBe(STATUS.moved);
    expect(p.shared.at(-1)).toBe(null);
    expect(p.sockets).toHaveLength(1);
    connectRoom('ABCD', false);
    const second = p.socket;
    second.open();
    second.receive(text({ k: 'joined', n: 1, seat: 0, seats: 2, back: true, grace: 120 }));
    expect(p.status).toBe(STATUS.open('ABCD'));
    expect(p.shared.at(-1)).toBe('ABCD');
    // A real guest arrives: the new host sends the settings and shops.
    second.receive(text({ k: 'peer', seat: 1 }));
    expect(second.messages().at(-1)!.k).toBe('setup');
    expect(p.shops.map((x) => x.side.name)).toEqual(['Host Squad']);
  });

  it('the host seat taken back while a guest waits: the guest says which seat it holds, and the new host meets it', () => {
    connectRoom('ABCD', false);
    const s = p.socket;
    s.open();
    s.receive(text({ k: 'joined', n: 2, seat: 0, seats: 2, back: true }));
    expect(s.messages().at(-1)).toEqual({ k: 'rejoin', seat: 0 });
    s.receive(text({ k: 'rebuild', you: 0, lobby: true }));
    expect(p.shared.at(-1)).toBe('ABCD');
    expect(s.messages().at(-1)).toMatchObject({ k: 'setup', to: 1 });
  });

  it("a guest answers the host seat's question with its own seat; another guest's question is the host's to answer", () => {
    connectRoom('WXYZ', false);
    const s = p.socket;
    s.open();
    s.receive(text({ k: 'joined', n: 3, seat: 2, seats: 3 }));
    s.receive(text({ k: 'rejoin', seat: 1 }));
    expect(s.messages().map((m) => m.k)).toEqual(['join']);
    s.receive(text({ k: 'rejoin', seat: 0 }));
    expect(s.messages().at(-1)).toEqual({ k: 'rebuild', you: 0, lobby: true });
  });

  it.each([
    ['a room nobody joined', [{ k: 'joined', n: 1, seat: 0, seats: 2 }]],
    ["the host's seat, given to a guest", [{ k: 'joined', n: 2, seat: 0, seats: 2 }]],
  ])('%s: the wait for a host is counted down, then the page leaves the room and says so', async (_, answers) => {
    connectRoom('WXYZ', false);
    const s = p.socket;
    s.open();
    for (const m of answers) s.receive(text(m));
    expect(p.status).toBe(hostWaitText(HOST_WAIT_S));
    await vi.advanceTimersByTimeAsync(10_000);
    expect(p.status).toBe(hostWaitText(HOST_WAIT_S - 10));
    await vi.advanceTimersByTimeAsync(HOST_WAIT_S * 1000 - 10_000);
    expect(p.status).toBe(STATUS.noHost('WXYZ'));
    expect(s.messages().at(-1)).toEqual({ k: 'bye' });
    expect(state.relay).toBe(null);
  });

  it('a guest hears the host go: away, then left for good, and leaves the room', () => {
    connectRoom('WXYZ', false);
    const s = p.socket;
    s.open();
    s.receive(text({ k: 'joined', n: 2, seat: 1, seats: 2 }));
    s.receive(text({ k: 'away', seat: 0, grace: 120 }));
    expect(p.status).toBe(STATUS.hostAway);
    s.receive(text({ k: 'back', seat: 0 }));
    expect(p.status).toBe(STATUS.joined);
    s.receive(text({ k: 'left', seat: 0 }));
    expect(p.status).toBe(STATUS.hostLeft);
    expect(s.messages().at(-1)).toEqual({ k: 'bye' });
  });

  it('a meeting out of reach for the grace ends on "Connection closed."', async () => {
    hostMet();
    p.socket.receive(text({ k: 'joined', n: 1, grace: 5 }));
    p.socket.drop();
    for (let i = 0; i < 10; i++) {
      await vi.advanceTimersByTimeAsync(8000);
      if (p.status === STATUS.closed) break;
      p.socket.drop();
    }
    expect(p.status).toBe(STATUS.closed);
    expect(state.relay).toBe(null);
  });
});

describe('onlineConfig', () => {
  it('host and guest squads with the shuffled names split eight and eight', () => {
    const setup: OnlineSetup = {
      seed: 77,
      theme: 'kelp',
      map: { style: 'towers', rough: 0.2, caves: 0.3, platforms: 0.4, water: 0.1, strokes: [[1, 2, 3, 1]] },
      budget: 100,
      placement: true,
    };
    const cfg = onlineConfig(setup, [{ size: 6, ammo: { eel: 1 } }, { size: 2 }], SQUID_NAMES);
    expect(cfg).toEqual({
      seed: 77,
      theme: 'kelp',
      map: setup.map,
      placement: true,
      mines: 3,
      turnTime: 45,
      online: true,
      teams: [
        {
          name: 'Host Squad',
          color: '#ff5fb0',
          hue: 0,
          kind: 'squid',
          ctrl: 'human',
          size: 6,
          hp: 100,
          names: SQUID_NAMES.slice(0, 8),
          ammo: { eel: 1 },
        },
        {
          name: 'Guest Squad',
          color: '#5fb4ff',
          hue: 240,
          kind: 'squid',
          ctrl: 'remote',
          size: 2,
          hp: 100,
          names: SQUID_NAMES.slice(8, 16),
        },
      ],
    });
  });
});

/** The host in a battle of two that has begun. */
async function hostInBattleOf2(): Promise<FakeSocket> {
  const s = hostMet();
  const setup = s.messages().find((m) => m.k === 'setup')!.s as OnlineSetup;
  s.receive(text({ k: 'loadout', lo: { size: 4 }, seat: 1, for: setup.seed }));
  p.shops[0].done({ size: 4 });
  await vi.waitFor(() => expect(p.started).toHaveLength(1));
  return s;
}

/** A guest in a battle whose engine has said `said` texts and heard the host's `heard`. */
function guestInBattle(said: string[] = [], heard: string[] = []): FakeSocket {
  connectRoom('WXYZ', false);
  const s = p.socket;
  s.open();
  s.receive(text({ k: 'start', cfg: matchOf(2) }));
  for (const t of said) state.resume!.say(t);
  for (const t of heard) s.receive(t);
  return s;
}

const T = (n: number) => text({ k: 's', n });
/** The guest's own text T(n), said as its n-th: sent with its seat and number. */
const mine = (n: number) => tagText(T(n), 1, n - 1);
/** The host's text T(10 + n), its n-th: as the guest hears it, with seat and number. */
const H = (n: number) => tagText(T(10 + n), 0, n);

describe('a battle whose connection drops', () => {
  beforeEach(() => vi.useFakeTimers());

  it('a seat ticket from the relay is kept, and every later join shows it with the seat it is for', () => {
    const ticket = 'ab'.repeat(32);
    connectRoom('WXYZ', false);
    const first = p.socket;
    first.open();
    first.receive(text({ k: 'joined', n: 2, seat: 1, seats: 2, grace: 120, ticket }));
    expect(p.tickets.get('WXYZ')).toEqual({ seat: 1, ticket });
    first.receive(text({ k: 'start', cfg: matchOf(2) }));
    first.drop();
    vi.advanceTimersByTime(500);
    p.socket.open();
    expect(p.socket.messages()[0]).toEqual({ k: 'join', room: 'WXYZ', seat: SEAT, at: 1, ticket });
  });

  it('connects again after 0.5, 1, 2 … s with its seat, and both sides go on from what each heard', () => {
    const first = guestInBattle([T(1), T(2)], [H(0), H(1)]);
    expect(first.sent.slice(1)).toEqual([mine(1), mine(2)]);
    first.drop();
    expect(p.notice).toBe(NOTICE.reconnecting);
    expect(p.log).toEqual([]);
    // The engine goes on while the link is down; what it says waits for the resend.
    state.resume!.say(T(3));
    vi.advanceTimersByTime(499);
    expect(p.sockets).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(p.sockets).toHaveLength(2);
    p.socket.drop();
    vi.advanceTimersByTime(999);
    expect(p.sockets).toHaveLength(2);
    vi.advanceTimersByTime(1);
    const s = p.socket;
    s.open();
    // Its match is under way: it asks for its own seat, whatever else a restarted relay might give.
    expect(s.messages()).toEqual([{ k: 'join', room: 'WXYZ', seat: SEAT, at: 1 }]);
    s.receive(text({ k: 'joined', n: 2, back: true }));
    expect(p.notice).toBe(null);
    expect(s.messages()[1]).toEqual({ k: 'resume', seat: 1, got: [2, 3] });
    // Until the host answers, its live texts are passed over: they come again after its answer.
    s.receive(H(3));
    state.resume!.say(T(4));
    s.receive(text({ k: 'resume', seat: 0, got: [4, 1] }));
    expect(s.sent.slice(2)).toEqual([mine(2), mine(3), mine(4)]);
    s.receive(H(2));
    s.receive(H(3));
    state.resume!.say(T(5));
    expect(p.net).toEqual([T(10), T(11), T(12), T(13)]);
    expect(s.sent.at(-1)).toBe(mine(5));
    expect(p.log).toEqual([]);
  });

  it('on the old server both come back: the first waits for "peer", then says how much it heard', () => {
    const first = guestInBattle([], [H(0)]);
    first.drop();
    vi.advanceTimersByTime(500);
    const s = p.socket;
    s.open();
    s.receive(text({ k: 'joined', n: 1 }));
    expect(s.messages().map((m) => m.k)).toEqual(['join']);
    s.receive(text({ k: 'peer' }));
    expect(s.messages()[1]).toEqual({ k: 'resume', seat: 1, got: [1, 0] });
    expect(p.notice).toBe(null);
  });

  it.each([
    ['every attempt fails', false],
    ['back alone and the other never returns', true],
  ])('%s: after the grace the end screen says "Connection lost"', (_, alone) => {
    guestInBattle().drop();
    const attempts = () => p.sockets.length - 1;
    for (let ms = 0; ms < DEFAULT_GRACE_S * 1000 + 60_000; ms += 100) {
      vi.advanceTimersByTime(100);
      const s = p.socket;
      if (s.readyState !== 0 || attempts() === 0) continue;
      if (alone) {
        s.open();
        s.receive(text({ k: 'joined', n: 1 }));
      } else s.drop();
    }
    expect(p.log).toEqual(['end connectionLost']);
    expect(p.notice).toBe(null);
    // 0.5 + 1 + 2 + 4 + 8, then every 8 s until 120 s have gone.
    expect(attempts()).toBe(alone ? 1 : 5 + Math.floor((DEFAULT_GRACE_S - 15.5) / 8));
  });

  it('the grace the relay named when the seat was taken bounds the attempts when it never answers again', () => {
    connectRoom('WXYZ', false);
    const s = p.socket;
    s.open();
    s.receive(text({ k: 'joined', n: 2, w: 0, grace: 5 }));
    s.receive(text({ k: 'start', cfg: matchOf(2) }));
    s.drop();
    for (let ms = 0; ms < 5000; ms += 100) {
      vi.advanceTimersByTime(100);
      if (p.socket.readyState === 0 && p.sockets.length > 1) p.socket.drop();
    }
    // 0.5, 1 and 2 s fit in 5 s; the next would start after it.
    expect(p.log).toEqual(['end connectionLost']);
    expect(p.sockets.length - 1).toBe(3);
  });

  it('a lobby text arriving late is no engine text: it is neither passed on nor counted', () => {
    const s = guestInBattle([], [H(0), text({ k: 'start', cfg: {} }), text({ k: 'setup', s: {} }), H(1)]);
    expect(p.net).toEqual([T(10), T(11)]);
    expect(p.started).toHaveLength(1);
    s.receive(text({ k: 'back' }));
    expect(s.messages().at(-1)).toEqual({ k: 'resume', seat: 1, got: [2, 0] });
  });

  it('a close saying another window took the seat ends the match at once: no attempt to take it back', () => {
    guestInBattle().drop(4000);
    vi.advanceTimersByTime(DEFAULT_GRACE_S * 1000);
    expect(p.sockets).toHaveLength(1);
    expect(p.log).toEqual(['end connectionLost']);
  });

  it('"away" counts down under the battle until "back", which resumes', () => {
    const s = guestInBattle([T(1)], [H(0)]);
    s.receive(text({ k: 'away', grace: 45 }));
    expect(p.notice).toBe('Host Squad is away (0:45)');
    vi.advanceTimersByTime(1000);
    expect(p.notice).toBe('Host Squad is away (0:44)');
    vi.advanceTimersByTime(43_000);
    expect(p.notice).toBe('Host Squad is away (0:01)');
    s.receive(text({ k: 'back' }));
    expect(p.notice).toBe(null);
    expect(s.messages().at(-1)).toEqual({ k: 'resume', seat: 1, got: [1, 1] });
    s.receive(text({ k: 'resume', seat: 0, got: [1, 0] }));
    expect(s.sent.at(-1)).toBe(mine(1));
  });

  it('"left" while away ends the match as a win for the player who stayed', () => {
    const s = guestInBattle();
    s.receive(text({ k: 'away', grace: 120 }));
    s.receive(text({ k: 'left' }));
    expect(p.notice).toBe(null);
    vi.advanceTimersByTime(LEAVE_DELAY_MS);
    expect(p.log).toEqual(['banner Your opponent swam away!', 'end 1 wins, 0 left']);
    // The room is left: a player coming back to it later changes nothing here.
    expect(s.messages().at(-1)).toEqual({ k: 'bye' });
    expect(state.relay).toBe(null);
    s.receive(text({ k: 'back' }));
    expect(s.messages().at(-1)).toEqual({ k: 'bye' });
  });

  it.each([
    [0, '0:00'],
    [-3, '0:00'],
    [9.5, '0:10'],
    [61, '1:01'],
    [119.2, '2:00'],
    [600, '10:00'],
  ])('the countdown shows %s s as %s', (seconds, shown) => {
    expect(clock(seconds)).toBe(shown);
  });
});

describe('a room once its match is over', () => {
  it('a new guest entering after the end starts nothing', async () => {
    const s = hostMet();
    p.shops[0].done({ size: 4 });
    await settle();
    s.receive(text({ k: 'loadout', lo: { size: 4 } }));
    expect(p.started).toHaveLength(1);
    p.endBattle();
    s.receive(text({ k: 'left' }));
    s.receive(text({ k: 'peer' }));
    s.receive(text({ k: 'loadout', lo: { size: 4 } }));
    await settle();
    expect(s.messages().map((m) => m.k)).toEqual(['join', 'setup', 'start']);
    expect(p.shops).toHaveLength(1);
    expect(p.started).toHaveLength(1);
    expect(p.log).toEqual(['show online']);
  });

  it('leaving says goodbye and closes normally', () => {
    const s = guestInBattle();
    closeRelay();
    expect(s.messages().at(-1)).toEqual({ k: 'bye' });
    expect(s.closeCode).toBe(1000);
    expect(p.log).toEqual([]);
  });
});

describe('sharing the room', () => {
  it('the host shows the open code; a guest and a room left behind show none', () => {
    connectRoom('QRST', true);
    connectRoom('WXYZ', false);
    expect(p.shared).toEqual(['QRST', null]);
  });
});

describe('watching a room', () => {
  const hostText = (n: number) => tagText(T(100 + n), 0, n);
  const guestText = (n: number) => tagText(T(200 + n), 1, n);
  const played: MatchConfig = {
    seed: 5,
    theme: 'reef',
    map: { style: 'islands', rough: 0.5, caves: 0.5, platforms: 0.35, water: 0, strokes: [] },
    placement: false,
    mines: 3,
    turnTime: 45,
    online: true,
    teams: [
      {
        name: 'Host Squad',
        color: '#ff5fb0',
        hue: 0,
        kind: 'squid',
        ctrl: 'human',
        size: 2,
        hp: 100,
        names: ['A', 'B'],
      },
      {
        name: 'Guest Squad',
        color: '#5fb4ff',
        hue: 240,
        kind: 'squid',
        ctrl: 'remote',
        size: 2,
        hp: 100,
        names: ['C', 'D'],
      },
    ],
  };

  it('a watcher whose question went unanswered asks again, and stops once the match is there', () => {
    vi.useFakeTimers();
    watchRoom('ABCD');
    const s = p.socket;
    s.open();
    s.receive(text({ k: 'watching', n: 2, w: 1, here: [0, 1] }));
    const asks = () => s.messages().filter((m) => m.k === 'catchup').length;
    expect(asks()).toBe(1);
    vi.advanceTimersByTime(CATCHUP_AGAIN_MS - 1);
    expect(asks()).toBe(1);
    vi.advanceTimersByTime(1);
    expect(asks()).toBe(2);
    s.receive(text({ k: 'start', cfg: matchOf(2) }));
    vi.advanceTimersByTime(CATCHUP_AGAIN_MS * 3);
    expect(asks()).toBe(2);
  });

  it('mid-match: asks for the match, takes up the record, then follows on without what the record holds', async () => {
    watchRoom('ABCD');
    const s = p.socket;
    s.open();
    expect(s.messages()).toEqual([{ k: 'watch', room: 'ABCD' }]);
    s.receive(text({ k: 'watching', n: 2, w: 1 }));
    expect(s.messages().at(-1)).toEqual({ k: 'catchup' });
    // While the record is on its way, live texts arrive: some of them it holds, some not.
    for (const t of [hostText(2), guestText(1), hostText(3), guestText(2)]) s.receive(t);
    const replay: Replay = {
      config: played as unknown as Record<string, unknown>,
      texts: [
        [0, hostText(0)],
        [2, guestText(0)],
        [4, hostText(1)],
        [6, guestText(1)],
        [8, hostText(2)],
      ],
    };
    s.receive(text(await recordAnswer(1, replay, [3, 2])));
    await vi.waitFor(() => expect(p.started).toHaveLength(1), { timeout: 30000 });
    expect(p.kinds).toEqual(['watch']);
    expect(p.started[0].teams.map((t) => t.ctrl)).toEqual(['remote', 'remote']);
    expect(p.takenUp).toEqual([replay.texts]);
    expect(p.net).toEqual([T(103), T(202)]);
    // Live from here: a resend after a player's lost connection is dropped, the next text goes on.
    s.receive(hostText(3));
    s.receive(hostText(4));
    expect(p.net).toEqual([T(103), T(202), T(104)]);
    // A second answer (both players answered) changes nothing.
    s.receive(text(await recordAnswer(1, replay, [3, 2])));
    await settle();
    expect(p.started).toHaveLength(1);
    // The watcher never speaks to the players.
    expect(s.messages().map((m) => m.k)).toEqual(['watch', 'catchup']);
  });

  it('a record whose settings the engine would refuse starts nothing; the next record is taken', async () => {
    watchRoom('ABCD');
    const s = p.socket;
    s.open();
    s.receive(text({ k: 'watching', n: 2, w: 1 }));
    const refused = { ...played, teams: [played.teams[0], { ...played.teams[1], names: [] }] };
    const record = (config: MatchConfig): Replay => ({
      config: config as unknown as Record<string, unknown>,
      texts: [[0, hostText(0)]],
    });
    const [bad, good] = await Promise.all([refused, played].map((cfg) => recordAnswer(1, record(cfg), [1, 0])));
    s.receive(text(bad));
    // A record that comes while one is being read is passed over: the good one is sent until it is taken.
    await vi.waitFor(
      () => {
        if (p.started.length === 0) s.receive(text(good));
        expect(p.started).toHaveLength(1);
      },
      { timeout: 30000 },
    );
    expect(p.started[0].teams.map((t) => t.names)).toEqual([
      ['A', 'B'],
      ['C', 'D'],
    ]);
  });

  it("from the start: the host's start begins the watched battle, every text follows, a departure ends it as the other's win", () => {
    vi.useFakeTimers();
    watchRoom('ABCD');
    const s = p.socket;
    s.open();
    s.receive(text({ k: 'watching', n: 1, w: 1 }));
    expect(s.messages().map((m) => m.k)).toEqual(['watch']);
    expect(p.status).toBe(STATUS.watchWait);
    s.receive(text({ k: 'setup', s: {} }));
    s.receive(text({ k: 'start', cfg: played }));
    expect(p.kinds).toEqual(['watch']);
    expect(p.started[0].teams.map((t) => t.ctrl)).toEqual(['remote', 'remote']);
    for (const t of [hostText(0), guestText(0), hostText(1), text({ k: 'resume', seat: 1, got: [1, 1] }), hostText(1)])
      s.receive(t);
    expect(p.net).toEqual([T(100), T(200), T(101)]);
    s.receive(text({ k: 'left', seat: 1 }));
    vi.advanceTimersByTime(LEAVE_DELAY_MS);
    expect(p.log).toEqual(['banner Guest Squad swam away!', 'end 0 wins, 1 left']);
  });

  it('the host answers a watcher with its record and counts; the guest only while the host is away', async () => {
    const replay: Replay = { config: played as unknown as Record<string, unknown>, texts: [[0, T(1)]] };
    p.setRecord(replay);
    // The host's texts reach the guest's engine without their seat and number.
    const g = guestInBattle([T(1), T(2)], [H(0), H(1), H(2)]);
    g.receive(text({ k: 'catchup', w: 4 }));
    await settle();
    expect(g.messages().filter((m) => m.k === 'record')).toEqual([]);
    expect(p.net).toEqual([T(10), T(11), T(12)]);
    g.receive(text({ k: 'away', grace: 60 }));
    g.receive(text({ k: 'catchup', w: 4 }));
    await vi.waitFor(() => expect(g.messages().filter((m) => m.k === 'record')).toHaveLength(1), { timeout: 30000 });
    const answer = g.messages().find((m) => m.k === 'record')!;
    expect(answer).toMatchObject({ k: 'record', w: 4, n: [3, 2] });
    const read = await readRecord(answer);
    expect(read).toEqual({ replay: { ...replay, config: expect.objectContaining({ seed: 5 }) }, counts: [3, 2] });
    // The catchups reached no engine and were not counted as heard.
    expect(p.net).toEqual([T(10), T(11), T(12)]);
    expect(state.resume!.got).toEqual([3, 0]);
  });

  it('watchers who ask together share records: the first gets its own, all who asked while it was packed the next', async () => {
    const replay: Replay = { config: played as unknown as Record<string, unknown>, texts: [[0, T(1)]] };
    p.setRecord(replay);
    const s = await hostInBattleOf2();
    for (const w of [1, 2, 3, 2, 4, 5]) s.receive(text({ k: 'catchup', w }));
    const records = () => s.messages().filter((m) => m.k === 'record');
    await vi.waitFor(() => expect(records()).toHaveLength(2), { timeout: 30000 });
    expect(records().map((m) => m.w)).toEqual([1, [2, 3, 4, 5]]);
    expect(await readRecord(records()[1])).toEqual(await readRecord(records()[0]));
  });

  it('a watcher whose link drops connects again by itself, catches up afresh and follows on; out of reach for the grace, it ends', async () => {
    vi.useFakeTimers();
    const replay = (texts: string[]): Replay => ({
      config: played as unknown as Record<string, unknown>,
      texts: texts.map((t, i) => [i * 2, t]),
    });
    watchRoom('ABCD');
    const first = p.socket;
    first.open();
    first.receive(text({ k: 'watching', n: 2, w: 1 }));
    first.receive(text(await recordAnswer(1, replay([hostText(0), guestText(0)]), [1, 1])));
    await vi.waitFor(() => expect(p.started).toHaveLength(1));
    first.drop();
    expect(p.notice).toBe(NOTICE.reconnecting);
    expect(p.log).toEqual([]);
    vi.advanceTimersByTime(500);
    const again = p.socket;
    expect(again).not.toBe(first);
    again.open();
    expect(again.messages()).toEqual([{ k: 'watch', room: 'ABCD' }]);
    // Back before the players (a restarted server): nobody to ask yet.
    again.receive(text({ k: 'watching', n: 0, w: 1 }));
    expect(p.notice).toBe(null);
    expect(again.messages()).toEqual([{ k: 'watch', room: 'ABCD' }]);
    // Each player who arrives is asked for the match so far, until one answers.
    again.receive(text({ k: 'peer', seat: 1 }));
    again.receive(text({ k: 'back', seat: 0 }));
    expect(again.messages().map((m) => m.k)).toEqual(['watch', 'catchup', 'catchup']);
    // Live texts before the answer wait for it; the answer's record starts a fresh battle.
    again.receive(hostText(1));
    again.receive(hostText(2));
    expect(p.net).toEqual([]);
    again.receive(text(await recordAnswer(1, replay([hostText(0), guestText(0), hostText(1)]), [2, 1])));
    await vi.waitFor(() => expect(p.started).toHaveLength(2));
    expect(p.kinds).toEqual(['watch', 'watch']);
    expect(p.takenUp.at(-1)).toHaveLength(3);
    expect(p.net).toEqual([T(102)]);
    again.receive(guestText(1));
    expect(p.net).toEqual([T(102), T(201)]);
    again.receive(text({ k: 'peer', seat: 1 }));
    expect(again.messages().map((m) => m.k)).toEqual(['watch', 'catchup', 'catchup']);

    // The server out of reach for the whole grace: the watched battle ends on a lost connection.
    again.drop();
    for (let ms = 0; ms < DEFAULT_GRACE_S * 1000 + 60_000; ms += 100) {
      vi.advanceTimersByTime(100);
      if (p.socket.readyState === 0 && p.socket !== again) p.socket.drop();
    }
    expect(p.log).toEqual(['end connectionLost']);
    expect(p.notice).toBe(null);
    expect(p.sockets.every((x) => x.messages().every((m) => m.k === 'watch' || m.k === 'catchup'))).toBe(true);
  });

  it('a watcher dropped again before the match came back keeps trying, and ends after the grace', async () => {
    vi.useFakeTimers();
    watchRoom('ABCD');
    const first = p.socket;
    first.open();
    first.receive(text({ k: 'watching', n: 2, w: 1 }));
    const replay: Replay = { config: played as unknown as Record<string, unknown>, texts: [[0, hostText(0)]] };
    first.receive(text(await recordAnswer(1, replay, [1, 0])));
    await vi.waitFor(() => expect(p.started).toHaveLength(1));
    first.drop();
    vi.advanceTimersByTime(500);
    const again = p.socket;
    again.open();
    again.receive(text({ k: 'watching', n: 0, w: 1 }));
    expect(p.notice).toBe(null);
    again.drop();
    expect(p.notice).toBe(NOTICE.reconnecting);
    for (let ms = 0; ms < DEFAULT_GRACE_S * 1000 + 60_000; ms += 100) {
      vi.advanceTimersByTime(100);
      if (p.socket.readyState === 0 && p.socket !== again) p.socket.drop();
    }
    expect(p.sockets.length).toBeGreaterThan(3);
    expect(p.log).toEqual(['end connectionLost']);
  });

  it('the players see how many watch', () => {
    const s = hostMet();
    s.receive(text({ k: 'watchers', w: 2 }));
    s.receive(text({ k: 'watchers', w: 0 }));
    expect(p.watchers).toEqual([2, 0]);
    closeRelay();
    expect(p.watchers.at(-1)).toBe(0);
  });
});

describe('rooms of two to four seats', () => {
  const names = ['Host Squad', 'Guest Squad', 'Guest Squad 2', 'Guest Squad 3'];
  const colors = ['#ff5fb0', '#5fb4ff', '#6ee07a', '#ffb347'];

  /** A host who opened a room of `seats` seats. */
  function hostOf(seats: number, budget = 60): FakeSocket {
    p = fakePage({ theme: 'reef', style: 'islands', budget, placement: false, seats });
    useLobbyPage(p.page);
    connectRoom('ABCD', true);
    const s = p.socket;
    s.open();
    s.receive(text({ k: 'joined', n: 1, w: 0, seat: 0, seats }));
    return s;
  }

  it.each([2, 3, 4])(
    '%i seats: the join opens them, each newcomer gets the settings, the list fills, the match starts once every seat is ready',
    async (seats) => {
      const s = hostOf(seats);
      expect(s.messages()[0]).toEqual({ k: 'join', room: 'ABCD', seat: SEAT, seats });
      for (let seat = 1; seat < seats; seat++) s.receive(text({ k: 'peer', seat }));
      const setups = s.messages().filter((m) => m.k === 'setup');
      expect(setups.map((m) => m.to)).toEqual(Array.from({ length: seats - 1 }, (_, i) => i + 1));
      expect(new Set(setups.map((m) => JSON.stringify(m.s))).size).toBe(1);
      expect(p.seatList).toEqual(names.slice(0, seats).map((name, i) => `${i} ${name}: shopping…`));
      // The host shops once, for its own team.
      expect(p.shops.map((x) => x.side.name)).toEqual(['Host Squad']);
      p.shops[0].done({ size: 3 });
      await settle();
      expect(p.seatList?.[0]).toBe('0 Host Squad: ready');
      for (let seat = seats - 1; seat >= 1; seat--) {
        expect(p.started).toEqual([]);
        expect(p.status).toBe(STATUS.guestShopping);
        expect(p.early).toBe(false);
        s.receive(text({ k: 'loadout', lo: { size: seat + 1 }, seat }));
      }
      expect(p.started).toHaveLength(1);
      expect(p.seatList).toBe(null);
      const cfg = p.started[0];
      expect(s.messages().at(-1)).toEqual({ k: 'start', cfg });
      expect(cfg.teams.map((t) => [t.name, t.color, t.kind, t.ctrl, t.size])).toEqual(
        names
          .slice(0, seats)
          .map((name, i) => [name, colors[i], 'squid', i === 0 ? 'human' : 'remote', i === 0 ? 3 : i + 1]),
      );
      expect(cfg.teams.map((t) => t.hue)).toEqual([0, 240, 140, 60].slice(0, seats));
    },
  );

  it('starts early with two of three seats filled and ready; not while a filled seat still shops', async () => {
    const s = hostOf(3);
    s.receive(text({ k: 'peer', seat: 1 }));
    p.shops[0].done({ size: 4 });
    await settle();
    expect(p.early).toBe(false);
    startNow();
    expect(p.started).toEqual([]);
    s.receive(text({ k: 'loadout', lo: { size: 2 }, seat: 1 }));
    expect(p.seatList).toEqual(['0 Host Squad: ready', '1 Guest Squad: ready']);
    expect(p.status).toBe(STATUS.moreSeats);
    expect(p.early).toBe(true);
    startNow();
    expect(p.started).toHaveLength(1);
    expect(p.started[0].teams.map((t) => [t.name, t.ctrl, t.size])).toEqual([
      ['Host Squad', 'human', 4],
      ['Guest Squad', 'remote', 2],
    ]);
    expect(p.early).toBe(false);
    expect(s.messages().filter((m) => m.k === 'start')).toHaveLength(1);
    // A third player arriving now has no part in the match, and nothing starts again.
    s.receive(text({ k: 'peer', seat: 2 }));
    startNow();
    expect(p.started).toHaveLength(1);
    expect(s.messages().filter((m) => m.k === 'setup')).toHaveLength(1);
  });

  it('a guest who leaves the lobby frees its seat; its newcomer gets the same settings and the host does not shop again', async () => {
    const s = hostOf(3);
    s.receive(text({ k: 'peer', seat: 1 }));
    s.receive(text({ k: 'peer', seat: 2 }));
    p.shops[0].done({ size: 4 });
    await settle();
    s.receive(text({ k: 'loadout', lo: { size: 2 }, seat: 1 }));
    s.receive(text({ k: 'left', seat: 1 }));
    expect(p.seatList).toEqual(['0 Host Squad: ready', '2 Guest Squad 2: shopping…']);
    // Seat 2 ready with seat 1 empty: no match can start, seat 1 has no team.
    s.receive(text({ k: 'loadout', lo: { size: 2 }, seat: 2 }));
    expect(p.early).toBe(false);
    s.receive(text({ k: 'peer', seat: 1 }));
    const setups = s.messages().filter((m) => m.k === 'setup');
    expect(setups.map((m) => m.to)).toEqual([1, 2, 1]);
    expect(setups[2].s).toEqual(setups[0].s);
    expect(p.shops).toHaveLength(1);
    s.receive(text({ k: 'loadout', lo: { size: 5 }, seat: 1 }));
    expect(p.started[0].teams.map((t) => t.size)).toEqual([4, 5, 2]);
  });

  it("a guest in seat 2 shops for its own team, says its seat, and plays its team of the host's match", async () => {
    connectRoom('WXYZ', false);
    const s = p.socket;
    s.open();
    expect(s.messages()).toEqual([{ k: 'join', room: 'WXYZ', seat: SEAT }]);
    s.receive(text({ k: 'joined', n: 3, w: 0, seat: 2, seats: 3 }));
    expect(p.status).toBe(STATUS.joined);
    const setup = { seed: 5, theme: 'reef', map: {}, budget: 60, placement: true };
    // The settings sent to another newcomer are not this page's.
    s.receive(text({ k: 'setup', s: setup, to: 1 }));
    expect(p.shops).toEqual([]);
    s.receive(text({ k: 'setup', s: setup, to: 2 }));
    expect(p.shops.map((x) => [x.side.name, x.side.color, x.budget])).toEqual([['Guest Squad 2', '#6ee07a', 60]]);
    p.shops[0].done({ size: 3 });
    await settle();
    expect(s.messages().at(-1)).toEqual({ k: 'loadout', lo: { size: 3 }, seat: 2, for: setup.seed });
    const cfg = onlineConfig(
      { ...setup, map: { style: 'classic', rough: 0.5, caves: 0.5, platforms: 0.35, water: 0, strokes: [] } },
      [{ size: 4 }, { size: 4 }, { size: 3 }],
      SQUID_NAMES,
    );
    s.receive(text({ k: 'start', cfg }));
    expect(p.started[0].teams.map((t) => t.ctrl)).toEqual(['remote', 'remote', 'human']);
    // Its texts carry its seat.
    state.resume!.say(T(1));
    expect(s.sent.at(-1)).toBe(tagText(T(1), 2, 0));
  });

  it('a guest whose seat the match has no team for sits it out', () => {
    connectRoom('WXYZ', false);
    p.socket.open();
    p.socket.receive(text({ k: 'joined', n: 3, w: 0, seat: 2, seats: 3 }));
    p.socket.receive(text({ k: 'start', cfg: matchOf(2) }));
    expect(p.started).toEqual([]);
  });

  it('in a match of four every team is named the way local versus names its slot', () => {
    const cfg = onlineConfig(SETUP, [{ size: 4 }, { size: 4 }, { size: 4 }, { size: 4 }], SQUID_NAMES);
    expect(cfg.teams.map((t) => t.names)).toEqual([
      [...SQUID_NAMES.slice(0, 8), ...SQUID_NAMES],
      [...SQUID_NAMES.slice(4, 12), ...SQUID_NAMES],
      [...SQUID_NAMES.slice(8, 16), ...SQUID_NAMES],
      [...SQUID_NAMES.slice(12, 16), ...SQUID_NAMES],
    ]);
    const rows = cfg.teams.map((): TeamRow => ({ ctrl: 'human', kind: 'squid' }));
    expect(cfg.teams.map((t) => t.names)).toEqual(
      buildTeams(rows, [], 4, SQUID_NAMES, LOBSTER_NAMES).map((t) => t.names),
    );
  });

  it.each([3, 4])('in a match of %i, squads of four share no unit name', (teams) => {
    const cfg = onlineConfig(
      SETUP,
      Array.from({ length: teams }, () => ({ size: 4 })),
      SQUID_NAMES,
    );
    const used = cfg.teams.flatMap((t) => t.names.slice(0, t.size));
    expect(new Set(used).size).toBe(teams * 4);
  });
});

describe('a player who leaves a match of three', () => {
  beforeEach(() => vi.useFakeTimers());

  it.each([
    // this page's seat, the seat that leaves, seats away meanwhile, takeOver on this page
    [0, 2, [], true],
    [1, 2, [], false],
    [1, 0, [], true],
    [2, 0, [], false],
    [2, 1, [], false],
    [2, 0, [1], true],
    [1, 2, [0], true],
  ])(
    'seat %i hears seat %i leave (away: %j): its team goes, takeOver %s, the match plays on',
    async (seat, gone, away, takeOver) => {
      const s = await guestSeat(seat);
      for (const a of away) s.receive(text({ k: 'away', grace: 60, seat: a }));
      s.receive(text({ k: 'left', seat: gone }));
      expect(p.teamLeft).toEqual([[gone, takeOver]]);
      vi.advanceTimersByTime(LEAVE_DELAY_MS * 2);
      // (The host's page went back to the lobby screen once after its shopping.)
      expect(p.log.filter((l) => l !== 'show online')).toEqual([
        `banner ${['Host Squad', 'Guest Squad', 'Guest Squad 2'][gone]} swam away!`,
      ]);
      expect(state.relay).not.toBe(null);
      // The engine's texts still flow both ways.
      state.resume!.say(T(1));
      expect(s.sent.at(-1)).toBe(tagText(T(1), seat, 0));
    },
  );

  it('with one player left the match ends as its win; a repeated departure counts once', async () => {
    const s = await guestSeat(1);
    s.receive(text({ k: 'left', seat: 2 }));
    s.receive(text({ k: 'left', seat: 2 }));
    expect(p.teamLeft).toEqual([[2, false]]);
    s.receive(text({ k: 'left', seat: 0 }));
    expect(p.teamLeft).toEqual([[2, false]]);
    vi.advanceTimersByTime(LEAVE_DELAY_MS);
    expect(p.log).toEqual(['banner Guest Squad 2 swam away!', 'banner Your opponent swam away!', 'end 1 wins, 0 left']);
  });

  it('an engine that cannot hear a departure changes nothing else: the match still plays on', async () => {
    const s = await guestSeat(2);
    p.engineHearsDepartures = false;
    s.receive(text({ k: 'left', seat: 1 }));
    expect(p.teamLeft).toEqual([[1, false]]);
    vi.advanceTimersByTime(LEAVE_DELAY_MS * 2);
    expect(p.log).toEqual(['banner Guest Squad swam away!']);
  });

  it('"away" names the seat that dropped, and its departure takes the countdown away', async () => {
    const s = await guestSeat(0);
    s.receive(text({ k: 'away', grace: 45, seat: 2 }));
    expect(p.notice).toBe('Guest Squad 2 is away (0:45)');
    s.receive(text({ k: 'left', seat: 2 }));
    expect(p.notice).toBe(null);
    expect(p.teamLeft).toEqual([[2, true]]);
  });

  it('a page that came back asks with its counts of each seat; the host answers with every text it holds past them, in its order', async () => {
    const s = await guestSeat(0);
    state.resume!.say(T(1));
    s.receive(tagText(T(2), 1, 0));
    s.receive(tagText(T(3), 1, 1));
    state.resume!.say(T(4));
    // A resend of a text heard before reaches no engine.
    s.receive(tagText(T(3), 1, 1));
    expect(p.net.filter((t) => t.startsWith('{"k":"s"'))).toEqual([T(2), T(3)]);
    const before = s.sent.length;
    s.receive(text({ k: 'resume', seat: 2, got: [1, 0, 0] }));
    expect(s.sent.slice(before)).toEqual([tagText(T(2), 1, 0), tagText(T(3), 1, 1), tagText(T(4), 0, 1)]);
    expect(state.resume!.counts()).toEqual([2, 2, 0]);
  });

  it("a departure leaves another seat's countdown standing", async () => {
    const s = await guestSeat(0);
    s.receive(text({ k: 'away', grace: 45, seat: 1 }));
    s.receive(text({ k: 'away', grace: 30, seat: 2 }));
    s.receive(text({ k: 'left', seat: 1 }));
    expect(p.teamLeft).toEqual([[1, true]]);
    vi.advanceTimersByTime(1000);
    expect(p.notice).toBe('Guest Squad 2 is away (0:29)');
  });

  it('the lowest seat still connected answers a watcher: seat 1 while the host is away, seat 2 never', async () => {
    vi.useRealTimers();
    const replay: Replay = { config: { teams: [] } as unknown as Record<string, unknown>, texts: [] };
    for (const [seat, answers] of [
      [1, true],
      [2, false],
    ] as const) {
      const s = await guestSeat(seat);
      p.setRecord(replay);
      s.receive(tagText(T(1), 0, 0));
      s.receive(text({ k: 'away', grace: 60, seat: 0 }));
      s.receive(text({ k: 'catchup', w: 3 }));
      await settle();
      await vi.waitFor(() => expect(s.messages().filter((m) => m.k === 'record')).toHaveLength(answers ? 1 : 0), {
        timeout: 30000,
      });
      if (answers) expect(s.messages().find((m) => m.k === 'record')).toMatchObject({ n: [1, 0, 0] });
    }
  });

  it('a watcher of three: a departure takes one team away and the watched match goes on', () => {
    watchRoom('ABCD');
    const s = p.socket;
    s.open();
    s.receive(text({ k: 'watching', n: 1, w: 1, seats: 3 }));
    s.receive(
      text({
        k: 'start',
        cfg: matchOf(3),
      }),
    );
    s.receive(text({ k: 'left', seat: 1 }));
    expect(p.teamLeft).toEqual([[1, false]]);
    // Only one player left: the match is its win, as on the players' pages.
    s.receive(text({ k: 'left', seat: 0 }));
    vi.advanceTimersByTime(LEAVE_DELAY_MS);
    expect(p.log).toEqual(['banner Guest Squad swam away!', 'banner Host Squad swam away!', 'end 2 wins, 0 left']);
  });
});

/** A page in seat `seat` (0 the host) of a started match of three. */
async function guestSeat(seat: number): Promise<FakeSocket> {
  p = fakePage({ theme: 'reef', style: 'islands', budget: 0, placement: false, seats: 3 });
  useLobbyPage(p.page);
  connectRoom('WXYZ', seat === 0);
  const s = p.socket;
  s.open();
  s.receive(text({ k: 'joined', n: 3, w: 0, seat, seats: 3 }));
  if (seat === 0) {
    s.receive(text({ k: 'peer', seat: 1 }));
    s.receive(text({ k: 'peer', seat: 2 }));
    s.receive(text({ k: 'loadout', lo: { size: 4 }, seat: 1 }));
    s.receive(text({ k: 'loadout', lo: { size: 4 }, seat: 2 }));
    // The host's own shopping (none with budget 0) settles in a promise.
    for (let i = 0; i < 10 && p.started.length === 0; i++) await Promise.resolve();
  } else {
    s.receive(text({ k: 'start', cfg: matchOf(3) }));
  }
  expect(p.started).toHaveLength(1);
  return s;
}

describe('the relay says who spoke: what a player claims about its seat is never taken', () => {
  beforeEach(() => vi.useFakeTimers());
  const room3 = (s: FakeSocket) => s as RoomSocket;

  it.each([
    ['an engine text tagged as another seat', (s: RoomSocket) => s.forged(tagText(T(1), 1, 0), 2)],
    ['an engine text without the relay stamp', (s: RoomSocket) => s.unstamped(tagText(T(1), 1, 0))],
    ['a departure written by a player', (s: RoomSocket) => s.forged(text({ k: 'left', seat: 1 }), 2)],
    ['an absence written by a player', (s: RoomSocket) => s.forged(text({ k: 'away', seat: 1, grace: 9 }), 2)],
  ])('a host of three: %s changes nothing, and the real text still counts', async (_, forge) => {
    const s = room3(await guestSeat(0));
    const heard = p.net.length;
    const logged = p.log.length;
    forge(s);
    expect(p.net.slice(heard)).toEqual([]);
    expect(p.teamLeft).toEqual([]);
    expect(p.notice).toBe(null);
    expect(p.log.slice(logged)).toEqual([]);
    s.receive(tagText(T(1), 1, 0));
    expect(p.net.slice(heard)).toEqual([T(1)]);
  });

  it('a resume is answered for the seat that sent it, whatever seat it names', async () => {
    const s = room3(await guestSeat(0));
    state.resume!.say(T(1));
    state.resume!.say(T(2));
    const before = s.sent.length;
    // Seat 2 asks with counts of nothing and names seat 1: the answer is for seat 2.
    s.forged(text({ k: 'resume', seat: 1, got: [1, 0, 0] }), 2);
    await vi.advanceTimersByTimeAsync(1000);
    expect(s.sent.slice(before).map(untagged)).toEqual([T(2)]);
  });

  it("settings and the start count only from the host's seat", () => {
    connectRoom('WXYZ', false);
    const s = room3(p.socket);
    s.open();
    s.receive(text({ k: 'joined', n: 3, seat: 2, seats: 3 }));
    const setup = { seed: 3, theme: 'reef', map: {}, budget: 60, placement: false };
    s.forged(text({ k: 'setup', s: setup, to: 2 }), 1);
    expect(p.shops).toEqual([]);
    s.forged(text({ k: 'start', cfg: matchOf(3) }), 1);
    expect(p.started).toEqual([]);
    s.forged(text({ k: 'setup', s: setup, to: 2 }), 0);
    expect(p.shops).toHaveLength(1);
  });

  it("a reloaded page takes the answer only from the seat that answers: another player's 'over' ends nothing", () => {
    connectRoom('WXYZ', false);
    const s = room3(p.socket);
    s.open();
    // Seats 0 and 2 are connected: seat 0 answers.
    s.receive(text({ k: 'joined', n: 3, seat: 1, seats: 3, back: true, here: [0, 1, 2] }));
    expect(s.messages().at(-1)).toEqual({ k: 'rejoin', seat: 1 });
    s.forged(text({ k: 'rebuild', you: 1, over: true }), 2);
    expect(p.status).toBe(STATUS.rejoining);
    expect(state.relay).not.toBe(null);
    // The host drops: seat 2 is the one that answers now.
    s.receive(text({ k: 'away', seat: 0, grace: 120 }));
    s.forged(text({ k: 'rebuild', you: 1, over: true }), 2);
    expect(p.status).toBe(STATUS.matchOver);
  });

  it("a guest's loadout counts for the seat that sent it", async () => {
    const s = hostMet();
    p.shops[0].done({ size: 3 });
    await vi.advanceTimersByTimeAsync(0);
    const seed = (s.messages().find((m) => m.k === 'setup')!.s as OnlineSetup).seed;
    // Seat 1 claims to shop for seat 3 of a room of two: it is seat 1's shopping.
    room3(s).forged(text({ k: 'loadout', lo: { size: 2 }, seat: 3, for: seed }), 1);
    expect(p.started).toHaveLength(1);
  });
});
