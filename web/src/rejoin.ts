// Rejoining an online match after the page was reloaded (or opened again from the room's
// address). The page keeps a small note of the match under way: its room and whether this
// page hosts it. At boot the note offers "Rejoin your match?"; on yes the page takes its
// seat back with its seat token and asks for the match ({"k":"rejoin","seat":S}). Every
// other page holds its own texts from the moment it heard "back"; the lowest seat still
// connected answers with its record, how many texts of each seat it holds and which seat
// said each ({"k":"rebuild",...}). The page plays the record into a fresh engine with every
// team mirrored, takes its own team back ("human"), and picks its texts up where the record
// ends: its own texts in the record count as said, the others' as heard. The usual resume
// ({"k":"resume","seat":S,"got":[...]}) then lets the others send what they said meanwhile.
//
// A turn this page was running when it was reloaded goes on from the last text of it the
// answering page holds: the positions, flights, gauges and clock of its last turn stream (or
// the turn's snapshot if none arrived), with the terrain as every effect the answering page
// holds left it. What the old engine said after that never reached the others and is
// gone on every page. The rebuilt engine runs the turn on from there (while its state is
// still "turn" it first stands still for the turn's opening freeze, 1.5 s, as at any turn's
// start); the clock does not start again. A shot fired in the turn does not count against
// the team's ammunition (that is counted only in the snapshot at the turn's end), and a
// charge under way is let go at the power it had reached, as when the window loses focus.
// Every engine agrees again with the rebuilt engine's next stream, and wholly at the next
// snapshot it sends.
import type { MatchConfig } from './matchSetup';
import { withSafeColors } from './matchSetup';
import { readOnlineConfig } from './online/config';
import { typedRoomCode } from './relayLink';
import type { Pace, Replay, TimedText } from './replay';
import { readRecord, recordAnswer, tagText, type Counts } from './watch';

/** The texts of the rejoin: a page that took its seat back asks; the other answers. */
export const REJOIN_WORDS = new Set(['rejoin', 'rebuild']);

/** A text no engine reads: stands for a text of this seat the record does not hold. */
const EMPTY_TEXT = '{"k":"-"}';

const MATCH_KEY = 'korvalle.match';

/** The match this page is playing, as kept across a reload. */
export interface MatchUnderWay {
  room: string;
  host: boolean;
}

type Store = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

function pageStorage(): Store | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/**
 * This page's mark on the note it keeps. Windows of one browser share the note: a window whose
 * seat another window took over ends its battle, and must not forget the note the other keeps.
 */
const THIS_PAGE = Math.random().toString(36).slice(2, 12);

/** Notes the match under way (a private window may refuse: then a reload only loses it). */
export function keepMatch(match: MatchUnderWay, store: Store | null = pageStorage()): void {
  try {
    store?.setItem(MATCH_KEY, JSON.stringify({ room: match.room, host: match.host, on: true, page: THIS_PAGE }));
  } catch {
    // Storage full or refused.
  }
}

/** The match noted as under way, or null (none, or a note that does not read). */
export function matchUnderWay(store: Store | null = pageStorage()): MatchUnderWay | null {
  let m: unknown;
  try {
    m = JSON.parse(store?.getItem(MATCH_KEY) ?? 'null');
  } catch {
    return null;
  }
  if (typeof m !== 'object' || m === null) return null;
  const { room, host, on } = m as Record<string, unknown>;
  const code = typeof room === 'string' ? typedRoomCode(room) : null;
  if (!code || code !== room || typeof host !== 'boolean' || on !== true) return null;
  return { room: code, host };
}

/**
 * This page's match is over, or left on purpose: nothing to rejoin. A note another window kept
 * since is that window's and stays.
 */
export function forgetMatch(store: Store | null = pageStorage()): void {
  let keeper: unknown = null;
  try {
    keeper = (JSON.parse(store?.getItem(MATCH_KEY) ?? 'null') as Record<string, unknown> | null)?.page;
  } catch {
    // A note that does not read is nobody's: it goes.
  }
  if (typeof keeper === 'string' && keeper !== THIS_PAGE) return;
  forgetNotedMatch(store);
}

