import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RematchView } from '../src/battleKinds';
import { SQUID_NAMES, type MatchConfig } from '../src/matchSetup';
import type { Replay } from '../src/replay';
import { rejoinAnswer } from '../src/rejoin';
import {
  closeRelay,
  connectRoom,
  onlineConfig,
  rejoinRoom,
  REMATCH,
  roomRematch,
  STATUS,
  useLobbyPage,
  watchRoom,
} from '../src/screens/online';
import { state, type OnlineSetup } from '../src/state';
import { recordAnswer, tagText } from '../src/watch';
import { fakePage, type RoomSocket } from './fakeLobbyPage';

const settle = () => new Promise((r) => setTimeout(r, 0));
const text = (m: object) => JSON.stringify(m);
const T = (n: number) => text({ k: 's', n });

/** The settings of the first match in the tests' rooms. */
const SETUP: OnlineSetup = {
  seed: 9,
  theme: 'vent',
  map: { style: 'classic', rough: 0.5, caves: 0.5, platforms: 0.35, water: 0, strokes: [[1, 2, 3, 4]] },
  budget: 60,
  placement: true,
};

/** The host's match of `teams` squads of four, with seat `order[i]` playing team i. */
const matchOf = (teams: number, setup = SETUP, order?: number[]): MatchConfig =>
  onlineConfig(
    setup,
    Array.from({ length: teams }, () => ({ size: 4 })),
    SQUID_NAMES,
    order,
  );

let p: ReturnType<typeof fakePage>;
beforeEach(() => {
  p = fakePage();
  useLobbyPage(p.page);
  state.relay = null;
});
afterEach(() => {
  roomRematch.close();
  closeRelay();
  useLobbyPage();
  vi.useRealTimers();
});

const socket = () => p.socket as RoomSocket;
const sentKinds = (s: RoomSocket) => s.messages().map((m) => m.k);

/** The host of a room of `seats` whose match has begun, every seat shopped (squads of three for the host). */
async function hostInMatch(seats = 2, budget = 60): Promise<RoomSocket> {
  p = fakePage({ theme: 'reef', style: 'islands', budget, placement: false, seats });
  useLobbyPage(p.page);
  connectRoom('ABCD', true);
  const s = socket();
  s.open();
  s.receive(text({ k: 'joined', n: 1, w: 0, seat: 0, seats }));
  for (let seat = 1; seat < seats; seat++) s.receive(text({ k: 'peer', seat }));
  const setup = s.messages().find((m) => m.k === 'setup')!.s as OnlineSetup;
  p.shops[0]?.done({ size: 3 });
  for (let seat = 1; seat < seats; seat++) s.receive(text({ k: 'loadout', lo: { size: 4 }, seat, for: setup.seed }));
  await vi.waitFor(() => expect(p.started).toHaveLength(1));
  return s;
}

/** A guest in seat `seat` of a room of `seats` whose match (seed 9) has begun. */
function guestInMatch(seat = 1, seats = 2): RoomSocket {
  connectRoom('ABCD', false);
  const s = socket();
  s.open();
  s.receive(text({ k: 'joined', n: seats, w: 0, seat, seats }));
  s.receive(text({ k: 'start', cfg: matchOf(seats) }));
  expect(p.started).toHaveLength(1);
  return s;
}

/** The end screen of the room's match comes up: what it shows of the rematch, view after view. */
function endScreen(): RematchView[] {
  p.endBattle();
  const views: RematchView[] = [];
  expect(roomRematch.open((v) => views.push(v))).toBe(true);
  return views;
}

const lastView = (views: RematchView[]) => views.at(-1)!;

