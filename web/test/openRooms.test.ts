// Open rooms on the page: reading the server's list, the list on screen (its pages, its refresh),
// the host's listing, and quick match, with a fake fetch standing in for GET /rooms.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MatchConfig } from '../src/matchSetup';
import {
  ageText,
  fetchRoomList,
  joinableRooms,
  LIST_REFRESH_MS,
  QUICK_WORDS,
  quickMatch,
  quickMatching,
  readRoomList,
  RoomBrowser,
  roomsAddress,
  stopQuickMatch,
  type Fetch,
  type ListState,
  type OpenRoom,
} from '../src/online/openRooms';
import { currentRoom } from '../src/online/session';
import { closeRelay, connectRoom, STATUS, useLobbyPage } from '../src/screens/online';
import { state } from '../src/state';
import { fakePage, SEAT, type RoomSocket } from './fakeLobbyPage';

const text = (m: object) => JSON.stringify(m);
const settle = () => new Promise((r) => setTimeout(r, 0));

/** A listed room as the server describes it, with what differs. */
const listed = (code: string, more: Partial<OpenRoom> = {}): OpenRoom => ({
  code,
  team: 'Host Squad',
  players: 1,
  seats: 2,
  phase: 'lobby',
  style: 'classic',
  turn: 45,
  age: 10,
  ...more,
});

/** The server's answer for one page of the list. */
const answer = (rooms: unknown[], page = 0, pages = 1, available = true) => ({ rooms, page, pages, available });

/** A fetch that answers each address from a table (missing: the server is out of reach), and notes what it was asked. */
function fakeFetch(pages: Record<string, unknown>): Fetch & { asked: string[] } {
  const asked: string[] = [];
  const get = (url: string) => {
    asked.push(url);
    if (!(url in pages)) return Promise.reject(new TypeError('Failed to fetch'));
    return Promise.resolve({ ok: true, json: () => Promise.resolve(pages[url]) });
  };
  return Object.assign(get, { asked });
}
const address = (page: number) => `http://relay.test/rooms?page=${page}`;

describe("the server's list, read", () => {
  it('reads its rooms, its page and whether it is available', () => {
    const rooms = [listed('ABCD'), listed('WXYZ', { players: 2, seats: 3, phase: 'battle', style: 'towers', age: 75 })];
    expect(readRoomList(answer(rooms, 1, 3))).toEqual({ rooms, page: 1, pages: 3, available: true });
    expect(readRoomList(answer([], 0, 0, false))).toEqual({ rooms: [], page: 0, pages: 0, available: false });
  });

  it.each([
    ['a code of the wrong letters', listed('AB1D')],
    ['a code too short', listed('ABC')],
    ['a team name of 21 characters', listed('ABCD', { team: 'x'.repeat(21) })],
    ['more players than seats', listed('ABCD', { players: 3, seats: 2 })],
    ['five seats', listed('ABCD', { seats: 5 })],
    ['a phase that is neither', { ...listed('ABCD'), phase: 'closed' }],
    ['a style of capitals', listed('ABCD', { style: 'Classic' })],
    ['a turn of 200 s', listed('ABCD', { turn: 200 })],
    ['an age below none', listed('ABCD', { age: -1 })],
    ['no object', 'ABCD'],
  ])('a room with %s is left off; the others stay', (_, bad) => {
    expect(readRoomList(answer([bad, listed('WXYZ')]))?.rooms.map((r) => r.code)).toEqual(['WXYZ']);
  });

  it('a team name of 20 emoji is 20 characters, and stays', () => {
    expect(readRoomList(answer([listed('ABCD', { team: '🦑'.repeat(20) })]))?.rooms).toHaveLength(1);
  });

  it.each([
    ['a list', []],
    ['rooms that are no list', { rooms: {}, page: 0, pages: 1, available: true }],
    ['no page', { rooms: [], pages: 1, available: true }],
    ['no word on availability', { rooms: [], page: 0, pages: 1 }],
  ])('%s is no list', (_, v) => {
    expect(readRoomList(v)).toBe(null);
  });

  it('a server out of reach, an error answer or no list reads as unreachable', async () => {
    expect(await fetchRoomList(fakeFetch({}), address(0))).toBe('unreachable');
    const failing: Fetch = () => Promise.resolve({ ok: false, json: () => Promise.resolve(answer([])) });
    expect(await fetchRoomList(failing, address(0))).toBe('unreachable');
    expect(await fetchRoomList(fakeFetch({ [address(0)]: 'oops' }), address(0))).toBe('unreachable');
  });

  it('asks without the cache', async () => {
    const seen: (RequestInit | undefined)[] = [];
    const get: Fetch = (_, init) => {
      seen.push(init);
      return Promise.resolve({ ok: true, json: () => Promise.resolve(answer([])) });
    };
    await fetchRoomList(get, address(0));
    expect(seen).toEqual([{ cache: 'no-store' }]);
  });

  it('is asked of the page’s own server, or inside the desktop program of its relay’s', () => {
    const web = { protocol: 'https:', host: 'play.test:8443', hostname: 'play.test', origin: 'https://play.test:8443' };
    expect(roomsAddress(web, 2)).toBe('https://play.test:8443/rooms?page=2');
    const desktop = { protocol: 'korvalle:', host: 'localhost', hostname: 'localhost', origin: 'korvalle://localhost' };
    expect(roomsAddress(desktop, 0, 'ws://127.0.0.1:8080/live')).toBe('http://127.0.0.1:8080/rooms?page=0');
    expect(roomsAddress(desktop, 1, 'wss://relay.test/live')).toBe('https://relay.test/rooms?page=1');
  });

  it('the rooms to join are those in their lobby with a seat free, oldest first', () => {
    const rooms = [
      listed('AAAA', { age: 5 }),
      listed('BBBB', { age: 50, players: 2 }),
      listed('CCCC', { age: 40, phase: 'battle' }),
      listed('DDDD', { age: 30, players: 2, seats: 3 }),
    ];
    expect(joinableRooms(rooms).map((r) => r.code)).toEqual(['DDDD', 'AAAA']);
  });

  it.each([
    [0, '0 s'],
    [59, '59 s'],
    [60, '1 min'],
    [3599, '59 min'],
    [7300, '2 h'],
  ])('an age of %i s reads %s', (s, words) => {
    expect(ageText(s)).toBe(words);
  });
});

