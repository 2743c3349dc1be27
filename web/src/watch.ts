// Watching a room's match. Every engine text a player's page sends carries its seat and
// its number among that seat's texts ({"sq":[seat,n], ...the engine's own keys}), taken
// off again before the text reaches an engine, so records and replays hold the engine's own.
// A watcher who arrives mid-match asks for the match so far; one player answers with its
// record and how many texts of each seat it holds. The watcher plays the record into a fresh
// engine at once and then follows the live texts, keeping those that arrived meanwhile and
// dropping what the record already holds.
import type { HudReport } from './assets';
import { decodeReplay, encodeReplay, type Pace, type Replay, type TimedText } from './replay';

/** How many texts of each seat (seat i plays team i: the host 0, the guests 1 to 3). */
export type Counts = number[];

/** The most player seats a room has. */
export const MAX_SEATS = 4;

const TAG = /^\{"sq":\[([0-3]),(\d{1,9})\],/;

/** An engine text with its seat and number put in front of its own keys. */
export function tagText(text: string, seat: number, n: number): string {
  if (!text.startsWith('{') || text.startsWith('{}')) return text;
  return `{"sq":[${seat},${n}],` + text.slice(1);
}

/** The seat and number a text carries, or null for a text without them. */
export function textTag(text: string): [seat: number, n: number] | null {
  const m = TAG.exec(text);
  return m ? [Number(m[1]), Number(m[2])] : null;
}

/** The engine's own text: without the seat and number a player's page put in front. */
export function untagged(text: string): string {
  const m = TAG.exec(text);
  return m ? '{' + text.slice(m[0].length) : text;
}

/**
 * A watcher's live texts. Until it follows the match (from its start, or once a record is
 * in) every text waits; then each seat's texts go on from the count the record holds, and
 * a text heard before (a resend after a lost connection, or one the record holds) is dropped.
 */
export class WatchFeed {
  following = false;
  private next: Counts = seatCounts();
  private waiting: string[] = [];

  constructor(private readonly deliver: (text: string) => void) {}

  /** The match is followed from its first text. */
  fromStart(): void {
    this.follow([]);
  }

  /** The record holds `counts` texts of each seat (none for a seat it does not name); the texts that waited go on after it. */
  follow(counts: Counts): void {
    this.following = true;
    this.next = seatCounts(counts);
    for (const text of this.waiting.splice(0)) this.hear(text);
  }

  /** Back to waiting for a record (a watcher that connected again): texts wait until it comes. */
  restart(): void {
    this.following = false;
    this.waiting = [];
  }

  hear(text: string): void {
    if (!this.following) {
      this.waiting.push(text);
      return;
    }
    const tag = textTag(text);
    if (tag) {
      const [seat, n] = tag;
      if (n < this.next[seat]) return;
      this.next[seat] = n + 1;
    }
    this.deliver(text);
  }

  /** How many texts of each of `seats` seats have reached the engine, with the record's. */
  counts(seats = 2): Counts {
    return this.next.slice(0, seats);
  }
}

/** A count for every seat a room can have: the given ones, 0 for the rest. */
export function seatCounts(counts: readonly number[] = []): Counts {
  return Array.from({ length: MAX_SEATS }, (_, i) => counts[i] ?? 0);
}

// The engine writes its keys in order: a stream begins with its "ch" and "e" and names its kind after "fu".
const isStream = (text: string): boolean => /^\{"ch":(?:true|false),"e":/.test(text) && text.includes(',"k":"s","pw":');
const isSnapshot = (text: string): boolean => text.startsWith('{"k":"T"');

/**
 * The texts a fresh engine needs to stand where a record ends: all of them but the turn
 * streams that a later snapshot overrides (a snapshot sets every unit, entity and gauge a
 * stream sets; the effects between, which carve the seabed, all stay, in order).
 */
export function catchUpTexts(texts: readonly TimedText[]): TimedText[] {
  let last = texts.length - 1;
  while (last >= 0 && !isSnapshot(texts[last][1])) last--;
  return texts.filter(([, text], i) => i > last || !isStream(text));
}

/** The player who answers a watcher: the lowest seat still connected (the host, unless it is away). */
export function answersWatchers(seat: number, connected: readonly number[]): boolean {
  return connected.length > 0 && seat === Math.min(...connected);
}

/** How many texts of each seat a page holds: its own texts said, each other seat's heard. */
export function recordCounts(seat: number, said: number, heard: readonly number[]): Counts {
  return heard.map((n, i) => (i === seat ? said : n));
}

function toBase64(bytes: Uint8Array): string {
  let out = '';
  for (let i = 0; i < bytes.length; i += 0x8000) out += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(out);
}

function fromBase64(text: string): Uint8Array {
  const bin = atob(text);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes;
}

/** The answer to watcher w (or to several at once): the match so far as a packed replay, with its counts of each seat. */
export async function recordAnswer(
  w: number | readonly number[],
  replay: Replay,
  counts: Counts,
  pace?: Pace,
): Promise<Record<string, unknown>> {
  const bytes = await encodeReplay(replay, pace);
  return { k: 'record', w, n: counts, z: toBase64(bytes) };
}

const isCount = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v >= 0;

/** Counts of every seat of a room (two to four), or null when they are not that. */
export function readCounts(n: unknown): Counts | null {
  if (!Array.isArray(n) || n.length < 2 || n.length > MAX_SEATS || !n.every(isCount)) return null;
  return n.slice() as Counts;
}

/** A record a player sent: the replay so far and its counts, or null when it cannot be read. */
export async function readRecord(
  m: Record<string, unknown>,
  pace?: Pace,
): Promise<{ replay: Replay; counts: Counts } | null> {
  const counts = readCounts(m.n);
  if (!counts || typeof m.z !== 'string') return null;
  try {
    const replay = await decodeReplay(fromBase64(m.z), { pace });
    return { replay, counts };
  } catch {
    return null;
  }
}

/** What a watcher's HUD names as the turn: the team whose turn it is, then its unit. */
export function watchTurnText(h: Pick<HudReport, 'teams' | 'unit'>): string {
  const team = h.teams.find((t) => t.cur)?.name;
  return team && h.unit ? `${team}: ${h.unit}` : h.unit;
}
