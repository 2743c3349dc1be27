// Rejoining an online match after the page was reloaded (or opened again from the room's
// address). The page keeps a small note of the match under way: its room and whether this
// page hosts it. At boot the note offers "Rejoin your match?"; on yes the page takes its
// seat back with its seat token, asks the other page for its record ({"k":"rejoin"}), and
// the other page, which holds its own texts from the moment it heard "back", answers with
// the record, how many texts of each side it holds and which side said each
// ({"k":"rebuild",...}). The page plays the record into a fresh engine with every team
// mirrored, takes its own team back ("human"), and picks its texts up where the record
// ends: its own texts in the record count as said, the other's as heard. The usual resume
// ({"k":"resume","got":N}) then lets the other page send what it said meanwhile.
//
// A turn this page was running when it was reloaded goes on from the last text of it the
// other page holds: the positions, flights, gauges and clock of its last turn stream (or
// the turn's snapshot if none arrived), with the terrain as every effect the other page
// holds left it. What the old engine said after that never reached the other page and is
// gone on both sides. The rebuilt engine runs the turn on from there (while its state is
// still "turn" it first stands still for the turn's opening freeze, 1.5 s, as at any turn's
// start); the clock does not start again. A shot fired in the turn does not count against
// the team's ammunition (that is counted only in the snapshot at the turn's end), and a
// charge under way is let go at the power it had reached, as when the window loses focus.
// Both engines agree again with the rebuilt engine's next stream, and wholly at the next
// snapshot it sends.
import type { MatchConfig } from './matchSetup';
import { withSafeColors } from './matchSetup';
import { typedRoomCode } from './relayLink';
import type { Replay, TimedText } from './replay';
import { readRecord, recordAnswer, recordCounts, tagText, type Counts } from './watch';

/** The texts of the rejoin: a page that took its seat back asks; the other answers. */
export const REJOIN_WORDS = new Set(['rejoin', 'rebuild']);

/** A text no engine reads: stands for a text of this side the record does not hold. */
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

/** Notes the match under way (a private window may refuse: then a reload only loses it). */
export function keepMatch(match: MatchUnderWay, store: Store | null = pageStorage()): void {
  try {
    store?.setItem(MATCH_KEY, JSON.stringify({ room: match.room, host: match.host, on: true }));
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

/** The match is over, or left on purpose: nothing to rejoin. */
export function forgetMatch(store: Store | null = pageStorage()): void {
  try {
    store?.removeItem(MATCH_KEY);
  } catch {
    // Nothing kept, nothing to forget.
  }
}

/**
 * Which side said each text, as the other page sends it: run lengths, the host's texts
 * and the guest's in turn, the host's first. A page's own record keeps runs of heard and
 * said texts, heard first: for the host those are the guest's and the host's, so a zero
 * run goes in front; for the guest they are the host's and its own already.
 */
export function sideRuns(saidRuns: readonly number[], side: number): number[] {
  return side === 0 ? [0, ...saidRuns] : saidRuns.slice();
}

/** The side of every text from its runs, or null when the runs do not cover exactly `total` texts. */
export function sidesOf(runs: unknown, total: number): number[] | null {
  if (!Array.isArray(runs)) return null;
  const sides: number[] = [];
  for (let i = 0; i < runs.length; i++) {
    const n: unknown = runs[i];
    if (typeof n !== 'number' || !Number.isInteger(n) || n < 0 || sides.length + n > total) return null;
    for (let k = 0; k < n; k++) sides.push(i % 2);
  }
  return sides.length === total ? sides : null;
}

/**
 * The answer to a page that took its seat back: the record so far, how many texts of each
 * side it holds, which side said each, and the asking page's side.
 */
export async function rejoinAnswer(
  isHost: boolean,
  said: number,
  heard: number,
  replay: Replay,
  saidRuns: readonly number[],
): Promise<Record<string, unknown>> {
  const side = isHost ? 0 : 1;
  const { n, z } = await recordAnswer(0, replay, recordCounts(isHost, said, heard));
  return { k: 'rebuild', you: 1 - side, n, z, by: sideRuns(saidRuns, side) };
}

/** What a rejoining page needs to play on: read from the other page's answer. */
export interface Rebuild {
  /** This page's side: 0 hosts the match. */
  side: number;
  /** The match as this page plays it: its own team "human", the other "remote". */
  cfg: MatchConfig;
  texts: TimedText[];
  /** Which of the texts this page's side said. */
  said: boolean[];
  /** This side's texts as sent, marked with side and number, as many as the other page heard. */
  sent: string[];
  /** How many of the other side's texts the record holds. */
  got: number;
}

/** Reads the other page's answer; null when it cannot be read or does not add up. */
export async function readRebuild(m: Record<string, unknown>): Promise<Rebuild | null> {
  const side = m.you;
  if (side !== 0 && side !== 1) return null;
  const got = await readRecord(m);
  if (!got) return null;
  const { replay, counts } = got;
  const sides = sidesOf(m.by, replay.texts.length);
  if (!sides || !Array.isArray(replay.config.teams) || replay.config.teams.length !== 2) return null;
  const own = replay.texts.filter((_, i) => sides[i] === side).map(([, text]) => text);
  const heard = sides.length - own.length;
  if (own.length > counts[side] || heard > counts[1 - side]) return null;
  return {
    side,
    cfg: playedConfig(replay.config as unknown as MatchConfig, side),
    texts: replay.texts,
    said: sides.map((s) => s === side),
    sent: sentTexts(own, counts, side),
    got: counts[1 - side],
  };
}

/**
 * This side's texts as the other page heard them, numbered as they went. A text the other
 * page heard but its engine did not keep (one it could not use) has a stand-in at the end,
 * so the next text this side says carries the number the other page expects.
 */
export function sentTexts(own: readonly string[], counts: Counts, side: number): string[] {
  const sent = own.map((text, i) => tagText(text, side, i));
  for (let i = sent.length; i < counts[side]; i++) sent.push(tagText(EMPTY_TEXT, side, i));
  return sent;
}

/** The match configuration with this page's team its own and the other remote. */
export function playedConfig(sent: MatchConfig, side: number): MatchConfig {
  const cfg = withSafeColors(sent);
  return { ...cfg, teams: cfg.teams.map((t, i) => ({ ...t, ctrl: i === side ? 'human' : 'remote' })) };
}
