// The room this page is in: its code, what the page is in it, its seat, how far the room has
// come (one phase), and the waits it runs: connecting again after a drop, another player's
// time to come back, a guest's wait for a host, a watcher's question asked again.
//
// A seat is the relay's: who is connected, who spoke. A team is the match's: team 0 moves
// first. In a room's first match seat i plays team i; a rematch turns the order of play, so
// each match says which seat plays each team (its order), and whatever the match itself
// counts (the engines' texts, the resume's counts, who left the match) counts by team.
import { DEFAULT_GRACE_S } from '../resume';
import type { Loadout } from '../armory';
import type { MatchConfig } from '../matchSetup';
import type { WatchFeed } from '../watch';
import { DEFAULT_SEATS, type Joined } from './protocol';
import type { Rematch } from './rematch';

/** What this page is in the room: it hosts it, has a guest's seat, or only watches. */
export type Role = 'host' | 'guest' | 'watcher';

/**
 * How far the room has come for this page.
 * - connecting: the relay has not answered this page's join yet;
 * - lobby: players meet before the battle (settings, shopping, the start);
 * - rejoining: this page took its seat back and asked the others for the match;
 * - rebuilding: an answer with the match so far is being read;
 * - watching: a watcher waits for a match to follow (its start, or the match so far);
 * - catchingUp: a watcher reads the match so far that a player sent;
 * - battle: the room's battle has begun;
 * - over: a player's battle ended with its result, and the room agrees on a rematch (the
 *   next match begins only once its players have asked for it; a watcher waits for it as
 *   "watching").
 */
export type Phase = 'connecting' | 'lobby' | 'rejoining' | 'rebuilding' | 'watching' | 'catchingUp' | 'battle' | 'over';

export class Room {
  readonly code: string;
  role: Role;
  phase: Phase = 'connecting';
  /** This page's seat (the host 0; a guest as the relay says, 1 when it does not; a watcher none, -1). */
  seat: number;
  /** The room's seat count, and the started match's number of teams. */
  seats: number;
  teams = 0;
  /** The seat that plays each team of the match (null: seat i plays team i). */
  order: number[] | null = null;
  /** The match under way or just ended, and the budget its squads were bought with (when known). */
  match: MatchConfig | null = null;
  budget: number | null = null;
  /** The rematch of that match, as this page has heard it agreed so far. */
  rematch: Rematch | null = null;
  /** The seed of the match whose end this page shows while no other has begun (a watcher's stale record is this one). */
  ended: number | null = null;
  /**
   * The host's meeting for a rematch: the last match's seed and order of play (the next turns
   * it), and its players still in the room who did not ask (the meeting goes on without them).
   */
  again: { after: number; order: number[]; skipped: number[] } | null = null;
  /** A guest the rematch began without: until a meeting takes it in, no match's text is its business. */
  sitsOut = false;
  /** The seconds the relay holds a dropped seat, as it last said. */
  graceS = DEFAULT_GRACE_S;
  /** While connecting again: when the connection dropped and how many attempts were made. */
  retry: { since: number; attempt: number } | null = null;
  /** Rejoining the match this page noted as under way: a room without it is over. */
  noted = false;
  /** Seats that dropped and are held for them, and teams whose players left the match for good. */
  readonly away = new Set<number>();
  readonly gone = new Set<number>();
  /** The seats whose player is connected, as the relay last said (null: it has not said). */
  here: Set<number> | null = null;
  /** Watchers waiting for this page's record, and whether one is being packed. */
  askers: number[] = [];
  packing = false;
  /** A guest's shopping: the settings' seed it is shopping for, and what it bought for which seed. */
  shopping: number | null = null;
  shopped: { seed: number; lo: Loadout } | null = null;
  /** A watcher's live texts; null on a player's page. */
  readonly feed: WatchFeed | null;
  /** When this page last asked for the match so far (a watcher) or for its match (a rejoin). */
  askedAt = 0;
  /** The seat whose time to come back the notice counts down. */
  awaySeat = -1;
  /** The host opened the room for anyone: it is on the list of open rooms while it keeps a listing there. */
  open = false;

