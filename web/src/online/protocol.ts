// What is said in a room, read once as it arrives. The relay's own notices about the room come
// unstamped; every player's text comes stamped with the seat that sent it (the relay vouches
// for it). A player's lobby text (settings, shopping, the start, a record, the rejoin's and the
// resume's texts) is read here into its typed message, or refused with what is wrong with it;
// every other player's text is an engine's, handed on unread. Nothing past this module reads a
// message's members unchecked.
import { MAX_SQUAD, MIN_SQUAD, type Loadout } from '../armory';
import { withSafeColors, type MatchConfig } from '../matchSetup';
import type { LobbyMessage, RelayLink } from '../relayLink';
import { MAX_SEATS, readCounts, type Counts } from '../watch';
import { readOnlineConfig } from './config';

/** The kinds of the relay's own notices: these come unstamped, and only from the relay. */
export const RELAY_NOTICES = [
  'joined',
  'full',
  'watching',
  'peer',
  'away',
  'back',
  'left',
  'watchers',
  'chatrefused',
  'catchup',
] as const;
export type NoticeKind = (typeof RELAY_NOTICES)[number];

/** Whether a text's kind is one of the relay's own notices. */
export const isRelayNotice = (k: unknown): k is NoticeKind => RELAY_NOTICES.some((notice) => notice === k);

/** The seat counts a room can have: two unless the host says otherwise. */
export const ROOM_SEATS = [2, 3, 4] as const;
export const DEFAULT_SEATS = 2;

// The relay's notices -------------------------------------------------------------------------

/** The answer to a player's join: how many play and watch, this page's seat and the room's seat count. */
export interface Joined {
  k: 'joined';
  /** Players in the room, this page's included (0 when not said). */
  n: number;
  /** Watchers, when said. */
  w: number | null;
  /** This page's seat and the room's seat count (a relay of two seats names neither). */
  seat: number | null;
  seats: number | null;
  /** How long a dropped seat is held, in seconds. */
  grace: number | null;
  /** The ticket a server signed for this page's seat (read with the seat it is for). */
  ticket: string | null;
  /** The seat was this page's before: it took it back. */
  back: boolean;
  /** The seats whose player is connected. */
  here: number[] | null;
}

/** A watcher's answer to its join: how many play in the room. */
export interface Watching {
  k: 'watching';
  n: number;
}

/** A seat's news: a player came, dropped (held for `grace` seconds), came back, or left for good. */
export interface SeatNews<K extends 'peer' | 'away' | 'back' | 'left'> {
  k: K;
  /** The seat the news is about (a relay of two seats names none: the other player's). */
  seat: number | null;
  grace: number | null;
}

export interface Full {
  k: 'full';
}

/** How many watch the room. */
export interface Watchers {
  k: 'watchers';
  w: number | null;
}

/** Watcher `w` asks the players for the match so far. */
export interface Catchup {
  k: 'catchup';
  w: number | null;
}

// The players' lobby texts ----------------------------------------------------------------------

/** The host's settings for a meeting: its seed names them; `to` the seat they are for (none: any). */
export interface Setup {
  k: 'setup';
  seed: number;
  budget: number;
  to: number | null;
}

/** A guest's shopping, for the settings of seed `for` (none: whatever settings stand). */
export interface LoadoutIn {
  k: 'loadout';
  lo: Loadout;
  for: number | null;
}

/** The host's match: every page runs it. */
export interface Start {
  k: 'start';
  cfg: MatchConfig;
}

/** A player's record of the match so far, for a watcher: how many texts of each seat, packed. */
export interface RecordIn {
  k: 'record';
  n: Counts;
  z: string;
}

/** A page took its seat back and asks for the match. */
export interface Rejoin {
  k: 'rejoin';
}

/**
 * The answer to a rejoin, for seat `you`: the meeting goes on (lobby), the match is over, or
 * the match so far (counts, packed record, which seat said each text).
 */
export interface Rebuild {
  k: 'rebuild';
  you: number | null;
  lobby: boolean;
  over: boolean;
  n: Counts | null;
  z: string | null;
  by: [number, number][] | null;
}

/** A page back in the battle says how many texts of each seat it holds. */
export interface ResumeIn {
  k: 'resume';
  got: Counts;
}

/** A player's text of a lobby kind that does not read: what kind it said, and what is wrong. */
export interface Unreadable {
  k: 'unreadable';
  of: 'setup' | 'loadout' | 'start' | 'record' | 'rebuild' | 'resume';
  problem: string;
}

/** Any other player's text: an engine's own, handed on as it came. */
export interface EngineText {
  k: 'engine';
}

/** Everything a room's link can bring, as read. */
export type RoomMessage =
  | Joined
  | Watching
  | SeatNews<'peer'>
  | SeatNews<'away'>
  | SeatNews<'back'>
  | SeatNews<'left'>
  | Full
  | Watchers
  | Catchup
  | Setup
  | LoadoutIn
  | Start
  | RecordIn
  | Rejoin
  | Rebuild
  | ResumeIn
  | Unreadable
  | EngineText;

export type MessageKind = RoomMessage['k'];
export type MessageOf<K extends MessageKind> = Extract<RoomMessage, { k: K }>;

/** One arrival: the message as read, its text as it came, the seat that said it (-1: the relay), and its link. */
export interface Heard<M extends RoomMessage = RoomMessage> {
  m: M;
  text: string;
  from: number;
  link: RelayLink;
}

// Reading -------------------------------------------------------------------------------------

/** A seat number a text names, or null. */
export function namedSeat(v: unknown): number | null {
  return typeof v === 'number' && Number.isInteger(v) && v >= 0 && v < MAX_SEATS ? v : null;
}