describe('a rematch in a room of two', () => {
  it('both ask: the host meets again with the same settings, the same budget and a new seed, and the guest moves first', async () => {
    const s = await hostInMatch();
    const first = p.started[0];
    const views = endScreen();
    expect(lastView(views)).toEqual({ lines: [], agree: { label: 'Rematch', enabled: true }, startWith: null });

    s.receive(text({ k: 'rematch', after: first.seed }));
    expect(lastView(views).lines).toEqual(['Guest Squad wants a rematch']);
    expect(sentKinds(s).filter((k) => k === 'setup')).toHaveLength(1);

    roomRematch.agree();
    const [agreed, go, setup] = s.messages().slice(-3);
    expect(agreed).toEqual({ k: 'rematch', after: first.seed });
    expect(go).toEqual({ k: 'rematch', after: first.seed, go: [0, 1] });
    expect(setup).toMatchObject({ k: 'setup', to: 1 });
    const again = setup.s as OnlineSetup;
    expect(again).toEqual({
      seed: again.seed,
      theme: first.theme,
      map: first.map,
      budget: 60,
      placement: first.placement,
    });
    expect(again.seed).not.toBe(first.seed);
    expect(lastView(views).lines.at(-1)).toBe(REMATCH.begun);

    // The host shops again with the same budget; the guest's shopping for the new settings starts the match.
    expect(p.shops.map((x) => [x.side.name, x.budget])).toEqual([
      ['Host Squad', 60],
      ['Host Squad', 60],
    ]);
    p.shops[1].done({ size: 2 });
    await settle();
    s.receive(text({ k: 'loadout', lo: { size: 5 }, seat: 1, for: first.seed }));
    expect(p.started).toHaveLength(1);
    s.receive(text({ k: 'loadout', lo: { size: 5 }, seat: 1, for: again.seed }));
    expect(p.started).toHaveLength(2);
    const start = s.messages().at(-1)!;
    const cfg = p.started[1];
    expect(start).toEqual({ k: 'start', cfg, order: [1, 0] });
    expect(cfg.seed).toBe(again.seed);
    expect(cfg.teams.map((t) => [t.name, t.color, t.ctrl, t.size])).toEqual([
      ['Guest Squad', '#5fb4ff', 'remote', 5],
      ['Host Squad', '#ff5fb0', 'human', 2],
    ]);

    // The engines' texts count by team: the host's as team 1's, the guest's seat as team 0.
    state.resume!.say(T(1));
    expect(s.sent.at(-1)).toBe(tagText(T(1), 1, 0));
    const heard = p.net.length;
    s.forged(tagText(T(2), 0, 0), 1);
    expect(p.net.slice(heard)).toEqual([T(2)]);
    // The guest's seat claiming the host's team is nobody's word.
    s.forged(tagText(T(3), 1, 0), 1);
    expect(p.net.slice(heard)).toEqual([T(2)]);
  });

  it('the guest asks, hears the host begin, shops with the host’s budget and plays team 0 of the turned order', async () => {
    const s = guestInMatch();
    const views = endScreen();
    roomRematch.agree();
    expect(s.messages().at(-1)).toEqual({ k: 'rematch', after: 9 });
    expect(lastView(views)).toEqual({
      lines: ['Waiting for Host Squad…'],
      agree: { label: 'Rematch', enabled: false },
      startWith: null,
    });
    // Asking again sends nothing more.
    roomRematch.agree();
    expect(sentKinds(s).filter((k) => k === 'rematch')).toHaveLength(1);

    s.receive(text({ k: 'rematch', after: 9 }));
    expect(lastView(views).lines).toEqual(['Host Squad wants a rematch', REMATCH.everyone]);
    s.receive(text({ k: 'rematch', after: 9, go: [0, 1] }));
    expect(lastView(views).lines.at(-1)).toBe(REMATCH.begun);

    const next: OnlineSetup = { ...SETUP, seed: 11 };
    s.receive(text({ k: 'setup', s: next, to: 1 }));
    expect(p.shops.map((x) => [x.side.name, x.budget])).toEqual([['Guest Squad', 60]]);
    p.shops[0].done({ size: 3 });
    await settle();
    expect(s.messages().at(-1)).toEqual({ k: 'loadout', lo: { size: 3 }, seat: 1, for: 11 });

    s.receive(text({ k: 'start', cfg: matchOf(2, next, [1, 0]), order: [1, 0] }));
    expect(p.started).toHaveLength(2);
    expect(p.started[1].teams.map((t) => [t.name, t.ctrl])).toEqual([
      ['Guest Squad', 'human'],
      ['Host Squad', 'remote'],
    ]);
    state.resume!.say(T(1));
    expect(s.sent.at(-1)).toBe(tagText(T(1), 0, 0));
    s.forged(tagText(T(5), 1, 0), 0);
    expect(p.net).toEqual([T(5)]);
  });

  it('a guest who leaves instead frees the seat: the host is alone, and a newcomer in it makes the rematch', async () => {
    const s = await hostInMatch();
    const views = endScreen();
    roomRematch.agree();
    s.receive(text({ k: 'left', seat: 1 }));
    expect(lastView(views)).toEqual({
      lines: ['Guest Squad left the room', REMATCH.alone],
      agree: { label: 'Rematch', enabled: false },
      startWith: null,
    });
    expect(sentKinds(s).filter((k) => k === 'start')).toHaveLength(1);
    // A newcomer takes the free seat: it came to play, so every player in the room wants the rematch.
    s.receive(text({ k: 'peer', seat: 1 }));
    const go = s.messages().find((m) => m.k === 'rematch' && m.go);
    expect(go?.go).toEqual([0, 1]);
    expect(s.messages().at(-1)).toMatchObject({ k: 'setup', to: 1 });
  });
});

