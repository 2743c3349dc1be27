// Open rooms: rooms their hosts opened to anyone, listed by the server (GET /rooms?page=P,
// oldest first). The host of an open room keeps its listing current (team, map style, turn
// time, lobby or battle); the online screen reads the list a page at a time and refreshes it by
// itself; and quick match joins the oldest room in its lobby with a seat free (the next one when
// that room turns out to be full), or else opens a room of two and waits for a player.
import { isDesktopHost } from '../assets';
import { DESKTOP_RELAY, newRoomCode, ROOM_CODE_LENGTH, ROOM_LETTERS } from '../relayLink';
import { state } from '../state';
import { codePoints } from './chat';
import { ONLINE_SIDES, ONLINE_TURN_S } from './lobby';
import { page } from './page';
import { DEFAULT_SEATS, type Heard } from './protocol';
import type { Room } from './room';
import { clock } from './texts';
import { connectRoom, currentRoom, isCurrent, leaveRoom } from './session';

/** How often the shown list is read again. */
export const LIST_REFRESH_MS = 5000;

/** How many of the list's pages quick match reads, looking for a room with a free seat. */
export const QUICK_PAGES = 5;

/** A listed room, as read from the server's list. */
export interface OpenRoom {
  code: string;
  /** The host's team name (text only). */
  team: string;
  players: number;
  seats: number;
  phase: 'lobby' | 'battle';
  style: string;
  /** The match's turn time, in seconds. */
  turn: number;
  /** How long the room has been open, in seconds. */
  age: number;
}

/** One page of the list: its rooms, which page it is and how many there are, and whether the server could read its list. */
export interface RoomList {
  rooms: OpenRoom[];
  page: number;
  pages: number;
  available: boolean;
}

// Reading the list ------------------------------------------------------------------------------

const whole = (v: unknown, min: number, max = Number.MAX_SAFE_INTEGER): v is number =>
  typeof v === 'number' && Number.isInteger(v) && v >= min && v <= max;

const isCode = (v: unknown): v is string =>
  typeof v === 'string' && v.length === ROOM_CODE_LENGTH && [...v].every((c) => ROOM_LETTERS.includes(c));

/** A listing's map style: a short name of letters a to z and dashes. */
const STYLE = /^[a-z-]{1,16}$/;

/** A listed room as the server describes it, or null for one that does not read (it is left off the list). */
export function readOpenRoom(v: unknown): OpenRoom | null {
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return null;
  const r = v as Record<string, unknown>;
  if (!isCode(r.code) || typeof r.team !== 'string' || codePoints(r.team) > 20) return null;
  if (!whole(r.seats, 2, 4) || !whole(r.players, 0, r.seats)) return null;
  if (r.phase !== 'lobby' && r.phase !== 'battle') return null;
  if (typeof r.style !== 'string' || !STYLE.test(r.style) || !whole(r.turn, 5, 120) || !whole(r.age, 0)) return null;
  return {
    code: r.code,
    team: r.team,
    players: r.players,
    seats: r.seats,
    phase: r.phase,
    style: r.style,
    turn: r.turn,
    age: r.age,
  };
}

/** The server's answer to GET /rooms, or null when it is no list. */
export function readRoomList(v: unknown): RoomList | null {
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return null;
  const m = v as Record<string, unknown>;
  if (!Array.isArray(m.rooms) || !whole(m.page, 0) || !whole(m.pages, 0) || typeof m.available !== 'boolean')
    return null;
  const rooms = m.rooms.flatMap((room) => {
    const read = readOpenRoom(room);
    return read ? [read] : [];
  });
  return { rooms, page: m.page, pages: m.pages, available: m.available };
}

/**
 * Where the list is: the page's own server for a page served over http or https; inside the
 * desktop program, the server of its relay.
 */
export function roomsAddress(
  loc: { protocol: string; host: string; hostname: string; origin: string },
  pageNo: number,
  desktop: string = DESKTOP_RELAY,
): string {
  const query = `/rooms?page=${pageNo}`;
  if (!isDesktopHost(loc) && (loc.protocol === 'http:' || loc.protocol === 'https:')) return loc.origin + query;
  const url = new URL(desktop);
  url.protocol = url.protocol === 'wss:' ? 'https:' : 'http:';
  return url.origin + query;
}

export type Fetch = (url: string, init?: RequestInit) => Promise<Pick<Response, 'ok' | 'json'>>;

/** One page of the list, or 'unreachable' when the server could not be asked or gave no list. */
export async function fetchRoomList(get: Fetch, url: string): Promise<RoomList | 'unreachable'> {
  try {
    const res = await get(url, { cache: 'no-store' });
    if (!res.ok) return 'unreachable';
    return readRoomList(await res.json()) ?? 'unreachable';
  } catch {
    return 'unreachable';
  }
}