  private retryTimer: ReturnType<typeof setTimeout> | undefined;
  private awayTimer: ReturnType<typeof setInterval> | undefined;
  private hostTimer: ReturnType<typeof setInterval> | undefined;
  private askTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(code: string, role: Role, feed: WatchFeed | null = null, seats = DEFAULT_SEATS) {
    this.code = code;
    this.role = role;
    this.feed = feed;
    this.seat = role === 'watcher' ? -1 : role === 'host' ? 0 : 1;
    this.seats = seats;
  }

  get isHost(): boolean {
    return this.role === 'host';
  }

  /** This page asked for its match and has not had it yet. */
  get asking(): boolean {
    return this.phase === 'rejoining' || this.phase === 'rebuilding';
  }

  /** A watcher that follows no match yet: nothing started, no record being read. */
  get waitsForMatch(): boolean {
    return this.phase === 'connecting' || this.phase === 'watching';
  }

  // The waits ----------------------------------------------------------------------------------

  /** The next attempt to connect, or the end of the grace: one at a time. */
  retryIn(ms: number, then: () => void): void {
    clearTimeout(this.retryTimer);
    this.retryTimer = setTimeout(then, ms);
  }

  stopRetry(): void {
    clearTimeout(this.retryTimer);
  }

  /** Counts another player's time to come back, told now and every second. */
  countAway(tell: () => void): void {
    this.stopAway();
    tell();
    this.awayTimer = setInterval(tell, 1000);
  }

  stopAway(): void {
    clearInterval(this.awayTimer);
    this.awayTimer = undefined;
  }

  /** Counts a guest's wait for a host, told now and every second. */
  countHostWait(tell: () => void): void {
    this.stopHostWait();
    tell();
    this.hostTimer = setInterval(tell, 1000);
  }

  stopHostWait(): void {
    clearInterval(this.hostTimer);
    this.hostTimer = undefined;
  }

  /** A watcher's question asked again after a while. */
  askAgainIn(ms: number, then: () => void): void {
    clearTimeout(this.askTimer);
    this.askTimer = setTimeout(then, ms);
  }

  stopTimers(): void {
    clearTimeout(this.retryTimer);
    clearTimeout(this.askTimer);
    this.retryTimer = undefined;
    this.stopAway();
    this.stopHostWait();
  }

  // The seats ----------------------------------------------------------------------------------

  /** The seat a room text is about; without one (a relay of two seats) the other player's. */
  seatOf(m: { seat: number | null }): number {
    return m.seat ?? (this.seat === 0 ? 1 : 0);
  }

  /** The team a seat plays in the match (-1: none). */
  teamOf(seat: number): number {
    if (!this.order) return seat;
    return this.order.indexOf(seat);
  }

  /** The seat that plays a team of the match (-1: none). */
  seatOfTeam(team: number): number {
    if (!this.order) return team;
    return this.order[team] ?? -1;
  }

  /** This page's team in the match (-1: none). */
  get team(): number {
    return this.teamOf(this.seat);
  }

  /** The team of the seat a room text is about. */
  teamSaid(m: { seat: number | null }): number {
    return this.teamOf(this.seatOf(m));
  }

  /** The answer to a join names this page's seat and the room's seat count (a relay of two seats names neither). */
  noteSeat(m: Joined): void {
    if (m.seat !== null) this.seat = m.seat;
    if (m.seats !== null) this.seats = m.seats;
  }

  /** The match's teams still playing: not gone for good. */
  stayingTeams(): number[] {
    return Array.from({ length: this.teams }, (_, i) => i).filter((t) => !this.gone.has(t));
  }

  /** The match's teams still playing whose players are connected now. */
  connectedTeams(): number[] {
    return this.stayingTeams().filter((t) => t === this.team || !this.away.has(this.seatOfTeam(t)));
  }

  /** The seats of those teams, lowest first: the lowest answers watchers and pages that come back. */
  connectedPlayers(): number[] {
    return this.connectedTeams()
      .map((t) => this.seatOfTeam(t))
      .sort((a, b) => a - b);
  }

  /** A team of the match that still plays: a newcomer to a seat the match has no team for, or one left for good, does not. */
  playsInMatch(team: number): boolean {
    return team >= 0 && team < this.teams && !this.gone.has(team);
  }
}