describe('a rematch in a room of four', () => {
  it('all four ask: every team moves up one and the host moves last', async () => {
    const s = await hostInMatch(4, 0);
    const seed = p.started[0].seed;
    endScreen();
    for (const seat of [1, 2, 3]) s.receive(text({ k: 'rematch', after: seed, seat }));
    expect(s.messages().some((m) => m.go)).toBe(false);
    roomRematch.agree();
    const sent = s.messages();
    const go = sent.findIndex((m) => m.go);
    expect(sent[go]).toEqual({ k: 'rematch', after: seed, go: [0, 1, 2, 3] });
    expect(sent.slice(go + 1).map((m) => m.to)).toEqual([1, 2, 3]);
    const next = sent[go + 1].s as OnlineSetup;
    await settle();
    for (const seat of [3, 1, 2]) s.receive(text({ k: 'loadout', lo: { size: 4 }, seat, for: next.seed }));
    expect(s.messages().at(-1)).toMatchObject({ k: 'start', order: [1, 2, 3, 0] });
    expect(p.started[1].teams.map((t) => [t.name, t.ctrl])).toEqual([
      ['Guest Squad', 'remote'],
      ['Guest Squad 2', 'remote'],
      ['Guest Squad 3', 'remote'],
      ['Host Squad', 'human'],
    ]);
  });
});

describe('who may say what about a rematch', () => {
  it('an agreement counts only for the seat the relay stamped, only for the match just played, only from the room', async () => {
    const s = await hostInMatch(3);
    const seed = p.started[0].seed;
    const views = endScreen();
    s.receive(text({ k: 'rematch', after: seed + 1, seat: 1 }));
    s.forged(text({ k: 'rematch', after: seed }), 3);
    s.unstamped(text({ k: 'rematch', after: seed }));
    s.receive(text({ k: 'rematch', after: String(seed), seat: 1 }));
    expect(lastView(views).lines).toEqual([]);
    // A text naming seat 2 that seat 1 sent is seat 1's.
    s.forged(text({ k: 'rematch', after: seed, seat: 2 }), 1);
    expect(lastView(views).lines).toEqual(['Guest Squad wants a rematch']);
    // Only the host begins a rematch: a guest's "go" begins nothing.
    s.forged(text({ k: 'rematch', after: seed, go: [1, 2] }), 1);
    expect(sentKinds(s).filter((k) => k === 'setup')).toHaveLength(2);
    expect(lastView(views).startWith).toBe(null);
  });

  it("on a guest's page only the host's seat begins the rematch", () => {
    const s = guestInMatch(2, 3);
    const views = endScreen();
    s.forged(text({ k: 'rematch', after: 9, go: [1, 2] }), 1);
    expect(lastView(views).lines).toEqual([]);
    expect(lastView(views).agree).toEqual({ label: 'Rematch', enabled: true });
    s.receive(text({ k: 'rematch', after: 9, go: [0, 2] }));
    expect(lastView(views).lines).toEqual([REMATCH.begun]);
  });

  it('nothing to ask before the match has ended, and nothing to offer outside a room', async () => {
    const s = await hostInMatch();
    roomRematch.agree();
    expect(sentKinds(s)).not.toContain('rematch');
    closeRelay();
    expect(roomRematch.open(() => {})).toBe(false);
  });
});