/** Whether a player can take a seat in a listed room now: it is in its lobby with a seat free. */
export const joinable = (room: OpenRoom): boolean => room.phase === 'lobby' && room.players < room.seats;

/** The rooms a player can join, oldest first. */
export function joinableRooms(rooms: readonly OpenRoom[]): OpenRoom[] {
  return rooms.filter(joinable).sort((a, b) => b.age - a.age);
}

/** A listed room's age in the player's words. */
export function ageText(seconds: number): string {
  if (seconds < 60) return `${seconds} s`;
  if (seconds < 3600) return `${Math.floor(seconds / 60)} min`;
  return `${Math.floor(seconds / 3600)} h`;
}

/** What the list says besides its rooms. */
export const LIST_WORDS = {
  loading: 'Looking for open rooms…',
  none: 'No open rooms right now. Create one, or try Quick match.',
  unavailable: 'The list of open rooms is unavailable right now.',
  unreachable: 'Could not reach the list of open rooms.',
  listed: 'Your room is on the list of open rooms.',
  notListed: 'Your room could not be listed (too many open rooms from your address). Share its code instead.',
  pageOf: (page: number, pages: number) => `Page ${page + 1} of ${pages}`,
};

// The list on screen -----------------------------------------------------------------------------

/** What the shown list holds: a page of rooms, or why there is none. */
export type ListState =
  | { k: 'loading' }
  | { k: 'rooms'; list: RoomList }
  | { k: 'unavailable'; page: number }
  | { k: 'unreachable'; page: number };

/**
 * The list as the online screen shows it: one page at a time, read again every few seconds while
 * it is shown, and told to the view after each reading.
 */
export class RoomBrowser {
  page = 0;
  state: ListState = { k: 'loading' };
  private timer: ReturnType<typeof setTimeout> | undefined;
  private reading = 0;
  /** The page count of the last list read (a list unavailable for a while says none). */
  private lastPages = 1;

  constructor(
    private readonly get: Fetch,
    private readonly address: (pageNo: number) => string,
    private readonly told: (s: ListState, pageNo: number) => void,
  ) {}

  /** Reads the page now, and again every LIST_REFRESH_MS while `shown` says the list is on screen. */
  start(shown: () => boolean): void {
    this.stop();
    const again = async (): Promise<void> => {
      if (!shown()) return this.stop();
      await this.refresh();
      if (shown()) this.timer = setTimeout(() => void again(), LIST_REFRESH_MS);
    };
    void again();
  }

  stop(): void {
    clearTimeout(this.timer);
    this.timer = undefined;
  }

  /** Reads the page shown; an older reading that comes back late is not shown. */
  async refresh(): Promise<void> {
    const n = ++this.reading;
    const pageNo = this.page;
    const got = await fetchRoomList(this.get, this.address(pageNo));
    if (n !== this.reading) return;
    if (got === 'unreachable') this.state = { k: 'unreachable', page: pageNo };
    else if (!got.available) this.state = { k: 'unavailable', page: pageNo };
    else {
      // The list may have shrunk under the page shown: the last page there is instead.
      if (got.pages > 0 && pageNo >= got.pages) {
        this.page = got.pages - 1;
        return this.refresh();
      }
      this.state = { k: 'rooms', list: got };
      this.lastPages = Math.max(1, got.pages);
    }
    this.told(this.state, this.page);
  }

  /** How many pages the list has, as last read (at least one). */
  get pages(): number {
    return this.lastPages;
  }

  /** Turns the page by `step` (within the list), and reads it. */
  turn(step: number): Promise<void> {
    const next = Math.min(this.pages - 1, Math.max(0, this.page + step));
    if (next === this.page) return Promise.resolve();
    this.page = next;
    return this.refresh();
  }
}

// The host's listing ---------------------------------------------------------------------------------

/** A map style as a listing names it (anything else lists as classic). */
const listedStyle = (style: unknown): string => (typeof style === 'string' && STYLE.test(style) ? style : 'classic');

/**
 * The host of an open room tells the server what its listing shows: the host's team, the map
 * style, the turn time, and whether the match has begun. Sent when the relay answers the join
 * (again after a reconnect), and when the battle begins.
 */
export function sendListing(r: Room): void {
  const link = state.relay;
  if (!r.isHost || !r.open || !link?.isOpen) return;
  const style = listedStyle(state.battle?.cfg.map?.style ?? state.lobby.setup?.map.style ?? page.hostChoice().style);
  link.send({
    k: 'listing',
    team: ONLINE_SIDES[0].name,
    style,
    turn: ONLINE_TURN_S,
    phase: r.phase === 'battle' ? 'battle' : 'lobby',
  });
}

