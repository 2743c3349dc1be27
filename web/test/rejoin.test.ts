import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MatchConfig } from '../src/matchSetup';
import {
  forgetMatch,
  forgetNotedMatch,
  keepMatch,
  matchUnderWay,
  readRebuild,
  rejoinAnswer,
  seatsOf,
  sentTexts,
} from '../src/rejoin';
import { pagePace, Recorder, type Replay } from '../src/replay';
import { Resume } from '../src/resume';
import { closeRelay, connectRoom, rejoinRoom, STATUS, useLobbyPage, type LobbyPage } from '../src/screens/online';
import { state } from '../src/state';
import { tagText } from '../src/watch';
import { fakePage, SEAT } from './fakeLobbyPage';
import { FakeSocket } from './fakeSocket';
import { memoryStore, refusingStore } from './memoryStore';

const KEY = 'korvalle.match';

describe('the match under way, kept across a reload', () => {
  it('is kept at the start, read at boot, and forgotten at its end', () => {
    const store = memoryStore();
    expect(matchUnderWay(store)).toBe(null);
    keepMatch({ room: 'ABCD', host: false }, store);
    expect(JSON.parse(store.data.get(KEY)!)).toEqual({ room: 'ABCD', host: false, on: true, page: expect.any(String) });
    expect(matchUnderWay(store)).toEqual({ room: 'ABCD', host: false });
    forgetMatch(store);
    expect(matchUnderWay(store)).toBe(null);
  });

  it("another window's note (it took this page's seat over) stays when this page's match ends; No forgets any", () => {
    const store = memoryStore({ [KEY]: '{"room":"ABCD","host":true,"on":true,"page":"another"}' });
    forgetMatch(store);
    expect(matchUnderWay(store)).toEqual({ room: 'ABCD', host: true });
    forgetNotedMatch(store);
    expect(matchUnderWay(store)).toBe(null);
    // A note of an older page that bears no mark, or does not read, is forgotten as before.
    for (const note of ['{"room":"ABCD","host":true,"on":true}', '{room']) {
      const old = memoryStore({ [KEY]: note });
      forgetMatch(old);
      expect(old.data.has(KEY)).toBe(false);
    }
  });

  it.each([
    ['not JSON', '{room'],
    ['no object', '"ABCD"'],
    ['a room code of three letters', '{"room":"ABC","host":true,"on":true}'],
    ['a room code in lower case', '{"room":"abcd","host":true,"on":true}'],
    ['no role', '{"room":"ABCD","on":true}'],
    ['no marker', '{"room":"ABCD","host":true}'],
  ])('a note that does not read offers nothing: %s', (_, note) => {
    expect(matchUnderWay(memoryStore({ [KEY]: note }))).toBe(null);
  });

  it('storage that refuses, or none at all, loses the note without stopping the page', () => {
    for (const store of [refusingStore, null]) {
      expect(() => keepMatch({ room: 'ABCD', host: true }, store)).not.toThrow();
      expect(matchUnderWay(store)).toBe(null);
      expect(() => forgetMatch(store)).not.toThrow();
    }
  });
});

describe('which seat said each text', () => {
  it('a record keeps runs of the seat that said each text, and takes them up from another record', () => {
    const r = new Recorder({});
    for (const seat of [0, 0, 1, 0, -1, -1]) r.add('t', 0, seat);
    expect(r.seatRuns()).toEqual([
      [0, 2],
      [1, 1],
      [0, 1],
      [-1, 2],
    ]);
    const taken = new Recorder({});
    taken.takeUp(
      [
        [0, 'a'],
        [1, 'b'],
        [2, 'c'],
      ],
      [2, 1, 1],
    );
    taken.add('d', 0, 1);
    expect(taken.seatRuns()).toEqual([
      [2, 1],
      [1, 3],
    ]);
    // A watcher's take-up names no seats.
    const watched = new Recorder({});
    watched.takeUp([[0, 'a']]);
    expect(watched.seatRuns()).toEqual([[-1, 1]]);
  });

  it('runs give every text its seat', () => {
    expect(
      seatsOf(
        [
          [0, 2],
          [2, 1],
          [-1, 1],
        ],
        4,
        3,
      ),
    ).toEqual([0, 0, 2, -1]);
  });

  it.each([
    ['more texts than the record holds', [[0, 7]]],
    [
      'fewer',
      [
        [0, 1],
        [1, 1],
      ],
    ],
    [
      'a fraction',
      [
        [0, 1.5],
        [1, 4.5],
      ],
    ],
    [
      'an empty run',
      [
        [0, 0],
        [1, 6],
      ],
    ],
    ['a seat the match does not have', [[2, 6]]],
    ['a seat that is no number', [['0', 6]]],
    ['a run that is no pair', [[0, 6, 1]]],
    ['no list', 'x'],
  ])('runs that do not cover the record exactly are refused: %s', (_, runs) => {
    expect(seatsOf(runs, 6, 2)).toBe(null);
  });
});