describe('a rematch in a room of three', () => {
  it('one player leaves instead: once the other two have asked it begins with them, the host moving last', async () => {
    const s = await hostInMatch(3, 0);
    const seed = p.started[0].seed;
    const views = endScreen();
    roomRematch.agree();
    s.receive(text({ k: 'rematch', after: seed, seat: 2 }));
    expect(lastView(views)).toEqual({
      lines: ['Guest Squad 2 wants a rematch', 'Waiting for Guest Squad…'],
      agree: { label: 'Rematch', enabled: false },
      startWith: 'Start with 2 players',
    });
    s.receive(text({ k: 'left', seat: 1 }));
    const sent = s.messages();
    const go = sent.findIndex((m) => m.k === 'rematch' && m.go);
    expect(sent[go]).toEqual({ k: 'rematch', after: seed, go: [0, 2] });
    const setups = sent.slice(go + 1);
    expect(setups.map((m) => [m.k, m.to])).toEqual([['setup', 2]]);
    const next = setups[0].s as OnlineSetup;
    await settle();
    s.receive(text({ k: 'loadout', lo: { size: 4 }, seat: 2, for: next.seed }));
    expect(p.started).toHaveLength(2);
    // Seat 1 left between the others: the start says which seat plays which team.
    expect(s.messages().at(-1)).toMatchObject({ k: 'start', order: [2, 0] });
    expect(p.started[1].teams.map((t) => [t.name, t.ctrl])).toEqual([
      ['Guest Squad 2', 'remote'],
      ['Host Squad', 'human'],
    ]);
    state.resume!.say(T(1));
    expect(s.sent.at(-1)).toBe(tagText(T(1), 1, 0));
  });

  it('the host begins with those who asked; the one who did not sits the rematch out and hears none of it', async () => {
    const s = await hostInMatch(3, 0);
    const seed = p.started[0].seed;
    const views = endScreen();
    roomRematch.agree();
    roomRematch.startNow();
    expect(s.messages().some((m) => m.go)).toBe(false);
    s.receive(text({ k: 'rematch', after: seed, seat: 1 }));
    expect(lastView(views).startWith).toBe('Start with 2 players');
    roomRematch.startNow();
    expect(s.messages().find((m) => m.go)).toEqual({ k: 'rematch', after: seed, go: [0, 1] });
    // The one who did not ask, back after a lost connection, is left at its end screen.
    s.receive(text({ k: 'back', seat: 2 }));
    s.receive(text({ k: 'peer', seat: 2 }));
    expect(
      s
        .messages()
        .filter((m) => m.k === 'setup')
        .map((m) => m.to),
    ).toEqual([1, 2, 1]);
  });

  it("the guest the host began without: it stays in the room, out of the rematch's match, until a meeting takes it in", async () => {
    const s = guestInMatch(2, 3);
    const views = endScreen();
    s.receive(text({ k: 'rematch', after: 9 }));
    s.forged(text({ k: 'rematch', after: 9 }), 1);
    s.receive(text({ k: 'rematch', after: 9, go: [0, 1] }));
    expect(lastView(views)).toEqual({
      lines: ['Host Squad wants a rematch', 'Guest Squad wants a rematch', REMATCH.without],
      agree: { label: 'Rematch', enabled: false },
      startWith: null,
    });
    expect(p.status).toBe(STATUS.sitOut);
    const next: OnlineSetup = { ...SETUP, seed: 11 };
    s.receive(text({ k: 'setup', s: next, to: 1 }));
    expect(p.shops).toEqual([]);
    s.receive(text({ k: 'start', cfg: matchOf(2, next, [1, 0]), order: [1, 0] }));
    expect(p.started).toHaveLength(1);
    s.forged(tagText(T(1), 0, 0), 1);
    expect(p.net).toEqual([]);
    // The host's next meeting takes it in.
    s.receive(text({ k: 'setup', s: { ...next, seed: 12 }, to: 2 }));
    expect(p.shops.map((x) => x.side.name)).toEqual(['Guest Squad 2']);
  });
});