/** The host chose another map style before any guest came: the listing shows it. */
export function hostStyleChanged(): void {
  const r = currentRoom();
  if (r && r.phase !== 'battle' && !state.lobby.setup) sendListing(r);
}

// Quick match --------------------------------------------------------------------------------------

interface Quick {
  /** The rooms still to try, oldest first. */
  codes: string[];
  /** The room tried now (or opened), and whether this page opened it. */
  room: Room | null;
  hosting: boolean;
  timer: ReturnType<typeof setInterval> | undefined;
}

let quick: Quick | null = null;

/** Quick match's words on the lobby's status line. */
export const QUICK_WORDS = {
  looking: 'Quick match: looking for a room…',
  waiting: (seconds: number) => `Quick match: waiting for an opponent… (${clock(seconds)})`,
};

/**
 * Quick match: the oldest open room in its lobby with a seat free is joined, the next one if that
 * is full; with none (or no list to read), this page opens a room of two to anyone and waits,
 * counting how long. Nobody types a code.
 */
export async function quickMatch(get: Fetch, address: (pageNo: number) => string): Promise<void> {
  stopQuickMatch();
  leaveRoom();
  const q: Quick = { codes: [], room: null, hosting: false, timer: undefined };
  quick = q;
  page.status(QUICK_WORDS.looking);
  q.codes = await quickCandidates(get, address);
  // Another room was chosen meanwhile (by hand, or another quick match): that one stands.
  if (quick !== q || currentRoom() !== null) {
    if (quick === q) quick = null;
    return;
  }
  tryNext(q);
}

/** The rooms quick match tries, oldest first: the first pages of the list with a room to join. */
async function quickCandidates(get: Fetch, address: (pageNo: number) => string): Promise<string[]> {
  const codes: string[] = [];
  for (let p = 0; p < QUICK_PAGES; p++) {
    const got = await fetchRoomList(get, address(p));
    if (got === 'unreachable' || !got.available) break;
    codes.push(...joinableRooms(got.rooms).map((room) => room.code));
    if (codes.length > 0 || p + 1 >= got.pages) break;
  }
  return codes;
}

/** Joins the next room to try; with none left, opens a room of two to anyone and waits. */
function tryNext(q: Quick): void {
  const code = q.codes.shift();
  if (code !== undefined) {
    connectRoom(code, false);
    q.room = currentRoom();
    return;
  }
  connectRoom(newRoomCode(), true, true, DEFAULT_SEATS);
  q.room = currentRoom();
  q.hosting = true;
  const since = Date.now();
  const r = q.room;
  const tell = (): void => {
    if (quick !== q || !r || !isCurrent(r) || state.lobby.setup || r.phase === 'battle') {
      clearInterval(q.timer);
      if (quick === q) quick = null;
      return;
    }
    if (!r.retry) page.status(QUICK_WORDS.waiting(Math.floor((Date.now() - since) / 1000)));
  };
  q.timer = setInterval(tell, 1000);
  tell();
}

/** Quick match stops: another room was chosen by hand, or the page left. */
export function stopQuickMatch(): void {
  if (quick) clearInterval(quick.timer);
  quick = null;
}

/** Whether quick match is under way (looking, trying a room, or waiting in its own). */
export const quickMatching = (): boolean => quick !== null;

/**
 * What quick match does with one arrival in the room it is trying. A "full" room, or one whose host
 * has gone (this page alone in it), is left for the next; a seat taken ends the search. True
 * when the arrival is settled here.
 */
export function heardQuick(r: Room, a: Heard): boolean {
  const q = quick;
  if (!q || q.room !== r || q.hosting) return false;
  if (a.m.k === 'full') {
    tryNext(q);
    return true;
  }
  if (a.m.k === 'joined') {
    if (a.m.n < 2 && !a.m.back) {
      tryNext(q);
      return true;
    }
    stopQuickMatch();
  }
  return false;
}

/**
 * What an open room does with one arrival: the host's join answered, its listing is sent and the
 * list's answer shown; a listing that reached this page goes no further.
 */
export function heardOpenRoom(r: Room, a: Heard): boolean {
  if (a.m.k === 'listing') return true;
  if (heardQuick(r, a)) return true;
  if (a.m.k === 'joined' && r.isHost && r.open) {
    if (a.m.listed !== null) page.listed?.(a.m.listed);
    sendListing(r);
  }
  return false;
}