const config: MatchConfig = {
  seed: 5,
  theme: 'reef',
  map: { style: 'islands', rough: 0.5, caves: 0.5, platforms: 0.35, water: 0, strokes: [] },
  placement: false,
  mines: 3,
  turnTime: 45,
  online: true,
  teams: [
    { name: 'Host Squad', color: '#ff5fb0', hue: 0, kind: 'squid', ctrl: 'human', size: 2, hp: 100, names: ['A', 'B'] },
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

const T = (n: number) => JSON.stringify({ k: 's', n });
/** A page's record of a match of two: the host said h0 and h1, the guest g0, then the host h2. */
const hostRecord: Replay = {
  config: config as unknown as Record<string, unknown>,
  texts: [
    [0, T(100)],
    [2, T(101)],
    [4, T(200)],
    [6, T(102)],
  ],
};
const hostRuns: [number, number][] = [
  [0, 2],
  [1, 1],
  [0, 1],
];
/** The same record marked as every page keeps it: seat and number. */
const hostLog = [tagText(T(100), 0, 0), tagText(T(101), 0, 1), tagText(T(200), 1, 0), tagText(T(102), 0, 2)];

const json = (m: object) => JSON.parse(JSON.stringify(m)) as Record<string, unknown>;

describe('the answer to a page that took its seat back', () => {
  it('the host answers the guest: its record, its counts, each text by seat; the guest reads its own texts back as sent', async () => {
    const answer = await rejoinAnswer(1, [3, 1], hostRecord, hostRuns);
    expect(answer).toMatchObject({ k: 'rebuild', you: 1, n: [3, 1], by: hostRuns });
    const got = (await readRebuild(json(answer), 1))!;
    expect(got.seat).toBe(1);
    expect(got.cfg.teams.map((t) => t.ctrl)).toEqual(['remote', 'human']);
    expect(got.texts).toEqual(hostRecord.texts);
    expect(got.seats).toEqual([0, 0, 1, 0]);
    expect(got.log).toEqual(hostLog);
    expect(got.sent).toEqual([tagText(T(200), 1, 0)]);
    expect(got.got).toEqual([3, 1]);
  });

  it("the guest answers the host: the host's texts are its own again, numbered from 0", async () => {
    const answer = await rejoinAnswer(0, [3, 1], hostRecord, hostRuns);
    const got = (await readRebuild(json(answer), 0))!;
    expect(got.cfg.teams.map((t) => t.ctrl)).toEqual(['human', 'remote']);
    expect(got.sent).toEqual([tagText(T(100), 0, 0), tagText(T(101), 0, 1), tagText(T(102), 0, 2)]);
  });

  it('in a match of three, seat 2 gets its own texts and the two others counted apart', async () => {
    const third = { ...config.teams[1], name: 'Guest Squad 2', ctrl: 'remote' as const };
    const record: Replay = {
      config: { ...config, teams: [...config.teams, third] } as unknown as Record<string, unknown>,
      texts: [
        [0, T(100)],
        [1, T(200)],
        [2, T(300)],
        [3, T(301)],
        [4, T(101)],
      ],
    };
    const runs: [number, number][] = [
      [0, 1],
      [1, 1],
      [2, 2],
      [0, 1],
    ];
    const got = (await readRebuild(json(await rejoinAnswer(2, [2, 1, 2], record, runs)), 2))!;
    expect(got.cfg.teams.map((t) => t.ctrl)).toEqual(['remote', 'remote', 'human']);
    expect(got.sent).toEqual([tagText(T(300), 2, 0), tagText(T(301), 2, 1)]);
    expect(got.log.map((t) => t.slice(0, 13))).toEqual([
      '{"sq":[0,0],"',
      '{"sq":[1,0],"',
      '{"sq":[2,0],"',
      '{"sq":[2,1],"',
      '{"sq":[0,1],"',
    ]);
  });

  it('a text the other page heard but did not keep has a stand-in, so the next text carries the expected number', () => {
    expect(sentTexts([tagText(T(1), 0, 0)], 3, 0)).toEqual([
      tagText(T(1), 0, 0),
      '{"sq":[0,1],"k":"-"}',
      '{"sq":[0,2],"k":"-"}',
    ]);
  });

  it.each([
    ['an answer for another seat', {}, 0],
    ['a seat the match does not have', { you: 2 }, 2],
    ['runs that do not cover the record', { by: [[0, 3]] }, 1],
    ['more texts of a seat than its count', { n: [2, 1] }, 1],
    ['counts for more seats than the match has', { n: [3, 1, 0] }, 1],
    ['a damaged record', { z: 'AAAA' }, 1],
  ])('an answer that does not add up is refused: %s', async (_, change, seat) => {
    const answer = await rejoinAnswer(1, [3, 1], hostRecord, hostRuns);
    expect(await readRebuild({ ...json(answer), ...change }, seat)).toBe(null);
  });
});

describe('an answer with settings the engine would refuse', () => {
  it.each([
    ['a team without unit names', { ...config, teams: [config.teams[0], { ...config.teams[1], names: [] }] }],
    ['settings of a local match', { ...config, online: undefined }],
  ])('%s rebuilds nothing', async (_, cfg) => {
    const record: Replay = { ...hostRecord, config: cfg as unknown as Record<string, unknown> };
    expect(await readRebuild(json(await rejoinAnswer(1, [3, 1], record, hostRuns)), 1)).toBe(null);
    // The same answer with the match's own settings is read.
    expect(await readRebuild(json(await rejoinAnswer(1, [3, 1], hostRecord, hostRuns)), 1)).not.toBe(null);
  });
});

describe("a rebuilt page's texts each way", () => {
  it('its own texts in the record count as said; it says what it holds, and the others can be sent what they lack', () => {
    const out: string[] = [];
    const r = new Resume(
      (t) => out.push(t),
      (t, n) => tagText(t, 1, n),
      1,
      2,
    );
    r.takeUp(hostLog, [tagText(T(200), 1, 0)], [3, 1]);
    expect(r.hear(tagText(T(103), 0, 3))).toBe(false);
    r.rejoined();
    expect(out).toEqual([text({ k: 'resume', seat: 1, got: [3, 1] })]);
    r.flow();
    r.say(T(201));
    expect(out.at(-1)).toBe(tagText(T(201), 1, 1));
    expect(r.hear(tagText(T(103), 0, 3))).toBe(true);
    expect(r.counts()).toEqual([4, 2]);
    // Should the host lose some, they can be sent again, its own excepted.
    r.answered(0, [0, 0]);
    expect(out.slice(2)).toEqual([tagText(T(200), 1, 0), tagText(T(201), 1, 1)]);
  });
});

// The lobby on a fake page, with a fake socket per link: a host that skips the armories and
// whose battle keeps the record above.
const text = (m: object) => JSON.stringify(m);

let p: ReturnType<typeof fakePage>;
let store: ReturnType<typeof memoryStore>;
beforeEach(() => {
  store = memoryStore();
  vi.stubGlobal('window', { localStorage: store });
  p = fakePage({ theme: 'reef', style: 'islands', budget: 0, placement: false });
  p.setRecord(hostRecord, hostRuns);
  useLobbyPage(p.page);
});
afterEach(() => {
  closeRelay();
  useLobbyPage();
  vi.unstubAllGlobals();
});

/** The host's page in its battle, having said h0 h1, heard g0, said h2 (the record above). */
function hostInBattle(): FakeSocket {
  connectRoom('ABCD', true);
  const s = p.socket;
  s.open();
  s.receive(text({ k: 'joined', n: 1 }));
  s.receive(text({ k: 'peer' }));
  s.receive(text({ k: 'loadout', lo: { size: 4 } }));
  return s;
}

describe('the page that stayed', () => {
  it('hears "back", holds its texts, answers the question with its record, and sends what it held once the rebuilt page says how much it has', async () => {
    const s = hostInBattle();
    await vi.waitFor(() => expect(p.started).toHaveLength(1));
    expect(matchUnderWay(store)).toEqual({ room: 'ABCD', host: true });
    const lobbyTexts = p.net.length;
    for (const t of [T(100), T(101)]) state.resume!.say(t);
    s.receive(tagText(T(200), 1, 0));
    state.resume!.say(T(102));
    s.receive(text({ k: 'away', grace: 60 }));
    s.receive(text({ k: 'back' }));
    expect(s.messages().at(-1)).toEqual({ k: 'resume', seat: 0, got: [3, 1] });
    s.receive(text({ k: 'rejoin' }));
    // Said while the rebuilt page is not there yet: held.
    state.resume!.say(T(103));
    await vi.waitFor(() => expect(s.messages().at(-1)?.k).toBe('rebuild'), { timeout: 30000 });
    const answer = s.messages().at(-1)!;
    expect(answer).toMatchObject({ you: 1, n: [3, 1], by: hostRuns });
    expect(s.sent.filter((t) => t.includes('"n":103'))).toEqual([]);
    // No engine hears the question.
    expect(p.net.slice(lobbyTexts)).toEqual([T(200)]);
    s.receive(text({ k: 'resume', seat: 1, got: [3, 1] }));
    expect(s.sent.at(-1)).toBe(tagText(T(103), 0, 3));
    // The same question again once the exchange is over: old, unanswered, and nothing is held.
    s.receive(text({ k: 'rejoin' }));
    expect(state.resume!.waiting).toBe(false);
    state.resume!.say(T(104));
    expect(s.sent.at(-1)).toBe(tagText(T(104), 0, 4));
  });
});

describe('a match of three', () => {
  const three: MatchConfig = {
    ...config,
    teams: [...config.teams, { ...config.teams[1], name: 'Guest Squad 2' }],
  };

  /** The guest in seat 1 of three, in its battle; seat 2 dropped and came back, so it holds its texts. */
  async function seatOneHolding(): Promise<FakeSocket> {
    connectRoom('ABCD', false);
    const s = p.socket;
    s.open();
    s.receive(text({ k: 'joined', n: 3, w: 0, seat: 1, seats: 3 }));
    s.receive(text({ k: 'setup', s: { seed: 5, theme: 'reef', map: {}, budget: 0, placement: false }, to: 1 }));
    await vi.waitFor(() => expect(s.messages().at(-1)?.k).toBe('loadout'));
    s.receive(text({ k: 'start', cfg: three }));
    expect(p.started).toHaveLength(1);
    s.receive(text({ k: 'away', grace: 60, seat: 2 }));
    s.receive(text({ k: 'back', seat: 2 }));
    expect(s.messages().at(-1)).toEqual({ k: 'resume', seat: 1, got: [0, 0, 0] });
    return s;
  }

  it.each([
    ['seat 0 is connected: it answers, not seat 1', false],
    ['seat 0 is away: seat 1 answers', true],
  ])('a returning seat 2 asks for the match; %s', async (_, hostAway) => {
    const s = await seatOneHolding();
    if (hostAway) s.receive(text({ k: 'away', grace: 60, seat: 0 }));
    s.receive(text({ k: 'rejoin', seat: 2 }));
    if (hostAway) {
      await vi.waitFor(() => expect(s.messages().at(-1)?.k).toBe('rebuild'), { timeout: 30000 });
      expect(s.messages().at(-1)).toMatchObject({ you: 2, n: [0, 0, 0] });
    } else {
      // An answer begun then would be packed by the time this one, begun later, is.
      await rejoinAnswer(2, [0, 0, 0], hostRecord, hostRuns, pagePace());
      expect(s.messages().filter((m) => m.k === 'rebuild')).toEqual([]);
    }
    // Either way seat 1 holds its texts until seat 2 says what it has.
    state.resume!.say(T(1));
    expect(s.sent.filter((t) => t.includes('"n":1'))).toEqual([]);
    s.receive(text({ k: 'resume', seat: 2, got: [0, 0, 0] }));
    expect(s.sent.at(-1)).toBe(tagText(T(1), 1, 0));
  });
});

describe('a window whose seat another window took', () => {
  it.each([
    ['keeps the note the other window wrote since', true],
    ['forgets its own note', false],
  ])('ends its battle and %s', async (_, overtaken) => {
    const s = hostInBattle();
    await vi.waitFor(() => expect(p.started).toHaveLength(1));
    expect(matchUnderWay(store)).toEqual({ room: 'ABCD', host: true });
    if (overtaken) store.setItem(KEY, '{"room":"ABCD","host":true,"on":true,"page":"another"}');
    s.drop(4000);
    expect(p.log).toContain('end connectionLost');
    expect(matchUnderWay(store)).toEqual(overtaken ? { room: 'ABCD', host: true } : null);
  });
});

describe('a match that has ended', () => {
  it('the page at its end screen tells the asking page so, and that page rebuilds nothing', async () => {
    const s = hostInBattle();
    await vi.waitFor(() => expect(p.started).toHaveLength(1));
    p.page.brokenEnd({ winner: 0, left: 1 });
    s.receive(text({ k: 'away', grace: 60 }));
    s.receive(text({ k: 'back' }));
    s.receive(text({ k: 'rejoin', seat: 1 }));
    expect(s.messages().at(-1)).toEqual({ k: 'rebuild', you: 1, over: true });

    closeRelay();
    connectRoom('ABCD', false);
    const g = p.socket;
    g.open();
    g.receive(text({ k: 'joined', n: 2, w: 0, back: true }));
    g.receive(text({ k: 'rebuild', you: 1, over: true }));
    expect(p.status).toBe(STATUS.matchOver);
    expect(g.messages().at(-1)).toEqual({ k: 'bye' });
    expect(p.started).toHaveLength(1);
  });
});

describe('the reloaded page', () => {
  async function answered(): Promise<Record<string, unknown>> {
    return json(await rejoinAnswer(1, [3, 1], hostRecord, hostRuns));
  }

  it('takes its seat back, asks, rebuilds every team mirrored, takes its own team back and goes on from the counts', async () => {
    rejoinRoom({ room: 'ABCD', host: false });
    expect(p.status).toBe(STATUS.rejoining);
    const s = p.socket;
    s.open();
    expect(s.messages()).toEqual([{ k: 'join', room: 'ABCD', seat: SEAT }]);
    s.receive(text({ k: 'joined', n: 2, w: 0, back: true }));
    expect(s.messages().at(-1)).toEqual({ k: 'rejoin', seat: 1 });
    // The other page's resume and texts before the record reach no engine.
    s.receive(text({ k: 'resume', seat: 0, got: [3, 1] }));
    s.receive(tagText(T(103), 0, 3));
    s.receive(text(await answered()));
    await vi.waitFor(() => expect(p.seats).toHaveLength(1), { timeout: 30000 });
    expect(p.kinds).toEqual(['online']);
    expect(p.started.map((cfg) => cfg.teams.map((t) => t.ctrl))).toEqual([['remote', 'remote']]);
    expect(p.takenUp).toEqual([hostRecord.texts]);
    expect(p.takenUpSeats).toEqual([[0, 0, 1, 0]]);
    expect(p.seats[0].teams.map((t) => t.ctrl)).toEqual(['remote', 'human']);
    expect(p.net).toEqual([]);
    // It says how many texts of each seat it has, and its next text follows its one in the record.
    expect(s.messages().at(-1)).toEqual({ k: 'resume', seat: 1, got: [3, 1] });
    state.resume!.say(T(201));
    expect(s.sent.at(-1)).toBe(tagText(T(201), 1, 1));
    s.receive(tagText(T(103), 0, 3));
    expect(p.net).toEqual([T(103)]);
    expect(matchUnderWay(store)).toEqual({ room: 'ABCD', host: false });
  });

  it('a page that types its room code and gets its seat back asks for the match too', async () => {
    connectRoom('ABCD', false);
    const s = p.socket;
    s.open();
    s.receive(text({ k: 'joined', n: 2, w: 0, back: true }));
    expect(s.messages().at(-1)).toEqual({ k: 'rejoin', seat: 1 });
    // The other page was away meanwhile: asked again when it comes back.
    s.receive(text({ k: 'back' }));
    expect(s.messages().filter((m) => m.k === 'rejoin')).toHaveLength(2);
    s.receive(text(await answered()));
    await vi.waitFor(() => expect(p.seats).toHaveLength(1), { timeout: 30000 });
  });

  it('both players reloaded: neither holds the match, so each tells the other it is over and reads so', () => {
    rejoinRoom({ room: 'ABCD', host: true });
    const s = p.socket;
    s.open();
    s.receive(text({ k: 'joined', n: 2, w: 0, back: true }));
    expect(s.messages().at(-1)).toEqual({ k: 'rejoin', seat: 0 });
    s.receive(text({ k: 'rejoin', seat: 1 }));
    expect(s.messages().slice(-2)).toEqual([{ k: 'rebuild', you: 1, over: true }, { k: 'bye' }]);
    expect(p.status).toBe(STATUS.matchOver);
    expect(matchUnderWay(store)).toBe(null);
    expect(p.started).toEqual([]);
  });

  it.each([
    ['its seat was given up', { k: 'joined', n: 1, w: 0 }],
    ['the other seat is free', { k: 'joined', n: 1, w: 0, back: true }],
    ['someone else holds it', { k: 'full' }],
  ])('the noted match is over when %s: it says so, leaves and forgets it', (_, reply) => {
    rejoinRoom({ room: 'ABCD', host: true });
    expect(matchUnderWay(store)).toEqual({ room: 'ABCD', host: true });
    const s = p.socket;
    s.open();
    s.receive(text(reply));
    expect(p.status).toBe(STATUS.matchOver);
    expect(s.messages().at(-1)).toEqual({ k: 'bye' });
    expect(matchUnderWay(store)).toBe(null);
    expect(p.started).toEqual([]);
  });
});