describe('a rematch through a lost connection', () => {
  it("the host's agreement is said again once back; the guest's then begins the rematch", async () => {
    const s = await hostInMatch(2, 0);
    const seed = p.started[0].seed;
    vi.useFakeTimers();
    const views = endScreen();
    roomRematch.agree();
    s.drop();
    expect(lastView(views).lines).toEqual([REMATCH.reconnecting]);
    vi.advanceTimersByTime(500);
    const again = socket();
    expect(again).not.toBe(s);
    again.open();
    expect(again.messages()).toEqual([{ k: 'join', room: 'ABCD', seat: expect.any(String), at: 0 }]);
    again.receive(text({ k: 'joined', n: 1, seat: 0, seats: 2 }));
    expect(again.messages().at(-1)).toEqual({ k: 'rematch', after: seed });
    expect(lastView(views).lines).toEqual(['Waiting for Guest Squad…']);
    // The guest comes back to the restarted server too, and hears it again.
    again.receive(text({ k: 'peer', seat: 1 }));
    expect(again.messages().at(-1)).toEqual({ k: 'rematch', after: seed });
    again.receive(text({ k: 'rematch', after: seed }));
    expect(again.messages().find((m) => m.go)).toEqual({ k: 'rematch', after: seed, go: [0, 1] });
  });

  it('a guest that missed the settings asks again from the end screen, and the host sends them again', async () => {
    const s = await hostInMatch(2, 0);
    const seed = p.started[0].seed;
    endScreen();
    s.receive(text({ k: 'rematch', after: seed }));
    roomRematch.agree();
    const setups = () => s.messages().filter((m) => m.k === 'setup');
    expect(setups()).toHaveLength(2);
    s.receive(text({ k: 'rematch', after: seed }));
    expect(setups()).toHaveLength(3);
    expect(setups()[2]).toEqual(setups()[1]);
    // Not for another match's rematch.
    s.receive(text({ k: 'rematch', after: seed + 1 }));
    expect(setups()).toHaveLength(3);
  });

  it("the rematch's meeting goes on through a server's restart: the settings again, and the start in the turned order", async () => {
    const s = await hostInMatch(2, 0);
    const seed = p.started[0].seed;
    endScreen();
    s.receive(text({ k: 'rematch', after: seed }));
    roomRematch.agree();
    const next = s.messages().at(-1)!.s as OnlineSetup;
    await settle();
    vi.useFakeTimers();
    s.drop();
    vi.advanceTimersByTime(500);
    const again = socket();
    again.open();
    again.receive(text({ k: 'joined', n: 1, seat: 0, seats: 2 }));
    again.receive(text({ k: 'peer', seat: 1 }));
    expect(
      again
        .messages()
        .filter((m) => m.k === 'setup')
        .map((m) => [m.to, (m.s as OnlineSetup).seed]),
    ).toContainEqual([1, next.seed]);
    again.receive(text({ k: 'loadout', lo: { size: 4 }, seat: 1, for: next.seed }));
    expect(again.messages().at(-1)).toMatchObject({ k: 'start', order: [1, 0], cfg: { seed: next.seed } });
  });

  it('out of reach for the grace: the end screen stays, without a rematch, and the room is left', async () => {
    const s = await hostInMatch(2, 0);
    vi.useFakeTimers();
    const views = endScreen();
    s.drop();
    for (let ms = 0; ms < 200_000; ms += 500) {
      vi.advanceTimersByTime(500);
      if (p.socket.readyState === 0) p.socket.drop();
    }
    expect(lastView(views)).toEqual({
      lines: [REMATCH.closed],
      agree: { label: 'Rematch', enabled: false },
      startWith: null,
    });
    expect(state.relay).toBe(null);
    expect(p.log).toEqual(['show online']);
  });
});