const count = (v: unknown): number | null => (typeof v === 'number' && Number.isInteger(v) && v >= 0 ? v : null);
const positive = (v: unknown): number | null => (typeof v === 'number' && v > 0 && Number.isFinite(v) ? v : null);

const roomSeats = (v: unknown): number | null => ROOM_SEATS.find((n) => n === v) ?? null;

function notice(k: NoticeKind, m: LobbyMessage): RoomMessage {
  switch (k) {
    case 'joined':
      return {
        k,
        n: count(m.n) ?? 0,
        w: typeof m.w === 'number' ? m.w : null,
        seat: namedSeat(m.seat),
        seats: roomSeats(m.seats),
        grace: positive(m.grace),
        ticket: typeof m.ticket === 'string' ? m.ticket : null,
        back: m.back === true,
        here: Array.isArray(m.here) ? m.here.filter((s): s is number => namedSeat(s) !== null) : null,
      };
    case 'watching':
      return { k, n: count(m.n) ?? 0 };
    case 'full':
      return { k };
    case 'watchers':
      return { k, w: typeof m.w === 'number' ? m.w : null };
    case 'catchup': {
      const w = count(m.w);
      return { k, w: w !== null && w > 0 ? w : null };
    }
    default:
      return { k, seat: namedSeat(m.seat), grace: positive(m.grace) };
  }
}

const unreadable = (of: Unreadable['of'], problem: string): Unreadable => ({ k: 'unreadable', of, problem });

/** A JSON object's members, or null for anything else. */
function fieldsOf(v: unknown): Record<string, unknown> | null {
  return typeof v === 'object' && v !== null && !Array.isArray(v) ? Object.fromEntries(Object.entries(v)) : null;
}

/** A squad the armory could have bought: its size, and a count of each weapon bought. */
function readLoadout(v: unknown): Loadout | null {
  const lo = fieldsOf(v);
  const size = lo?.size;
  if (!lo || typeof size !== 'number' || !Number.isInteger(size) || size < MIN_SQUAD || size > MAX_SQUAD) return null;
  if (lo.ammo === undefined) return { size };
  const ammo = fieldsOf(lo.ammo);
  if (!ammo) return null;
  const counts: Record<string, number> = {};
  for (const [id, n] of Object.entries(ammo)) {
    const c = count(n);
    if (c === null || c > 2 ** 31 - 1) return null;
    counts[id] = c;
  }
  return { size, ammo: counts };
}

function readRuns(v: unknown): [number, number][] | null {
  if (!Array.isArray(v)) return null;
  const runs: [number, number][] = [];
  for (const run of v) {
    if (!Array.isArray(run) || run.length !== 2 || !run.every((x) => typeof x === 'number')) return null;
    runs.push([run[0], run[1]]);
  }
  return runs;
}

function playerText(m: LobbyMessage): RoomMessage {
  switch (m.k) {
    case 'setup': {
      const s = fieldsOf(m.s);
      const to = m.to === undefined ? null : namedSeat(m.to);
      if (!s || typeof s.seed !== 'number' || !Number.isFinite(s.seed)) return unreadable('setup', 'no settings');
      if (typeof s.budget !== 'number' || !(s.budget >= 0)) return unreadable('setup', 'no budget');
      if (m.to !== undefined && to === null) return unreadable('setup', 'no seat');
      return { k: 'setup', seed: s.seed, budget: s.budget, to };
    }
    case 'loadout': {
      const lo = readLoadout(m.lo);
      if (!lo) return unreadable('loadout', 'no squad');
      if (m.for !== undefined && typeof m.for !== 'number') return unreadable('loadout', 'no settings');
      return { k: 'loadout', lo, for: m.for ?? null };
    }
    case 'start': {
      // The colours reach the page's CSS: a value that is no colour is the palette's before anything else.
      const sent = fieldsOf(m.cfg);
      const read = readOnlineConfig(sent ? withSafeColors(sent) : m.cfg);
      return 'cfg' in read ? { k: 'start', cfg: read.cfg } : unreadable('start', read.problem);
    }
    case 'record': {
      const n = readCounts(m.n);
      if (!n || typeof m.z !== 'string') return unreadable('record', 'no record');
      return { k: 'record', n, z: m.z };
    }
    case 'rejoin':
      return { k: 'rejoin' };
    case 'rebuild': {
      const n = m.n === undefined ? null : readCounts(m.n);
      const by = m.by === undefined ? null : readRuns(m.by);
      if ((m.n !== undefined && !n) || (m.by !== undefined && !by) || (m.z !== undefined && typeof m.z !== 'string'))
        return unreadable('rebuild', 'no record');
      return {
        k: 'rebuild',
        you: namedSeat(m.you),
        lobby: m.lobby === true,
        over: m.over === true,
        n,
        z: typeof m.z === 'string' ? m.z : null,
        by,
      };
    }
    case 'resume': {
      const got = readCounts(m.got);
      return got ? { k: 'resume', got } : unreadable('resume', 'no counts');
    }
    default:
      return { k: 'engine' };
  }
}

/**
 * A text as the room's link handed it on (parsed, with the seat the relay stamped on it, none
 * for the relay's own notice), read into its message. Null for nobody's word: a notice a player
 * wrote, or a player's text without the relay's stamp.
 */
export function readMessage(m: LobbyMessage, sender: number | undefined): RoomMessage | null {
  if (isRelayNotice(m.k)) return sender === undefined ? notice(m.k, m) : null;
  return sender === undefined ? null : playerText(m);
}