describe('the list on screen', () => {
  afterEach(() => vi.useRealTimers());

  function browse(pages: Record<string, unknown>) {
    const told: [ListState, number][] = [];
    const get = fakeFetch(pages);
    const b = new RoomBrowser(get, address, (s, page) => told.push([s, page]));
    return { b, told, get };
  }

  it('shows a page of rooms, turns pages within the list, and says when the list is unavailable or out of reach', async () => {
    const { b, told } = browse({
      [address(0)]: answer([listed('AAAA')], 0, 2),
      [address(1)]: answer([], 1, 2, false),
    });
    await b.refresh();
    expect(told.at(-1)).toEqual([{ k: 'rooms', list: readRoomList(answer([listed('AAAA')], 0, 2)) }, 0]);
    expect(b.pages).toBe(2);
    await b.turn(-1);
    expect(b.page).toBe(0);
    await b.turn(1);
    expect(told.at(-1)).toEqual([{ k: 'unavailable', page: 1 }, 1]);
    await b.turn(1);
    expect(b.page).toBe(1);
    b.page = 5;
    await b.refresh();
    expect(told.at(-1)).toEqual([{ k: 'unreachable', page: 5 }, 5]);
  });

  it('a list that shrank under the page shown shows its last page', async () => {
    const { b, told } = browse({
      [address(3)]: answer([], 3, 2),
      [address(1)]: answer([listed('BBBB')], 1, 2),
    });
    b.page = 3;
    await b.refresh();
    expect(b.page).toBe(1);
    expect(told.map(([s, page]) => [s.k, page])).toEqual([['rooms', 1]]);
  });

  it('an older reading that comes back after a newer one is not shown', async () => {
    const slow: ((v: unknown) => void)[] = [];
    const told: ListState[] = [];
    let calls = 0;
    const get: Fetch = () => {
      calls++;
      if (calls === 1)
        return new Promise((ok) =>
          slow.push(() => ok({ ok: true, json: () => Promise.resolve(answer([listed('ELDD')])) })),
        );
      return Promise.resolve({ ok: true, json: () => Promise.resolve(answer([listed('NEWW')])) });
    };
    const b = new RoomBrowser(get, address, (s) => told.push(s));
    const first = b.refresh();
    await b.refresh();
    slow[0](undefined);
    await first;
    expect(told.map((s) => (s.k === 'rooms' ? s.list.rooms[0].code : s.k))).toEqual(['NEWW']);
  });

  it('reads the list again every few seconds while it shows, and stops when it does not', async () => {
    vi.useFakeTimers();
    const { b, get } = browse({ [address(0)]: answer([listed('AAAA')]) });
    let shown = true;
    b.start(() => shown);
    await vi.advanceTimersByTimeAsync(0);
    expect(get.asked).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(LIST_REFRESH_MS);
    expect(get.asked).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(LIST_REFRESH_MS);
    expect(get.asked).toHaveLength(3);
    shown = false;
    await vi.advanceTimersByTimeAsync(LIST_REFRESH_MS * 4);
    expect(get.asked).toHaveLength(3);
  });
});