describe('a watcher stays for the rematch', () => {
  const replayOf = (cfg: MatchConfig, texts: string[]): Replay => ({
    config: cfg as unknown as Record<string, unknown>,
    texts: texts.map((t, i) => [i * 2, t]),
  });

  it('sees the players ask, follows the next match from its start by team, and takes no record of the match it saw end', async () => {
    vi.useFakeTimers();
    watchRoom('ABCD');
    const s = socket();
    s.open();
    s.receive(text({ k: 'watching', n: 0, w: 1 }));
    s.receive(text({ k: 'start', cfg: matchOf(2) }));
    s.receive(tagText(T(1), 0, 0));
    expect(p.net).toEqual([T(1)]);
    const views = endScreen();
    expect(lastView(views)).toEqual({ lines: [], agree: null, startWith: null });
    s.receive(text({ k: 'rematch', after: 9 }));
    s.forged(text({ k: 'rematch', after: 9 }), 1);
    expect(lastView(views).lines).toEqual(['Host Squad wants a rematch', 'Guest Squad wants a rematch']);

    // The link drops at the end: back, the watcher asks; a record of the match it saw end is no news.
    s.drop();
    vi.advanceTimersByTime(500);
    const again = socket();
    again.open();
    again.receive(text({ k: 'watching', n: 2, w: 1 }));
    expect(sentKinds(again)).toEqual(['watch', 'catchup']);
    again.receive(text(await recordAnswer(1, replayOf(matchOf(2), [tagText(T(1), 0, 0)]), [1, 0])));
    expect(p.status).toBe(STATUS.catchingUp);
    await vi.waitFor(() => expect(p.status).toBe(STATUS.watchWait));
    expect(p.started).toHaveLength(1);

    again.receive(text({ k: 'rematch', after: 9, go: [0, 1] }));
    expect(lastView(views).lines.at(-1)).toBe(REMATCH.begunWatching);
    const next = matchOf(2, { ...SETUP, seed: 11 }, [1, 0]);
    again.receive(text({ k: 'start', cfg: next, order: [1, 0] }));
    expect(p.started).toHaveLength(2);
    expect(p.kinds).toEqual(['watch', 'watch']);
    expect(p.started[1].teams.map((t) => [t.name, t.ctrl])).toEqual([
      ['Guest Squad', 'remote'],
      ['Host Squad', 'remote'],
    ]);
    // The new match's texts, numbered from 0 again: team 0 is the guest's seat now.
    again.forged(tagText(T(2), 0, 0), 1);
    again.forged(tagText(T(3), 1, 0), 0);
    // The host's seat saying it is team 0 is nobody's word.
    again.forged(tagText(T(4), 0, 1), 0);
    expect(p.net).toEqual([T(1), T(2), T(3)]);
    // The watcher never speaks to the players.
    expect(p.sockets.every((x) => x.messages().every((m) => m.k === 'watch' || m.k === 'catchup'))).toBe(true);
  });

  it('a watcher whose battle has not ended yet when the rematch starts follows the new match all the same', () => {
    watchRoom('ABCD');
    const s = socket();
    s.open();
    s.receive(text({ k: 'watching', n: 0, w: 1 }));
    s.receive(text({ k: 'start', cfg: matchOf(2) }));
    s.receive(tagText(T(1), 0, 0));
    const next = matchOf(2, { ...SETUP, seed: 11 }, [1, 0]);
    // A second start of the same match, or one before the host began a rematch, changes nothing.
    s.receive(text({ k: 'start', cfg: next, order: [1, 0] }));
    expect(p.started).toHaveLength(1);
    s.receive(text({ k: 'rematch', after: 9, go: [0, 1] }));
    s.receive(text({ k: 'start', cfg: matchOf(2) }));
    expect(p.started).toHaveLength(1);
    s.receive(text({ k: 'start', cfg: next, order: [1, 0] }));
    expect(p.started).toHaveLength(2);
    s.forged(tagText(T(2), 0, 0), 1);
    expect(p.net).toEqual([T(1), T(2)]);
  });

  it('a watcher that arrives during the rematch takes up its record, with the seat of each team', async () => {
    watchRoom('ABCD');
    const s = socket();
    s.open();
    s.receive(text({ k: 'watching', n: 2, w: 1 }));
    const next = matchOf(2, { ...SETUP, seed: 11 }, [1, 0]);
    const texts = [tagText(T(1), 0, 0), tagText(T(2), 1, 0)];
    s.receive(text({ ...(await recordAnswer(1, replayOf(next, texts), [1, 1])), order: [1, 0] }));
    await vi.waitFor(() => expect(p.started).toHaveLength(1), { timeout: 30000 });
    // Team 0's next text comes from seat 1; one that seat 0 says is team 0's is nobody's.
    s.receive(tagText(T(3), 0, 1));
    s.forged(tagText(T(4), 0, 1), 1);
    expect(p.net).toEqual([T(4)]);
  });
});

