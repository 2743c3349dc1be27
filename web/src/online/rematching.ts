// The rematch as the room plays it out. When a match ends with its result the end screen asks
// the room what it offers: a player's page shows a Rematch button and what the others said, a
// watcher's what the players said. Each agreement goes to the room naming the match it follows
// (none outlives its match) and every page counts it (rematch.ts); a player who comes back, or
// a server that started again, hears this page's agreement again. The host begins once every
// player still in the room has asked, or with those who have when it chooses: it tells the
// room which seats play and meets them again with the same settings and a new seed (lobby.ts).
// A guest the rematch began without sits it out in the room, as a newcomer waits for the next
// meeting.
import type { RematchView, RoomRematch } from '../battleKinds';
import type { MapSettings, MatchConfig } from '../matchSetup';
import { state, type OnlineSetup } from '../state';
import { guestShops, meetAgain, ONLINE_SIDES, seatBack } from './lobby';
import { page } from './page';
import type { RematchIn, Setup } from './protocol';
import {
  agree,
  agrees,
  begin,
  everyoneAgreed,
  HOST_SEAT,
  hostMayStart,
  leave,
  arrive,
  nextSeed,
  players,
  possible,
  staying,
  waitingFor,
} from './rematch';
import type { Room } from './room';
import { currentRoom, isCurrent, leaveRoom } from './session';
import { REMATCH, STATUS } from './texts';
import type { RelayLink } from '../relayLink';

/** The end screen's way of showing the rematch, while it is up. */
let shown: ((view: RematchView) => void) | null = null;

/** What the end screen asks of the room (the online screen hands it to the end screen). */
export const roomRematch: RoomRematch = {
  open(show) {
    const r = currentRoom();
    if (!r?.rematch || (r.phase !== 'battle' && r.phase !== 'over')) return false;
    shown = show;
    matchOver(r);
    rematchChanged(r);
    return true;
  },
  agree() {
    const r = currentRoom();
    if (!r?.rematch || r.feed || r.phase !== 'over' || !possible(r.rematch) || agrees(r.rematch, r.seat)) return;
    r.rematch = agree(r.rematch, r.seat);
    sayAgreementAgain(r);
    rematchChanged(r);
    maybeBegin(r);
  },
  startNow() {
    const r = currentRoom();
    if (r?.rematch && r.isHost && r.phase === 'over' && hostMayStart(r.rematch)) beginRematch(r, players(r.rematch));
  },
  close() {
    shown = null;
  },
};

/**
 * The match ended here with its result. A player's page agrees on the rematch from now on (one
 * the host began without it is sat out); a watcher's waits for the next match, and a record of
 * this one is no news to it.
 */
function matchOver(r: Room): void {
  const s = r.rematch!;
  r.ended = s.after;
  r.stopAway();
  page.notice(null);
  if (r.feed) {
    r.phase = 'watching';
    r.feed.restart();
    return;
  }
  r.phase = 'over';
  if (s.begun && !s.begun.includes(r.seat)) sitOut(r);
}

/** The end screen's rematch as it stands, shown again: only the ended match's, until the next begins. */
export function rematchChanged(r: Room): void {
  if (shown && isCurrent(r) && r.rematch && r.ended !== null) shown(viewOf(r));
}

/** What the end screen shows: what the others said and did, where the rematch stands, and this player's buttons. */
function viewOf(r: Room): RematchView {
  const s = r.rematch!;
  const name = (seat: number): string => teamName(r, seat);
  const others = (seats: readonly number[]) => seats.filter((seat) => seat !== r.seat);
  const lines = [
    ...others(s.agreed).map((seat) => REMATCH.wants(name(seat))),
    ...others(s.newcomers).map((seat) => REMATCH.joined(name(seat))),
    ...s.left.map((seat) => REMATCH.left(name(seat))),
  ];
  const where = standing(r);
  if (where) lines.push(where);
  const player = !r.feed;
  const mayStart = player && r.isHost && r.phase === 'over' && hostMayStart(s) && !everyoneAgreed(s);
  return {
    lines,
    agree: player ? { label: REMATCH.button, enabled: r.phase === 'over' && possible(s) && !agrees(s, r.seat) } : null,
    startWith: mayStart ? REMATCH.startWith(players(s).length) : null,
  };
}

/** Where the rematch stands, in one line (none while nothing is to be said). */
function standing(r: Room): string | null {
  const s = r.rematch!;
  if (r.retry) return REMATCH.reconnecting;
  if (s.begun) {
    if (r.feed) return REMATCH.begunWatching;
    return s.begun.includes(r.seat) ? REMATCH.begun : REMATCH.without;
  }
  if (!staying(s).includes(HOST_SEAT)) return REMATCH.hostLeft;
  if (staying(s).length < 2) return REMATCH.alone;
  if (r.feed || !agrees(s, r.seat)) return null;
  const waiting = waitingFor(s);
  return waiting.length > 0 ? REMATCH.waiting(waiting.map((seat) => teamName(r, seat))) : REMATCH.everyone;
}