// In a room ------------------------------------------------------------------------------------

let p: ReturnType<typeof fakePage>;
let listedNotes: (boolean | null)[];
beforeEach(() => {
  p = fakePage();
  listedNotes = [];
  p.page.listed = (on) => listedNotes.push(on);
  useLobbyPage(p.page);
  state.relay = null;
});
afterEach(() => {
  stopQuickMatch();
  closeRelay();
  useLobbyPage();
  vi.useRealTimers();
});

const sockets = () => p.sockets as RoomSocket[];
const joinOf = (s: RoomSocket) => s.messages()[0];

describe("an open room's listing", () => {
  it('the host opens the room to anyone, hears whether it is listed, and keeps its listing current', async () => {
    connectRoom('PUBL', true, true);
    const s = p.socket as RoomSocket;
    s.open();
    expect(joinOf(s)).toEqual({ k: 'join', room: 'PUBL', seat: SEAT, seats: 2, open: true });
    s.receive(text({ k: 'joined', n: 1, seat: 0, seats: 2, listed: true }));
    expect(listedNotes).toEqual([true]);
    expect(s.messages().at(-1)).toEqual({
      k: 'listing',
      team: 'Host Squad',
      style: 'islands',
      turn: 45,
      phase: 'lobby',
    });
    // A guest comes, both shop, the battle begins: the listing says so.
    s.receive(text({ k: 'peer', seat: 1 }));
    const setup = s.messages().find((m) => m.k === 'setup')!.s as { seed: number };
    s.receive(text({ k: 'loadout', lo: { size: 4 }, for: setup.seed }));
    p.shops[0].done({ size: 4 });
    await vi.waitFor(() => expect(p.started).toHaveLength(1));
    const listings = s.messages().filter((m) => m.k === 'listing');
    expect(listings.map((m) => m.phase)).toEqual(['lobby', 'battle']);
    expect((p.started[0] as MatchConfig).turnTime).toBe(listings[1].turn);
    closeRelay();
    expect(listedNotes.at(-1)).toBe(null);
  });

  it('a room the relay would not list says so', () => {
    connectRoom('PUBL', true, true);
    p.socket.open();
    p.socket.receive(text({ k: 'joined', n: 1, seat: 0, seats: 2, listed: false }));
    expect(listedNotes).toEqual([false]);
  });

  it('a room not opened to anyone is neither asked to be listed nor keeps a listing', () => {
    connectRoom('SHUT', true);
    const s = p.socket as RoomSocket;
    s.open();
    expect(joinOf(s)).toEqual({ k: 'join', room: 'SHUT', seat: SEAT, seats: 2 });
    s.receive(text({ k: 'joined', n: 1 }));
    expect(s.messages().filter((m) => m.k === 'listing')).toEqual([]);
    expect(listedNotes).toEqual([]);
  });

  it('a guest never sends a listing, even when told of one', () => {
    connectRoom('ABCD', false, true);
    const s = p.socket as RoomSocket;
    s.open();
    expect(joinOf(s)).toEqual({ k: 'join', room: 'ABCD', seat: SEAT });
    s.receive(text({ k: 'joined', n: 2, seat: 1, seats: 2, listed: true }));
    expect(s.messages().filter((m) => m.k === 'listing')).toEqual([]);
  });

  it('a listing that reaches a page (from a relay that passes it on) reaches no engine', () => {
    connectRoom('ABCD', false);
    const s = p.socket as RoomSocket;
    s.open();
    s.receive(text({ k: 'joined', n: 2, seat: 1, seats: 2 }));
    const before = [...p.net];
    s.receive(text({ k: 'listing', team: 'Host Squad', style: 'classic', turn: 45, phase: 'lobby' }));
    s.receive(text({ k: 'other' }));
    expect(p.net).toEqual([...before, text({ k: 'other' })]);
  });
});