describe("a rematch's match, taken up again by a page that was reloaded", () => {
  /** The match after one rematch: the guest's seat plays team 0, the host's team 1. */
  const next = matchOf(2, { ...SETUP, seed: 11 }, [1, 0]);
  /** The host's record of it: the guest's team said T(1), then the host's T(2). */
  const record: Replay = {
    config: next as unknown as Record<string, unknown>,
    texts: [
      [0, T(1)],
      [2, T(2)],
    ],
  };
  const runs: [number, number][] = [
    [0, 1],
    [1, 1],
  ];

  it('the host answers with the seat of each team and the budget the squads were bought with', async () => {
    const s = await hostInMatch(2, 60);
    const seed = p.started[0].seed;
    endScreen();
    s.receive(text({ k: 'rematch', after: seed }));
    roomRematch.agree();
    const setup = s.messages().at(-1)!.s as OnlineSetup;
    p.shops[1].done({ size: 4 });
    await settle();
    s.receive(text({ k: 'loadout', lo: { size: 4 }, seat: 1, for: setup.seed }));
    expect(p.started).toHaveLength(2);
    p.setRecord(record, runs);
    s.receive(text({ k: 'back', seat: 1 }));
    s.receive(text({ k: 'rejoin', seat: 1 }));
    await vi.waitFor(() => expect(s.messages().at(-1)?.k).toBe('rebuild'), { timeout: 30000 });
    expect(s.messages().at(-1)).toMatchObject({ k: 'rebuild', you: 1, by: runs, order: [1, 0], budget: 60 });
  });

  it('the reloaded guest takes its seat back as team 0, and its texts go on as team 0’s', async () => {
    rejoinRoom({ room: 'ABCD', host: false });
    const s = socket();
    s.open();
    s.receive(text({ k: 'joined', n: 2, w: 0, seat: 1, back: true }));
    expect(s.messages().at(-1)).toEqual({ k: 'rejoin', seat: 1 });
    const answer = { ...(await rejoinAnswer(1, [1, 1], record, runs)), order: [1, 0], budget: 60 };
    s.receive(text(answer));
    await vi.waitFor(() => expect(p.seats).toHaveLength(1), { timeout: 30000 });
    expect(p.seats[0].teams.map((t) => [t.name, t.ctrl])).toEqual([
      ['Guest Squad', 'human'],
      ['Host Squad', 'remote'],
    ]);
    expect(s.messages().at(-1)).toEqual({ k: 'resume', seat: 0, got: [1, 1] });
    state.resume!.say(T(3));
    expect(s.sent.at(-1)).toBe(tagText(T(3), 0, 1));
    s.forged(tagText(T(4), 1, 1), 0);
    expect(p.net).toEqual([T(4)]);
    // At this match's end it asks for the next rematch as any player does.
    p.endBattle();
    const views: RematchView[] = [];
    expect(roomRematch.open((v) => views.push(v))).toBe(true);
    roomRematch.agree();
    expect(s.messages().at(-1)).toEqual({ k: 'rematch', after: 11 });
  });
});