/** The noted match, whichever page kept it, is not to be rejoined (the player said No). */
export function forgetNotedMatch(store: Store | null = pageStorage()): void {
  try {
    store?.removeItem(MATCH_KEY);
  } catch {
    // Nothing kept, nothing to forget.
  }
}

/** Which seat said each text, from [seat, how many in a row] runs; null when they do not cover exactly `total` texts. */
export function seatsOf(runs: unknown, total: number, seats: number): number[] | null {
  if (!Array.isArray(runs)) return null;
  const out: number[] = [];
  for (const run of runs) {
    if (!Array.isArray(run) || run.length !== 2) return null;
    const [seat, n] = run as unknown[];
    if (typeof seat !== 'number' || !Number.isInteger(seat) || seat < -1 || seat >= seats) return null;
    if (typeof n !== 'number' || !Number.isInteger(n) || n < 1 || out.length + n > total) return null;
    for (let k = 0; k < n; k++) out.push(seat);
  }
  return out.length === total ? out : null;
}

/**
 * The answer to a page that took its seat back: the record so far, how many texts of each
 * seat this page holds, which seat said each text, and the asking page's seat.
 */
export async function rejoinAnswer(
  asker: number,
  counts: Counts,
  replay: Replay,
  seatRuns: readonly (readonly [number, number])[],
  pace?: Pace,
): Promise<Record<string, unknown>> {
  const { n, z } = await recordAnswer(0, replay, counts, pace);
  return { k: 'rebuild', you: asker, n, z, by: seatRuns };
}

/** What a rejoining page needs to play on: read from another page's answer. */
export interface Rebuild {
  /** This page's seat: 0 hosts the match. */
  seat: number;
  /** The match as this page plays it: its own team "human", the others "remote". */
  cfg: MatchConfig;
  texts: TimedText[];
  /** Which seat said each of the texts (-1: not known). */
  seats: number[];
  /** Every text of the record a seat is known for, marked with its seat and number, in order. */
  log: string[];
  /** This seat's texts as sent, marked with seat and number, as many as the answering page heard. */
  sent: string[];
  /** How many texts of each seat the answering page holds. */
  got: Counts;
}

/** Reads another page's answer; null when it cannot be read, is not for `seat`, or does not add up. */
export async function readRebuild(m: Record<string, unknown>, seat: number, pace?: Pace): Promise<Rebuild | null> {
  if (m.you !== seat) return null;
  const got = await readRecord(m, pace);
  if (!got) return null;
  const { replay, counts } = got;
  const teams = replay.config.teams;
  if (!Array.isArray(teams) || teams.length !== counts.length || seat >= teams.length) return null;
  const seats = seatsOf(m.by, replay.texts.length, teams.length);
  if (!seats) return null;
  const next = counts.map(() => 0);
  const log: string[] = [];
  const own: string[] = [];
  replay.texts.forEach(([, text], i) => {
    const s = seats[i];
    if (s < 0) return;
    const marked = tagText(text, s, next[s]++);
    log.push(marked);
    if (s === seat) own.push(marked);
  });
  if (next.some((n, s) => n > counts[s])) return null;
  // Settings this page's engine would refuse rebuild nothing.
  const read = readOnlineConfig(withSafeColors(replay.config));
  if (!('cfg' in read)) return null;
  return {
    seat,
    cfg: playedConfig(read.cfg, seat),
    texts: replay.texts,
    seats,
    log,
    sent: sentTexts(own, counts[seat], seat),
    got: counts,
  };
}

/**
 * This seat's texts as the answering page heard them, numbered as they went. A text that
 * page heard but its engine did not keep (one it could not use) has a stand-in at the end,
 * so the next text this seat says carries the number the others expect.
 */
export function sentTexts(own: readonly string[], heard: number, seat: number): string[] {
  const sent = own.slice();
  for (let i = sent.length; i < heard; i++) sent.push(tagText(EMPTY_TEXT, seat, i));
  return sent;
}

/** The match configuration with this page's team its own and every other remote. */
export function playedConfig(sent: MatchConfig, seat: number): MatchConfig {
  const cfg = withSafeColors(sent);
  return { ...cfg, teams: cfg.teams.map((t, i) => ({ ...t, ctrl: i === seat ? 'human' : 'remote' })) };
}