describe('quick match', () => {
  it('joins the oldest room in its lobby with a seat free, the next when it is full, and stops there', async () => {
    const get = fakeFetch({
      [address(0)]: answer([
        listed('NEWR', { age: 20 }),
        listed('FULL', { age: 900, players: 2 }),
        listed('WARS', { age: 800, phase: 'battle' }),
        listed('ELDR', { age: 300 }),
      ]),
    });
    await quickMatch(get, address);
    expect(p.status).toBe(STATUS.joining('ELDR'));
    const first = p.socket as RoomSocket;
    first.open();
    expect(joinOf(first)).toMatchObject({ k: 'join', room: 'ELDR' });
    first.receive(text({ k: 'full' }));
    const second = p.socket as RoomSocket;
    expect(second).not.toBe(first);
    second.open();
    expect(joinOf(second)).toMatchObject({ k: 'join', room: 'NEWR' });
    second.receive(text({ k: 'joined', n: 2, seat: 1, seats: 2 }));
    expect(quickMatching()).toBe(false);
    expect(currentRoom()?.code).toBe('NEWR');
    expect(p.status).toBe(STATUS.joined);
    // A later "full" in the room it joined is the room's own business.
    second.receive(text({ k: 'full' }));
    expect(sockets()).toHaveLength(2);
  });

  it('a room whose host has gone (this page alone in it) is left for the next', async () => {
    const get = fakeFetch({ [address(0)]: answer([listed('GANE', { age: 50 }), listed('HERE', { age: 5 })]) });
    await quickMatch(get, address);
    p.socket.open();
    p.socket.receive(text({ k: 'joined', n: 1, seat: 0, seats: 2 }));
    expect(currentRoom()?.code).toBe('HERE');
    expect(sockets()[0].closedByPage).toBe(true);
  });

  it('with no room to join it opens a room of two to anyone and counts how long it waits', async () => {
    vi.useFakeTimers();
    const get = fakeFetch({ [address(0)]: answer([listed('FULL', { players: 2 })]) });
    await quickMatch(get, address);
    const s = p.socket as RoomSocket;
    const r = currentRoom()!;
    expect(r.isHost).toBe(true);
    expect(r.seats).toBe(2);
    s.open();
    expect(joinOf(s)).toEqual({ k: 'join', room: r.code, seat: SEAT, seats: 2, open: true });
    expect(p.status).toBe(QUICK_WORDS.waiting(0));
    s.receive(text({ k: 'joined', n: 1, seat: 0, seats: 2, listed: true }));
    expect(s.messages().filter((m) => m.k === 'listing')).toHaveLength(1);
    vi.advanceTimersByTime(12_000);
    expect(p.status).toBe('Quick match: waiting for an opponent… (0:12)');
    // A player comes: the host shops, and the count stops.
    s.receive(text({ k: 'peer', seat: 1 }));
    expect(p.shops).toHaveLength(1);
    p.page.status('shopping');
    vi.advanceTimersByTime(3000);
    expect(p.status).toBe('shopping');
    expect(quickMatching()).toBe(false);
  });

  it('opens its own room when the list is unavailable or out of reach, or every room is full', async () => {
    for (const get of [
      fakeFetch({ [address(0)]: answer([], 0, 0, false) }),
      fakeFetch({}),
      fakeFetch({ [address(0)]: answer([listed('SANE')]) }),
    ]) {
      await quickMatch(get, address);
      if (currentRoom()?.code === 'SANE') {
        p.socket.open();
        p.socket.receive(text({ k: 'full' }));
      }
      expect(currentRoom()?.isHost).toBe(true);
      expect(currentRoom()?.open).toBe(true);
      stopQuickMatch();
      closeRelay();
    }
  });

  it('reads further pages while the first has no room to join', async () => {
    const get = fakeFetch({
      [address(0)]: answer([listed('WARS', { phase: 'battle' })], 0, 3),
      [address(1)]: answer([listed('LATE')], 1, 3),
      [address(2)]: answer([listed('LAST')], 2, 3),
    });
    await quickMatch(get, address);
    expect(get.asked).toEqual([address(0), address(1)]);
    expect(currentRoom()?.code).toBe('LATE');
  });

  it('another room chosen while it looks is the one that stands', async () => {
    let answerNow: () => void = () => {};
    const get: Fetch = () =>
      new Promise((ok) => {
        answerNow = () => ok({ ok: true, json: () => Promise.resolve(answer([listed('LATE')])) });
      });
    const looking = quickMatch(get, address);
    expect(p.status).toBe(QUICK_WORDS.looking);
    connectRoom('MYNE', true);
    answerNow();
    await looking;
    await settle();
    expect(currentRoom()?.code).toBe('MYNE');
    expect(quickMatching()).toBe(false);
    expect(sockets()).toHaveLength(1);
  });
});
