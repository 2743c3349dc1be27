// Watching a room's match. Every engine text a player's page sends carries its side and
// its number among that side's texts ({"sq":[side,n], ...the engine's own keys}), taken
// off again before the text reaches an engine, so records and replays hold the engine's own. A watcher who arrives mid-match asks for the match so
// far; one player answers with its record and how many texts of each side it holds. The
// watcher plays the record into a fresh engine at once and then follows the live texts,
// keeping those that arrived meanwhile and dropping what the record already holds.
import type { HudReport } from './assets';
import { decodeReplay, encodeReplay, type Replay, type TimedText } from './replay';

/** The two sides of a room: the host plays team 0, the guest team 1. */
export type Counts = [host: number, guest: number];

const TAG = /^\{"sq":\[([01]),(\d{1,9})\],/;

/** An engine text with its side and number put in front of its own keys. */
export function tagText(text: string, side: number, n: number): string {
  if (!text.startsWith('{') || text.startsWith('{}')) return text;
  return `{"sq":[${side},${n}],` + text.slice(1);
}

/** The side and number a text carries, or null for a text without them. */
export function textTag(text: string): [side: number, n: number] | null {
  const m = TAG.exec(text);
  return m ? [Number(m[1]), Number(m[2])] : null;
}

/** The engine's own text: without the side and number a player's page put in front. */
export function untagged(text: string): string {
  const m = TAG.exec(text);
  return m ? '{' + text.slice(m[0].length) : text;
}

/**
 * A watcher's live texts. Until it follows the match (from its start, or once a record is
 * in) every text waits; then each side's texts go on from the count the record holds, and
 * a text heard before (a resend after a lost connection, or one the record holds) is dropped.
 */
export class WatchFeed {
  following = false;
  private next: Counts = [0, 0];
  private waiting: string[] = [];

  constructor(private readonly deliver: (text: string) => void) {}

  /** The match is followed from its first text. */
  fromStart(): void {
    this.follow([0, 0]);
  }

  /** The record holds `counts` texts of each side; the texts that waited go on after it. */
  follow(counts: Counts): void {
    this.following = true;
    this.next = [counts[0], counts[1]];
    for (const text of this.waiting.splice(0)) this.hear(text);
  }

  hear(text: string): void {
    if (!this.following) {
      this.waiting.push(text);
      return;
    }
    const tag = textTag(text);
    if (tag) {
      const [side, n] = tag;
      if (n < this.next[side]) return;
      this.next[side] = n + 1;
    }
    this.deliver(text);
  }

  /** How many texts of each side have reached the engine, with the record's. */
  counts(): Counts {
    return [this.next[0], this.next[1]];
  }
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

/** The player who answers a watcher: the host, or the guest while the host is away. */
export function answersWatchers(isHost: boolean, hostAway: boolean): boolean {
  return isHost || hostAway;
}

/** How many texts of each side a page holds: its own texts said, the other's heard. */
export function recordCounts(isHost: boolean, said: number, heard: number): Counts {
  return isHost ? [said, heard] : [heard, said];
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

/** The answer to watcher w: the match so far as a packed replay, with its counts of each side. */
export async function recordAnswer(w: number, replay: Replay, counts: Counts): Promise<Record<string, unknown>> {
  const bytes = await encodeReplay(replay);
  return { k: 'record', w, n: counts, z: toBase64(bytes) };
}

const isCount = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v >= 0;

/** A record a player sent: the replay so far and its counts, or null when it cannot be read. */
export async function readRecord(m: Record<string, unknown>): Promise<{ replay: Replay; counts: Counts } | null> {
  const n = m.n;
  if (!Array.isArray(n) || n.length !== 2 || !isCount(n[0]) || !isCount(n[1]) || typeof m.z !== 'string') return null;
  try {
    const replay = await decodeReplay(fromBase64(m.z));
    return { replay, counts: [n[0], n[1]] };
  } catch {
    return null;
  }
}

/** What a watcher's HUD names as the turn: the team whose turn it is, then its unit. */
export function watchTurnText(h: Pick<HudReport, 'teams' | 'unit'>): string {
  const team = h.teams.find((t) => t.cur)?.name;
  return team && h.unit ? `${team}: ${h.unit}` : h.unit;
}