/** A seat's team name: as the match named it, else (a newcomer) its seat's. */
function teamName(r: Room, seat: number): string {
  const team = r.teamOf(seat);
  return (team >= 0 ? page.teamName(team) : '') || ONLINE_SIDES[seat]?.name || '';
}

/** This page's agreement to the room again (a player who came back, or a server started again, may not have it). */
export function sayAgreementAgain(r: Room): void {
  const s = r.rematch;
  if (r.phase === 'over' && s && s.begun === null && agrees(s, r.seat))
    state.relay?.send({ k: 'rematch', after: s.after });
}

/** Another player's word about the rematch of the match this page played or watched: only from its seat, only for its match. */
export function rematchIn(r: Room, from: number, m: RematchIn): void {
  const s = r.rematch;
  if (!s || m.after !== s.after || from < 0 || from === r.seat) return;
  if (m.go) {
    if (from === HOST_SEAT) begunBy(r, m.go);
    return;
  }
  r.rematch = agree(s, from);
  rematchChanged(r);
  maybeBegin(r);
}

/** The host began the rematch with `seats`: a player it began without sits it out. */
function begunBy(r: Room, seats: readonly number[]): void {
  r.rematch = begin(r.rematch!, seats);
  if (!r.feed && !seats.includes(r.seat) && r.phase === 'over') sitOut(r);
  rematchChanged(r);
}

/** A player took a seat: a newcomer wants to play. */
export function seatCame(r: Room, seat: number): void {
  if (!r.rematch) return;
  r.rematch = arrive(r.rematch, seat);
  rematchChanged(r);
}

/** A player left the room: what it said no longer counts. */
export function seatWent(r: Room, seat: number): void {
  if (!r.rematch) return;
  r.rematch = leave(r.rematch, seat);
  rematchChanged(r);
}

/** Back in the room after a lost connection, at the end of the match: the room hears this page's agreement again. */
export function backAfterMatch(r: Room): void {
  if (r.retry) {
    r.retry = null;
    r.stopRetry();
  }
  sayAgreementAgain(r);
  rematchChanged(r);
  maybeBegin(r);
}

/** On the host's page, the rematch begins by itself once every player still in the room asked. */
export function maybeBegin(r: Room): void {
  if (r.isHost && r.phase === 'over' && r.rematch && everyoneAgreed(r.rematch)) beginRematch(r, players(r.rematch));
}

/**
 * The host begins the rematch with `seats`: it tells the room, and meets them again with the
 * last match's settings and a new seed. Without a link (reconnecting) it waits: back in the
 * room, it looks again.
 */
function beginRematch(r: Room, seats: number[]): void {
  const link = state.relay;
  const s = r.rematch!;
  if (!link?.isOpen || r.retry || !r.match) return;
  const setup = rematchSettings(r.match, r.budget, s.after);
  const skipped = staying(s).filter((seat) => !seats.includes(seat));
  r.rematch = begin(s, seats);
  link.send({ k: 'rematch', after: s.after, go: r.rematch.begun });
  leaveMatch(r);
  rematchChanged(r);
  meetAgain(r, link, setup, { after: s.after, order: [...s.order], skipped }, seats);
}

/** The last match's settings again, with a new seed: the same arena, map and placement, and its budget. */
function rematchSettings(cfg: MatchConfig, budget: number | null, after: number): OnlineSetup {
  return {
    seed: nextSeed(after),
    theme: cfg.theme,
    map: JSON.parse(JSON.stringify(cfg.map ?? {})) as MapSettings,
    budget: budget ?? 0,
    placement: cfg.placement === true,
  };
}

/** The host's settings for the rematch, to this page's seat: it leaves the finished match for the armory. */
export function rematchSetup(r: Room, m: Setup): void {
  leaveMatch(r);
  void guestShops(r, m);
}

/**
 * A player that still asks for the rematch the host's meeting is for: it has not had the
 * settings (they were lost with a connection, or it asked as the meeting began). It is sent them.
 */
export function lateAgreement(r: Room, link: RelayLink, from: number, m: RematchIn): void {
  const again = r.again;
  if (!again || m.go || m.after !== again.after || !state.lobby.setup) return;
  again.skipped = again.skipped.filter((seat) => seat !== from);
  seatBack(r, link, from, false);
}

/** The finished match is behind this page: nothing more of it is answered or resent. */
function leaveMatch(r: Room): void {
  r.phase = 'lobby';
  r.stopAway();
  state.resume?.stop();
  state.resume = null;
}

/** The rematch began without this player: it stays in the room, out of the match, until a meeting takes it in. */
function sitOut(r: Room): void {
  leaveMatch(r);
  r.sitsOut = true;
  page.status(STATUS.sitOut);
}

/** The room could not be reached again after the match: no rematch, and the room is left. */
export function rematchLost(r: Room): void {
  if (shown && isCurrent(r) && r.rematch)
    shown({
      lines: [REMATCH.closed],
      agree: r.feed ? null : { label: REMATCH.button, enabled: false },
      startWith: null,
    });
  leaveRoom();
}
